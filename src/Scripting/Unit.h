// One actor of a scene script, the Lua class "Unit": it carries its dummy object (and everything below it)
// over the walkable surface, takes its size from its mesh object and runs the script's coroutines once per
// frame. The unit manager that creates a unit owns it; its Lua object only reaches it, and once the
// manager deletes the unit that object reaches nothing. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3DX/D3DXMath.h"
#include "Scene/Navigation/Path.h"
#include "Scripting/AnimationController.h"
#include "Scripting/LuaBinding.h"
#include "Scripting/LuaScriptHost.h"
#include "Utils/Timer.h"

// A speed (or turning speed) that ramps up from the minimum over the acceleration distance and down to it
// over the deceleration distance of a way; a short way peaks below the maximum.
struct SpeedProfile {
    float maximum;
    float minimum;
    float acceleration;
    float deceleration;

    float Evaluate(float travelled, float total) const;
};

class GeomObject;
class Object;
class Scene;
class UnitManager;
class WalkableSurface;

class CUnit {
public:
    enum State { kMoving = 1, kResolve = 2, kAvoid = 3 };
    enum AccelerationType { kAutomatic = 1, kManual = 2 };
    // All three components of an unset point or direction.
    static constexpr float kUnset = 3.4028235e38f;
    // The shortest ramp a speed or turning profile takes.
    static constexpr float kMinRampLength = 0.1f;
    // The longest a unit stays in Resolve, also when it stands still.
    static constexpr float kMaxResolveTime = 10.0f;

    static constexpr const char* kLuaClassName = "Unit";
    // Every coroutine is resumed on every update: a script that made them without end would take memory
    // and every frame's time. A unit runs at most this many (its first included).
    static constexpr size_t kMaxCoroutines = 16;
    static const LuaMethodEntry<CUnit> kLuaMethods[];
    static CUnit* CreateForLua(lua_State*) { return new CUnit; }
    // Collection deletes a unit a script made on its own; a manager's unit stays with its manager.
    static void ReleaseFromLua(CUnit* unit, lua_State* state);

