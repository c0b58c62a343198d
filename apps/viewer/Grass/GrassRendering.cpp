// Drawing the grass: the layers farthest first, each visible sub-area with one indexed draw, through the
// vertex shader of the fog mode that bends the blades, lights them, maps the ground's light map on them
// and fades them out towards the draw distance. Every state change goes through the state cache inside a
// push level, so the cached states are as they were after each layer.
#include <algorithm>
#include <numbers>

#include "Effects/Material.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Platform/Win32/ErrorNames.h"
#include "Scene/Model/Camera.h"
#include "Scene/Model/GeomObject.h"
#include "Scene/Model/Scene.h"
#include "Scene/Navigation/WalkableSurface.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "viewer/Grass/GrassController.h"

namespace {

// Position, then the sample's u and v with the copy's scale as one three-float coordinate.
const D3DVERTEXELEMENT9 kGrassVertex[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};

// How far before the draw distance the blades start to fade.
constexpr float kFadeLength = 1000.0f;

// A transposed copy: uploaded to four consecutive constant registers, each register then holds one
// column of the matrix rather than one row.
D3DXMATRIX Transposed(const D3DXMATRIX& matrix)
{
    D3DXMATRIX result;
    D3DXMatrixTranspose(&result, &matrix);
    return result;
}

// Splits an ARGB colour into red, green and blue in 0..1 and puts a fixed 1 in place of the alpha
// byte; e.g. 0x00FF8000 gives (1, 0.502, 0, 1).
D3DXVECTOR4 ColorVector(D3DCOLOR color)
{
    return {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f, float(color & 0xFF) / 255.0f,
            1.0f};
}

// One texture stage's colour and alpha operations; an argument of ~0 is left as it is.
struct TStageOps {
    DWORD colorArg1, colorOp, colorArg2;
    DWORD alphaArg1, alphaOp, alphaArg2;
};
// All bits set, a value that none of the operations or arguments used in this file ever takes.
constexpr DWORD kNone = ~DWORD{0};

// Sets each operation before its arguments, colour first and then alpha, and skips every kNone
// entry. A caller can therefore change a stage's operation and keep the arguments already set on
// it.
void SetStageOps(CDeviceStateManager* states, DWORD stage, const TStageOps& ops)
{
    const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> values[] = {
        {D3DTSS_COLOROP, ops.colorOp}, {D3DTSS_COLORARG1, ops.colorArg1}, {D3DTSS_COLORARG2, ops.colorArg2},
        {D3DTSS_ALPHAOP, ops.alphaOp}, {D3DTSS_ALPHAARG1, ops.alphaArg1}, {D3DTSS_ALPHAARG2, ops.alphaArg2}};
    for (const auto& [type, value] : values)
        if (value != kNone)
            states->SetTextureStageState(stage, type, value);
}

// Colour and alpha both off. A disabled stage ends the fixed-function cascade, so no later stage
// is used either.
constexpr TStageOps kDisabled = {kNone, D3DTOP_DISABLE, kNone, kNone, D3DTOP_DISABLE, kNone};

void SetAddress(CDeviceStateManager* states, DWORD sampler, DWORD u, DWORD v)
{
    states->SetSamplerState(sampler, D3DSAMP_ADDRESSU, u);
    states->SetSamplerState(sampler, D3DSAMP_ADDRESSV, v);
}

// Holds `shader` in place of the one held, which it lets go, so that loading again never leaks.
void ReplaceShader(IDirect3DVertexShader9*& held, IDirect3DVertexShader9* shader)
{
    if (held)
        held->Release();
    held = shader;
}

}  // namespace

// ---- Shaders and the declaration -------------------------------------------------------------------------

std::string GrassShaderFile(int fogMode, bool projectionShadows)
{
    // Every fog mode other than 1 or 2, including 0 and 3, takes the linear file; e.g. mode 2 with
    // shadows gives GrassProjShadowsFogExp2.vsh.
    const char* fog = fogMode == 1 ? "Exp" : fogMode == 2 ? "Exp2" : "Linear";
    return std::string(projectionShadows ? "GrassProjShadowsFog" : "GrassFog") + fog + ".vsh";
}

