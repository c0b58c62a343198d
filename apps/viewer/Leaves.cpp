/*
 * Draws scene objects as wind-blown leaves, each with one of three paths: a wind vertex shader
 * picked by fog mode and lighting, a projected-shadow variant of it, or wave variables pushed into
 * each material's effect technique. LeavesManager builds a Leaves for every object its list file
 * matches, takes the object out of the scene and owns both from then on. It caches one shader and
 * declaration per fog slot and kind, loading them lazily in SelectShaders, which has to run before
 * leaves get anything beyond the slot-0 pair they start with. Each manager Render recomputes every
 * leaves' camera distance, sorts farthest first and draws; each Leaves first rescales its wind
 * distortion by a noise gust, then sets its constants or effect variables and renders its meshes.
 */
#include "viewer/Leaves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Graphics/DeviceStateManager.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Scene/Geometry/PerlinNoise.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Scene/Model/SceneView.h"
#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

namespace {

// The leaf vertex: position, normal, diffuse and light-map coordinates in one 40-byte stream.
const D3DVERTEXELEMENT9 kLeafVertex[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                         {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
                                         {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                         {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                                         D3DDECL_END()};

// Mode 1 picks exponential fog, mode 2 squared exponential, and any other mode, 0 included,
// linear; SlotOf uses the same split, so a slot always matches the file loaded into it.
const char* FogSuffix(int fogMode)
{
    return fogMode == 1 ? "FogExp.vsh" : fogMode == 2 ? "FogExp2.vsh" : "FogLinear.vsh";
}

// The string is sized to the file first and then filled in place, so it holds exactly the file's
// bytes, NULs included, and needs no terminator from the file.
bool ReadWholeFile(const char* fileName, std::string* text)
{
    Storage::IStorage* storage = Storage::CMainStorage::GetInstance();
    Storage::IStorageFile* file = storage->OpenFile(fileName);
    if (!file)
        return false;
    text->assign(file->GetSize(), '\0');
    file->Read(text->data(), static_cast<unsigned>(text->size()));
    storage->CloseFile(file);
    return true;
}

// The two log lines differ between the leaf and projected-shadow loaders, so both can share
// LoadShader.
struct TShaderMessages {
    const char* missing;
    const char* creation;
};

// Needs vertex shader 1.1 or better and fails silently below that. On any failure the output
// pointers are left untouched; on success the caller receives one reference to each of the two
// interfaces.
bool LoadShader(IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration, const char* fileName,
                const TShaderMessages& messages)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    if (states->GetDeviceCaps()->VertexShaderVersion < D3DVS_VERSION(1, 1))
        return false;
    std::string text;
    if (!ReadWholeFile(fileName, &text)) {
        LogPrintf(g_Log, "%s", messages.missing);
        return false;
    }
    LPD3DXBUFFER code = nullptr;
    LPD3DXBUFFER errors = nullptr;
    if (FAILED(D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, &errors))) {
        LogPrintf(g_Log, "Error while initializing leafs. Failed to assemble shader from file '%s': %s.\n", fileName,
                  errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors)
            errors->Release();
        return false;
    }
    if (errors)
        errors->Release();
    IDirect3DDevice9* device = states->GetDevice();
    IDirect3DVertexDeclaration9* madeDeclaration = nullptr;
    IDirect3DVertexShader9* madeShader = nullptr;
    // The && keeps the shader from being created when the declaration fails; if only the shader
    // fails, the declaration made here is released below, so nothing leaks.
    const bool made =
        SUCCEEDED(device->CreateVertexDeclaration(kLeafVertex, &madeDeclaration)) &&
        SUCCEEDED(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &madeShader));
    // The assembled code buffer is released on success and failure alike.
    code->Release();
    if (!made) {
        LogPrintf(g_Log, "%s", messages.creation);
        if (madeDeclaration)
            madeDeclaration->Release();
        return false;
    }
    *shader = madeShader;
    *declaration = madeDeclaration;
    return true;
}

// Every matrix uploaded as shader constants goes through this, so each of its four registers
// receives a transposed row.
D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixTranspose(&result, &matrix);
    return result;
}

}  // namespace

