// The mesh-frame (morph) animation of geometry objects: the clip over the key times of the mesh frames, the
// key search, and the step that blends each mesh between the two frames around the clip time.
#include <algorithm>
#include <cmath>

#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/SoftwareMesh.h"

MeshAnimationTrack::MeshAnimationTrack() : m_timer(1.0f, 0.0f, GetGlobalTimer()) {}

// Times are on the key-time scale. With fewer than two keys or a zero-length clip nothing changes,
// so an earlier clip keeps playing. startTime is an offset into the clip: from 1, to 3, startTime
// 0.5 starts at clip time 1.5.
void MeshAnimationTrack::Start(float from, float to, float startTime, float speed, int32_t loopCount, bool rewindAtEnd)
{
    if (m_keyTimes.size() < 2 || to == from)
        return;
    m_loopCount = loopCount;
    m_start = from;
    m_length = to - from;
    m_timer.SetSpeed(speed);
    m_rewindAtEnd = rewindAtEnd;
    m_playing = true;
    m_timer.SetTime(startTime);
}

// Folds the timer time into one pass and stops play after loopCount passes; -1 never stops. Length
// 2, loopCount 3, t 6.5: floor(3.25) is 3, so play stops at 0 with rewindAtEnd, else at 2.
float MeshAnimationTrack::PassPosition()
{
    const float t = static_cast<float>(m_timer.GetTime());
    float x = std::fmod(t, m_length);
    if (m_loopCount != -1 && std::floor(t / m_length) >= static_cast<float>(m_loopCount)) {
        m_playing = false;
        x = m_rewindAtEnd ? 0.0f : m_length;
    }
    return x;
}

// When stopped, fraction and time are left as the caller set them. If PassPosition stops play
// here, the frame of that last position is still returned.
void MeshAnimationTrack::GetFrame(int* key, float* fraction, float* time)
{
    *key = 0;
    if (!m_playing)
        return;
    const float current = PassPosition() + m_start;
    if (time)
        *time = current;
    int found = 0;
    float f = 0;
    FindKey(current, &found, &f);
    if (fraction)
        *fraction = f;
    *key = found;
}

// Starts from a linear guess over the key times, which lands on or next to the right key for evenly spaced
// frames, and walks from there.
void MeshAnimationTrack::FindKey(float time, int* key, float* fraction) const
{
    *key = 0;
    *fraction = 0;
    const int n = static_cast<int>(m_keyTimes.size());
    if (n < 2)
        return;
    const double span = double(m_keyTimes.back()) - double(m_keyTimes.front());
    // Keys 0, 1, 2, 3 at time 1.5: guess 1.5, g 1, and the upward walk returns key 1 with fraction
    // 0.5.
    const double guess = (double(time) - double(m_keyTimes.front())) * (n - 1) / span;
    // Past either end (or over keys that span no time): no key.
    if (!(guess > -1.0 && guess < double(n)))
        return;
    const int g = static_cast<int>(guess);
    if (g == n - 1) {
        *key = n - 2;
        *fraction = 1;
        return;
    }
    const int step = time >= m_keyTimes[size_t(g)] ? 1 : -1;
    // Walking down starts at g-1, the segment ending at key g. A time just before the first key
    // truncates g to 0 and steps down to -1, leaving key 0 and fraction 0.
    for (int j = step > 0 ? g : g - 1; j >= 0 && j < n - 1; j += step) {
        const float low = m_keyTimes[size_t(j)], high = m_keyTimes[size_t(j) + 1];
        if (low <= time && time <= high) {
            *key = j;
            // Two frames at one time: the earlier one shows.
            *fraction = high > low ? (time - low) / (high - low) : 0.0f;
            return;
        }
    }
}

float MeshAnimationTrack::GetProgress()
{
    if (!m_playing)
        return 0.0f;
    return std::clamp(PassPosition() / m_length, 0.0f, 1.0f);
}

// --- GeomObject ---

