// How a geometry object draws one of its meshes: the render-state overrides around the draw, the lights
// switched off for it, the mesh's own frustum and occluder tests, the debug shapes, and the render-queue
// part that puts each mesh into the scene's queue.
#include <algorithm>
#include <cmath>
#include <map>

#include "Effects/Material.h"
#include "Effects/Technique.h"
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DebugOverlay/DebugInfo.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Scene/Geometry/GeometryTests.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Light.h"
#include "Scene/Model/Mesh.h"
#include "Scene/Model/SceneView.h"

// RenderMesh sets it once the object passes its own hidden and octree checks, before the mesh's
// frustum and occluder tests. Nothing here resets it after the draw, so it keeps naming the last
// object that got that far.
GeomObject* GeomObject::s_currentRenderObject = nullptr;
// The length, in world units, of each axis line DrawMeshDebug draws. It is shared by every object.
float GeomObject::s_debugAxisLength = 30;

namespace {

using Platform::FloatBits;

// Sequence numbers of the Direct3D vertex buffers in the order opaque parts first meet them; lives for the
// process and only grows.
std::map<IDirect3DVertexBuffer9*, int32_t>& VertexBufferOrder()
{
    // A function-local static, so the map is built on first use. Parts whose mesh has no buffer
    // all land under the null key and share one number.
    static std::map<IDirect3DVertexBuffer9*, int32_t> order;
    return order;
}

// A light counts as on only when its slot lies in [0, kSlots) and the state cache reports that
// slot enabled. A light with a negative slot is never on.
bool IsLightSlotOn(CDeviceStateManager* states, const Light* light)
{
    const int slot = light->GetSlot();
    return slot >= 0 && slot < CLightManager::kSlots && states->IsLightEnabled(static_cast<DWORD>(slot));
}

}  // namespace

// --- Overrides ---

void GeomObject::SetAmbientColor(D3DCOLOR color)
{
    // Each setter below stores its value and raises its flag, and ApplyOverrides sends only
    // flagged values. No setter lowers a flag; ClearAmbientColor does that for the ambient colour.
    m_overrides.ambientColor = color;
    m_overrides.ambientOverride = true;
}

void GeomObject::SetSourceBlendSrcAlpha()
{
    m_overrides.srcBlend = D3DBLEND_SRCALPHA;
    m_overrides.srcBlendOverride = true;
}

void GeomObject::SetDestBlendOne()
{
    m_overrides.destBlend = D3DBLEND_ONE;
    m_overrides.destBlendOverride = true;
}

void GeomObject::SetFogColor(D3DCOLOR color)
{
    m_overrides.fogColor = color;
    m_overrides.fogColorOverride = true;
}

void GeomObject::SetAlphaTestOff()
{
    // The override is the value 0, which ApplyOverrides sends as D3DRS_ALPHATESTENABLE. The flag
    // is what makes it apply.
    m_overrides.alphaTest = 0;
    m_overrides.alphaTestOverride = true;
}

void GeomObject::SetFogEnable(bool enable)
{
    m_overrides.fogEnable = enable;
    m_overrides.fogEnableOverride = true;
}

void GeomObject::SetDepthBias(float bias)
{
    m_overrides.depthBias = bias;
    m_overrides.depthBiasOverride = true;
}

void GeomObject::SetAlphaBlendEnable(bool enable)
{
    m_overrides.alphaBlend = enable;
    m_overrides.alphaBlendOverride = true;
}

void GeomObject::SetFogDensity(float density)
{
    m_overrides.fogDensity = density;
    m_overrides.fogDensityOverride = true;
}

void GeomObject::SetCullMode(int32_t mode)
{
    // Only the meshes present now are updated by this loop.
    m_cullMode = mode;
    for (Mesh* mesh : m_meshes)
        mesh->SetCullMode(static_cast<DWORD>(mode));
}

