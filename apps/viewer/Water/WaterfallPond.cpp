/*
 * Draws a pond's water surface through a compiled effect and renders the depth images that effect
 * can sample: one of the listed under-water objects seen from the camera, and one of the
 * reflection objects seen from the mirrored camera, both drawn into R16F targets with a depth
 * technique. Render is the per-frame entry: when m_rebuild is set it first remakes the targets,
 * depth effect, froth material and tuning, then runs the depth passes, updates the effect values
 * and draws the world-space surface copy in m_surface. The clip plane and m_viewProjection are
 * shared state that each pass sets just before its bindings read them. Froth draws the same
 * surface with a projected texture, and the simple diffuse setters feed a scrolling texture
 * transform and an alpha.
 */
#include "viewer/Water/WaterfallPond.h"

#include <algorithm>

#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"
#include "Platform/D3D9/PerfMarkers.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/SceneView.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

CWaterfallPond::CWaterfallPond()
    : m_timer(1.0f, 0.0f, GetGlobalTimer()), m_self(std::make_shared<CWaterfallPond*>(this))
{
    // The matrices stay identity until Render computes them from a camera; an identity world suits
    // a surface copy whose positions are already in world space.
    D3DXMatrixIdentity(&m_world);
    D3DXMatrixIdentity(&m_worldView);
    D3DXMatrixIdentity(&m_viewProjection);
    m_values[Index(WaterParam::BumpCorrection)] = D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0);
    m_values[Index(WaterParam::BumpAttenuationMax)].x = 1e6f;
    m_values[Index(WaterParam::ProjectionScale)] = D3DXVECTOR4(0.5f, 0.5f, 1, 1);
    // Until the tuning sets them: untinted reflection and refraction, black fog.
    m_values[Index(WaterParam::RefractShadeColor)] = D3DXVECTOR4(1, 1, 1, 1);
    m_values[Index(WaterParam::ReflectShadeColor)] = D3DXVECTOR4(1, 1, 1, 1);
    m_values[Index(WaterParam::RefractFogColor)] = D3DXVECTOR4(0, 0, 0, 1);
    m_values[Index(WaterParam::FogColor)] = D3DXVECTOR4(0, 0, 0, 1);
}

// m_self is cleared first, so any holder of a copy of that shared pointer sees null instead of a
// pointer to a destroyed pond.
CWaterfallPond::~CWaterfallPond()
{
    *m_self = nullptr;
    if (m_effect)
        m_effect->Release();
}

// ---- Set-up ------------------------------------------------------------------------------------------

void CWaterfallPond::EnableSpecularLight()
{
    // Only marks the pond, so the next Render rebuilds and recompiles the effect with the light
    // on.
    m_specularLightOn = true;
    m_rebuild = true;
}

void CWaterfallPond::SetWaterObject(GeomObject& object)
{
    // A failed build leaves the copy without buffers, and its Draw then does nothing; the clip
    // plane still follows the object's position.
    m_surface.Build(object);
    m_waterPosition = object.GetWorldPosition();
    UpdateClipPlane();
}

void CWaterfallPond::UpdateClipPlane()
{
    // The plane lies m_clipPlaneShift past the water level, on the side opposite its normal. With
    // water at z = 10 and a shift of 0.5, the under-water pass gets normal (0,0,-1) through z =
    // 10.5, giving (0,0,-1,10.5), positive below 10.5; the other pass gets (0,0,1,-9.5), positive
    // above 9.5.
    const D3DXVECTOR3 point(m_waterPosition.x, m_waterPosition.y,
                            m_waterPosition.z + (m_clipUnderWater ? m_clipPlaneShift : -m_clipPlaneShift));
    const D3DXVECTOR3 normal(0, 0, m_clipUnderWater ? -1.0f : 1.0f);
    D3DXPLANE plane;
    D3DXPlaneFromPointNormal(&plane, &point, &normal);
    D3DXPlaneNormalize(&m_clipPlane, &plane);
}

