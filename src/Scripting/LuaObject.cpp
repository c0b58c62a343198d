/*
 * Exposes scene objects to Lua scripts through two bound classes: lua_Object wraps an Object, and
 * lua_GeomObject adds visibility, mesh, material and mesh or skeletal animation access for
 * geometry. A wrapper holds its scene object, the scene and an animation controller. Most script
 * methods first check that object and scene are present, then pop their arguments from the top
 * down, so the last script argument is read first. Transform methods rewrite the object's local
 * matrix through SetLocal, which also makes a static object dynamic. Clone methods reserve script
 * memory before copying and give back the share the scene did not use.
 */
#include "Scripting/LuaObject.h"

#include <algorithm>
#include <cmath>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Effects/Material.h"
#include "Scripting/AnimationController.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaScene.h"
#include "Scripting/LuaScriptHost.h"
#include "Scripting/ObjectTree.h"
#include "Scripting/Unit.h"
#include "Utils/Log.h"

namespace {

// Pi times 1/180, the factor that turns the degrees scripts pass to Rotate into the radians D3DX
// expects.
constexpr float kDegreesToRadians = 3.1415927f * 0.0055555557f;
constexpr float kHalfPi = 1.5707964f;

// GetObjectName returns a reference, so an object-less wrapper needs an empty string that outlives
// the call.
const std::string kNoName;

D3DXMATRIX Identity()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// A parentless object gets identity as its parent frame, so its world matrix equals its local one.
D3DXMATRIX WorldOf(const Object* object)
{
    return object ? object->GetWorldMatrix() : Identity();
}

// Script-driven transform changes go through here so that an object marked static is made dynamic
// once its matrix has been changed.
void SetLocal(Object* object, const D3DXMATRIX& local)
{
    object->SetLocalMatrix(local);
    if (object->IsStatic())
        object->MakeDynamic();
}

// Walks the parent chain up from object. Reparent uses it to refuse a link that would make a node
// its own ancestor: hanging A under A's grandchild meets A on the way up.
bool IsSelfOrDescendant(const Object* object, const Object* ancestor)
{
    for (const Object* node = object; node; node = node->GetParent())
        if (node == ancestor)
            return true;
    return false;
}

// Writes one line per object, prefixed by one dash per level: the root gets none, its children
// "-", their children "--". Every line ends in a newline, which PrintHierarchyToLog relies on to
// split the text.
void AppendHierarchy(const Object* object, int depth, std::string& lines)
{
    lines.append(size_t(depth), '-');
    lines += "\"" + object->GetName() + "\"\n";
    for (int i = 0; i < object->GetChildCount(); ++i)
        AppendHierarchy(object->GetChild(i), depth + 1, lines);
}

}  // namespace

// A GeomObject userdata carries its own metatable name, so it is tested first. Anything else must
// be a lua_Object, or luaL_checkudata raises a Lua type error. A released wrapper yields null.
lua_Object* CheckLuaObject(lua_State* state, int index)
{
    if (auto* handle = static_cast<LuaHandle*>(luaL_testudata(state, index, lua_GeomObject::kLuaClassName)))
        return static_cast<lua_GeomObject*>(handle->object);
    return LuaBinding<lua_Object>::Check(state, index);
}

