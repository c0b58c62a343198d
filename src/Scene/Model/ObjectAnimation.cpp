// The matrix-frame animation of scene objects: keys taken over from a pack and resampled onto an even
// frame grid, clips that play, blend in, loop and stop, and the sampling of the local matrix.
#include <algorithm>
#include <cmath>

#include "Scene/Model/Object.h"

namespace {

// Packs key at 30 frames per second at whole milliseconds, so neighbouring keys lie 33 or 34 ms apart;
// such keys belong on the exact 1/30-second grid.
constexpr float kPackFrameStepMs = 100.0f / 3.0f;
// The frame table holds at most about this many slots per key.
constexpr int64_t kSlotsPerKey = 256;
// Blends shorter than this start the clip at once.
constexpr float kShortestBlend = 0.005f;
// Clock movements up to this many seconds do not resample.
constexpr float kSamplingTolerance = 0.00001f;

}  // namespace

void Object::BuildKeys(const std::vector<ObjectKeyFrame>& keys)
{
    const int count = static_cast<int>(keys.size());
    // An object without keys keeps the identity.
    if (count == 0)
        return;
    m_pKeyMatrices->assign(static_cast<size_t>(count), D3DXMATRIX());
    m_pKeyTimes->assign(static_cast<size_t>(count), 0.0f);
    (*m_pKeyMatrices)[0] = keys[0].matrix;
    m_LocalMatrix = (*m_pKeyMatrices)[0];
    if (count == 1)
        return;

    // Key times that do not increase would give empty or negative slot counts: each step counts as at
    // least one millisecond.
    std::vector<int64_t> steps(static_cast<size_t>(count), 0);
    int64_t minStep = INT64_MAX;
    for (int i = 1; i < count; ++i) {
        const int64_t step =
            std::max<int64_t>(1, int64_t(keys[size_t(i)].timeMs) - int64_t(keys[size_t(i - 1)].timeMs));
        steps[static_cast<size_t>(i)] = step;
        minStep = std::min(minStep, step);
    }
    float slotMs = std::llabs(minStep - 33) <= 1 ? kPackFrameStepMs : static_cast<float>(minStep);
    // Slots sized by the key times alone could number billions (keys at 0, 1 and 2^31 - 1 ms): past a bound
    // per key they widen, so that the table grows with the keys and not with their times.
    int64_t span = 0;
    for (int64_t step : steps)
        span += step;
    const double slotBound = double(kSlotsPerKey) * count;
    const bool widened = double(span) / slotMs > slotBound;
    if (widened)
        slotMs = static_cast<float>(double(span) / slotBound);
    std::vector<int64_t> slots(static_cast<size_t>(count), 0);
    int64_t total = 1;
    for (int i = 1; i < count; ++i) {
        slots[static_cast<size_t>(i)] = std::max<int64_t>(1, std::llround(double(steps[size_t(i)]) / slotMs));
        total += slots[static_cast<size_t>(i)];
    }
    m_FrameTable.assign(static_cast<size_t>(total), 0);
    if (minStep == 33 && !widened)
        m_FrameDuration = kPackFrameStepMs;
    else
        m_FrameDuration = static_cast<float>(static_cast<uint32_t>(m_AnimTimeEnd)) / static_cast<float>(total - 1);

    size_t slot = 1;
    float accumulated = m_FrameDuration;
    for (int i = 1; i < count; ++i) {
        for (int64_t k = 1; k < slots[static_cast<size_t>(i)]; ++k) {
            m_FrameTable[slot++] = i - 1;
            accumulated += m_FrameDuration;
        }
        m_FrameTable[slot] = i;
        (*m_pKeyMatrices)[static_cast<size_t>(i)] = keys[size_t(i)].matrix;
        (*m_pKeyTimes)[static_cast<size_t>(i)] = static_cast<float>(std::lround(accumulated)) * 0.001f;
        accumulated += m_FrameDuration;
        ++slot;
    }
}

// --- Clips ---

void Object::StartAnimation(uint32_t fromMs, uint32_t toMs, float startTimeMs, float speed, int32_t loopCount,
                            bool recursive, bool rewindAtEnd)
{
    StartClip(fromMs, toMs, startTimeMs, speed, 0.0f, loopCount, recursive, rewindAtEnd);
}

