// Usage reporting of the application: the start of the session after the device is made, and the
// periodic hits of the loop's idle passes.
#include <algorithm>
#include <cstdio>

#include "D3DApplication/d3dapp.h"
#include "Diagnostics/GoogleAnalytics.h"
#include "Utils/Timer.h"

namespace {

// Seconds between hits, and the gap after which a hit starts a new screen view instead of an event.
constexpr float kHitInterval = 300.0f;
constexpr float kScreenViewGap = 1800.0f;

// The part of the build text after its last "_" ("quillmere_6" gives "6"), or all of it.
std::string VersionOfBuild(const std::string& buildHash)
{
    const size_t underscore = buildHash.rfind('_');
    return underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1);
}

}  // namespace

void CD3DApplication::StartAnalytics()
{
    const SAnalyticsTarget target = ReadAnalyticsTarget();
    if (target.host.empty())
        return;
    std::string productName = GetProductName();
    std::replace(productName.begin(), productName.end(), ' ', '_');
    const std::string clientId = GetClientGuid();
    if (clientId.empty())
        return;
    m_pAnalytics = std::make_shared<GoogleAnalytics>(target, clientId);
    m_pAnalytics->SetAppName(productName);
    m_pAnalytics->SetAppVersion(VersionOfBuild(GetBuildHash()));
    char resolution[32];
    snprintf(resolution, sizeof resolution, "%ux%u", m_d3dpp.BackBufferWidth, m_d3dpp.BackBufferHeight);
    m_pAnalytics->SetScreenResolution(resolution);
    m_pAnalytics->SetUserLanguage(GetLanguage());
    m_pAnalytics->SetCustomDimension(1, GetWindowsVersionText());
    m_pAnalytics->SetCustomDimension(3, m_bWallpaperMode ? "True" : "False");
    m_pAnalytics->SetCustomDimension(4, IntToString(int(m_dwNumMonitors)));
    m_pAnalytics->SetSessionControl(true);
    m_strScreenName = productName + "/" + (m_bWallpaperMode ? "Wallpaper" : "Screensaver");
    m_pAnalytics->SendScreenView(m_strScreenName);
    m_fLastHitTime = float(m_pAppTimer->GetTime());
}

void CD3DApplication::SendPeriodicUsageHit()
{
    if (!m_pAnalytics)
        return;
    m_pAnalytics->GetHttpClient().Poll();
    const float now = float(m_pAppTimer->GetTime());
    const float sinceLastHit = now - m_fLastHitTime;
    if (sinceLastHit <= kHitInterval)
        return;
    if (sinceLastHit > kScreenViewGap)
        m_pAnalytics->SendScreenView(m_strScreenName);
    else
        m_pAnalytics->SendEvent("supportSession");
    m_fLastHitTime = now;
}
