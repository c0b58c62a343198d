/*
 * Mixes one or two sources into the target texture by drawing a single quad that covers the
 * target, using fixed-function texture stages. SetMode and SetAlphaBlend mark the technique as
 * needing a new choice. The next Render then validates candidates through ChooseTechnique and
 * ValidateTechnique, scrolls the vertex coordinates and binds the target with its own viewport. It
 * draws with the chosen technique and puts the caller's target, depth surface and viewport back.
 * Render, sampler and stage states go through the shared state manager inside PushStates/PopStates
 * pairs, so the caller's states come back afterwards.
 */
#include "Graphics/TextureMixer.h"

#include "Graphics/DeviceStateManager.h"
#include "Platform/Win32/ComRef.h"
#include "Platform/Win32/ErrorNames.h"
#include "Utils/Log.h"

namespace {

// The name under which the log reports the mixer's failing steps.
const char kSourceFile[] = "src/Graphics/TextureMixer";
// Scrolled coordinates are pulled back by this much once they pass it; wrapping addressing hides the jump.
constexpr float kWrapLimit = 5.0f;
// Marks a stage argument that is left as it stands.
constexpr DWORD kKeep = 0xFFFFFFFF;

// Every helper below routes render, sampler and stage states through this instance, so the
// PushStates/PopStates pairs of the callers can undo them.
CDeviceStateManager* States()
{
    return CDeviceStateManager::GetInstance();
}

// One used stage: its texture straight on the device, everything else through the state cache.
void SetStage(IDirect3DDevice9* device, DWORD stage, IDirect3DBaseTexture9* texture, DWORD coords, DWORD colorOp,
              DWORD colorArg1, DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2 = kKeep)
{
    CDeviceStateManager* states = States();
    device->SetTexture(stage, texture);
    states->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, coords);
    // With the transform disabled, the stage samples the chosen vertex coordinate set exactly as
    // stored, which is what Scroll and the offset setters move.
    states->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    states->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    states->SetTextureStageState(stage, D3DTSS_COLORARG1, colorArg1);
    // kKeep leaves ARG2 as an earlier setup left it; SELECTARG1 and BLENDCURRENTALPHA callers pass
    // it where the op's second argument is not set here.
    if (colorArg2 != kKeep)
        states->SetTextureStageState(stage, D3DTSS_COLORARG2, colorArg2);
    states->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    // A disabled alpha op reads no argument, so alphaArg1 is skipped; callers pass 0 in that case.
    if (alphaOp != D3DTOP_DISABLE)
        states->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    if (alphaArg2 != kKeep)
        states->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
}

// Disabling a stage's colour op ends the fixed-function cascade there, so stages after it are not
// evaluated either.
void DisableStage(DWORD stage)
{
    States()->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    States()->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Both samplers wrap in u and v, so coordinates outside 0..1 repeat the texture; the tiling
// factors, scrolling and WrapOf's jumps rely on this.
void WrapSamplers()
{
    for (DWORD sampler = 0; sampler < 2; ++sampler) {
        States()->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        States()->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }
}

float WrapOf(float farCorner, float topLeft)
{
    if (farCorner > kWrapLimit)
        return -kWrapLimit;
    if (topLeft < -kWrapLimit)
        return kWrapLimit;
    return 0.0f;
}

}  // namespace

TextureMixer::TextureMixer(IDirect3DBaseTexture9* source1, IDirect3DBaseTexture9* source2, IDirect3DTexture9* target)
    : m_Timer(1.0f, 0.0f, GetGlobalTimer()), m_pSource1(source1), m_pSource2(source2), m_pTarget(nullptr)
{
    // Triangles 0-1-2 and 2-3-0 cover the quad whose corners BuildVertices lays out clockwise from
    // top-left.
    m_pIndices = new uint16_t[kIndexCount]{0, 1, 2, 2, 3, 0};
    m_indexCount = kIndexCount;
    // With no target, m_pTarget stays null and the vertices stay unbuilt, so Render returns E_FAIL
    // until SetTarget gets a target whose size can be read.
    if (target)
        SetTarget(target);
}

TextureMixer::~TextureMixer()
{
    // Only the two arrays are owned; the source and target textures are not released here.
    delete[] m_pVertices;
    delete[] m_pIndices;
}