// Example: fog mode 2 without lighting gives "LeavesNoLightingFogExp2.vsh"; mode 0 with lighting
// gives "LeavesFogLinear.vsh".
std::string LeavesShaderFile(int fogMode, bool lighting)
{
    return std::string("Leaves") + (lighting ? "" : "NoLighting") + FogSuffix(fogMode);
}

std::string ProjectedShadowShaderFile(int fogMode)
{
    return std::string("LeavesProjShadows") + FogSuffix(fogMode);
}

// The same noise value feeds all three coordinates, so time alone drives it; noise 0 gives
// minScale and noise 1 gives maxScale, e.g. minimum 0.5, maximum 1.5 and noise 0.25 give 0.75.
float GustScale(double time, float changeFrequency, float minScale, float maxScale)
{
    const float x = static_cast<float>(changeFrequency * time);
    return PerlinNoise(x, x, x) * (maxScale - minScale) + minScale;
}

bool LoadLeavesShader(IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration, const char* fileName)
{
    return LoadShader(shader, declaration, fileName,
                      {"Error while initializing leafs. No file with shader.\n",
                       "Error while initializing leafs. Failed to create vertex shader.\n"});
}

bool LoadProjectedShadowShader(IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration,
                               const char* fileName)
{
    return LoadShader(shader, declaration, fileName,
                      {"Error while initializing leafs. No file with shader LeavesProjShadows.vsh.\n",
                       "Error while initializing leafs. Failed to create vertex shader with projection shadows.\n"});
}