void CWaterfallPond::SetClipPlaneShift(float shift)
{
    m_clipPlaneShift = shift;
    UpdateClipPlane();
}

void CWaterfallPond::SetDepthTextureSize(UINT width, UINT height)
{
    // Read only when a target is created; targets that already exist keep their size.
    m_depthWidth = width;
    m_depthHeight = height;
}

HRESULT CWaterfallPond::InitTarget(CRenderToTexture& target)
{
    if (!m_states)
        m_states = CDeviceStateManager::GetInstance();
    // Both depth targets use a single 16-bit float channel and share the size set by
    // SetDepthTextureSize.
    return target.Init(m_states->GetDevice(), true, m_depthWidth, m_depthHeight, D3DFMT_R16F, nullptr);
}

HRESULT CWaterfallPond::InitDepthTexture()
{
    // When the depth texture is off, nothing is tried; a failure switches it off, so later depth
    // passes and bindings are skipped.
    if (!m_depthTextureOn)
        return E_FAIL;
    const HRESULT result = InitTarget(m_depthTarget);
    if (FAILED(result))
        m_depthTextureOn = false;
    return result;
}

HRESULT CWaterfallPond::InitReflectionDepthTexture()
{
    const HRESULT result = InitTarget(m_reflectionDepthTarget);
    // A failure switches the reflection depth off, so Render no longer runs the mirrored-camera
    // pass.
    if (FAILED(result))
        m_reflectionDepthOn = false;
    return result;
}

IDirect3DTexture9* CWaterfallPond::GetDepthTexture()
{
    return m_depthTarget.GetTexture();
}

IDirect3DTexture9* CWaterfallPond::GetReflectionDepthTexture()
{
    return m_reflectionDepthTarget.IsValid() ? m_reflectionDepthTarget.GetTexture() : nullptr;
}

void CWaterfallPond::SetOptions(bool depthTexture, bool simpleDiffuse)
{
    m_depthTextureOn = depthTexture;
    m_simpleDiffuse = simpleDiffuse;
}

void CWaterfallPond::SetRefraction(bool refraction)
{
    m_refractionOn = refraction;
    // Without refraction the under-water depth image is not needed, so the depth texture is
    // switched off as well; turning refraction back on does not switch it on again.
    if (!refraction)
        m_depthTextureOn = false;
}

void CWaterfallPond::RemoveDepthObject(GeomObject* object)
{
    // Removes only the first entry for the object, so a duplicate stays listed.
    const auto found = std::find(m_depthObjects.begin(), m_depthObjects.end(), object);
    if (found != m_depthObjects.end())
        m_depthObjects.erase(found);
}

void CWaterfallPond::OnLostDevice()
{
    if (m_effect) {
        m_effect->Release();
        m_effect = nullptr;
    }
    // The cached handles belong to the released effect, so they are cleared with it; m_rebuild
    // makes the next Render compile a new one.
    m_handles.fill(nullptr);
    m_rebuild = true;
}

void CWaterfallPond::OnEffectUpdate(std::weak_ptr<Effect> effect)
{
    const std::shared_ptr<Effect> updated = effect.lock();
    // Only the depth effect is reloaded; an effect that has already gone away, or one with another
    // name, is ignored.
    if (updated && updated->GetName() == "WaterDepth")
        LoadDepthEffect();
}

// ---- The frame ---------------------------------------------------------------------------------------

HRESULT CWaterfallPond::Rebuild()
{
    // The targets come first because the depth effect is loaded only when at least one of them
    // exists.
    if (!m_depthTarget.IsValid())
        InitDepthTexture();
    if (m_reflectionDepthOn && !m_reflectionDepthTarget.IsValid())
        InitReflectionDepthTexture();
    if (m_depthTarget.IsValid() || m_reflectionDepthTarget.IsValid())
        LoadDepthEffect();
    CreateFrothMaterial();
    if (!m_tuningPrefix.empty() && m_tuning)
        RegisterTuning(m_tuningPrefix, m_tuning);
    // The flag is cleared before compiling, so a failed compile is not retried every frame, only
    // after something sets m_rebuild again.
    m_rebuild = false;
    return CompileEffect();
}