const LuaMethodEntry<lua_Object> lua_Object::kLuaMethods[] = {
    {"GetPosition", &lua_Object::GetPosition},
    {"SetPosition", &lua_Object::SetPosition},
    {"AddAnimation", &lua_Object::AddAnimation},
    {"StartAnimation", &lua_Object::StartAnimation},
    {"StopAnimation", &lua_Object::StopAnimation},
    {"Link", &lua_Object::Link},
    {"Unlink", &lua_Object::Unlink},
    {"Clone", &lua_Object::Clone},
    {"GetName", &lua_Object::GetName},
    {"IsAnimationStarted", &lua_Object::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_Object::StartAnimation},
    {"OutputDebugInfo", &lua_Object::OutputDebugInfo},
    {"SetBoundingBoxSize", &lua_Object::SetBoundingBoxSize},
    {"SetStartAnimationFromParent", &lua_Object::SetStartAnimationFromParent},
    {"GetDistanceToUnit", &lua_Object::GetDistanceToUnit},
    {"GetDistanceToCamera", &lua_Object::GetDistanceToCamera},
    {"SetAnimationSpeed", &lua_Object::SetAnimationSpeed},
    {"PrintHierarchyToLog", &lua_Object::PrintHierarchyToLog},
    {"SetMatrixFromObject", &lua_Object::SetMatrixFromObject},
    {"SetMatrixFromObjectAbs", &lua_Object::SetMatrixFromObjectAbs},
    {"RotateX", &lua_Object::RotateX},
    {"RotateY", &lua_Object::RotateY},
    {"RotateZ", &lua_Object::RotateZ},
    {"RotateParentZ", &lua_Object::RotateParentZ},
    {"SetScale", &lua_Object::SetScale},
    {"GetEulerAngles", &lua_Object::GetEulerAngles},
    {"GetParentName", &lua_Object::GetParentName},
    {nullptr, nullptr}};

// Every wrapper owns its controller from construction, so the methods call m_controller without a
// null test.
lua_Object::lua_Object() : m_controller(std::make_unique<AnimationController>()) {}

lua_Object::~lua_Object()
{
    if (m_showDebug)
        LogPrintf(&g_Log, m_kind == kObjectKind ? "\tLuaObject \"%s\" deleted.\n" : "\t\tLuaObject \"%s\" deleted.\n",
                  GetObjectName().c_str());
    // Lets the list that knows this wrapper drop its pointer before the wrapper's memory goes.
    if (m_listedIn)
        m_listedIn->ForgetLuaObject(this);
}

const std::string& lua_Object::GetObjectName() const
{
    return m_object ? m_object->GetName() : kNoName;
}

void lua_Object::LogNameLine() const
{
    LogPrintf(&g_Log, "\tObject name: \"%s\"\n", GetObjectName().c_str());
}

// On failure the stack is emptied and the caller returns 0, so the script gets no results and no
// leftover arguments.
bool lua_Object::RequireObject(lua_State* state, const char* function)
{
    if (m_object && m_scene)
        return true;
    LogPrintf(&g_Log, "Error at function %s: the wrapper has no scene object.\n", function);
    lua_settop(state, 0);
    return false;
}

// Does nothing unless OutputDebugInfo switched debug output on and a device exists. The name is
// printed only when the position projects inside the view and lies in front of the camera; the box
// is drawn either way.
void lua_Object::DrawDebugInfo()
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    if (!m_showDebug || !m_object || !states || !states->GetDevice())
        return;
    const D3DXVECTOR3 position = m_object->GetWorldPosition();
    const D3DXCOLOR white(1, 1, 1, 1);
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    D3DXVECTOR3 view, projected;
    D3DXVec3TransformCoord(&view, &position, states->GetTransform(D3DTS_VIEW));
    D3DXVec3TransformCoord(&projected, &view, states->GetTransform(D3DTS_PROJECTION));
    D3DVIEWPORT9 viewport{};
    states->GetDevice()->GetViewport(&viewport);
    // Normalised device coordinates run from -1 to 1 on both axes. The view.z > 0 test keeps
    // points behind the camera, which can also land in that square, from being labelled.
    if (projected.x > -1 && projected.x < 1 && projected.y > -1 && projected.y < 1 && view.z > 0) {
        // Maps x from [-1, 1] to pixels: with X 0 and Width 800, x = 0 gives 400 and x = 0.5 gives
        // 600. y is flipped because screen rows grow downwards.
        const auto x = static_cast<unsigned>(viewport.X + (projected.x + 1) * viewport.Width / 2);
        const auto y = static_cast<unsigned>(viewport.Y + (1 - projected.y) * viewport.Height / 2);
        overlay->PrintText(x, y, GetObjectName(), white, false);
    }
    const float h = m_boxSize / 2;
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // Corners 0 to 3 form the face at -h in z, in the x/y order (-,-), (+,-), (+,+), (-,+), so
        // consecutive indices are neighbours. Corners 4 to 7 repeat that order at +h.
        const bool right = i == 1 || i == 2 || i == 5 || i == 6;
        const bool back = (i & 3) >= 2;
        corners[i] = position + D3DXVECTOR3(right ? h : -h, back ? h : -h, i >= 4 ? h : -h);
    }
    // Four edges close each face's loop, and the last four join corner i to corner i + 4.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : edges)
        overlay->AddLine(corners[edge[0]], corners[edge[1]], white);
}

