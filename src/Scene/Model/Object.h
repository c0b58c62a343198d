// The node of the scene tree. Every thing a scene holds is an Object or derives from one: geometry objects,
// lights, cameras and the scene's root. An object has a local matrix relative to its parent and a world
// matrix, a name, a parent link and its children (not owned), object modifiers, billboard behaviour that
// turns it towards the current camera, and a key-frame animation of its local matrix.
//
// Matrices are used with row vectors: a child's world matrix is its local matrix times its parent's world
// matrix. Scene space has +Z up. Everything here runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3DX/D3DX.h"
#include "Utils/Timer.h"

class CLog;
class Object;
class ObjectModifier;
struct SceneView;

// A clip-time callback: `function` (user value, object, clip time) runs when a clip passes `time` (seconds
// on the key time line).
struct AnimationCallback {
    float time = 0;
    std::function<void(int32_t, Object*, float)> function;
    int32_t userValue = 0;
};

// What billboards read of the camera they turn towards.
class IBillboardCamera {
public:
    // The camera's world matrix as it stands.
    virtual const D3DXMATRIX& GetBillboardWorldMatrix() const = 0;
    // The camera's view matrix as it stands.
    virtual const D3DXMATRIX& GetBillboardViewMatrix() const = 0;
    // The world direction of the view's y axis, brought up to date.
    virtual D3DXVECTOR3 GetUpVector() = 0;

protected:
    ~IBillboardCamera() = default;
};

// A key of the matrix animation: its time in seconds and its local matrix.
struct MatrixKey {
    float time = 0;
    D3DXMATRIX matrix;
};

// A key as it is loaded: the local matrix from `timeMs` milliseconds into the animation on.
struct ObjectKeyFrame {
    int32_t timeMs = 0;
    D3DXMATRIX matrix;
};

// What a loaded object is made of: its name, the name of the parent it is linked to when it is registered,
// the span of its animation in milliseconds and its key frames in time order.
struct ObjectDescription {
    std::string name;
    std::string parentName;
    int32_t animTimeStart = 0;
    int32_t animTimeEnd = 0;
    std::vector<ObjectKeyFrame> keys;
};

class alignas(16) Object {
public:
    // Kind codes; kPlainObject also stands for any kind in lookups by kind.
    static constexpr int kGeomObject = 0;
    static constexpr int kLight = 1;
    static constexpr int kCamera = 2;
    static constexpr int kPlainObject = 3;

    explicit Object(const std::string& name);
    // A copy of `source` under a new name, without children or modifiers (the source's queued modifiers
    // stay queued), sharing its key data and attached to the source's parent when it has one.
    Object(const Object& source, const std::string& name);
    // A loaded object; the link to its parent is made by whoever registers it.
    explicit Object(const ObjectDescription& description);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // Leaves its parent's children, and its children forget it as their parent, so that neither side keeps
    // a pointer to a node that is gone.
    virtual ~Object();

    virtual int GetType() const { return kPlainObject; }
    virtual bool HasGeometry() const { return false; }
    virtual bool IsTransparent() const { return false; }
    // Places where a derived kind may step in; nothing does, and nothing calls them.
    virtual void EmptyHook1(void*) {}
    virtual void EmptyHook2(void*) {}
    virtual void EmptyHook3(void*) {}
    // Samples the animation, then computes the world matrix from the parent's and turns billboards towards
    // the viewer; without a viewer billboards keep the parent's orientation.
    virtual void UpdateWorldTransform(const D3DXMATRIX& parentWorld, IBillboardCamera* viewer);
    void UpdateWorldTransform(const D3DXMATRIX& parentWorld) { UpdateWorldTransform(parentWorld, nullptr); }
    virtual void UpdateAnimation() {}
    virtual bool IsVisible() const { return true; }
    virtual D3DXVECTOR3 GetWorldPosition() const;
    D3DXVECTOR3 GetLocalPosition() const;
    // The distance from a point to the world position, and to the local position.
    float DistanceToWorldPosition(const D3DXVECTOR3& point) const;
    float DistanceToLocalPosition(const D3DXVECTOR3& point) const;
    // Clears the static flag on this object and its whole subtree.
    virtual void MakeDynamic();
    bool SetShowDebugInfo(bool show);
    bool GetShowDebugInfo() const { return m_bShowDebugInfo; }
    // Puts the object's axes, its name and its key path on the debug overlay; a name off the screen is
    // placed at the border towards the object.
    void DrawDebugInfo(const SceneView* view);