void GeomObject::ApplyOverrides(CDeviceStateManager* states) const
{
    const RenderStateOverrides& o = m_overrides;
    // Z-write has no flag, so every draw sends it. The default is 1.
    states->SetRenderState(D3DRS_ZWRITEENABLE, static_cast<DWORD>(o.zWriteEnable));
    if (o.ambientOverride)
        states->SetRenderState(D3DRS_AMBIENT, o.ambientColor);
    if (o.srcBlendOverride)
        states->SetRenderState(D3DRS_SRCBLEND, o.srcBlend);
    if (o.destBlendOverride)
        states->SetRenderState(D3DRS_DESTBLEND, o.destBlend);
    if (o.fogColorOverride)
        states->SetRenderState(D3DRS_FOGCOLOR, o.fogColor);
    if (o.alphaTestOverride)
        states->SetRenderState(D3DRS_ALPHATESTENABLE, o.alphaTest);
    if (o.fogEnableOverride)
        states->SetRenderState(D3DRS_FOGENABLE, o.fogEnable ? TRUE : FALSE);
    // Direct3D takes float states as the float's raw bits in a DWORD. FloatBits passes 0.5f as
    // 0x3F000000, where a plain cast would give 0.
    if (o.depthBiasOverride)
        states->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(o.depthBias));
    if (o.alphaBlendOverride)
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, o.alphaBlend ? TRUE : FALSE);
    if (o.fogDensityOverride)
        states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(o.fogDensity));
    // The map is applied last, so a state in both places takes the map's value. For example,
    // SetRenderState(D3DRS_ZWRITEENABLE, 0) beats zWriteEnable = 1.
    ApplyRenderStateMap(states);
}

void GeomObject::ApplyRenderStateMap(CDeviceStateManager* states) const
{
    // std::map iterates in ascending key order, so states reach the cache in state-number order.
    for (const auto& [state, value] : m_renderStateMap)
        states->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), static_cast<DWORD>(value));
}

// --- Lights ---

bool GeomObject::AllMaterialsOmniPass() const
{
    // Meshes without a material are skipped, and a material without a technique passes. An object
    // with no meshes, or with no materials, therefore gives true.
    for (const Mesh* mesh : m_meshes) {
        Material* material = mesh->GetMaterial();
        if (!material)
            continue;
        const Technique* technique = material->GetTechnique();
        if (technique && technique->GetName() != "OmniPass")
            return false;
    }
    return true;
}

void GeomObject::SwitchOffLights(CDeviceStateManager* states, const SceneView& view,
                                 std::vector<Light*>& switchedOff) const
{
    // A light is listed even when its slot was already off or it has none, so RenderMesh's restore
    // loop sees every light chosen here. A light that is both excluded and out of range is listed
    // twice.
    const auto switchOff = [&](Light* light) {
        if (IsLightSlotOn(states, light))
            states->LightEnable(static_cast<DWORD>(light->GetSlot()), FALSE);
        switchedOff.push_back(light);
    };
    if (m_hasExcludedLights)
        for (Light* light : m_excludedLights)
            if (light->IsEnabled())
                switchOff(light);

    // Only techniques that draw once per light skip the lights that are off; any other would lose them.
    if (!m_lightRangeCulling || !AllMaterialsOmniPass())
        return;
    // Without a light manager there is no range test, but excluded lights have already been
    // switched off.
    if (!view.lightManager)
        return;
    // LightReachesBox takes the object-space box, the world matrix, and the light's shader range
    // and world position. Each enabled light it rejects is switched off for this draw only.
    for (Light* light : view.lightManager->GetLights())
        if (light->IsEnabled() &&
            !LightReachesBox(m_boxMin, m_boxMax, light->GetShaderRange(), GetWorldMatrix(), light->GetWorldPosition()))
            switchOff(light);
}

// --- Drawing ---

