/*
 * Keeps named animation entries and starts, stops and queries them through the scene objects they
 * target. Frame numbers become seconds through the target's frame length, then milliseconds for
 * the object's start calls. Matrix and skeletal entries drive the object's animation; mesh entries
 * drive the geometry object's mesh-frame animation. Adding a skeletal animation may first give the
 * skinned object a skinning modifier and carry its placement into the skin, which the destructor
 * partly undoes. Starting records the entry as current, so status queries answer false before any
 * start. The lua_State forms read their arguments, call the plain forms and check the stack
 * height.
 */
#include "Scripting/AnimationController.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scripting/LuaArguments.h"
#include "Scripting/ObjectModifiers.h"
#include "Scripting/SkeletalAnimationModifier.h"
#include "Utils/Log.h"

namespace {

constexpr float kDefaultFrameLength = 1.0f / 30.0f;

// Seconds per frame of the target: the scene pack's, or 1/30 s for objects built without one.
float FrameLength(const Object* target)
{
    const float length = target->GetPackFrameTime();
    return length > 0 ? length : kDefaultFrameLength;
}

// A frame as seconds on the target's time line; the special values stand for the target's own range.
double FrameSeconds(const Object* target, int frame)
{
    // The target's start and end times are in milliseconds, hence the division by 1000.
    if (frame == AnimationController::kAnimationStartFrame)
        return target->GetAnimTimeStart() / 1000.0;
    if (frame == AnimationController::kAnimationEndFrame)
        return target->GetAnimTimeEnd() / 1000.0;
    // For example, frame 45 at 1/30 s per frame is 1.5 s.
    return double(frame) * FrameLength(target);
}

uint32_t FrameMs(const Object* target, int frame)
{
    // Negative times clamp to 0: frame -3 gives -0.1 s and so 0 ms, while frame 45 gives 1500 ms.
    return static_cast<uint32_t>(std::max(0.0, FrameSeconds(target, frame) * 1000.0));
}

// The controller's check form: the first line names the method.
void ControllerStackCheck(const char* message, int expected, int actual)
{
    // expected is the stack top on entry less the argument count, so any other height after the
    // reads is logged.
    if (expected == actual)
        return;
    LogPrintf(&g_Log, "%s", message);
    LogPrintf(&g_Log, "       Stack size before %d after %d\n", expected, actual);
}

}  // namespace

AnimationController::AnimationController() : m_clock(1, 0, GetGlobalTimer()) {}

AnimationController::~AnimationController()
{
    // Each modifier is taken off its object before the entry and its shared modifier are
    // destroyed, so the object's list keeps no pointer to a freed modifier. Culling is turned back
    // on because SetUpSkinnedObject turned it off.
    for (const std::unique_ptr<SkinnedObjectEntry>& skinned : m_skinned) {
        skinned->object->RemoveModifier(skinned->modifier.get());
        for (Mesh* mesh : skinned->object->GetMeshes())
            mesh->SetCullingEnabled(true);
    }
}

void AnimationController::AddAnimation(const std::string& name, Object* target, int firstFrame, int lastFrame)
{
    // Names are not checked for duplicates. FindAnimation returns the first match, so a later
    // entry with the same name is never found.
    m_animations.push_back(
        std::make_unique<AnimationEntry>(AnimationEntry{name, target, firstFrame, lastFrame, 1.0f, kMatrixAnimation}));
}

void AnimationController::AddMeshAnimation(const std::string& name, GeomObject* target, int firstFrame, int lastFrame)
{
    m_animations.push_back(
        std::make_unique<AnimationEntry>(AnimationEntry{name, target, firstFrame, lastFrame, 1.0f, kMeshAnimation}));
}

