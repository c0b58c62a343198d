#include "Scripting/Unit.h"

#include <algorithm>

#include "Scene/GeomObject.h"
#include "Scripting/AnimationController.h"
#include "Scripting/LuaScriptHost.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace {

constexpr float kPi = 3.1415927f;

void SetGeomChildrenVisible(Object* object, bool visible)
{
    for (int i = 0; i < object->GetChildCount(); ++i)
        if (Object* child = object->GetChild(i); child->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

}  // namespace

const LuaMethodEntry<CUnit> CUnit::kLuaMethods[] = {{nullptr, nullptr}};

void CUnit::ReleaseFromLua(CUnit* unit)
{
    unit->m_luaHandle = nullptr;
    if (!unit->m_manager)
        delete unit;
}

CUnit::CUnit()
    : m_controller(std::make_unique<AnimationController>()), m_clock(1, 0, GetGlobalTimer()),
      m_rotationSpeed(kPi / 2), m_speedProfile{10, 1, 10, 10}, m_rotationProfile{kPi / 2, kPi / 20, kPi / 4, kPi / 4}
{
    std::fill(std::begin(m_boxCorners), std::end(m_boxCorners), D3DXVECTOR3(0, 0, 0));
    const float first = static_cast<float>(Rand()) / kRandMax;
    const float second = static_cast<float>(Rand()) / kRandMax;
    const D3DXVECTOR3 direction(second, first, 0);
    D3DXVec3Normalize(&m_direction, &direction);
}

CUnit::~CUnit()
{
    if (m_dummy) {
        if (m_dummy->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(m_dummy)->SetVisible(false, false);
        SetGeomChildrenVisible(m_dummy, false);
    }
    if (m_debugOutput)
        LogPrintf(&g_Log, "\tUnit \"%s\" deleted.\n", m_name.c_str());
    if (m_manager) {
        if (lua_State* state = m_manager->GetLuaState())
            DetachFromLua(state);
        m_manager->RemoveUnit(this);
    }
}

void CUnit::SetLuaHandle(LuaHandle* handle, int reference)
{
    m_luaHandle = handle;
    m_luaReference = reference;
}

void CUnit::DetachFromLua(lua_State* state)
{
    if (m_luaHandle) {
        ReleaseLuaHandle(state, m_luaHandle);
        m_luaHandle = nullptr;
        lua_pushstring(state, m_name.c_str());
        lua_pushnil(state);
        lua_rawset(state, LUA_GLOBALSINDEX);
    }
    luaL_unref(state, LUA_REGISTRYINDEX, m_luaReference);
    m_luaReference = LUA_NOREF;
    for (const Coroutine& coroutine : m_coroutines)
        luaL_unref(state, LUA_REGISTRYINDEX, coroutine.reference);
    m_coroutines.clear();
}

void CUnit::SetMesh(GeomObject* mesh)
{
    m_mesh = mesh;
    if (!mesh)
        return;
    D3DXVECTOR3 high, low;
    mesh->GetWorldBoundingBoxMax(&high, false);
    mesh->GetWorldBoundingBoxMin(&low, false);
    m_radius = std::max((high.y - low.y) * 0.5f, (high.x - low.x) * 0.5f);
    UpdateBoundingBoxCorners();
}

void CUnit::SetBoundingBoxScale(float scale)
{
    m_boundingBoxScale = scale;
    UpdateBoundingBoxCorners();
}

void CUnit::UpdateBoundingBoxCorners()
{
    if (!m_mesh)
        return;
    D3DXVECTOR3 low, high;
    m_mesh->GetBoundingBoxMin(&low);
    m_mesh->GetBoundingBoxMax(&high);
    const D3DXVECTOR3 growth = (high - low) * (m_boundingBoxScale - 1) * 0.5f;
    low -= growth;
    high += growth;
    for (int i = 0; i < 8; ++i) {
        const bool highX = i == 1 || i == 2 || i == 5 || i == 6;
        const bool highY = (i & 3) >= 2;
        m_boxCorners[i] = D3DXVECTOR3(highX ? high.x : low.x, highY ? high.y : low.y, i >= 4 ? high.z : low.z);
    }
}

void CUnit::SetUsageFrustumCulling(bool on)
{
    m_frustumCulling = on;
    if (!on)
        ShowMesh();
}

void CUnit::ShowMesh()
{
    if (!m_mesh)
        return;
    m_mesh->SetVisible(true, false);
    SetGeomChildrenVisible(m_mesh, true);
}

void CUnit::CopySettings(const CUnit& source)
{
    m_speed = source.m_speed;
    m_resolveTime = source.m_resolveTime;
    m_waitUntil = source.m_waitUntil;
    m_heading = source.m_heading;
    m_rotationSpeed = source.m_rotationSpeed;
    m_heightChangeSpeed = source.m_heightChangeSpeed;
    m_state = source.m_state;
    m_avoidSide = source.m_avoidSide;
    m_snapToSurface = source.m_snapToSurface;
    m_allowPriorityWhileResolving = source.m_allowPriorityWhileResolving;
    m_debugOutput = source.m_debugOutput;
    m_allowAvoiding = source.m_allowAvoiding;
    m_avoidUntil = source.m_avoidUntil;
    m_useAcceleration = source.m_useAcceleration;
    m_speedProfile = source.m_speedProfile;
    m_useRotationAcceleration = source.m_useRotationAcceleration;
    m_rotationProfile = source.m_rotationProfile;
    m_pushLowerPriority = source.m_pushLowerPriority;
    m_frustumCulling = source.m_frustumCulling;
    m_boundingBoxScale = source.m_boundingBoxScale;
    m_scale = source.m_scale;
}

void CUnit::PushLuaObject(lua_State* state)
{
    if (m_luaReference == LUA_NOREF) {
        lua_getglobal(state, m_name.c_str());
        m_luaReference = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_luaReference);
}

void CUnit::CreateCoroutine(lua_State* state, const std::string& function)
{
    const std::string global = m_name + "_coroutine";
    std::string error;
    const auto pushFunction = [&](lua_State* s) {
        PushLuaObject(s);
        lua_getfield(s, -1, function.c_str());
        lua_remove(s, -2);
    };
    if (!CreateNamedCoroutine(state, pushFunction, global, error)) {
        LogPrintf(&g_Log, "Error in CUnit::CreateCoroutine (unit: %s, coroutine: %s).\n", m_name.c_str(),
                  function.c_str());
        LogPrintf(&g_Log, "LUA: %s\n", error.c_str());
    }
    lua_pushstring(state, global.c_str());
    lua_rawget(state, LUA_GLOBALSINDEX);
    m_coroutines.push_back({global, luaL_ref(state, LUA_REGISTRYINDEX)});
}

void CUnit::UpdateCoroutines(lua_State* state)
{
    const int resume = m_manager ? m_manager->GetCoroutineResumeRef() : LUA_NOREF;
    for (const Coroutine& coroutine : m_coroutines) {
        const int top = lua_gettop(state);
        bool failed = false;
        std::string error;
        const bool called = CallProtected(
            state,
            [&](lua_State* s) {
                lua_rawgeti(s, LUA_REGISTRYINDEX, resume);
                const int before = lua_gettop(s) - 1;
                lua_rawgeti(s, LUA_REGISTRYINDEX, coroutine.reference);
                PushLuaObject(s);
                lua_call(s, 2, LUA_MULTRET);
                if (lua_gettop(s) - before == 2 && !lua_toboolean(s, -2)) {
                    failed = true;
                    const char* message = lua_tostring(s, -1);
                    error = message ? message : "(error object is not a string)";
                }
                return 0;
            },
            0, error);
        if (!called || failed) {
            LogPrintf(&g_Log, "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
            LogPrintf(&g_Log, "LUA: %s\n", error.c_str());
        }
        lua_settop(state, top);
    }
}

void CUnit::Update(lua_State* state)
{
    if (state)
        UpdateCoroutines(state);
    m_debugStrings.clear();
}