// Reads the shader text from main storage, assembles it and creates it on the device. Returns null
// with a log entry when reading, assembling or creating fails. Returns null without one when the
// device lacks vertex shader 1.1. The callers then fall back to the fixed-function draw.
IDirect3DVertexShader9* CreateVertexShaderFromFile(const std::string& fileName)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    if (states->GetDeviceCaps()->VertexShaderVersion < D3DVS_VERSION(1, 1))
        return nullptr;
    std::vector<uint8_t> text;
    if (!Storage::ReadMainStorageFile(fileName, &text)) {
        LogPrintf(g_Log, "Error while generating grass. Failed to open file with shader \"%s\". \n", fileName.c_str());
        return nullptr;
    }
    LPD3DXBUFFER code = nullptr;
    LPD3DXBUFFER errors = nullptr;
    // The text is passed with its size, so it need not end in a zero byte.
    const HRESULT assembled = D3DXAssembleShader(reinterpret_cast<const char*>(text.data()),
                                                 static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, &errors);
    // The message is copied out before its buffer is released, because it is logged after the
    // release. The buffer may also come back when assembly succeeds.
    const std::string errorText = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors)
        errors->Release();
    if (FAILED(assembled)) {
        LogPrintf(g_Log, "Error while generating grass. Failed to assemble shader from file \"%s\": %s\n",
                  fileName.c_str(), errorText.c_str());
        return nullptr;
    }
    IDirect3DVertexShader9* shader = nullptr;
    const HRESULT created =
        states->GetDevice()->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
    // The assembled code is released right after creation, whatever the result.
    code->Release();
    if (FAILED(created)) {
        LogPrintf(g_Log, "Error while generating grass. Failed to create vertex shader \"%s\".\n", fileName.c_str());
        return nullptr;
    }
    return shader;
}

void GrassController::LoadVertexShader()
{
    // A failed load leaves the held shader null, so the next GetVertexShader tries the file again.
    ReplaceShader(m_vertexShader, CreateVertexShaderFromFile(GrassShaderFile(m_fog.mode, false)));
}

void GrassController::LoadProjShadowsVertexShader()
{
    ReplaceShader(m_projShadowsVertexShader, CreateVertexShaderFromFile(GrassShaderFile(m_fog.mode, true)));
}

// Loaded on first use. SetFog drops the shaders when the mode changes, so the first call after a
// change loads the new mode's file.
IDirect3DVertexShader9* GrassController::GetVertexShader()
{
    if (!m_vertexShader)
        LoadVertexShader();
    return m_vertexShader;
}

IDirect3DVertexShader9* GrassController::GetProjShadowsVertexShader()
{
    if (!m_projShadowsVertexShader)
        LoadProjShadowsVertexShader();
    return m_projShadowsVertexShader;
}

// Created once and kept. After a failure it stays null, and each later call tries to create it
// again.
IDirect3DVertexDeclaration9* GrassController::GetVertexDeclaration()
{
    if (m_vertexDeclaration)
        return m_vertexDeclaration;
    IDirect3DDevice9* device = CDeviceStateManager::GetInstance()->GetDevice();
    const HRESULT result = device->CreateVertexDeclaration(kGrassVertex, &m_vertexDeclaration);
    if (FAILED(result)) {
        LogPrintf(g_Log, "FAILED to create grass vertex declaration: %s\n", DXGetErrorStringA(result));
        m_vertexDeclaration = nullptr;
    }
    return m_vertexDeclaration;
}

void GrassController::ReleaseShaders()
{
    ReplaceShader(m_vertexShader, nullptr);
    ReplaceShader(m_projShadowsVertexShader, nullptr);
}

void GrassController::SetFog(const GrassFogParams& fog)
{
    // Only the mode picks a shader file, so colour, density and range changes keep the loaded
    // shaders.
    if (fog.mode != m_fog.mode)
        ReleaseShaders();
    m_fog = fog;
}

// ---- The frame ---------------------------------------------------------------------------------------------

void GrassController::Render()
{
    Camera* camera = m_scene->GetCurrentCamera();
    // Without a camera no layer updates its distance or draws this frame.
    if (!camera)
        return;
    const D3DXVECTOR3 eye = camera->GetWorldPosition();
    for (const auto& layer : m_layers)
        layer->UpdateDistance(eye);
    // Farthest first, so that blended grass of a far layer does not cover a nearer one. Sorted in place
    // by insertion, which keeps ties in order as a stable sort does, without the buffer one takes.
    const auto farther = [](const auto& a, const auto& b) { return a->GetDistance() > b->GetDistance(); };
    // Each layer is rotated in front of the first earlier one that is strictly nearer. Equal
    // distances are skipped, so distances 5, 9, 9 become 9, 9, 5 with the two 9s in their first
    // order.
    for (auto next = m_layers.begin(); next != m_layers.end(); ++next)
        std::rotate(std::upper_bound(m_layers.begin(), next, *next, farther), next, std::next(next));
    for (const auto& layer : m_layers)
        layer->Render();
}

