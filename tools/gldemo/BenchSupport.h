// What the benchmarks of quillmere-gl-bench share: the clocks, best-of-rounds comparisons of the device
// against raw OpenGL, waiting for the device, assembling shaders and compiling raw OpenGL programs.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/OpenGL/GlContext.h"
#include "Platform/Win32/ComRef.h"

#include <epoxy/gl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Bench {

// The options every measurement reads.
struct Options {
    int rounds = 0;  // rounds of each side; 0 takes each measurement's own default
    int draws = 1000;
};

// What the measurements share: the Direct3D object with the shader translator installed, and the
// options. Each raw OpenGL side makes a headless context of its own (RawContext), of the same kind as the
// device's, so that no state set by one measurement reaches another.
struct Setup {
    IDirect3D9* direct3d = nullptr;
    Options options;

    int Rounds(int byDefault) const { return options.rounds > 0 ? options.rounds : byDefault; }
};

// Real time and CPU time of the calling thread and of the whole process (Mesa's software renderer
// rasterises on threads of its own), for the work measured or per unit of it.
struct Cost {
    double wall = 0.0;
    double thread = 0.0;
    double process = 0.0;

    Cost Per(double units) const { return {wall / units, thread / units, process / units}; }
};

// Runs work once and returns its cost. Each side has its own function, not inlined, so that a profiler
// can count one side alone (valgrind --tool=callgrind --toggle-collect='*MeasureDevice*').
Cost MeasureDevice(const std::function<void()>& work);
Cost MeasureRaw(const std::function<void()>& work);

// The best round of each side, rounds taking turns so that other work on the machine weighs on both
// alike; with warmUp the first round of each compiles what the driver compiles on first use and does not
// count.
struct Best {
    Cost device{1e30, 1e30, 1e30};
    Cost raw{1e30, 1e30, 1e30};
};
Best BestOfRounds(int rounds, bool warmUp, const std::function<Cost()>& device, const std::function<Cost()>& raw);

// Blocks until the device has finished everything it was given.
void Finish(IDirect3DDevice9* device);

// Assembled shader tokens; empty (and the errors printed) on failure.
std::vector<DWORD> Assemble(const std::string& text);

// Raw OpenGL shaders and programs; aPosition, aColor and aTexCoord are bound to attributes 0, 1 and 2
// where a shader does not place them itself. They exit on failure, as a broken raw side would make every
// figure meaningless.
GLuint CompileShader(GLenum stage, const std::string& source);
GLuint LinkProgram(GLuint vertexShader, GLuint pixelShader);
GLuint CompileProgram(const std::string& vertexSource, const std::string& pixelSource);

// The raw pixel stage of the lit, textured draws: the texel times the interpolated diffuse colour.
extern const char* const kRawTexturedPixelShader;

// A white material and one white directional light along +z, enabled: the fixed-function lighting of the
// lit draws.
void SetWhiteLighting(IDirect3DDevice9* device);

// A headless context for a raw OpenGL side, current; exits when there is none.
std::unique_ptr<Platform::GL::GlContext> RawContext();

// The measurements, each printing its own figures.
void DrawCosts(Setup& setup, const std::vector<std::string>& scenarios);
void BlendedLayers(Setup& setup);
void FirstPixels(Setup& setup);
// Google Benchmark's runs, with its own command-line options.
void DeviceBenchmarks(Setup& setup, int argc, char** argv);

}  // namespace Bench
