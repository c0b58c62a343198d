/*
 * Sets up the waterfall's own pass and redraws it each frame. Init finds the waterfall, foam and
 * wall objects in the scene, makes the colour and depth render targets, and points the waterfall's
 * and foam's projection maps at the targets' textures. RenderTargets draws the walls into both
 * targets: once with their own materials, once with a depth material. It then rebinds target
 * textures that changed since they were last handed out. m_boundColor and m_boundDepth hold the
 * last textures handed out, so Init must run before RenderTargets.
 */
#include "viewer/Waterfall.h"

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/DeviceStateManager.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/SceneView.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/Scene.h"
#include "Utils/Log.h"
#include "viewer/SceneSetup.h"

namespace {

// Prefix under which Prepare registers every effect's tuning values.
constexpr const char* kTuningPrefix = "Waterfall.";

// The material of the object's first mesh; null for an object that is missing or has no mesh.
Material* FirstMaterial(GeomObject* object)
{
    if (!object || object->GetMeshes().empty())
        return nullptr;
    return object->GetMeshes().front()->GetMaterial();
}

// Rebuilds the material's effect when it changed and lets the effect take the tuned values.
void Prepare(Material* material, TuningControl& tuning)
{
    // Each material here is marked dirty just before, so this always rebuilds its effect before
    // the technique is asked for.
    if (material->IsDirty())
        material->UpdateEffect();
    if (Technique* technique = material->GetTechnique())
        technique->RegisterTuningParams(material, tuning, kTuningPrefix);
}

void Rebind(Map* map, IDirect3DTexture9* texture)
{
    // Clearing first leaves the map with only the new texture, so an older texture from before a
    // reset is not kept beside it.
    map->ClearTextures();
    map->AddTexture(texture);
}

}  // namespace

CWaterfall::CWaterfall() = default;
// Defined here, where Material is complete, because the unique_ptr member must destroy it.
CWaterfall::~CWaterfall() = default;

void CWaterfall::Init(const Scene& scene, IDirect3DDevice9* device, IDirect3DCubeTexture9* environment,
                      IDirect3DTexture9* bump, TuningControl& tuning)
{
    m_material = FirstMaterial(scene.FindGeomObject("Waterfall01"));
    if (!m_material) {
        LogPrintf(g_Log, "FAILED to find Waterfall01 object.\n");
        return;
    }
    // The colour target takes the format of the current render target. Both are seen through the screen.
    UINT width = kTargetSize, height = kTargetSize;
    // Both targets get the same width and height, starting from kTargetSize (1024 square) and
    // passed through FitToBackBuffer.
    FitToBackBuffer(device, width, height);
    m_colorTarget.Init(device, true, width, height, D3DFMT_UNKNOWN, nullptr);
    m_depthTarget.Init(device, true, width, height, D3DFMT_R16F, nullptr);
    // Must follow the targets' Init, since it reads their textures into m_boundColor and
    // m_boundDepth.
    InitMaterial(environment, bump);
    for (const char* walls : {"Stonewall01", "Stone_wall02"})
        SceneSetup::ForEachGeomObject(scene, walls, [this](GeomObject* wall) { m_depthObjects.push_back(wall); });
    m_depthMaterial = std::make_unique<Material>();
    m_depthMaterial->SetEffectPattern("WaterfallDepth");
    m_depthMaterial->MarkDirty();
    // Must follow InitMaterial, because the foam binds m_boundDepth, which InitMaterial sets.
    InitFoam(scene, tuning);
    Prepare(m_depthMaterial.get(), tuning);
    Prepare(m_material, tuning);
    // This foam gets only an effect pattern and tuning. No member keeps it, so BindNewTextures
    // never touches it.
    if (Material* second = FirstMaterial(scene.FindGeomObject("WaterfallFoam02"))) {
        second->SetEffectPattern("WaterfallFoam2");
        second->MarkDirty();
        Prepare(second, tuning);
    } else {
        LogPrintf(g_Log, "FAILED to find WaterfallFoam02 object.\n");
    }
}