// Every layer is measured, generated or not, from its surface object's world position rather than
// from its box. So the record's surface must be set.
void GrassLayer::UpdateDistance(const D3DXVECTOR3& eye)
{
    m_eye = eye;
    m_position = m_params.surface->GetWorldPosition();
    const D3DXVECTOR3 offset = m_position - eye;
    m_distance = D3DXVec3Length(&offset);
    for (const auto& subArea : m_subAreas)
        subArea->UpdateDistance(eye);
}

const D3DXPLANE* GrassLayer::FrustumPlanes() const
{
    Camera* camera = m_scene->GetCurrentCamera();
    return camera ? camera->GetFrustumPlanes() : nullptr;
}

void GrassLayer::UpdateVisibility()
{
    const D3DXPLANE* planes = FrustumPlanes();
    // Only the layer box is tested here. DrawSubAreas tests the sub-areas one by one.
    m_inView = planes && IsBoxInView(m_boxCorners, planes);
}

void GrassLayer::Render()
{
    if (!m_generated)
        return;
    // A recheck, set when the shadow or two-pass switch changes, asks for the draw once. Nothing
    // here clears the request, so once asked, the layer draws every frame.
    if (m_recheck) {
        m_drawRequested = true;
        m_recheck = false;
    }
    if (!m_drawRequested)
        return;
    // Zeroed before culling, so a culled layer reports no rendered sub-areas.
    m_renderedSubAreas = 0;
    if (m_useFrustumCulling) {
        UpdateVisibility();
        if (!m_inView)
            return;
    }
    // Fog and wave time are copied for each draw, so SetShaderConstants uses this frame's values.
    m_fog = m_controller->GetFog();
    m_secondaryFog = m_controller->GetSecondaryFog();
    m_waveTime = static_cast<float>(m_waveTimer.GetTime());
    // Shadows need both the texture and the switch. Otherwise the single plain pass is drawn.
    if (m_shadowTexture && m_useProjectionShadows)
        DrawProjectionShadows();
    else
        DrawPlain();
}

// Every path starts alike: a push level, lighting with the scene's ambient colour.
void GrassLayer::BeginStates()
{
    m_stateManager->PushStates();
    m_stateManager->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_stateManager->SetRenderState(D3DRS_AMBIENT, m_scene->GetAmbientColor());
}

void GrassLayer::DrawPlain()
{
    IDirect3DVertexShader9* shader = m_controller->GetVertexShader();
    if (!shader) {
        DrawFixedFunction();
        return;
    }
    BeginStates();
    if (m_sampleMaterial)
        m_sampleMaterial->BeginPass(m_device, 0, m_scene->GetView());
    // The light-map stages come after the material pass, so their settings win on the stages both
    // touch.
    SetLightmapStates();
    // Without a declaration nothing is drawn, but the push level is still popped.
    if (IDirect3DVertexDeclaration9* declaration = m_controller->GetVertexDeclaration()) {
        SetShader(shader, declaration);
        DrawSubAreas();
    }
    m_stateManager->PopStates();
}

// Without vertex shaders: the blades unbent, without the light map and without the fade.
void GrassLayer::DrawFixedFunction()
{
    BeginStates();
    if (m_sampleMaterial)
        m_sampleMaterial->BeginPass(m_device, 0, m_scene->GetView());
    // Blending is switched off only when not wanted. When wanted, it stays as the material pass
    // left it.
    if (!m_alphaBlending)
        m_stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // The buffers hold the grass vertex format, whatever format the sample mesh has.
    m_device->SetFVF(m_vertexFormat);
    m_device->SetVertexShader(nullptr);
    m_stateManager->SetTransform(D3DTS_WORLD, &m_params.surface->GetWorldMatrix());
    DrawSubAreas();
    m_stateManager->PopStates();
}

