// The script methods of the class "Unit": thin handlers that read their arguments (the last on top), call
// the unit's operations and push their results.
#include <cmath>

#include "Scene/Model/GeomObject.h"
#include "Scene/Navigation/RegularNet.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scripting/AnimationController.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/LuaObject.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"

namespace {

// Scales between the degrees scripts use and the radians stored on the unit, used by the
// rotation-speed and user-angle handlers. For example, 90 * kDegreesToRadians is about 1.5708, and
// 1.5708 * kRadiansToDegrees gives back about 90.
constexpr float kDegreesToRadians = 0.017453294f;
constexpr float kRadiansToDegrees = 57.295776f;
// Multiplied with 0.0055555557f in the single-axis user-angle setters, which scales the same way
// as kDegreesToRadians: 180 * kPi * 0.0055555557 is about 3.1416.
constexpr float kPi = 3.1415927f;

// A vector result: {x, y, z} with the scripts' "Vector" metatable, in place of any arguments.
int PushVector(lua_State* state, const D3DXVECTOR3& v)
{
    // Exactly one value is pushed, so handlers return this count straight to Lua as their number
    // of results.
    PushLuaVector(state, v.x, v.y, v.z);
    return 1;
}

// The scene object of a lua_Object or lua_GeomObject argument on top, popped; false when the top value is
// not a userdata (another class raises the Lua type error).
bool PopLuaObject(lua_State* state, Object*& object)
{
    // The top is tested first so that a missing or non-userdata argument comes back as false
    // without CheckLuaObject being reached. A userdata whose wrapper check yields null still
    // returns true with object set to null, so callers must test both.
    if (lua_gettop(state) == 0 || !lua_isuserdata(state, -1))
        return false;
    lua_Object* wrapper = CheckLuaObject(state, -1);
    // The argument is popped before the attached object is read, so callers' stack checks count it
    // as consumed even when object ends up null.
    lua_pop(state, 1);
    object = wrapper ? wrapper->GetAttachedObject() : nullptr;
    return true;
}

// The unit of a "Unit" argument on top, popped (another class raises the Lua type error).
bool PopLuaUnit(lua_State* state, CUnit*& unit)
{
    // Same guard as PopLuaObject. Once it passes, the value is popped whether or not the checked
    // unit is null.
    if (lua_gettop(state) == 0 || !lua_isuserdata(state, -1))
        return false;
    unit = LuaBinding<CUnit>::Check(state, -1);
    lua_pop(state, 1);
    return true;
}

// name, cycles, blend time, start child animations, reset on end, taken last first; the number of the
// first bad argument, or 0.
int PopAnimationRecord(lua_State* state, UnitAnimationRef& animation)
{
    // Cycles are read as a float and truncated to int at the end: 2.9 is stored as 2.
    float cycles = 0;
    // Each read takes the current top, so the five arguments come off in reverse order. The
    // returned number is the failing argument's position in the script call, 5 for the flag given
    // last.
    if (!GetLuaBoolean(state, animation.resetOnEnd))
        return 5;
    if (!GetLuaBoolean(state, animation.startChildAnimations))
        return 4;
    if (!GetLuaNumber(state, animation.blendTime))
        return 3;
    if (!GetLuaNumber(state, cycles))
        return 2;
    if (!GetLuaString(state, -1, animation.animationName))
        return 1;
    animation.cycles = int(cycles);
    // Records built here start at offset 0; no script argument sets it.
    animation.startOffset = 0;
    return 0;
}

void Check(const char* name, int expected, lua_State* state)
{
    // Handlers pass nullptr to skip the check; otherwise LuaStackCheck receives the expected top
    // and the actual one.
    if (name)
        LuaStackCheck(name, expected, lua_gettop(state));
}

}  // namespace

