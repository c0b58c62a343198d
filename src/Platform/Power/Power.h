// The machine's power: the user's idle time, the power scheme's time-outs, mains or battery, the monitor's
// power state, and suspending or hibernating the machine, with the Windows calls' names and results.
//
// Every call goes through one IPowerSystem. The system's own (the default) reads the X server's idle
// counter and DPMS state, the desktop's power settings, /sys/class/power_supply, and asks logind over
// D-Bus to suspend or hibernate. Tests put a recording one in its place, so that no test switches a
// monitor off or suspends the machine.
#pragma once

#include <string>

#include "Platform/Win32/WinTypes.h"

typedef BYTE BOOLEAN;

// SystemParametersInfoA: the monitor power-off time-out of the display in seconds (pvParam: UINT*), the
// screensaver's time-out in seconds (pvParam: int*) and whether it is on (pvParam: BOOL*, TRUE when the
// time-out is not 0), and telling the system whether a screensaver runs (uiParam TRUE or FALSE).
#define SPI_GETSCREENSAVETIMEOUT 0x000E
#define SPI_GETSCREENSAVEACTIVE 0x0010
#define SPI_GETPOWEROFFTIMEOUT 0x0050
#define SPI_SETSCREENSAVERRUNNING 0x0061
BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

// What the system does when the user is idle for the time-out (the action's value is the system's own).
typedef struct {
    UINT Action;
    DWORD Flags;
    DWORD EventCode;
} POWER_ACTION_POLICY;

#define PowerActionNone 0
#define PowerActionSleep 2
#define PowerActionHibernate 3

// The user part of the current power scheme: time-outs in seconds, 0 = never; Ac on mains, Dc on battery.
typedef struct {
    POWER_ACTION_POLICY IdleAc;
    POWER_ACTION_POLICY IdleDc;
    ULONG IdleTimeoutAc;
    ULONG IdleTimeoutDc;
    ULONG VideoTimeoutAc;
    ULONG VideoTimeoutDc;
} USER_POWER_POLICY;

typedef struct {
    USER_POWER_POLICY user;
} POWER_POLICY, *PPOWER_POLICY;

// The machine-wide part of the scheme; nothing of it is read here.
typedef struct {
    DWORD Reserved;
} GLOBAL_POWER_POLICY, *PGLOBAL_POWER_POLICY;

// FALSE (last error ERROR_NOT_SUPPORTED) when the desktop's power settings cannot be read. Either pointer
// may be null.
BOOLEAN GetCurrentPowerPolicies(PGLOBAL_POWER_POLICY globalPolicy, PPOWER_POLICY powerPolicy);

// ACLineStatus: 0 battery, 1 mains, 255 unknown.
typedef struct {
    BYTE ACLineStatus;
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
} SYSTEM_POWER_STATUS, *LPSYSTEM_POWER_STATUS;

BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);

// Suspends (hibernate FALSE) or hibernates the machine; `force` and `wakeupEventsDisabled` change nothing
// here. FALSE with the reason in the last error when the system refuses.
BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled);
// suspend FALSE hibernates.
BOOL SetSystemPowerState(BOOL suspend, BOOL force);

// The monitor as a device whose power state can be asked (the Windows program opens "\\.\LCD" for it):
// INVALID_HANDLE_VALUE (ERROR_NOT_SUPPORTED) when its state cannot be read. Closed by CloseMonitorDevice.
HANDLE OpenMonitorDevice();
BOOL CloseMonitorDevice(HANDLE device);
// Whether the monitor device is powered on; FALSE for another handle or when the state is unknown.
BOOL GetDevicePowerState(HANDLE device, BOOL* on);

namespace Platform {

// Levels of the monitor's power, as the lParam of SC_MONITORPOWER gives them.
enum class EMonitorPower { On = -1, Low = 1, Off = 2 };

// The user's power scheme: time-outs in seconds (0 = never), on mains and on battery, and what the sleep
// time-out does (POWER_ACTION_POLICY's Action).
struct SPowerScheme {
    DWORD monitorOffAc = 0;
    DWORD monitorOffDc = 0;
    DWORD sleepAc = 0;
    DWORD sleepDc = 0;
    UINT sleepActionAc = PowerActionNone;
    UINT sleepActionDc = PowerActionNone;
};

class IPowerSystem {
public:
    virtual ~IPowerSystem() = default;
    // Milliseconds since the user's last input anywhere on the display; false when the system cannot tell.
    virtual bool GetIdleMilliseconds(DWORD& milliseconds) = 0;
    // The display's own monitor power-off time-out in seconds (0: never); false when unknown.
    virtual bool GetMonitorOffTimeout(DWORD& seconds) = 0;
    // The display's screensaver time-out in seconds (0: never); false when unknown.
    virtual bool GetScreensaverTimeout(DWORD& seconds) = 0;
    // The desktop's power settings; false when they cannot be read.
    virtual bool GetPowerScheme(SPowerScheme& scheme) = 0;
    // SYSTEM_POWER_STATUS's ACLineStatus.
    virtual BYTE GetAcLineStatus() = 0;
    // False when the monitor's state cannot be read.
    virtual bool GetMonitorOn(bool& on) = 0;
    // The rest answer ERROR_SUCCESS or the reason of the failure.
    virtual DWORD SetMonitorPower(EMonitorPower level) = 0;
    virtual DWORD Suspend() = 0;
    virtual DWORD Hibernate() = 0;
    virtual DWORD SetScreensaverRunning(bool running) = 0;
};

// The one in use: the system's unless a test put another in place.
IPowerSystem& GetPowerSystem();
// Null brings back the system's. The replacement must outlive its use.
void SetPowerSystem(IPowerSystem* system);

// The AC line status from a folder laid out as /sys/class/power_supply: 1 when a mains (or USB) supply is
// online, else 0 when a battery is present, else 255.
BYTE ReadAcLineStatus(const std::string& supplyFolder);

}  // namespace Platform
