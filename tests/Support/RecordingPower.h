// A recording stand-in for the machine's power while it lives: it answers the idle time, time-outs, power
// line and monitor state a test sets, and records every power action (monitor power, suspend, hibernate,
// the screensaver flag) instead of carrying it out, so that no test switches a monitor off or suspends
// the machine.
#pragma once

#include <string>
#include <vector>

#include "Platform/Power/Power.h"
#include "Platform/Win32/ResultCodes.h"

namespace TestSupport {

class RecordingPower : public Platform::IPowerSystem {
public:
    RecordingPower() { Platform::SetPowerSystem(this); }
    ~RecordingPower() override { Platform::SetPowerSystem(nullptr); }
    RecordingPower(const RecordingPower&) = delete;
    RecordingPower& operator=(const RecordingPower&) = delete;

    bool GetIdleMilliseconds(DWORD& milliseconds) override
    {
        milliseconds = idleMilliseconds;
        return idleKnown;
    }
    bool GetMonitorOffTimeout(DWORD& seconds) override
    {
        seconds = monitorOffTimeout;
        return monitorOffTimeoutKnown;
    }
    bool GetScreensaverTimeout(DWORD& seconds) override
    {
        seconds = screensaverTimeout;
        return screensaverTimeoutKnown;
    }
    bool GetPowerScheme(Platform::SPowerScheme& out) override
    {
        out = scheme;
        return schemeKnown;
    }
    BYTE GetAcLineStatus() override { return acLineStatus; }
    bool GetMonitorOn(bool& on) override
    {
        on = monitorOn;
        return true;
    }
    DWORD SetMonitorPower(Platform::EMonitorPower level) override
    {
        actions.push_back(level == Platform::EMonitorPower::On    ? "monitor on"
                          : level == Platform::EMonitorPower::Low ? "monitor low"
                                                                  : "monitor off");
        return ERROR_SUCCESS;
    }
    DWORD Suspend() override
    {
        actions.push_back("suspend");
        return suspendResult;
    }
    DWORD Hibernate() override
    {
        actions.push_back("hibernate");
        return hibernateResult;
    }
    DWORD SetScreensaverRunning(bool running) override
    {
        actions.push_back(running ? "screensaver running" : "screensaver stopped");
        return ERROR_SUCCESS;
    }

    // What the machine reports.
    bool idleKnown = true;
    DWORD idleMilliseconds = 0;
    bool monitorOffTimeoutKnown = true;
    DWORD monitorOffTimeout = 0;
    bool screensaverTimeoutKnown = false;
    DWORD screensaverTimeout = 0;
    bool schemeKnown = false;
    Platform::SPowerScheme scheme;
    BYTE acLineStatus = 1;
    bool monitorOn = true;
    DWORD suspendResult = ERROR_SUCCESS;
    DWORD hibernateResult = ERROR_SUCCESS;
    // The actions asked for, in order.
    std::vector<std::string> actions;
};

}  // namespace TestSupport
