// The named animations of one scripted thing (an object wrapper or a unit): each plays frames of a scene
// object as its matrix animation, as a geometry object's mesh-frame animation, or as a skeletal animation
// (the matrix animation of a skeleton's bones, with a skinning modifier on the object they move). The
// controller turns frame numbers into the millisecond ranges of the scene's animation calls and remembers
// the animation it started last. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Scripting/LuaScriptHost.h"
#include "Utils/Timer.h"

class GeomObject;
class Object;
class Scene;
class SkeletalAnimationModifierSSE;
struct lua_State;

struct AnimationEntry {
    std::string name;
    Object* target = nullptr;  // for a skeletal animation the skeleton's root
    int firstFrame = 0;
    int lastFrame = 0;
    float speed = 1.0f;
    int kind = 1;
};

struct SkinnedObjectEntry {
    std::string objectName;
    GeomObject* object = nullptr;
    // The object's modifier list holds the same modifier without owning it.
    std::shared_ptr<SkeletalAnimationModifierSSE> modifier;
};

// One start of an animation as units keep it.
struct UnitAnimationRef {
    std::string animationName;
    int cycles = 1;
    float blendTime = 0;  // seconds; 0: no blending
    float startOffset = 0;
    bool startChildAnimations = false;
    bool resetOnEnd = false;
    float startTime = 0;  // on the controller's clock, written by a successful start
};

class AnimationController {
public:
    static constexpr int kMatrixAnimation = 1;
    static constexpr int kMeshAnimation = 2;
    static constexpr int kSkeletalAnimation = 3;
    // Frame values that stand for the target's own animation range from the scene pack.
    static constexpr int kAnimationStartFrame = -10000000;
    static constexpr int kAnimationEndFrame = -10000001;

    AnimationController();
    ~AnimationController();
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;

    void AddAnimation(const std::string& name, Object* target, int firstFrame, int lastFrame);
    void AddMeshAnimation(const std::string& name, GeomObject* target, int firstFrame, int lastFrame);
    // Gives the skinned object one skinning modifier (once) and adds an animation of the skeleton's root.
    void AddSkeletalAnimation(const std::string& name, int firstFrame, int lastFrame, Scene* scene,
                              const std::string& skeletonRoot, const std::string& skinnedObject);

    // `cycles` runs through the range (-1: endless); `startChildren` also starts the target's children
    // that follow their parent; `resetOnEnd` returns to the first frame when the runs are done.
    bool Start(float startOffset, const std::string& name, int cycles, bool startChildren, bool resetOnEnd);
    bool StartBlended(float blendTime, const std::string& name, int cycles, float startOffset, bool startChildren,
                      bool resetOnEnd);
    bool StartWithParams(UnitAnimationRef& animation);
    // Freezes the animation where it stands; a later SetAnimationSpeed resumes it.
    void Stop(const std::string& name, bool unused = false);
    void SetAnimationSpeed(float speed, const std::string& name);
    void SetAnimationSpeed(float speed, AnimationEntry* entry);
    float GetAnimationLength(const std::string& name);
    float GetAnimationLength(const AnimationEntry* entry) const;
    bool IsAnimationStarted(const std::string& name);
    bool IsAnimationStarted(const AnimationEntry* entry, bool recursive) const;
    bool IsAnyAnimationStarted() const;
    float GetAnimationProgress(const std::string& name);
    float GetAnimationProgress(const AnimationEntry* entry);
    AnimationEntry* FindAnimation(const std::string& name) const;

    AnimationEntry* GetCurrentAnimation() const { return m_current; }
    float GetClockTime() { return static_cast<float>(m_clock.GetTime()); }
    const std::vector<std::unique_ptr<SkinnedObjectEntry>>& GetSkinnedObjects() const { return m_skinned; }

    // Script forms, arguments from the stack (the last on top). AddAnimation: name, first frame, last frame.
    int AddAnimation(lua_State* state, Object* target);
    // Start: name, cycles, start children, reset on end.
    int Start(lua_State* state);
    // Stop: name and an unused boolean.
    int Stop(lua_State* state);
    // GetAnimationLength: name; pushes the length (0 on bad arguments).
    int GetAnimationLength(lua_State* state);

    // Counts an animation that a script adds against the script's memory limit; false when it is refused.
    bool CountScriptAnimation(lua_State* state, const std::string& name, const char* function)
    {
        return m_scriptMemory.Reserve(state, ScriptEntryBytes(name) + sizeof(AnimationEntry), function);
    }

private:
    bool IsPlaying(const AnimationEntry& entry, bool recursive) const;
    void AddSkinnedObject(Scene* scene, const std::string& name);
    static void SetUpSkinnedObject(GeomObject* object);

    AnimationEntry* m_current = nullptr;
    std::vector<std::unique_ptr<AnimationEntry>> m_animations;
    ScriptMemory m_scriptMemory;
    std::vector<std::unique_ptr<SkinnedObjectEntry>> m_skinned;
    CLocalTimer m_clock;
    float m_startTime = 0;
    float m_length = 0;
};
