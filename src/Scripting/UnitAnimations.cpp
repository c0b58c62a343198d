// A unit's animations on top of its controller: the last animation the script started (played again after
// a collision), the collision animation, animations whose rate follows the move speed, and the animation
// set, played one after another with each one's progress driving the move speed.
#include <algorithm>
#include <map>

#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Scripting/Unit.h"
#include "Utils/Log.h"

namespace {

// Floor for the divisor in UpdateSpeedDependentAnimations; positive reference speeds below it are
// raised to it, so the rate stays bounded.
constexpr float kMinReferenceSpeed = 0.001f;
// Bar width in characters. Because the fill test is i <= filled, progress 0.25 gives filled 25 and
// 26 bars (indices 0 to 25), and even progress 0 shows one bar.
constexpr int kProgressBarLength = 100;

UnitAnimationRef MakeAnimationRef(const std::string& name, int cycles, float blendTime, float offset,
                                  bool startChildren, bool resetOnEnd)
{
    UnitAnimationRef animation;
    animation.animationName = name;
    animation.cycles = cycles;
    animation.blendTime = blendTime;
    animation.startOffset = offset;
    animation.startChildAnimations = startChildren;
    animation.resetOnEnd = resetOnEnd;
    return animation;
}

// Function-local static, so the map is built on first use by DebugColumn.
std::map<const CUnit*, int>& DebugColumns()
{
    static std::map<const CUnit*, int> columns;
    return columns;
}

}  // namespace

// Hands each unit a fixed horizontal position for its debug text. The first call for a unit stores
// next + 300 and moves next on by 330, so units get 310, 640, 970 and so on, and later calls
// return the stored value. The counter never goes back, so a column is not reused after it is
// forgotten.
int CUnit::DebugColumn(const CUnit* unit)
{
    static int next = 10;
    const auto [entry, added] = DebugColumns().try_emplace(unit, next + 300);
    if (added)
        next += 330;
    return entry->second;
}

// Keys are raw pointers, so without this a new unit created at a freed unit's address would
// inherit the old column; once erased, a unit that asks again gets a new column further right.
void CUnit::ForgetDebugColumn(const CUnit* unit)
{
    DebugColumns().erase(unit);
}

// Cycles are truncated to int. Only on success is m_lastAnimation replaced, with zero blend and
// offset, so UpdateCollisionAnimation can replay it once the unit is unblocked; a failed start
// leaves the previous record in place.
bool CUnit::StartUnblockedAnimation(const std::string& name, float cycles, bool startChildren, bool resetOnEnd)
{
    if (!m_controller->Start(0, name, int(cycles), startChildren, resetOnEnd)) {
        LogPrintf(&g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_name.c_str());
        return false;
    }
    m_lastAnimation = MakeAnimationRef(name, int(cycles), 0, 0, startChildren, resetOnEnd);
    return true;
}

bool CUnit::StartUnblockedAnimationBlending(const std::string& name, float cycles, float blendTime, bool startChildren,
                                            bool resetOnEnd)
{
    // Same as StartUnblockedAnimation, but the blend time is kept in m_lastAnimation so a replay
    // after unblocking blends the same way.
    if (!m_controller->StartBlended(blendTime, name, int(cycles), 0, startChildren, resetOnEnd)) {
        LogPrintf(&g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_name.c_str());
        return false;
    }
    m_lastAnimation = MakeAnimationRef(name, int(cycles), blendTime, 0, startChildren, resetOnEnd);
    return true;
}

void CUnit::SetCollisionExternalAnimation(const UnitAnimationRef& animation)
{
    m_collisionAnimation = animation;
    // Setting an animation enables it; SetUseAnimationSet(true) turns it off again.
    m_collisionAnimationEnabled = true;
}

// Does work only when enabled and the unit is blocked or has just become unblocked. The unblocked
// case wins: it replays the last script animation once and clears the flag. While blocked, the
// collision animation starts only if it is not found or not yet started, so a running one is not
// restarted every frame.
void CUnit::UpdateCollisionAnimation()
{
    if (!(m_blocked || m_unblockedAgain) || !m_collisionAnimationEnabled)
        return;
    if (m_unblockedAgain) {
        m_controller->StartWithParams(m_lastAnimation);
        m_unblockedAgain = false;
    } else if (!m_controller->FindAnimation(m_collisionAnimation.animationName) ||
               !m_controller->IsAnimationStarted(m_collisionAnimation.animationName)) {
        m_controller->StartWithParams(m_collisionAnimation);
    }
}

