/*
 * Keeps a table of windows registered for monitor-power notifications and posts each one a
 * WM_POWERBROADCAST message whose lParam points at one of two static setting records. Registration
 * checks its arguments under the window-table lock, posts the current state at once and returns a
 * counter value as the handle. PollPowerSettings runs at most once per interval. It reads the
 * monitor state, drops registrations whose windows are gone, and posts only to windows whose last
 * posted state differs. All of this state is guarded by the shared recursive lock.
 */
#include "Platform/Window/PowerNotifications.h"

#include <cstring>
#include <map>

#include "Platform/Power/Power.h"
#include "Platform/Window/WindowTable.h"
#include "Platform/Win32/Errors.h"
#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/Time.h"

using namespace Platform::WindowTable;

namespace {

constexpr DWORD kPollMilliseconds = 1000;

struct SRegistration {
    HWND window;
    // Compared with the current state on each poll, so a window is sent a message only when the
    // state changes.
    bool on;  // the state last posted
};

// By handle; the handles are the addresses of nothing, only numbers.
std::map<uintptr_t, SRegistration> g_Registrations;
// Starts at 1 so that no handle is null, since null is the failure return of registration.
uintptr_t g_NextHandle = 1;
// The unsigned difference at the check stays correct across tick-count wraparound. For example, a
// last poll at 0xFFFFFF00 and a current count of 0x2E8 give 256 + 744 = 1000.
DWORD g_LastPoll = 0;

const POWERBROADCAST_SETTING* SettingRecord(bool on)
{
    // Index 0 holds off and index 1 holds on. They are static so the pointer carried in a queued
    // message stays valid after the message is read.
    static const POWERBROADCAST_SETTING records[2] = {
        {GUID_MONITOR_POWER_ON, sizeof(DWORD), {0, 0, 0, 0}},
        {GUID_MONITOR_POWER_ON, sizeof(DWORD), {1, 0, 0, 0}},
    };
    return &records[on ? 1 : 0];
}

void PostState(HWND window, bool on)
{
    Post(MSG{window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(SettingRecord(on)), 0, {}});
}

bool MonitorOn()
{
    // Starts at true, which is returned if GetMonitorOn does not write it.
    bool on = true;
    Platform::GetPowerSystem().GetMonitorOn(on);
    return on;
}

}  // namespace

HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD flags)
{
    HWND window = static_cast<HWND>(recipient);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Rejects a null or different setting GUID, any flags other than window-handle delivery, and
    // windows not in the table.
    if (setting == nullptr || !(*setting == GUID_MONITOR_POWER_ON) || flags != DEVICE_NOTIFY_WINDOW_HANDLE ||
        Find(window) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool on = MonitorOn();
    const uintptr_t handle = g_NextHandle++;
    g_Registrations[handle] = {window, on};
    PostState(window, on);
    return reinterpret_cast<HPOWERNOTIFY>(handle);
}

BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY notification)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // erase returns 0 for an unknown or already removed handle.
    if (g_Registrations.erase(reinterpret_cast<uintptr_t>(notification)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace Platform::WindowTable {

void PollPowerSettings()
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (g_Registrations.empty() || GetTickCount() - g_LastPoll < kPollMilliseconds)
        return;
    g_LastPoll = GetTickCount();
    const bool on = MonitorOn();
    for (auto it = g_Registrations.begin(); it != g_Registrations.end();) {
        SRegistration& registration = it->second;
        if (Find(registration.window) == nullptr) {
            it = g_Registrations.erase(it);  // the window is gone
            continue;
        }
        if (registration.on != on) {
            registration.on = on;
            PostState(registration.window, on);
        }
        ++it;
    }
}

}  // namespace Platform::WindowTable