int lua_Object::GetPosition(lua_State* state)
{
    if (!RequireObject(state, "lua_Object::GetPosition"))
        return 0;
    // Answers the world position, not the local one that SetPosition writes.
    const D3DXVECTOR3 position = m_object->GetWorldPosition();
    PushLuaVector(state, position.x, position.y, position.z);
    return 1;
}

int lua_Object::SetPosition(lua_State* state)
{
    if (!RequireObject(state, "Object::SetPosition"))
        return 0;
    float x = 0, y = 0, z = 0;
    // Arguments come off the top, so z is read first for a script call SetPosition(x, y, z).
    if (!GetLuaNumber(state, z) || !GetLuaNumber(state, y) || !GetLuaNumber(state, x)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function Object::SetPosition\n");
        LogNameLine();
        return 0;
    }
    D3DXMATRIX local;
    // The local matrix is replaced by a pure translation, dropping any rotation or scale it held.
    // The world matrix is then rebuilt at once from the parent's frame.
    D3DXMatrixTranslation(&local, x, y, z);
    SetLocal(m_object, local);
    m_object->UpdateWorldTransform(WorldOf(m_object->GetParent()));
    return 0;
}

int lua_Object::AddAnimation(lua_State* state)
{
    if (!RequireObject(state, "AnimationController::AddAnimation"))
        return 0;
    // The controller reads its own arguments from the stack and returns its own result count.
    return m_controller->AddAnimation(state, m_object);
}

int lua_Object::StartAnimation(lua_State* state)
{
    if (!RequireObject(state, "AnimationController::Start"))
        return 0;
    return m_controller->Start(state);
}

int lua_Object::StopAnimation(lua_State* state)
{
    if (!RequireObject(state, "AnimationController::Stop"))
        return 0;
    return m_controller->Stop(state);
}

int lua_Object::Link(lua_State* state)
{
    return ChangeParent(state, "lua_Object::Link", true);
}

int lua_Object::Unlink(lua_State* state)
{
    return ChangeParent(state, "lua_Object::Unlink", false);
}

// Link hangs the argument's object under this object, Unlink under the scene's root; either way it keeps
// its place in the world.
int lua_Object::ChangeParent(lua_State* state, const char* function, bool link)
{
    // The argument is checked before RequireObject, so a wrong type raises its Lua error even on
    // an object-less wrapper.
    lua_Object* other = CheckLuaObject(state, -1);
    if (!RequireObject(state, function))
        return 0;
    lua_pop(state, 1);
    if (!other) {
        LogPrintf(&g_Log, "%s wrong argument passed\n", function);
        return 0;
    }
    Object* child = other->GetAttachedObject();
    if (!child) {
        LogPrintf(&g_Log, "%s lua_Object does not have attached Object\n", function);
        return 0;
    }
    if (link) {
        Reparent(child, m_object, m_object->GetWorldMatrix(), function);
        return 0;
    }
    // Unlink passes the root's local matrix, not its world matrix, as the new frame.
    Object* root = m_scene->GetRoot();
    Reparent(child, root, root->GetLocalMatrix(), function);
    return 0;
}

// Refuses a cycle or a singular frame and then changes nothing. Otherwise the child's world matrix
// (local times old parent world) is multiplied by the inverse of the new frame. With D3DX row
// vectors the child therefore stays in place: a child at world x = 5 under a new parent translated
// by x = 2 gets local x = 3.
bool lua_Object::Reparent(Object* child, Object* newParent, const D3DXMATRIX& newParentFrame, const char* function)
{
    if (IsSelfOrDescendant(newParent, child)) {
        LogPrintf(&g_Log, "%s: \"%s\" can't hang under itself or its own descendant \"%s\".\n", function,
                  child->GetName().c_str(), newParent->GetName().c_str());
        return false;
    }
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &newParentFrame)) {
        LogPrintf(&g_Log, "%s: the new parent \"%s\" has a singular matrix.\n", function, newParent->GetName().c_str());
        return false;
    }
    // The new local matrix is computed before detaching, while GetParent still returns the old
    // parent.
    SetLocal(child, child->GetLocalMatrix() * WorldOf(child->GetParent()) * inverse);
    if (Object* oldParent = child->GetParent())
        oldParent->RemoveChild(child);
    newParent->AddChild(child);
    return true;
}