// Each name here is what a script calls on a Unit, mapped to its handler below; the closing null
// pair marks the end of the list. A script-visible name can only be changed in this table, and a
// renamed handler must be renamed here too.
const LuaMethodEntry<CUnit> CUnit::kLuaMethods[] = {
    {"SetPosition", &CUnit::ScriptSetPosition},
    {"ForceSetPosition", &CUnit::ScriptForceSetPosition},
    {"SetRandomPosition", &CUnit::ScriptSetRandomPosition},
    {"GetPosition", &CUnit::ScriptGetPosition},
    {"GetDirection", &CUnit::ScriptGetDirection},
    {"GetName", &CUnit::ScriptGetName},
    {"AddSkeletalAnimation", &CUnit::ScriptAddSkeletalAnimation},
    {"AddMeshAnimation", &CUnit::ScriptAddMeshAnimation},
    {"AddMatrixAnimation", &CUnit::ScriptAddMatrixAnimation},
    {"StartUnblockedAnimation", &CUnit::ScriptStartUnblockedAnimation},
    {"StartUnblockedAnimationBlending", &CUnit::ScriptStartUnblockedAnimationBlending},
    {"GetAnimationLength", &CUnit::ScriptGetAnimationLength},
    {"StopAnimation", &CUnit::ScriptStopAnimation},
    {"IsAnimationStarted", &CUnit::ScriptIsAnimationStarted},
    {"BuildPath", &CUnit::ScriptBuildPath},
    {"FollowPath", &CUnit::ScriptFollowPath},
    {"FollowRoundPath", &CUnit::ScriptFollowRoundPath},
    {"FollowRoundPathPos", &CUnit::ScriptFollowRoundPathPos},
    {"MoveTo", &CUnit::ScriptMoveTo},
    {"Move", &CUnit::ScriptMove},
    {"OnPosition", &CUnit::ScriptOnPosition},
    {"TurnToObject", &CUnit::ScriptTurnToObject},
    {"c_TurnToUnit", &CUnit::ScriptC_TurnToUnit},
    {"TurnToPosition", &CUnit::ScriptTurnToPosition},
    {"TurnToPositionAtOnce", &CUnit::ScriptTurnToPositionAtOnce},
    {"TurnToPathDirection", &CUnit::ScriptTurnToPathDirection},
    {"GetDistanceToUnit", &CUnit::ScriptGetDistanceToUnit},
    {"GetDistanceToObject", &CUnit::ScriptGetDistanceToObject},
    {"Link", &CUnit::ScriptLink},
    {"Unlink", &CUnit::ScriptUnlink},
    {"SetSpeed", &CUnit::ScriptSetSpeed},
    {"GetSpeed", &CUnit::ScriptGetSpeed},
    {"SetUseSmoothRotation", &CUnit::ScriptSetUseSmoothRotation},
    {"SetRotationSpeed", &CUnit::ScriptSetRotationSpeed},
    {"GetRotationSpeed", &CUnit::ScriptGetRotationSpeed},
    {"SetZPosChangeSpeed", &CUnit::ScriptSetZPosChangeSpeed},
    {"GetZPosChangeSpeed", &CUnit::ScriptGetZPosChangeSpeed},
    {"GetRadius", &CUnit::ScriptGetRadius},
    {"SetRadius", &CUnit::ScriptSetRadius},
    {"SetGetPositionFromSurface", &CUnit::ScriptSetGetPositionFromSurface},
    {"SetAllowPriorityWhileResolving", &CUnit::ScriptSetAllowPriorityWhileResolving},
    {"SetAnimationSpeed", &CUnit::ScriptSetAnimationSpeed},
    {"OutputDebugInfo", &CUnit::ScriptOutputDebugInfo},
    {"AddDebugString", &CUnit::ScriptAddDebugString},
    {"AllowAvoidingCollisions", &CUnit::ScriptAllowAvoidingCollisions},
    {"SetVisible", &CUnit::ScriptSetVisible},
    {"SetMaxSpeed", &CUnit::ScriptSetMaxSpeed},
    {"SetMinSpeed", &CUnit::ScriptSetMinSpeed},
    {"SetAccelerationDist", &CUnit::ScriptSetAccelerationDist},
    {"SetDecelerationDist", &CUnit::ScriptSetDecelerationDist},
    {"SetUseAcceleration", &CUnit::ScriptSetUseAcceleration},
    {"SetAccelerationType", &CUnit::ScriptSetAccelerationType},
    {"SetDestSpeed", &CUnit::ScriptSetDestSpeed},
    {"SetMaxRotSpeed", &CUnit::ScriptSetMaxRotSpeed},
    {"SetMinRotSpeed", &CUnit::ScriptSetMinRotSpeed},
    {"SetRotAccelerationDist", &CUnit::ScriptSetRotAccelerationDist},
    {"SetRotDecelerationDist", &CUnit::ScriptSetRotDecelerationDist},
    {"SetUseRotAcceleration", &CUnit::ScriptSetUseRotAcceleration},
    {"IsValidSurfacePosition", &CUnit::ScriptIsValidSurfacePosition},
    {"PushLowerPriorityFromPath", &CUnit::ScriptPushLowerPriorityFromPath},
    {"SetUsageFrustumCulling", &CUnit::ScriptSetUsageFrustumCulling},
    {"LyingInFrustum", &CUnit::ScriptLyingInFrustum},
    {"SetBoundingBoxScale", &CUnit::ScriptSetBoundingBoxScale},
    {"GetRandomSurfacePosition", &CUnit::ScriptGetRandomSurfacePosition},
    {"GetRandomSurfacePositionEx", &CUnit::ScriptGetRandomSurfacePositionEx},
    {"GetPathLength", &CUnit::ScriptGetPathLength},
    {"GetPositionOnPath", &CUnit::ScriptGetPositionOnPath},
    {"SetPositionOnPath", &CUnit::ScriptSetPositionOnPath},
    {"SetCustomPath", &CUnit::ScriptSetCustomPath},
    {"SetPathLoop", &CUnit::ScriptSetPathLoop},
    {"BuildIntermediatePath", &CUnit::ScriptBuildIntermediatePath},
    {"AddSpeedDependentAnimation", &CUnit::ScriptAddSpeedDependentAnimation},
    {"GetNearestUnit", &CUnit::ScriptGetNearestUnit},
    {"IsInFOV", &CUnit::ScriptIsInFOV},
    {"SetFOV", &CUnit::ScriptSetFOV},
    {"GetGeomObjectName", &CUnit::ScriptGetGeomObjectName},
    {"GetRootDummyName", &CUnit::ScriptGetRootDummyName},
    {"SetVariable", &CUnit::ScriptSetVariable},
    {"GetVariable", &CUnit::ScriptGetVariable},
    {"SetCollisionExternalAnimation", &CUnit::ScriptSetCollisionExternalAnimation},
    {"EnableCollisionExtarnalAnimation", &CUnit::ScriptEnableCollisionExtarnalAnimation},
    {"GetRandomSurfacePositionCollection", &CUnit::ScriptGetRandomSurfacePositionCollection},
    {"SetUseSmoothPath", &CUnit::ScriptSetUseSmoothPath},
    {"SetScale", &CUnit::ScriptSetScale},
    {"GetScale", &CUnit::ScriptGetScale},
    {"SetUseAnimationSet", &CUnit::ScriptSetUseAnimationSet},
    {"AddAnimationToSet", &CUnit::ScriptAddAnimationToSet},
    {"ClearAnimationSet", &CUnit::ScriptClearAnimationSet},
    {"AddSetAnimationParameters", &CUnit::ScriptAddSetAnimationParameters},
    {"GetAnimationSpeed", &CUnit::ScriptGetAnimationSpeed},
    {"SetAnimationSetLoop", &CUnit::ScriptSetAnimationSetLoop},
    {"GetNumAnimationsInSet", &CUnit::ScriptGetNumAnimationsInSet},
    {"GetNumAnimationsInSetName", &CUnit::ScriptGetNumAnimationsInSetName},
    {"GetCurrentSetAnimation", &CUnit::ScriptGetCurrentSetAnimation},
    {"AddCoroutine", &CUnit::ScriptAddCoroutine},
    {"GetUnitState", &CUnit::ScriptGetUnitState},
    {"WasCollisionDetected", &CUnit::ScriptWasCollisionDetected},
    {"SetUserAngles", &CUnit::ScriptSetUserAngles},
    {"SetUserAngleX", &CUnit::ScriptSetUserAngleX},
    {"SetUserAngleY", &CUnit::ScriptSetUserAngleY},
    {"SetUserAngleZ", &CUnit::ScriptSetUserAngleZ},
    {"GetCurrentMoveSpeed", &CUnit::ScriptGetCurrentMoveSpeed},
    {"TurnByAngle", &CUnit::ScriptTurnByAngle},
    {"SetPositionFromObject", &CUnit::ScriptSetPositionFromObject},
    {nullptr, nullptr}};

// --- Shared forms ---

void CUnit::LogNameLine() const
{
    // Written after an error message so the log shows which unit raised it.
    LogPrintf(&g_Log, "\tUnit name: \"%s\"\n", m_name.c_str());
}

// Handlers that need the unit manager call this first; it requires both m_manager and m_scene to
// be set.
bool CUnit::RequireManager(lua_State* state, const char* function)
{
    if (m_manager && m_scene)
        return true;
    LogPrintf(&g_Log, "Error at function %s: the unit belongs to no unit manager.\n", function);
    // On failure the whole stack is cleared, so whatever the caller pushes next becomes its only
    // result.
    lua_settop(state, 0);
    return false;
}

// Shared body of the one-number setters. The number on top is taken and handed to set, and the
// stack is then compared with one less than on entry. On a bad argument the message is logged, set
// is not called and no result is returned; nameLine adds the unit's name after the message.
int CUnit::ScriptSetNumber(lua_State* state, const char* message, const char* check,
                           const std::function<void(float)>& set, bool nameLine)
{
    const int entry = lua_gettop(state);
    float value = 0;
    if (!GetLuaNumber(state, value)) {
        LogPrintf(&g_Log, "%s", message);
        if (nameLine)
            LogNameLine();
        return 0;
    }
    set(value);
    // For example, with two values on entry the expected top afterwards is 1.
    Check(check, entry - 1, state);
    return 0;
}

// Boolean twin of ScriptSetNumber, with the same failure path and the same expectation of one
// value gone.
int CUnit::ScriptSetFlag(lua_State* state, const char* message, const char* check, const std::function<void(bool)>& set,
                         bool nameLine)
{
    const int entry = lua_gettop(state);
    bool value = false;
    if (!GetLuaBoolean(state, value)) {
        LogPrintf(&g_Log, "%s", message);
        if (nameLine)
            LogNameLine();
        return 0;
    }
    set(value);
    Check(check, entry - 1, state);
    return 0;
}

// Shared body of the getters: one value is pushed on top of whatever the caller left, so the
// expected top is entry + 1.
int CUnit::ScriptGetNumber(lua_State* state, float value, const char* check)
{
    const int entry = lua_gettop(state);
    lua_pushnumber(state, value);
    Check(check, entry + 1, state);
    return 1;
}

int CUnit::ScriptGetFlag(lua_State* state, bool value, const char* check)
{
    const int entry = lua_gettop(state);
    lua_pushboolean(state, value);
    Check(check, entry + 1, state);
    return 1;
}

// The text is pushed through c_str as a Lua string. GetGeomObjectName and GetRootDummyName rely on
// this to give scripts a string even when the unit has no mesh or dummy.
int CUnit::ScriptGetText(lua_State* state, const std::string& value, const char* check)
{
    const int entry = lua_gettop(state);
    lua_pushstring(state, value.c_str());
    Check(check, entry + 1, state);
    return 1;
}

