/*
 * Holds the layer's process-wide window map, its message queue and the recursive lock that guards
 * both, each as a function-local static created on first use. Post stamps each message with the
 * tick count and appends it, and DropMessagesOf removes a destroyed window's entries. StartVideo
 * opens SDL video once. It succeeds only when DISPLAY or WAYLAND_DISPLAY names a server and SDL
 * settles on the x11 or wayland driver, and otherwise it records a reason. PumpVideoEvents first
 * follows size changes and destruction of adopted X11 windows. It then drains SDL's event queue,
 * maps each event's SDL window id to a handle, and turns the event into a Win32-style message
 * posted to that window.
 */
#include "Platform/Window/WindowTable.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Display/DisplayOutputs.h"
#include "Platform/Display/DisplayRegistry.h"
#include "Platform/Window/Input.h"
#include "Platform/Window/Keys.h"
#include "Platform/Window/X11Connection.h"
#include "Platform/Win32/Time.h"

namespace Platform::WindowTable {

// The lock is recursive because code that holds it calls other functions that lock again, for
// example Post from TranslateWindowEvent and PollPowerSettings.
std::recursive_mutex& Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::map<HWND, SWindow>& Windows()
{
    static std::map<HWND, SWindow> windows;
    return windows;
}

SWindow* Find(HWND window)
{
    auto it = Windows().find(window);
    // The pointer goes straight into the map node. std::map keeps it valid while other entries are
    // added, until this window's entry is erased.
    return it != Windows().end() ? &it->second : nullptr;
}

HWND FindBySdlId(uint32_t sdlWindowId)
{
    // A linear search that skips records without an SDL window. TranslateEvent calls it with the
    // lock held.
    for (auto& [handle, record] : Windows())
        if (record.sdlWindow != nullptr && SDL_GetWindowID(record.sdlWindow) == sdlWindowId)
            return handle;
    return nullptr;
}

HWND NewHandle()
{
    // Handles are small even numbers well away from null, never reused within a run.
    static uintptr_t next = 0x10000;
    // Steps by 2 from 0x10000, so the first handle is 0x10002 and the next is 0x10004.
    // CreateWindowExA calls this with the lock held, which serialises the counter.
    next += 2;
    return reinterpret_cast<HWND>(next);
}

std::deque<MSG>& Queue()
{
    static std::deque<MSG> queue;
    return queue;
}

void Post(const MSG& msg)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    MSG stamped = msg;
    // Overwrites any time the caller set, so each message carries the moment it was posted.
    stamped.time = GetTickCount();
    Queue().push_back(stamped);
}

void DropMessagesOf(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto& queue = Queue();
    // Erase-remove keeps the other messages in their original order.
    queue.erase(std::remove_if(queue.begin(), queue.end(), [window](const MSG& m) { return m.hwnd == window; }),
                queue.end());
}

namespace {

// Stays empty unless StartVideo fails after a display was named.
std::string g_VideoFailure;

bool IsNamed(const char* display)
{
    // A null variable and an empty one both count as unnamed.
    return display != nullptr && *display != '\0';
}

// The display the environment names, quoted, with the variable that names it.
std::string NamedDisplay(const char* variable, const char* display)
{
    return "\"" + std::string(display) + "\" named in " + variable;
}

// Says that the named display servers could not be reached.
std::string DescribeUnreachedDisplays(const char* x11, const char* wayland)
{
    if (IsNamed(x11) && IsNamed(wayland))
        return "Neither the display " + NamedDisplay("DISPLAY", x11) + " nor " +
               NamedDisplay("WAYLAND_DISPLAY", wayland) + " could be opened.";
    // Handles the case where only one variable is set. With DISPLAY=":0" and no WAYLAND_DISPLAY,
    // the message is: The display ":0" named in DISPLAY could not be opened.
    return "The display " + (IsNamed(x11) ? NamedDisplay("DISPLAY", x11) : NamedDisplay("WAYLAND_DISPLAY", wayland)) +
           " could not be opened.";
}

}  // namespace

bool StartVideo()
{
    // A static initialised by a lambda runs once, and C++ makes that initialisation thread-safe.
    // Later calls return the cached result, so a failure is never retried.
    static const bool started = [] {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        // With neither variable set, g_VideoFailure stays empty, so VideoFailure reports nothing.
        if (!IsNamed(x11) && !IsNamed(wayland))
            return false;
        // Before SDL's own handler, which passes the errors it does not expect on to ours.
        X11::CatchErrors();
        if (!StartSdlVideo()) {
            g_VideoFailure = std::string("The display could not be opened: ") + SDL_GetError();
            return false;
        }
        // Where the named server does not answer SDL goes on to drivers that show nothing (offscreen): the
        // program would run unseen.
        const char* driver = SDL_GetCurrentVideoDriver();
        // A null driver also counts as failure. Quitting the video subsystem makes SDL_WasInit
        // report it off, so PumpVideoEvents does nothing afterwards.
        if (driver == nullptr || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            g_VideoFailure = DescribeUnreachedDisplays(x11, wayland);
            return false;
        }
        MarkMouseAvailable(true);
        return true;
    }();
    return started;
}