void GeomObject::RenderMesh(IDirect3DDevice9* device, uint32_t meshIndex, const SceneView& view)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // A mesh-less, hidden, or cullable octree-culled object draws no mesh. With any debug bit set
    // it still draws its debug shapes, inside their own push level.
    if (m_meshes.empty() || !m_visible || (m_cullable && m_culledByOctree)) {
        if (m_debugFlags != 0) {
            states->PushStates();
            states->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
            DrawMeshDebug(meshIndex);
            states->PopStates();
        }
        return;
    }

    s_currentRenderObject = this;
    states->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
    // There is no bound check here, so meshIndex must be below the mesh count.
    Mesh* mesh = m_meshes[meshIndex];
    // Meshes with culling off skip both tests. A mesh that fails the frustum test returns before
    // UpdateOcclusion, so its occluder state is not refreshed that frame.
    if (mesh->IsCullingEnabled()) {
        if (!mesh->IsVisible(view.frustum, true))
            return;
        mesh->UpdateOcclusion(device);
        if (mesh->IsOccluded())
            return;
    }

    // The overrides, the light changes and the debug shapes all sit inside one push level, which
    // PopStates closes after this mesh.
    states->PushStates();
    ApplyOverrides(states);
    std::vector<Light*> switchedOff;
    SwitchOffLights(states, view, switchedOff);
    mesh->Render(device, view);
    if (m_debugFlags != 0)
        DrawMeshDebug(meshIndex);
    // Only enabled lights with a valid slot that is now off are switched back on. A light listed
    // twice finds its slot on the second time and is skipped.
    for (Light* light : switchedOff)
        if (light->IsEnabled() && light->GetSlot() >= 0 && light->GetSlot() < CLightManager::kSlots &&
            !IsLightSlotOn(states, light))
            states->LightEnable(static_cast<DWORD>(light->GetSlot()), TRUE);
    states->PopStates();
}

bool GeomObject::IsInView(const SceneView& view)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
    bool inView = false;
    for (Mesh* mesh : m_meshes)
        inView = mesh->IsVisible(view.frustum, true) || inView;
    return inView;
}

// --- Debug drawing ---

void GeomObject::DrawMeshDebug(uint32_t meshIndex)
{
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    // With no meshes, or an index past the end, the normals are skipped.
    if ((m_debugFlags & kDebugMesh) && meshIndex < m_meshes.size())
        m_meshes[meshIndex]->DrawDebugNormals();
    if (m_debugFlags & kDebugAxes) {
        const D3DXMATRIX& world = GetWorldMatrix();
        const D3DXVECTOR3 position = GetWorldPosition();
        const D3DXCOLOR colors[3] = {D3DXCOLOR(1, 0, 0, 1), D3DXCOLOR(0, 1, 0, 1), D3DXCOLOR(0, 0, 1, 1)};
        for (int row = 0; row < 3; ++row) {
            // Rows 0 to 2 of a D3DX world matrix are the object's x, y and z axes in world space.
            // Normalising keeps scale from changing the line length, and the lines are drawn red,
            // green and blue.
            D3DXVECTOR3 axis(world.m[row][0], world.m[row][1], world.m[row][2]);
            D3DXVec3Normalize(&axis, &axis);
            overlay->AddLine(position, position + axis * s_debugAxisLength, colors[row]);
        }
    }
    // The name is drawn only with mesh 0, so a multi-mesh object prints it once. The box has no
    // such check and is added once per mesh drawn.
    if ((m_debugFlags & (kDebugName | kDebugNameAtEdge)) && meshIndex == 0)
        DrawDebugName();
    if (m_debugFlags & kDebugBox)
        DrawDebugBox();
}

void GeomObject::DrawDebugName()
{
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    // The viewport is zeroed, so without a device the width and height stay 0. No point then
    // counts as on screen, and the edge label clamps to (0, 0).
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice())
        device->GetViewport(&viewport);
    const auto width = static_cast<float>(viewport.Width), height = static_cast<float>(viewport.Height);
    const D3DXVECTOR3 projected = DXUtil::ProjectToScreen(GetWorldPosition());
    // No name is drawn when the projected depth is zero or below.
    if (projected.z <= 0)
        return;
    const bool onScreen = projected.x >= 0 && projected.x < width && projected.y >= 0 && projected.y < height;
    if (onScreen && (m_debugFlags & kDebugName)) {
        overlay->PrintText(unsigned(projected.x), unsigned(projected.y), GetName(), D3DXCOLOR(1, 1, 1, 1), false);
        return;
    }
    // An on-screen point with only kDebugNameAtEdge set also reaches the code below and is drawn
    // in the edge colour.
    if (!(m_debugFlags & kDebugNameAtEdge))
        return;
    // On an 800x600 viewport, (-50, 300) clamps to (0, 300). At x = 800 with text 60 pixels wide,
    // 860 > 800, so alignX becomes 1.
    const float x = std::clamp(projected.x, 0.0f, width), y = std::clamp(projected.y, 0.0f, height);
    const float alignX = x + static_cast<float>(overlay->GetTextWidth(GetName())) > width ? 1.0f : 0.0f;
    const float alignY = y + static_cast<float>(overlay->GetLineHeight()) > height ? 1.0f : 0.0f;
    overlay->PrintTextAligned(unsigned(x), unsigned(y), alignX, alignY, GetName(), D3DXCOLOR(1, 0.7f, 0.7f, 1), false);
}