// x, y, z taken last first; `use` pushes what it returns.
int CUnit::ScriptPoint(lua_State* state, const char* message, const char* check,
                       const std::function<int(const D3DXVECTOR3&)>& use)
{
    const int entry = lua_gettop(state);
    D3DXVECTOR3 point;
    // The three coordinates come off in the order z, y, x. The first failing read stops the rest,
    // logs message with the unit's name and returns no results.
    if (!GetLuaNumber(state, point.z) || !GetLuaNumber(state, point.y) || !GetLuaNumber(state, point.x)) {
        LogPrintf(&g_Log, "%s", message);
        LogNameLine();
        return 0;
    }
    const int results = use(point);
    // use reports how many values it pushed, so the expected top is entry - 3 + results. For
    // example, BuildPath with 4 values on entry expects 2.
    Check(check, entry - 3 + results, state);
    return results;
}

// --- Placement and reading ---

int CUnit::ScriptSetPosition(lua_State* state)
{
    // The lambda's comma expression calls SetPosition and returns 0 results. No stack check is
    // made here, unlike ForceSetPosition.
    return ScriptPoint(state, "Units Error: bad parameters at function Unit::SetPosition\n", nullptr,
                       [&](const D3DXVECTOR3& p) { return SetPosition(p), 0; });
}

int CUnit::ScriptForceSetPosition(lua_State* state)
{
    return ScriptPoint(state, "Units Error: bad parameters at function Unit::ForceSetPosition\n",
                       "CUnit::ForceSetPosition", [&](const D3DXVECTOR3& p) { return ForceSetPosition(p), 0; });
}

int CUnit::ScriptSetRandomPosition(lua_State* state)
{
    const int entry = lua_gettop(state);
    float values[4] = {};
    // The array is filled from index 3 down, so values[3] holds the fourth script argument and
    // values[0..2] hold the first three, which form the point.
    for (int i = 3; i >= 0; --i) {
        if (!GetLuaNumber(state, values[i])) {
            LogPrintf(&g_Log, "Units Error: bad parameter(%d) at function Unit::SetRandomPosition expected number.\n",
                      i + 1);
            LogNameLine();
            // A bad argument still yields one result, false, so both paths give the script one
            // boolean.
            lua_pushboolean(state, false);
            return 1;
        }
    }
    // SetRandomPosition receives the point built from the first three arguments plus values[3];
    // its boolean is the script's result.
    lua_pushboolean(state, SetRandomPosition(D3DXVECTOR3(values[0], values[1], values[2]), values[3]));
    // Four numbers are taken and one boolean pushed, so 5 values on entry leave a top of 2.
    Check("Unit::SetRandomPosition", entry - 3, state);
    return 1;
}

int CUnit::ScriptGetPosition(lua_State* state)
{
    // m_position is pushed as stored, with no surface lookup.
    return PushVector(state, m_position);
}

int CUnit::ScriptGetDirection(lua_State* state)
{
    // A normalised copy is pushed; m_direction itself keeps its length. A stored (0, 3, 4) reaches
    // scripts as (0, 0.6, 0.8).
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &m_direction);
    return PushVector(state, direction);
}

int CUnit::ScriptGetName(lua_State* state)
{
    return ScriptGetText(state, m_name, nullptr);
}

// --- Animations ---

int CUnit::ScriptAddSkeletalAnimation(lua_State* state)
{
    // entry is kept for the manual stack check below, which expects all five arguments to be gone.
    const int entry = lua_gettop(state);
    float first = 0, last = 0;
    std::string name, object, mesh;
    // Reads, from the top down, the last frame, first frame, mesh name, object name and animation
    // name. Any failure stops the remaining reads.
    if (!GetLuaNumber(state, last) || !GetLuaNumber(state, first) || !GetLuaString(state, -1, mesh) ||
        !GetLuaString(state, -1, object) || !GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n");
        LogNameLine();
        return 0;
    }
    // CountScriptAnimation decides whether the controller may take another script animation. Frame
    // numbers are truncated, so 10.7 becomes 10; the unit's m_scene goes along with the object and
    // mesh names.
    if (m_controller->CountScriptAnimation(state, name, "Unit::AddSkeletalAnimation"))
        m_controller->AddSkeletalAnimation(name, int(first), int(last), m_scene, object, mesh);
    // A manual form of Check, logged under its own label.
    if (lua_gettop(state) != entry - 5) {
        LogPrintf(&g_Log, "ERROR: Function Unit:InitAnimation stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", entry - 5, lua_gettop(state));
    }
    return 0;
}

int CUnit::ScriptAddMeshAnimation(lua_State* state)
{
    float first = 0, last = 0;
    std::string name;
    // A unit without m_mesh fails here, after the arguments have been read, with the same
    // bad-parameters message.
    if (!GetLuaNumber(state, last) || !GetLuaNumber(state, first) || !GetLuaString(state, -1, name) || !m_mesh) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::AddMeshAnimation\n");
        LogNameLine();
        return 0;
    }
    if (m_controller->CountScriptAnimation(state, name, "Unit::AddMeshAnimation"))
        m_controller->AddMeshAnimation(name, m_mesh, int(first), int(last));
    return 0;
}

int CUnit::ScriptAddMatrixAnimation(lua_State* state)
{
    float first = 0, last = 0;
    std::string name;
    // Matrix animations need the unit's m_dummy; it is checked after the reads, as m_mesh is
    // above.
    if (!GetLuaNumber(state, last) || !GetLuaNumber(state, first) || !GetLuaString(state, -1, name) || !m_dummy) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::AddMatrixAnimation\n");
        LogNameLine();
        return 0;
    }
    if (m_controller->CountScriptAnimation(state, name, "Unit::AddMatrixAnimation"))
        m_controller->AddAnimation(name, m_dummy, int(first), int(last));
    return 0;
}

int CUnit::ScriptGetAnimationLength(lua_State* state)
{
    std::string name;
    // On a bad name one result, 0, is still pushed, so the script receives a number.
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        lua_pushnumber(state, 0);
        return 1;
    }
    lua_pushnumber(state, m_controller->GetAnimationLength(name));
    return 1;
}

int CUnit::ScriptStopAnimation(lua_State* state)
{
    bool flag = false;
    std::string name;
    // Both the boolean on top and the name below it must read correctly, or nothing is stopped.
    if (!GetLuaBoolean(state, flag) || !GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::StopAnimation\n");
        LogNameLine();
        return 0;
    }
    m_controller->Stop(name);
    return 0;
}

int CUnit::ScriptIsAnimationStarted(lua_State* state)
{
    std::string name;
    // Only a genuine string on top is taken as a name. Otherwise the answer covers any animation,
    // and it is false whenever the controller has no current animation.
    if (lua_gettop(state) > 0 && lua_type(state, -1) == LUA_TSTRING && GetLuaString(state, -1, name))
        lua_pushboolean(state, m_controller->IsAnimationStarted(name));
    else
        lua_pushboolean(state, m_controller->GetCurrentAnimation() && m_controller->IsAnyAnimationStarted());
    return 1;
}

int CUnit::ScriptSetAnimationSpeed(lua_State* state)
{
    float speed = 0;
    std::string name;
    // The speed is on top with the name under it, matching the (2) and (1) in the messages.
    if (!GetLuaNumber(state, speed)) {
        LogPrintf(&g_Log, "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n");
        LogNameLine();
        return 0;
    }
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Units Error: bad parameter(1) at function Unit::SetAnimationSpeeed. expected string\n");
        LogNameLine();
        return 0;
    }
    m_controller->SetAnimationSpeed(speed, name);
    return 0;
}

int CUnit::ScriptGetAnimationSpeed(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n");
        LogNameLine();
        return 0;
    }
    // An unknown name yields speed 0 rather than nil.
    const AnimationEntry* animation = m_controller->FindAnimation(name);
    lua_pushnumber(state, animation ? animation->speed : 0.0f);
    // The name is popped and the speed pushed, so the expected top equals entry.
    Check("CUnit::GetAnimationSpeed", entry, state);
    return 1;
}

