// The benchmarks of the OpenGL device in one program:
//
//   quillmere-gl-bench [--rounds N] [--draws N] [measurement [scenario...]]
//
//   draws [fixed-function|shaders]  CPU per draw call, device against raw OpenGL (--draws per round)
//   layers                          four blended 1280 x 720 layers, frame rate against raw OpenGL
//   first-pixel                     a new fixed-function key or shader pair to its first pixel, against raw OpenGL
//   device [Google Benchmark options]  the device alone: one draw call with state changes, the demo scene
//
// Without a measurement it runs draws, layers and first-pixel. --rounds sets the rounds of each side
// (each measurement has its own default); the best round of each side counts.
#include "BenchSupport.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/ShaderTranslator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Usage()
{
    std::fprintf(stderr, "usage: quillmere-gl-bench [--rounds N] [--draws N] "
                         "[draws [fixed-function|shaders] | layers | first-pixel | device [benchmark options]]\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // Neither side may find its programs in the driver's cache from an earlier run.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    Bench::Setup setup;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            setup.options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--draws") == 0 && i + 1 < argc)
            setup.options.draws = std::max(1, std::atoi(argv[++i]));
        else {
            Usage();
            return 2;
        }
    }
    const std::string measurement = i < argc ? argv[i++] : "";
    const std::vector<std::string> rest(argv + i, argv + argc);
    if (!measurement.empty() && measurement != "draws" && measurement != "layers" && measurement != "first-pixel" &&
        measurement != "device") {
        Usage();
        return 2;
    }
    Platform::Shaders::InstallShaderTranslator();
    const auto direct3d = TComRef<IDirect3D9>::Adopt(Platform::GL::CreateOpenGLDirect3D());
    setup.direct3d = direct3d.Get();
    if (measurement == "device") {
        // Google Benchmark reads the program's name and its own options.
        std::vector<char*> arguments{argv[0]};
        for (int j = i; j < argc; ++j)
            arguments.push_back(argv[j]);
        Bench::DeviceBenchmarks(setup, int(arguments.size()), arguments.data());
    }
    if (measurement.empty() || measurement == "draws")
        Bench::DrawCosts(setup, rest);
    if (measurement.empty() || measurement == "layers")
        Bench::BlendedLayers(setup);
    if (measurement.empty() || measurement == "first-pixel")
        Bench::FirstPixels(setup);
    return 0;
}
