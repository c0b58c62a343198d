/*
 * Implements Win32 window-class, window and cursor functions over the shared window table, with an
 * SDL window behind each window when a display server is available. Classes are kept by name.
 * CreateWindowExA copies the class's procedure and icon into a new record, stores it under a fresh
 * handle, then sends WM_CREATE. DestroyWindow destroys children first, sends WM_DESTROY and
 * WM_NCDESTROY, then removes the record and its queued messages and releases the SDL or adopted
 * window. Geometry, visibility and title calls update the record first and touch SDL only for
 * windows the program owns. The Platform functions handle icons, desktop placement, native ids and
 * adopting another program's X11 window.
 */
#include "Platform/Window/Windows.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Platform/Display/DisplayRegistry.h"
#include "Platform/Window/Monitors.h"
#include "Platform/Window/WindowTable.h"
#include "Platform/Window/X11Connection.h"
#include "Platform/Win32/Diagnostics.h"
#include "Platform/Win32/Errors.h"

using namespace Platform::WindowTable;

namespace {

// The X11 window under an SDL window; 0 on other display servers.
unsigned long NativeWindowOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // SDL_VERSION must fill in the version before SDL_GetWindowWMInfo will answer. Any subsystem
    // other than X11 yields 0.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

std::map<std::string, WNDCLASSA>& Classes()
{
    static std::map<std::string, WNDCLASSA> classes;
    return classes;
}

// The cursor shows while this count is 0 or more. Two hides followed by one show leave -1, which
// is still hidden.
int g_CursorCount = 0;
// Equals what LoadCursorA(nullptr, IDC_ARROW) returns, and it is non-null, so the cursor starts
// shown.
HCURSOR g_Cursor = reinterpret_cast<HCURSOR>(const_cast<char*>(IDC_ARROW));
POINT g_CursorPosition{0, 0};

void ApplyCursor()
{
    // Without video only the state is kept. CreateWindowExA applies it once an SDL window exists.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_ShowCursor(g_CursorCount >= 0 && g_Cursor != nullptr ? SDL_ENABLE : SDL_DISABLE);
}

Uint32 SdlFlags(DWORD style, DWORD exStyle)
{
    Uint32 flags = SDL_WINDOW_OPENGL | ((style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    // Anything short of every bit of WS_CAPTION gives a borderless window.
    if ((style & WS_CAPTION) != WS_CAPTION)
        flags |= SDL_WINDOW_BORDERLESS;
    if (exStyle & WS_EX_TOPMOST)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (exStyle & WS_EX_TOOLWINDOW)
        flags |= SDL_WINDOW_SKIP_TASKBAR;
    return flags;
}

// Where a window of CW_USEDEFAULT goes: centred on the first monitor.
void PlaceDefault(int& x, int& y, int width, int height)
{
    MONITORINFO info{sizeof(MONITORINFO), {}, {}, 0};
    POINT origin{0, 0};
    // If no monitor information is available, a 1920x1080 area at the origin is assumed.
    if (!GetMonitorInfoA(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &info))
        info.rcMonitor = {0, 0, 1920, 1080};
    // On that fallback area, a 640x480 window lands at x = (1920-640)/2 = 640 and y = (1080-480)/2
    // = 300.
    x = info.rcMonitor.left + (info.rcMonitor.right - info.rcMonitor.left - width) / 2;
    y = info.rcMonitor.top + (info.rcMonitor.bottom - info.rcMonitor.top - height) / 2;
}

}  // namespace

HBRUSH GetStockObject(int object)
{
    // Offsetting by 0x100 keeps object 0 from becoming a null handle.
    return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x100 + object));
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    // The handle is the name pointer itself.
    return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // emplace copies the class, and a duplicate name is refused without replacing the stored
    // entry.
    auto [it, added] = Classes().emplace(windowClass->lpszClassName, *windowClass);
    if (!added) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // Repoints the stored name at the map key's own string, so it no longer depends on the
    // caller's buffer. The key lives as long as the entry.
    it->second.lpszClassName = it->first.c_str();
    // The atom is derived from the class count, so the first class registered gets 0xC001.
    return ATOM(0xC000 + Classes().size());
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (className == nullptr || Classes().erase(className) == 0) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* windowClass)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // A null name is treated as not found.
    auto it = className != nullptr ? Classes().find(className) : Classes().end();
    if (it == Classes().end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (windowClass != nullptr)
        *windowClass = it->second;
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU, HINSTANCE, LPVOID param)
{
    WNDCLASSA windowClass;
    if (!GetClassInfoA(nullptr, className, &windowClass))
        return nullptr;
    // CW_USEDEFAULT gives 640x480, and zero or negative sizes are clamped to 1.
    width = width == CW_USEDEFAULT ? 640 : std::max(width, 1);
    height = height == CW_USEDEFAULT ? 480 : std::max(height, 1);
    // Only x is tested, but both coordinates are replaced.
    if (x == CW_USEDEFAULT)
        PlaceDefault(x, y, width, height);

    SWindow record;
    record.className = className;
    record.title = title != nullptr ? title : "";
    record.procedure = windowClass.lpfnWndProc;
    record.style = style;
    record.exStyle = exStyle;
    record.rect = {x, y, x + width, y + height};
    record.parent = parent;
    record.icon = windowClass.hIcon;
    record.visible = (style & WS_VISIBLE) != 0;
    // Without a display server a window exists only as a record in the table.
    if (Platform::HasVideo()) {
        record.sdlWindow = SDL_CreateWindow(record.title.c_str(), x, y, width, height, SdlFlags(style, exStyle));
        if (record.sdlWindow == nullptr) {
            Platform::ReportDiagnostic("CreateWindowEx: SDL_CreateWindow failed: %s\n", SDL_GetError());
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    HWND window;
    {
        // The handle is allocated and stored under the lock. WM_CREATE is sent after the lock is
        // released, so the procedure can use these functions and sees its own record.
        std::lock_guard<std::recursive_mutex> lock(Lock());
        window = NewHandle();
        Windows()[window] = record;
    }
    if (record.sdlWindow != nullptr) {
        Platform::RegisterWindow(window, record.sdlWindow);
        ApplyCursor();
    }
    // A WM_CREATE result of -1 undoes the creation and returns null.
    if (SendMessageA(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

BOOL DestroyWindow(HWND window)
{
    std::vector<HWND> children;
    {
        // Children are collected under the lock and destroyed after it is released, because their
        // destruction sends messages.
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (Find(window) == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        for (auto& [handle, record] : Windows())
            if (record.parent == window)
                children.push_back(handle);
    }
    for (HWND child : children)
        DestroyWindow(child);
    // Sent while the record still exists, so the procedure can still query the window.
    SendMessageA(window, WM_DESTROY, 0, 0);
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    SWindow record;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        auto it = Windows().find(window);
        if (it == Windows().end())
            return TRUE;  // destroyed again from its own WM_DESTROY
        record = it->second;
        Windows().erase(it);
    }
    // Removes the destroyed window's queued messages so none reach the dead handle.
    DropMessagesOf(window);
    // An adopted window is released back to its owner and its SDL window is not destroyed.
    if (record.adopted) {
        Platform::ReleaseForeignWindow(window);
    } else if (record.sdlWindow != nullptr) {
        Platform::UnregisterWindow(window);
        SDL_DestroyWindow(record.sdlWindow);
    }
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return Find(window) != nullptr;
}

BOOL IsWindowVisible(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    return record != nullptr && record->visible;
}

BOOL ShowWindow(HWND window, int command)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    if (record == nullptr)
        return FALSE;
    const BOOL wasVisible = record->visible;
    // Every command other than SW_HIDE counts as visible, minimising included.
    record->visible = command != SW_HIDE;
    if (record->visible)
        record->style |= WS_VISIBLE;
    else
        record->style &= ~WS_VISIBLE;
    // An adopted window is its owner's to show and hide.
    if (SDL_Window* sdl = record->adopted ? nullptr : record->sdlWindow) {
        switch (command) {
        case SW_HIDE:
            SDL_HideWindow(sdl);
            break;
        case SW_SHOWMAXIMIZED:
            SDL_ShowWindow(sdl);
            // A topmost window without a frame covers its whole monitor when maximised, panels included.
            if ((record->style & WS_CAPTION) != WS_CAPTION && (record->exStyle & WS_EX_TOPMOST))
                SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
            else
                SDL_MaximizeWindow(sdl);
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            SDL_MinimizeWindow(sdl);
            break;
        case SW_RESTORE:
            SDL_RestoreWindow(sdl);
            SDL_ShowWindow(sdl);
            break;
        default:
            SDL_ShowWindow(sdl);
            break;
        }
        // A desktop window is lowered again after each show so it stays beneath the rest.
        if (record->desktop && record->visible)
            Platform::X11::Lower(NativeWindowOf(sdl));
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND window)
{
    // Only checks that the window exists; no painting happens here.
    return IsWindow(window);
}

BOOL ValidateRect(HWND window, const RECT*)
{
    return IsWindow(window);
}

BOOL CloseWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    if (record == nullptr)
        return FALSE;
    if (record->sdlWindow != nullptr && !record->adopted)
        SDL_MinimizeWindow(record->sdlWindow);
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT& rect = record->rect;
    // Flagged parts are taken from the stored rect. SWP_NOSIZE on {10,20,650,500} moved to (0,0)
    // gives {0,0,640,480}.
    if (flags & SWP_NOMOVE) {
        x = rect.left;
        y = rect.top;
    }
    if (flags & SWP_NOSIZE) {
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
    }
    rect = {x, y, x + width, y + height};
    if (SDL_Window* sdl = record->adopted ? nullptr : record->sdlWindow) {
        SDL_SetWindowPosition(sdl, x, y);
        SDL_SetWindowSize(sdl, width, height);
        // Only HWND_TOPMOST changes the stacking; every other insertAfter value leaves it alone.
        if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOPMOST)
            SDL_SetWindowAlwaysOnTop(sdl, SDL_TRUE);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    if (record == nullptr || rect == nullptr)
        return FALSE;
    *rect = record->rect;
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    if (record == nullptr || rect == nullptr)
        return FALSE;
    *rect = {0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    if (record == nullptr || point == nullptr)
        return FALSE;
    // Subtracts the window's origin; the frame is not accounted for, matching GetClientRect.
    point->x -= record->rect.left;
    point->y -= record->rect.top;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD, BOOL)
{
    return rect != nullptr;
}

LONG GetWindowLongA(HWND window, int index)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    if (record == nullptr)
        return 0;
    if (index == GWL_STYLE)
        return LONG(record->style);
    if (index == GWL_EXSTYLE)
        return LONG(record->exStyle);
    return 0;
}

HWND FindWindowA(LPCSTR className, LPCSTR title)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Returns the first match in handle order; a null class or title matches any value.
    for (auto& [handle, record] : Windows()) {
        if (className != nullptr && record.className != className)
            continue;
        if (title != nullptr && record.title != title)
            continue;
        return handle;
    }
    return nullptr;
}

HWND GetParent(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    return record != nullptr ? record->parent : nullptr;
}

int GetWindowTextA(HWND window, LPSTR text, int size)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    // Handles not in the table are passed on to GetForeignWindowText.
    if (record == nullptr)
        return GetForeignWindowText(window, text, size);
    if (text == nullptr || size <= 0)
        return 0;
    // The text is truncated to size-1 characters. The title "Hello" with size 4 copies "Hel" and
    // returns 3.
    const int length = std::min(int(record->title.size()), size - 1);
    std::memcpy(text, record->title.data(), size_t(length));
    text[length] = '\0';
    return length;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    if (record == nullptr)
        return FALSE;
    record->title = text != nullptr ? text : "";
    if (record->sdlWindow != nullptr && !record->adopted)
        SDL_SetWindowTitle(record->sdlWindow, record->title.c_str());
    return TRUE;
}

int ShowCursor(BOOL show)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    g_CursorCount += show ? 1 : -1;
    ApplyCursor();
    return g_CursorCount;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    HCURSOR previous = g_Cursor;
    g_Cursor = cursor;
    ApplyCursor();
    return previous;
}

BOOL GetCursorPos(LPPOINT point)
{
    if (point == nullptr)
        return FALSE;
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // With video the position is read fresh from SDL; without it, the last value given to
    // SetCursorPos is returned.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        int x = 0;
        int y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        g_CursorPosition = {x, y};
    }
    *point = g_CursorPosition;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // The position is stored before the warp, so it is kept even if the warp fails.
    g_CursorPosition = {x, y};
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_WarpMouseGlobal(x, y) != 0)
        return FALSE;
    return TRUE;
}

