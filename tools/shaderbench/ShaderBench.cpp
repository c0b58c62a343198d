// The HLSL compiler runs in a forked child. Forking copies the page tables of the whole process and makes
// its pages copy-on-write while the child lives, so a compile costs more in a process with a large
// resident size and threads writing to memory, as the viewer is at scene load and on its first draws.
// Arguments: megabytes resident; the threads writing over them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/D3DX/D3DXShader.h"

namespace {

const char kShader[] = R"(
float4x4 WorldViewProjection;
float3 LightDirection;
sampler2D Diffuse;
struct Output { float4 position : POSITION; float2 uv : TEXCOORD0; float3 normal : TEXCOORD1; };
Output vs(float4 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    Output o;
    o.position = mul(position, WorldViewProjection);
    o.uv = uv;
    o.normal = normal;
    return o;
}
float4 ps(float2 uv : TEXCOORD0, float3 normal : TEXCOORD1) : COLOR
{
    return tex2D(Diffuse, uv) * saturate(dot(normalize(normal), -LightDirection));
}
)";

// A process of `megabytes` resident, with `writers` threads writing over it until destroyed.
class BusyProcess {
public:
    BusyProcess(size_t megabytes, int writers) : m_memory(megabytes << 20, 1)
    {
        for (int w = 0; w < writers; ++w)
            m_threads.emplace_back([this, w] {
                for (size_t at = size_t(w) * 4096; !m_stop; at = (at + 4096 * 7) % m_memory.size())
                    m_memory[at]++;
            });
    }
    ~BusyProcess()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::vector<char> m_memory;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
};

bool Compile(const std::string& source)
{
    ID3DXBuffer* code = nullptr;
    const HRESULT hr = D3DXCompileShader(source.c_str(), UINT(source.size()), nullptr, nullptr, "ps", "ps_2_0", 0,
                                         &code, nullptr, nullptr);
    if (code)
        code->Release();
    return SUCCEEDED(hr);
}

// Each compile a new source (a comment makes it distinct), so each starts the child.
void NewShader(benchmark::State& state)
{
    BusyProcess process(size_t(state.range(0)), int(state.range(1)));
    int counter = 0;
    for (auto _ : state)
        if (!Compile(std::string(kShader) + "// " + std::to_string(counter++) + "\n"))
            state.SkipWithError("the compile failed");
}
BENCHMARK(NewShader)->Args({0, 0})->Args({512, 0})->Args({512, 3})->Unit(benchmark::kMillisecond)->UseRealTime();

// The same source again: found in the run's cache.
void SameShader(benchmark::State& state)
{
    BusyProcess process(size_t(state.range(0)), int(state.range(1)));
    Compile(kShader);
    for (auto _ : state)
        if (!Compile(kShader))
            state.SkipWithError("the compile failed");
}
BENCHMARK(SameShader)->Args({512, 3})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