int lua_Object::Clone(lua_State* state)
{
    std::string suffix;
    if (!RequireObject(state, "lua_Object::Clone"))
        return 0;
    // The suffix is appended to the source's name to form the copy's name.
    if (!GetLuaString(state, -1, suffix)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_Object::Clone\n");
        LogNameLine();
        return 0;
    }
    // Memory is reserved before the copy exists, so a refusal leaves nothing to undo.
    const size_t copyBytes = CopyBytes({m_object}, false, false, suffix.size());
    if (!ReserveScriptMemory(state, copyBytes, "lua_Object::Clone"))
        return 0;
    auto* copy = new Object(*m_object, m_object->GetName() + suffix);
    // A refused copy would hang under the source's parent without belonging to the scene; it goes, and so
    // does what it was counted for.
    if (!m_scene->AddObject(copy)) {
        delete copy;
        ReleaseScriptMemory(state, copyBytes);
    }
    return 0;
}

int lua_Object::GetName(lua_State* state)
{
    lua_pushstring(state, GetObjectName().c_str());
    return 1;
}

int lua_Object::GetParentName(lua_State* state)
{
    // An object-less wrapper answers an empty string rather than an error.
    lua_pushstring(state, m_object ? m_object->GetParentName().c_str() : "");
    return 1;
}

int lua_Object::IsAnimationStarted(lua_State* state)
{
    std::string name;
    // A bad argument still yields false, so the script always receives one result.
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log,
                  "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n");
        LogNameLine();
        lua_pushboolean(state, false);
        return 1;
    }
    lua_pushboolean(state, m_controller->IsAnimationStarted(name));
    return 1;
}

int lua_Object::OutputDebugInfo(lua_State* state)
{
    const int entry = lua_gettop(state);
    // On success this writes straight into m_showDebug, switching DrawDebugInfo on or off. A
    // refused value keeps the old setting and stays on the stack, which the stack check below then
    // logs.
    if (!GetLuaBoolean(state, m_showDebug)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_Object::OutputDebugInfo\n");
        LogNameLine();
    }
    LuaStackCheck("lua_Object::OutputDebugInfo", entry - 1, lua_gettop(state));
    return 0;
}

int lua_Object::SetBoundingBoxSize(lua_State* state)
{
    const int entry = lua_gettop(state);
    // Sets the edge length of the debug box; DrawDebugInfo halves it for each corner's offset.
    if (!GetLuaNumber(state, m_boxSize)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_Object::SetBoundingBoxSize\n");
        LogNameLine();
    }
    LuaStackCheck("lua_Object::SetBoundingBoxSize", entry - 1, lua_gettop(state));
    return 0;
}

int lua_Object::SetStartAnimationFromParent(lua_State* state)
{
    const int entry = lua_gettop(state);
    if (!RequireObject(state, "lua_Object::SetStartAnimationFromParent"))
        return 0;
    bool flag = false, recursive = false;
    // The script passes (flag, recursive), so recursive is on top and is read first.
    if (!GetLuaBoolean(state, recursive)) {
        LogPrintf(&g_Log,
                  "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n");
    } else if (!GetLuaBoolean(state, flag)) {
        LogPrintf(&g_Log,
                  "Error at function lua_Object::SetStartAnimationFromParent bad parameter 1 expected boolean.\n");
        LogNameLine();
    } else {
        m_object->SetStartAnimationFromParent(flag, recursive);
    }
    LuaStackCheck("lua_Object::SetStartAnimationFromParent", entry - 2, lua_gettop(state));
    return 0;
}