namespace Platform {

bool SetWindowIconPixels(HWND window, int width, int height, const DWORD* pixels)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = WindowTable::Find(window);
    if (record == nullptr || pixels == nullptr || width <= 0 || height <= 0)
        return false;
    if (record->sdlWindow == nullptr || record->adopted)
        return true;  // nothing shows an icon
    // The surface wraps the caller's pixels without copying them, as 32-bit ARGB rows of width*4
    // bytes.
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<DWORD*>(pixels), width, height, 32, width * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
    if (image == nullptr)
        return false;
    SDL_SetWindowIcon(record->sdlWindow, image);
    SDL_FreeSurface(image);
    return true;
}

bool MakeDesktopWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    // Only an X11 window can be marked. The desktop flag is set only after marking succeeds, and
    // ShowWindow uses it.
    if (record == nullptr || record->sdlWindow == nullptr || !X11::MarkAsDesktop(NativeWindowOf(record->sdlWindow)))
        return false;
    record->desktop = true;
    return true;
}

unsigned long GetNativeWindow(HWND window)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    SWindow* record = Find(window);
    return record != nullptr && record->sdlWindow != nullptr ? NativeWindowOf(record->sdlWindow) : 0;
}

HWND AdoptNativeWindow(unsigned long nativeWindow, std::string& error)
{
    if (!HasVideo()) {
        error = "no display server";
        return nullptr;
    }
    HWND window = AdoptForeignWindow(nativeWindow, error);
    if (window == nullptr)
        return nullptr;
    // Its owner may destroy it at any time (a screensaver host does when it stops the screensaver).
    if (!X11::WatchForDestruction(nativeWindow))
        ReportDiagnostic("AdoptNativeWindow: the destruction of window 0x%lx will go unnoticed\n", nativeWindow);
    SWindow record;
    record.adopted = true;
    record.foreignWindow = nativeWindow;
    record.sdlWindow = FindRegisteredWindow(window);
    record.visible = true;
    // The rect is taken from SDL's view of the adopted window.
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(record.sdlWindow, &x, &y);
    SDL_GetWindowSize(record.sdlWindow, &width, &height);
    record.rect = {x, y, x + width, y + height};
    record.style = WS_VISIBLE;
    // The record is stored only after the SDL queries, under the lock.
    std::lock_guard<std::recursive_mutex> lock(Lock());
    WindowTable::Windows()[window] = record;
    return window;
}

unsigned long ParseNativeWindowId(const std::string& text)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // The whole text must be consumed and must begin with a digit, which rejects the leading
    // spaces and signs that strtoull accepts. Base 0 accepts a 0x prefix for hex and a leading 0
    // for octal. "12abc", "-5" and values above 32 bits all give 0.
    const bool whole = !text.empty() && *end == '\0' && (std::isdigit(static_cast<unsigned char>(text[0])) != 0);
    return whole && value <= std::numeric_limits<uint32_t>::max() ? static_cast<unsigned long>(value) : 0;
}

void SetWindowProcedure(HWND window, WNDPROC procedure)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // An unknown handle is ignored without reporting an error.
    if (SWindow* record = WindowTable::Find(window))
        record->procedure = procedure;
}

bool HasVideo()
{
    // The first call here is what starts video.
    return WindowTable::StartVideo();
}

std::string GetVideoFailure()
{
    return WindowTable::VideoFailure();
}

}  // namespace Platform
