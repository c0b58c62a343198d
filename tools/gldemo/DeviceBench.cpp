// Google Benchmark runs of the OpenGL device alone: CPU time of one draw call with the state changes
// typical between the draws of a scene, and frames per second of the demo scene at 1280 x 720 (real time,
// since Mesa's software renderer draws on its own threads).
#include "BenchSupport.h"
#include "DemoScene.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace Bench {

namespace {

// Fields follow the order of D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1. The normals face -z,
// straight into the +z light that SetWhiteLighting sets, so the quad is fully lit.
struct Quad {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// The translation goes in the fourth row because Direct3D uses row vectors.
D3DMATRIX Translation(float x, float y)
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = x;
    m._42 = y;
    return m;
}

void DrawCallWithStateChanges(benchmark::State& state, IDirect3D9* direct3d)
{
    TComRef<IDirect3DDevice9> device = Demo::CreateHeadlessDevice(direct3d, 256, 256);
    if (device == nullptr) {
        state.SkipWithError("no headless device");
        return;
    }
    TComRef<IDirect3DVertexBuffer9> vertices;
    TComRef<IDirect3DIndexBuffer9> indices;
    TComRef<IDirect3DTexture9> textures[2];
    device->CreateVertexBuffer(4 * sizeof(Quad), D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                               D3DPOOL_MANAGED, vertices.Put(), nullptr);
    device->CreateIndexBuffer(6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.Put(),
                              nullptr);
    void* data = nullptr;
    vertices->Lock(0, 0, &data, 0);
    // A square 0.2 wide at depth 0.5; the indices 0, 1, 2 and 2, 1, 3 split it into the two
    // triangles drawn below.
    const Quad quad[4] = {{-0.1f, 0.1f, 0.5f, 0, 0, -1, 0, 0},
                          {0.1f, 0.1f, 0.5f, 0, 0, -1, 1, 0},
                          {-0.1f, -0.1f, 0.5f, 0, 0, -1, 0, 1},
                          {0.1f, -0.1f, 0.5f, 0, 0, -1, 1, 1}};
    std::memcpy(data, quad, sizeof quad);
    vertices->Unlock();
    indices->Lock(0, 0, &data, 0);
    const WORD order[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, order, sizeof order);
    indices->Unlock();
    // A level count of 0 gives each texture a full chain from 16 down to 1.
    for (auto& texture : textures)
        device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put(), nullptr);
    SetWhiteLighting(device.Get());
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    device->SetStreamSource(0, vertices.Get(), 0, sizeof(Quad));
    device->SetIndices(indices.Get());
    // The blend factors are set once; the loop only switches blending on and off.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    unsigned draw = 0;
    for (auto _ : state) {
        // What changes between two meshes of a scene: the world matrix, the texture, a blend state and
        // one stage operation.
        D3DMATRIX world = Translation(float(draw % 9) * 0.2f - 0.8f, float(draw / 9 % 9) * 0.2f - 0.8f);
        // The position walks a 9 x 9 grid from -0.8 to 0.8: draw 10 gives column 1, row 1, so
        // (-0.6, -0.6). Bit 0 picks the texture, bit 1 blending and bit 2 the stage operation, so
        // every eight draws cover all eight combinations.
        device->SetTransform(D3DTS_WORLD, &world);
        device->SetTexture(0, textures[draw & 1].Get());
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, (draw >> 1) & 1);
        device->SetTextureStageState(0, D3DTSS_COLOROP, (draw & 4) ? D3DTOP_MODULATE2X : D3DTOP_MODULATE);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        // Every 1024 draws the queued work is presented and finished with the clock paused, so the
        // figure counts the calls alone while the device still works through its queue.
        if (++draw % 1024 == 0) {
            state.PauseTiming();
            device->Present(nullptr, nullptr, nullptr, nullptr);
            Finish(device.Get());
            state.ResumeTiming();
        }
    }
    // One item per iteration, so the report gives draw calls per second.
    state.SetItemsProcessed(state.iterations());
}

void DemoSceneFrame1280x720(benchmark::State& state, IDirect3D9* direct3d)
{
    TComRef<IDirect3DDevice9> device = Demo::CreateHeadlessDevice(direct3d, 1280, 720);
    if (device == nullptr) {
        state.SkipWithError("no headless device");
        return;
    }
    {
        Demo::DemoScene scene;
        scene.Create(device.Get(), 1280, 720);
        float seconds = 0.0f;
        for (auto _ : state) {
            // The scene advances 1/30 s per frame. Finish makes each timed iteration include the
            // drawing itself, not only its submission.
            scene.Render(seconds += 1.0f / 30.0f);
            Finish(device.Get());
        }
        // kIsRate divides the frame count by the elapsed time, giving frames per second.
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
}

}  // namespace

void DeviceBenchmarks(Setup& setup, int argc, char** argv)
{
    // Initialize removes the options it recognises from argc and argv; RegisterBenchmark passes
    // setup.direct3d to each function as its extra argument.
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("DrawCallWithStateChanges", DrawCallWithStateChanges, setup.direct3d);
    benchmark::RegisterBenchmark("DemoSceneFrame1280x720", DemoSceneFrame1280x720, setup.direct3d)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

}  // namespace Bench