// --- Movement ---

int CUnit::ScriptBuildPath(lua_State* state)
{
    // Pushes BuildPath's boolean. The three coordinates are popped and one value pushed, so the
    // expected top is entry - 2.
    return ScriptPoint(state, "Units Error: bad parameters at function Unit::BuildPath\n", "CUnit::BuildPath",
                       [&](const D3DXVECTOR3& p) {
                           lua_pushboolean(state, BuildPath(p));
                           return 1;
                       });
}

int CUnit::ScriptFollowPath(lua_State* state)
{
    return ScriptPoint(state, "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n",
                       "CUnit::FollowPath", [&](const D3DXVECTOR3& p) { return FollowPath(p), 0; });
}

int CUnit::ScriptMoveTo(lua_State* state)
{
    return ScriptPoint(state, "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n", "CUnit::MoveTo",
                       [&](const D3DXVECTOR3& p) { return MoveTo(p), 0; });
}

int CUnit::ScriptFollowRoundPath(lua_State* state)
{
    const int entry = lua_gettop(state);
    Object* centre = nullptr;
    Object* end = nullptr;
    // The end object is on top with the centre below it. A wrapper without an attached scene
    // object is refused the same way as a non-object argument.
    if (!PopLuaObject(state, end) || !end) {
        LogPrintf(&g_Log, "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n");
        // Unlike most handlers, no unit name is logged here and nothing is returned.
        return 0;
    }
    if (!PopLuaObject(state, centre) || !centre) {
        LogPrintf(&g_Log, "Error at function CUnit::FollowRoundPath bad parameter(1). Expected lua_Object. \n");
        return 0;
    }
    // Both objects contribute their world positions at call time; FollowRoundPath receives points,
    // not the objects.
    FollowRoundPath(centre->GetWorldPosition(), end->GetWorldPosition());
    Check("CUnit::FollowRoundPath", entry - 2, state);
    return 0;
}

int CUnit::ScriptFollowRoundPathPos(lua_State* state)
{
    float values[6] = {};
    // The array is filled from index 5 down: script arguments 1–3 are the centre point and 4–6 the
    // end point, the order FollowRoundPath takes.
    for (int i = 5; i >= 0; --i) {
        if (!GetLuaNumber(state, values[i])) {
            LogPrintf(&g_Log, "Units Error: bad parameter(%d) at function Unit::FollowRoundPathPos expected number\n",
                      i + 1);
            LogNameLine();
            return 0;
        }
    }
    // No stack check is made for this handler.
    FollowRoundPath(D3DXVECTOR3(values[0], values[1], values[2]), D3DXVECTOR3(values[3], values[4], values[5]));
    return 0;
}

// Calls Move with no script arguments and returns nothing.
int CUnit::ScriptMove(lua_State*)
{
    Move();
    return 0;
}

int CUnit::ScriptOnPosition(lua_State* state)
{
    // Pushes m_atDestination as it stands; nothing is recomputed here.
    return ScriptGetFlag(state, m_atDestination, nullptr);
}

int CUnit::ScriptTurnToObject(lua_State* state)
{
    const int entry = lua_gettop(state);
    Object* object = nullptr;
    // On a bad or detached object false is pushed, so both paths give the script one boolean.
    if (!PopLuaObject(state, object) || !object) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n");
        LogNameLine();
        lua_pushboolean(state, false);
        return 1;
    }
    // The target is the object's world position at call time, and TurnTo's boolean becomes the
    // script's result.
    const bool done = TurnTo(object->GetWorldPosition());
    // The check runs before the result is pushed, so it expects only the object argument to be
    // gone: entry - 1.
    if (lua_gettop(state) != entry - 1) {
        LogPrintf(&g_Log, "ERROR: Function Unit:TurnTo stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", entry - 1, lua_gettop(state));
    }
    lua_pushboolean(state, done);
    return 1;
}

int CUnit::ScriptC_TurnToUnit(lua_State* state)
{
    CUnit* other = nullptr;
    // The other unit's m_dummy world position is the target rather than its m_position, so a unit
    // without a dummy is treated as a bad argument.
    if (!PopLuaUnit(state, other) || !other || !other->m_dummy) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n");
        LogNameLine();
        lua_pushboolean(state, false);
        return 1;
    }
    lua_pushboolean(state, TurnTo(other->m_dummy->GetWorldPosition()));
    return 1;
}

int CUnit::ScriptTurnToPosition(lua_State* state)
{
    // No stack check is made; the pushed boolean is TurnTo's result for the point.
    return ScriptPoint(state, "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n", nullptr,
                       [&](const D3DXVECTOR3& p) {
                           lua_pushboolean(state, TurnTo(p));
                           return 1;
                       });
}

int CUnit::ScriptTurnToPositionAtOnce(lua_State* state)
{
    const int entry = lua_gettop(state);
    D3DXVECTOR3 p;
    const char* failure = nullptr;
    // Reads z, y, x, with a message that names the failing coordinate. A failure logs only that
    // message, without the unit name, and returns nothing.
    if (!GetLuaNumber(state, p.z))
        failure = "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n";
    else if (!GetLuaNumber(state, p.y))
        failure = "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(2) expected number(Y position.)\n";
    else if (!GetLuaNumber(state, p.x))
        failure = "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(1) expected number(X position.)\n";
    if (failure) {
        LogPrintf(&g_Log, "%s", failure);
        return 0;
    }
    TurnToPositionAtOnce(p);
    // Three numbers are taken and nothing is pushed: entry - 3.
    Check("CUnit::TurnToPositionAtOnce", entry - 3, state);
    return 0;
}

int CUnit::ScriptTurnToPathDirection(lua_State* state)
{
    const int entry = lua_gettop(state);
    D3DXVECTOR3 p;
    if (!GetLuaNumber(state, p.z) || !GetLuaNumber(state, p.y) || !GetLuaNumber(state, p.x)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n");
        LogNameLine();
        lua_pushboolean(state, false);
        return 1;
    }
    // The turn result is held in done so the check sees the stack without it; it is then pushed as
    // the one result.
    const bool done = TurnToPathDirection(p);
    Check("CUnit::TurnToPathDirection", entry - 3, state);
    lua_pushboolean(state, done);
    return 1;
}

int CUnit::ScriptTurnByAngle(lua_State* state)
{
    // The angle is passed on as given. Unlike SetRotationSpeed and SetUserAngles, no degree
    // conversion happens here.
    return ScriptSetNumber(state, "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n",
                           "CUnit::TurnByAngle", [&](float angle) { TurnByAngle(angle); });
}

int CUnit::ScriptSetPositionFromObject(lua_State* state)
{
    const int entry = lua_gettop(state);
    // Unlike PopLuaObject, there is no userdata test first. The top is popped in every case, and a
    // missing wrapper or object leaves the unit where it is.
    lua_Object* wrapper = LuaBinding<lua_Object>::Check(state, -1);
    lua_pop(state, 1);
    if (wrapper && wrapper->GetAttachedObject())
        SetPositionFromObject(wrapper->GetAttachedObject());
    Check("lua_Object::SetPositionFromObject", entry - 1, state);
    return 0;
}

// --- Distances and links ---

int CUnit::ScriptGetDistanceToUnit(lua_State* state)
{
    CUnit* other = nullptr;
    if (!PopLuaUnit(state, other) || !other) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n");
        LogNameLine();
        lua_pushboolean(state, false);
        return 1;
    }
    // The straight-line distance between the two units' m_position: (0,0,0) to (3,4,0) gives 5. On
    // bad input false is pushed instead of a number.
    const D3DXVECTOR3 offset = other->m_position - m_position;
    lua_pushnumber(state, D3DXVec3Length(&offset));
    return 1;
}