void TextureMixer::SetTarget(IDirect3DTexture9* target)
{
    // The pointer is stored even when its size cannot be read; in that case the viewport and
    // vertices keep their previous values.
    m_pTarget = target;
    D3DSURFACE_DESC desc{};
    if (!target || FAILED(target->GetLevelDesc(0, &desc)))
        return;
    // Compared before the viewport is overwritten. A 256x256 target replacing a 256x256 one keeps
    // the scrolled coordinates, while a 512x256 target rebuilds them.
    const bool sameSize = desc.Width == m_viewport.Width && desc.Height == m_viewport.Height;
    m_viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    if (!sameSize || !m_pVertices)
        BuildVertices();
}

void TextureMixer::BuildVertices()
{
    // The array is allocated once and then reused; rebuilding resets all scroll and offsets to the
    // corner bases.
    if (!m_pVertices)
        m_pVertices = new TVertex[kVertexCount];
    m_vertexCount = kVertexCount;
    const float width = static_cast<float>(m_viewport.Width);
    const float height = static_cast<float>(m_viewport.Height);
    const float corners[kVertexCount][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < kVertexCount; ++i) {
        const float cx = corners[i][0];
        const float cy = corners[i][1];
        // rhw 1 marks positions as already in pixels. For a 256x128 target with m_tiling1 2,
        // vertex 2 lands at (256,128) with u1 and v1 both 2. Diffuse is white and specular 0.
        m_pVertices[i] = {cx * width, cy * height,    0.0f,           1.0f,           0xFFFFFFFF,
                          0,          cx * m_tiling1, cy * m_tiling1, cx * m_tiling2, cy * m_tiling2};
    }
}

void TextureMixer::SetMode(uint32_t mode)
{
    m_mode = mode;
    m_choose = true;
    // A new mode gets its first failing validation round logged again.
    m_failureLogged = false;
}

void TextureMixer::SetTexCoordOffset1(float du, float dv)
{
    // Does nothing before a target has built the vertices.
    if (!m_pVertices)
        return;
    for (int i = 0; i < kVertexCount; ++i) {
        // The corner base plus the offset replaces any scroll built up so far. With tiling 1 and
        // du 0.25, u1 for vertices 0 to 3 is 0.25, 1.25, 1.25, 0.25; u takes the tiling at
        // vertices 1 and 2, and v at 2 and 3.
        m_pVertices[i].u1 = (i == 1 || i == 2 ? m_tiling1 : 0.0f) + du;
        m_pVertices[i].v1 = (i >= 2 ? m_tiling1 : 0.0f) + dv;
    }
}

void TextureMixer::SetTexCoordOffset2(float du, float dv)
{
    if (!m_pVertices)
        return;
    for (int i = 0; i < kVertexCount; ++i) {
        // Same pattern as SetTexCoordOffset1, applied to the second coordinate set and m_tiling2.
        m_pVertices[i].u2 = (i == 1 || i == 2 ? m_tiling2 : 0.0f) + du;
        m_pVertices[i].v2 = (i >= 2 ? m_tiling2 : 0.0f) + dv;
    }
}

HRESULT TextureMixer::Fail(unsigned line)
{
    // Logs the file name with the caller's line, then returns E_FAIL so that call sites can return
    // Fail(__LINE__) directly.
    LogErrorAt(kSourceFile, line);
    return E_FAIL;
}