void AnimationController::AddSkeletalAnimation(const std::string& name, int firstFrame, int lastFrame, Scene* scene,
                                               const std::string& skeletonRoot, const std::string& skinnedObject)
{
    // A unit or wrapper a script made itself belongs to no scene.
    if (!scene) {
        LogPrintf(&g_Log, "Error while adding animation \"%s\", there is no scene\n", name.c_str());
        return;
    }
    GeomObject* skinned = scene->FindGeomObject(skinnedObject);
    // Skinning is needed when the object has meshes and at least one of them has skinning off. An
    // object whose meshes all skin already gets no modifier.
    const bool needsSkinning = skinned && skinned->GetMeshCount() > 0 &&
                               !std::all_of(skinned->GetMeshes().begin(), skinned->GetMeshes().end(),
                                            [](const Mesh* mesh) { return mesh->IsSkinningEnabled(); });
    // An object set up before is known by name, so a second skeletal animation on it adds no
    // second modifier. Such an object passes even when the scene no longer finds it.
    const bool known = std::any_of(m_skinned.begin(), m_skinned.end(),
                                   [&](const auto& entry) { return entry->objectName == skinnedObject; });
    if (!skinned && !known) {
        LogPrintf(&g_Log, "Error while adding animation no GeomObject with name \"%s\"\n", skinnedObject.c_str());
        return;
    }
    if (needsSkinning && !known)
        AddSkinnedObject(scene, skinnedObject);
    // The root is looked up only after the skinned object has been set up, so a missing root
    // leaves that set-up in place with no animation added.
    const auto root = scene->GetObjects().find(skeletonRoot);
    if (root == scene->GetObjects().end() || !root->second) {
        LogPrintf(&g_Log, "Error while adding animation no object with name \"%s\"\n", skeletonRoot.c_str());
        return;
    }
    m_animations.push_back(std::make_unique<AnimationEntry>(
        AnimationEntry{name, root->second, firstFrame, lastFrame, 1.0f, kSkeletalAnimation}));
}

void AnimationController::AddSkinnedObject(Scene* scene, const std::string& name)
{
    auto entry = std::make_unique<SkinnedObjectEntry>();
    entry->objectName = name;
    // This is reached only when needsSkinning held, so the lookup finds the object.
    entry->object = scene->FindGeomObject(name);
    entry->modifier = std::make_shared<SkeletalAnimationModifierSSE>(scene);
    // The modifier goes onto the object before the set-up, so the update inside the set-up runs
    // it.
    entry->object->AddModifier(entry->modifier.get());
    SetUpSkinnedObject(entry->object);
    m_skinned.push_back(std::move(entry));
}

// Binds the skin with the object at its place in the world (the modifier runs once, in the update), then
// leaves the local matrix at the identity: the skinned vertices carry the world position from now on.
void AnimationController::SetUpSkinnedObject(GeomObject* object)
{
    object->SetVisible(true, true);
    // The world matrix is taken before the local matrix is reset, because afterwards it would no
    // longer hold the object's placement.
    const D3DXMATRIX world = object->GetWorldMatrix();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    object->SetLocalMatrix(identity);
    if (object->IsStatic())
        object->MakeDynamic();
    object->UpdateTransforms();
    SetObjectWorldMatrix(object, world);
    // Skinned vertices leave the bounds the view test knows.
    for (Mesh* mesh : object->GetMeshes())
        mesh->SetCullingEnabled(false);
}

AnimationEntry* AnimationController::FindAnimation(const std::string& name) const
{
    for (const std::unique_ptr<AnimationEntry>& entry : m_animations) {
        if (entry->name == name)
            return entry.get();
    }
    return nullptr;
}

float AnimationController::GetAnimationLength(const AnimationEntry* entry) const
{
    // A stopped speed has no length to play through.
    if (!entry || entry->speed == 0)
        return 0;
    // For example, frames 0 to 60 at 1/30 s last 2 s, and at speed 2 the length is 1 s.
    return static_cast<float>(
        (FrameSeconds(entry->target, entry->lastFrame) - FrameSeconds(entry->target, entry->firstFrame)) /
        entry->speed);
}

float AnimationController::GetAnimationLength(const std::string& name)
{
    return GetAnimationLength(FindAnimation(name));
}

