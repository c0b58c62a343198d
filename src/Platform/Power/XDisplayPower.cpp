#include "Platform/Power/XDisplayPower.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace Platform::XDisplay {

namespace {

// One connection for the whole process, opened on first use and used under the lock; null without a server.
std::mutex g_Lock;

Display* Connection()
{
    static Display* const display = [] {
        const char* name = std::getenv("DISPLAY");
        return name != nullptr && *name != '\0' ? XOpenDisplay(nullptr) : nullptr;
    }();
    return display;
}

// Xlib writes a complaint to the error output at every DPMS call on a server without the extension (Xvfb
// for one), so the extension is asked for first.
bool HasDpms(Display* display)
{
    int eventBase = 0, errorBase = 0;
    return display != nullptr && DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display);
}

bool DpmsInfo(Display* display, CARD16& level, BOOL& enabled)
{
    return HasDpms(display) && DPMSInfo(display, &level, &enabled);
}

}  // namespace

bool GetIdleMilliseconds(uint32_t& milliseconds)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    Display* display = Connection();
    int eventBase = 0, errorBase = 0;
    if (display == nullptr || !XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        return false;
    std::unique_ptr<XScreenSaverInfo, int (*)(void*)> info(XScreenSaverAllocInfo(), XFree);
    if (info == nullptr || !XScreenSaverQueryInfo(display, DefaultRootWindow(display), info.get()))
        return false;
    milliseconds = uint32_t(info->idle);
    return true;
}

bool GetMonitorOffTimeout(uint32_t& seconds)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    Display* display = Connection();
    CARD16 level = 0, standby = 0, suspend = 0, off = 0;
    BOOL enabled = False;
    if (!DpmsInfo(display, level, enabled) || !DPMSGetTimeouts(display, &standby, &suspend, &off))
        return false;
    seconds = enabled ? off : 0;
    return true;
}

bool GetScreensaverTimeout(uint32_t& seconds)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    Display* display = Connection();
    if (display == nullptr)
        return false;
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
    XGetScreenSaver(display, &timeout, &interval, &preferBlanking, &allowExposures);
    seconds = timeout > 0 ? uint32_t(timeout) : 0;
    return true;
}

bool GetMonitorOn(bool& on)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    CARD16 level = 0;
    BOOL enabled = False;
    if (!DpmsInfo(Connection(), level, enabled))
        return false;
    on = !enabled || level == DPMSModeOn;
    return true;
}

bool ForceMonitorLevel(int level)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    Display* display = Connection();
    if (!HasDpms(display))
        return false;
    // Forcing a level needs DPMS enabled; the server wakes the monitor by itself on the next input.
    DPMSEnable(display);
    DPMSForceLevel(display, level == -1 ? DPMSModeOn : level == 1 ? DPMSModeStandby : DPMSModeOff);
    XFlush(display);
    return true;
}

}  // namespace Platform::XDisplay