void GeomObject::DrawDebugBox()
{
    const D3DXVECTOR3& m = m_boxMin;
    const D3DXVECTOR3& M = m_boxMax;
    // Corners 0 to 3 lie at minimum z and 4 to 7 at maximum z, in the same order around each face.
    // kEdges joins each ring and the four verticals between them.
    const D3DXVECTOR3 local[8] = {{m.x, m.y, m.z}, {M.x, m.y, m.z}, {M.x, M.y, m.z}, {m.x, M.y, m.z},
                                  {m.x, m.y, M.z}, {M.x, m.y, M.z}, {M.x, M.y, M.z}, {m.x, M.y, M.z}};
    D3DXVECTOR3 corners[8];
    // Each corner goes through the world matrix, so the box drawn is the rotated object box, not
    // an axis-aligned world box.
    for (int i = 0; i < 8; ++i)
        D3DXVec3TransformCoord(&corners[i], &local[i], &GetWorldMatrix());
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                      {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    CDebugInfo* overlay = CDebugInfo::GetInstance();
    for (const auto& edge : kEdges)
        overlay->AddLine(corners[edge[0]], corners[edge[1]], D3DXCOLOR(1, 1, 1, 1));
}

// --- Render-queue part ---

GeomObjectPart::GeomObjectPart(GeomObject* owner, uint32_t meshIndex, bool transparent)
    : m_owner(owner), m_meshIndex(meshIndex), m_transparent(transparent)
{
    // This is the class's base priority. UpdateSortKey later adds a vertex-buffer number to an
    // opaque part's priority, once.
    m_priority = transparent ? RenderQueue::kTransparentPriority : RenderQueue::kOpaquePriority;
}

void GeomObjectPart::Render(const SceneView& view)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // These class states are set before RenderMesh. The object's overrides, applied inside
    // RenderMesh's push level, then win for that draw.
    if (m_transparent) {
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    } else {
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    m_owner->RenderMesh(states->GetDevice(), m_meshIndex, view);
}

void GeomObjectPart::UpdateSortKey(const SceneView& view)
{
    float distance = 0;
    if (const Camera* camera = view.camera) {
        distance = m_owner->DistanceToWorldPosition(camera->GetWorldPosition());
        // A NaN key is replaced by 0 so comparisons between parts stay ordered.
        if (std::isnan(distance))
            distance = 0;
    }
    // At distance 12, meshes 0, 1 and 2 key as 12, 12.0001 and 12.0002, fixing their order.
    // Transparent keys are negated, so -12.0002 sorts before -12.
    m_sortKey = distance + static_cast<float>(m_meshIndex) * 0.0001f;
    if (m_transparent)
        m_sortKey = -m_sortKey;
    // The priority is computed once per part. Transparent parts keep kTransparentPriority.
    if (m_priorityFixed || m_transparent)
        return;

    m_priorityFixed = true;
    const Mesh::VertexBufferRef& buffer = m_owner->GetMesh(static_cast<int>(m_meshIndex))->GetVertexBuffer();
    IDirect3DVertexBuffer9* d3dBuffer = buffer ? buffer->GetBuffer() : nullptr;
    auto& order = VertexBufferOrder();
    // try_emplace keeps an existing number. The first buffer met gets 0, the next 1, and a later
    // part on the first buffer reuses 0. Opaque parts sharing a buffer therefore share
    // kOpaquePriority + n.
    const auto entry = order.try_emplace(d3dBuffer, static_cast<int32_t>(order.size())).first;
    m_priority = RenderQueue::kOpaquePriority + entry->second;
}