HRESULT TextureMixer::Render(IDirect3DDevice9* device)
{
    if (!m_pVertices || !m_pTarget)
        return E_FAIL;
    if (m_choose)
        ChooseTechnique();
    // ChooseTechnique leaves m_choose set when nothing validated, so every render retries the
    // validation and fails until one technique passes.
    if (m_choose || m_technique == 0)
        return E_FAIL;
    // Scrolling runs before the target is bound, so the coordinates advance even on renders whose
    // binding then fails.
    Scroll();

    D3DVIEWPORT9 savedViewport{};
    if (FAILED(device->GetViewport(&savedViewport)))
        return Fail(__LINE__);
    // TComRef holds the references that GetRenderTarget and GetDepthStencilSurface return, and
    // releases them when Render returns.
    TComRef<IDirect3DSurface9> savedTarget;
    if (FAILED(device->GetRenderTarget(0, savedTarget.Put())))
        return Fail(__LINE__);
    TComRef<IDirect3DSurface9> savedDepth;
    if (FAILED(device->GetDepthStencilSurface(savedDepth.Put())))
        return Fail(__LINE__);
    TComRef<IDirect3DSurface9> surface;
    HRESULT result = S_OK;
    // Each binding step runs only if the previous one succeeded; the first failure sets the result
    // and skips drawing.
    if (FAILED(m_pTarget->GetSurfaceLevel(0, surface.Put())))
        result = Fail(__LINE__);
    else if (FAILED(device->SetRenderTarget(0, surface.Get())))
        result = Fail(__LINE__);
    else if (FAILED(device->SetDepthStencilSurface(nullptr)))
        result = Fail(__LINE__);
    else if (FAILED(device->SetViewport(&m_viewport))) {
        // Target and depth were already switched, so they are put back before the failure is
        // reported.
        device->SetRenderTarget(0, savedTarget.Get());
        device->SetDepthStencilSurface(savedDepth.Get());
        result = Fail(__LINE__);
    }
    // Only this local reference is dropped; the surface stays bound as render target 0.
    surface.Reset();
    if (SUCCEEDED(result)) {
        CDeviceStateManager* states = States();
        // Paired with PopStates once the saved target, depth and viewport are back.
        states->PushStates();
        states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        states->SetRenderState(D3DRS_ZENABLE, FALSE);
        states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        states->SetRenderState(D3DRS_FOGENABLE, FALSE);
        // Blending starts off, but the factors are preset to SRCALPHA/INVSRCALPHA. The second pass
        // of DrawTechnique2 for source over destination only needs to enable blending.
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetFVF(kFVF);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        // Techniques 1 and 3 draw one pass. Technique 5 draws two passes that weight the
        // destination, and 2 and 4 fall to the default, drawing two passes that weight source 2.
        switch (m_technique) {
        case 1:
            DrawTechnique1(device);
            break;
        case 3:
            DrawTechnique3(device);
            break;
        case 5:
            DrawTechnique2(device, false);
            break;
        default:
            DrawTechnique2(device, true);
            break;
        }
        // Restoring runs whatever the draw returned; only a failure while restoring changes the
        // result.
        if (FAILED(device->SetRenderTarget(0, savedTarget.Get())))
            result = Fail(__LINE__);
        else if (FAILED(device->SetDepthStencilSurface(savedDepth.Get())))
            result = Fail(__LINE__);
        else if (FAILED(device->SetViewport(&savedViewport)))
            result = Fail(__LINE__);
        states->PopStates();
    }
    return result;
}

void TextureMixer::Scroll()
{
    // The clock's frame time scales each speed. For example, speed1.x 0.1 and t 0.5 move every u1
    // by 0.05.
    const float t = static_cast<float>(m_Timer.GetFrameTime());
    TVertex* v = m_pVertices;
    // The far corner of u is the top right, of v the bottom left.
    const float wrapU1 = WrapOf(v[1].u1, v[0].u1);
    // Each axis gets its wrap shift from the coordinates as they stand before this frame's
    // movement.
    const float wrapV1 = WrapOf(v[3].v1, v[0].v1);
    const float wrapU2 = WrapOf(v[1].u2, v[0].u2);
    const float wrapV2 = WrapOf(v[3].v2, v[0].v2);
    // The same shift and movement go to every vertex, so the span across the quad, and with it the
    // tiling, stays fixed.
    for (int i = 0; i < m_vertexCount; ++i) {
        v[i].u1 += t * m_speed1.x + wrapU1;
        v[i].v1 += t * m_speed1.y + wrapV1;
        v[i].u2 += t * m_speed2.x + wrapU2;
        v[i].v2 += t * m_speed2.y + wrapV2;
    }
}

void TextureMixer::ChooseTechnique()
{
    int candidates[2] = {0, 0};
    // Mode 2 tries technique 5 and mode 1 tries 4. Otherwise alpha blending tries 3, and anything
    // else tries 1, then 2. The first candidate that validates is kept.
    if (m_mode == 2)
        candidates[0] = 5;
    else if (m_mode == 1)
        candidates[0] = 4;
    else if (m_alphaBlend)
        candidates[0] = 3;
    else
        candidates[0] = 1, candidates[1] = 2;
    for (int technique : candidates) {
        if (technique != 0 && ValidateTechnique(technique)) {
            m_technique = technique;
            m_choose = false;
            return;
        }
    }
    // Every later render tries again; only the first round of failures is worth a log line.
    m_failureLogged = true;
}