// Maps clip x and y in -1..1 to texture u and v in 0..1 with v flipped (translation in the last
// row): x = -1 gives u = 0 and y = 1 gives v = 0, both scaled by w.
D3DXMATRIX ClipToTextureBias()
{
    return D3DXMATRIX(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
}

// The sort key starts at the float maximum until UpdateSortKey first finds a camera; the
// projection matrix starts as identity.
Leaves::Leaves(LeavesManager* manager)
    : m_manager(manager), m_stateManager(CDeviceStateManager::GetInstance()), m_device(m_stateManager->GetDevice()),
      m_timer(1.0f, 0.0f, GetGlobalTimer())
{
    m_priority = 200000;
    m_sortKey = std::numeric_limits<float>::max();
    D3DXMatrixIdentity(&m_projectionMatrix);
}

// Geometry with no meshes is rejected. The shader may be null; then the meshes keep their own
// vertex shading, and only with a shader are they flagged to use it.
bool Leaves::Init(Scene* scene, GeomObject* geometry, IDirect3DVertexShader9* shader,
                  IDirect3DVertexDeclaration9* declaration)
{
    if (geometry->GetMeshCount() == 0) {
        LogPrintf(g_Log, "Error while initializing leaves. Leaves object contain 0 meshes. \n");
        return false;
    }
    m_scene = scene;
    m_geometry = geometry;
    m_name = geometry->GetName();
    m_vertexDeclaration = declaration;
    m_vertexShader = shader;
    if (shader)
        for (int mesh = 0; mesh < geometry->GetMeshCount(); ++mesh)
            geometry->GetMesh(mesh)->SetUseOwnVertexShader(true);
    m_initialised = true;
    return true;
}

// Drawing only resumes through the pending flag, which Render turns into m_enabled on the next
// frame the object is in view.
void Leaves::SetLighting(bool lighting)
{
    m_lighting = lighting;
    m_pendingEnable = true;
}

// Called each frame before constants are set, so the stored distortions from SetWaveDistort are
// never sent unscaled; e.g. distortion 2 with gust 0.75 sends 1.5 in every lane.
void Leaves::UpdateWind()
{
    const float scale = GustScale(m_timer.GetTime(), m_windChangeFrequency, m_windMinScale, m_windMaxScale);
    m_effectiveDistortX = m_waveDistortX * scale;
    m_effectiveDistortY = m_waveDistortY * scale;
    m_effectiveDistortZ = m_waveDistortZ * scale;
}

// The key is the negated camera distance, so the manager's ascending sort draws the farthest
// first: distances 10 and 30 give keys -10 and -30, and the object at 30 draws first. Without a
// camera or geometry the key keeps its last value.
void Leaves::UpdateSortKey(const SceneView&)
{
    Camera* camera = m_scene ? m_scene->GetCurrentCamera() : nullptr;
    if (!camera || !m_geometry)
        return;
    const D3DXVECTOR3 offset = camera->GetWorldPosition() - m_geometry->GetWorldPosition();
    m_sortKey = -D3DXVec3Length(&offset);
}

// The registers both shader kinds share; c26 onwards differ.
void Leaves::SetWaveConstants(IDirect3DDevice9* device)
{
    using namespace LeavesRegisters;
    const D3DXMATRIX& world = m_geometry->GetWorldMatrix();
    // Row-vector order: world, then view, then projection, all read from the state manager's
    // current transforms.
    const D3DXMATRIX worldView = world * *m_stateManager->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX worldViewProjection = worldView * *m_stateManager->GetTransform(D3DTS_PROJECTION);
    const TLeavesFogSettings& fog = m_manager->GetFogSettings();
    constexpr float pi = std::numbers::pi_v<float>;
    const float constants[] = {0.0f, 0.5f, 1.0f, 2.0f};
    const float time[] = {static_cast<float>(m_timer.GetTime()), 0, 0, 0};
    const float sine[] = {-0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557f};
    const float range[] = {1.07f, 0, 0, 0};
    const float angles[] = {4.0f, pi / 2, pi, 2 * pi};
    // The fog register carries start, end, the reciprocal of their span and the density, so the
    // shader can take any of the three fog formulas from it.
    const float fogValues[] = {fog.linearStart, fog.linearEnd, 1.0f / (fog.linearEnd - fog.linearStart), fog.density};
    const float frequency[] = {m_waveFrequency, 0.01f, 0.001f, 0.0001f};
    const D3DXMATRIX wvpT = Transposed(worldViewProjection), wvT = Transposed(worldView);
    device->SetVertexShaderConstantF(kConstants, constants, 1);
    device->SetVertexShaderConstantF(kTime, time, 1);
    device->SetVertexShaderConstantF(kWorldViewProjection, wvpT, 4);
    device->SetVertexShaderConstantF(kSine, sine, 1);
    device->SetVertexShaderConstantF(kRange, range, 1);
    device->SetVertexShaderConstantF(kDistort, m_effectiveDistortX, 1);
    device->SetVertexShaderConstantF(kDistort + 1, m_effectiveDistortY, 1);
    device->SetVertexShaderConstantF(kDistort + 2, m_effectiveDistortZ, 1);
    device->SetVertexShaderConstantF(kDirection, m_waveDirX, 1);
    device->SetVertexShaderConstantF(kDirection + 1, m_waveDirY, 1);
    device->SetVertexShaderConstantF(kSpeed, m_waveSpeed, 1);
    device->SetVertexShaderConstantF(kAngles, angles, 1);
    device->SetVertexShaderConstantF(kFog, fogValues, 1);
    device->SetVertexShaderConstantF(kWorldView, wvT, 4);
    device->SetVertexShaderConstantF(kFrequency, frequency, 1);
}

// The wind-shader path: constants, declaration and shader are bound only when a shader exists, but
// the texture-stage and blending states below are set either way.
void Leaves::SetShaderConstants()
{
    using namespace LeavesRegisters;
    if (m_vertexShader) {
        SetWaveConstants(m_device);
        // The two lighting registers are only written for the lighting shader variant.
        if (m_lighting) {
            m_device->SetVertexShaderConstantF(kLightingWaveScale, m_lightingWaveScale, 1);
            m_device->SetVertexShaderConstantF(kLightingScaleBias, m_lightingScaleBias, 1);
        }
        m_device->SetVertexShaderConstantF(kAmbient, m_ambient, 1);
        m_device->SetVertexDeclaration(m_vertexDeclaration);
        m_device->SetVertexShader(m_vertexShader);
        m_device->SetPixelShader(nullptr);
    }
    // Stage i reads texture coordinate set i for all eight stages.
    for (DWORD stage = 0; stage < 8; ++stage)
        m_stateManager->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    // Alpha blending with source alpha over inverse source alpha, plus alpha testing, is why the
    // manager sorts back to front.
    m_stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_stateManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_stateManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_stateManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Without a projected-shadow shader nothing is set and Render draws with whatever state is
// current.
void Leaves::SetProjectedShadowConstants()
{
    using namespace LeavesRegisters;
    if (!m_projectedShadowShader)
        return;
    SetWaveConstants(m_device);
    // The lighting registers are always written here, whatever m_lighting holds.
    m_device->SetVertexShaderConstantF(kLightingWaveScale, m_lightingWaveScale, 1);
    m_device->SetVertexShaderConstantF(kLightingScaleBias, m_lightingScaleBias, 1);
    const D3DXMATRIX projection = Transposed(m_projectionMatrix);
    // The transposed projection matrix fills four registers starting at kAmbient, where the wind
    // shader reads its ambient colour.
    m_device->SetVertexShaderConstantF(kAmbient, projection, 4);
    m_device->SetVertexDeclaration(m_projectedShadowDeclaration);
    m_device->SetVertexShader(m_projectedShadowShader);
}

// Each scalar is copied into all four lanes; UpdateWind scales these copies by the gust every
// frame.
void Leaves::SetWaveDistort(float x, float y, float z)
{
    m_waveDistortX = D3DXVECTOR4(x, x, x, x);
    m_waveDistortY = D3DXVECTOR4(y, y, y, y);
    m_waveDistortZ = D3DXVECTOR4(z, z, z, z);
}

void Leaves::SetEffectVariables()
{
    // Unlike the shader path, which sends the frequency in its own register, the directions are
    // premultiplied by the wave frequency here.
    const std::pair<const char*, D3DXVECTOR4> values[] = {
        {"waveDistortx", m_effectiveDistortX},      {"waveDistorty", m_effectiveDistortY},
        {"waveDistortz", m_effectiveDistortZ},      {"waveDirx", m_waveDirX * m_waveFrequency},
        {"waveDiry", m_waveDirY * m_waveFrequency}, {"waveSpeed", m_waveSpeed}};
    for (int index = 0; index < m_geometry->GetMeshCount(); ++index) {
        Material* material = m_geometry->GetMesh(index)->GetMaterial();
        if (!material)
            continue;
        // Dirty materials rebuild their effect before the technique is read, so the vectors land
        // on the current technique.
        if (material->IsDirty())
            material->UpdateEffect();
        Technique* technique = material->GetTechnique();
        // A technique without "waveDistortx" gets none of the six vectors.
        if (!technique || !technique->IsVariableUsed("waveDistortx"))
            continue;
        for (const auto& [name, value] : values)
            technique->SetVector(name, value);
    }
}

// Out-of-view or uninitialised leaves skip everything, including the pending enable and the wind
// update.
void Leaves::Render(const SceneView& view)
{
    if (!m_initialised || !m_geometry->IsInView(view))
        return;
    if (m_pendingEnable) {
        m_enabled = true;
        m_pendingEnable = false;
    }
    if (!m_enabled)
        return;
    UpdateWind();
    // The effect path wins over projected shadows, which win over the plain wind shader.
    if (m_useEffect)
        SetEffectVariables();
    else if (m_projectedShadows)
        SetProjectedShadowConstants();
    else
        SetShaderConstants();
    // True when meshes should draw through their normal pipeline: with the effect, or when there
    // is no vertex shader to use.
    const bool ownFormat = m_useEffect || !m_vertexShader;
    for (int index = 0; index < m_geometry->GetMeshCount(); ++index) {
        Mesh* mesh = m_geometry->GetMesh(index);
        mesh->SetUseOwnVertexShader(!ownFormat);
        m_geometry->RenderMesh(m_device, static_cast<uint32_t>(index), view);
        // The flag is cleared after each mesh, so rendering the geometry elsewhere uses its own
        // shading.
        mesh->SetUseOwnVertexShader(false);
    }
}

// All leaves share their manager's lifetime token.
std::weak_ptr<const void> Leaves::GetLifetime() const
{
    return m_manager->GetLifetime();
}

LeavesManager::LeavesManager(Scene* scene) : m_scene(scene) {}

// Groups are read and their leaves created before tuning is bound; the one-argument constructor
// has no tuning tree, so RegisterTuning does nothing there.
LeavesManager::LeavesManager(Scene* scene, TuningControl* tuning, const std::string& prefix,
                             const std::string& listFile)
    : m_tuning(tuning), m_prefix(prefix), m_scene(scene)
{
    LoadGroups(listFile);
    RegisterAllTuning();
}

// Objects are turned into leaves by name; one that AddLeaves rejects is logged and left out of
// m_leaves.
void LeavesManager::LoadGroups(const std::string& listFile)
{
    m_groups = LeavesSetup::ReadGroups(*m_scene, listFile);
    for (const TObjectGroup& group : m_groups)
        for (GeomObject* object : group.objects)
            AddLeaves(std::string(object->GetName()));
}

void LeavesManager::RegisterTuning(Leaves* leaves, const std::string& group)
{
    if (m_tuning)
        LeavesSetup::BindGroupTuning(leaves, m_prefix, group, *m_tuning);
}

// Membership is checked by geometry pointer, so leaves found in several groups are bound once for
// each of them.
void LeavesManager::RegisterAllTuning()
{
    // The groups keep the objects the list matched; each object's leaves draw it now.
    for (const TObjectGroup& group : m_groups)
        for (Leaves* leaves : m_leaves)
            if (std::find(group.objects.begin(), group.objects.end(), leaves->GetGeomObject()) != group.objects.end())
                RegisterTuning(leaves, group.name);
}

LeavesManager::~LeavesManager()
{
    // Shaders go first, clearing every leaves' interface pointers before the leaves are deleted.
    ReleaseShaders();
    // The geometry left the scene when it became leaves, so it is ours to delete.
    for (Leaves* leaves : m_leaves) {
        delete leaves->GetGeomObject();
        delete leaves;
    }
}

// The leaves' pointers are cleared before the interfaces are released, and every slot is reset to
// empty, so the next SelectShaders loads afresh.
void LeavesManager::ReleaseShaders()
{
    for (Leaves* leaves : m_leaves) {
        leaves->SetVertexShader(nullptr);
        leaves->SetVertexDeclaration(nullptr);
        leaves->SetProjectedShadowShader(nullptr);
        leaves->SetProjectedShadowDeclaration(nullptr);
    }
    // Three slots per kind, one for each result of SlotOf.
    for (TShaderSlot* slots : {m_slots, m_projectedShadowSlots})
        for (int slot = 0; slot < 3; ++slot) {
            if (slots[slot].shader)
                slots[slot].shader->Release();
            if (slots[slot].declaration)
                slots[slot].declaration->Release();
            slots[slot] = {};
        }
}

// Same split as FogSuffix: 1 and 2 keep their own slot, every other mode uses slot 0.
int LeavesManager::SlotOf(int fogMode)
{
    return fogMode == 1 ? 1 : fogMode == 2 ? 2 : 0;
}

// New leaves take the slot-0 shaders, which stay null until SelectShaders has filled that slot. On
// success the geometry leaves the scene and is owned by the manager; on failure it stays in the
// scene and null is returned.
Leaves* LeavesManager::AddLeaves(const std::string& name)
{
    GeomObject* geometry = m_scene->FindGeomObject(name);
    if (!geometry) {
        LogPrintf(g_Log, "Error while adding leaves. No object with name \"%s\"\n", name.c_str());
        return nullptr;
    }
    auto* leaves = new Leaves(this);
    if (!leaves->Init(m_scene, geometry, m_slots[0].shader, m_slots[0].declaration)) {
        LogPrintf(g_Log, "Error while adding leaves. Failed to init leaves based on object \"%s\"\n", name.c_str());
        delete leaves;
        return nullptr;
    }
    leaves->Enable();
    m_scene->RemoveObject(geometry);
    m_leaves.push_back(leaves);
    leaves->m_projectedShadowDeclaration = m_projectedShadowSlots[0].declaration;
    leaves->m_projectedShadowShader = m_projectedShadowSlots[0].shader;
    // The manager's current lighting and effect settings are copied, so leaves added later match
    // the ones already there.
    leaves->m_lighting = m_lighting;
    leaves->m_useEffect = m_useEffect;
    leaves->m_pendingEnable = true;
    return leaves;
}

// The fog settings are stored first, since SetWaveConstants reads them each frame. A slot whose
// load fails stays null, so its leaves get null shaders, draw through their meshes' own shading,
// and the next call tries to load it again.
void LeavesManager::SelectShaders(const TLeavesFogSettings& fog)
{
    m_fog = fog;
    const int slot = SlotOf(fog.mode);
    for (Leaves* leaves : m_leaves) {
        if (leaves->m_useEffect) {
            // The material's effect draws these leaves: the fixed-function fog does their fog.
            GeomObject* geometry = leaves->GetGeomObject();
            geometry->SetFogEnable(fog.mode != 0);
            geometry->SetFogDensity(fog.density);
            geometry->SetFogColor(fog.color);
            continue;
        }
        // The lighting and fog variants only change on this call: Leaves::SetLighting alone does
        // not swap shaders.
        TShaderSlot& shaders = m_slots[slot];
        if (!shaders.shader)
            LoadLeavesShader(&shaders.shader, &shaders.declaration,
                             LeavesShaderFile(fog.mode, leaves->m_lighting).c_str());
        TShaderSlot& shadows = m_projectedShadowSlots[slot];
        if (!shadows.shader)
            LoadProjectedShadowShader(&shadows.shader, &shadows.declaration,
                                      ProjectedShadowShaderFile(fog.mode).c_str());
        leaves->m_vertexDeclaration = shaders.declaration;
        leaves->m_vertexShader = shaders.shader;
        leaves->m_projectedShadowDeclaration = shadows.declaration;
        leaves->m_projectedShadowShader = shadows.shader;
    }
}

void LeavesManager::UpdateSortKeys()
{
    for (Leaves* leaves : m_leaves)
        leaves->UpdateSortKey(m_scene->GetView());
}

// Ascending keys put the most negative, that is the farthest, leaves first.
void LeavesManager::SortByKey()
{
    std::sort(m_leaves.begin(), m_leaves.end(),
              [](const Leaves* a, const Leaves* b) { return a->GetSortKey() < b->GetSortKey(); });
}

// Keys and order are recomputed every frame before any leaves draw.
void LeavesManager::Render()
{
    UpdateSortKeys();
    SortByKey();
    for (Leaves* leaves : m_leaves)
        leaves->Render(m_scene->GetView());
}

// Linear search; the first leaves with that name wins, and null means no match.
Leaves* LeavesManager::FindLeaves(const std::string& name) const
{
    for (Leaves* leaves : m_leaves)
        if (leaves->GetName() == name)
            return leaves;
    return nullptr;
}

// Any index outside 0..count-1 gives null rather than faulting.
Leaves* LeavesManager::GetLeaves(int index) const
{
    return index >= 0 && index < GetLeavesCount() ? m_leaves[static_cast<size_t>(index)] : nullptr;
}

void LeavesManager::SetWaveFrequency(float frequency)
{
    for (Leaves* leaves : m_leaves)
        leaves->SetWaveFrequency(frequency);
}

void LeavesManager::SetLighting(bool lighting)
{
    m_lighting = lighting;
    for (Leaves* leaves : m_leaves)
        leaves->SetLighting(lighting);
}

// Stored as well, so AddLeaves hands it to leaves created afterwards.
void LeavesManager::SetUseEffect(bool useEffect)
{
    m_useEffect = useEffect;
    for (Leaves* leaves : m_leaves)
        leaves->SetUseEffect(useEffect);
}
