#include "Platform/OpenGL/GlMemory.h"

// GLX and Xlib are reached here alone: their macros (None, Bool, Status) would clash elsewhere.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <epoxy/glx.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "Platform/Display/DisplayOutputs.h"
#include "Platform/OpenGL/GlContext.h"

namespace Platform::GL {

namespace {

uint64_t ReadKiB(GLenum query)
{
    GLint values[4] = {};
    glGetIntegerv(query, values);
    return values[0] > 0 ? uint64_t(values[0]) : 0;
}

// GLX_MESA_query_renderer's video memory (megabytes) of the current GLX context on the window's display;
// 0 when the window is not on X11 or its GLX does not offer the query.
uint64_t ReadRendererKiB(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    Display* display = info.info.x11.display;
    unsigned int megabytes = 0;
    if (!epoxy_has_glx(display) || glXGetCurrentContext() == nullptr ||
        !epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_query_renderer") ||
        !glXQueryCurrentRendererIntegerMESA(GLX_RENDERER_VIDEO_MEMORY_MESA, &megabytes))
        return 0;
    return uint64_t(megabytes) * 1024;
}

SGlMemoryReport ReadReport(SDL_Window* window)
{
    SGlMemoryReport report = ReadGlMemoryReport();
    report.rendererKiB = ReadRendererKiB(window);
    return report;
}

// A hidden window with a context as the device makes one on a display server; null when none can be made.
struct SHiddenWindow {
    SDL_Window* window = nullptr;
    std::unique_ptr<GlContext> context;
    ~SHiddenWindow()
    {
        context.reset();
        if (window != nullptr)
            SDL_DestroyWindow(window);
    }
};

// Empty when no window or context can be made there (the device then draws headless too).
std::optional<uint64_t> QueryOnDisplayServer()
{
    if (!StartSdlVideo())
        return std::nullopt;
    std::optional<uint64_t> bytes;
    {
        SHiddenWindow hidden;
        hidden.window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        std::string error;
        if (hidden.window != nullptr)
            hidden.context = CreateWindowContext(hidden.window, error);
        if (hidden.context)
            bytes = AdapterMemoryFromReport(ReadReport(hidden.window), SystemMemoryBytes());
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return bytes;
}

uint64_t QueryHeadless()
{
    std::string error;
    std::unique_ptr<GlContext> context = CreateHeadlessContext(error);
    return context ? AdapterMemoryFromReport(ReadReport(nullptr), SystemMemoryBytes()) : 0;
}

}  // namespace

SGlMemoryReport ReadGlMemoryReport()
{
    SGlMemoryReport report;
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info")) {
        report.dedicatedKiB = ReadKiB(GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX);
        report.freeKiB = ReadKiB(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX);
    } else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        report.freeKiB = ReadKiB(GL_TEXTURE_FREE_MEMORY_ATI);
    }
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    report.softwareRasterizer = renderer != nullptr && IsSoftwareRenderer(renderer);
    return report;
}

bool IsSoftwareRenderer(const std::string& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (renderer.find(name) != std::string::npos)
            return true;
    return false;
}

uint64_t AdapterMemoryFromReport(const SGlMemoryReport& report, uint64_t systemBytes)
{
    for (uint64_t kib : {report.rendererKiB, report.dedicatedKiB, report.freeKiB})
        if (kib > 0)
            return kib * 1024;
    return report.softwareRasterizer ? systemBytes : 0;
}

uint64_t SystemMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

uint64_t QueryRendererMemory()
{
    GlContext* previous = GlContext::Current();
    std::optional<uint64_t> bytes;
    if (HasDisplayServer())
        bytes = QueryOnDisplayServer();
    if (!bytes)
        bytes = QueryHeadless();
    if (previous != nullptr)
        previous->MakeCurrent();
    return *bytes;
}

}  // namespace Platform::GL