    CUnit();
    virtual ~CUnit();
    CUnit(const CUnit&) = delete;
    CUnit& operator=(const CUnit&) = delete;

    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    Object* GetDummyObject() const { return m_dummy; }
    void SetDummyObject(Object* dummy) { m_dummy = dummy; }
    // Takes the object as the dummy object and its world position as the unit's position.
    void SetRootObject(Object* object);
    GeomObject* GetMeshObject() const { return m_mesh; }
    // Also takes the radius from the mesh object's world box and recomputes the box corners.
    void SetMesh(GeomObject* mesh);
    Scene* GetScene() const { return m_scene; }
    void SetScene(Scene* scene) { m_scene = scene; }
    UnitManager* GetManager() const { return m_manager; }
    void SetManager(UnitManager* manager) { m_manager = manager; }
    WalkableSurface* GetSurface() const { return m_surface; }
    void SetSurface(WalkableSurface* surface) { m_surface = surface; }
    CPath& GetPath() { return m_path; }
    AnimationController& GetController() { return *m_controller; }
    // What the object keeps for its script, counted against the script's memory limit.
    ScriptMemory& GetScriptMemory() { return m_scriptMemory; }

    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }
    const D3DXVECTOR3& GetPosition() const { return m_position; }
    void SetPositionField(const D3DXVECTOR3& position) { m_position = position; }
    float GetHeightChangeSpeed() const { return m_heightChangeSpeed; }
    void SetHeightChangeSpeed(float speed) { m_heightChangeSpeed = speed; }
    bool GetDebugOutput() const { return m_debugOutput; }
    void SetDebugOutput(bool on) { m_debugOutput = on; }

    bool GetUsageFrustumCulling() const { return m_frustumCulling; }
    // Turning it off shows the mesh object and its geometry children again and lets its skinning run.
    void SetUsageFrustumCulling(bool on);
    float GetBoundingBoxScale() const { return m_boundingBoxScale; }
    void SetBoundingBoxScale(float scale);
    void UpdateBoundingBoxCorners();
    const D3DXVECTOR3* GetBoxCorners() const { return m_boxCorners; }

    // Copies the tunable state of another unit (for a clone).
    void CopySettings(const CUnit& source);

    // The first coroutine, of the unit's Lua method or field `function`, stored as "<name>_coroutine".
    void CreateCoroutine(lua_State* state, const std::string& function);
    // The read-out of the unit on the debug overlay, with debug output on.
    void DrawDebugInfo();

    // A further coroutine, stored as "<name>_coroutine<number>". Each coroutine counts against the script's
    // memory cap; beyond the unit's and its manager's bounds none is made, with an error logged.
    void AddCoroutine(lua_State* state, const std::string& function);
    // Resumes every coroutine once with the unit's Lua object. A failing coroutine is logged and resumed
    // again next frame; one that has finished is logged once and dropped.
    void UpdateCoroutines(lua_State* state);
    size_t GetCoroutineCount() const { return m_coroutines.size(); }

    // --- Scripting state and visibility ---
    void SetVariable(const std::string& name, const std::string& value) { m_variables[name] = value; }
    bool GetVariable(const std::string& name, std::string& value) const;
    void SetVisible(bool visible);
    // Whether a corner of the box lies in front of every frustum plane of the scene's camera; true without a
    // camera.
    bool IsInViewFrustum() const;
    bool IsVisible() const { return m_frustumCulling ? m_inView : IsInViewFrustum(); }
    bool IsInFOV(const CUnit* other) const;
    void SetFieldOfView(float angle) { m_fieldOfView = angle; }
    // Hangs a scene object under the dummy object, or back under the scene's root, where it stands.
    void Link(Object* object);
    void Unlink(Object* object);
    // The per-frame update.
    void Update(lua_State* state);

    // The userdata that reaches this unit and the registry reference of it.
    void SetLuaHandle(LuaHandle* handle, int reference);
    // Cuts the unit off from Lua: its userdata reaches nothing, the global of its name is nil and the
    // registry references of its object and coroutines are released. `state` is the running thread.
    void DetachFromLua(lua_State* state);
    // Marks a unit that its manager deleted while the unit's own update ran: the update stops, and the
    // manager deletes the unit once it has returned.
    void Retire() { m_retired = true; }

    // --- Movement (one step per call, from the script's coroutines) ---
    void FollowPath(const D3DXVECTOR3& target);
    void MoveTo(const D3DXVECTOR3& target);
    void FollowRoundPath(const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    void Move();
    bool BuildPath(const D3DXVECTOR3& destination);
    bool SetPositionOnPath(float distance);
    void SetCustomPath(const std::string& name);
    bool BuildIntermediatePath(float blend, const std::string& name, float* outDistance);
    bool TurnTo(const D3DXVECTOR3& point);
    bool TurnToPathDirection(const D3DXVECTOR3& destination);
    void TurnToPositionAtOnce(const D3DXVECTOR3& point);
    void TurnByAngle(float angle);
    void SetPositionFromObject(const Object* object);
    float RotateTowards(float target);
    float RotateTowardsAccelerated(float target);
    void UpdateTransform(float previousHeight);
    void UpdateSpeed();

    // --- Placement ---
    bool SetPosition(const D3DXVECTOR3& point);
    void ForceSetPosition(const D3DXVECTOR3& point);
    bool SetRandomPosition(const D3DXVECTOR3& centre, float radius);
    // Moves this unit out of another's way; false when the place is taken.
    bool PushTo(const D3DXVECTOR3& point);

    // --- Collisions ---
    bool DetectCollisions();
    bool TryPushOther(CUnit& other);
    void ResolveCollision(float step);
    int ComputeAvoidSide(const CUnit& other);
    bool BuildResolvePath(const CUnit& other, int side, float step);
    CUnit* FindUnitToAvoid();
    bool IsOnCollisionCourse(const CUnit& other) const;

    // --- State ---
    std::string GetStateName() const;
    int GetState() const { return m_state; }
    void SetState(int state) { m_state = state; }
    const D3DXVECTOR3& GetDirection() const { return m_direction; }
    void SetDirection(const D3DXVECTOR3& direction) { m_direction = direction; }
    const D3DXVECTOR3& GetDestination() const { return m_destination; }
    bool IsAtDestination() const { return m_atDestination; }
    float GetPathDistance() const { return m_pathDistance; }
    float GetHeading() const { return m_heading; }
    void SetHeading(float heading) { m_heading = heading; }
    float GetSpeed() const { return m_speed; }
    void SetSpeed(float speed) { m_speed = speed; }
    float GetRotationSpeed() const { return m_rotationSpeed; }
    void SetRotationSpeed(float speed) { m_rotationSpeed = speed; }
    void SetSmoothRotation(bool on) { m_smoothRotation = on; }
    void SetSnapToSurface(bool on) { m_snapToSurface = on; }
    void SetPushLowerPriority(bool on) { m_pushLowerPriority = on; }
    void SetAllowAvoiding(bool on) { m_allowAvoiding = on; }
    void SetAllowPriorityWhileResolving(bool on) { m_allowPriorityWhileResolving = on; }
    float GetWaitUntil() const { return m_waitUntil; }
    float GetResolveTime() const { return m_resolveTime; }
    int GetAvoidSide() const { return m_avoidSide; }
    bool IsBlocked() const { return m_blocked; }
    void SetUseAcceleration(bool on);
    void SetUseRotationAcceleration(bool on);
    void SetAccelerationType(int type) { m_accelerationType = type; }
    void SetDestinationSpeed(float speed) { m_destinationSpeed = speed; }
    SpeedProfile& GetSpeedProfile() { return m_speedProfile; }
    SpeedProfile& GetRotationProfile() { return m_rotationProfile; }
    float GetScale() const { return m_scale; }
    void SetScale(float scale) { m_scale = scale; }
    void SetUserAngles(const D3DXVECTOR3& angles) { m_userAngles = angles; }
    CLocalTimer& GetClock() { return m_clock; }
    const std::vector<CUnit*>& GetCollidingUnits() const { return m_colliding; }
    std::vector<std::string>& GetDebugStrings() { return m_debugStrings; }

    // The heading of a horizontal direction: 0 faces -Y, in [0, 2 pi).
    static float HeadingOf(const D3DXVECTOR3& direction);

    // --- Script methods of the class "Unit" (arguments on the stack, the last on top) ---
    int ScriptSetPosition(lua_State* state);
    int ScriptForceSetPosition(lua_State* state);
    int ScriptSetRandomPosition(lua_State* state);
    int ScriptGetPosition(lua_State* state);
    int ScriptGetDirection(lua_State* state);
    int ScriptGetName(lua_State* state);
    int ScriptAddSkeletalAnimation(lua_State* state);
    int ScriptAddMeshAnimation(lua_State* state);
    int ScriptAddMatrixAnimation(lua_State* state);
    int ScriptGetAnimationLength(lua_State* state);
    int ScriptStopAnimation(lua_State* state);
    int ScriptIsAnimationStarted(lua_State* state);
    int ScriptBuildPath(lua_State* state);
    int ScriptFollowPath(lua_State* state);
    int ScriptFollowRoundPath(lua_State* state);
    int ScriptFollowRoundPathPos(lua_State* state);
    int ScriptMoveTo(lua_State* state);
    int ScriptMove(lua_State* state);
    int ScriptOnPosition(lua_State* state);
    int ScriptTurnToObject(lua_State* state);
    int ScriptC_TurnToUnit(lua_State* state);
    int ScriptTurnToPosition(lua_State* state);
    int ScriptTurnToPositionAtOnce(lua_State* state);
    int ScriptTurnToPathDirection(lua_State* state);
    int ScriptGetDistanceToUnit(lua_State* state);
    int ScriptGetDistanceToObject(lua_State* state);
    int ScriptLink(lua_State* state);
    int ScriptUnlink(lua_State* state);
    int ScriptSetSpeed(lua_State* state);
    int ScriptGetSpeed(lua_State* state);
    int ScriptSetUseSmoothRotation(lua_State* state);
    int ScriptSetRotationSpeed(lua_State* state);
    int ScriptGetRotationSpeed(lua_State* state);
    int ScriptSetZPosChangeSpeed(lua_State* state);
    int ScriptGetZPosChangeSpeed(lua_State* state);
    int ScriptGetRadius(lua_State* state);
    int ScriptSetRadius(lua_State* state);
    int ScriptSetGetPositionFromSurface(lua_State* state);
    int ScriptSetAllowPriorityWhileResolving(lua_State* state);
    int ScriptSetAnimationSpeed(lua_State* state);
    int ScriptOutputDebugInfo(lua_State* state);
    int ScriptAddDebugString(lua_State* state);
    int ScriptAllowAvoidingCollisions(lua_State* state);
    int ScriptSetVisible(lua_State* state);
    int ScriptSetMaxSpeed(lua_State* state);
    int ScriptSetMinSpeed(lua_State* state);
    int ScriptSetAccelerationDist(lua_State* state);
    int ScriptSetDecelerationDist(lua_State* state);
    int ScriptSetUseAcceleration(lua_State* state);
    int ScriptSetAccelerationType(lua_State* state);
    int ScriptSetDestSpeed(lua_State* state);
    int ScriptSetMaxRotSpeed(lua_State* state);
    int ScriptSetMinRotSpeed(lua_State* state);
    int ScriptSetRotAccelerationDist(lua_State* state);
    int ScriptSetRotDecelerationDist(lua_State* state);
    int ScriptSetUseRotAcceleration(lua_State* state);
    int ScriptIsValidSurfacePosition(lua_State* state);
    int ScriptPushLowerPriorityFromPath(lua_State* state);
    int ScriptSetUsageFrustumCulling(lua_State* state);
    int ScriptLyingInFrustum(lua_State* state);
    int ScriptSetBoundingBoxScale(lua_State* state);
    int ScriptGetRandomSurfacePosition(lua_State* state);
    int ScriptGetRandomSurfacePositionEx(lua_State* state);
    int ScriptGetPathLength(lua_State* state);
    int ScriptGetPositionOnPath(lua_State* state);
    int ScriptSetPositionOnPath(lua_State* state);
    int ScriptSetCustomPath(lua_State* state);
    int ScriptSetPathLoop(lua_State* state);
    int ScriptBuildIntermediatePath(lua_State* state);
    int ScriptGetNearestUnit(lua_State* state);
    int ScriptIsInFOV(lua_State* state);
    int ScriptSetFOV(lua_State* state);
    int ScriptGetGeomObjectName(lua_State* state);
    int ScriptGetRootDummyName(lua_State* state);
    int ScriptSetVariable(lua_State* state);
    int ScriptGetVariable(lua_State* state);
    int ScriptGetRandomSurfacePositionCollection(lua_State* state);
    int ScriptSetUseSmoothPath(lua_State* state);
    int ScriptSetScale(lua_State* state);
    int ScriptGetScale(lua_State* state);
    int ScriptGetAnimationSpeed(lua_State* state);
    int ScriptAddCoroutine(lua_State* state);
    int ScriptStartUnblockedAnimation(lua_State* state);
    int ScriptStartUnblockedAnimationBlending(lua_State* state);
    int ScriptAddSpeedDependentAnimation(lua_State* state);
    int ScriptSetCollisionExternalAnimation(lua_State* state);
    int ScriptEnableCollisionExtarnalAnimation(lua_State* state);
    int ScriptSetUseAnimationSet(lua_State* state);
    int ScriptAddAnimationToSet(lua_State* state);
    int ScriptClearAnimationSet(lua_State* state);
    int ScriptAddSetAnimationParameters(lua_State* state);
    int ScriptSetAnimationSetLoop(lua_State* state);
    int ScriptGetNumAnimationsInSet(lua_State* state);
    int ScriptGetNumAnimationsInSetName(lua_State* state);
    int ScriptGetCurrentSetAnimation(lua_State* state);
    int ScriptGetUnitState(lua_State* state);
    int ScriptWasCollisionDetected(lua_State* state);
    int ScriptSetUserAngles(lua_State* state);
    int ScriptSetUserAngleX(lua_State* state);
    int ScriptSetUserAngleY(lua_State* state);
    int ScriptSetUserAngleZ(lua_State* state);
    int ScriptGetCurrentMoveSpeed(lua_State* state);
    int ScriptTurnByAngle(lua_State* state);
    int ScriptSetPositionFromObject(lua_State* state);

    // --- Animations on top of the controller ---
    bool StartUnblockedAnimation(const std::string& name, float cycles, bool startChildren, bool resetOnEnd);
    bool StartUnblockedAnimationBlending(const std::string& name, float cycles, float blendTime, bool startChildren,
                                         bool resetOnEnd);
    void SetCollisionExternalAnimation(const UnitAnimationRef& animation);
    void EnableCollisionAnimation(bool on) { m_collisionAnimationEnabled = on; }
    bool IsCollisionAnimationEnabled() const { return m_collisionAnimationEnabled; }
    void AddSpeedDependentAnimation(float referenceSpeed, const std::string& name);
    // The reference speed of a speed-dependent animation, 0 when it is none.
    float GetSpeedDependentReference(const std::string& name) const;
    void SetUseAnimationSet(bool on);
    void AddAnimationToSet(const std::string& name);
    void ClearAnimationSet();
    void SetAnimationSetLoop(bool loop);
    void AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed);
    std::string GetCurrentSetAnimation() const;
    std::string NextSetAnimation();
    size_t GetAnimationSetSize() const { return m_animationSet.size(); }
    int CountSetAnimationsNamed(const std::string& name) const;
    const UnitAnimationRef& GetSetAnimation() const { return m_setAnimation; }
    // The screen column of a unit's animation-set read-out: 310, 640, 970 ... in the order first asked.
    static int DebugColumn(const CUnit* unit);
    // A deleted unit's column is not handed to another unit at the same address.
    static void ForgetDebugColumn(const CUnit* unit);

    // Pushes the unit's Lua object (the global of its name until a reference is taken).
    void PushLuaObject(lua_State* state);