void CWaterfallPond::Render()
{
    if (!m_states)
        m_states = CDeviceStateManager::GetInstance();
    if (m_rebuild)
        Rebuild();
    IDirect3DDevice9* device = m_states->GetDevice();
    m_states->SetTransform(D3DTS_WORLD, &m_world);

    D3DXMATRIX scale, shift;
    // The y of the shift is negated. The reflection depth pass multiplies its view-projection by
    // the scale alone, and the under-water pass by both shift and scale.
    D3DXMatrixScaling(&scale, m_projectionScale.x, m_projectionScale.y, m_projectionScale.z);
    D3DXMatrixTranslation(&shift, m_projectionShift.x, -m_projectionShift.y, m_projectionShift.z);
    // The mirrored camera is applied only for the reflection pass and undone before the
    // under-water pass, which would otherwise draw from the mirrored view. With no camera no depth
    // pass runs, and m_viewProjection keeps its last value.
    if (m_camera && m_reflectionDepthOn) {
        m_camera->SetReflected(true);
        m_camera->Apply(device);
        m_viewProjection = m_camera->GetViewMatrix() * m_camera->GetProjectionMatrix() * scale;
        RenderReflectionDepthTexture();
        m_camera->SetReflected(false);
        m_camera->Apply(device);
    }
    if (m_camera) {
        m_worldView = m_world * m_camera->GetViewMatrix();
        m_camera->Apply(device);
        // The ViewProjectionMatrix binding reads m_viewProjection when each pass applies its
        // variables, so the matrix must be set just before that pass; the plain camera product is
        // stored afterwards.
        m_viewProjection = m_camera->GetViewMatrix() * m_camera->GetProjectionMatrix() * shift * scale;
        RenderDepthTexture();
        m_viewProjection = m_camera->GetViewMatrix() * m_camera->GetProjectionMatrix();
    }
    UpdateEffectValues();
    DrawSurface();
}

void CWaterfallPond::DrawSurface()
{
    if (!m_effect)
        return;
    IDirect3DDevice9* device = m_states->GetDevice();
    UINT passes = 0;
    if (FAILED(m_effect->Begin(&passes, 0)))
        return;
    // The vertex format and a null vertex shader are set again before each pass, so every pass
    // starts from the surface copy's own format; a pass that sets a shader replaces the null one.
    for (UINT pass = 0; pass < passes; ++pass) {
        device->SetFVF(m_surface.GetFVF());
        device->SetVertexShader(nullptr);
        m_effect->BeginPass(pass);
        m_surface.Draw();
        m_effect->EndPass();
    }
    m_effect->End();
}

// ---- Depth passes ------------------------------------------------------------------------------------

void CWaterfallPond::LoadDepthEffect()
{
    EffectManager* manager = EffectManager::GetInstance(Storage::CMainStorage::GetInstance());
    const Effect* found = manager->FindEffectByName();
    // With no usable depth effect, the depth texture is switched off and its passes are skipped
    // from then on.
    if (!found || found->GetTechniqueCount() == 0) {
        LogPrintf(g_Log, "ERROR: Can't find WaterDepth effect\n");
        m_depthTextureOn = false;
        return;
    }
    // The pond keeps its own copy of the found effect and uses the copy's first technique.
    m_depthEffect = std::make_unique<Effect>(*found);
    m_depthTechnique = m_depthEffect->GetTechnique(0);
    BindDepthVariables();
}