bool TextureMixer::ValidateTechnique(int technique)
{
    TComRef<IDirect3DDevice9> device;
    // Without source 2, any technique counts as valid with no device check.
    if (!m_pSource2)
        return true;
    // Technique 4 checks the state manager's device; the others check the device that created
    // source 2.
    if (technique == 4)
        device = TComRef<IDirect3DDevice9>::Share(States()->GetDevice());
    else
        m_pSource2->GetDevice(device.Put());
    if (!device)
        return false;
    // The stage setups below only exist for ValidateDevice; popping keeps them from reaching later
    // rendering.
    States()->PushStates();
    bool valid = false;
    switch (technique) {
    case 1:
        valid = ValidateTechnique1(device.Get());
        break;
    case 2:
        valid = ValidateTechnique2(device.Get());
        break;
    case 3:
        valid = ValidateTechnique3(device.Get());
        break;
    case 4:
        valid = ValidateTechnique4(device.Get());
        break;
    case 5:
        valid = ValidateTechnique5(device.Get());
        break;
    default:
        break;
    }
    States()->PopStates();
    return valid;
}

bool TextureMixer::Validate(IDirect3DDevice9* device, int technique, const char* message)
{
    DWORD passes = 0;
    // ValidateDevice judges the states currently set on the device, which is why each
    // ValidateTechnique sets its stages first.
    const HRESULT result = device->ValidateDevice(&passes);
    if (SUCCEEDED(result))
        return true;
    // Only the first failing round after construction or SetMode is logged; a given message
    // replaces the generic line.
    if (!m_failureLogged) {
        if (message)
            LogPrintf(&g_Log, "%s", message);
        else
            LogPrintf(&g_Log, "TextureMixer: ValidateDevice on tech %d failed(Error: %s)\n", technique,
                      DXGetErrorStringA(result));
    }
    return false;
}