void Object::StartAnimationBlended(uint32_t fromMs, uint32_t toMs, float startTimeMs, float speed, float blendTime,
                                   int32_t loopCount, bool recursive, bool rewindAtEnd)
{
    StartClip(fromMs, toMs, startTimeMs, speed, blendTime, loopCount, recursive, rewindAtEnd);
}

void Object::StartClip(uint32_t fromMs, uint32_t toMs, float startTimeMs, float speed, float blendTime,
                       int32_t loopCount, bool recursive, bool rewindAtEnd)
{
    if (m_pKeyMatrices->size() >= 2 && m_pKeyTimes->size() >= 2 && fromMs != toMs) {
        const float clipLength =
            toMs > fromMs ? (toMs - fromMs) / 1000.0f : m_pKeyTimes->back() - (fromMs - toMs) / 1000.0f;
        // A clip that wraps round a shorter time line has no length to play.
        if (clipLength > 0) {
            m_LoopCount = loopCount;
            m_ClipStart = fromMs / 1000.0f;
            m_ClipLength = clipLength;
            m_Timer.SetSpeed(speed);
            m_bPlaying = true;
            m_Timer.SetTime(startTimeMs / 1000.0f);
            m_bRewindAtEnd = rewindAtEnd;
            m_PrevCallbackTime = m_ClipStart;
            m_bBlending = blendTime >= kShortestBlend;
            m_BlendTime = m_bBlending ? blendTime : 0.0f;
            if (m_bBlending)
                m_BlendStart = m_LocalMatrix;
        }
    }
    if (recursive)
        for (Object* child : m_Children)
            if (child->m_bStartWithParent)
                child->StartClip(fromMs, toMs, startTimeMs, speed, blendTime, loopCount, true, rewindAtEnd);
    if (m_bStatic)
        MakeDynamic();
}

bool Object::IsAnimationStarted(bool recursive) const
{
    if (m_bPlaying || !recursive)
        return m_bPlaying;
    return std::any_of(m_Children.begin(), m_Children.end(),
                       [](const Object* child) { return child->IsAnimationStarted(true); });
}

void Object::SetAnimationSpeed(float speed)
{
    m_Timer.SetSpeed(speed);
    for (Object* child : m_Children)
        child->SetAnimationSpeed(speed);
}

void Object::SetStartAnimationFromParent(bool startWithParent, bool recursive)
{
    m_bStartWithParent = startWithParent;
    if (recursive)
        for (Object* child : m_Children)
            child->SetStartAnimationFromParent(startWithParent, true);
}

float Object::GetAnimationProgress()
{
    if (!m_bPlaying)
        return 0.0f;
    const float progress = std::fmod(static_cast<float>(m_Timer.GetTime()), m_ClipLength) / m_ClipLength;
    return std::clamp(progress, 0.0f, 1.0f);
}

float Object::GetAnimationTime()
{
    if (!m_bPlaying)
        return 0.0f;
    return (std::fmod(static_cast<float>(m_Timer.GetTime()), m_ClipLength) + m_ClipStart) * 1000.0f;
}

// --- Sampling ---

void Object::SampleAnimation()
{
    if (!m_bPlaying || m_pKeyMatrices->empty())
        return;
    float t = static_cast<float>(m_Timer.GetTime());
    if (std::fabs(m_LastTime - t) <= kSamplingTolerance)
        return;
    m_LastTime = t;
    if (m_bBlending && t > m_BlendTime) {
        // The clip begins where the blend ends.
        m_Timer.SetTime(t - m_BlendTime);
        m_bBlending = false;
        m_BlendTime = 0;
        D3DXMatrixIdentity(&m_BlendStart);
        t = static_cast<float>(m_Timer.GetTime());
        m_LastTime = t;
    }

    float position = 0;
    if (!m_bBlending) {
        position = std::fmod(t, m_ClipLength);
        if (position < 0)
            position += m_ClipLength;
        if (m_LoopCount != -1 && std::floor(t / m_ClipLength) >= m_LoopCount) {
            m_bPlaying = false;
            position = m_bRewindAtEnd ? 0.0f : m_ClipLength;
        }
    }
    const float clipTime = m_ClipStart + position;
    RunCallbacks(clipTime);

    if (clipTime >= static_cast<uint32_t>(m_AnimTimeEnd) / 1000.0f) {
        m_LocalMatrix = m_pKeyMatrices->back();
        return;
    }
    const size_t key = KeyAt(clipTime);
    if (key + 1 >= m_pKeyMatrices->size()) {
        m_LocalMatrix = m_pKeyMatrices->back();
    } else if (m_bBlending) {
        const float f = std::clamp(static_cast<float>(m_Timer.GetTime()) / m_BlendTime, 0.0f, 1.0f);
        LerpMatrix(&m_LocalMatrix, m_BlendStart, (*m_pKeyMatrices)[key + 1], f);
    } else {
        m_LocalMatrix = InterpolateKeys(key, clipTime);
    }
}

