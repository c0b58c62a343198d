// Window messages and the program's message queue.
//
// One queue serves the whole process, read by the thread that runs the windows (the main thread). Messages
// posted from any thread join it in order; PeekMessageA first turns what the display server reported for
// our windows (close buttons, keys, mouse, focus, size) into the WM_* messages below; a request to end the
// program (SIGINT, SIGTERM) becomes WM_CLOSE to its first window. Sent messages call
// the window procedure at once on the calling thread, which must be the main thread.
#pragma once

#include "Platform/Win32/WinTypes.h"

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// A timer's procedure: window (null for a thread timer), WM_TIMER, the timer's identifier, GetTickCount.
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *LPMSG;

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_SETICON 0x0080
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_NCACTIVATE 0x0086
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
#define WM_POWERBROADCAST 0x0218
// The desktop's compositing manager came or went (posted by the wallpaper's desktop watch).
#define WM_DWMCOMPOSITIONCHANGED 0x031E
#define WM_USER 0x0400
#define WM_APP 0x8000

// wParam of WM_ACTIVATE; ICON_* of WM_SETICON; SIZE_* of WM_SIZE; button flags of mouse messages.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define ICON_SMALL 0
#define ICON_BIG 1
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define WHEEL_DELTA 120

// wParam of WM_SYSCOMMAND (the low four bits are the system's own and are masked off by callers that care).
// SC_MONITORPOWER's lParam: -1 on, 1 low power, 2 off.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_SCREENSAVE 0xF140
#define SC_MONITORPOWER 0xF170

// Results of WM_NCHITTEST and WM_MOUSEACTIVATE.
#define HTTRANSPARENT (-1)
#define HTCLIENT 1
#define MA_ACTIVATE 1
#define MA_NOACTIVATE 3

// wParam of WM_POWERBROADCAST; PBT_POWERSETTINGCHANGE's lParam points to a POWERBROADCAST_SETTING.
#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_POWERSETTINGCHANGE 0x8013

// lParam of WM_WINDOWPOSCHANGING: the position the window is about to take, which the procedure may change.
typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS;

// Posts to every top-level window of the program.
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF)))

// PeekMessageA: leave the message in the queue, or take it out.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<SHORT>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<SHORT>(HIWORD(lp))))

// The next message for the window (null: any window or none), optionally taken out. Messages whose number
// lies outside [filterMin, filterMax] are passed over unless both are 0. WM_QUIT comes once every message
// posted before it has been read.
BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Key messages need no translation into characters here; always FALSE.
BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of the message's window; 0 for a message without a window.
LRESULT DispatchMessageA(const MSG* msg);
// Any thread. FALSE (ERROR_INVALID_WINDOW_HANDLE) for a window that does not exist; a null window posts
// a message for the thread that reads the queue.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Does not wait for the procedure: the message is posted (to every top-level window for HWND_BROADCAST).
BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// A timer that comes due every `elapse` milliseconds (at least 10) as WM_TIMER {window, timer id, procedure}
// from PeekMessageA, once nothing else waits in the queue; DispatchMessageA calls the procedure when there
// is one, else the window's. Due ticks do not pile up: one WM_TIMER stands for all that were missed. A
// window's timer keeps `id` (setting it again restarts it); without a window the id is ignored and a new
// one returned. 0 for a window that does not exist.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);
// The same name gives the same number (0xC000 to 0xFFFF) in every process of the program; 0 for an empty
// name.
UINT RegisterWindowMessageA(LPCSTR name);
// What a window does with a message its procedure leaves alone: WM_CLOSE destroys the window,
// WM_ERASEBKGND reports the background erased, WM_NCHITTEST finds the client area, WM_SYSCOMMAND
// SC_MONITORPOWER sets the monitor's power (through the power area); everything else is 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
