/*
 * Implements the scripted unit's life with Lua, its culling and its per-frame update. Each
 * coroutine is held twice, as a registry reference in m_coroutines and as bytes reserved in
 * m_scriptMemory, and StoreCoroutine, ForgetCoroutine and DetachFromLua keep both in step. A
 * bounding box from the mesh object, scaled about its centre, feeds the frustum test, which hides
 * the mesh and pauses the unit's skinning modifiers. Update runs the animation set and the
 * coroutines first, stops there if a coroutine retired the unit, and only then culls, moves the
 * hierarchy and drives the animations and debug output.
 */
#include "Scripting/Unit.h"

#include <algorithm>

#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scene/Navigation/Spline.h"
#include "Scripting/AnimationController.h"
#include "Scripting/LuaScriptHost.h"
#include "Scripting/SkeletalAnimationModifier.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace {

constexpr float kPi = 3.1415927f;

// Only direct children are reached; geometry further down keeps its visibility.
void SetGeomChildrenVisible(Object* object, bool visible)
{
    for (int i = 0; i < object->GetChildCount(); ++i)
        if (Object* child = object->GetChild(i); child->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

}  // namespace

// The handle is cleared first so that a later DetachFromLua does not release userdata that
// collection is already taking.
void CUnit::ReleaseFromLua(CUnit* unit, lua_State*)
{
    unit->m_luaHandle = nullptr;
    if (!unit->m_manager)
        delete unit;
}

// Speed profile: at most 10, at least 1, ramps of 10. Turning: at most pi/2, at least pi/20, ramps
// of pi/4. The field of view is pi/2, a quarter turn.
CUnit::CUnit()
    : m_controller(std::make_unique<AnimationController>()), m_clock(1, 0, GetGlobalTimer()),
      m_rotationSpeed(kPi / 2), m_speedProfile{10, 1, 10, 10}, m_rotationProfile{kPi / 2, kPi / 20, kPi / 4, kPi / 4},
      m_fieldOfView(kPi / 2)
{
    // Until SetMesh supplies a box, all eight corners sit at the dummy's origin, so the frustum
    // test checks that one point.
    std::fill(std::begin(m_boxCorners), std::end(m_boxCorners), D3DXVECTOR3(0, 0, 0));
    // A record that starts nothing until the script names an animation.
    m_lastAnimation.cycles = m_collisionAnimation.cycles = m_setAnimation.cycles = -1;
    m_lastAnimation.startChildAnimations = m_collisionAnimation.startChildAnimations =
        m_setAnimation.startChildAnimations = true;
    // The first random fraction becomes y and the second x, so the starting direction lies in the
    // x-y plane; draws of 0.6 and 0.8 give (0.8, 0.6, 0), already of length 1.
    const float first = static_cast<float>(Rand()) / kRandMax;
    const float second = static_cast<float>(Rand()) / kRandMax;
    const D3DXVECTOR3 direction(second, first, 0);
    D3DXVec3Normalize(&m_direction, &direction);
}

CUnit::~CUnit()
{
    // Hides the dummy and its geometry children so a deleted unit's objects stop being drawn.
    if (m_dummy) {
        if (m_dummy->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(m_dummy)->SetVisible(false, false);
        SetGeomChildrenVisible(m_dummy, false);
    }
    if (m_debugOutput)
        LogPrintf(&g_Log, "\tUnit \"%s\" deleted.\n", m_name.c_str());
    ForgetDebugColumn(this);
    // Only a managed unit is tied to Lua through its manager's state and listed by the manager.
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
        // Protected: this also runs from the destructor, where an error must not escape.
        std::string error;
        // Setting the global to nil means a script looking the unit up by name no longer finds it.
        CallProtected(
            state,
            [&](lua_State* s) {
                lua_pushnil(s);
                SetSceneGlobal(s, m_name);
            },
            error);
    }
    // luaL_unref ignores LUA_NOREF, so a unit whose object was never referenced passes through.
    luaL_unref(state, LUA_REGISTRYINDEX, m_luaReference);
    m_luaReference = LUA_NOREF;
    // Forgetting from the back leaves the indices of the remaining entries unchanged.
    while (!m_coroutines.empty())
        ForgetCoroutine(m_coroutines.size() - 1, state);
}

void CUnit::SetRootObject(Object* object)
{
    m_dummy = object;
    m_position = object->GetWorldPosition();
}

void CUnit::SetMesh(GeomObject* mesh)
{
    m_mesh = mesh;
    if (!mesh)
        return;
    D3DXVECTOR3 high, low;
    mesh->GetWorldBoundingBoxMax(&high, false);
    mesh->GetWorldBoundingBoxMin(&low, false);
    // The radius is half the larger horizontal extent; z is ignored. A world box from x -1 to 3
    // and y 0 to 2 gives max(1, 2) = 2.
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
    // The local box grows about its centre: low 0, high 2 and scale 1.5 give a growth of 0.5, so
    // the box runs from -0.5 to 2.5.
    const D3DXVECTOR3 growth = (high - low) * (m_boundingBoxScale - 1) * 0.5f;
    low -= growth;
    high += growth;
    for (int i = 0; i < 8; ++i) {
        // Corners 0 to 3 go round the low-z face as (low x, low y), (high x, low y), (high x, high
        // y), (low x, high y); corners 4 to 7 repeat them at high z.
        const bool highX = i == 1 || i == 2 || i == 5 || i == 6;
        const bool highY = (i & 3) >= 2;
        m_boxCorners[i] = D3DXVECTOR3(highX ? high.x : low.x, highY ? high.y : low.y, i >= 4 ? high.z : low.z);
    }
}

void CUnit::SetUsageFrustumCulling(bool on)
{
    m_frustumCulling = on;
    // Turning culling on hides nothing at once; the next Update's frustum step does that.
    if (on)
        return;
    ShowMesh();
    SetSkinningActive(true);
}

// Only this unit's skinned objects: every other unit keeps skinning as its own view test says.
void CUnit::SetSkinningActive(bool active)
{
    for (const auto& skinned : m_controller->GetSkinnedObjects())
        skinned->modifier->SetActive(active);
}

// Unlike SetVisible, this acts on the mesh object, not the dummy.
void CUnit::ShowMesh()
{
    if (!m_mesh)
        return;
    m_mesh->SetVisible(true, false);
    SetGeomChildrenVisible(m_mesh, true);
}

// Name, objects, path, position, direction, coroutines and animations are not copied.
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
    // Once the first push has taken a reference, later pushes read the registry and never the
    // global. If the global is nil at that first call, luaL_ref returns LUA_REFNIL, and every
    // later push gives nil.
    if (m_luaReference == LUA_NOREF) {
        PushSceneGlobal(state, m_name);
        m_luaReference = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_luaReference);
}