private:
    // The shared forms of the script methods: each logs `message` (and the unit-name line unless told
    // otherwise) for a bad argument and runs a stack check named `check` (none when null).
    int ScriptSetNumber(lua_State* state, const char* message, const char* check, const std::function<void(float)>& set,
                        bool nameLine = true);
    int ScriptSetFlag(lua_State* state, const char* message, const char* check, const std::function<void(bool)>& set,
                      bool nameLine = true);
    int ScriptGetNumber(lua_State* state, float value, const char* check);
    int ScriptRelink(lua_State* state, bool link);
    int ScriptGetFlag(lua_State* state, bool value, const char* check);
    int ScriptGetText(lua_State* state, const std::string& value, const char* check);
    int ScriptPoint(lua_State* state, const char* message, const char* check,
                    const std::function<int(const D3DXVECTOR3&)>& use);
    void LogNameLine() const;
    bool RequireManager(lua_State* state, const char* function);
    // `caller` names the operation in the messages.
    void StoreCoroutine(lua_State* state, const std::string& function, const std::string& global, const char* caller);
    // Why one more coroutine would pass the unit's or its manager's bound, as a log line; empty when it
    // would not.
    std::string CoroutineRefusal() const;
    void ForgetCoroutine(size_t index, lua_State* state);
    void FrustumStep();
    // Switches the skinning modifiers of this unit's skeletal animations.
    void SetSkinningActive(bool active);
    void UpdateAnimationSet();
    void UpdateSpeedDependentAnimations();
    void UpdateCollisionAnimation();
    void StartSetAnimation(const std::string& name, float offset);
    void DrawAnimationSetDebug(const std::string& current, float progress);
    void Reattach(Object* object, Object* parent, const D3DXMATRIX& frame);
    void RefreshHierarchy();
    struct Coroutine {
        std::string name;
        int reference;
    };

    void ShowMesh();

    enum class PathKind { kSurface, kLine, kRound };
    struct Saved {
        float pathDistance;
        D3DXVECTOR3 position;
        D3DXVECTOR3 direction;
    };
    float FrameTime() { return static_cast<float>(m_clock.GetFrameTime()); }
    float ClockTime() { return static_cast<float>(m_clock.GetTime()); }
    Saved Save() const { return {m_pathDistance, m_position, m_direction}; }
    void Restore(const Saved& saved);
    bool BeginPathStep(bool leaveAvoid, float& previousHeight);
    bool BuildTowards(PathKind kind);
    // Advances along the path by one frame's step; false when its end is passed.
    bool Advance(float& step);
    void CollideAfterStep(const Saved& saved, float step);
    void StepMoving(PathKind kind, bool avoidance);
    void StepResolving(PathKind kind);
    void StepAvoiding();
    void StepHeading(float target, float step);
    bool TurnStep();
    void SetDummyMatrix(const D3DXMATRIX& rotation);
    bool ProjectOntoSurface(D3DXVECTOR3& point) const;
    static D3DXVECTOR3 Unset() { return {kUnset, kUnset, kUnset}; }

    std::string m_name;
    Object* m_dummy = nullptr;
    GeomObject* m_mesh = nullptr;
    Scene* m_scene = nullptr;
    std::unique_ptr<AnimationController> m_controller;
    UnitManager* m_manager = nullptr;
    WalkableSurface* m_surface = nullptr;
    float m_radius = 0;
    CPath m_path;
    int m_id = 0;
    D3DXVECTOR3 m_position{0, 0, 0};
    std::vector<Coroutine> m_coroutines;
    float m_heightChangeSpeed = 0;
    bool m_debugOutput = false;
    bool m_frustumCulling = false;
    float m_boundingBoxScale = 1;
    D3DXVECTOR3 m_boxCorners[8];
    LuaHandle* m_luaHandle = nullptr;
    int m_luaReference = LUA_NOREF;
    bool m_retired = false;
    // What the unit keeps for its script: variables, coroutine names, animation records; the animation
    // set's names; the debug strings of the frame.
    ScriptMemory m_scriptMemory;
    ScriptMemory m_setMemory;
    ScriptMemory m_debugMemory;

    float m_speed = 10;
    float m_pathDistance = 0;
    float m_resolveTime = 0;
    D3DXVECTOR3 m_destination = Unset();
    D3DXVECTOR3 m_direction{1, 0, 0};
    CLocalTimer m_clock;
    float m_waitUntil = 0;
    bool m_atDestination = true;
    bool m_smoothRotation = true;
    float m_heading = kUnset;
    float m_rotationSpeed;
    int m_state = kMoving;
    int m_avoidSide = 1;
    std::vector<CUnit*> m_colliding;
    bool m_snapToSurface = true;
    bool m_allowPriorityWhileResolving = false;
    D3DXVECTOR3 m_curveCentre = Unset();
    D3DXVECTOR3 m_curveEnd = Unset();
    bool m_allowAvoiding = false;
    float m_avoidUntil = 0;
    bool m_useAcceleration = false;
    int m_accelerationType = kAutomatic;
    float m_destinationSpeed = 10;
    SpeedProfile m_speedProfile;
    bool m_useRotationAcceleration = false;
    SpeedProfile m_rotationProfile;
    D3DXVECTOR3 m_turnStartDirection = Unset();
    bool m_collisionDetected = false;
    bool m_pushLowerPriority = false;
    bool m_blocked = false;
    bool m_unblockedAgain = false;
    float m_scale = 1;
    D3DXVECTOR3 m_userAngles{0, 0, 0};
    std::vector<std::string> m_debugStrings;
    bool m_inView = true;
    float m_fieldOfView;
    std::map<std::string, std::string> m_variables;

    struct SpeedDependentAnimation {
        AnimationEntry* entry;
        float referenceSpeed;
    };
    std::vector<SpeedDependentAnimation> m_speedDependent;
    UnitAnimationRef m_lastAnimation;
    bool m_collisionAnimationEnabled = false;
    UnitAnimationRef m_collisionAnimation;
    std::vector<std::string> m_animationSet;
    size_t m_setPosition = 0;
    std::map<std::string, std::pair<float, float>> m_setAnimationSpeeds;
    UnitAnimationRef m_setAnimation;
    bool m_useAnimationSet = false;
    bool m_setAnimationRunning = false;
    bool m_loopAnimationSet = false;
};

// Where a world position shows on the screen through the view, the projection and the viewport; false when
// it is off the screen or behind the eye.
bool DebugScreenPosition(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DVIEWPORT9& viewport,
                         const D3DXVECTOR3& position, D3DXVECTOR2& screen);
