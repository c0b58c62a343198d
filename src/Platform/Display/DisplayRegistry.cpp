/*
 * Keeps two process-wide maps under one mutex: window handles to SDL windows, and adopted SDL
 * windows to the size their owner last gave them. AdoptForeignWindow starts SDL video, wraps the
 * native window and registers the SDL window under a handle made from its own pointer.
 * ReleaseForeignWindow undoes these steps in reverse: it unregisters the window, drops its size,
 * destroys the wrapper and releases the video reference taken for it.
 */
#include "Platform/Display/DisplayRegistry.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "Platform/Display/DisplayOutputs.h"

namespace Platform {

namespace {

std::mutex g_lock;

// A function-local static is built on first use, so no static initialisation order matters.
std::unordered_map<HWND, SDL_Window*>& Windows()
{
    static std::unordered_map<HWND, SDL_Window*> windows;
    return windows;
}

struct SSize {
    int width;
    int height;
};

std::unordered_map<SDL_Window*, SSize>& ForeignSizes()
{
    static std::unordered_map<SDL_Window*, SSize> sizes;
    return sizes;
}

}  // namespace

void RegisterWindow(HWND window, SDL_Window* sdlWindow)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Windows()[window] = sdlWindow;
}

void UnregisterWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Windows().erase(window);
}

SDL_Window* FindRegisteredWindow(HWND window)
{
    if (window == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = Windows().find(window);
    return it != Windows().end() ? it->second : nullptr;
}

HWND AdoptForeignWindow(unsigned long nativeWindow, std::string& error)
{
    if (!StartSdlVideo()) {
        error = std::string("SDL video: ") + SDL_GetError();
        return nullptr;
    }
    // The hint is set before SDL_CreateWindowFrom so the wrapper is created able to show OpenGL.
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    // The X11 window id is an integer and is widened into the pointer that SDL expects.
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(nativeWindow)));
    if (window == nullptr) {
        error = std::string("SDL_CreateWindowFrom: ") + SDL_GetError();
        // Drops the video reference that StartSdlVideo took, since no window now holds it.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Using the SDL window pointer as the handle gives each adopted window its own distinct
    // handle.
    HWND handle = reinterpret_cast<HWND>(window);
    RegisterWindow(handle, window);
    return handle;
}

void ReleaseForeignWindow(HWND window)
{
    // An unknown handle, or one already released, returns here, so each adoption gives up its
    // video reference only once.
    SDL_Window* sdlWindow = FindRegisteredWindow(window);
    if (sdlWindow == nullptr)
        return;
    UnregisterWindow(window);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        ForeignSizes().erase(sdlWindow);
    }
    SDL_DestroyWindow(sdlWindow);  // leaves the foreign window itself to its owner
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SetForeignWindowSize(SDL_Window* window, int width, int height)
{
    std::lock_guard<std::mutex> lock(g_lock);
    ForeignSizes()[window] = {width, height};
}

bool GetForeignWindowSize(SDL_Window* window, int& width, int& height)
{
    std::lock_guard<std::mutex> lock(g_lock);
    const auto it = ForeignSizes().find(window);
    if (it == ForeignSizes().end())
        return false;
    width = it->second.width;
    height = it->second.height;
    return true;
}

}  // namespace Platform
