// The drawing half of DXUtil: screen rectangles, the full-target quad, gamma, fog and projection.
#include "Graphics/DXUtilGraphics.h"

#include <cmath>
#include <cstring>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"

namespace DXUtil {

// ApplyFog reads its settings from here.
FogSettings g_Fog;

namespace {

// Both formats carry pre-transformed positions with rhw, so vertices are given in render-target
// pixels.
constexpr DWORD kRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

struct TRectVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
// The asserts tie each struct to its FVF: four floats, a colour DWORD and two floats make 28
// bytes; without the colour they make 24.
static_assert(sizeof(TRectVertex) == 28);

struct TQuadVertex {
    float x, y, z, rhw;
    float u, v;
};
static_assert(sizeof(TQuadVertex) == 24);

using Platform::FloatBits;

// --- Full-target quad ---

TQuadBuffers& QuadBuffers()
{
    // Created on first use and kept until ReleaseQuadBuffers empties it.
    static TQuadBuffers buffers;
    return buffers;
}

// --- Gamma ramp ---

struct TSavedRamp {
    bool saved = false;
    D3DGAMMARAMP ramp{};
};

// Holds the device ramp as first read, so every mapping starts from it rather than from a ramp
// already mapped.
TSavedRamp g_SavedRamp;

// Clamped, so that a mapping outside its usual parameters cannot wrap round.
WORD ToEntry(double value)
{
    // The negated test sends NaN, zero and negative values to 0; 70000.0 becomes 65535.
    if (!(value > 0.0))
        return 0;
    return value >= 65535.0 ? 65535 : static_cast<WORD>(value);
}

void MapChannel(WORD* channel, GammaMapping mapping, double parameter)
{
    // Entries 0 and 1 keep their saved values; only entries 2 to 255 are mapped.
    for (int i = 2; i < 256; ++i)
        channel[i] = mapping(channel[i], parameter);
}

}  // namespace

void DrawTexturedRect(IDirect3DDevice9* device, const RECT* rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                      D3DBLEND sourceBlend, D3DBLEND destinationBlend, bool alphaBlend, D3DCOLOR color)
{
    // Corners half a pixel up and left, so that texel centres land on pixel centres.
    const float left = static_cast<float>(rect->left) - 0.5f;
    const float top = static_cast<float>(rect->top) - 0.5f;
    const float right = static_cast<float>(rect->right) - 0.5f;
    const float bottom = static_cast<float>(rect->bottom) - 0.5f;
    // Two triangles, drawn straight from this array by DrawPrimitiveUP, so no pooled buffer is
    // involved.
    const TRectVertex vertices[6] = {
        {left, top, 0.0f, 1.0f, color, 0.0f, 0.0f},     {right, top, 0.0f, 1.0f, color, 1.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, color, 1.0f, 1.0f}, {left, top, 0.0f, 1.0f, color, 0.0f, 0.0f},
        {right, bottom, 0.0f, 1.0f, color, 1.0f, 1.0f}, {left, bottom, 0.0f, 1.0f, color, 0.0f, 1.0f},
    };

    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // PopStates at the end undoes every state change made below.
    states->PushStates();
    states->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    states->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_DEPTHBIAS, 0);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend ? TRUE : FALSE);
    states->SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    states->SetRenderState(D3DRS_DESTBLEND, destinationBlend);
    states->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);

    if (sourceBlend == D3DBLEND_DESTCOLOR && destinationBlend == D3DBLEND_SRCCOLOR) {
        // A modulating blend that doubles: the texture fades towards neutral grey as its alpha falls.
        states->SetRenderState(D3DRS_TEXTUREFACTOR, (static_cast<DWORD>(alpha) << 24) | 0x007F7F7F);
        // Stage 0 multiplies the texture colour by the vertex colour, and the texture alpha by the
        // factor alpha. Stage 1 mixes that colour with the factor's grey by that alpha, so an
        // alpha of 0 yields grey. Under DESTCOLOR and SRCCOLOR, which sum to twice source times
        // destination, that grey leaves the destination nearly unchanged.
        states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        states->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        states->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        states->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
        states->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    } else {
        // Here the colour is the texture alone, so the vertex colour has no effect. Alpha is the
        // texture alpha scaled by alpha/255: a texel alpha of 255 with alpha 128 gives about 128.
        states->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(alpha) << 24);
        states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        states->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    device->SetTexture(0, texture);
    device->SetFVF(kRectFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(TRectVertex));
    states->PopStates();
}

void DrawTexturedRectAlpha(IDirect3DDevice9* device, const RECT* rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                           bool additive, bool alphaBlend, D3DCOLOR color)
{
    // Additive mode adds the alpha-weighted texture to the destination instead of cross-fading
    // with it.
    DrawTexturedRect(device, rect, texture, alpha, D3DBLEND_SRCALPHA, additive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA,
                     alphaBlend, color);
}

