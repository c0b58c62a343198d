// What an OpenGL driver tells of the memory it renders from. Drivers report it in different ways: Mesa's
// GLX_MESA_query_renderer gives the adapter's video memory, NVIDIA's GL_NVX_gpu_memory_info its dedicated
// and its free memory, AMD's GL_ATI_meminfo the free texture memory; a software rasteriser (Mesa's
// llvmpipe or softpipe) renders from system memory and reports nothing on EGL.
#pragma once

#include <cstdint>
#include <string>

namespace Platform::GL {

// One driver's answers, in kilobytes (1024 bytes); 0 where the driver gives none.
struct SGlMemoryReport {
    uint64_t rendererKiB = 0;   // the adapter's video memory (GLX_MESA_query_renderer)
    uint64_t dedicatedKiB = 0;  // dedicated video memory (GL_NVX_gpu_memory_info)
    uint64_t freeKiB = 0;       // free video memory (GL_NVX_gpu_memory_info, else GL_ATI_meminfo)
    bool softwareRasterizer = false;
};

// Reads the report of the driver behind the current context.
SGlMemoryReport ReadGlMemoryReport();

// True for the renderer names (GL_RENDERER) of Mesa's software rasterisers.
bool IsSoftwareRenderer(const std::string& renderer);

// The adapter's memory in bytes from a report: the driver's own figure of its video memory, else its dedicated
// memory, else its free memory (less than it holds, but a measured floor); a software rasteriser may use the
// machine's memory (systemBytes), as Mesa's own renderer query counts it. 0 when the report tells nothing.
uint64_t AdapterMemoryFromReport(const SGlMemoryReport& report, uint64_t systemBytes);

// The machine's physical memory in bytes.
uint64_t SystemMemoryBytes();

// The memory in bytes of the adapter that renders this process's pictures: asked of a context made as the
// device would make it (on a hidden window when a display server is reachable, else headless) and destroyed
// again; the context current before is current again afterwards. 0 when no context can be made or its driver
// tells nothing.
uint64_t QueryRendererMemory();

}  // namespace Platform::GL
