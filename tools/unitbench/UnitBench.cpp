// What the units cost on the built-in scene: 200 units, each a dummy with a box below it, walk from one
// random point of the grass surface to the next, 10 to 80 away, under the script "Wander.lua" (one path
// step per frame, a path built over the surface's node grid for every new goal, collisions resolved
// among the units). One iteration is one frame of the unit
// manager on a fixed 1/30 s clock; "arrivals" counts the goals reached over the run and "moving" the
// units that moved in the last frame.
// Run it on one core: taskset -c 2 quillmere-unit-bench
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ContentGround.h"
#include "Graphics/BufferManager.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Scene/Navigation/RegularNet.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Scene/Pack/ScenePackObjects.h"
#include "Scene/PackWriter/ScenePackWriter.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaScriptHost.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/Random.h"
#include "Utils/Storage.h"
#include "Utils/Timer.h"

namespace {

constexpr int kUnits = 200;
constexpr float kFrame = 1.0f / 30;
constexpr const char* kMainPack = QUILLMERE_SCENE_CONTENT_DIR "/quillmere.SSS";
constexpr const char* kSurfaceObject = "Grass_Surface01";
constexpr const char* kSurfaceFile = "Grass_Surface01.bin";
// The grid the grass asks the surface file for.
constexpr int kSurfaceCells = 60;

// A box of 1 x 1 x 2 standing on the origin, as a pack record.
ScenePack::GeomObject BoxRecord(const std::string& name)
{
    ScenePack::Scene pack;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ScenePack::GeomObject* object = ScenePackWriter::AddGeomObject(&pack, name, identity);
    std::vector<float> vertices;
    for (int corner = 0; corner < 8; ++corner)
        vertices.insert(vertices.end(), {corner & 1 ? 0.5f : -0.5f, corner & 2 ? 0.5f : -0.5f, corner & 4 ? 2.0f : 0.0f,
                                         0, 0, 1, 0, 0});
    const std::vector<uint16_t> indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    ScenePackWriter::AddMesh(object, 0, "UnitBox", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 8,
                             std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * 4),
                             std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return *object;
}

void Place(Object* object)
{
    D3DXMATRIX parentWorld;
    D3DXMatrixIdentity(&parentWorld);
    if (object->GetParent())
        parentWorld = object->GetParent()->GetWorldMatrix();
    object->UpdateWorldTransform(parentWorld);
    object->UpdateTransforms();
}

// The scene with the grass surface and the units' objects, the surface, and the script with its units.
struct SBench {
    Scene scene{nullptr};
    WalkableSurface surface;
    std::unique_ptr<LuaSandbox> sandbox;
    UnitManager* manager = nullptr;
};

SBench* g_bench = nullptr;

bool LoadSurface(SBench& bench)
{
    GeomObject* ground = ContentGround::AddPackObject(bench.scene, kMainPack, kSurfaceObject);
    return ground && ContentGround::BuildSurface(bench.surface, ground, kSurfaceCells, kSurfaceFile);
}

// A dummy with its box on a random node of the surface that no earlier unit stands near.
bool AddUnitObjects(SBench& bench, int i, std::vector<D3DXVECTOR3>& taken)
{
    const std::string name = "Walker" + std::to_string(i);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const NetNode* node = bench.surface.GetNet().GetRandomNode();
        const D3DXVECTOR3 at = node->GetPosition();
        bool free = true;
        for (const D3DXVECTOR3& other : taken) {
            const D3DXVECTOR3 offset = other - at;
            free = free && D3DXVec3Length(&offset) > 3;
        }
        if (!free)
            continue;
        taken.push_back(at);
        auto* dummy = new Object(name + "_Dummy");
        D3DXMATRIX local;
        D3DXMatrixTranslation(&local, at.x, at.y, at.z);
        dummy->SetLocalMatrix(local);
        GeomObject* box = CreatePackGeomObject(BoxRecord(name + "_Mesh"), &bench.scene).release();
        dummy->AddChild(box);
        if (!bench.scene.AddObject(dummy) || !bench.scene.AddObject(box))
            return false;
        Place(dummy);
        return bench.manager->CreateUnit(name + "_Dummy", name + "_Mesh", name, "Wander", bench.sandbox->GetState()) !=
               nullptr;
    }
    return false;
}