int lua_Object::GetDistanceToUnit(lua_State* state)
{
    const int entry = lua_gettop(state);
    if (!RequireObject(state, "lua_Object::GetDistanceToUnit"))
        return 0;
    // Any userdata passes this test; one of another class makes LuaBinding<CUnit>::Check raise a
    // Lua type error.
    if (lua_gettop(state) == 0 || !lua_isuserdata(state, -1)) {
        LogPrintf(&g_Log, "Error at function lua_Object::GetDistanceToUnit bad parameter 1, expected unit.\n");
        LogNameLine();
        lua_pushnumber(state, 0);
        return 1;
    }
    const CUnit* unit = LuaBinding<CUnit>::Check(state, -1);
    lua_pop(state, 1);
    // A released unit yields null, and the distance is then measured to the object's own world
    // position.
    lua_pushnumber(state, m_object->DistanceToWorldPosition(unit ? unit->GetPosition() : m_object->GetWorldPosition()));
    // One argument popped and one result pushed leave the depth at its entry value.
    LuaStackCheck("lua_Object::GetDistanceToUnit", entry, lua_gettop(state));
    return 1;
}

int lua_Object::GetDistanceToCamera(lua_State* state)
{
    if (!RequireObject(state, "lua_Object::GetDistanceToCamera"))
        return 0;
    Camera* camera = m_scene->GetCurrentCamera();
    // A missing camera still yields one number, 0, so callers always get a result.
    if (!camera) {
        LogPrintf(&g_Log, "Error at function lua_Object::GetDistanceToCamera: the scene has no camera.\n");
        lua_pushnumber(state, 0);
        return 1;
    }
    lua_pushnumber(state, m_object->DistanceToWorldPosition(camera->GetWorldPosition()));
    return 1;
}

int lua_Object::SetAnimationSpeed(lua_State* state)
{
    float speed = 0;
    std::string name;
    // The script passes (name, speed), so speed is on top and is read first.
    if (!GetLuaNumber(state, speed)) {
        LogPrintf(&g_Log, "Error: bad parameter(2) at function lua_Object::SetAnimationSpeeed. expected number\n");
        LogNameLine();
        return 0;
    }
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error: bad parameter(1) at function lua_Object::SetAnimationSpeeed. expected string\n");
        LogNameLine();
        return 0;
    }
    m_controller->SetAnimationSpeed(speed, name);
    return 0;
}

int lua_Object::PrintHierarchyToLog(lua_State* state)
{
    if (!RequireObject(state, "lua_Object::PrintHierarchyToLog"))
        return 0;
    std::string lines;
    AppendHierarchy(m_object, 0, lines);
    LogPrintf(&g_Log, "Hierarchy.\n");
    size_t start = 0;
    // Each line goes out in its own log call. Because every line ends in a newline, find always
    // succeeds and end moves past it.
    while (start < lines.size()) {
        const size_t end = lines.find('\n', start) + 1;
        LogPrintf(&g_Log, "%s", lines.substr(start, end - start).c_str());
        start = end;
    }
    return 0;
}

int lua_Object::SetMatrixFromObject(lua_State* state)
{
    return CopyMatrixFrom(state, "lua_Object::SetMatrixFromObject", false);
}

int lua_Object::SetMatrixFromObjectAbs(lua_State* state)
{
    return CopyMatrixFrom(state, "lua_Object::SetMatrixFromObjectAbs", true);
}

int lua_Object::CopyMatrixFrom(lua_State* state, const char* function, bool world)
{
    const int entry = lua_gettop(state);
    lua_Object* other = CheckLuaObject(state, -1);
    if (!RequireObject(state, function))
        return 0;
    if (!other || !other->GetAttachedObject())
        return 0;
    lua_pop(state, 1);
    const Object* source = other->GetAttachedObject();
    // With world true, the source's world matrix becomes this object's local matrix. That
    // reproduces the source's world transform when this object's parent frame is identity.
    SetLocal(m_object, world ? source->GetWorldMatrix() : source->GetLocalMatrix());
    LuaStackCheck(function, entry - 1, lua_gettop(state));
    return 0;
}

int lua_Object::RotateX(lua_State* state)
{
    return Rotate(state, "lua_Object::RotateX", 0, Order::kOwnFrame);
}

int lua_Object::RotateY(lua_State* state)
{
    return Rotate(state, "lua_Object::RotateY", 1, Order::kOwnFrame);
}

