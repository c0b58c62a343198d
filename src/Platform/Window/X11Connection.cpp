/*
 * Gives the window layer one Xlib connection of its own. The connection is opened on first use
 * from DISPLAY and kept for the process, and every exported call holds one mutex while it uses it.
 * ReadProperty serves the readers of window-manager properties (active window, titles).
 * MarkAsDesktop and Lower write to or restack one window. WatchForDestruction selects structure
 * events on this connection, and TakeWindowChanges later drains them into destroy and resize
 * records. CatchErrors installs the logging error handler once, before the connection opens.
 */
#include "Platform/Window/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <iterator>
#include <mutex>

#include "Platform/Win32/Diagnostics.h"

namespace Platform::X11 {
namespace {

// A function-local static, so the mutex exists before its first use whatever the order of static
// initialisation.
std::mutex& ConnectionLock()
{
    static std::mutex lock;
    return lock;
}

// Logged, and the program goes on: a window that went away between two requests, or a driver that refuses
// a context (the device's creation fails then and says so), is no reason to end it as Xlib's default would.
int LogError(Display* display, XErrorEvent* error)
{
    // Zero-filled so the text stays terminated even if XGetErrorText writes nothing into it.
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    Platform::ReportDiagnostic("X error: %s (request %u.%u, resource 0x%lx)\n", text, unsigned(error->request_code),
                               unsigned(error->minor_code), error->resourceid);
    // Returning instead of exiting lets the caller of the failed request go on; that caller sees
    // the request's own failure status.
    return 0;
}

// Opened on first use and kept for the process. Call with the lock held.
Display* Connection()
{
    // The lambda runs once, and a null result is cached as well, so an absent or refusing server
    // is never retried. An unset or empty DISPLAY gives null without calling XOpenDisplay.
    // Otherwise XOpenDisplay(nullptr) reads that same variable. The error handler goes in first.
    static Display* display = [] {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0')
            return static_cast<Display*>(nullptr);
        CatchErrors();
        return XOpenDisplay(nullptr);
    }();
    return display;
}

// The property's items when it has the type and format asked for; empty otherwise.
std::string ReadProperty(Display* display, Window window, const char* name, Atom type, int format)
{
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    std::string value;
    // Asks for at most 4096 items from offset 0 (the length is counted in 32-bit units). Anything
    // beyond that is not read.
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actualType, &actualFormat, &items, &after,
                           &data) == Success &&
        data != nullptr && actualType == type && actualFormat == format) {
        // Xlib hands format-32 items back as C longs, so one item takes sizeof(long) bytes. A
        // single window id, for example, is 8 bytes on a 64-bit build, not 4.
        const size_t itemSize = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
        value.assign(reinterpret_cast<const char*>(data), items * itemSize);
    }
    // Freed on every path, because data may be allocated even when the type or format check fails.
    if (data != nullptr)
        XFree(data);
    return value;
}

}  // namespace

bool Available()
{
    std::lock_guard<std::mutex> lock(ConnectionLock());
    return Connection() != nullptr;
}

unsigned long ActiveWindow()
{
    std::lock_guard<std::mutex> lock(ConnectionLock());
    Display* display = Connection();
    if (display == nullptr)
        return 0;
    const std::string value = ReadProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 32);
    // Fewer bytes than one long means the property was absent, of another type or empty; 0 then
    // stands for no active window.
    if (value.size() < sizeof(long))
        return 0;
    long window = 0;
    // Only the first item is used.
    value.copy(reinterpret_cast<char*>(&window), sizeof(window));
    return static_cast<unsigned long>(window);
}

std::string WindowTitle(unsigned long window)
{
    std::lock_guard<std::mutex> lock(ConnectionLock());
    Display* display = Connection();
    if (display == nullptr || window == 0)
        return {};
    std::string title = ReadProperty(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), 8);
    // An empty _NET_WM_NAME also falls back, here to the Latin-1 STRING form.
    if (title.empty())
        title = ReadProperty(display, window, "WM_NAME", XA_STRING, 8);
    return title;
}

bool MarkAsDesktop(unsigned long window)
{
    std::lock_guard<std::mutex> lock(ConnectionLock());
    Display* display = Connection();
    if (display == nullptr || window == 0)
        return false;
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    // PropModeReplace leaves the desktop type as the window's only type.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_BELOW", False),
                           XInternAtom(display, "_NET_WM_STATE_STICKY", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    // Written as plain properties, which a window manager reads when the window is mapped; that is
    // why the window must not be mapped yet. Any states already set are replaced.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), int(std::size(states)));
    // Existing hints are kept so only the input field changes. Without any, a zeroed record
    // carries just InputHint.
    XWMHints* hints = XGetWMHints(display, window);
    XWMHints noInput{};
    XWMHints* target = hints != nullptr ? hints : &noInput;
    target->flags |= InputHint;
    target->input = False;
    XSetWMHints(display, window, target);
    if (hints != nullptr)
        XFree(hints);
    // Waits until the server has the properties, so they are in place before the window is mapped
    // through another connection.
    XSync(display, False);
    return true;
}

void Lower(unsigned long window)
{
    std::lock_guard<std::mutex> lock(ConnectionLock());
    Display* display = Connection();
    if (display == nullptr || window == 0)
        return;
    XLowerWindow(display, window);
    // Sends the request at once; otherwise it would sit in Xlib's output buffer.
    XSync(display, False);
}

void CatchErrors()
{
    static std::once_flag once;
    // call_once keeps repeated calls from reinstalling the handler. The handler is per process, so
    // it covers every connection, not only this one.
    std::call_once(once, [] { XSetErrorHandler(LogError); });
}

bool WatchForDestruction(unsigned long window)
{
    std::lock_guard<std::mutex> lock(ConnectionLock());
    Display* display = Connection();
    XWindowAttributes attributes;
    // XGetWindowAttributes returns zero for an id that names no window, so a stale id is refused
    // before anything is selected on it.
    if (display == nullptr || window == 0 || !XGetWindowAttributes(display, window, &attributes))
        return false;
    // Our own connection's mask: the owner's and SDL's selections on the window stay as they are.
    XSelectInput(display, window, StructureNotifyMask);
    // The selection is in effect when this returns, so a destruction right afterwards is reported.
    XSync(display, False);
    return true;
}

std::vector<SWindowChange> TakeWindowChanges()
{
    std::lock_guard<std::mutex> lock(ConnectionLock());
    Display* display = Connection();
    std::vector<SWindowChange> changes;
    if (display == nullptr)
        return changes;
    // The connection asks for no other events: whatever else comes is dropped.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Requiring event == window keeps only reports about the watched window itself. A
        // destroyed window is recorded with size 0 by 0.
        if (event.type == DestroyNotify && event.xdestroywindow.event == event.xdestroywindow.window)
            changes.push_back({event.xdestroywindow.window, true, 0, 0});
        else if (event.type == ConfigureNotify && event.xconfigure.event == event.xconfigure.window)
            changes.push_back({event.xconfigure.window, false, event.xconfigure.width, event.xconfigure.height});
    }
    return changes;
}

}  // namespace Platform::X11