// The reference speed is the move speed at which the animation plays at rate 1. Entries are keyed
// by the controller's entry pointer, so adding a name again only updates its reference speed.
void CUnit::AddSpeedDependentAnimation(float referenceSpeed, const std::string& name)
{
    if (referenceSpeed <= 0) {
        LogPrintf(&g_Log, "Failed to add speed dependent animation, unit speed must be > 0.\n");
        return;
    }
    referenceSpeed = std::max(referenceSpeed, kMinReferenceSpeed);
    AnimationEntry* entry = m_controller->FindAnimation(name);
    if (!entry) {
        LogPrintf(&g_Log, "Failed to add speed dependent animation, no animation with name %s at unit %s.\n",
                  name.c_str(), m_name.c_str());
        return;
    }
    const auto found = std::find_if(m_speedDependent.begin(), m_speedDependent.end(),
                                    [&](const SpeedDependentAnimation& s) { return s.entry == entry; });
    if (found != m_speedDependent.end())
        found->referenceSpeed = referenceSpeed;
    else
        m_speedDependent.push_back({entry, referenceSpeed});
}

// Returns 0 both for an unknown name and for an animation that was never registered; registered
// entries are never null and never 0, so 0 means "not speed dependent".
float CUnit::GetSpeedDependentReference(const std::string& name) const
{
    const AnimationEntry* entry = m_controller->FindAnimation(name);
    for (const SpeedDependentAnimation& s : m_speedDependent)
        if (s.entry == entry)
            return s.referenceSpeed;
    return 0;
}

void CUnit::UpdateSpeedDependentAnimations()
{
    // Rate is move speed over reference speed, further divided by a positive scale. For example,
    // speed 3, reference 1.5 and scale 2 give rate 1; a scale of 0 or below is ignored.
    for (const SpeedDependentAnimation& s : m_speedDependent) {
        float rate = m_speed / s.referenceSpeed;
        if (m_scale > 0)
            rate /= m_scale;
        m_controller->SetAnimationSpeed(rate, s.entry);
    }
}

// --- The animation set ---

void CUnit::SetUseAnimationSet(bool on)
{
    m_useAnimationSet = on;
    // Turning the set off does not re-enable the collision animation; that needs
    // SetCollisionExternalAnimation again.
    if (on)
        m_collisionAnimationEnabled = false;
}

void CUnit::AddAnimationToSet(const std::string& name)
{
    // Only names the controller knows are accepted. Duplicates are allowed, and each add rewinds
    // the set to its first entry.
    if (!m_controller->FindAnimation(name)) {
        LogPrintf(&g_Log, "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n", name.c_str());
        LogPrintf(&g_Log, " animation with given name was not added to controller\n");
        return;
    }
    m_animationSet.push_back(name);
    m_setPosition = 0;
}

void CUnit::ClearAnimationSet()
{
    m_animationSet.clear();
    m_setMemory.Release(m_setMemory.GetHeld());
    m_setPosition = 0;
}

void CUnit::SetAnimationSetLoop(bool loop)
{
    m_loopAnimationSet = loop;
    m_setPosition = 0;
}

void CUnit::AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed)
{
    m_setAnimationSpeeds[name] = {startSpeed, endSpeed};
}

std::string CUnit::GetCurrentSetAnimation() const
{
    // Empty string when the position is past the end, which callers treat as "set finished".
    return m_setPosition < m_animationSet.size() ? m_animationSet[m_setPosition] : std::string();
}

// Counts the run of equal names starting at the current position and stops at the first different
// one. With {walk, walk, run} at position 0, "walk" gives 2.
int CUnit::CountSetAnimationsNamed(const std::string& name) const
{
    int count = 0;
    for (size_t i = m_setPosition; i < m_animationSet.size() && m_animationSet[i] == name; ++i)
        ++count;
    return count;
}