int lua_Object::RotateZ(lua_State* state)
{
    return Rotate(state, "lua_Object::RotateZ", 2, Order::kOwnFrame);
}

int lua_Object::RotateParentZ(lua_State* state)
{
    return Rotate(state, "lua_Object::RotateParentZ", 2, Order::kParentFrame);
}

int lua_Object::Rotate(lua_State* state, const char* function, int axis, Order order)
{
    const int entry = lua_gettop(state);
    if (!RequireObject(state, function))
        return 0;
    float degrees = 0;
    if (!GetLuaNumber(state, degrees)) {
        LogPrintf(&g_Log, "Object Error: bad parameter (1) at function %s expected number\n", function);
        LogNameLine();
        return 0;
    }
    // Degrees to radians: 90 becomes about 1.5708, and 180 about 3.1416.
    const float radians = degrees * kDegreesToRadians;
    D3DXMATRIX rotation;
    if (axis == 0)
        D3DXMatrixRotationX(&rotation, radians);
    else if (axis == 1)
        D3DXMatrixRotationY(&rotation, radians);
    else
        D3DXMatrixRotationZ(&rotation, radians);
    const D3DXMATRIX& local = m_object->GetLocalMatrix();
    // With D3DX row vectors, rotation * local turns the object about its own axes, before its
    // placement. local * rotation turns it about the parent's axes, which is the case
    // RotateParentZ selects.
    SetLocal(m_object, order == Order::kOwnFrame ? rotation * local : local * rotation);
    LuaStackCheck(function, entry - 1, lua_gettop(state));
    return 0;
}

int lua_Object::SetScale(lua_State* state)
{
    const int entry = lua_gettop(state);
    if (!RequireObject(state, "lua_Object::SetScale"))
        return 0;
    float factor = 0;
    if (!GetLuaNumber(state, factor)) {
        LogPrintf(&g_Log, "Object Error: bad parameter (1) at function lua_Object::SetScale expected number\n");
        LogNameLine();
        return 0;
    }
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, factor, factor, factor);
    // Applies a uniform scale in the object's own frame, compounded with the existing one: two
    // calls with 2 give a factor of 4.
    SetLocal(m_object, scaling * m_object->GetLocalMatrix());
    LuaStackCheck("lua_Object::SetScale", entry - 1, lua_gettop(state));
    return 0;
}

int lua_Object::GetEulerAngles(lua_State* state)
{
    if (!RequireObject(state, "lua_Object::GetEulerAngles"))
        return 0;
    // Reads the world matrix and answers in radians, unlike Rotate, which takes degrees.
    const D3DXMATRIX& m = m_object->GetWorldMatrix();
    // A scaled matrix can carry a sine beyond 1.
    const float a = std::asin(std::clamp(m._13, -1.0f, 1.0f));
    // atan2 of the second row's first two entries gives the turn with its quadrant kept.
    const float turn = std::atan2(m._21, m._22);
    const float b = a < kHalfPi ? -turn : turn;
    // The third component is always 0, and PushLuaVector empties the stack before pushing.
    PushLuaVector(state, a, b, 0);
    return 1;
}

// --- lua_GeomObject ---

const LuaMethodEntry<lua_GeomObject> lua_GeomObject::kLuaMethods[] = {
    {"GetPosition", &lua_GeomObject::GetPosition},
    {"SetPosition", &lua_GeomObject::SetPosition},
    {"AddAnimation", &lua_GeomObject::AddAnimation},
    {"StartAnimation", &lua_GeomObject::StartAnimation},
    {"StopAnimation", &lua_GeomObject::StopAnimation},
    {"Link", &lua_GeomObject::Link},
    {"Unlink", &lua_GeomObject::Unlink},
    {"Clone", &lua_GeomObject::Clone},
    {"IsVisible", &lua_GeomObject::IsVisible},
    {"SetVisible", &lua_GeomObject::SetVisible},
    {"AddMeshAnimation", &lua_GeomObject::AddMeshAnimation},
    {"AddSkeletalAnimation", &lua_GeomObject::AddSkeletalAnimation},
    {"GetName", &lua_GeomObject::GetName},
    {"IsAnimationStarted", &lua_GeomObject::IsAnimationStarted},
    {"StartUnblockedAnimation", &lua_GeomObject::StartAnimation},
    {"SetStartAnimationFromParent", &lua_GeomObject::SetStartAnimationFromParent},
    {"SetMaterial", &lua_GeomObject::SetMaterial},
    {"GetMaterialName", &lua_GeomObject::GetMaterialName},
    {"GetDistanceToUnit", &lua_GeomObject::GetDistanceToUnit},
    {"GetEulerAngles", &lua_GeomObject::GetEulerAngles},
    {"GetParentName", &lua_GeomObject::GetParentName},
    {nullptr, nullptr}};