int CUnit::ScriptGetDistanceToObject(lua_State* state)
{
    Object* object = nullptr;
    if (!PopLuaObject(state, object) || !object) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::GetDistanceToObject()\n");
        LogNameLine();
        lua_pushboolean(state, false);
        return 1;
    }
    // The object measures the distance itself, from the unit's m_position.
    lua_pushnumber(state, object->DistanceToWorldPosition(m_position));
    return 1;
}

int CUnit::ScriptLink(lua_State* state)
{
    return ScriptRelink(state, true);
}

int CUnit::ScriptUnlink(lua_State* state)
{
    return ScriptRelink(state, false);
}

// Shared by Link and Unlink; link chooses the call and the label used in messages.
int CUnit::ScriptRelink(lua_State* state, bool link)
{
    const char* function = link ? "CUnit::Link" : "CUnit::Unlink";
    // A missing or non-userdata argument is left on the stack and logged with the unit's name.
    if (lua_gettop(state) == 0 || !lua_isuserdata(state, -1)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function Unit::%s\n", link ? "Link" : "UnLink");
        LogNameLine();
        return 0;
    }
    lua_Object* wrapper = CheckLuaObject(state, -1);
    lua_pop(state, 1);
    // After popping, a null wrapper or one without an attached object only logs; neither Link nor
    // Unlink is called.
    if (!wrapper)
        LogPrintf(&g_Log, "%s wrong argument passed\n", function);
    else if (!wrapper->GetAttachedObject())
        LogPrintf(&g_Log, "%s lua_Object does not have attached Object\n", function);
    else if (link)
        Link(wrapper->GetAttachedObject());
    else
        Unlink(wrapper->GetAttachedObject());
    return 0;
}

// --- Speeds and turning ---

int CUnit::ScriptSetSpeed(lua_State* state)
{
    // m_speed is stored as given, with no range check.
    return ScriptSetNumber(state, "Units Error: bad parameters at function Unit::SetSpeed \n", nullptr,
                           [&](float v) { m_speed = v; });
}

int CUnit::ScriptGetSpeed(lua_State* state)
{
    return ScriptGetNumber(state, m_speed, nullptr);
}

int CUnit::ScriptGetCurrentMoveSpeed(lua_State* state)
{
    // Pushes the same m_speed that GetSpeed does.
    return ScriptGetNumber(state, m_speed, nullptr);
}

int CUnit::ScriptSetUseSmoothRotation(lua_State* state)
{
    return ScriptSetFlag(state, "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n",
                         "CUnit::SetUseSmoothRotation", [&](bool on) { m_smoothRotation = on; });
}

int CUnit::ScriptSetRotationSpeed(lua_State* state)
{
    // Scripts give degrees and m_rotationSpeed holds radians: 180 becomes about 3.1416.
    return ScriptSetNumber(state, "Units Error: bad parameters at function Unit::SetRotationSpeed \n", nullptr,
                           [&](float degrees) { m_rotationSpeed = degrees * kDegreesToRadians; });
}

int CUnit::ScriptGetRotationSpeed(lua_State* state)
{
    // The value is converted back on reading, so SetRotationSpeed(90) followed by GetRotationSpeed
    // returns about 90, within float rounding.
    return ScriptGetNumber(state, m_rotationSpeed * kRadiansToDegrees, nullptr);
}

int CUnit::ScriptSetZPosChangeSpeed(lua_State* state)
{
    return ScriptSetNumber(
        state, "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n", nullptr,
        [&](float v) {
            // Negative values are logged and dropped, keeping the previous speed; 0 is accepted.
            if (v < 0)
                LogPrintf(&g_Log, "Units Error: Unable to set ZPosChangeSpeed as negative value. \n");
            else
                m_heightChangeSpeed = v;
        });
}

int CUnit::ScriptGetZPosChangeSpeed(lua_State* state)
{
    return ScriptGetNumber(state, m_heightChangeSpeed, nullptr);
}

int CUnit::ScriptGetRadius(lua_State* state)
{
    return ScriptGetNumber(state, m_radius, nullptr);
}

int CUnit::ScriptSetRadius(lua_State* state)
{
    return ScriptSetNumber(state, "Units Error: bad parameters at function Unit::SetRadius \n", nullptr,
                           [&](float v) { m_radius = v; });
}

int CUnit::ScriptSetMaxSpeed(lua_State* state)
{
    return ScriptSetNumber(state, "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n",
                           "CUnit::SetMaxSpeed", [&](float v) { m_speedProfile.maximum = v; });
}

int CUnit::ScriptSetMinSpeed(lua_State* state)
{
    return ScriptSetNumber(state, "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n",
                           "CUnit::SetMinSpeed", [&](float v) { m_speedProfile.minimum = v; });
}

int CUnit::ScriptSetAccelerationDist(lua_State* state)
{
    // The distance is raised to at least kMinRampLength, so 0 or a negative value stores
    // kMinRampLength. The rotation ramp distances further down have no such floor.
    return ScriptSetNumber(
        state, "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n",
        "CUnit::SetAccelerationDist", [&](float v) { m_speedProfile.acceleration = std::max(v, kMinRampLength); });
}

int CUnit::ScriptSetDecelerationDist(lua_State* state)
{
    return ScriptSetNumber(
        state, "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n",
        "CUnit::SetDecelerationDist", [&](float v) { m_speedProfile.deceleration = std::max(v, kMinRampLength); });
}

int CUnit::ScriptSetUseAcceleration(lua_State* state)
{
    return ScriptSetFlag(state,
                         "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n",
                         "CUnit::SetUseAcceleration", [&](bool on) { SetUseAcceleration(on); });
}

int CUnit::ScriptSetAccelerationType(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string type;
    if (!GetLuaString(state, -1, type)) {
        LogPrintf(&g_Log, "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n");
        LogNameLine();
        return 0;
    }
    // The stack is checked as soon as the string is taken, so an unrecognised type still counts as
    // a consumed argument.
    Check("CUnit::SetAccelerationType", entry - 1, state);
    // Matching is exact and case-sensitive: "automatic" falls to the error branch and leaves
    // m_accelerationType unchanged.
    if (type == "Automatic")
        m_accelerationType = kAutomatic;
    else if (type == "Manual")
        m_accelerationType = kManual;
    else
        LogPrintf(&g_Log, "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are "
                          "(Automatic, Manual).\n");
    return 0;
}

int CUnit::ScriptSetDestSpeed(lua_State* state)
{
    return ScriptSetNumber(state, "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n",
                           "CUnit::SetDestSpeed", [&](float v) { m_destinationSpeed = v; });
}

int CUnit::ScriptSetMaxRotSpeed(lua_State* state)
{
    // Rotation limits are stored as given, with no conversion from degrees, unlike
    // m_rotationSpeed.
    return ScriptSetNumber(state, "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n",
                           "CUnit::SetMaxRotSpeed", [&](float v) { m_rotationProfile.maximum = v; });
}

int CUnit::ScriptSetMinRotSpeed(lua_State* state)
{
    return ScriptSetNumber(state, "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n",
                           "CUnit::SetMinRotSpeed", [&](float v) { m_rotationProfile.minimum = v; });
}

int CUnit::ScriptSetRotAccelerationDist(lua_State* state)
{
    return ScriptSetNumber(state,
                           "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n",
                           "CUnit::SetRotAccelerationDist", [&](float v) { m_rotationProfile.acceleration = v; });
}

int CUnit::ScriptSetRotDecelerationDist(lua_State* state)
{
    return ScriptSetNumber(state,
                           "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n",
                           "CUnit::SetRotDecelerationDist", [&](float v) { m_rotationProfile.deceleration = v; });
}

