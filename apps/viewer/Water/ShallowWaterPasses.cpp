// The shallow water's frame: the reflection, specular and refraction images rendered into their targets,
// the simple water's mixer, and the surface drawn with the (blurred) images.
#include <algorithm>

#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/TexMap.h"
#include "Platform/D3D9/PerfMarkers.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/SceneView.h"
#include "viewer/Water/ShallowWater.h"

namespace {

using Platform::D3D9::ScopedPerfEvent;

// The margin around the water's screen rectangle that the zoomed images keep, as a fraction of the screen.
constexpr float kScreenMargin = 0.04f;

// Every geometry descendant of the object, hidden or shown.
void SetGeometryChildrenVisible(GeomObject& object, bool visible)
{
    // Only direct children whose type is geometry are touched; the true passed with each one's new
    // visibility is forwarded unchanged.
    for (int index = 0; index < object.GetChildCount(); ++index) {
        Object* child = object.GetChild(index);
        if (child && child->GetType() == Object::kGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
    }
}

}  // namespace

// The rectangle plus margin, as fractions of the screen, is stretched onto the whole image. Scale
// is one over its span, and shift is the negated clip-space x (or y) of its centre. Example: minX
// 100 and maxX 300 of width 1000 give x0 0.06 and x1 0.34. That makes scale 1/0.28 ≈ 3.571 and
// shift 1 − 0.4 = 0.6.
TextureSpaceMapping ComputeTextureSpaceMapping(float minX, float minY, float maxX, float maxY, float width,
                                               float height)
{
    const float x0 = minX / width - kScreenMargin, x1 = maxX / width + kScreenMargin;
    const float y0 = minY / height - kScreenMargin, y1 = maxY / height + kScreenMargin;
    return {D3DXVECTOR2(1 / (x1 - x0), 1 / (y1 - y0)), D3DXVECTOR2(1 - x0 - x1, 1 - y0 - y1)};
}

void ShallowWater::RenderTextures(Camera& camera)
{
    // The three images are only made for the reflective qualities. The mixer below runs in any
    // mode and returns at once when it was never made.
    if (m_qualityMode != 0) {
        m_surface.SetCamera(&camera);
        // Without the optimization or an effect water object, the surface keeps the projection
        // scale and shift it already has.
        if (m_textureSpaceOptimization && m_effectWater)
            UpdateTextureSpaceMapping(camera);
        // This must follow the mapping update, because the readable box is measured with the
        // surface's current projection scale and shift.
        UpdateReflectionRead(camera);
        CDeviceStateManager* states = CDeviceStateManager::GetInstance();
        // Alpha blending and alpha testing are switched on for all the passes below. Each pass
        // pushes and pops its own changes on top of these.
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        // A pass is skipped when its target was never made or has been lost.
        if (m_reflectionTarget.IsValid()) {
            ScopedPerfEvent event(L"Render_water_reflection_texture");
            RenderReflection(camera);
        }
        if (m_specularTarget.IsValid()) {
            ScopedPerfEvent event(L"Render_water_specular_texture");
            RenderSpecular(camera);
        }
        if (m_refractionTarget.IsValid()) {
            ScopedPerfEvent event(L"Render_water_refraction_texture");
            RenderRefraction(camera);
        }
    }
    RenderMixer();
    // The water object and its geometry children are hidden from the scene's own pass. The surface
    // draws the water instead in Render.
    if (m_qualityMode != 0 && m_effectWater) {
        m_effectWater->SetVisible(false, false);
        SetGeometryChildrenVisible(*m_effectWater, false);
    }
}

void ShallowWater::UpdateTextureSpaceMapping(Camera& camera)
{
    // The viewport is read from the device as it is bound at this call, so the screen rectangle is
    // measured against that size.
    D3DVIEWPORT9 viewport{};
    m_device->GetViewport(&viewport);
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    m_effectWater->GetScreenRect(&camera, &minX, &minY, &maxX, &maxY);
    const TextureSpaceMapping mapping = ComputeTextureSpaceMapping(
        minX, minY, maxX, maxY, static_cast<float>(viewport.Width), static_cast<float>(viewport.Height));
    // Depth and w are left unscaled; only x and y are zoomed.
    m_surface.SetProjectionScale(mapping.scale.x, mapping.scale.y, 1, 1);
    m_surface.SetProjectionShift(mapping.shift.x, mapping.shift.y);
}

void ShallowWater::UpdateReflectionRead(const Camera& camera)
{
    // The whole image is readable until a tighter box is found, and stays so without an effect
    // water object.
    m_reflectionRead = UvBox{0, 0, 1, 1};
    if (!m_effectWater)
        return;
    D3DXVECTOR3 low, high;
    m_effectWater->GetWorldBoundingBoxMin(&low, false);
    m_effectWater->GetWorldBoundingBoxMax(&high, false);
    const UvBox screen = ScreenBoxOfWorldBox(low, high, camera.GetViewMatrix() * camera.GetProjectionMatrix());
    // The ripples can move a lookup by up to this reach, which depends on the reflection intensity
    // and the bump texture's steepest slope. The box is grown by it on every side.
    const float ripples = RippleReach(m_surface.GetFloatValue(WaterParam::ReflectIntensityPixel), m_bumpSlope);
    UvBox read = ReflectionLookupBox(screen, m_surface.GetProjectionScale(), m_surface.GetProjectionShift())
                     .Grown(ripples, ripples);
    // Each pass of the blur gathers from further out, so the reflection must hold that much more.
    if (m_reflectionBlur) {
        // The reflection's texture is made anew after a device reset; the blur measures its texels.
        m_reflectionBlur->SetSource(m_reflectionTarget.GetTexture());
        // The blur's reach is added on top of the ripple margin.
        const D3DXVECTOR2 reach = m_reflectionBlur->GetReach();
        read = read.Grown(reach.x, reach.y);
    }
    m_reflectionRead = read;
}

void ShallowWater::ScissorToReflectionRead(UINT width, UINT height)
{
    // The UV box becomes a texel rectangle of the bound target. Only pixels inside it are written
    // while the scissor test is on.
    const RECT rect = TexelRect(m_reflectionRead, width, height);
    CDeviceStateManager::GetInstance()->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    m_device->SetScissorRect(&rect);
}

void ShallowWater::RenderMixer()
{
    // Only the simple diffuse water has a mixer and a mixer target.
    if (!m_mixerTarget || !m_mixer)
        return;
    m_mixer->Render(m_device);
    // The target's texture can change under the same managed texture. When it does, the mixer and
    // the mixed map are rebound once; otherwise nothing is rebound. A null texture leaves the old
    // binding in place.
    IDirect3DTexture9* current = m_mixerTarget->GetTexture();
    if (current && current != m_mixerBound) {
        m_mixerBound = current;
        m_mixer->SetTarget(current);
        m_mixedMap->ClearTextures();
        m_mixedMap->AddTexture(current);
    }
}

// Replaces the camera's projection P by P x T x S for the images zoomed onto the water's screen rectangle;
// the reflection and the refraction pass shift y with opposite signs.
D3DXMATRIX ShallowWater::ZoomProjection(Camera& camera, float shiftYSign) const
{
    // The saved projection is returned so the caller can put it back after its pass.
    const D3DXMATRIX saved = camera.GetProjectionMatrix();
    const D3DXVECTOR4& scale = m_surface.GetProjectionScale();
    const D3DXVECTOR4& shift = m_surface.GetProjectionShift();
    D3DXMATRIX translation, scaling;
    D3DXMatrixTranslation(&translation, shift.x, shiftYSign * shift.y, shift.z);
    D3DXMatrixScaling(&scaling, scale.x, scale.y, scale.z);
    // With D3DX row vectors, clip x gains shift·w and is then scaled. Continuing the example
    // above: the centre −0.6 moves to 0, and the padded edge −0.88 moves to −0.28, then to −1.
    camera.SetProjectionMatrix(saved * translation * scaling);
    camera.Apply(m_device);
    return saved;
}

void ShallowWater::RenderReflection(Camera& camera)
{
    // A failed BeginRender returns before PushStates, so pushes and pops stay paired.
    if (FAILED(m_reflectionTarget.BeginRender(true)))
        return;
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->PushStates();
    D3DSURFACE_DESC desc{};
    // If the level description cannot be read, the scissor is not set for this pass.
    if (SUCCEEDED(m_reflectionTarget.GetTexture()->GetLevelDesc(0, &desc)))
        ScissorToReflectionRead(desc.Width, desc.Height);
    // The camera is mirrored in the water plane before the zoomed projection is applied, so
    // ZoomProjection's Apply uses the reflected view.
    camera.SetReflectionPlane(m_waterPlane);
    camera.SetReflected(true);
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    m_device->SetClipPlane(0, m_reflectionClipPlane);
    const D3DXMATRIX projection = ZoomProjection(camera, 1);
    if (m_reflectionFogOverride) {
        states->SetRenderState(D3DRS_FOGENABLE, TRUE);
        states->SetRenderState(D3DRS_FOGCOLOR, m_reflectionFogColor);
        states->SetRenderState(D3DRS_FOGDENSITY, Platform::FloatBits(m_reflectionFogDensity));
    }
    for (const auto& callback : m_preReflection)
        callback();
    // Meshes with clones draw plainly only during the queue. The callbacks run with the meshes'
    // own materials.
    SwapMaterials(m_reflectionSets, true);
    m_reflectionQueue.Render(SceneView(&camera, nullptr));
    SwapMaterials(m_reflectionSets, false);
    for (const auto& callback : m_postReflection)
        callback();
    // The target is ended first; then the projection and the unreflected camera are applied again
    // before the pushed states are popped.
    m_reflectionTarget.EndRender();
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    camera.SetProjectionMatrix(projection);
    camera.SetReflected(false);
    camera.Apply(m_device);
    states->PopStates();
}

void ShallowWater::SwapMaterials(std::vector<WaterMaterialSet>& sets, bool toClones)
{
    for (WaterMaterialSet& set : sets) {
        for (int index = 0; index < set.object->GetMeshCount(); ++index) {
            const auto i = static_cast<size_t>(index);
            Mesh* mesh = set.object->GetMesh(index);
            // The current material is stored just before swapping, so the swap back restores
            // whatever the mesh held at that moment. Empty lists and null clones leave meshes
            // untouched.
            if (toClones && i < set.clones.size() && set.clones[i]) {
                set.ownMaterials[i] = mesh->GetMaterial();
                mesh->SetMaterial(set.clones[i]);
            } else if (!toClones && i < set.ownMaterials.size() && set.ownMaterials[i]) {
                mesh->SetMaterial(set.ownMaterials[i]);
            }
        }
    }
}

void ShallowWater::RenderRefraction(Camera& camera)
{
    if (FAILED(m_refractionTarget.BeginRender(true)))
        return;
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->PushStates();
    // The refraction image is neither mirrored nor scissored, and its y shift has the opposite
    // sign.
    const D3DXMATRIX projection = ZoomProjection(camera, -1);
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    m_device->SetClipPlane(0, m_refractionClipPlane);
    const SceneView view(&camera, nullptr);
    for (WaterMaterialSet& set : m_underwaterSets)
        DrawUnderwater(set, view);
    m_refractionTarget.EndRender();
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    camera.SetProjectionMatrix(projection);
    camera.Apply(m_device);
    states->PopStates();
}

void ShallowWater::DrawUnderwater(WaterMaterialSet& set, const SceneView& view)
{
    GeomObject& object = *set.object;
    const std::vector<Mesh*>& meshes = object.GetMeshes();
    // The view test is made only if some mesh has culling enabled. A hidden object is always
    // skipped.
    const bool tested = std::any_of(meshes.begin(), meshes.end(), [](Mesh* mesh) { return mesh->IsCullingEnabled(); });
    if ((tested && !object.IsInView(view)) || !object.IsVisible())
        return;
    for (int index = 0; index < object.GetMeshCount(); ++index) {
        const auto i = static_cast<size_t>(index);
        Mesh* mesh = meshes[i];
        const DWORD cullMode = mesh->GetCullMode();
        // Each mesh is drawn with both faces and its clone, and its cull mode and material are
        // restored straight after.
        mesh->SetCullMode(D3DCULL_NONE);
        Material* clone = i < set.clones.size() ? set.clones[i] : nullptr;
        if (clone)
            mesh->SetMaterial(clone);
        // Through the mesh's render-queue part: an opaque mesh draws without the blending that the images'
        // frame switched on, as in the scene pass, so that a lit colour with alpha 0 does not vanish.
        object.GetPart(index)->Render(view);
        if (clone)
            mesh->SetMaterial(set.ownMaterials[i]);
        mesh->SetCullMode(cullMode);
    }
}

void ShallowWater::RenderSpecular(Camera& camera)
{
    if (FAILED(m_specularTarget.BeginRender(false)))
        return;
    // BeginRender is called with false here, and only the colour is cleared, to zero in every
    // channel.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->PushStates();
    camera.SetReflectionPlane(m_waterPlane);
    camera.SetReflected(true);
    const D3DXMATRIX projection = ZoomProjection(camera, 1);
    const SceneView view(&camera, nullptr);
    // The optional queue occluder draws before fog, blending and alpha testing are switched off
    // below.
    if (m_specularOccluder) {
        RenderQueue occluder;
        occluder.Add(m_specularOccluder);
        occluder.Render(view);
    }
    // Made once, on the first specular pass, from an all-zero D3D material.
    if (!m_occluderMaterial) {
        m_occluderMaterial = std::make_unique<Material>();
        m_occluderMaterial->SetD3DMaterial(D3DMATERIAL9{});
    }
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    // The unshifted water plane clips here, not the reflection clip plane.
    m_device->SetClipPlane(0, m_waterPlane);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    RenderOccluders(m_specularOccluders, m_occluderMaterial.get(), view);
    m_specularTarget.EndRender();
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    camera.SetProjectionMatrix(projection);
    camera.SetReflected(false);
    camera.Apply(m_device);
    states->PopStates();
}

void ShallowWater::RenderOccluders(const std::vector<GeomObject*>& objects, Material* material, const SceneView& view)
{
    for (GeomObject* object : objects) {
        const bool visible = object->IsVisible();
        // Hidden occluders, such as the water object after RenderTextures, are shown for their
        // draw. Afterwards the object's own visibility is restored, and its children are given
        // that same value.
        object->SetVisible(true, false);
        SetGeometryChildrenVisible(*object, true);
        for (int index = 0; index < object->GetMeshCount(); ++index) {
            Mesh* mesh = object->GetMesh(index);
            Material* own = mesh->GetMaterial();
            // With a null material, each mesh draws with its own.
            if (material)
                mesh->SetMaterial(material);
            object->RenderMesh(m_device, static_cast<uint32_t>(index), view);
            if (material)
                mesh->SetMaterial(own);
        }
        object->SetVisible(visible, false);
        SetGeometryChildrenVisible(*object, visible);
    }
}

int ShallowWater::Render()
{
    if (m_qualityMode == 0)
        return 0;
    // The specular texture is the blurred image, the raw target, or null when there is no valid
    // target.
    if (m_specularTarget.IsValid()) {
        if (m_specularBlur) {
            ScopedPerfEvent event(L"Blur_water_specular");
            m_specularTexture = BlurredTexture(*m_specularBlur, m_specularTarget);
        } else {
            m_specularTexture = m_specularTarget.GetTexture();
        }
    } else {
        m_specularTexture = nullptr;
    }
    m_surface.SetSpecularTexture(m_specularTexture);
    if (m_reflectionBlur) {
        ScopedPerfEvent event(L"Blur_water_reflection");
        // The drawn rectangle is measured in the blur's own size, which can differ from the
        // reflection target's.
        const RECT read = TexelRect(m_reflectionRead, m_reflectionBlur->GetWidth(), m_reflectionBlur->GetHeight());
        m_reflectionBlur->SetDrawnRect(&read);
        m_reflectionTexture = BlurredTexture(*m_reflectionBlur, m_reflectionTarget);
    } else {
        m_reflectionTexture = m_reflectionTarget.GetTexture();
    }
    m_surface.SetReflectionTexture(m_reflectionTexture);
    // With refraction disabled, no refraction texture is handed over this frame.
    if (m_refractionEnabled)
        m_surface.SetRefractionTexture(m_refractionTarget.GetTexture());
    ScopedPerfEvent event(L"Render_water");
    m_surface.Render();
    return 0;
}

IDirect3DTexture9* ShallowWater::BlurredTexture(CRandomBlur& blur, CRenderToTexture& target)
{
    // The source is set again and marked changed each frame, so the blur works on the newest image
    // even after its texture was remade.
    blur.SetSource(target.GetTexture());
    blur.SetSourceChanged();
    return blur.Render();
}