lua_GeomObject::lua_GeomObject()
{
    // A kind other than kObjectKind makes the base destructor log with the deeper, two-tab
    // indentation.
    m_kind = kGeomObjectKind;
}

lua_GeomObject::~lua_GeomObject()
{
    if (IsShowingDebugInfo())
        LogPrintf(&g_Log, "\tLuaGeomObject \"%s\" deleted.\n", GetObjectName().c_str());
}

GeomObject* lua_GeomObject::GetGeomObject() const
{
    // The static cast assumes the attached object is a GeomObject.
    return static_cast<GeomObject*>(m_object);
}

void lua_GeomObject::LogGeomNameLine() const
{
    LogPrintf(&g_Log, "\tlua_GeomObject name: \"%s\"\n", GetObjectName().c_str());
}

int lua_GeomObject::Clone(lua_State* state)
{
    if (!RequireObject(state, "lua_GeomObject::Clone"))
        return 0;
    std::string parentName, suffix;
    // The script passes (suffix, parentName), so the parent name is on top and read first. A name
    // the scene does not know gives a null parent.
    if (!GetLuaString(state, -1, parentName) || !GetLuaString(state, -1, suffix)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_GeomObject::Clone\n");
        LogNameLine();
        return 0;
    }
    const auto found = m_scene->GetObjects().find(parentName);
    Object* parent = found != m_scene->GetObjects().end() ? found->second : nullptr;
    // The reservation is sized from the whole subtree, visited breadth first, together with the
    // suffix length.
    const size_t copyBytes = CopyBytes(BreadthFirst(m_object), true, true, suffix.size());
    if (!ReserveScriptMemory(state, copyBytes, "lua_GeomObject::Clone"))
        return 0;
    // The scene refuses a copy whose name it holds already, and then no copy of its subtree is made: what
    // is not made gives its share back.
    GeomObject* copy = GetGeomObject()->Clone(suffix, m_scene, parent, true, true, true);
    // Gives back what was reserved minus what the copy actually holds. Reserving 1000 bytes and
    // getting a 600-byte subtree returns 400; a null copy returns all 1000.
    ReleaseScriptMemory(state, copyBytes - (copy ? CopyBytes(BreadthFirst(copy), true, true) : 0));
    return 0;
}

int lua_GeomObject::IsVisible(lua_State* state)
{
    // An object-less wrapper answers false without logging.
    lua_pushboolean(state, m_object && m_object->IsVisible());
    return 1;
}

int lua_GeomObject::SetVisible(lua_State* state)
{
    if (!RequireObject(state, "lua_GeomObject::SetVisible"))
        return 0;
    bool visible = false;
    if (!GetLuaBoolean(state, visible)) {
        LogPrintf(&g_Log, "Object Error: bad parameters at function lua_GeomObject::SetVisible\n");
        LogNameLine();
        return 0;
    }
    GetGeomObject()->SetVisible(visible, true);
    return 0;
}

int lua_GeomObject::AddMeshAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    if (!RequireObject(state, "lua_GeomObject::AddMeshAnimation"))
        return 0;
    float first = 0, last = 0;
    std::string name;
    // The script order is (name, first, last); reading from the top takes last, then first, then
    // name.
    if (!GetLuaNumber(state, last) || !GetLuaNumber(state, first) || !GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n");
        LogGeomNameLine();
    } else if (GetController().CountScriptAnimation(state, name, "lua_GeomObject::AddMeshAnimation")) {
        // Frame numbers are truncated to int, so 10.9 becomes 10.
        GetController().AddMeshAnimation(name, GetGeomObject(), int(first), int(last));
    }
    LuaStackCheck("lua_GeomObject::AddMeshAnimation", entry - 3, lua_gettop(state));
    return 0;
}