std::string CUnit::NextSetAnimation()
{
    // Looping advances and wraps to 0 at the end, for example 3 entries at position 2 go to 0.
    // Non-looping consumes the front entry instead, so the set shrinks until
    // GetCurrentSetAnimation returns an empty string.
    if (m_loopAnimationSet) {
        if (m_setPosition >= m_animationSet.size() || ++m_setPosition >= m_animationSet.size())
            m_setPosition = 0;
    } else {
        if (!m_animationSet.empty())
            m_animationSet.erase(m_animationSet.begin());
        m_setPosition = 0;
    }
    return GetCurrentSetAnimation();
}

void CUnit::StartSetAnimation(const std::string& name, float offset)
{
    // One cycle, no blend, children started, no reset at end; the offset carries time left over
    // from the previous set animation. The running flag lets the next update detect that this
    // animation has finished between frames.
    m_setAnimation = MakeAnimationRef(name, 1, 0, offset, true, false);
    m_controller->StartWithParams(m_setAnimation);
    m_setAnimationRunning = true;
}

void CUnit::UpdateAnimationSet()
{
    if (!m_useAnimationSet || m_animationSet.empty())
        return;
    std::string name = GetCurrentSetAnimation();
    const AnimationEntry* entry = m_controller->FindAnimation(name);
    if (!entry)
        return;
    // Two cases follow. If the current animation is playing, the code checks whether this frame
    // would run past its end. If it is not playing, it either ended since the last update or has
    // not yet been started.
    const float frameTime = FrameTime();
    if (m_controller->GetCurrentAnimation() && m_controller->IsAnimationStarted(entry, false)) {
        const float length = m_controller->GetAnimationLength(name);
        const float remaining = length - m_controller->GetAnimationProgress(name) * length;
        // Overshoot is carried into the next animation, scaled by its speed. For example, length 2
        // at progress 0.9 leaves 0.2; a frame time of 0.5 gives over 0.3, and next speed 2 starts
        // it at offset 0.6.
        if (frameTime > remaining) {
            float over = frameTime - remaining;
            m_setAnimationRunning = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
            if (const AnimationEntry* next = m_controller->FindAnimation(name))
                over *= next->speed;
            StartSetAnimation(name, over);
        }
    } else {
        float offset = 0;
        if (m_setAnimationRunning) {
            // Time elapsed since the set animation started, beyond its length; it is added to this
            // frame's time and scaled by speed to form the next start offset.
            const float late =
                m_controller->GetClockTime() - m_setAnimation.startTime - m_controller->GetAnimationLength(name);
            offset = late * entry->speed + frameTime * entry->speed;
            m_setAnimationRunning = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
        }
        StartSetAnimation(name, offset);
    }
    const float progress = m_controller->GetAnimationProgress(name);
    const auto [startSpeed, endSpeed] = m_setAnimationSpeeds[name];
    // Linear blend from start speed to end speed over the animation, clamped at 0. Start 2, end 4
    // and progress 0.25 give 2.5.
    m_speed = std::max(0.0f, progress * endSpeed + (1 - progress) * startSpeed);
    if (m_debugOutput)
        DrawAnimationSetDebug(name, progress);
}

// Prints the name, the set size and the progress bar at rows 90, 100 and 110, then one row per set
// entry from 130 in steps of 10, each with its controller speed or 0 if the name is unknown.
void CUnit::DrawAnimationSetDebug(const std::string& current, float progress)
{
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    const D3DXCOLOR white(1, 1, 1, 1);
    const auto x = static_cast<unsigned>(DebugColumn(this));
    overlay->PrintText(x, 90, m_name, white, false);
    overlay->PrintText(x, 100, "Num animations in set: " + std::to_string(m_animationSet.size()), white, false);
    std::string bar = "[[[";
    const int filled = static_cast<int>(progress * 100);
    for (int i = 0; i < kProgressBarLength; ++i)
        bar += i <= filled ? '|' : ' ';
    overlay->PrintText(x, 110, current + ", progress: " + bar + "]]]", white, false);
    for (size_t i = 0; i < m_animationSet.size(); ++i) {
        const AnimationEntry* entry = m_controller->FindAnimation(m_animationSet[i]);
        overlay->PrintText(x, static_cast<unsigned>(130 + 10 * i),
                           m_animationSet[i] + " (" + std::to_string(entry ? entry->speed : 0.0f) + ")", white, false);
    }
}