void Object::RunCallbacks(float clipTime)
{
    const float previous = m_PrevCallbackTime;
    // A callback may change the list; the index is checked against its current length.
    for (size_t i = 0; i < m_Callbacks.size(); ++i) {
        const float c = m_Callbacks[i].time;
        if (c < m_ClipStart || c > m_ClipStart + m_ClipLength)
            continue;
        const bool passed = previous < clipTime && previous < c && c <= clipTime;
        const bool wrapped = previous > clipTime && (c > previous || c <= clipTime);
        if (passed || wrapped || c == clipTime) {
            const AnimationCallback callback = m_Callbacks[i];
            callback.function(callback.userValue, this, clipTime);
        }
    }
    m_PrevCallbackTime = clipTime;
}

size_t Object::KeyAt(float seconds) const
{
    // Times past the grid (an animation end beyond the last key) take the last slot.
    const double slot = m_FrameDuration > 0 ? std::floor(seconds * 1000.0 / m_FrameDuration) : 0.0;
    const size_t index = static_cast<size_t>(std::clamp(slot, 0.0, double(m_FrameTable.size() - 1)));
    const size_t keys = std::min(m_pKeyMatrices->size(), m_pKeyTimes->size());
    return std::min(static_cast<size_t>(m_FrameTable[index]), keys == 0 ? 0 : keys - 1);
}

D3DXMATRIX Object::InterpolateKeys(size_t key, float seconds) const
{
    const std::vector<float>& times = *m_pKeyTimes;
    const float span = times[key + 1] - times[key];
    const float f = span > 0 ? (seconds - times[key]) / span : 0.0f;
    D3DXMATRIX out;
    LerpMatrix(&out, (*m_pKeyMatrices)[key], (*m_pKeyMatrices)[key + 1], f);
    return out;
}

// --- Key data ---

MatrixKey Object::GetFirstMatrixFrame() const
{
    MatrixKey first;
    if (m_pKeyMatrices->empty()) {
        D3DXMatrixIdentity(&first.matrix);
        return first;
    }
    first.time = m_pKeyTimes->empty() ? 0.0f : m_pKeyTimes->front();
    first.matrix = m_pKeyMatrices->front();
    return first;
}

D3DXMATRIX Object::GetMatrixAtTime(float seconds) const
{
    D3DXMATRIX out;
    D3DXMatrixIdentity(&out);
    if (seconds >= static_cast<uint32_t>(m_AnimTimeEnd) / 1000.0f || m_pKeyMatrices->empty())
        return out;
    const size_t key = KeyAt(seconds);
    if (key + 1 >= m_pKeyMatrices->size())
        return m_pKeyMatrices->back();
    return InterpolateKeys(key, seconds);
}

void Object::AddMatrixFrame(int32_t timeMs, const D3DXMATRIX& matrix)
{
    m_pKeyMatrices->push_back(matrix);
    m_pKeyTimes->push_back(timeMs / 1000.0f);
}

void Object::ClearMatrixFrames()
{
    m_pKeyMatrices->clear();
    m_bReversed = false;
}

void Object::SetReversed(bool reversed)
{
    if (reversed == m_bReversed)
        return;
    std::reverse(m_pKeyMatrices->begin(), m_pKeyMatrices->end());
    std::vector<float>& times = *m_pKeyTimes;
    if (!times.empty()) {
        const float last = times.back();
        std::reverse(times.begin(), times.end());
        for (float& time : times)
            time = last - time;
    }
    m_bReversed = reversed;
}

void Object::MakeKeyDataUnique()
{
    m_pKeyMatrices = std::make_shared<std::vector<D3DXMATRIX>>(*m_pKeyMatrices);
    m_pKeyTimes = std::make_shared<std::vector<float>>(*m_pKeyTimes);
}

void Object::AddAnimationCallback(float time, std::function<void(int32_t, Object*, float)> function, int32_t userValue)
{
    m_Callbacks.push_back(AnimationCallback{time, std::move(function), userValue});
}
