/*
 * Builds and draws the viewer's scene from its packs. It picks the quality switches and display
 * defaults from the setting and the adapter, parses the packs so the loading bar knows its total,
 * loads the sky pack without mip chains or size modifier, draws the box pinned in depth, turns it
 * from its loaded pose and adjusts the main scene's foliage and sun rays. The texture classes' mip
 * count and the map size modifier are global state, so LoadSkybox sets them for its own load and
 * puts them back before returning.
 */
#include "viewer/SceneSetup.h"

#include "Graphics/DeviceStateManager.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/SceneView.h"
#include "Scene/Model/Mesh.h"
#include "Utils/Log.h"

namespace SceneSetup {

namespace {

// The sky sits at the far plane: its depth does not depend on its distance.
constexpr float kSkyDepth = 0.99999899f;

}  // namespace

// The four texture classes get the same count, so a later load through any of them uses it.
void SetMipLevels(UINT levels)
{
    DiffuseMap::SetMipLevels(levels);
    DiffuseAlphaMap::SetMipLevels(levels);
    LightMap::SetMipLevels(levels);
    AlphaMap::SetMipLevels(levels);
}

// For example, quality 2 turns on the leaves, the sun rays and full-size textures but not the
// large sky; 3 and above turn on all four; 0 and 1 turn all four off.
TQualitySwitches QualitySwitchesFor(int graphicsQuality)
{
    TQualitySwitches switches;
    switches.leaves = graphicsQuality >= 2;
    switches.highResolutionSky = graphicsQuality >= 3;
    switches.sunRays = graphicsQuality >= 2;
    switches.fullSizeTextures = graphicsQuality >= 2;
    return switches;
}

TDisplayDefaults DisplayDefaultsFor(DWORD vendorId, DWORD pixelShaderVersion, DWORD videoMemoryMiB)
{
    constexpr DWORD kNvidia = 0x10DE;
    constexpr DWORD kAti = 0x1002;
    // The version becomes a two-digit number: pixel shader 1.4 gives 14, 3.0 gives 30.
    const DWORD shader = 10 * D3DSHADER_VERSION_MAJOR(pixelShaderVersion) + D3DSHADER_VERSION_MINOR(pixelShaderVersion);
    TDisplayDefaults defaults;
    // NVIDIA or ATI with 1.4, or any adapter with 3.0, gets its quality from memory: 512 MiB gives
    // 4, 256 gives 3 (it must be above 256 for 4), 100 gives 2, 64 gives 1.
    if (((vendorId == kNvidia || vendorId == kAti) && shader >= 14) || shader >= 30) {
        defaults.graphicsQuality = videoMemoryMiB > 256 ? 4 : videoMemoryMiB > 128 ? 3 : videoMemoryMiB > 64 ? 2 : 1;
        defaults.useDesktopResolution = defaults.graphicsQuality >= 3;
        defaults.width = 1024;
        defaults.height = 768;
    } else {
        // Other adapters get 1 with shader 1.4 and more than 64 MiB, else 0, and keep the 800x600
        // default mode.
        defaults.graphicsQuality = shader >= 14 && videoMemoryMiB > 64 ? 1 : 0;
    }
    // Only memory measured as tiny takes 16-bit colour; a driver that tells none (0) is not known to be tiny.
    if (videoMemoryMiB > 0 && videoMemoryMiB < 16)
        defaults.format = D3DFMT_R5G6B5;
    return defaults;
}

void ForEachGeomObject(const Scene& scene, const char* pattern, const std::function<void(GeomObject*)>& action)
{
    scene.ForEachObject(pattern, [&action](Object* object) {
        if (object->GetType() == Object::kGeomObject)
            action(static_cast<GeomObject*>(object));
    });
}

int ParseScenePacks(Scene& main, Scene& sky, bool withSounds)
{
    int steps = main.ParseSceneFile(kMainPack);
    steps += sky.ParseSceneFile(kLargeSkyPack);
    if (withSounds)
        steps += kSoundLoadingSteps;
    return steps;
}

void LoadSkybox(Scene& sky, bool highResolution, Scene::CLoadingProgressHandler* progress,
                Map::CTextureSizeModifier* sizeModifier)
{
    // Only the diffuse class's count is saved, and all four classes get that value back after the
    // sky has loaded with a single level.
    const UINT mipLevels = DiffuseMap::GetMipLevels();
    SetMipLevels(1);
    Map::SetTextureSizeModifier(nullptr);
    const char* pack = highResolution ? kLargeSkyPack : kSmallSkyPack;
    sky.LoadSceneFile(pack, progress);
    LogPrintf(g_Log, "Loading %s\n", pack);
    SetMipLevels(mipLevels);
    Map::SetTextureSizeModifier(sizeModifier);

    GeomObject* box = sky.FindGeomObject(kSkyBox);
    if (!box)
        return;
    // With depth writes off the box leaves the depth buffer to the scene drawn after it; culling
    // is turned off on every mesh so no face is dropped for its winding.
    box->GetOverrides().zWriteEnable = 0;
    for (Mesh* mesh : box->GetMeshes())
        mesh->SetCullingEnabled(false);
}

void DrawSkybox(Scene& sky, GeomObject* box, Camera& camera)
{
    // The sky scene's transforms are brought up to date even when there is no box to draw.
    sky.GetRoot()->UpdateTransforms();
    if (!box)
        return;
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // Every state change below sits between the push and the pop, so the fog setting does not
    // outlive the sky draw.
    states->PushStates();
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    camera.Apply(states->GetDevice());
    D3DXMATRIX projection = camera.GetProjectionMatrix();
    // With _33 zeroed and _43 set to kSkyDepth, the clip-space z of every vertex is kSkyDepth,
    // whatever its view depth.
    projection._33 = 0.0f;
    projection._43 = kSkyDepth;
    // The device's projection is saved and restored after the meshes, so later draws get the
    // camera's own matrix back.
    const D3DXMATRIX previous = *states->GetTransform(D3DTS_PROJECTION);
    states->SetTransform(D3DTS_PROJECTION, &projection);
    const SceneView view(&camera, sky.GetLightManager());
    for (int mesh = 0; mesh < box->GetMeshCount(); ++mesh)
        box->RenderMesh(states->GetDevice(), static_cast<uint32_t>(mesh), view);
    states->SetTransform(D3DTS_PROJECTION, &previous);
    states->PopStates();
}

// Only the first turn captures the loaded pose; each turn multiplies a fresh Z rotation onto that
// pose, so Turn(0.5) then Turn(0.2) leaves the box turned by 0.2, not 0.7.
void CSkyTurn::Turn(float radians)
{
    if (!m_box)
        return;
    if (!m_turned)
        m_loaded = m_box->GetLocalMatrix();
    m_turned = true;
    D3DXMATRIX rotation, turned;
    D3DXMatrixRotationZ(&rotation, radians);
    D3DXMatrixMultiply(&turned, &rotation, &m_loaded);
    m_box->SetLocalMatrix(turned);
    // The box is made dynamic only once, on the first turn that finds it static.
    if (m_box->IsStatic())
        m_box->MakeDynamic();
}

void DisableFoliageBlending(const Scene& main)
{
    // Each foliage name is matched on its own, so an object that matches no name keeps its
    // blending.
    for (const char* name : kFoliage)
        ForEachGeomObject(main, name, [](GeomObject* object) { object->SetAlphaBlendEnable(false); });
}

void HideSunRays(Scene& main)
{
    ForEachGeomObject(main, kSunRays, [&main](GeomObject* object) {
        object->SetVisible(false, true);
        main.GetRenderQueue().Remove(object);
    });
}

}  // namespace SceneSetup