void GeomObject::StartMeshAnimation(uint32_t fromMs, uint32_t toMs, uint32_t startTimeMs, float speed,
                                    int32_t loopCount, bool rewindAtEnd)
{
    // Rejecting fromMs >= toMs here keeps the track length positive; UpdateAnimation skips static
    // objects, hence MakeDynamic.
    if (m_meshTrack.GetKeyCount() < 2 || fromMs >= toMs)
        return;
    m_meshTrack.Start(fromMs / 1000.0f, toMs / 1000.0f, startTimeMs / 1000.0f, speed, loopCount, rewindAtEnd);
    if (IsStatic())
        MakeDynamic();
    // The step rewrites the vertices every frame.
    for (Mesh* mesh : m_meshes)
        mesh->SetVertexBufferUsage(mesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
}

void GeomObject::UpdateAnimation()
{
    if (IsStatic() || !m_meshTrack.IsPlaying())
        return;
    int key = 0;
    float fraction = 0, time = 0;
    m_meshTrack.GetFrame(&key, &fraction, &time);
    RunMeshCallbacks(time);

    // The track's key is used as a frame index; on the last frame there is no next one and nothing
    // blends.
    const size_t next = size_t(key) + 1;
    if (next >= m_meshFrames.size())
        return;
    const std::vector<SoftwareMesh*>& from = m_meshFrames[next - 1].softwareMeshes;
    const std::vector<SoftwareMesh*>& to = m_meshFrames[next].softwareMeshes;
    // Frames with differing mesh counts blend only the meshes they share.
    const size_t count = std::min({to.size(), from.size(), m_meshes.size()});
    for (size_t i = 0; i < count; ++i)
        m_meshes[i]->BlendFrames(*from[i], *to[i], fraction);
}

void GeomObject::RunMeshCallbacks(float clipTime)
{
    const float start = m_meshTrack.GetStart();
    const float end = start + m_meshTrack.GetLength();
    const float previous = m_prevMeshCallbackTime;
    // A callback may change the list; the index is checked against its current length.
    for (size_t i = 0; i < m_meshCallbacks.size(); ++i) {
        const float c = m_meshCallbacks[i].time;
        if (c < start || c > end)
            continue;
        // On a clip of 0 to 2, previous 1.8 and clipTime 0.3 mean a wrap: callbacks at 1.9 and 0.2
        // both fire. Otherwise only those in (previous, clipTime] fire, plus one exactly at
        // clipTime.
        const bool passed = clipTime > previous && previous < c && c <= clipTime;
        const bool wrapped = previous > clipTime && (c > previous || c <= clipTime);
        if (passed || wrapped || c == clipTime) {
            // Copied so the function object outlives a callback that grows the list.
            const AnimationCallback callback = m_meshCallbacks[i];
            callback.function(callback.userValue, this, clipTime);
        }
    }
    m_prevMeshCallbackTime = clipTime;
}

const MeshFrame* GeomObject::GetMeshFrame(int index) const
{
    if (index < 0 || size_t(index) >= m_meshFrames.size())
        return nullptr;
    return &m_meshFrames[size_t(index)];
}

int32_t GeomObject::GetFirstMeshFrameTime() const
{
    // Frame times are kept in seconds; this truncates back to milliseconds.
    return m_meshFrames.empty() ? 0 : static_cast<int32_t>(m_meshFrames.front().time * 1000.0f);
}

int32_t GeomObject::GetLastMeshFrameTime() const
{
    return m_meshFrames.empty() ? 0 : static_cast<int32_t>(m_meshFrames.back().time * 1000.0f);
}

int32_t GeomObject::GetCurrentMeshKeyTime()
{
    int key = 0;
    m_meshTrack.GetFrame(&key, nullptr, nullptr);
    if (size_t(key) >= m_meshTrack.GetKeyCount())
        return 0;
    return static_cast<int32_t>(m_meshTrack.GetKeyTime(size_t(key)));
}

void GeomObject::AddMeshFrame(int32_t timeMs, const std::vector<SoftwareMesh*>& softwareMeshes)
{
    // The frame holds one reference on each software mesh.
    for (SoftwareMesh* software : softwareMeshes)
        software->AddRef();
    m_meshFrames.push_back(MeshFrame{timeMs / 1000.0f, softwareMeshes});
}

void GeomObject::AddMeshAnimationCallback(float time, std::function<void(int32_t, Object*, float)> function,
                                          int32_t userValue)
{
    m_meshCallbacks.push_back(AnimationCallback{time, std::move(function), userValue});
}
