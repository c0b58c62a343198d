// Power-setting notifications: a window registered for GUID_MONITOR_POWER_ON receives WM_POWERBROADCAST
// PBT_POWERSETTINGCHANGE when the monitor's power changes (once at registration with the current state),
// as the message queue finds it when a message is peeked, at most once a second.
#pragma once

#include "Platform/Win32/WinTypes.h"

typedef void* HPOWERNOTIFY;

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000u

inline constexpr GUID GUID_MONITOR_POWER_ON = {
    0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};

// PBT_POWERSETTINGCHANGE's lParam: for the monitor, Data holds one DWORD, 0 off and 1 on. The record lives
// as long as the program.
typedef struct {
    GUID PowerSetting;
    DWORD DataLength;
    UCHAR Data[sizeof(DWORD)];
} POWERBROADCAST_SETTING, *PPOWERBROADCAST_SETTING;

// Null (ERROR_INVALID_PARAMETER) for another setting, a window that does not exist, or other flags.
HPOWERNOTIFY RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD flags);
BOOL UnregisterPowerSettingNotification(HPOWERNOTIFY notification);

namespace Platform::WindowTable {

// Posts the notifications due; called by PeekMessageA.
void PollPowerSettings();

}  // namespace Platform::WindowTable
