// OpenGL contexts the Direct3D 9 layer draws with: a headless one on Mesa's surfaceless EGL platform and one
// on an SDL2 window (created by us or adopted from a foreign X11 window). Every context is an OpenGL 3.3+
// core context; the device renders into its own framebuffer objects and only copies the finished frame to
// the window, so the window's default framebuffer is touched by Present alone.
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace Platform::GL {

class GlContext {
public:
    virtual ~GlContext() = default;

    // Makes the context current on this thread (cheap when it already is).
    bool MakeCurrent();
    // Makes the context current with another window of the same pixel format as drawable (extra swap chains).
    virtual bool MakeCurrentOn(SDL_Window* window) = 0;
    virtual void SwapBuffers(SDL_Window* window) = 0;
    // Size of the window's drawable in pixels; 0 x 0 for a headless context.
    virtual void GetDrawableSize(SDL_Window* window, int& width, int& height) const = 0;
    virtual void SetSwapInterval(int interval) = 0;

    static GlContext* Current();

protected:
    virtual bool DoMakeCurrent() = 0;
    static void SetCurrent(GlContext* context);
};

// True when DISPLAY or WAYLAND_DISPLAY names a display server; without one every context is headless.
bool HasDisplayServer();

// A context without any window, for rendering into framebuffer objects only. Null on failure, with the
// reason in error.
std::unique_ptr<GlContext> CreateHeadlessContext(std::string& error);

// A context on an SDL window that was created with SDL_WINDOW_OPENGL (or adopted with the foreign-window
// OpenGL hint). The window stays the caller's.
std::unique_ptr<GlContext> CreateWindowContext(SDL_Window* window, std::string& error);

}  // namespace Platform::GL