// A missing plain or shadow shader falls back to the unshadowed fixed-function draw, and a missing
// declaration draws nothing. With two passes, the lit grass is drawn in its own push level and the
// shadow pass is then blended over it. With one pass, the shadow shader does both.
void GrassLayer::DrawProjectionShadows()
{
    IDirect3DVertexShader9* shadowShader = m_controller->GetProjShadowsVertexShader();
    IDirect3DVertexShader9* shader = m_useDoublePass ? m_controller->GetVertexShader() : shadowShader;
    IDirect3DVertexDeclaration9* declaration = m_controller->GetVertexDeclaration();
    if (!shader || !shadowShader) {
        DrawFixedFunction();
        return;
    }
    if (!declaration)
        return;
    if (m_useDoublePass) {
        BeginStates();
        BeginFirstPass();
        DrawSubAreas();
        m_stateManager->PopStates();
        BeginStates();
        BeginShadowPass();
    } else {
        BeginStates();
        SetSinglePassShadowStates();
        SetShadowShader(shadowShader, declaration);
    }
    DrawSubAreas();
    m_stateManager->PopStates();
}

// The sub-areas lie in the buffers in list order, each with a run of instanceCount copies. `first`
// counts the copies before the current sub-area and advances even past skipped ones. E.g. with
// counts 3, 0, 5 and 6 indices a copy, the third draws from index 18 of the layer's block.
void GrassLayer::DrawSubAreas()
{
    for (DWORD stage = 0; stage < 4; ++stage)
        m_stateManager->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    const D3DXPLANE* planes = m_useFrustumCulling ? FrustumPlanes() : nullptr;
    bool bound = false;
    int32_t first = 0;
    for (const auto& subArea : m_subAreas) {
        const int32_t n = subArea->GetInstanceCount();
        // A sub-area is drawn only when strictly nearer than the draw distance. Its distance is
        // its nearest corner, so a sub-area partly in range is drawn whole.
        if (m_maxDrawDistance > subArea->GetDistance()) {
            if (m_useFrustumCulling)
                subArea->UpdateVisibility(planes);
            if (!m_useFrustumCulling || subArea->IsInView()) {
                // The buffers are bound on the first sub-area drawn, so a layer with nothing
                // visible binds nothing.
                if (!bound) {
                    m_device->SetIndices(m_indexBuffer->GetBuffer());
                    m_device->SetStreamSource(0, m_vertexBuffer->GetBuffer(), m_vertexBuffer->GetOffset(),
                                              static_cast<UINT>(m_vertexSize));
                    bound = true;
                }
                // The pooled buffer's offset, read after Update, is divided by the index size to
                // give the block's first index.
                m_indexBuffer->Update();
                const UINT start = m_indexBuffer->GetOffset() / static_cast<UINT>(m_indexSize) +
                                   static_cast<UINT>(m_indicesPerInstance * first);
                // Base vertex 0 with the layer's whole vertex range: the indices of each run
                // address the layer's full vertex block, whose pool offset SetStreamSource already
                // applied.
                m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(m_vertexCount), start,
                                               static_cast<UINT>(m_trianglesPerInstance * n));
                ++m_renderedSubAreas;
            }
        }
        first += n;
    }
}