bool Start(SBench& bench)
{
    SetTimerMode(kDebugTimerMode);
    GetGlobalTimer()->SetSpeed(kFrame);
    SeedRand(1);
    if (!LoadSurface(bench))
        return false;
    bench.sandbox = InitLuaState();
    lua_State* state = bench.sandbox->GetState();
    RegisterLuaClasses(state)->SetScene(&bench.scene);
    RegisterUnitClasses(state);
    if (!RunLuaScript(state, "Wander.lua"))
        return false;
    lua_getglobal(state, "Units");
    bench.manager = LuaBinding<UnitManager>::Check(state, -1);
    lua_pop(state, 1);
    bench.manager->SetScene(&bench.scene);
    bench.manager->SetWalkableSurface(&bench.surface);
    std::vector<D3DXVECTOR3> taken;
    for (int i = 0; i < kUnits; ++i)
        if (!AddUnitObjects(bench, i, taken))
            return false;
    return true;
}

void Stop(SBench& bench)
{
    bench.sandbox.reset();  // the manager and its units go with the state, before the scene
    CVertexBufferManager::DestroyInstance();
    CIndexBufferManager::DestroyInstance();
}

double ReadArrivals(lua_State* state)
{
    lua_getglobal(state, "Arrivals");
    const double arrivals = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return arrivals;
}

void Frame(benchmark::State& state)
{
    UnitManager& manager = *g_bench->manager;
    lua_State* lua = g_bench->sandbox->GetState();
    std::vector<D3DXVECTOR3> before(kUnits);
    int moving = 0;
    const double arrivals = ReadArrivals(lua);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kUnits; ++i)
            before[size_t(i)] = manager.GetUnitByIndex(i)->GetPosition();
        GetGlobalTimer()->Update();
        state.ResumeTiming();
        manager.Update(lua);
        state.PauseTiming();
        moving = 0;
        for (int i = 0; i < kUnits; ++i)
            moving += manager.GetUnitByIndex(i)->GetPosition() != before[size_t(i)];
        state.ResumeTiming();
    }
    state.counters["units"] = kUnits;
    state.counters["moving"] = moving;
    state.counters["arrivals"] = ReadArrivals(lua) - arrivals;
}
BENCHMARK(Frame)->Unit(benchmark::kMillisecond)->MinTime(5);

// The built-in scene's folder in the main storage, for as long as the bench runs.
class CMountedContent {
public:
    CMountedContent()
    {
        m_folder.SetRoot(QUILLMERE_SCENE_CONTENT_DIR);
        Storage::CMainStorage::GetInstance()->AddStorage(&m_folder, false);
    }
    ~CMountedContent() { Storage::CMainStorage::GetInstance()->RemoveStorage(&m_folder); }
    CMountedContent(const CMountedContent&) = delete;
    CMountedContent& operator=(const CMountedContent&) = delete;

private:
    Storage::CDiskStorage m_folder;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const CMountedContent content;
    SBench bench;
    g_bench = &bench;
    const size_t logged = g_Log.GetText().size();
    const bool started = Start(bench);
    // What setting up logged (nothing when the surface file matches the scene and every unit found room).
    std::fputs(g_Log.GetText().substr(logged).c_str(), stderr);
    if (started)
        benchmark::RunSpecifiedBenchmarks();
    else
        std::fprintf(stderr,
                     "quillmere-unit-bench: no grass surface in the built-in scene, or no room for the units\n");
    Stop(bench);
    benchmark::Shutdown();
    return started ? 0 : 1;
}
