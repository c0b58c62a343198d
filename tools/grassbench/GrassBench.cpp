// What the grass costs on the built-in scene, drawn by the headless OpenGL device:
//   Generation: making the five layers of the shipped tuning text at the middle graphics quality, surface
//   file included (the goal: well under a second on one core).
//   Frame/0 and Frame/1: a frame through each camera of the scene, read back, without and with the grass
//   drawn after the scene pass; "grass_draws" counts the grass's draw calls of one round of frames (the
//   goal: a frame with grass costs at most 1.5 times one without).
// Run it on one core: taskset -c 2 quillmere-grass-bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "Effects/EffectManager.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/NormalizationCubeMap.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/ShaderTranslator.h"
#include "Scene/Model/Camera.h"
#include "ScenePictures.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl/TuningControl.h"
#include "viewer/Grass/GrassController.h"

namespace {

constexpr int kMiddleQuality = 2;

// The headless device, the built-in scene loaded the viewer's way and the shipped tuning text.
struct SBench {
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DCAPS9 caps{};
    TuningControl tuning;
    std::unique_ptr<ScenePictures::CSceneView> view;
    std::unique_ptr<GrassController> grass;
};

SBench* g_bench = nullptr;

bool Start(SBench& bench)
{
    Platform::Shaders::InstallShaderTranslator();
    CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
    bench.direct3D = Platform::GL::CreateOpenGLDirect3D();
    bench.device = ScenePictures::CreatePictureDevice(bench.direct3D, 800, 600);
    if (!bench.device)
        return false;
    CDeviceStateManager::GetInstance()->SetDevice(bench.device);
    bench.device->GetDeviceCaps(&bench.caps);
    if (!bench.tuning.LoadFromResource())
        return false;
    bench.view = std::make_unique<ScenePictures::CSceneView>(bench.device);
    bench.view->Load();
    const size_t logged = g_Log.GetText().size();
    bench.grass = std::make_unique<GrassController>(&bench.view->GetMainScene(), &bench.caps, &bench.tuning, "Grass",
                                                    kMiddleQuality, "Ambient.Grass");
    // What making the grass logged (nothing when the surface file matches the scene).
    std::fputs(g_Log.GetText().substr(logged).c_str(), stderr);
    return bench.grass->GetLayerCount() == 5;
}

void Stop(SBench& bench)
{
    bench.grass.reset();
    bench.view.reset();
    EffectManager::ReleaseInstance();
    ReleaseNormalizationCubeMap();
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
    CDeviceStateManager::SetInstance(nullptr);
    if (bench.device)
        bench.device->Release();
    if (bench.direct3D)
        bench.direct3D->Release();
}

void Generation(benchmark::State& state)
{
    for (auto _ : state)
        g_bench->grass->RecreateLayers(kMiddleQuality);
    int vertices = 0;
    for (int i = 0; i < g_bench->grass->GetLayerCount(); ++i)
        vertices += g_bench->grass->GetLayer(i)->GetVertexCount();
    state.counters["layers"] = g_bench->grass->GetLayerCount();
    state.counters["vertices"] = vertices;
}
BENCHMARK(Generation)->Unit(benchmark::kMillisecond);

void Frame(benchmark::State& state)
{
    const bool withGrass = state.range(0) != 0;
    GrassController& grass = *g_bench->grass;
    grass.SetFog(ReadGrassFog(g_bench->tuning));
    int draws = 0;
    const auto drawGrass = [&grass, &draws] {
        grass.Render();
        for (int i = 0; i < grass.GetLayerCount(); ++i)
            draws += grass.GetLayer(i)->GetRenderedSubAreaCount();
    };
    for (auto _ : state) {
        draws = 0;
        for (Camera* camera : g_bench->view->GetCameras())
            g_bench->view->Draw(camera, withGrass ? std::function<void()>(drawGrass) : std::function<void()>());
    }
    state.counters["cameras"] = double(g_bench->view->GetCameras().size());
    state.counters["grass_draws"] = draws;
}
BENCHMARK(Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Storage::CDiskStorage content;
    content.SetRoot(QUILLMERE_SCENE_CONTENT_DIR);
    Storage::CMainStorage::GetInstance()->AddStorage(&content, false);
    Storage::CDiskStorage shaders;
    shaders.SetRoot(QUILLMERE_GRASS_SHADER_DIR);
    Storage::CMainStorage::GetInstance()->AddStorage(&shaders, false);
    SBench bench;
    g_bench = &bench;
    const bool started = Start(bench);
    if (started)
        benchmark::RunSpecifiedBenchmarks();
    else
        std::fprintf(stderr, "quillmere-grass-bench: no headless device or no grass in the built-in scene\n");
    Stop(bench);
    Storage::CMainStorage::GetInstance()->RemoveStorage(&shaders);
    Storage::CMainStorage::GetInstance()->RemoveStorage(&content);
    benchmark::Shutdown();
    return started ? 0 : 1;
}