void DrwaRect(IDirect3DDevice9* device, int width, int height, IDirect3DBaseTexture9* texture)
{
    if (!device)
        return;
    // The buffers are created once and reused. The vertices are rewritten on every call, and
    // GetData(true) makes GetBuffer upload them.
    TQuadBuffers& buffers = QuadBuffers();
    buffers.Create(sizeof(TQuadVertex), kQuadFvf, true, "DXUtil::DrwaRect");
    if (buffers.vertices) {
        const float right = static_cast<float>(width) - 0.5f;
        const float bottom = static_cast<float>(height) - 0.5f;
        // The order top-left, top-right, bottom-left, bottom-right matches the indices 0, 1, 2, 1,
        // 3, 2; the half-pixel shift lines texel centres up with pixel centres.
        const TQuadVertex vertices[4] = {{-0.5f, -0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
                                         {right, -0.5f, 0.0f, 1.0f, 1.0f, 0.0f},
                                         {-0.5f, bottom, 0.0f, 1.0f, 0.0f, 1.0f},
                                         {right, bottom, 0.0f, 1.0f, 1.0f, 1.0f}};
        std::memcpy(buffers.vertices->GetData(true), vertices, sizeof vertices);
        device->SetStreamSource(0, buffers.vertices->GetBuffer(), buffers.vertices->GetOffset(), sizeof(TQuadVertex));
    }
    const UINT startIndex = buffers.indices ? buffers.indices->GetStartIndex() : 0;
    if (buffers.indices)
        device->SetIndices(buffers.indices->GetBuffer());
    device->SetFVF(kQuadFvf);
    device->SetVertexShader(nullptr);
    device->SetTexture(0, texture);
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);

    // No PushStates and PopStates pair wraps these states, so they stay in effect after the call.
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        states->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        states->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    states->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    states->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);

    // Four vertices from base 0, and two triangles from the block's start index.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, startIndex, 2);
}

void ReleaseQuadBuffers()
{
    // Assigning an empty TQuadBuffers drops both references, so their blocks can drop the buffers;
    // the next DrwaRect creates new ones.
    QuadBuffers() = {};
}

WORD GammaScale(WORD entry, double parameter)
{
    // Example: 32768 x 1.5 gives 49152, while 32768 x 3 gives 98304 and is clamped to 65535.
    return ToEntry(entry * parameter);
}

WORD GammaPower(WORD entry, double parameter)
{
    // A parameter of 2 takes the square root of the normalised entry, so 16384 maps to about
    // 32767. A parameter of 1 changes entries only by truncation.
    return ToEntry(65535.0 * std::pow(entry / 65535.0, 1.0 / parameter));
}

void SetGammaRamp(IDirect3DDevice9* device, GammaMapping mapping, double parameter)
{
    // The ramp is saved once, and each call maps the saved ramp afresh, so repeated calls do not
    // compound.
    if (!g_SavedRamp.saved) {
        device->GetGammaRamp(0, &g_SavedRamp.ramp);
        // Only the high byte of each entry is kept: an identity entry i x 257 becomes i x 256, and a
        // calibrated ramp keeps its shape.
        for (WORD* channel : {g_SavedRamp.ramp.red, g_SavedRamp.ramp.green, g_SavedRamp.ramp.blue}) {
            for (int i = 0; i < 256; ++i)
                channel[i] &= 0xFF00;
        }
        g_SavedRamp.saved = true;
    }
    D3DGAMMARAMP ramp = g_SavedRamp.ramp;
    MapChannel(ramp.red, mapping, parameter);
    MapChannel(ramp.green, mapping, parameter);
    MapChannel(ramp.blue, mapping, parameter);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

void ApplyFog()
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // Fog is on for any mode but D3DFOG_NONE, and it uses the vertex fog mode.
    states->SetRenderState(D3DRS_FOGENABLE, g_Fog.mode != D3DFOG_NONE ? TRUE : FALSE);
    states->SetRenderState(D3DRS_FOGCOLOR, g_Fog.color);
    states->SetRenderState(D3DRS_FOGVERTEXMODE, g_Fog.mode);
    // Only linear fog uses start and end; the other modes use density. FloatBits passes each
    // float's bit pattern, the form Direct3D reads for these states.
    if (g_Fog.mode == D3DFOG_LINEAR) {
        states->SetRenderState(D3DRS_FOGSTART, FloatBits(g_Fog.start));
        states->SetRenderState(D3DRS_FOGEND, FloatBits(g_Fog.end));
    } else {
        states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(g_Fog.density));
    }
    // Range fog is only switched on here, never off, so a false rangeFog leaves the earlier
    // setting in place.
    if (g_Fog.rangeFog)
        states->SetRenderState(D3DRS_RANGEFOGENABLE, TRUE);
}

void FogSettings::ApplyTableFog() const
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    // Fog is enabled whatever the mode, and the vertex fog mode is left unchanged.
    states->SetRenderState(D3DRS_FOGENABLE, TRUE);
    states->SetRenderState(D3DRS_FOGCOLOR, color);
    states->SetRenderState(D3DRS_FOGTABLEMODE, mode);
    if (mode == D3DFOG_LINEAR) {
        states->SetRenderState(D3DRS_FOGSTART, FloatBits(start));
        states->SetRenderState(D3DRS_FOGEND, FloatBits(end));
    } else {
        states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(density));
    }
}

D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point)
{
    CDeviceStateManager* states = CDeviceStateManager::GetInstance();
    D3DVIEWPORT9 viewport{};
    // Without a device the viewport stays zero, so x and y come out as 0.
    if (IDirect3DDevice9* device = states->GetDevice())
        device->GetViewport(&viewport);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, states->GetTransform(D3DTS_VIEW), states->GetTransform(D3DTS_PROJECTION));
    D3DXVECTOR4 projected;
    D3DXVec3Transform(&projected, &point, &viewProjection);
    // Maps clip space to viewport pixels with y flipped: an x/w of -1 gives 0 and an x/w of 1
    // gives the width, while a y/w of 1 gives 0. viewport.X and Y are not added, and z is returned
    // without dividing by w.
    return D3DXVECTOR3((projected.x / projected.w * 0.5f + 0.5f) * static_cast<float>(viewport.Width),
                       (0.5f - projected.y / projected.w * 0.5f) * static_cast<float>(viewport.Height), projected.z);
}

}  // namespace DXUtil
