// What the pond's reflective water costs on the built-in scene, drawn by the headless OpenGL device at
// 1280 x 720:
//   Frame/0 and Frame/1: a frame through each camera of the scene, read back, without the water's passes
//   (the pond as its simple diffuse water) and with them (the reflection, refraction and surface passes
//   after the scene pass). With the water, "reflection_draws", "refraction_draws" and "surface_draws"
//   count the draw calls of each pass in one frame, averaged over the cameras ("surface_draws" takes in
//   the depth images the surface draws before it), "blur_draws" those of the reflection's blur and
//   "scene_draws" the rest of the frame.
// Run it on one core: taskset -c 2 quillmere-water-bench
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Effects/EffectManager.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/NormalizationCubeMap.h"
#include "Platform/D3D9/PerfMarkers.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/ShaderTranslator.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/Scene.h"
#include "ScenePictures.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl/TuningControl.h"
#include "viewer/Water/ShallowWater.h"
#include "viewer/Water/WaterSetup.h"

namespace {

constexpr UINT kWidth = 1280, kHeight = 720;

// The headless device, the built-in scene loaded the viewer's way, the shipped tuning text and the water,
// set up on first use so that the frames without it see the pond as the scene holds it.
struct SBench {
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    TuningControl tuning;
    std::unique_ptr<ScenePictures::CSceneView> view;
    IDirect3DCubeTexture9* environment = nullptr;
    IDirect3DTexture9* bump = nullptr;
    std::unique_ptr<ShallowWater> water;
    WaterSetupResult setup;
};

SBench* g_bench = nullptr;

// Draw calls by the water pass whose performance event is open around them ("" for the rest of the frame).
// The device issues one OpenGL draw per Direct3D draw call; the counters sit in libepoxy's entry points.
std::map<std::wstring, int> g_draws;
PFNGLDRAWARRAYSPROC g_drawArrays = nullptr;
PFNGLDRAWELEMENTSPROC g_drawElements = nullptr;
PFNGLDRAWELEMENTSBASEVERTEXPROC g_drawElementsBaseVertex = nullptr;

void CountDraw()
{
    const std::vector<std::wstring>& events = Platform::D3D9::OpenPerfEvents();
    ++g_draws[events.empty() ? std::wstring() : events.front()];
}

void CountedDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    CountDraw();
    g_drawArrays(mode, first, count);
}

void CountedDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    CountDraw();
    g_drawElements(mode, count, type, indices);
}

void CountedDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint baseVertex)
{
    CountDraw();
    g_drawElementsBaseVertex(mode, count, type, indices, baseVertex);
}

// After a first frame has drawn through all three, so that libepoxy has resolved them.
void InstallDrawCounters()
{
    g_drawArrays = epoxy_glDrawArrays;
    g_drawElements = epoxy_glDrawElements;
    g_drawElementsBaseVertex = epoxy_glDrawElementsBaseVertex;
    epoxy_glDrawArrays = CountedDrawArrays;
    epoxy_glDrawElements = CountedDrawElements;
    epoxy_glDrawElementsBaseVertex = CountedDrawElementsBaseVertex;
}

void RemoveDrawCounters()
{
    if (!g_drawArrays)
        return;
    epoxy_glDrawArrays = g_drawArrays;
    epoxy_glDrawElements = g_drawElements;
    epoxy_glDrawElementsBaseVertex = g_drawElementsBaseVertex;
}

bool Start(SBench& bench)
{
    Platform::Shaders::InstallShaderTranslator();
    CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
    bench.direct3D = Platform::GL::CreateOpenGLDirect3D();
    bench.device = ScenePictures::CreatePictureDevice(bench.direct3D, kWidth, kHeight);
    if (!bench.device)
        return false;
    CDeviceStateManager::GetInstance()->SetDevice(bench.device);
    if (!bench.tuning.LoadFromResource())
        return false;
    bench.view = std::make_unique<ScenePictures::CSceneView>(bench.device);
    bench.view->Load();
    bench.environment = DXUtil::LoadEnvironmentCube();
    bench.bump = DXUtil::LoadBumpTexture();
    return !bench.view->GetCameras().empty();
}

bool SetUpWater(SBench& bench)
{
    bench.water = std::make_unique<ShallowWater>();
    const WaterSetupInputs inputs{
        &bench.view->GetMainScene(), &bench.view->GetSkyScene(), 2, bench.environment, bench.bump, &bench.tuning};
    return SetUpWater(*bench.water, inputs, bench.setup) && bench.water->GetQualityMode() == 2;
}

void Stop(SBench& bench)
{
    RemoveDrawCounters();
    bench.water.reset();
    bench.setup = {};
    bench.view.reset();
    if (bench.bump)
        bench.bump->Release();
    if (bench.environment)
        bench.environment->Release();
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

// One frame through every camera; with the water, its images and surface after the scene pass.
void DrawRound(bool withWater)
{
    for (Camera* camera : g_bench->view->GetCameras()) {
        if (!withWater) {
            g_bench->view->Draw(camera);
            continue;
        }
        g_bench->view->Draw(camera, [camera] {
            g_bench->water->RenderTextures(*camera);
            g_bench->water->Render();
        });
    }
}

void Frame(benchmark::State& state)
{
    const bool withWater = state.range(0) != 0;
    if (withWater && !g_bench->water && !SetUpWater(*g_bench)) {
        state.SkipWithError("the reflective water could not be set up");
        return;
    }
    if (withWater && !g_drawArrays) {
        DrawRound(true);
        InstallDrawCounters();
    }
    for (auto _ : state) {
        g_draws.clear();
        DrawRound(withWater);
    }
    const double cameras = double(g_bench->view->GetCameras().size());
    state.counters["cameras"] = cameras;
    if (!withWater)
        return;
    state.counters["reflection_draws"] = g_draws[L"Render_water_reflection_texture"] / cameras;
    state.counters["refraction_draws"] = g_draws[L"Render_water_refraction_texture"] / cameras;
    state.counters["blur_draws"] = g_draws[L"Blur_water_reflection"] / cameras;
    state.counters["surface_draws"] = g_draws[L"Render_water"] / cameras;
    state.counters["scene_draws"] = g_draws[std::wstring()] / cameras;
}
BENCHMARK(Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Storage::CDiskStorage content;
    content.SetRoot(QUILLMERE_SCENE_CONTENT_DIR);
    Storage::CMainStorage::GetInstance()->AddStorage(&content, false);
    SBench bench;
    g_bench = &bench;
    const bool started = Start(bench);
    if (started)
        benchmark::RunSpecifiedBenchmarks();
    else
        std::fprintf(stderr, "quillmere-water-bench: no headless device or no cameras in the built-in scene\n");
    Stop(bench);
    Storage::CMainStorage::GetInstance()->RemoveStorage(&content);
    benchmark::Shutdown();
    return started ? 0 : 1;
}