bool AnimationController::Start(float startOffset, const std::string& name, int cycles, bool startChildren,
                                bool resetOnEnd)
{
    AnimationEntry* entry = FindAnimation(name);
    if (!entry) {
        LogPrintf(&g_Log, "Error at function AnimationController::Start no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    m_current = entry;
    // Subtracting the offset treats that many seconds as already played on the controller's clock.
    m_startTime = static_cast<float>(m_clock.GetTime()) - startOffset;
    m_length = GetAnimationLength(entry);
    const uint32_t from = FrameMs(entry->target, entry->firstFrame);
    const uint32_t to = FrameMs(entry->target, entry->lastFrame);
    // Mesh animations take the offset as whole milliseconds through a uint32_t cast; the other
    // kinds get it as a float.
    if (entry->kind == kMeshAnimation) {
        static_cast<GeomObject*>(entry->target)
            ->StartMeshAnimation(from, to, uint32_t(startOffset * 1000), entry->speed, cycles, resetOnEnd);
    } else {
        entry->target->StartAnimation(from, to, startOffset * 1000, entry->speed, cycles, startChildren, resetOnEnd);
    }
    return true;
}

bool AnimationController::StartBlended(float blendTime, const std::string& name, int cycles, float startOffset,
                                       bool startChildren, bool resetOnEnd)
{
    AnimationEntry* entry = FindAnimation(name);
    if (!entry) {
        LogPrintf(&g_Log, "Error at function AnimationController::StartBlended no animation with given name \"%s\".\n",
                  name.c_str());
        return false;
    }
    // The entry becomes current and its start time is taken before the mesh check, so a refused
    // mesh animation still ends up current.
    m_current = entry;
    m_startTime = static_cast<float>(m_clock.GetTime());
    m_length = GetAnimationLength(entry);
    if (entry->kind == kMeshAnimation) {
        LogPrintf(&g_Log, "Error at function AnimationController::StartBlended impossible to start mesh animation "
                          "with blending.\n");
        return false;
    }
    entry->target->StartAnimationBlended(FrameMs(entry->target, entry->firstFrame),
                                         FrameMs(entry->target, entry->lastFrame), startOffset * 1000, entry->speed,
                                         blendTime, cycles, startChildren, resetOnEnd);
    return true;
}

bool AnimationController::StartWithParams(UnitAnimationRef& animation)
{
    if (animation.animationName.empty()) {
        LogPrintf(&g_Log, "Error at function AnimationController::Start wrong animation parameters.\n");
        return false;
    }
    // A nonzero blend time picks the blended start; otherwise the plain start runs with the same
    // offset, cycles and flags.
    const bool started = animation.blendTime != 0
                             ? StartBlended(animation.blendTime, animation.animationName, animation.cycles,
                                            animation.startOffset, animation.startChildAnimations, animation.resetOnEnd)
                             : Start(animation.startOffset, animation.animationName, animation.cycles,
                                     animation.startChildAnimations, animation.resetOnEnd);
    // startTime is written only on success, and it is read from the clock after the start call.
    if (started)
        animation.startTime = static_cast<float>(m_clock.GetTime());
    return started;
}

void AnimationController::Stop(const std::string& name, bool)
{
    AnimationEntry* entry = FindAnimation(name);
    if (!entry) {
        LogPrintf(&g_Log, "Error at function AnimationController::Stop no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    // This sets the target's animation speed for every kind and leaves entry->speed alone, so the
    // length and a later Start keep the old speed.
    entry->target->SetAnimationSpeed(0);
}

void AnimationController::SetAnimationSpeed(float speed, const std::string& name)
{
    AnimationEntry* entry = FindAnimation(name);
    if (!entry) {
        LogPrintf(&g_Log,
                  "Error at function AnimationController::SetAnimationSpeed no animation with given name \"%s\".\n",
                  name.c_str());
        return;
    }
    SetAnimationSpeed(speed, entry);
}

void AnimationController::SetAnimationSpeed(float speed, AnimationEntry* entry)
{
    // The speed is stored first. It reaches the scene now only if this entry is current and
    // playing; otherwise it takes effect at the entry's next start, which passes entry->speed.
    entry->speed = speed;
    if (entry != m_current || !IsPlaying(*entry, entry->kind == kSkeletalAnimation))
        return;
    if (entry->kind == kMeshAnimation)
        static_cast<GeomObject*>(entry->target)->SetMeshAnimationSpeed(speed);
    else
        entry->target->SetAnimationSpeed(speed);
}

bool AnimationController::IsPlaying(const AnimationEntry& entry, bool recursive) const
{
    // Mesh entries ask the geometry object's mesh animation; every other kind asks the target
    // object with the caller's recursive flag.
    if (entry.kind == kMeshAnimation)
        return static_cast<const GeomObject*>(entry.target)->IsMeshAnimationPlaying();
    return entry.target->IsAnimationStarted(recursive);
}

bool AnimationController::IsAnimationStarted(const std::string& name)
{
    const AnimationEntry* entry = FindAnimation(name);
    if (!entry) {
        LogPrintf(&g_Log,
                  "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown "
                  "animation \"%s\".\n",
                  name.c_str());
        return false;
    }
    // Before any start m_current is null and this answers false. Afterwards the entry need not be
    // the current one to report as playing.
    return m_current && IsPlaying(*entry, entry->kind == kSkeletalAnimation);
}

bool AnimationController::IsAnimationStarted(const AnimationEntry* entry, bool recursive) const
{
    return entry && m_current && IsPlaying(*entry, entry->kind == kSkeletalAnimation && recursive);
}

bool AnimationController::IsAnyAnimationStarted() const
{
    return m_current && std::any_of(m_animations.begin(), m_animations.end(), [&](const auto& entry) {
               return IsPlaying(*entry, entry->kind == kSkeletalAnimation);
           });
}

float AnimationController::GetAnimationProgress(const std::string& name)
{
    return GetAnimationProgress(FindAnimation(name));
}

float AnimationController::GetAnimationProgress(const AnimationEntry* entry)
{
    if (!entry || !m_current || !IsPlaying(*entry, entry->kind == kSkeletalAnimation))
        return 0;
    float progress = 0;
    if (entry->kind == kMeshAnimation) {
        progress = static_cast<GeomObject*>(entry->target)->GetMeshAnimationProgress();
    } else if (entry->target->IsAnimationStarted(false)) {
        // A length of 0 (no frames, or a stopped speed) has no progress.
        const float length = GetAnimationLength(entry);
        // For example, a clock time of 5 with a length of 2 gives a remainder of 1 and a progress
        // of 0.5. The clamp holds negative remainders at 0.
        if (length > 0)
            progress = std::fmod(static_cast<float>(entry->target->GetAnimationClockTime()), length) / length;
    }
    return std::clamp(progress, 0.0f, 1.0f);
}

int AnimationController::AddAnimation(lua_State* state, Object* target)
{
    // The reads take the last frame, then the first frame, then the name at -1, so the stack is
    // expected to end three below its height on arrival.
    const int entry = lua_gettop(state);
    float last = 0;
    float first = 0;
    std::string name;
    if (!GetLuaNumber(state, last) || !GetLuaNumber(state, first) || !GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::AddAnimation\n");
        return 0;
    }
    // A refused reservation skips the add, but the stack check and the zero return still follow.
    // The frame numbers are truncated to int.
    if (CountScriptAnimation(state, name, "AnimationController::AddAnimation"))
        AddAnimation(name, target, static_cast<int>(first), static_cast<int>(last));
    ControllerStackCheck("ERROR: Function AnimationController:AddAnimation stack size error. \n", entry - 3,
                         lua_gettop(state));
    return 0;
}

int AnimationController::Start(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool resetOnEnd = false;
    bool startChildren = false;
    float cycles = 0;
    std::string name;
    if (!GetLuaBoolean(state, resetOnEnd) || !GetLuaBoolean(state, startChildren) || !GetLuaNumber(state, cycles) ||
        !GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::Start\n");
        return 0;
    }
    // The script form always starts at offset 0 and truncates cycles, so 2.7 gives two runs and -1
    // stays endless.
    Start(0, name, static_cast<int>(cycles), startChildren, resetOnEnd);
    ControllerStackCheck("ERROR: Function AnimationController:Start stack size error. \n", entry - 4,
                         lua_gettop(state));
    return 0;
}

int AnimationController::Stop(lua_State* state)
{
    const int entry = lua_gettop(state);
    bool unused = false;
    std::string name;
    if (!GetLuaBoolean(state, unused) || !GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::Stop\n");
        return 0;
    }
    Stop(name, unused);
    ControllerStackCheck("ERROR: Function AnimationController:Stop stack size error. \n", entry - 2, lua_gettop(state));
    return 0;
}

int AnimationController::GetAnimationLength(lua_State* state)
{
    std::string name;
    // The name is read at -1, and one number is pushed whether or not the read succeeds, so the
    // script always gets a result.
    if (!GetLuaString(state, -1, name)) {
        LogPrintf(&g_Log, "Units Error: bad parameters at function AnimationController::GetAnimationLength\n");
        lua_pushnumber(state, 0);
        return 1;
    }
    lua_pushnumber(state, GetAnimationLength(name));
    return 1;
}
