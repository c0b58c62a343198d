/*
 * Creates the OpenGL 3.3 core contexts and keeps a thread-local record of which one this thread
 * has current. CreateHeadlessContext binds an EGL context without any surface on a process-wide
 * surfaceless display. CreateWindowContext asks SDL for a double-buffered context on the given
 * window with no depth or stencil. Both functions make the new context current before returning
 * it, and return null with the reason in error when any step fails. The MakeCurrent shortcut
 * relies on t_current, so every method that binds or unbinds a context updates it too.
 */
#include "Platform/OpenGL/GlContext.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>

#include <cstdlib>
#include <mutex>

#include "Platform/Display/DisplayRegistry.h"

namespace Platform::GL {

namespace {

// MakeCurrent and MakeCurrentOn trust this record, so binding a context by any other route leaves
// it stale.
thread_local GlContext* t_current = nullptr;

// The surfaceless display is initialised once per process and never terminated: Mesa keeps per-display
// state that other contexts of the process may still use.
EGLDisplay SurfacelessDisplay(std::string& error)
{
    static std::once_flag once;
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::string initError;
    // Only the first caller initialises; later callers get the same display and the same error
    // text, so a failed initialisation is never retried.
    std::call_once(once, [] {
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
            initError = "EGL_MESA_platform_surfaceless is not available";
            return;
        }
        EGLDisplay candidate = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (candidate == EGL_NO_DISPLAY || !eglInitialize(candidate, &major, &minor)) {
            initError = "eglInitialize failed on the surfaceless platform";
            return;
        }
        display = candidate;
    });
    error = initError;
    return display;
}

class EglContext final : public GlContext {
public:
    EglContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~EglContext() override
    {
        // Unbinds only when this thread has the context current, and clears the record so it never
        // points at a destroyed context.
        if (Current() == this) {
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            SetCurrent(nullptr);
        }
        eglDestroyContext(m_display, m_context);
    }
    // There is no surface, so the window argument is ignored and this is plain MakeCurrent;
    // swapping, size and interval do nothing.
    bool MakeCurrentOn(SDL_Window*) override { return MakeCurrent(); }
    void SwapBuffers(SDL_Window*) override {}
    void GetDrawableSize(SDL_Window*, int& width, int& height) const override { width = height = 0; }
    void SetSwapInterval(int) override {}

protected:
    bool DoMakeCurrent() override
    {
        return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    }

private:
    EGLDisplay m_display;
    EGLContext m_context;
};

class SdlContext final : public GlContext {
public:
    // m_drawable is the window the context is bound to, starting as its own window.
    SdlContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_drawable(window), m_context(context) {}
    ~SdlContext() override
    {
        if (Current() == this) {
            // Unbinds from the window last bound, which may be another swap chain's window.
            SDL_GL_MakeCurrent(m_drawable, nullptr);
            SetCurrent(nullptr);
        }
        SDL_GL_DeleteContext(m_context);
    }
    bool MakeCurrentOn(SDL_Window* window) override
    {
        if (window == nullptr)
            window = m_window;
        // Skips the switch only when both the context and the window match; the same context on
        // another window still needs SDL_GL_MakeCurrent.
        if (Current() == this && m_drawable == window)
            return true;
        if (SDL_GL_MakeCurrent(window, m_context) != 0)
            return false;
        m_drawable = window;
        SetCurrent(this);
        return true;
    }
    void SwapBuffers(SDL_Window* window) override { SDL_GL_SwapWindow(window ? window : m_window); }
    void GetDrawableSize(SDL_Window* window, int& width, int& height) const override
    {
        SDL_Window* target = window ? window : m_window;
        // A window that GetForeignWindowSize knows reports its size that way; for any other window
        // SDL's drawable size in pixels is used.
        if (!GetForeignWindowSize(target, width, height))
            SDL_GL_GetDrawableSize(target, &width, &height);
    }
    void SetSwapInterval(int interval) override
    {
        // The swap interval belongs to the current context, so the context is bound first; when
        // binding fails the interval stays as it was.
        if (MakeCurrent())
            SDL_GL_SetSwapInterval(interval);
    }

protected:
    bool DoMakeCurrent() override
    {
        // When MakeCurrent does rebind, the context goes back to its own window, not to the last
        // window MakeCurrentOn chose.
        if (SDL_GL_MakeCurrent(m_window, m_context) != 0)
            return false;
        m_drawable = m_window;
        return true;
    }

private:
    SDL_Window* m_window;
    SDL_Window* m_drawable;
    SDL_GLContext m_context;
};

}  // namespace

GlContext* GlContext::Current()
{
    return t_current;
}
void GlContext::SetCurrent(GlContext* context)
{
    t_current = context;
}

bool GlContext::MakeCurrent()
{
    // When the context is already current, no driver call is made and the drawable stays as it
    // was.
    if (t_current == this)
        return true;
    if (!DoMakeCurrent())
        return false;
    t_current = this;
    return true;
}

bool HasDisplayServer()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty does not count as a display server.
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::unique_ptr<GlContext> CreateHeadlessContext(std::string& error)
{
    EGLDisplay display = SurfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    // EGL binds the API per thread, so each call binds it before creating the context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "eglBindAPI(EGL_OPENGL_API) failed";
        return nullptr;
    }
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // EGL_NO_CONFIG_KHR creates the context without a config, since it never draws to a surface.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        error = "eglCreateContext failed (OpenGL 3.3 core)";
        return nullptr;
    }
    auto result = std::make_unique<EglContext>(display, context);
    // On failure, returning null destroys the new EglContext, whose destructor destroys the EGL
    // context.
    if (!result->MakeCurrent()) {
        error = "eglMakeCurrent failed";
        return nullptr;
    }
    return result;
}

std::unique_ptr<GlContext> CreateWindowContext(SDL_Window* window, std::string& error)
{
    if (window == nullptr) {
        error = "no window";
        return nullptr;
    }
    // SDL reads these attributes when the next context is created, so they must be set before
    // SDL_GL_CreateContext; they stay set afterwards.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window's framebuffer only receives finished frames; depth lives in our own targets.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        error = std::string("SDL_GL_CreateContext failed: ") + SDL_GetError();
        return nullptr;
    }
    auto result = std::make_unique<SdlContext>(window, context);
    if (!result->MakeCurrent()) {
        error = std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError();
        return nullptr;
    }
    return result;
}

}  // namespace Platform::GL