void CWaterfall::InitMaterial(IDirect3DCubeTexture9* environment, IDirect3DTexture9* bump)
{
    for (MapId used : {kMapProjection, kMapEnvironment, kMapEnvironmentAlpha, kMapBump})
        m_material->SetMapUsed(used, true);
    for (MapId unused : {kMapDiffuse, kMapDiffuseAlpha})
        m_material->SetMapUsed(unused, false);
    m_material->SetEffectPattern("Waterfall");
    m_material->MarkDirty();
    // Recording the bound textures here lets BindNewTextures skip the first frame when nothing has
    // changed.
    m_boundColor = m_colorTarget.GetTexture();
    m_boundDepth = m_depthTarget.GetTexture();
    m_material->GetProjectionMap()->AddTexture(m_boundColor);
    m_material->GetEnvironmentAlphaMap()->AddTexture(m_boundDepth);
    m_material->GetEnvironmentMap()->SetCubeTexture(environment);
    m_material->GetBumpMap()->AddTexture(bump);
}

void CWaterfall::InitFoam(const Scene& scene, TuningControl& tuning)
{
    m_foamMaterial = FirstMaterial(scene.FindGeomObject("WaterfallFoam01"));
    if (!m_foamMaterial) {
        LogPrintf(g_Log, "FAILED to find waterfall foam object: WaterfallFoam01.\n");
        return;
    }
    m_foamMaterial->SetMapUsed(kMapProjection, true);
    m_foamMaterial->SetEffectPattern("WaterfallFoam");
    m_foamMaterial->MarkDirty();
    m_foamMaterial->GetProjectionMap()->AddTexture(m_boundDepth);
    Prepare(m_foamMaterial, tuning);
}

void CWaterfall::RenderTargets(const SceneView& view)
{
    // A null replacement draws the walls with their own materials for the colour target.
    DrawWalls(m_colorTarget, nullptr, view);
    DrawWalls(m_depthTarget, m_depthMaterial.get(), view);
    BindNewTextures();
}

// Draws every mesh of the walls into the target, with the replacement material in place of each mesh's own
// when there is one.
void CWaterfall::DrawWalls(CRenderToTexture& target, Material* replacement, const SceneView& view)
{
    // EndRender is reached only after a successful BeginRender; an invalid target draws nothing
    // this frame.
    if (!target.IsValid() || FAILED(target.BeginRender(true)))
        return;
    IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice();
    for (GeomObject* wall : m_depthObjects) {
        for (int index = 0; index < wall->GetMeshCount(); ++index) {
            Mesh* mesh = wall->GetMeshes()[static_cast<size_t>(index)];
            Material* own = mesh->GetMaterial();
            // The swap is undone right after each mesh is drawn, so the scene's meshes keep their
            // own materials for every other pass.
            if (replacement)
                mesh->SetMaterial(replacement);
            wall->RenderMesh(device, static_cast<uint32_t>(index), view);
            if (replacement)
                mesh->SetMaterial(own);
        }
    }
    target.EndRender();
}

void CWaterfall::BindNewTextures()
{
    // Init stopped before any binding when Waterfall01 was missing.
    if (!m_material)
        return;
    // A target the device could not make stays without a texture instead of being tried again every frame.
    IDirect3DTexture9* color = m_colorTarget.IsValid() ? m_colorTarget.GetTexture() : nullptr;
    IDirect3DTexture9* depth = m_depthTarget.IsValid() ? m_depthTarget.GetTexture() : nullptr;
    // Same pointers mean nothing to do. After a device reset the re-created texture differs from
    // the recorded one, so the rebind happens once.
    if (color == m_boundColor && depth == m_boundDepth)
        return;
    m_boundColor = color;
    m_boundDepth = depth;
    Rebind(m_material->GetProjectionMap(), color);
    Rebind(m_material->GetEnvironmentAlphaMap(), depth);
    // The foam object may be missing; the waterfall material is rebound either way.
    if (m_foamMaterial)
        Rebind(m_foamMaterial->GetProjectionMap(), depth);
}