// Single rows go to the registers listed in the same order, so the two arrays must match one for
// one. The wave vectors go to 11 to 16, 18 and 19. The three matrices fill four registers each, at
// 4, 23 and 33, and the ambient colour goes to 38. SetShadowShader later writes its matrix over
// c27 to c30.
void GrassLayer::SetShaderConstants()
{
    const D3DXMATRIX& world = m_params.surface->GetWorldMatrix();
    const D3DXMATRIX worldView = world * *m_stateManager->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX worldViewProjection = worldView * *m_stateManager->GetTransform(D3DTS_PROJECTION);
    const RegularNet& net = m_walkableSurface->GetNet();
    constexpr float pi = std::numbers::pi_v<float>;
    // Equal linear start and end make this range infinite.
    const float fogRange = 1.0f / (m_fog.linearEnd - m_fog.linearStart);
    const float secondaryRange = 1.0f / (m_secondaryFog.linearEnd - m_secondaryFog.linearStart);
    // c20 holds the inverse net size per axis and the surface's top height above the surface
    // object plus 1. c21 holds the net's far corner relative to the object. c37 starts the fade
    // kFadeLength short of the draw distance, e.g. at 4000 for a distance of 5000.
    const D3DXVECTOR4 rows[] = {
        {0, 0.5f, 1, 2},                                                                                          // c0
        {m_waveTime, 0, 0, 0},                                                                                    // c1
        {kSineSeries[0], kSineSeries[1], kSineSeries[2], kSineSeries[3]},                                         // c8
        {kPhaseStretch, 0, 0, 0},                                                                                 // c10
        {4, pi / 2, pi, 2 * pi},                                                                                  // c17
        {1.0f / net.GetSizeX(), 1.0f / net.GetSizeY(), m_walkableSurface->GetMaxHeight() - m_position.z + 1, 0},  // c20
        {net.GetMaxX() - m_position.x, net.GetMaxY() - m_position.y, 0, 0},                                       // c21
        {m_fog.linearStart, m_fog.linearEnd, fogRange, m_fog.density},                                            // c22
        {0, 0, 1, 0},                                                                                             // c27
        {0.999f, m_fog.linearEnd, fogRange, 1},                                                                   // c28
        {0.999f, m_secondaryFog.linearEnd, secondaryRange, 0},                                                    // c29
        ColorVector(m_fog.color),                                                                                 // c30
        ColorVector(m_secondaryFog.color),                                                                        // c31
        {m_eye.x, m_eye.y, m_eye.z, 1},                                                                           // c32
        {m_maxDrawDistance - kFadeLength, 0.001f, m_maxDrawDistance, m_maxDrawDistance},                          // c37
    };
    const UINT registers[] = {0, 1, 8, 10, 17, 20, 21, 22, 27, 28, 29, 30, 31, 32, 37};
    for (size_t i = 0; i < std::size(rows); ++i)
        m_device->SetVertexShaderConstantF(registers[i], rows[i], 1);
    const D3DXVECTOR4* waves[] = {&m_waveDistortX, &m_waveDistortY, &m_waveDistortZ,      &m_waveDirX,
                                  &m_waveDirY,     &m_waveSpeed,    &m_lightingWaveScale, &m_lightingScaleBias};
    const UINT waveRegisters[] = {11, 12, 13, 14, 15, 16, 18, 19};
    for (size_t i = 0; i < std::size(waves); ++i)
        m_device->SetVertexShaderConstantF(waveRegisters[i], *waves[i], 1);
    m_device->SetVertexShaderConstantF(4, Transposed(worldViewProjection), 4);
    m_device->SetVertexShaderConstantF(23, Transposed(worldView), 4);
    m_device->SetVertexShaderConstantF(33, Transposed(world), 4);
    m_device->SetVertexShaderConstantF(38, m_ambient, 1);
    m_device->SetPixelShader(nullptr);
}

void GrassLayer::SetShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration)
{
    // The constants read the cached view and projection transforms, so these must be set for the
    // frame before the layer draws.
    SetShaderConstants();
    m_device->SetVertexShader(shader);
    m_device->SetVertexDeclaration(declaration);
}

void GrassLayer::BeginFirstPass()
{
    SetShader(m_controller->GetVertexShader(), m_controller->GetVertexDeclaration());
    SetFirstPassStates();
}

void GrassLayer::BeginShadowPass()
{
    SetShadowShader(m_controller->GetProjShadowsVertexShader(), m_controller->GetVertexDeclaration());
    SetShadowPassStates();
}

void GrassLayer::SetShadowShader(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration)
{
    SetShaderConstants();
    m_device->SetVertexShaderConstantF(27, Transposed(m_shadowTextureMatrix), 4);
    m_device->SetVertexShader(shader);
    m_device->SetVertexDeclaration(declaration);
}

// ---- Stages and states ---------------------------------------------------------------------------------

void GrassLayer::SetLightmapStates()
{
    // Stage 0 takes the grass texture times the current colour times four. Stage 1 multiplies that
    // by the ground light map times two and carries stage 0's alpha. Stage 2 ends the cascade.
    SetStageOps(m_stateManager, 0,
                {D3DTA_TEXTURE, D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT});
    Map* lightMap = m_surfaceMaterial ? m_surfaceMaterial->GetLightMap() : nullptr;
    m_device->SetTexture(1, lightMap ? lightMap->GetTexture() : nullptr);
    SetStageOps(m_stateManager, 1,
                {D3DTA_CURRENT, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, kNone});
    // Without a light map, stage 1 reads a null texture with its transform switched off.
    m_stateManager->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS,
                                         lightMap ? lightMap->GetTextureTransformFlags() : 0);
    // Mirrored addressing reflects the light map past its edges instead of clamping it.
    SetAddress(m_stateManager, 1, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    SetStageOps(m_stateManager, 2, kDisabled);
    m_stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, m_alphaBlending);
    m_stateManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_stateManager->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
}

