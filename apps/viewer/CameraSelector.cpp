#include "viewer/CameraSelector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>

#include "Scene/Model/Camera.h"
#include "Scene/Model/Scene.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace {

// A leaving camera keeps its animation but hardly moves, so that a later shot goes on from where it stood.
constexpr float kFrozenSpeed = 0.0001f;

// The run of decimal digits at the front of `text`, taken off it; none when no digit stands there. A run
// beyond an int reads as -1, which no name may hold.
std::optional<int> TakeNumber(std::string_view& text)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    text.remove_prefix(size_t(end - text.data()));
    return error == std::errc() ? value : -1;
}

// The animation's first and last key times in milliseconds.
float FirstKeyMs(const Camera& camera)
{
    return static_cast<float>(static_cast<uint32_t>(camera.GetAnimTimeStart()));
}

float LastKeyMs(const Camera& camera)
{
    return static_cast<float>(static_cast<uint32_t>(camera.GetAnimTimeEnd()));
}

}  // namespace

std::optional<TCameraName> ParseCameraName(const std::string& name)
{
    std::string_view rest = name;
    if (!rest.starts_with("Camera"))
        return std::nullopt;
    rest.remove_prefix(6);
    const std::optional<int> group = TakeNumber(rest);
    if (!group || !rest.starts_with('_'))
        return std::nullopt;
    rest.remove_prefix(1);
    const std::optional<int> shot = TakeNumber(rest);
    // "c" and digits after the shot are the cycle; anything else there is left alone.
    std::optional<int> cycle;
    if (rest.starts_with('c')) {
        rest.remove_prefix(1);
        cycle = TakeNumber(rest);
    }
    if (!shot || *group < 0 || *shot < 0 || cycle.value_or(0) < 0)
        return std::nullopt;
    return TCameraName{*group, *shot, cycle};
}

std::optional<TCameraInfo> MakeCameraInfo(Camera& camera)
{
    const std::string& name = camera.GetName();
    const std::optional<TCameraName> parsed = ParseCameraName(name);
    if (!parsed) {
        LogPrintf(g_Log, "FAILED to match camera name: %s\n", name.c_str());
        return std::nullopt;
    }
    const bool randomStart = parsed->cycle.has_value();
    const int shot = parsed->shot;
    const int span = parsed->cycle.value_or(shot);
    if (shot == 0 || span == 0) {
        LogPrintf(g_Log, "Bad camera %s.\n", name.c_str());
        return std::nullopt;
    }
    TCameraInfo info;
    info.camera = &camera;
    info.speed = (LastKeyMs(camera) - FirstKeyMs(camera)) / static_cast<float>(span) * 0.001f;
    info.shotTime = static_cast<float>(shot);
    info.group = parsed->group;
    info.randomStart = randomStart;
    return info;
}

CCameraSelector::CCameraSelector(CTimer* clock)
    : m_groupIndex(Rand() % 10), m_shotTimer(1.0f, 0.0f, clock ? clock : GetGlobalTimer())
{}

void CCameraSelector::AddCamera(const TCameraInfo& info)
{
    const int index = info.group - 1;
    if (index < 0) {
        LogPrintf(g_Log, "Bad camera %s.\n", info.camera ? info.camera->GetName().c_str() : "");
        return;
    }
    while (m_groups.size() <= static_cast<size_t>(index))
        m_groups.push_back(std::make_shared<CRandomSelector<TCameraInfo>>());
    m_groups[static_cast<size_t>(index)]->Add(info);
}

Camera* CCameraSelector::SwitchCamera()
{
    if (m_shotTimer.GetTime() < m_shotEnd)
        return m_current.camera;
    FreezeLeavingCamera();
    m_shotTimer.SetTime(0.0f);
    ++m_changeCount;
    if (!SelectNextShot())
        return m_current.camera;
    if (!m_current.camera)
        return nullptr;
    StartShot();
    return m_current.camera;
}

bool CCameraSelector::SelectNextShot()
{
    if (m_groups.empty())
        return false;
    // Counted on unsigned values, so that -1 is followed by the first group.
    m_groupIndex = static_cast<int>((static_cast<unsigned>(m_groupIndex) + 1u) % m_groups.size());
    m_current = m_groups[static_cast<size_t>(m_groupIndex)]->Select(TCameraInfo());
    m_shotEnd = m_current.shotTime;
    return true;
}

void CCameraSelector::LogStatistics() const
{
    LogPrintf(g_Log, "============== Camera statistics ==============\n");
    LogPrintf(g_Log, "Num camera changes %d.\n", m_changeCount);
    LogPrintf(g_Log, "============== Other cameras     ==============\n");
    for (const auto& group : m_groups)
        for (const TCameraInfo& info : group->GetItems())
            LogPrintf(g_Log, "%s, (%d)\n", info.camera ? info.camera->GetName().c_str() : "", info.useCount);
    LogPrintf(g_Log, "===============================================\n");
}

void CCameraSelector::FreezeLeavingCamera()
{
    if (m_current.camera && m_current.camera->IsAnimationStarted(true))
        m_current.camera->SetAnimationSpeed(kFrozenSpeed);
}

// A camera without a random start plays its animation from the start; one with it goes on where its frozen
// animation stands, or starts at a random point the first time.
void CCameraSelector::StartShot()
{
    Camera& camera = *m_current.camera;
    const float first = FirstKeyMs(camera);
    const float last = LastKeyMs(camera);
    float startMs = 0.0f;
    if (m_current.randomStart) {
        if (camera.IsAnimationStarted(true)) {
            camera.SetAnimationSpeed(m_current.speed);
            return;
        }
        startMs = static_cast<float>(Rand()) / kRandMax * (last - first) + first;
    }
    camera.StartAnimation(static_cast<uint32_t>(first), static_cast<uint32_t>(last), startMs, m_current.speed, -1, true,
                          false);
}

float CCameraSelector::GetFadeFactor()
{
    if (m_blackTime <= 0.0f)
        return 1.0f;
    const float t = static_cast<float>(m_shotTimer.GetTime());
    float f = 1.0f;
    if (t <= m_blackTime)
        f = t / m_blackTime;
    else if (t > m_shotEnd - m_blackTime)
        f = (m_shotEnd - t) / m_blackTime;
    f = std::clamp(f, 0.0f, 1.0f);
    return (std::sin(f * std::numbers::pi_v<float> - std::numbers::pi_v<float> / 2) + 1.0f) / 2.0f;
}

void AddSceneCameras(const Scene& scene, CCameraSelector& selector, float aspect, float nearPlane, float farPlane)
{
    for (const auto& [name, object] : scene.GetObjects()) {
        if (object->GetType() != Object::kCamera)
            continue;
        Camera& camera = *static_cast<Camera*>(object);
        camera.SetAspect(aspect);
        camera.SetNearPlane(nearPlane);
        camera.SetFarPlane(farPlane);
        if (const std::optional<TCameraInfo> info = MakeCameraInfo(camera))
            selector.AddCamera(*info);
    }
}