    // --- Tree ---
    // Detaches `child` from its parent first.
    void AddChild(Object* child);
    // Leaves the child's parent link as it was.
    void RemoveChild(Object* child);
    int GetChildCount() const { return static_cast<int>(m_Children.size()); }
    // Null when the index is out of range.
    Object* GetChild(int index) const;
    bool HasChild(const Object* child) const;
    // Every child in order, then the subtree of each child in order.
    void ForEachDescendant(const std::function<void(Object*)>& function) const;
    void PrintHierarchyToLog(const std::string& prefix) const;
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    Object* GetParent() const { return m_pParent; }
    const std::string& GetParentName() const { return m_ParentName; }

    // --- Modifiers ---
    void AddModifier(ObjectModifier* modifier) { m_Modifiers.push_back(modifier); }
    // The modifier first runs on the next update.
    void QueueModifier(ObjectModifier* modifier) { m_PendingModifiers.push_back(modifier); }
    void RemoveModifier(ObjectModifier* modifier);
    int GetModifierCount() const { return static_cast<int>(m_Modifiers.size()); }
    // The modifier of that name after skipping `skip` others of the same name; null when there is none.
    ObjectModifier* FindModifier(const std::string& name, int skip) const;
    std::vector<ObjectModifier*>& GetModifiers() { return m_Modifiers; }

    // --- Transforms ---
    // Draws the debug overlay when asked to, applies the modifiers, then updates the animation and world matrix of every descendant. The object
    // it is called on keeps its own matrices.
    void UpdateTransforms() { UpdateTransforms(nullptr); }
    // The same seen from the frame's view: billboards turn towards its camera and modifiers receive it.
    void UpdateTransforms(const SceneView& view) { UpdateTransforms(&view); }
    // Writes the local translation and makes this object (alone) dynamic.
    void SetLocalPosition(float x, float y, float z);
    void SetStatic(bool isStatic) { m_bStatic = isStatic; }
    bool IsStatic() const { return m_bStatic; }
    const D3DXMATRIX& GetLocalMatrix() const { return m_LocalMatrix; }
    void SetLocalMatrix(const D3DXMATRIX& matrix) { m_LocalMatrix = matrix; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_WorldMatrix; }
    // For modifiers that move the object after its world matrix was computed; the next update computes it again.
    void SetWorldMatrix(const D3DXMATRIX& matrix) { m_WorldMatrix = matrix; }

    // --- Billboards ---
    void SetBillboard(bool billboard) { m_bBillboard = billboard; }
    bool IsBillboard() const { return m_bBillboard; }
    void ClearUpright() { m_bUpright = false; }
    bool IsUpright() const { return m_bUpright; }
    bool IsViewAligned() const { return m_bViewAligned; }

    // --- Matrix-frame animation ---
    // Plays the key time line from `fromMs` to `toMs` (when `toMs` is below `fromMs`, to the end and on
    // through the start) `loopCount` times (-1: for ever), the clip clock starting at `startTimeMs` and
    // running at `speed`. When the passes are used up the object returns to the clip's start pose with
    // `rewindAtEnd`, else holds its end pose. `recursive` starts every descendant that follows its parent.
    void StartAnimation(uint32_t fromMs, uint32_t toMs, float startTimeMs, float speed, int32_t loopCount,
                        bool recursive, bool rewindAtEnd);
    // As StartAnimation, but first moves from the current pose to the clip's over `blendTime` seconds.
    void StartAnimationBlended(uint32_t fromMs, uint32_t toMs, float startTimeMs, float speed, float blendTime,
                               int32_t loopCount, bool recursive, bool rewindAtEnd);
    bool IsAnimationStarted(bool recursive) const;
    // This object and every descendant.
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed() { return static_cast<float>(m_Timer.GetSpeed()); }
    void SetStartAnimationFromParent(bool startWithParent, bool recursive);
    // The position within the current pass, from 0 to 1; 0 when no clip plays.
    float GetAnimationProgress();
    // The clip's position on the key time line in milliseconds; 0 when no clip plays.
    float GetAnimationTime();
    bool HasMatrixAnimation() const { return m_pKeyMatrices->size() >= 2; }
    int GetMatrixFrameCount() const { return static_cast<int>(m_pKeyMatrices->size()); }
    // The first key, or time 0 and the identity without keys.
    MatrixKey GetFirstMatrixFrame() const;
    // The pose at `seconds` on the key time line; the identity from the animation's end on.
    D3DXMATRIX GetMatrixAtTime(float seconds) const;
    // Appends a key; the frame grid is left as it is.
    void AddMatrixFrame(int32_t timeMs, const D3DXMATRIX& matrix);
    void ClearMatrixFrames();
    // Runs the key data backwards (or forwards again); copies sharing the key data see the change.
    void SetReversed(bool reversed);
    bool IsReversed() const { return m_bReversed; }
    // Stops sharing the key data with copies.
    void MakeKeyDataUnique();
    void AddAnimationCallback(float time, std::function<void(int32_t, Object*, float)> function, int32_t userValue);
    void ClearAnimationCallbacks() { m_Callbacks.clear(); }
    float GetPackFrameTime() const { return m_PackFrameTime; }
    int32_t GetAnimTimeStart() const { return m_AnimTimeStart; }
    int32_t GetAnimTimeEnd() const { return m_AnimTimeEnd; }
    // The clip clock of the matrix animation in seconds.
    double GetAnimationClockTime() { return m_Timer.GetTime(); }
    // The key times in seconds and the slot table of the frame grid.
    const std::vector<float>& GetKeyTimes() const { return *m_pKeyTimes; }
    const std::vector<int32_t>& GetFrameTable() const { return m_FrameTable; }
    float GetFrameDuration() const { return m_FrameDuration; }