int lua_GeomObject::AddSkeletalAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    if (!RequireObject(state, "lua_GeomObject::AddSkeletalAnimation"))
        return 0;
    float first = 0, last = 0;
    std::string name, skeletonRoot;
    // The script order is (name, skeletonRoot, first, last), read here in reverse.
    if (!GetLuaNumber(state, last) || !GetLuaNumber(state, first) || !GetLuaString(state, -1, skeletonRoot) ||
        !GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddSkeletalAnimation\n");
        LogGeomNameLine();
    } else if (GetController().CountScriptAnimation(state, name, "lua_GeomObject::AddSkeletalAnimation")) {
        GetController().AddSkeletalAnimation(name, int(first), int(last), m_scene, skeletonRoot, m_object->GetName());
    }
    LuaStackCheck("lua_GeomObject::AddSkeletalAnimation", entry - 4, lua_gettop(state));
    return 0;
}

// Accepts any float whose truncation is a valid mesh index: with three meshes, 2.9 gives mesh 2
// and 3 is refused. With no meshes every index fails, and the message shows the range [0, -1].
bool lua_GeomObject::CheckMeshIndex(float index, const char* function, unsigned& mesh) const
{
    const size_t count = GetGeomObject()->GetMeshes().size();
    // The index is truncated, so -0.5 still means mesh 0; a NaN is out of range.
    if (index > -1 && index < static_cast<float>(count)) {
        mesh = static_cast<unsigned>(static_cast<int>(index));
        return true;
    }
    LogPrintf(&g_Log, "Error at function %s, mesh number must be in range [%d, %d].\n", function, 0,
              static_cast<int>(count) - 1);
    LogGeomNameLine();
    return false;
}

int lua_GeomObject::SetMaterial(lua_State* state)
{
    const int entry = lua_gettop(state);
    if (!RequireObject(state, "lua_GeomObject::SetMaterial"))
        return 0;
    float index = 0;
    std::string name;
    // The script passes (name, index), so the mesh index is on top and read first.
    if (!GetLuaNumber(state, index)) {
        LogPrintf(&g_Log,
                  "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n");
        LogGeomNameLine();
        return 0;
    }
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log,
                  "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n");
        LogGeomNameLine();
        return 0;
    }
    // The material is looked up before the index is checked, so an unknown name is reported even
    // when the index is also bad.
    Material* material = m_scene->FindMaterial(name);
    if (!material) {
        LogPrintf(&g_Log, "Error at function lua_GeomObject::SetMaterial, no material with name %s.\n", name.c_str());
        LogGeomNameLine();
        return 0;
    }
    unsigned mesh = 0;
    if (!CheckMeshIndex(index, "lua_GeomObject::SetMaterial", mesh))
        return 0;
    GetGeomObject()->GetMesh(static_cast<int>(mesh))->SetMaterial(material);
    LuaStackCheck("lua_GeomObject::SetMaterial", entry - 2, lua_gettop(state));
    return 0;
}

int lua_GeomObject::GetMaterialName(lua_State* state)
{
    const int entry = lua_gettop(state);
    if (!RequireObject(state, "lua_GeomObject::GetMaterialName"))
        return 0;
    float index = 0;
    if (!GetLuaNumber(state, index)) {
        LogPrintf(&g_Log, "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::GetMaterialName expected "
                          "number.\n");
        LogGeomNameLine();
        return 0;
    }
    unsigned mesh = 0;
    const Material* material = nullptr;
    if (CheckMeshIndex(index, "lua_GeomObject::GetMaterialName", mesh))
        material = GetGeomObject()->GetMesh(static_cast<int>(mesh))->GetMaterial();
    // An out-of-range index still yields one result, the empty string.
    lua_pushstring(state, material ? material->GetName().c_str() : "");
    LuaStackCheck("lua_GeomObject::GetMaterialName", entry, lua_gettop(state));
    return 1;
}