void CUnit::CreateCoroutine(lua_State* state, const std::string& function)
{
    StoreCoroutine(state, function, m_name + "_coroutine", "CUnit::CreateCoroutine");
}

void CUnit::AddCoroutine(lua_State* state, const std::string& function)
{
    // The number is the count plus one: with one coroutine held, the next is "<name>_coroutine2".
    StoreCoroutine(state, function, m_name + "_coroutine" + std::to_string(m_coroutines.size() + 1),
                   "CUnit::AddCoroutine");
}

std::string CUnit::CoroutineRefusal() const
{
    // An empty reason means the coroutine is allowed; the unit's own bound is checked before the
    // manager's.
    char reason[160] = "";
    if (m_coroutines.size() >= kMaxCoroutines)
        snprintf(reason, sizeof reason, "\tThe unit runs %zu coroutines, the most a unit may run.\n",
                 m_coroutines.size());
    else if (m_manager && m_manager->GetCoroutineCount() >= UnitManager::kMaxCoroutines)
        snprintf(reason, sizeof reason, "\tThe units of its manager run %zu coroutines, the most they may run.\n",
                 m_manager->GetCoroutineCount());
    return reason;
}

void CUnit::StoreCoroutine(lua_State* state, const std::string& function, const std::string& global, const char* caller)
{
    const auto logFailure = [&](const std::string& reason) {
        LogPrintf(&g_Log, "Error in %s (unit: %s, coroutine: %s).\n", caller, m_name.c_str(), function.c_str());
        if (!reason.empty())
            LogPrintf(&g_Log, "%s", reason.c_str());
    };
    // Bounds come first, then the memory reservation, so a refused coroutine reserves nothing.
    if (const std::string refusal = CoroutineRefusal(); !refusal.empty()) {
        logFailure(refusal);
        return;
    }
    if (!m_scriptMemory.Reserve(state, ScriptEntryBytes(global), caller)) {
        logFailure({});
        return;
    }
    std::string error;
    const auto pushFunction = [&](lua_State* s) {
        PushLuaObject(s);
        lua_getfield(s, -1, function.c_str());
        lua_remove(s, -2);
    };
    if (!CreateNamedCoroutine(state, pushFunction, global, error))
        logFailure("LUA: " + error + "\n");
    lua_pushstring(state, global.c_str());
    lua_rawget(state, LUA_GLOBALSINDEX);
    m_coroutines.push_back({global, luaL_ref(state, LUA_REGISTRYINDEX)});
}

