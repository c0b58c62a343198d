/*
 * Implements Win32 power calls on top of an IPowerSystem: SystemParametersInfoA's power and
 * screensaver queries, power policies and status, suspend, and the monitor's power state.
 * GetPowerSystem returns the object installed with SetPowerSystem, or SystemPower() when none is
 * installed. Each API reshapes that object's answer into the Windows structures. Failures pass
 * through Outcome, which records the error with SetLastError and returns FALSE. ReadAcLineStatus
 * derives the line status from a folder of power-supply entries.
 */
#include "Platform/Power/Power.h"

#include <filesystem>
#include <fstream>

#include "Platform/Power/SystemPower.h"
#include "Platform/Win32/Errors.h"
#include "Platform/Win32/ResultCodes.h"

namespace Platform {

namespace {

// The pointer is not owned, so the installed object must outlive its use; setting null restores
// SystemPower().
IPowerSystem* g_replacement = nullptr;

// The first word of a sysfs attribute, empty when it cannot be read.
std::string ReadAttribute(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::string word;
    // Extraction stops at whitespace, so a trailing newline is dropped; a missing file leaves the
    // word empty.
    stream >> word;
    return word;
}

// Sets the last error and reports the outcome as the Windows calls do.
BOOL Outcome(DWORD error)
{
    if (error == ERROR_SUCCESS)
        return TRUE;
    SetLastError(error);
    return FALSE;
}

}  // namespace

IPowerSystem& GetPowerSystem()
{
    return g_replacement != nullptr ? *g_replacement : SystemPower();
}

void SetPowerSystem(IPowerSystem* system)
{
    g_replacement = system;
}

BYTE ReadAcLineStatus(const std::string& supplyFolder)
{
    std::error_code error;
    bool battery = false;
    // The error_code overload reports failure instead of throwing; an unreadable folder yields no
    // entries and so returns 255.
    for (const auto& entry : std::filesystem::directory_iterator(supplyFolder, error)) {
        const std::string type = ReadAttribute(entry.path() / "type");
        // An online mains or USB supply returns 1 at once. Otherwise a battery that is present, or
        // whose presence cannot be read (empty is not "0"), gives 0. With neither, the status is
        // 255.
        if ((type == "Mains" || type == "USB") && ReadAttribute(entry.path() / "online") == "1")
            return 1;
        if (type == "Battery" && ReadAttribute(entry.path() / "present") != "0")
            battery = true;
    }
    return battery ? 0 : 255;
}

}  // namespace Platform

using Platform::GetPowerSystem;

BOOL SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT)
{
    switch (action) {
    // The timeout is written as a UINT, and pvParam is checked before the power system is asked.
    case SPI_GETPOWEROFFTIMEOUT: {
        DWORD seconds = 0;
        if (pvParam == nullptr)
            return Platform::Outcome(ERROR_INVALID_PARAMETER);
        if (!GetPowerSystem().GetMonitorOffTimeout(seconds))
            return Platform::Outcome(ERROR_NOT_SUPPORTED);
        *static_cast<UINT*>(pvParam) = seconds;
        return TRUE;
    }
    case SPI_GETSCREENSAVETIMEOUT:
    case SPI_GETSCREENSAVEACTIVE: {
        DWORD seconds = 0;
        if (pvParam == nullptr)
            return Platform::Outcome(ERROR_INVALID_PARAMETER);
        if (!GetPowerSystem().GetScreensaverTimeout(seconds))
            return Platform::Outcome(ERROR_NOT_SUPPORTED);
        // The active flag comes from the same timeout: a zero timeout reads as inactive.
        if (action == SPI_GETSCREENSAVEACTIVE)
            *static_cast<BOOL*>(pvParam) = seconds != 0 ? TRUE : FALSE;
        else
            *static_cast<int*>(pvParam) = int(seconds);
        return TRUE;
    }
    case SPI_SETSCREENSAVERRUNNING:
        // SetScreensaverRunning's error code becomes the result directly, with ERROR_SUCCESS
        // giving TRUE.
        return Platform::Outcome(GetPowerSystem().SetScreensaverRunning(uiParam != FALSE));
    // Any other action fails with ERROR_INVALID_PARAMETER.
    default:
        return Platform::Outcome(ERROR_INVALID_PARAMETER);
    }
}

BOOLEAN GetCurrentPowerPolicies(PGLOBAL_POWER_POLICY globalPolicy, PPOWER_POLICY powerPolicy)
{
    Platform::SPowerScheme scheme;
    if (!GetPowerSystem().GetPowerScheme(scheme))
        return Platform::Outcome(ERROR_NOT_SUPPORTED);
    // The global policy is only zeroed. Only the user part of powerPolicy receives the idle and
    // video values; its other members are not written.
    if (globalPolicy != nullptr)
        *globalPolicy = GLOBAL_POWER_POLICY{};
    if (powerPolicy != nullptr) {
        USER_POWER_POLICY& user = powerPolicy->user;
        user = USER_POWER_POLICY{};
        user.IdleAc.Action = scheme.sleepActionAc;
        user.IdleDc.Action = scheme.sleepActionDc;
        user.IdleTimeoutAc = scheme.sleepAc;
        user.IdleTimeoutDc = scheme.sleepDc;
        user.VideoTimeoutAc = scheme.monitorOffAc;
        user.VideoTimeoutDc = scheme.monitorOffDc;
    }
    return TRUE;
}

BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status)
{
    if (status == nullptr)
        return Platform::Outcome(ERROR_INVALID_PARAMETER);
    // Only the line status is known; the battery's fields read "unknown".
    *status = SYSTEM_POWER_STATUS{GetPowerSystem().GetAcLineStatus(), 255, 255, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    return TRUE;
}

BOOLEAN SetSuspendState(BOOLEAN hibernate, BOOLEAN, BOOLEAN)
{
    Platform::IPowerSystem& system = GetPowerSystem();
    // Only the hibernate flag is read; the other two arguments are ignored.
    return Platform::Outcome(hibernate ? system.Hibernate() : system.Suspend());
}

BOOL SetSystemPowerState(BOOL suspend, BOOL)
{
    Platform::IPowerSystem& system = GetPowerSystem();
    // TRUE suspends and FALSE hibernates; the second flag is ignored.
    return Platform::Outcome(suspend ? system.Suspend() : system.Hibernate());
}

namespace {

// The monitor device's handle: a number that stands for the one monitor state the power system reports.
HANDLE const kMonitorDevice = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-16));

}  // namespace

HANDLE OpenMonitorDevice()
{
    bool on = true;
    // The handle is returned only when the power system can report the monitor state. Nothing is
    // allocated, so closing just compares the value.
    if (!GetPowerSystem().GetMonitorOn(on)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    return kMonitorDevice;
}

BOOL CloseMonitorDevice(HANDLE device)
{
    return device == kMonitorDevice ? TRUE : Platform::Outcome(ERROR_INVALID_HANDLE);
}

BOOL GetDevicePowerState(HANDLE device, BOOL* on)
{
    bool monitorOn = true;
    // *on is written only after both checks and a successful query.
    if (device != kMonitorDevice || on == nullptr)
        return Platform::Outcome(ERROR_INVALID_PARAMETER);
    if (!GetPowerSystem().GetMonitorOn(monitorOn))
        return Platform::Outcome(ERROR_NOT_SUPPORTED);
    *on = monitorOn ? TRUE : FALSE;
    return TRUE;
}