    // Splits W into its translation T, the scale S along its axes and the rotation R.
    static void DecomposeMatrix(const D3DXMATRIX& world, D3DXMATRIX* translation, D3DXMATRIX* scale,
                                D3DXMATRIX* rotation);
    // Component-wise a × (1 − t) + b × t.
    static void LerpMatrix(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float t);
    // One line "%f %f %f %f" per row.
    static void PrintMatrix(CLog& log, const D3DXMATRIX& matrix);

protected:
    D3DXMATRIX& MutableLocalMatrix() { return m_LocalMatrix; }
    D3DXMATRIX& MutableWorldMatrix() { return m_WorldMatrix; }

private:
    void StartClip(uint32_t fromMs, uint32_t toMs, float startTimeMs, float speed, float blendTime, int32_t loopCount,
                   bool recursive, bool rewindAtEnd);
    void BuildKeys(const std::vector<ObjectKeyFrame>& keys);
    void SampleAnimation();
    void RunCallbacks(float clipTime);
    // The key that starts at or before `seconds`, from the frame grid.
    size_t KeyAt(float seconds) const;
    D3DXMATRIX InterpolateKeys(size_t key, float seconds) const;
    void UpdateTransforms(const SceneView* view);
    void TurnBillboard(IBillboardCamera& camera);

    D3DXMATRIX m_LocalMatrix;
    D3DXMATRIX m_WorldMatrix;

    // Clip state.
    D3DXMATRIX m_BlendStart;
    bool m_bPlaying = false;
    int32_t m_LoopCount = 0;
    float m_ClipLength = 0;
    float m_ClipStart = 0;
    bool m_bRewindAtEnd = false;
    float m_LastTime = 0;
    CLocalTimer m_Timer;
    bool m_bStartWithParent = true;
    bool m_bBlending = false;
    float m_BlendTime = 0;

    std::vector<Object*> m_Children;
    bool m_bStatic = false;
    std::string m_Name;
    std::vector<ObjectModifier*> m_Modifiers;
    std::vector<ObjectModifier*> m_PendingModifiers;
    Object* m_pParent = nullptr;
    std::string m_ParentName;
    int32_t m_AnimTimeStart = 0;
    int32_t m_AnimTimeEnd = 0;

    // Key data; the matrices and times are shared with copies.
    std::shared_ptr<std::vector<D3DXMATRIX>> m_pKeyMatrices;
    std::shared_ptr<std::vector<float>> m_pKeyTimes;
    float m_FrameDuration = 0;  // milliseconds per slot of the frame table
    std::vector<int32_t> m_FrameTable;

    bool m_bHasChildren = false;
    bool m_bBillboard = false;
    bool m_bUpright = false;
    bool m_bViewAligned = false;
    float m_PackFrameTime = 0;
    float m_PrevCallbackTime = 0;
    std::vector<AnimationCallback> m_Callbacks;
    bool m_bReversed = false;
    bool m_bShowDebugInfo = false;
};