void CWaterfallPond::BindDepthVariables()
{
    if (!m_depthTextureOn)
        return;
    // Each binding pairs a variable name with a setter that reads members only when it is applied,
    // so each pass uploads the current camera, matrix, depth factor and clip plane. Clearing the
    // list on every load makes the names resolve again against the new technique.
    m_bindings.clear();
    m_bindings.push_back({"ViewProjectionMatrix", nullptr, false, [this](EffectVariable& variable) {
                              D3DXMATRIX transposed;
                              // Matrices are transposed before upload, as the world matrices are
                              // in RenderDepthObjects.
                              D3DXMatrixTranspose(&transposed, &m_viewProjection);
                              variable.SetMatrix(transposed);
                          }});
    m_bindings.push_back({"EyePosition", nullptr, false, [this](EffectVariable& variable) {
                              D3DXVECTOR4 eye(0, 0, 0, 0);
                              // Without a camera the eye is at the origin.
                              if (m_camera) {
                                  const D3DXVECTOR3 position = m_camera->GetWorldPosition();
                                  eye = D3DXVECTOR4(position.x, position.y, position.z, 0);
                              }
                              variable.SetVector(eye);
                          }});
    m_bindings.push_back({"DepthFactor", nullptr, false, [this](EffectVariable& variable) {
                              variable.SetVector(D3DXVECTOR4(m_depthFactor, 0, 0, 0));
                          }});
    m_bindings.push_back({"ClipPlane", nullptr, false, [this](EffectVariable& variable) {
                              variable.SetVector(
                                  D3DXVECTOR4(m_clipPlane.a, m_clipPlane.b, m_clipPlane.c, m_clipPlane.d));
                          }});

    const Technique::VariableTable& variables = m_depthTechnique.GetVariables();
    if (variables.count("WorldMatrix"))
        m_worldMatrixVariable = m_depthTechnique.GetVariable("WorldMatrix");
    if (variables.count("Diffuse"))
        m_diffuseVariable = m_depthTechnique.GetVariable("Diffuse");
    if (variables.count("WaterPosition")) {
        const D3DXVECTOR3& position = m_surface.GetPosition();
        // The water position is written once, from the surface copy at load time; a technique
        // without the variable is logged and keeps no position.
        m_depthTechnique.GetVariable("WaterPosition")->SetVector(D3DXVECTOR4(position.x, position.y, position.z, 0));
    } else {
        LogPrintf(g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", "WaterPosition",
                  m_depthTechnique.GetOwnerName().c_str());
    }
}

void CWaterfallPond::ApplyDepthVariables()
{
    if (!m_depthTextureOn)
        return;
    for (EffectVariableBinding& binding : m_bindings) {
        // A name is looked up only on the first apply after a load; one the technique lacks stays
        // null and is skipped without being looked up again.
        if (!binding.resolved) {
            if (m_depthTechnique.GetVariables().count(binding.name))
                binding.variable = m_depthTechnique.GetVariable(binding.name);
            binding.resolved = true;
        }
        if (binding.variable)
            binding.setter(*binding.variable);
    }
}

void CWaterfallPond::RenderDepthTexture()
{
    // The depth texture must be on and the target valid; if starting the render fails, nothing is
    // drawn and the target is not ended.
    if (!m_depthTextureOn || !m_depthTarget.IsValid() || FAILED(m_depthTarget.BeginRender(false)))
        return;
    // States are pushed and popped around the pass so its settings do not reach the surface draw;
    // the perf event's scope closes before the pop.
    m_states->PushStates();
    {
        Platform::D3D9::ScopedPerfEvent event(L"Render_water_depth_texture");
        RenderDepthObjects(m_depthObjects, true);
    }
    m_states->PopStates();
    m_depthTarget.EndRender();
}

