// The layer's own records of windows and the process-wide message queue, shared by its source files.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "Platform/Window/Messages.h"
#include "Platform/Win32/WinTypes.h"

struct SDL_Window;
union SDL_Event;

namespace Platform::WindowTable {

struct SWindow {
    std::string className;
    std::string title;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};
    HWND parent = nullptr;
    HICON icon = nullptr;
    bool visible = false;
    bool adopted = false;             // a window of another program: released, never destroyed
    unsigned long foreignWindow = 0;  // the adopted window's X11 id
    bool desktop = false;             // part of the desktop: kept below every other window
    SDL_Window* sdlWindow = nullptr;
};

// Guards the window map and the queue; window procedures are never called with it held.
std::recursive_mutex& Lock();
std::map<HWND, SWindow>& Windows();
// Null when the window does not exist. Call with the lock held.
SWindow* Find(HWND window);
HWND FindBySdlId(uint32_t sdlWindowId);
HWND NewHandle();

std::deque<MSG>& Queue();
void Post(const MSG& msg);
// Forgets the queued messages of a destroyed window.
void DropMessagesOf(HWND window);

// Starts SDL's video once (when a display server is set) and keeps it for the process; false without one.
bool StartVideo();
// Why StartVideo found no display server, when one was named; empty otherwise.
const std::string& VideoFailure();
// The title of another program's window named by GetForegroundWindow; 0 for any other handle.
int GetForeignWindowText(HWND window, LPSTR text, int size);

// Turns the display server's events for our windows into posted messages.
void PumpVideoEvents();

}  // namespace Platform::WindowTable
