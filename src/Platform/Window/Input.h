// The user's input as the program sees it apart from window messages: the time of the last input, and
// the mouse's relative movement (what DirectInput's system mouse reports).
#pragma once

#include "Platform/Win32/WinTypes.h"

typedef struct tagLASTINPUTINFO {
    UINT cbSize;
    DWORD dwTime;  // GetTickCount of the last input
} LASTINPUTINFO, *PLASTINPUTINFO;

// The user's last input anywhere on the display (the power area's idle counter); where the system cannot
// tell, the last key or mouse input that reached the program's windows, or the program's start.
BOOL GetLastInputInfo(PLASTINPUTINFO info);

// A key or mouse button (virtual-key code) as the program's windows last saw it: bit 15 set while held,
// bit 0 set while toggled on (Caps Lock; any key toggles with each press). Keys outside 0 to 255 are 0.
SHORT GetKeyState(int virtualKey);

namespace Platform {

// Relative movement of the mouse over the program's windows and wheel clicks (in WHEEL_DELTA units).
struct SMouseMotion {
    LONG x = 0;
    LONG y = 0;
    LONG wheel = 0;
};

// True once a pointer reports to the program (its windows are shown by a display server).
bool HasMouse();
// The movement since the previous take, or since the first window showed; zero without a mouse.
SMouseMotion TakeMouseMotion();
// The buttons held: bit 0 left, 1 right, 2 middle.
DWORD GetMouseButtons();
// What the display server's events add; tests stand in for them after MarkMouseAvailable.
void AddMouseMotion(LONG x, LONG y, LONG wheel);
void SetMouseButton(int button, bool down);
void MarkMouseAvailable(bool available);
// What the display server's key events report (virtual-key codes); tests stand in for them. A press of a
// key that was up toggles it.
void SetKeyDown(int virtualKey, bool down);
void SetKeyToggled(int virtualKey, bool toggled);
// Called for every key or mouse event of the display server.
void NoteUserInput();

}  // namespace Platform