// Takes the coroutine off the list, with its reference and what it was counted for.
void CUnit::ForgetCoroutine(size_t index, lua_State* state)
{
    // The reference and the name are read before erase removes the entry.
    luaL_unref(state, LUA_REGISTRYINDEX, m_coroutines[index].reference);
    m_scriptMemory.Release(ScriptEntryBytes(m_coroutines[index].name));
    m_coroutines.erase(m_coroutines.begin() + static_cast<std::ptrdiff_t>(index));
}

void CUnit::UpdateCoroutines(lua_State* state)
{
    const int resume = m_manager ? m_manager->GetCoroutineResumeRef() : LUA_NOREF;
    // A coroutine may delete its own unit, which then has none left.
    for (size_t i = 0; i < m_coroutines.size();) {
        // A copy, because a resume may add or drop coroutines and move the vector's entries.
        const Coroutine coroutine = m_coroutines[i];
        bool failed = false;
        bool finished = false;
        std::string error;
        // Each resume is an outermost call under the limits, drawing from the frame's budget: once that is
        // spent, the coroutine waits for the next frame instead of dying half-way.
        const bool called = CallSandboxed(
            state,
            [&](lua_State* s) {
                lua_rawgeti(s, LUA_REGISTRYINDEX, coroutine.reference);
                lua_State* thread = lua_tothread(s, -1);
                lua_rawgeti(s, LUA_REGISTRYINDEX, resume);
                lua_insert(s, -2);
                // `before` is the stack height below the pushed thread and resume function, so
                // after the call the difference from the top is the number of results; a failed
                // resume gives two, false and the message.
                const int before = lua_gettop(s) - 2;
                PushLuaObject(s);
                lua_call(s, 2, LUA_MULTRET);
                if (lua_gettop(s) - before == 2 && !lua_toboolean(s, -2)) {
                    failed = true;
                    const char* message = lua_tostring(s, -1);
                    error = message ? message : "(error object is not a string)";
                    ReleaseDeadCoroutine(s, thread, coroutine.name, coroutine.reference);
                } else {
                    // Returned rather than yielded: nothing is left to resume.
                    finished = thread && lua_status(thread) == 0 && lua_gettop(thread) == 0;
                }
            },
            error);
        if (!called || failed) {
            LogPrintf(&g_Log, "Error while updating units (coroutine %s).\n", coroutine.name.c_str());
            LogPrintf(&g_Log, "LUA: %s\n", error.c_str());
        }
        // The entry is dropped only if the same reference still sits at i after the resume. The
        // continue skips ++i because erase shifts the next entry into place.
        if (finished && i < m_coroutines.size() && m_coroutines[i].reference == coroutine.reference) {
            LogPrintf(&g_Log, "Coroutine %s of unit \"%s\" has finished.\n", coroutine.name.c_str(), m_name.c_str());
            ForgetCoroutine(i, state);
            continue;
        }
        ++i;
    }
}

bool CUnit::GetVariable(const std::string& name, std::string& value) const
{
    const auto found = m_variables.find(name);
    if (found == m_variables.end())
        return false;
    value = found->second;
    return true;
}

void CUnit::SetVisible(bool visible)
{
    // Both objects are required, although only the dummy and its children change.
    if (!m_mesh || !m_dummy)
        return;
    if (m_dummy->GetType() == Object::kGeomObject)
        static_cast<GeomObject*>(m_dummy)->SetVisible(visible, false);
    SetGeomChildrenVisible(m_dummy, visible);
}

// Conservative: the box is rejected only when all eight corners are on the non-positive side of
// one plane, so a box near a frustum corner can count as in view while lying outside.
bool CUnit::IsInViewFrustum() const
{
    const Camera* camera = m_scene ? m_scene->GetCurrentCamera() : nullptr;
    if (!camera || !m_dummy)
        return true;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &m_boxCorners[i], &m_dummy->GetWorldMatrix());
    const D3DXPLANE* planes = camera->GetFrustumPlanes();
    for (int p = 0; p < Camera::kFrustumPlanes; ++p) {
        const bool anyInFront = std::any_of(std::begin(corners), std::end(corners), [&](const D3DXVECTOR3& c) {
            return planes[p].a * c.x + planes[p].b * c.y + planes[p].c * c.z + planes[p].d > 0;
        });
        if (!anyInFront)
            return false;
    }
    return true;
}