int CUnit::ScriptSetUseRotAcceleration(lua_State* state)
{
    return ScriptSetFlag(state,
                         "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n",
                         "CUnit::SetUseRotAcceleration", [&](bool on) { SetUseRotationAcceleration(on); });
}

int CUnit::ScriptSetUserAngles(lua_State* state)
{
    // The whole vector is scaled to radians at once: 90, 0, 180 becomes about 1.5708, 0, 3.1416;
    // the comma expression then returns 0 results.
    return ScriptPoint(state, "Units Error: bad parameters at function Unit::SetUserAngles\n", "CUnit::SetUserAngles",
                       [&](const D3DXVECTOR3& degrees) { return m_userAngles = degrees * kDegreesToRadians, 0; });
}

int CUnit::ScriptSetUserAngleX(lua_State* state)
{
    // v * kPi * 0.0055555557 gives the same radians as kDegreesToRadians within float rounding, so
    // 45 becomes about 0.7854; the other two axes are left as they were.
    return ScriptSetNumber(state, "Units Error: bad parameters at function Unit::SetUserAngleX \n",
                           "CUnit::SetUserAngleX", [&](float v) { m_userAngles.x = v * kPi * 0.0055555557f; });
}

int CUnit::ScriptSetUserAngleY(lua_State* state)
{
    return ScriptSetNumber(state, "Units Error: bad parameters at function Unit::SetUserAngleY \n",
                           "CUnit::SetUserAngleY", [&](float v) { m_userAngles.y = v * kPi * 0.0055555557f; });
}

int CUnit::ScriptSetUserAngleZ(lua_State* state)
{
    return ScriptSetNumber(state, "Units Error: bad parameters at function Unit::SetUserAngleZ \n",
                           "CUnit::SetUserAngleZ", [&](float v) { m_userAngles.z = v * kPi * 0.0055555557f; });
}

int CUnit::ScriptSetScale(lua_State* state)
{
    return ScriptSetNumber(state, "Error at function CUnit::SetScale bad parameter 1, expected float.\n",
                           "CUnit::SetScale", [&](float v) {
                               m_scale = v;
                               // The transform is rebuilt at the unit's current height,
                               // m_position.z, right after m_scale changes.
                               UpdateTransform(m_position.z);
                           });
}

int CUnit::ScriptGetScale(lua_State* state)
{
    return ScriptGetNumber(state, m_scale, nullptr);
}

// --- Flags ---

int CUnit::ScriptSetGetPositionFromSurface(lua_State* state)
{
    return ScriptSetFlag(state, "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n", nullptr,
                         [&](bool on) {
                             // The unit's flag and its path's surface check are set together so
                             // the two stay in step.
                             m_snapToSurface = on;
                             m_path.SetCheckSurface(on);
                         });
}

int CUnit::ScriptSetAllowPriorityWhileResolving(lua_State* state)
{
    return ScriptSetFlag(state, "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n",
                         nullptr, [&](bool on) { m_allowPriorityWhileResolving = on; });
}

int CUnit::ScriptOutputDebugInfo(lua_State* state)
{
    return ScriptSetFlag(state, "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n",
                         nullptr, [&](bool on) { m_debugOutput = on; });
}

int CUnit::ScriptAddDebugString(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string text;
    if (!GetLuaString(state, -1, text)) {
        LogPrintf(&g_Log, "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n");
        LogNameLine();
        return 0;
    }
    // The string is appended only when m_debugMemory grants ScriptEntryBytes(text); otherwise it
    // is dropped.
    if (m_debugMemory.Reserve(state, ScriptEntryBytes(text), "CUnit::AddDebugString"))
        m_debugStrings.push_back(text);
    // The stack check runs on both branches, because the string has been popped either way.
    Check("CUnit::AddDebugString", entry - 1, state);
    return 0;
}

int CUnit::ScriptAllowAvoidingCollisions(lua_State* state)
{
    return ScriptSetFlag(state,
                         "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n",
                         nullptr, [&](bool on) { m_allowAvoiding = on; });
}

int CUnit::ScriptSetVisible(lua_State* state)
{
    return ScriptSetFlag(state, "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n",
                         nullptr, [&](bool on) { SetVisible(on); });
}

int CUnit::ScriptPushLowerPriorityFromPath(lua_State* state)
{
    return ScriptSetFlag(
        state, "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n",
        "CUnit::PushLowerPriorityFromPath", [&](bool on) { m_pushLowerPriority = on; });
}

int CUnit::ScriptSetUsageFrustumCulling(lua_State* state)
{
    return ScriptSetFlag(state,
                         "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n",
                         "CUnit::SetUsageFrustumCulling", [&](bool on) { SetUsageFrustumCulling(on); });
}

int CUnit::ScriptLyingInFrustum(lua_State* state)
{
    // Pushes IsVisible() as the result.
    return ScriptGetFlag(state, IsVisible(), "CUnit::LyingInFrustum");
}

int CUnit::ScriptSetBoundingBoxScale(lua_State* state)
{
    return ScriptSetNumber(state,
                           "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n",
                           "CUnit::SetBoundingBoxScale", [&](float v) { SetBoundingBoxScale(v); });
}

int CUnit::ScriptWasCollisionDetected(lua_State* state)
{
    return ScriptGetFlag(state, m_collisionDetected, "CUnit::WasCollisiontDetected");
}

int CUnit::ScriptGetUnitState(lua_State* state)
{
    return ScriptGetText(state, GetStateName(), "CUnit::GetUnitState");
}

// --- Surface and paths ---

int CUnit::ScriptIsValidSurfacePosition(lua_State* state)
{
    const int entry = lua_gettop(state);
    float values[3] = {};
    // The array is filled from index 2 down, so values[0] and values[1] hold the first two script
    // arguments.
    for (int i = 2; i >= 0; --i) {
        if (!GetLuaNumber(state, values[i])) {
            LogPrintf(&g_Log, "Units Error: bad parameter(%d) at function Unit::IsValidSurfacePosition\n", i + 1);
            LogNameLine();
            lua_pushboolean(state, false);
            return 1;
        }
    }
    D3DXVECTOR3 point;
    // The result is false when the unit has no m_surface. Otherwise it is whether GetSurfacePoint
    // finds a point for values[0], values[1]; the point it writes is not returned.
    lua_pushboolean(state, m_surface && m_surface->GetSurfacePoint(values[0], values[1], &point));
    // Three numbers are taken and one boolean pushed: entry - 2.
    Check("CUnit::IsValidSurfacePosition", entry - 2, state);
    return 1;
}

int CUnit::ScriptGetRandomSurfacePosition(lua_State* state)
{
    // A single argument is tolerated if it is nil or a number; anything else is rejected with no
    // result. The argument is not read further.
    if (lua_gettop(state) == 1 && !lua_isnil(state, 1) && !lua_isnumber(state, 1)) {
        LogPrintf(&g_Log,
                  "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n");
        LogNameLine();
        return 0;
    }
    // An absent or uninitialised surface counts as having no node.
    const NetNode* node = m_surface && m_surface->IsInitialised() ? m_surface->GetNet().GetRandomNode() : nullptr;
    if (!node) {
        // Without a node the stack is cleared and nil is the only result.
        lua_settop(state, 0);
        lua_pushnil(state);
        return 1;
    }
    return PushVector(state, node->GetPosition());
}

