/*
 * Keeps the program's own view of keyboard and mouse input in globals under a single mutex. The
 * display server's events, or tests, feed it through the Platform setters: mouse motion
 * accumulates until TakeMouseMotion drains it, buttons are a bit mask, and keys keep held and
 * toggled flags per virtual-key code. GetLastInputInfo prefers the power system's idle counter and
 * falls back to the tick of the last input recorded here.
 */
#include "Platform/Window/Input.h"

#include <array>
#include <mutex>

#include "Platform/Power/Power.h"
#include "Platform/Win32/Errors.h"
#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/Time.h"

namespace {

// Guards every global below, including the tick in OwnLastInput.
std::mutex g_Lock;
bool g_MouseAvailable = false;
Platform::SMouseMotion g_Motion;
DWORD g_Buttons = 0;
std::array<bool, 256> g_KeysDown{};
std::array<bool, 256> g_KeysToggled{};

bool IsKey(int virtualKey)
{
    return virtualKey >= 0 && virtualKey < 256;
}

// The button bit of GetMouseButtons for the mouse's virtual keys; -1 for other keys.
int ButtonOf(int virtualKey)
{
    switch (virtualKey) {
    case 0x01:
        return 0;
    case 0x02:
        return 1;
    case 0x04:
        return 2;
    default:
        return -1;
    }
}

// The program's start stands for the last input until one arrives.
DWORD& OwnLastInput()
{
    // Captured the first time OwnLastInput runs, as a function-local static.
    static DWORD tick = GetTickCount();
    return tick;
}

}  // namespace

BOOL GetLastInputInfo(PLASTINPUTINFO info)
{
    if (info == nullptr || info->cbSize != sizeof(LASTINPUTINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD idle = 0;
    if (Platform::GetPowerSystem().GetIdleMilliseconds(idle)) {
        // Unsigned arithmetic wraps with the tick count. A tick of 5,000 and 2,000 ms idle give
        // 3,000.
        info->dwTime = GetTickCount() - idle;
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(g_Lock);
    info->dwTime = OwnLastInput();
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    if (!IsKey(virtualKey))
        return 0;
    std::lock_guard<std::mutex> lock(g_Lock);
    const int button = ButtonOf(virtualKey);
    // Mouse buttons are read from the button mask, not from the key arrays.
    const bool down = button >= 0 ? (g_Buttons & (DWORD(1) << button)) != 0 : g_KeysDown[size_t(virtualKey)];
    // 0x8000 sets the sign bit, so a held key reads negative.
    return SHORT((down ? 0x8000 : 0) | (g_KeysToggled[size_t(virtualKey)] ? 1 : 0));
}

namespace Platform {

bool HasMouse()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_MouseAvailable;
}

SMouseMotion TakeMouseMotion()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    SMouseMotion motion = g_Motion;
    // Cleared so the next take sees only newer movement.
    g_Motion = SMouseMotion{};
    return motion;
}

void AddMouseMotion(LONG x, LONG y, LONG wheel)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    // Movement is dropped until a mouse is marked available.
    if (!g_MouseAvailable)
        return;
    g_Motion.x += x;
    g_Motion.y += y;
    g_Motion.wheel += wheel;
}

DWORD GetMouseButtons()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    return g_Buttons;
}

void SetMouseButton(int button, bool down)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    // button must be 0 to 31 for the shift.
    const DWORD bit = DWORD(1) << button;
    g_Buttons = down ? (g_Buttons | bit) : (g_Buttons & ~bit);
}

void MarkMouseAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(g_Lock);
    g_MouseAvailable = available;
    // Any change of availability also discards pending motion and buttons.
    g_Motion = SMouseMotion{};
    g_Buttons = 0;
}

void SetKeyDown(int virtualKey, bool down)
{
    if (!IsKey(virtualKey))
        return;
    std::lock_guard<std::mutex> lock(g_Lock);
    // Only a press of a key that was up toggles it, so repeated down reports do not.
    if (down && !g_KeysDown[size_t(virtualKey)])
        g_KeysToggled[size_t(virtualKey)] = !g_KeysToggled[size_t(virtualKey)];
    g_KeysDown[size_t(virtualKey)] = down;
}

void SetKeyToggled(int virtualKey, bool toggled)
{
    if (!IsKey(virtualKey))
        return;
    std::lock_guard<std::mutex> lock(g_Lock);
    g_KeysToggled[size_t(virtualKey)] = toggled;
}

void NoteUserInput()
{
    std::lock_guard<std::mutex> lock(g_Lock);
    // GetTickCount is called under the lock, so the store cannot race GetLastInputInfo's read.
    OwnLastInput() = GetTickCount();
}

}  // namespace Platform
