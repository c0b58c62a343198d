// The window that has the keyboard. Ours are known by SDL's focus; another program's comes from the window
// manager's _NET_ACTIVE_WINDOW and gets an odd handle (ours are even) that GetWindowTextA can read.
#include <SDL2/SDL.h>

#include <cstring>
#include <mutex>
#include <string>

#include "Platform/Window/WindowTable.h"
#include "Platform/Window/Windows.h"
#include "Platform/Window/X11Connection.h"

using namespace Platform::WindowTable;

namespace {

bool IsForeignHandle(HWND window)
{
    return (reinterpret_cast<uintptr_t>(window) & 1u) != 0;
}

HWND ForeignHandle(unsigned long nativeWindow)
{
    return reinterpret_cast<HWND>((uintptr_t(nativeWindow) << 1) | 1u);
}

unsigned long NativeWindowOf(HWND window)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window) >> 1);
}

}  // namespace

HWND GetForegroundWindow()
{
    if (!StartVideo())
        return nullptr;
    if (SDL_Window* focus = SDL_GetKeyboardFocus()) {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (HWND ours = FindBySdlId(SDL_GetWindowID(focus)))
            return ours;
    }
    const unsigned long active = Platform::X11::ActiveWindow();
    return active != 0 ? ForeignHandle(active) : nullptr;
}

namespace Platform::WindowTable {

int GetForeignWindowText(HWND window, LPSTR text, int size)
{
    if (!IsForeignHandle(window) || text == nullptr || size <= 0)
        return 0;
    const std::string title = Platform::X11::WindowTitle(NativeWindowOf(window));
    const int length = std::min(int(title.size()), size - 1);
    std::memcpy(text, title.data(), size_t(length));
    text[length] = '\0';
    return length;
}

}  // namespace Platform::WindowTable