int CUnit::ScriptGetRandomSurfacePositionEx(lua_State* state)
{
    float values[5] = {};
    // The array is filled from index 4 down: arguments 1–3 form the point handed to
    // GetRandomNodeInRange, and arguments 4–5 are its two numbers.
    for (int i = 4; i >= 0; --i) {
        if (!GetLuaNumber(state, values[i])) {
            LogPrintf(&g_Log,
                      "Units Error: bad parameter(%d) at function Unit::GetRandomSurfacePositionEx expected number \n",
                      i + 1);
            LogNameLine();
            return 0;
        }
    }
    const NetNode* node = nullptr;
    if (m_surface && m_surface->IsInitialised()) {
        RegularNet& net = m_surface->GetNet();
        node = net.GetRandomNodeInRange(values[3], values[4], D3DXVECTOR3(values[0], values[1], values[2]));
        // If nothing lies in range, any random node of the net is taken instead.
        if (!node)
            node = net.GetRandomNode();
    }
    // With no surface or no node at all the result is the origin, so this handler returns a vector
    // on every path after its arguments read.
    return PushVector(state, node ? node->GetPosition() : D3DXVECTOR3(0, 0, 0));
}

int CUnit::ScriptGetRandomSurfacePositionCollection(lua_State* state)
{
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log,
                  "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n");
        LogNameLine();
        return 0;
    }
    // RequireManager has cleared the stack, so nil is the only result.
    if (!RequireManager(state, "CUnit::GetRandomSurfacePositionCollection")) {
        lua_pushnil(state);
        return 1;
    }
    // The manager picks the position from the named collection; the handler pushes it as a vector.
    return PushVector(state, m_manager->GetRandomCollectionNodePosition(name));
}

int CUnit::ScriptGetPathLength(lua_State* state)
{
    // Pushes m_path's length as the path reports it.
    return ScriptGetNumber(state, m_path.GetLength(), "CUnit::GetPathLength");
}

int CUnit::ScriptGetPositionOnPath(lua_State* state)
{
    // Pushes m_pathDistance, the distance the unit keeps along m_path.
    return ScriptGetNumber(state, m_pathDistance, "CUnit::GetPositionOnPath");
}

int CUnit::ScriptSetPositionOnPath(lua_State* state)
{
    const int entry = lua_gettop(state);
    float distance = 0;
    if (!GetLuaNumber(state, distance)) {
        LogPrintf(&g_Log, "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n");
        LogNameLine();
        return 0;
    }
    // SetPositionOnPath's boolean is pushed; one number taken and one value pushed keep the top at
    // entry.
    lua_pushboolean(state, SetPositionOnPath(distance));
    Check("CUnit::SetPositionOnPath", entry, state);
    return 1;
}

int CUnit::ScriptSetCustomPath(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n");
        LogNameLine();
        return 0;
    }
    // The name is popped and nothing is pushed: entry - 1.
    SetCustomPath(name);
    Check("CUnit::SetCustomPath", entry - 1, state);
    return 0;
}

int CUnit::ScriptSetPathLoop(lua_State* state)
{
    return ScriptSetFlag(state, "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n",
                         "CUnit::SetPathLoop", [&](bool on) { m_path.SetLoop(on); });
}

int CUnit::ScriptSetUseSmoothPath(lua_State* state)
{
    // The flag is passed to the path's SetSimplify.
    return ScriptSetFlag(state, "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n",
                         "CUnit::SetUseSmoothPath", [&](bool on) { m_path.SetSimplify(on); });
}

int CUnit::ScriptBuildIntermediatePath(lua_State* state)
{
    const int entry = lua_gettop(state);
    float blend = 0;
    std::string name;
    // The blend number is on top with the path name below it.
    if (!GetLuaNumber(state, blend)) {
        LogPrintf(&g_Log, "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n");
        LogNameLine();
        return 0;
    }
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function CUnit::BuildIntermediatePath bad parameter 1, expected string.\n");
        LogNameLine();
        return 0;
    }
    float distance = 0;
    // BuildIntermediatePath writes distance; on failure nil is pushed instead. Two values taken
    // and one pushed give entry - 1.
    if (BuildIntermediatePath(blend, name, &distance))
        lua_pushnumber(state, distance);
    else
        lua_pushnil(state);
    Check("CUnit::BuildIntermediatePath", entry - 1, state);
    return 1;
}

// --- Other units, names and variables ---

int CUnit::ScriptGetNearestUnit(lua_State* state)
{
    const int entry = lua_gettop(state);
    // nil is pushed when the unit has no manager or the manager finds no unit.
    CUnit* nearest = m_manager ? m_manager->FindNearestUnit(this) : nullptr;
    if (nearest)
        nearest->PushLuaObject(state);
    else
        lua_pushnil(state);
    // No arguments are taken, so one pushed value gives entry + 1.
    Check("CUnit::GetNearestUnit", entry + 1, state);
    return 1;
}

int CUnit::ScriptIsInFOV(lua_State* state)
{
    const int entry = lua_gettop(state);
    CUnit* other = nullptr;
    // PopLuaUnit fails only when the top is missing or is not a userdata; then false is pushed.
    if (!PopLuaUnit(state, other)) {
        LogPrintf(&g_Log, "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n");
        LogNameLine();
        lua_pushboolean(state, false);
        return 1;
    }
    lua_pushboolean(state, IsInFOV(other));
    // One unit popped and one boolean pushed bring the top back to entry.
    Check("CUnit::IsInfront", entry, state);
    return 1;
}

int CUnit::ScriptSetFOV(lua_State* state)
{
    return ScriptSetNumber(state, "Error at function CUnit::SetFOV bad parameter 1, expected number.\n",
                           "CUnit::SetFOV", [&](float v) { m_fieldOfView = v; });
}

int CUnit::ScriptGetGeomObjectName(lua_State* state)
{
    // An empty name is pushed when there is no m_mesh, so the script gets a string in both cases.
    return ScriptGetText(state, m_mesh ? m_mesh->GetName() : std::string(), "CUnit::GetGeomObjectName");
}

int CUnit::ScriptGetRootDummyName(lua_State* state)
{
    return ScriptGetText(state, m_dummy ? m_dummy->GetName() : std::string(), "CUnit::GetRootDummyName");
}

int CUnit::ScriptSetVariable(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name, value;
    // value is on top with name below it, as the parameter numbers in the messages show.
    if (!GetLuaString(state, -1, value)) {
        LogPrintf(&g_Log, "Error at function CUnit::SetVariable bad parameter 2, expected string.\n");
        LogNameLine();
        return 0;
    }
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function CUnit::SetVariable bad parameter 1, expected string.\n");
        LogNameLine();
        return 0;
    }
    // Counted as the variable grows or shrinks.
    std::string old;
    // before is what the existing entry costs, ScriptEntryBytes(name) plus the old value's length,
    // or 0 for a new name; after is the cost with the new value.
    const size_t before = GetVariable(name, old) ? ScriptEntryBytes(name) + old.size() : 0;
    const size_t after = ScriptEntryBytes(name) + value.size();
    // Only growth is reserved. With E = ScriptEntryBytes(name) and an old value of 2 characters, a
    // 5-character value reserves 3, while a 1-character value reserves nothing and releases 1. A
    // new name reserves E plus the value's length. If Reserve refuses, the variable keeps its old
    // value.
    if (after <= before || m_scriptMemory.Reserve(state, after - before, "CUnit::SetVariable")) {
        m_scriptMemory.Release(before > after ? before - after : 0);
        SetVariable(name, value);
    }
    // Two strings are taken and none pushed: entry - 2.
    Check("CUnit::SetVariable", entry - 2, state);
    return 0;
}

int CUnit::ScriptGetVariable(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name, value;
    // A bad name still gives one result, nil.
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function CUnit::GetVariable bad parameter 1, expected string.\n");
        LogNameLine();
        lua_pushnil(state);
        return 1;
    }
    // Unknown names give nil rather than a string.
    if (GetVariable(name, value))
        lua_pushstring(state, value.c_str());
    else
        lua_pushnil(state);
    Check("CUnit::GetVariable", entry, state);
    return 1;
}