void CUnit::FrustumStep()
{
    // Off screen, the mesh is hidden and this unit's skinning modifiers stop, so no time goes on
    // vertices nobody sees.
    m_inView = IsInViewFrustum();
    if (m_mesh) {
        m_mesh->SetVisible(m_inView, false);
        SetGeomChildrenVisible(m_mesh, m_inView);
    }
    SetSkinningActive(m_inView);
}

bool CUnit::IsInFOV(const CUnit* other) const
{
    if (!other || other == this)
        return false;
    D3DXVECTOR3 toOther;
    const D3DXVECTOR3 offset = other->m_position - m_position;
    D3DXVec3Normalize(&toOther, &offset);
    // The limit is half the field of view: with pi/2, another unit counts within pi/4 of the
    // facing direction, measured in three dimensions.
    return AngleBetweenVectors(m_direction, toOther) <= m_fieldOfView / 2;
}

void CUnit::Link(Object* object)
{
    if (!m_dummy || !object)
        return;
    // Walks from the dummy up to the root. If the object is the dummy or one of its ancestors,
    // attaching it below the dummy would make a cycle.
    for (const Object* node = m_dummy; node; node = node->GetParent())
        if (node == object)
            return;  // it would hang under itself
    Reattach(object, m_dummy, m_dummy->GetWorldMatrix());
}

void CUnit::Unlink(Object* object)
{
    if (!m_dummy || !object || !m_scene)
        return;
    m_dummy->RemoveChild(object);
    Reattach(object, m_scene->GetRoot(), m_scene->GetRoot()->GetLocalMatrix());
}

// The object keeps its place in the world under its new parent, whose frame is `frame`.
void CUnit::Reattach(Object* object, Object* parent, const D3DXMATRIX& frame)
{
    // The new local matrix is the old local times the old parent's world times the inverse of the
    // new frame, so the world placement stays. For example, local (1,0,0) under a parent at
    // (5,0,0) is at world (6,0,0); under a frame at (2,0,0) it becomes local (4,0,0).
    D3DXMATRIX inverse, parentWorld;
    D3DXMatrixIdentity(&parentWorld);
    if (object->GetParent())
        parentWorld = object->GetParent()->GetWorldMatrix();
    // With a singular frame nothing changes, not even the parent.
    if (!D3DXMatrixInverse(&inverse, nullptr, &frame))
        return;
    object->SetLocalMatrix(object->GetLocalMatrix() * parentWorld * inverse);
    if (object->IsStatic())
        object->MakeDynamic();
    if (object->GetParent())
        object->GetParent()->RemoveChild(object);
    parent->AddChild(object);
}

// Brings the unit's objects to where this frame's step put them, without skinning: the scene's update
// skins once the bones have taken this frame's pose. A mesh object whose meshes are all rewritten every
// frame (skinned, morphed or displaced: vertex buffers made for dynamic use) is left to the scene's update.
void CUnit::RefreshHierarchy()
{
    // A hidden, culled or empty mesh object needs no refresh this frame.
    if (!m_dummy || !m_mesh || m_mesh->GetMeshes().empty() || !m_mesh->IsVisible() || !m_inView)
        return;
    const auto& meshes = m_mesh->GetMeshes();
    if (std::all_of(meshes.begin(), meshes.end(),
                    [](const Mesh* mesh) { return (mesh->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC) != 0; }))
        return;
    D3DXMATRIX parentWorld;
    D3DXMatrixIdentity(&parentWorld);
    if (m_dummy->GetParent())
        parentWorld = m_dummy->GetParent()->GetWorldMatrix();
    // Skinning is paused so the transform pass moves only the objects. The early return requires
    // m_inView, so switching it back on matches what the frustum step chose.
    SetSkinningActive(false);
    m_dummy->UpdateWorldTransform(parentWorld);
    m_dummy->UpdateTransforms();
    SetSkinningActive(true);
}

void CUnit::Update(lua_State* state)
{
    UpdateAnimationSet();
    if (state)
        UpdateCoroutines(state);
    // A coroutine may have retired the unit; after that its manager deletes it, so nothing further
    // here may touch the scene.
    if (m_retired)
        return;
    if (m_frustumCulling)
        FrustumStep();
    RefreshHierarchy();
    UpdateSpeedDependentAnimations();
    UpdateCollisionAnimation();
    DrawDebugInfo();
    // The debug strings last one frame: they are drawn, cleared and their counted memory released.
    m_debugStrings.clear();
    m_debugMemory.Release(m_debugMemory.GetHeld());
}
