// The windows a Direct3D device may present into, by handle. The window layer registers each SDL window
// it creates able to show OpenGL, and the OpenGL device finds the one its presentation parameters name;
// neither knows the other.
#pragma once

#include "Platform/Win32/WinTypes.h"

#include <string>

struct SDL_Window;

namespace Platform {

// The SDL window must have been created with SDL_WINDOW_OPENGL. A handle registered again takes the new
// window.
void RegisterWindow(HWND window, SDL_Window* sdlWindow);
void UnregisterWindow(HWND window);
// Null for a null handle or one that was never registered (or was unregistered).
SDL_Window* FindRegisteredWindow(HWND window);

// Adopts a window of another program (an X11 window id, as a screensaver host passes it) as an SDL window
// able to show OpenGL, registers it and returns its handle; null with the reason in error on failure.
HWND AdoptForeignWindow(unsigned long nativeWindow, std::string& error);
// Unregisters an adopted window and lets go of SDL's hold on it (the window itself stays its owner's).
void ReleaseForeignWindow(HWND window);

// The size an adopted window has now, after its owner resized it: SDL keeps the size the window had when it
// was adopted. The window layer sets it; the OpenGL device presents at it.
void SetForeignWindowSize(SDL_Window* window, int width, int height);
// False when no size was set for the window since it was adopted.
bool GetForeignWindowSize(SDL_Window* window, int& width, int& height);

}  // namespace Platform