void CWaterfallPond::RenderReflectionDepthTexture()
{
    // This pass also requires m_depthTextureOn, so the reflection depth image is drawn only while
    // the under-water depth texture is on.
    if (!m_depthTextureOn || !m_reflectionDepthTarget.IsValid() || FAILED(m_reflectionDepthTarget.BeginRender(false)))
        return;
    m_states->PushStates();
    {
        Platform::D3D9::ScopedPerfEvent event(L"Render_water_reflection_depth_texture");
        RenderDepthObjects(m_reflectionDepthObjects, false);
    }
    m_states->PopStates();
    m_reflectionDepthTarget.EndRender();
}

// Clears the target to depth 1.0 and draws every mesh of the objects with the depth technique. The
// under-water pass writes the world matrix before each mesh, the reflection pass once per object.
void CWaterfallPond::RenderDepthObjects(const std::vector<GeomObject*>& objects, bool worldPerMesh)
{
    IDirect3DDevice9* device = m_states->GetDevice();
    // The colour clear of 0xFFFFFFFF is read back as 1.0 in the float channel, so uncovered texels
    // read as farthest.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0);
    // The flag doubles as the clip side: the under-water pass clips with a downward normal, the
    // reflection pass with an upward one.
    m_clipUnderWater = worldPerMesh;
    UpdateClipPlane();
    ApplyDepthVariables();
    const SceneView view(m_camera, nullptr);
    for (GeomObject* object : objects) {
        if (!worldPerMesh && m_worldMatrixVariable) {
            D3DXMATRIX transposed;
            D3DXMatrixTranspose(&transposed, &object->GetWorldMatrix());
            m_worldMatrixVariable->SetMatrix(transposed);
        }
        for (int mesh = 0; mesh < object->GetMeshCount(); ++mesh) {
            if (worldPerMesh && m_worldMatrixVariable) {
                D3DXMATRIX transposed;
                D3DXMatrixTranspose(&transposed, &object->GetWorldMatrix());
                m_worldMatrixVariable->SetMatrix(transposed);
            }
            DrawDepthMesh(*object, mesh, device, view);
        }
    }
}

namespace {

// The first texture of the map, or null.
IDirect3DBaseTexture9* FirstTexture(Map* map)
{
    // A missing map or a map without textures gives null.
    return map && map->GetTextureCount() > 0 ? map->GetTextures()[0] : nullptr;
}

// What the depth pass tests alpha with: the diffuse-alpha map, else the alpha map, else the diffuse map.
IDirect3DBaseTexture9* DepthTexture(Material* material)
{
    if (!material)
        return nullptr;
    if (IDirect3DBaseTexture9* texture = FirstTexture(material->GetDiffuseAlphaMap()))
        return texture;
    if (IDirect3DBaseTexture9* texture = FirstTexture(material->GetAlphaMap()))
        return texture;
    return FirstTexture(material->GetDiffuseMap());
}

}  // namespace

void CWaterfallPond::DrawDepthMesh(GeomObject& object, int meshIndex, IDirect3DDevice9* device, const SceneView& view)
{
    Mesh* mesh = object.GetMesh(meshIndex);
    // A material builds its effect on first use, applying a pass of its own; that must not happen between
    // the depth pass and its draw.
    if (mesh->GetMaterial())
        mesh->GetMaterial()->GetTechnique();
    // Diffuse is set to null when the material has none of the three maps.
    if (m_diffuseVariable)
        m_diffuseVariable->SetTexture(DepthTexture(mesh->GetMaterial()));
    // The mesh draws only its geometry, with the depth pass's shaders and vertex declaration.
    const bool ownVertexShader = mesh->GetUseOwnVertexShader();
    const bool useMaterial = mesh->GetUseMaterial();
    // The mesh's own flags are saved and restored after the passes, so its normal drawing
    // elsewhere is unchanged.
    mesh->SetUseOwnVertexShader(true);
    mesh->SetUseMaterial(false);
    // Each pass of the depth technique is applied and the mesh is drawn once per pass.
    for (int pass = 0; pass < m_depthTechnique.GetPassCount(); ++pass) {
        m_depthTechnique.ApplyPass(pass);
        object.RenderMesh(device, static_cast<uint32_t>(meshIndex), view);
    }
    mesh->SetUseOwnVertexShader(ownVertexShader);
    mesh->SetUseMaterial(useMaterial);
}