const std::string& VideoFailure()
{
    // Makes sure the start attempt has happened before the reason is read.
    StartVideo();
    return g_VideoFailure;
}

namespace {

void PostTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Post(MSG{window, message, wParam, lParam, 0, {}});
}

WPARAM MouseButtonFlags(uint32_t state)
{
    WPARAM flags = 0;
    if (state & SDL_BUTTON_LMASK)
        flags |= MK_LBUTTON;
    if (state & SDL_BUTTON_RMASK)
        flags |= MK_RBUTTON;
    if (state & SDL_BUTTON_MMASK)
        flags |= MK_MBUTTON;
    // Shift and Control come from SDL's current modifier state, not from the event.
    const SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT)
        flags |= MK_SHIFT;
    if (mods & KMOD_CTRL)
        flags |= MK_CONTROL;
    return flags;
}

void TranslateWindowEvent(HWND window, const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        PostTo(window, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Focus gain posts WM_ACTIVATEAPP before WM_ACTIVATE, and focus loss posts them in the
        // reverse order.
        PostTo(window, WM_ACTIVATEAPP, TRUE, 0);
        PostTo(window, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        PostTo(window, WM_ACTIVATE, WA_INACTIVE, 0);
        PostTo(window, WM_ACTIVATEAPP, FALSE, 0);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (SWindow* record = Find(window)) {
            // Keeps left and top and moves the far edges. A rect of {100,50,740,530} resized to
            // 800x600 becomes {100,50,900,650}.
            record->rect.right = record->rect.left + event.data1;
            record->rect.bottom = record->rect.top + event.data2;
        }
        // MAKELONG puts the width in the low word and the height in the high word.
        PostTo(window, WM_SIZE, SIZE_RESTORED, MAKELONG(event.data1, event.data2));
        break;
    }
    case SDL_WINDOWEVENT_MOVED: {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (SWindow* record = Find(window)) {
            const LONG width = record->rect.right - record->rect.left;
            const LONG height = record->rect.bottom - record->rect.top;
            // A move keeps the stored width and height and shifts all four edges.
            record->rect = {event.data1, event.data2, event.data1 + width, event.data2 + height};
        }
        PostTo(window, WM_MOVE, 0, MAKELONG(event.data1, event.data2));
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        PostTo(window, WM_PAINT, 0, 0);
        break;
    default:
        break;
    }
}

// The key's previous state (bit 30) and the transition (bit 31), as key messages carry them.
LPARAM KeyFlags(const SDL_KeyboardEvent& event)
{
    // A repeated key-down gives 0x40000001, and any key-up gives 0xC0000001.
    LPARAM flags = 1;  // repeat count
    if (event.repeat)
        flags |= LPARAM(1) << 30;
    if (event.state == SDL_RELEASED)
        flags |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    return flags;
}

// A request to end the program (SIGINT, SIGTERM) closes its first window, as its close button would; a
// program that draws only into adopted windows (a screensaver host's) closes the first of those.
void CloseFirstWindow()
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    HWND firstAdopted = nullptr;
    // The map is ordered by handle, and NewHandle only counts up, so created windows are visited
    // oldest first. Child windows are skipped. An owned top-level window wins at once, and
    // otherwise the lowest-handled adopted window is closed.
    for (auto& [handle, record] : Windows()) {
        if (record.parent != nullptr)
            continue;
        if (!record.adopted) {
            PostTo(handle, WM_CLOSE, 0, 0);
            return;
        }
        if (firstAdopted == nullptr)
            firstAdopted = handle;
    }
    if (firstAdopted != nullptr)
        PostTo(firstAdopted, WM_CLOSE, 0, 0);
}