// The ground's light map on a stage of the shadow passes, mirrored at its edges.
void GrassLayer::SetLightMapStage(DWORD stage)
{
    Map* lightMap = m_surfaceMaterial ? m_surfaceMaterial->GetLightMap() : nullptr;
    m_device->SetTexture(stage, lightMap ? lightMap->GetTexture() : nullptr);
    SetAddress(m_stateManager, stage, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR);
    m_stateManager->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS,
                                         lightMap ? lightMap->GetTextureTransformFlags() : 0);
}

// The grass texture with its alpha on a stage, addressed as its map says.
void GrassLayer::SetGrassMapStage(DWORD stage)
{
    Map* grass = m_sampleMaterial ? m_sampleMaterial->GetDiffuseAlphaMap() : nullptr;
    m_device->SetTexture(stage, grass ? grass->GetTexture() : nullptr);
    if (grass)
        SetAddress(m_stateManager, stage, grass->GetAddressU(), grass->GetAddressV());
    m_stateManager->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS,
                                         grass ? grass->GetTextureTransformFlags() : 0);
}

void GrassLayer::SetFirstPassStates()
{
    if (m_sampleMaterial)
        m_device->SetMaterial(&m_sampleMaterial->GetD3DMaterial());
    SetGrassMapStage(0);
    SetStageOps(m_stateManager, 0,
                {D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1, kNone});
    SetStageOps(m_stateManager, 1, kDisabled);
    // Both faces of the blades are drawn. Alpha is tested against the material's reference, or 0
    // without a material.
    m_stateManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_stateManager->SetRenderState(D3DRS_ALPHAREF, m_sampleMaterial ? DWORD(m_sampleMaterial->GetAlphaRef()) : 0);
    m_stateManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Source-alpha blending, only when blending is switched on.
    m_stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, m_alphaBlending);
    m_stateManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_stateManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Stages 0 to 2 leave the smaller of light map and shadow, each clamped to 0..1.
void GrassLayer::SetShadowPassStates()
{
    if (m_sampleMaterial)
        m_device->SetMaterial(&m_sampleMaterial->GetD3DMaterial());
    SetLightMapStage(0);
    SetStageOps(m_stateManager, 0, {D3DTA_TEXTURE, D3DTOP_SELECTARG1, kNone, D3DTA_TEXTURE, D3DTOP_SELECTARG1, kNone});
    // Clamped, so coordinates beyond the shadow texture repeat its edge texels.
    m_device->SetTexture(1, m_shadowTexture);
    SetAddress(m_stateManager, 1, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
    SetStageOps(m_stateManager, 1,
                {D3DTA_CURRENT, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, kNone});
    SetLightMapStage(2);
    SetStageOps(m_stateManager, 2,
                {D3DTA_TEXTURE, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1, kNone});
    SetGrassMapStage(3);
    SetStageOps(m_stateManager, 3, {D3DTA_CURRENT, D3DTOP_SELECTARG1, kNone, D3DTA_TEXTURE, D3DTOP_SELECTARG1, kNone});
    SetStageOps(m_stateManager, 4, kDisabled);
    m_stateManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_stateManager->SetRenderState(D3DRS_ALPHAREF, m_sampleMaterial ? DWORD(m_sampleMaterial->GetAlphaRef()) : 0);
    m_stateManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The result is src·dest + dest·src, that is 2·src·dest. A shadow-pass value of 0.5 leaves the
    // first pass unchanged, and lower values darken it.
    m_stateManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    m_stateManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
}

// Starts from the shadow-pass stages, then replaces stages 3 and 4. In one pass they add the grass
// texture times two and the lit diffuse colour times four, and stage 5 ends the cascade. Blending
// returns to source alpha, as in the plain draw.
void GrassLayer::SetSinglePassShadowStates()
{
    m_stateManager->SetRenderState(D3DRS_ALPHAREF, m_sampleMaterial ? DWORD(m_sampleMaterial->GetAlphaRef()) : 0);
    m_stateManager->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetShadowPassStates();
    SetStageOps(m_stateManager, 3,
                {D3DTA_TEXTURE, D3DTOP_MODULATE2X, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1, kNone});
    SetStageOps(m_stateManager, 4,
                {D3DTA_CURRENT, D3DTOP_MODULATE4X, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, kNone});
    SetStageOps(m_stateManager, 5, kDisabled);
    m_stateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, m_alphaBlending);
    m_stateManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_stateManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}
