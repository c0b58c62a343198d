// Windows of the program over SDL2. A window of class and style as the Windows calls take them becomes a
// borderless SDL window able to show OpenGL (WS_POPUP; a caption asks for a frame), kept above others with
// WS_EX_TOPMOST, and registered in the display registry so that a Direct3D device presents into it.
//
// Without a display server (no DISPLAY or WAYLAND_DISPLAY, or SDL's video cannot start) windows are
// virtual: they keep their class, procedure, rectangle and messages, and a device created on one draws
// headless at its back buffer's size.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Window/Messages.h"
#include "Platform/Win32/WinTypes.h"

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_TOOLWINDOW 0x00000080u

#define CW_USEDEFAULT (static_cast<int>(0x80000000))

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOW 5
#define SW_SHOWNA 8
#define SW_MINIMIZE 6
#define SW_RESTORE 9

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u

#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

// Stock objects and system cursors and icons of the class record; the window layer paints nothing itself.
#define BLACK_BRUSH 4
#define IDC_ARROW (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32512)))
HBRUSH GetStockObject(int object);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);

// Registers a class for this process; 0 (ERROR_CLASS_ALREADY_EXISTS) when the name is taken, otherwise a
// non-zero atom. UnregisterClassA forgets it.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
// False when no class of that name is registered; else the class record.
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* windowClass);

// Creates a window of a registered class; x, y are on the virtual desktop (CW_USEDEFAULT: centred on the
// first monitor). The procedure receives WM_CREATE before the call returns. Null when the class is unknown
// or the display server refuses the window (the reason goes to stderr).
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY and WM_NCDESTROY, then removes the window; its queued messages are dropped.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL UpdateWindow(HWND window);
// Nothing waits to be painted here (windows are drawn by their devices); TRUE for a window that exists.
BOOL ValidateRect(HWND window, const RECT* rect);
// Minimises the window (it is not destroyed).
BOOL CloseWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Rectangles on the virtual desktop and of the client area (origin 0, 0). Windows have no frame of their
// own here: the client area is the whole window.
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
// Turns a point on the virtual desktop into the window's client coordinates.
BOOL ScreenToClient(HWND window, LPPOINT point);
// Leaves the rectangle as it is: the layer's windows are sized by their client area.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
LONG GetWindowLongA(HWND window, int index);
// A window of this process by class and title (either may be null to match any); null when none.
HWND FindWindowA(LPCSTR className, LPCSTR title);
HWND GetParent(HWND window);
// Also the title of another program's window that GetForegroundWindow named.
int GetWindowTextA(HWND window, LPSTR text, int size);
BOOL SetWindowTextA(HWND window, LPCSTR text);
// The window that has the keyboard: one of ours, else the display server's active window of another program
// (whose title GetWindowTextA reads); null when there is none or no display server.
HWND GetForegroundWindow();

// The mouse cursor over the program's windows: a show count as the Windows call keeps it (shown while 0 or
// more), and SetCursor with null hides it until a cursor is set again.
int ShowCursor(BOOL show);
HCURSOR SetCursor(HCURSOR cursor);
// The pointer's position on the virtual desktop. Without a display server the position is the program's
// own: where SetCursorPos last put it, (0, 0) at the start.
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

namespace Platform {

// The icon of a window from its pixels (0xAARRGGBB, top row first).
bool SetWindowIconPixels(HWND window, int width, int height, const DWORD* pixels);

// Adopts a window of another program by its X11 id (a screensaver host's or the settings program's
// preview) as a window of this layer that a device can present into and that receives WM_CLOSE and input
// like our own. Its procedure is DefWindowProcA until SetWindowProcedure gives another. Null, with the
// reason in error, when the window cannot be adopted. DestroyWindow lets go of it without destroying it;
// showing, hiding, moving, resizing and minimising leave it as its owner has it. When its owner resizes it,
// it takes the new size and receives WM_SIZE.
HWND AdoptNativeWindow(unsigned long nativeWindow, std::string& error);
// A window id as screensaver hosts write it ("0x2a00005", or decimal); 0 for anything else or an id beyond
// 32 bits.
unsigned long ParseNativeWindowId(const std::string& text);
void SetWindowProcedure(HWND window, WNDPROC procedure);

// Makes a window that is not shown yet part of the desktop, as a live wallpaper: the display server keeps it
// below all other windows, out of the task bar and the pager, and never gives it the keyboard. False when
// the display server has no such windows (no X server, or a virtual window).
bool MakeDesktopWindow(HWND window);
// The display server's own id of the window (an X11 window); 0 for a virtual window.
unsigned long GetNativeWindow(HWND window);

// True when windows are shown by a display server (false: the virtual windows above).
bool HasVideo();
// Why HasVideo is false although the environment names a display (DISPLAY, WAYLAND_DISPLAY): the named
// display that could not be opened. Empty when HasVideo is true or no display is named.
std::string GetVideoFailure();

}  // namespace Platform