// ---- Froth -------------------------------------------------------------------------------------------

void CWaterfallPond::SetFrothProjector(Camera* projector)
{
    m_frothProjector = projector;
    // The position is captured now; later movement of the projector does not update it.
    if (projector)
        m_frothProjectorPosition = projector->GetWorldPosition();
}

void CWaterfallPond::CreateFrothMaterial()
{
    // With no froth texture no material is made, and RenderFroth then returns at once.
    if (!m_frothTexture)
        return;
    // Each rebuild replaces the material with a new one; MarkDirty makes RenderFroth update its
    // effect before the first draw.
    m_frothMaterial = std::make_unique<Material>();
    m_frothMaterial->SetName("FrothProjectionMaterial");
    D3DMATERIAL9 colours{};
    colours.Diffuse = colours.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
    m_frothMaterial->SetD3DMaterial(colours);
    m_frothMaterial->GetProjectionMap()->AddTexture(m_frothTexture);
    m_frothMaterial->MarkDirty();
}

void CWaterfallPond::RenderFroth()
{
    if (!m_frothTexture || !m_frothMaterial)
        return;
    if (!m_states)
        m_states = CDeviceStateManager::GetInstance();
    IDirect3DDevice9* device = m_states->GetDevice();
    m_states->PushStates();
    m_states->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    m_states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With these factors the result is src + dst(1 - src), which only brightens: src 0.5 over dst
    // 0.5 gives 0.75.
    m_states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    m_states->SetTransform(D3DTS_WORLD, &m_world);
    // The projector is set through a static of ProjectionMap, so it is shared state that the next
    // projection draw also sees.
    ProjectionMap::SetProjector(m_frothProjector);
    m_frothMaterial->GetProjectionMap()->SetProjectionSize(m_frothWidth, m_frothHeight);
    if (m_frothMaterial->IsDirty())
        m_frothMaterial->UpdateEffect();
    const SceneView view(m_camera, nullptr);
    const int passes = m_frothMaterial->GetPassCount();
    for (int pass = 0; pass < passes; ++pass) {
        m_frothMaterial->BeginPass(device, pass, view);
        m_surface.Draw();
    }
    m_states->PopStates();
}

// ---- Simple diffuse ----------------------------------------------------------------------------------

void CWaterfallPond::SetDiffuseTextureTransform(EffectVariable& variable)
{
    const float time = static_cast<float>(m_timer.GetTime());
    const D3DXVECTOR3 scaling(m_diffuseTiling.x, m_diffuseTiling.y, 0);
    // The offset grows with time: speed (0.1, 0) at 5 seconds moves the texture 0.5 along u.
    const D3DXVECTOR3 translation(m_diffuseSpeed.x * time, m_diffuseSpeed.y * time, 0);
    D3DXMATRIX transform;
    D3DXMatrixTransformation(&transform, nullptr, nullptr, &scaling, nullptr, nullptr, &translation);
    // A texture transform of two coordinates takes its translation from the third row.
    transform._31 = translation.x;
    transform._32 = translation.y;
    variable.SetMatrix(transform);
}

void CWaterfallPond::SetDiffuseAlpha(EffectVariable& variable)
{
    DWORD alpha = 0;
    // The value is clamped to 0..255 and rounded: 0.5 gives 127.5 + 0.5 = 128, stored as
    // 0x80000000 with zero colour. Zero, negative and NaN inputs all give 0.
    if (m_diffuseAlpha >= 1)
        alpha = 255;
    else if (m_diffuseAlpha > 0)
        alpha = static_cast<DWORD>(m_diffuseAlpha * 255 + 0.5f);
    variable.SetDWORD(alpha << 24);
}