bool TextureMixer::ValidateTechnique1(IDirect3DDevice9* device)
{
    // The factor alpha goes into the top byte with the colour at zero; for example, 128 gives
    // 0x80000000, so TFACTOR alpha reads 128/255.
    States()->SetRenderState(D3DRS_TEXTUREFACTOR, m_factorAlpha << 24);
    SetStage(device, 0, m_pSource1, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
    SetStage(device, 1, m_pSource1, 1, D3DTOP_BLENDFACTORALPHA, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, 0);
    DisableStage(2);
    return Validate(device, 1);
}

bool TextureMixer::ValidateTechnique2(IDirect3DDevice9* device)
{
    // Stage 0's alpha is the texture alpha times the factor alpha.
    States()->SetRenderState(D3DRS_TEXTUREFACTOR, m_factorAlpha << 24);
    SetStage(device, 0, m_pSource1, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_MODULATE, D3DTA_TEXTURE,
             D3DTA_TFACTOR);
    DisableStage(1);
    // The first check runs with stage 1 disabled; the second runs with source 2 bound on stage 1
    // as well.
    if (!Validate(device, 2, "TextureMixer: this device doesn't support mix two textures in two stages\n"))
        return false;
    device->SetTexture(1, m_pSource2);
    return Validate(device, 2);
}

bool TextureMixer::ValidateTechnique3(IDirect3DDevice9* device)
{
    SetStage(device, 0, m_pSource1, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    // BLENDCURRENTALPHA mixes source 2 with stage 0's output, weighted by the current alpha, which
    // is source 1's texture alpha.
    SetStage(device, 1, m_pSource2, 1, D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1,
             D3DTA_CURRENT);
    DisableStage(2);
    return Validate(device, 3);
}

bool TextureMixer::ValidateTechnique4(IDirect3DDevice9* device)
{
    SetStage(device, 0, m_pSource1, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    // MODULATE2X doubles the product of source 2 and source 1, clamped by the device.
    SetStage(device, 1, m_pSource2, 1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
             D3DTA_CURRENT);
    DisableStage(2);
    return Validate(device, 4);
}

bool TextureMixer::ValidateTechnique5(IDirect3DDevice9* device)
{
    // Checks the first pass's states, then the second pass's inverted blend, the same pair
    // DrawTechnique2 draws with sourceOverDestination false.
    SetupFirstPass(device);
    if (!Validate(device, 5))
        return false;
    States()->SetRenderState(D3DRS_TEXTUREFACTOR, m_factorAlpha << 24);
    SetStage(device, 0, m_pSource2, 1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
    States()->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    States()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);
    States()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    return Validate(device, 5);
}

HRESULT TextureMixer::DrawQuad(IDirect3DDevice9* device)
{
    // Index count 6 gives 2 triangles, drawn straight from the arrays in memory with 16-bit
    // indices.
    return device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, m_vertexCount, m_indexCount / 3, m_pIndices,
                                          D3DFMT_INDEX16, m_pVertices, sizeof(TVertex));
}

HRESULT TextureMixer::DrawTechnique1(IDirect3DDevice9* device)
{
    CDeviceStateManager* states = States();
    states->PushStates();
    WrapSamplers();
    // Stage 0 carries source 1's colour with the factor alpha.
    states->SetRenderState(D3DRS_TEXTUREFACTOR, m_factorAlpha << 24);
    SetStage(device, 0, m_pSource1, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
    DWORD unused = 1;
    if (m_pSource2) {
        SetStage(device, 1, m_pSource2, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                 D3DTA_CURRENT);
        unused = 2;
    }
    // Stage 1 is disabled without source 2 and stage 2 with it, ending the cascade just after the
    // last used stage.
    DisableStage(unused);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    const HRESULT result = DrawQuad(device);
    states->PopStates();
    return result;
}

void TextureMixer::SetupFirstPass(IDirect3DDevice9* device)
{
    WrapSamplers();
    // Only sampler 0 also wraps in w.
    States()->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    SetStage(device, 0, m_pSource1, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    DisableStage(1);
}

// Pass 1 copies source 1; pass 2 lays source 2 over it with the factor alpha as its weight (or, the other
// way round, keeps that much of the destination).
HRESULT TextureMixer::DrawTechnique2(IDirect3DDevice9* device, bool sourceOverDestination)
{
    // The whole two-pass draw sits in its own push/pop, so the blend changes do not outlast it.
    CDeviceStateManager* states = States();
    states->PushStates();
    SetupFirstPass(device);
    // The first pass overwrites the target with source 1.
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    HRESULT result = DrawQuad(device);
    if (m_pSource2) {
        states->SetRenderState(D3DRS_TEXTUREFACTOR, m_factorAlpha << 24);
        // Stage 0 now samples source 2 through coordinate set 1, so source 2 keeps its own scroll;
        // the alpha is the factor alpha.
        SetStage(device, 0, m_pSource2, 1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
        states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        // With source over destination, Render's SRCALPHA/INVSRCALPHA stay in force. Factor 128
        // gives about 0.502 of source 2 plus 0.498 of source 1; the inverted pair swaps these
        // weights.
        if (!sourceOverDestination) {
            states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);
            states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
        }
        const HRESULT second = DrawQuad(device);
        // A first-pass failure is kept over the second pass's result.
        if (SUCCEEDED(result))
            result = second;
    }
    states->PopStates();
    return result;
}

HRESULT TextureMixer::DrawTechnique3(IDirect3DDevice9* device)
{
    CDeviceStateManager* states = States();
    states->PushStates();
    WrapSamplers();
    SetStage(device, 0, m_pSource1, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    DWORD unused = 1;
    if (m_pSource2) {
        SetStage(device, 1, m_pSource2, 1, D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1,
                 D3DTA_CURRENT);
        unused = 2;
    }
    DisableStage(unused);
    const HRESULT result = DrawQuad(device);
    states->PopStates();
    return result;
}

void TextureMixer::DrawDebug(IDirect3DDevice9* device)
{
    // Draws onto whatever render target is bound; nothing is swapped here.
    if (!m_pTarget)
        return;
    CDeviceStateManager* states = States();
    states->PushStates();
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    SetStage(device, 0, m_pTarget, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, kKeep, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    DisableStage(1);
    const float left = 600.0f;
    // For a 256x128 target, the quad spans x 600 to 1112 and y 0 to 256.
    const float right = left + 2.0f * m_viewport.Width;
    const float bottom = 2.0f * m_viewport.Height;
    const TVertex quad[kVertexCount] = {{left, 0, 0, 1, 0xFFFFFFFF, 0xFF000000, 0, 0, 0, 0},
                                        {right, 0, 0, 1, 0xFFFFFFFF, 0xFF000000, 1, 0, 1, 0},
                                        {right, bottom, 0, 1, 0xFFFFFFFF, 0xFF000000, 1, 1, 1, 1},
                                        {left, bottom, 0, 1, 0xFFFFFFFF, 0xFF000000, 0, 1, 0, 1}};
    device->SetFVF(kFVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // Reuses the mixer's index list with this local quad, so the draw needs no target-sized
    // vertices.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, kVertexCount, 2, m_pIndices, D3DFMT_INDEX16, quad,
                                   sizeof(TVertex));
    states->PopStates();
}