// An adopted window that its owner destroyed is closed as if the owner had asked; one that its owner
// resized takes the new size, which the device presents at (SDL does not follow windows it adopted).
void FollowForeignWindows()
{
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        // Checked under the lock so that X11 changes are not taken when nothing is adopted. The
        // lock is released before TakeWindowChanges and taken again for each change.
        const bool anyAdopted =
            std::any_of(Windows().begin(), Windows().end(), [](const auto& entry) { return entry.second.adopted; });
        if (!anyAdopted)
            return;
    }
    for (const X11::SWindowChange& change : X11::TakeWindowChanges()) {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        for (auto& [handle, record] : Windows()) {
            if (!record.adopted || record.foreignWindow != change.window)
                continue;
            if (change.destroyed) {
                PostTo(handle, WM_CLOSE, 0, 0);
                continue;
            }
            // A change that matches the stored size is skipped, so no redundant WM_SIZE is posted.
            if (change.width == record.rect.right - record.rect.left &&
                change.height == record.rect.bottom - record.rect.top)
                continue;
            record.rect.right = record.rect.left + change.width;
            record.rect.bottom = record.rect.top + change.height;
            SetForeignWindowSize(record.sdlWindow, change.width, change.height);
            PostTo(handle, WM_SIZE, SIZE_RESTORED, MAKELONG(change.width, change.height));
        }
    }
}

void TranslateEvent(const SDL_Event& event)
{
    // The first switch only picks the SDL window id that each event type carries. SDL_QUIT and
    // event types not handled here return immediately.
    uint32_t id = 0;
    switch (event.type) {
    case SDL_QUIT:
        CloseFirstWindow();
        return;
    case SDL_WINDOWEVENT:
        id = event.window.windowID;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        id = event.key.windowID;
        break;
    case SDL_MOUSEMOTION:
        id = event.motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        id = event.button.windowID;
        break;
    case SDL_MOUSEWHEEL:
        id = event.wheel.windowID;
        break;
    default:
        return;
    }
    HWND window;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        // Events for SDL windows missing from the table are dropped. The lock is released before
        // translation, which posts and locks on its own.
        window = FindBySdlId(id);
    }
    if (window == nullptr)
        return;
    // Window events such as focus, move and expose are not counted as user input.
    if (event.type != SDL_WINDOWEVENT)
        NoteUserInput();
    switch (event.type) {
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(window, event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const WPARAM key = VirtualKeyFromSdl(event.key.keysym.sym);
        // Keys without a virtual-key mapping are dropped entirely, without any change to key
        // state.
        if (key == 0)
            break;
        SetKeyDown(int(key), event.type == SDL_KEYDOWN);
        // The side-specific control key is recorded alongside the generic one.
        if (event.key.keysym.sym == SDLK_LCTRL || event.key.keysym.sym == SDLK_RCTRL)
            SetKeyDown(event.key.keysym.sym == SDLK_LCTRL ? VK_LCONTROL : VK_RCONTROL, event.type == SDL_KEYDOWN);
        // Caps Lock may have been on before the program started: the server's modifier state decides.
        SetKeyToggled(VK_CAPITAL, (event.key.keysym.mod & KMOD_CAPS) != 0);
        const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
        // While Alt is held, the SYS variants are posted, as Win32 does.
        UINT message = event.type == SDL_KEYDOWN ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        PostTo(window, message, key, KeyFlags(event.key));
        break;
    }
    case SDL_MOUSEMOTION:
        AddMouseMotion(event.motion.xrel, event.motion.yrel, 0);
        PostTo(window, WM_MOUSEMOVE, MouseButtonFlags(event.motion.state), MAKELONG(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        UINT message;
        switch (event.button.button) {
        case SDL_BUTTON_LEFT:
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            SetMouseButton(0, down);
            break;
        case SDL_BUTTON_RIGHT:
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            SetMouseButton(1, down);
            break;
        case SDL_BUTTON_MIDDLE:
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            SetMouseButton(2, down);
            break;
        default:
            // Buttons other than left, right and middle are neither recorded nor posted.
            return;
        }
        // The button flags come from SDL's current mouse state, not from the event's button.
        PostTo(window, message, MouseButtonFlags(SDL_GetMouseState(nullptr, nullptr)),
               MAKELONG(event.button.x, event.button.y));
        break;
    }
    case SDL_MOUSEWHEEL:
        AddMouseMotion(0, 0, event.wheel.y * WHEEL_DELTA);
        // The wheel amount sits in the high word of wParam as a signed 16-bit value, with lParam
        // left 0. For y = -1, -120 becomes 0xFF88, so wParam is 0xFF880000.
        PostTo(window, WM_MOUSEWHEEL, WPARAM(WORD(SHORT(event.wheel.y * WHEEL_DELTA))) << 16, 0);
        break;
    default:
        break;
    }
}

}  // namespace

void PumpVideoEvents()
{
    // Without video there is no SDL event queue to drain.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    SDL_PumpEvents();
    // Adopted-window changes are handled before SDL's events in the same pump.
    FollowForeignWindows();
    SDL_Event events[64];
    int count;
    // SDL_GETEVENT removes events in batches of up to 64 until the queue is empty.
    while ((count = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
        for (int i = 0; i < count; ++i)
            TranslateEvent(events[i]);
}

}  // namespace Platform::WindowTable