int CUnit::ScriptAddCoroutine(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string function;
    if (!GetLuaString(state, -1, function)) {
        LogPrintf(&g_Log, "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n");
        LogNameLine();
        return 0;
    }
    // The Lua state is passed along with the function name.
    AddCoroutine(state, function);
    Check("CUnit::AddCoroutine", entry - 1, state);
    return 0;
}

// --- Animation starts, the collision animation and speed-dependent animations ---

int CUnit::ScriptStartUnblockedAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool resetOnEnd = false, startChildren = false;
    float cycles = 0;
    std::string name;
    const char* failure = nullptr;
    // Reads the four arguments last first; the message names the first one that fails.
    if (!GetLuaBoolean(state, resetOnEnd))
        failure = "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n";
    else if (!GetLuaBoolean(state, startChildren))
        failure = "Units Error: bad parameters (3: bStartChildAnimation) at function Unit::StartUnblockedAnimation\n";
    else if (!GetLuaNumber(state, cycles))
        failure = "Units Error: bad parameters (2: fNumberOfCycles) at function Unit::StartUnblockedAnimation\n";
    else if (!GetLuaString(state, -1, name))
        failure = "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n";
    if (failure) {
        LogPrintf(&g_Log, "%s", failure);
        LogNameLine();
        return 0;
    }
    // cycles goes through as a float here, whereas the blending start below truncates it: 2.5
    // stays 2.5 here but becomes 2.0 there.
    StartUnblockedAnimation(name, cycles, startChildren, resetOnEnd);
    // A manual stack check, expecting all four arguments to be gone.
    if (lua_gettop(state) != entry - 4) {
        LogPrintf(&g_Log, "ERROR: Function Unit:StartUnblockedAnimation stack size error. \n");
        LogPrintf(&g_Log, "       Stack size before %d after %d\n", entry - 4, lua_gettop(state));
    }
    return 0;
}

int CUnit::ScriptStartUnblockedAnimationBlending(lua_State* state)
{
    const int entry = lua_gettop(state);
    UnitAnimationRef animation;
    // PopAnimationRecord returns 0 on success, or else the 1-based position of the bad argument,
    // which goes into the message.
    if (const int bad = PopAnimationRecord(state, animation)) {
        LogPrintf(&g_Log, "Units Error: bad parameter %d at function Unit::StartUnblockedAnimationBlending\n", bad);
        LogNameLine();
        return 0;
    }
    // The check runs before the start call, so any stack changes inside
    // StartUnblockedAnimationBlending are not counted.
    Check("CUnit::StartUnblockedAnimationBlending", entry - 5, state);
    // The record's truncated int cycles is turned back into a float for the call.
    StartUnblockedAnimationBlending(animation.animationName, float(animation.cycles), animation.blendTime,
                                    animation.startChildAnimations, animation.resetOnEnd);
    return 0;
}

int CUnit::ScriptSetCollisionExternalAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    UnitAnimationRef animation;
    if (const int bad = PopAnimationRecord(state, animation)) {
        LogPrintf(&g_Log, "Units Error: bad parameter %d at function Unit::SetCollisionExternalAnimation\n", bad);
        LogNameLine();
        return 0;
    }
    // The whole record is passed, including the startOffset of 0 set by PopAnimationRecord.
    SetCollisionExternalAnimation(animation);
    Check("CUnit::SetCollisionExternalAnimation", entry - 5, state);
    return 0;
}

int CUnit::ScriptEnableCollisionExtarnalAnimation(lua_State* state)
{
    return ScriptSetFlag(
        state, "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n",
        "CUnit::EnableCollisionExtarnalAnimation", [&](bool on) { EnableCollisionAnimation(on); });
}

int CUnit::ScriptAddSpeedDependentAnimation(lua_State* state)
{
    const int entry = lua_gettop(state);
    float reference = 0;
    std::string name;
    // The number is on top with the name below it.
    if (!GetLuaNumber(state, reference)) {
        LogPrintf(&g_Log, "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n");
        LogNameLine();
        return 0;
    }
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function CUnit::AddSpeedDependentAnimation bad parameter 2, expected string.\n");
        LogNameLine();
        return 0;
    }
    // A fixed kScriptEntryBytes is reserved per call, whatever the name's length; the animation is
    // added only if the reservation is granted.
    if (m_scriptMemory.Reserve(state, kScriptEntryBytes, "CUnit::AddSpeedDependentAnimation"))
        AddSpeedDependentAnimation(reference, name);
    Check("CUnit::AddSpeedDependentAnimation", entry - 2, state);
    return 0;
}

// --- The animation set ---

int CUnit::ScriptSetUseAnimationSet(lua_State* state)
{
    return ScriptSetFlag(state, "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n",
                         "CUnit::SetUseAnimationSet", [&](bool on) { SetUseAnimationSet(on); });
}

int CUnit::ScriptAddAnimationToSet(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n");
        LogNameLine();
        return 0;
    }
    // Set entries draw on m_setMemory, separate from m_scriptMemory, sized by
    // ScriptEntryBytes(name).
    if (m_setMemory.Reserve(state, ScriptEntryBytes(name), "CUnit::AddAnimationToSet"))
        AddAnimationToSet(name);
    Check("CUnit::AddAnimationToSet", entry - 1, state);
    return 0;
}

int CUnit::ScriptClearAnimationSet(lua_State*)
{
    // Takes no script arguments and returns nothing.
    ClearAnimationSet();
    return 0;
}

int CUnit::ScriptAddSetAnimationParameters(lua_State* state)
{
    const int entry = lua_gettop(state);
    float startSpeed = 0, endSpeed = 0;
    std::string name;
    const char* failure = nullptr;
    // The end speed is on top, then the start speed, then the name.
    if (!GetLuaNumber(state, endSpeed))
        failure = "Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n";
    else if (!GetLuaNumber(state, startSpeed))
        failure = "Error at function CUnit::AddSetAnimationParameters bad parameter 2, expected number.\n";
    else if (!GetLuaString(state, -1, name))
        failure = "Error at function CUnit::AddSetAnimationParameters bad parameter 1, expected string.\n";
    if (failure) {
        LogPrintf(&g_Log, "%s", failure);
        LogNameLine();
        return 0;
    }
    // A name already in m_setAnimationSpeeds is updated without a new reservation; only a new name
    // must obtain ScriptEntryBytes(name) from m_scriptMemory.
    if (m_setAnimationSpeeds.count(name) ||
        m_scriptMemory.Reserve(state, ScriptEntryBytes(name), "CUnit::AddSetAnimationParameters"))
        AddSetAnimationParameters(name, startSpeed, endSpeed);
    Check("CUnit::AddSetAnimationParameters", entry - 3, state);
    return 0;
}

int CUnit::ScriptSetAnimationSetLoop(lua_State* state)
{
    return ScriptSetFlag(state, "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n",
                         "CUnit::SetAnimationSetLoop", [&](bool on) { SetAnimationSetLoop(on); });
}

int CUnit::ScriptGetNumAnimationsInSet(lua_State* state)
{
    // The set's size is pushed as a float, the number type ScriptGetNumber takes.
    return ScriptGetNumber(state, static_cast<float>(m_animationSet.size()), "CUnit::GetNumAnimationsInSet");
}

int CUnit::ScriptGetNumAnimationsInSetName(lua_State* state)
{
    const int entry = lua_gettop(state);
    std::string name;
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n");
        LogNameLine();
        return 0;
    }
    // Pushes the count from CountSetAnimationsNamed; the name popped and the count pushed keep the
    // top at entry.
    lua_pushnumber(state, CountSetAnimationsNamed(name));
    Check("CUnit::GetNumAnimationsInSetName", entry, state);
    return 1;
}

int CUnit::ScriptGetCurrentSetAnimation(lua_State* state)
{
    // Pushes GetCurrentSetAnimation's name as a string.
    return ScriptGetText(state, GetCurrentSetAnimation(), "CUnit::GetCurrentSetAnimation");
}
