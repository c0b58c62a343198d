// Device state of the recording device: render targets, scenes and clears, render, texture-stage and
// sampler states, transforms, lights, shaders and their constants, streams, draws and state blocks.
#include <algorithm>
#include <cstring>

#include "Platform/D3D9/D3D9Defaults.h"
#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3D9/D3D9Primitives.h"
#include "Platform/Win32/ResultCodes.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/Recording/RecordingPixels.h"

namespace Platform {

namespace {

// What a state-block key names: the kind in the upper bits, the index below.
enum EStateKind : uint64_t {
    // Kinds start at 1, so every key Key builds has a non-zero upper part. CopyState reads the
    // kind back from bit 40 up and switches on it, so a new kind needs a case there as well.
    kRenderState = 1,
    kStageState,
    kSamplerState,
    kTransform,
    kViewport,
    kMaterial,
    kLight,
    kClipPlane,
    kTexture,
    kStream,
    kStreamFrequency,
    kIndices,
    kVertexFormat,
    kVertexShader,
    kPixelShader,
    kVertexConstantF,
    kVertexConstantI,
    kVertexConstantB,
    kPixelConstantF,
    kPixelConstantI,
    kPixelConstantB,
    kScissor,
    kNPatch,
};

// Packs the kind above bit 40 and the index into the low 40 bits. For example, Key(kStageState, 3
// * 64 + 5) is (2 << 40) | 197, which CopyState splits back into stage 3, type 5.
constexpr uint64_t Key(EStateKind kind, uint64_t index = 0)
{
    return (static_cast<uint64_t>(kind) << 40) | index;
}

// The table slot of a sampler number: pixel samplers 0-15, then the displacement map and the four vertex
// samplers; -1 for any other number.
int SamplerSlot(DWORD sampler)
{
    // Sampler numbers 0 to 15 keep their own number as slot.
    if (sampler < 16)
        return static_cast<int>(sampler);
    // The displacement-map sampler and the vertex samplers are packed right after slot 15.
    // D3DDMAPSAMPLER lands in slot 16 and D3DVERTEXTEXTURESAMPLER0 in slot 17. Numbers from 16 up
    // to just below D3DDMAPSAMPLER fall through to -1.
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return static_cast<int>(16 + sampler - D3DDMAPSAMPLER);
    // Every caller turns a negative slot into D3DERR_INVALIDCALL before indexing any table.
    return -1;
}

// Accepts view, projection, the eight texture transforms and world matrices from 256 up to
// kTransformCount - 1. Any other value, such as 0 or 4, is refused by the transform methods and
// left out of state blocks.
bool IsValidTransform(D3DTRANSFORMSTATETYPE state)
{
    DWORD value = static_cast<DWORD>(state);
    // The upper bound keeps every accepted value inside SDeviceState::transforms, which holds
    // kTransformCount matrices.
    return value == D3DTS_VIEW || value == D3DTS_PROJECTION || (value >= D3DTS_TEXTURE0 && value <= D3DTS_TEXTURE7) ||
           (value >= 256 && value < kTransformCount);
}

// Render states of the pixel pipeline; every other render state belongs to the vertex pipeline.
bool IsPixelRenderState(DWORD state)
{
    // StateBlockKeys uses this list to split render states between pixel and vertex blocks. A
    // render state missing from it is captured by vertex blocks instead.
    static constexpr DWORD kPixel[] = {
        D3DRS_ZENABLE,
        D3DRS_FILLMODE,
        D3DRS_SHADEMODE,
        D3DRS_ZWRITEENABLE,
        D3DRS_ALPHATESTENABLE,
        D3DRS_LASTPIXEL,
        D3DRS_SRCBLEND,
        D3DRS_DESTBLEND,
        D3DRS_ZFUNC,
        D3DRS_ALPHAREF,
        D3DRS_ALPHAFUNC,
        D3DRS_DITHERENABLE,
        D3DRS_FOGSTART,
        D3DRS_FOGEND,
        D3DRS_FOGDENSITY,
        D3DRS_ALPHABLENDENABLE,
        D3DRS_DEPTHBIAS,
        D3DRS_STENCILENABLE,
        D3DRS_STENCILFAIL,
        D3DRS_STENCILZFAIL,
        D3DRS_STENCILPASS,
        D3DRS_STENCILFUNC,
        D3DRS_STENCILREF,
        D3DRS_STENCILMASK,
        D3DRS_STENCILWRITEMASK,
        D3DRS_TEXTUREFACTOR,
        D3DRS_COLORWRITEENABLE,
        D3DRS_BLENDOP,
        D3DRS_SCISSORTESTENABLE,
        D3DRS_SLOPESCALEDEPTHBIAS,
        D3DRS_ANTIALIASEDLINEENABLE,
        D3DRS_TWOSIDEDSTENCILMODE,
        D3DRS_CCW_STENCILFAIL,
        D3DRS_CCW_STENCILZFAIL,
        D3DRS_CCW_STENCILPASS,
        D3DRS_CCW_STENCILFUNC,
        D3DRS_COLORWRITEENABLE1,
        D3DRS_COLORWRITEENABLE2,
        D3DRS_COLORWRITEENABLE3,
        D3DRS_BLENDFACTOR,
        D3DRS_SRGBWRITEENABLE,
        D3DRS_SEPARATEALPHABLENDENABLE,
        D3DRS_SRCBLENDALPHA,
        D3DRS_DESTBLENDALPHA,
        D3DRS_BLENDOPALPHA,
    };
    // The sixteen wrap states form two contiguous ranges, so they are tested by range rather than
    // listed.
    if ((state >= D3DRS_WRAP0 && state <= D3DRS_WRAP7) || (state >= D3DRS_WRAP8 && state <= D3DRS_WRAP15))
        return true;
    return std::find(std::begin(kPixel), std::end(kPixel), state) != std::end(kPixel);
}

// The keys a new state block of a type covers.
std::set<uint64_t> StateBlockKeys(D3DSTATEBLOCKTYPE type, const SDeviceState& state)
{
    // D3DSBT_ALL sets both flags. CreateStateBlock refuses every other type value before calling
    // here, so at least one flag is always set.
    bool pixel = type == D3DSBT_ALL || type == D3DSBT_PIXELSTATE;
    bool vertex = type == D3DSBT_ALL || type == D3DSBT_VERTEXSTATE;
    std::set<uint64_t> keys;
    // Each render-state number below kRenderStateCount that IsRenderState accepts goes to the
    // pixel half or the vertex half by IsPixelRenderState.
    for (DWORD rs = 0; rs < kRenderStateCount; ++rs)
        if (IsRenderState(rs) && (IsPixelRenderState(rs) ? pixel : vertex))
            keys.insert(Key(kRenderState, rs));
    for (UINT stage = 0; stage < kTextureStageCount; ++stage) {
        // Types start at 1 because SetTextureStageState refuses type 0. The key packs stage * 64 +
        // type, the same packing SetTextureStageState and CopyState use, so all three must agree.
        for (UINT type2 = 1; type2 < kTextureStageStateCount; ++type2) {
            // TEXCOORDINDEX and TEXTURETRANSFORMFLAGS go with vertex blocks; every other stage
            // state goes with pixel blocks.
            bool vertexState = type2 == D3DTSS_TEXCOORDINDEX || type2 == D3DTSS_TEXTURETRANSFORMFLAGS;
            if (vertexState ? vertex : pixel)
                keys.insert(Key(kStageState, stage * 64 + type2));
        }
    }
    for (UINT slot = 0; slot < kSamplerSlotCount; ++slot) {
        // Sampler keys are slot * 16 + type, matching SetSamplerState. CopyState splits them with
        // / 16 and % 16, which maps back one-to-one only while kSamplerStateCount is at most 16.
        for (UINT type2 = 1; type2 < kSamplerStateCount; ++type2) {
            // DMAPOFFSET is the only sampler state captured by vertex blocks.
            bool vertexState = type2 == D3DSAMP_DMAPOFFSET;
            if (vertexState ? vertex : pixel)
                keys.insert(Key(kSamplerState, slot * 16 + type2));
        }
    }
    // Pixel blocks take the pixel shader and every pixel constant register, one key per register.
    if (pixel) {
        keys.insert(Key(kPixelShader));
        for (UINT i = 0; i < kPixelConstantsF; ++i)
            keys.insert(Key(kPixelConstantF, i));
        for (UINT i = 0; i < kConstantsI; ++i)
            keys.insert(Key(kPixelConstantI, i));
        for (UINT i = 0; i < kConstantsB; ++i)
            keys.insert(Key(kPixelConstantB, i));
    }
    // Vertex blocks take existing lights, the vertex format, the vertex shader, the N-patch mode,
    // stream frequencies and the vertex constants.
    if (vertex) {
        // Only lights that exist in the device when the block is created are covered. A light
        // first set afterwards is neither captured nor applied by this block.
        for (const auto& light : state.lights)
            keys.insert(Key(kLight, light.first));
        keys.insert(Key(kVertexShader));
        keys.insert(Key(kVertexFormat));
        keys.insert(Key(kNPatch));
        for (UINT i = 0; i < kStreamCount; ++i)
            keys.insert(Key(kStreamFrequency, i));
        for (UINT i = 0; i < kVertexConstantsF; ++i)
            keys.insert(Key(kVertexConstantF, i));
        for (UINT i = 0; i < kConstantsI; ++i)
            keys.insert(Key(kVertexConstantI, i));
        for (UINT i = 0; i < kConstantsB; ++i)
            keys.insert(Key(kVertexConstantB, i));
    }
    // Only a full block covers transforms, clip planes, textures, stream sources, indices,
    // viewport, material and scissor rectangle. Pixel and vertex blocks leave these out.
    if (type == D3DSBT_ALL) {
        // IsValidTransform skips unused numbers, so CopyState never copies a matrix that no method
        // can set.
        for (UINT i = 0; i < kTransformCount; ++i)
            if (IsValidTransform(static_cast<D3DTRANSFORMSTATETYPE>(i)))
                keys.insert(Key(kTransform, i));
        for (UINT i = 0; i < kClipPlaneCount; ++i)
            keys.insert(Key(kClipPlane, i));
        for (UINT i = 0; i < kSamplerSlotCount; ++i)
            keys.insert(Key(kTexture, i));
        for (UINT i = 0; i < kStreamCount; ++i)
            keys.insert(Key(kStream, i));
        keys.insert(Key(kIndices));
        keys.insert(Key(kViewport));
        keys.insert(Key(kMaterial));
        keys.insert(Key(kScissor));
    }
    return keys;
}

}  // namespace

// --- State plumbing ---

SDeviceState& CRecordingDevice::Target(uint64_t key)
{
    // Outside recording, every Set writes straight into the device's state, which is also where
    // all Get methods read.
    if (!m_recordingBlock)
        return m_state;
    // While recording, the key is added to the block's set, so the block covers exactly the
    // entries set since BeginStateBlock. Setting the same entry twice leaves one key.
    m_recordingBlock->Keys().insert(key);
    // The device's own state stays untouched while recording. Get calls made between
    // BeginStateBlock and EndStateBlock still answer the values from before recording.
    return m_recordingBlock->State();
}

// Copies entry by entry. Entries without a key keep their value in `to`, which is how a block
// captures or applies only its own part of the state.
void CRecordingDevice::CopyState(const SDeviceState& from, SDeviceState& to, const std::set<uint64_t>& keys)
{
    for (uint64_t key : keys) {
        auto kind = static_cast<EStateKind>(key >> 40);
        // The mask keeps the low 40 bits. Every index Key is given here fits in a UINT.
        auto index = static_cast<UINT>(key & 0xFFFFFFFFFFull);
        switch (kind) {
        case kRenderState:
            to.renderStates[index] = from.renderStates[index];
            break;
        case kStageState:
            // Undoes stage * 64 + type: index 197 is stage 3, type 5.
            to.stageStates[index / 64][index % 64] = from.stageStates[index / 64][index % 64];
            break;
        case kSamplerState:
            // Undoes slot * 16 + type: index 35 is slot 2, type 3.
            to.samplerStates[index / 16][index % 16] = from.samplerStates[index / 16][index % 16];
            break;
        case kTransform:
            to.transforms[index] = from.transforms[index];
            break;
        case kViewport:
            to.viewport = from.viewport;
            break;
        case kMaterial:
            to.material = from.material;
            break;
        case kLight: {
            // A light key whose light is absent from the source copies nothing. Any light already
            // in the target stays unchanged.
            auto light = from.lights.find(index);
            if (light != from.lights.end())
                to.lights[index] = light->second;
            break;
        }
        case kClipPlane:
            to.clipPlanes[index] = from.clipPlanes[index];
            break;
        case kTexture:
            to.textures[index] = from.textures[index];
            break;
        // Buffer, offset and stride travel together. The frequency has its own key, so
        // SetStreamSource and SetStreamSourceFreq are recorded separately.
        case kStream:
            to.streams[index].buffer = from.streams[index].buffer;
            to.streams[index].offset = from.streams[index].offset;
            to.streams[index].stride = from.streams[index].stride;
            break;
        case kStreamFrequency:
            to.streams[index].frequency = from.streams[index].frequency;
            break;
        case kIndices:
            to.indices = from.indices;
            break;
        // Declaration and FVF share one key because setting either one clears the other. Copying
        // both keeps that pairing intact.
        case kVertexFormat:
            to.declaration = from.declaration;
            to.fvf = from.fvf;
            break;
        case kVertexShader:
            to.vertexShader = from.vertexShader;
            break;
        case kPixelShader:
            to.pixelShader = from.pixelShader;
            break;
        // Float and integer registers hold four values each, so register n starts at element n *
        // 4.
        case kVertexConstantF:
            std::copy_n(&from.vertexConstantsF[index * 4], 4, &to.vertexConstantsF[index * 4]);
            break;
        case kVertexConstantI:
            std::copy_n(&from.vertexConstantsI[index * 4], 4, &to.vertexConstantsI[index * 4]);
            break;
        case kVertexConstantB:
            to.vertexConstantsB[index] = from.vertexConstantsB[index];
            break;
        case kPixelConstantF:
            std::copy_n(&from.pixelConstantsF[index * 4], 4, &to.pixelConstantsF[index * 4]);
            break;
        case kPixelConstantI:
            std::copy_n(&from.pixelConstantsI[index * 4], 4, &to.pixelConstantsI[index * 4]);
            break;
        case kPixelConstantB:
            to.pixelConstantsB[index] = from.pixelConstantsB[index];
            break;
        case kScissor:
            to.scissor = from.scissor;
            break;
        case kNPatch:
            to.nPatchSegments = from.nPatchSegments;
            break;
        }
    }
}

void CRecordingDevice::FullTargetRect(UINT* width, UINT* height) const
{
    // Render target 0 only ever holds a surface that passed OwnSurface, so the cast to the
    // recording surface holds. With no target the size is 0 by 0.
    auto* target = static_cast<CRecordingSurface*>(m_renderTargets[0].Get());
    *width = target ? target->Desc().Width : 0;
    *height = target ? target->Desc().Height : 0;
}

void CRecordingDevice::SetDefaultState()
{
    // Starts from a value-initialised state: no textures, streams, shaders or lights, FVF 0,
    // zeroed constants and clip planes, and every stream frequency at 1.
    m_state = SDeviceState();
    SDeviceState& s = m_state;
    // The render-state defaults depend on whether an automatic depth buffer exists, so
    // m_autoDepthStencil must be set up before this runs.
    FillDefaultRenderStates(s.renderStates.data(), m_autoDepthStencil != nullptr);
    for (UINT stage = 0; stage < kTextureStageCount; ++stage)
        FillDefaultStageStates(stage, s.stageStates[stage].data());
    for (auto& sampler : s.samplerStates)
        FillDefaultSamplerStates(sampler.data());
    // Every transform slot starts as identity, unused numbers included.
    std::fill(s.transforms.begin(), s.transforms.end(), IdentityMatrix());
    // Viewport and scissor cover all of render target 0, so render targets must be in place before
    // this call. With none bound, both are 0 by 0.
    UINT width = 0, height = 0;
    FullTargetRect(&width, &height);
    s.viewport = {0, 0, width, height, 0.0f, 1.0f};
    s.scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

// --- Render targets, scenes and clears ---

HRESULT CRecordingDevice::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget)
{
    CCallLog::CArgs args;
    args.Value(RenderTargetIndex).Object(pRenderTarget);
    return Call("SetRenderTarget", std::move(args), [&]() -> HRESULT {
        // A surface of another device, or any object that is not a recording surface, yields null
        // here and is refused below.
        CRecordingSurface* target = OwnSurface(pRenderTarget);
        // Refused cases: an index at or past the simultaneous-target cap or the table size,
        // clearing target 0, a foreign surface, and a surface created without
        // D3DUSAGE_RENDERTARGET. Targets 1 and up may be cleared with null.
        if (RenderTargetIndex >= m_caps.NumSimultaneousRTs || RenderTargetIndex >= m_renderTargets.size() ||
            (RenderTargetIndex == 0 && !pRenderTarget) || (pRenderTarget && !target) ||
            (target && !(target->Desc().Usage & D3DUSAGE_RENDERTARGET)))
            return D3DERR_INVALIDCALL;
        m_renderTargets[RenderTargetIndex] = TComRef<IDirect3DSurface9>::Share(target);
        // A new first target brings the viewport and scissor rectangle to its full size.
        if (RenderTargetIndex == 0) {
            // Written into the device's state directly, not through Target, so a state block being
            // recorded never sees this reset. The target is non-null here because index 0 with
            // null was refused above.
            m_state.viewport = {0, 0, target->Desc().Width, target->Desc().Height, 0.0f, 1.0f};
            m_state.scissor = {0, 0, static_cast<LONG>(target->Desc().Width), static_cast<LONG>(target->Desc().Height)};
        }
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget)
{
    return Call("GetRenderTarget", CCallLog::CArgs().Value(RenderTargetIndex), [&]() -> HRESULT {
        if (!ppRenderTarget || RenderTargetIndex >= m_renderTargets.size())
            return D3DERR_INVALIDCALL;
        // An empty slot still writes null to the out pointer and answers D3DERR_NOTFOUND. A filled
        // slot gains a reference for the caller.
        IDirect3DSurface9* target = m_renderTargets[RenderTargetIndex].Get();
        *ppRenderTarget = target;
        if (!target)
            return D3DERR_NOTFOUND;
        target->AddRef();
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil)
{
    return Call("SetDepthStencilSurface", CCallLog::CArgs().Object(pNewZStencil), [&]() -> HRESULT {
        // Null unbinds the depth buffer. A non-null surface must belong to this device and carry
        // D3DUSAGE_DEPTHSTENCIL.
        CRecordingSurface* surface = OwnSurface(pNewZStencil);
        if (pNewZStencil && (!surface || !(surface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL)))
            return D3DERR_INVALIDCALL;
        m_depthStencil = TComRef<IDirect3DSurface9>::Share(surface);
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface)
{
    // With no depth buffer bound, the out pointer gets null and the call answers D3DERR_NOTFOUND.
    return Call("GetDepthStencilSurface", {}, [&]() -> HRESULT {
        if (!ppZStencilSurface)
            return D3DERR_INVALIDCALL;
        *ppZStencilSurface = m_depthStencil.Get();
        if (!*ppZStencilSurface)
            return D3DERR_NOTFOUND;
        (*ppZStencilSurface)->AddRef();
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::BeginScene()
{
    return Call("BeginScene", {}, [&]() -> HRESULT {
        // Scenes do not nest: a second BeginScene before EndScene is refused, as is EndScene
        // outside a scene. Draws test m_inScene through CheckDraw.
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = true;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::EndScene()
{
    return Call("EndScene", {}, [&]() -> HRESULT {
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil)
{
    // The rectangles are logged as Count * sizeof(D3DRECT) bytes, and only when a pointer is
    // given.
    CCallLog::CArgs args;
    args.Value(Count)
        .Bytes(pRects, pRects ? Count * sizeof(D3DRECT) : 0)
        .Value(Flags)
        .Value(Color)
        .Number(Z)
        .Value(Stencil);
    return Call("Clear", std::move(args), [&]() -> HRESULT {
        auto* depth = static_cast<CRecordingSurface*>(m_depthStencil.Get());
        // Refused cases: a count without rectangles, a depth or stencil clear with no depth buffer
        // bound, and a stencil clear of a format without stencil bits. The depth pointer is read
        // only after the null test before it.
        if ((Count > 0 && !pRects) || ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) ||
            ((Flags & D3DCLEAR_STENCIL) && !HasStencilBits(depth->Desc().Format)))
            return D3DERR_INVALIDCALL;
        // Clears reach only the viewport, and the scissor rectangle when its test is on.
        const D3DVIEWPORT9& vp = m_state.viewport;
        // Example: a viewport at X 10, Y 20, 100 by 50, gives the area {10, 20, 110, 70}.
        RECT area{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                  static_cast<LONG>(vp.Y + vp.Height)};
        // With the scissor test on and a scissor of {0, 0, 64, 64}, that area shrinks to {10, 20,
        // 64, 64}.
        if (m_state.renderStates[D3DRS_SCISSORTESTENABLE]) {
            area.left = std::max(area.left, m_state.scissor.left);
            area.top = std::max(area.top, m_state.scissor.top);
            area.right = std::min(area.right, m_state.scissor.right);
            area.bottom = std::min(area.bottom, m_state.scissor.bottom);
        }
        std::vector<RECT> rects;
        // Zero rectangles clear the whole area. Otherwise each rectangle is intersected with the
        // area, so {0, 0, 32, 32} above becomes {10, 20, 32, 32}.
        if (Count == 0)
            rects.push_back(area);
        for (DWORD i = 0; i < Count; ++i)
            rects.push_back(RECT{std::max(area.left, pRects[i].x1), std::max(area.top, pRects[i].y1),
                                 std::min(area.right, pRects[i].x2), std::min(area.bottom, pRects[i].y2)});
        // Only right and bottom are clipped to the surface size. Left and top come from the area,
        // which never starts before the viewport origin.
        auto clip = [](RECT rect, const D3DSURFACE_DESC& desc) {
            rect.right = std::min(rect.right, static_cast<LONG>(desc.Width));
            rect.bottom = std::min(rect.bottom, static_cast<LONG>(desc.Height));
            return rect;
        };
        // Each rectangle reaches every bound render target and, when asked, the depth buffer.
        // Rectangles left empty or inverted after clipping are skipped.
        for (const RECT& rect : rects) {
            if (Flags & D3DCLEAR_TARGET) {
                for (auto& held : m_renderTargets) {
                    auto* target = static_cast<CRecordingSurface*>(held.Get());
                    RECT clipped = target ? clip(rect, target->Desc()) : RECT{};
                    if (target && clipped.left < clipped.right && clipped.top < clipped.bottom)
                        FillRect(target->Memory(), clipped, Color);
                }
            }
            // Depth and stencil are cleared in one pass, each only when its own flag is set.
            RECT clipped = depth ? clip(rect, depth->Desc()) : RECT{};
            if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && clipped.left < clipped.right &&
                clipped.top < clipped.bottom)
                ClearDepthStencil(depth->Memory(), clipped, (Flags & D3DCLEAR_ZBUFFER) != 0, Z,
                                  (Flags & D3DCLEAR_STENCIL) != 0, Stencil);
        }
        return D3D_OK;
    });
}

// --- Transforms, viewport, material, lights, clip planes ---

HRESULT CRecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix)
{
    CCallLog::CArgs args;
    // The matrix is logged as its bytes as well as its address.
    args.Value(State).Record(pMatrix);
    return Call("SetTransform", std::move(args), [&]() -> HRESULT {
        if (!pMatrix || !IsValidTransform(State))
            return D3DERR_INVALIDCALL;
        // IsValidTransform has already kept the enum below kTransformCount, so it indexes the
        // table directly.
        Target(Key(kTransform, State)).transforms[State] = *pMatrix;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix)
{
    return Call("GetTransform", CCallLog::CArgs().Value(State), [&]() -> HRESULT {
        if (!pMatrix || !IsValidTransform(State))
            return D3DERR_INVALIDCALL;
        *pMatrix = m_state.transforms[State];
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix)
{
    CCallLog::CArgs args;
    args.Value(State).Record(pMatrix);
    return Call("MultiplyTransform", std::move(args), [&]() -> HRESULT {
        if (!pMatrix || !IsValidTransform(State))
            return D3DERR_INVALIDCALL;
        // The given matrix times the current one.
        const D3DMATRIX current = m_state.transforms[State];
        D3DMATRIX product{};
        // Row r, column c sums pMatrix[r][k] * current[k][c]. For example, a scale of 2 multiplied
        // onto an identity current matrix yields that scale itself.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k)
                    product.m[r][c] += pMatrix->m[r][k] * current.m[k][c];
        Target(Key(kTransform, State)).transforms[State] = product;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetViewport(const D3DVIEWPORT9* pViewport)
{
    return Call("SetViewport", CCallLog::CArgs().Record(pViewport), [&]() -> HRESULT {
        UINT width = 0, height = 0;
        // Viewports must fit inside render target 0.
        FullTargetRect(&width, &height);
        // Width and height must be non-zero and both depth bounds lie in [0, 1]. The sums are
        // taken in 64 bits so a huge X cannot wrap: X 0xFFFFFFF0 with Width 0x20 would be 0x10 in
        // 32 bits and pass, but here it is 0x100000010 and is refused.
        if (!pViewport || pViewport->Width == 0 || pViewport->Height == 0 ||
            static_cast<uint64_t>(pViewport->X) + pViewport->Width > width ||
            static_cast<uint64_t>(pViewport->Y) + pViewport->Height > height || pViewport->MinZ < 0.0f ||
            pViewport->MinZ > 1.0f || pViewport->MaxZ < 0.0f || pViewport->MaxZ > 1.0f)
            return D3DERR_INVALIDCALL;
        Target(Key(kViewport)).viewport = *pViewport;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetViewport(D3DVIEWPORT9* pViewport)
{
    return Call("GetViewport", {}, [&]() -> HRESULT {
        if (!pViewport)
            return D3DERR_INVALIDCALL;
        *pViewport = m_state.viewport;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetMaterial(const D3DMATERIAL9* pMaterial)
{
    return Call("SetMaterial", CCallLog::CArgs().Record(pMaterial), [&]() -> HRESULT {
        if (!pMaterial)
            return D3DERR_INVALIDCALL;
        Target(Key(kMaterial)).material = *pMaterial;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetMaterial(D3DMATERIAL9* pMaterial)
{
    return Call("GetMaterial", {}, [&]() -> HRESULT {
        if (!pMaterial)
            return D3DERR_INVALIDCALL;
        *pMaterial = m_state.material;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetLight(DWORD Index, const D3DLIGHT9* pLight)
{
    CCallLog::CArgs args;
    args.Value(Index).Record(pLight);
    return Call("SetLight", std::move(args), [&]() -> HRESULT {
        // A null light, or a type outside point through directional, is refused.
        if (!pLight || pLight->Type < D3DLIGHT_POINT || pLight->Type > D3DLIGHT_DIRECTIONAL)
            return D3DERR_INVALIDCALL;
        // While recording, this is the block's state, and the block's key set now holds this
        // light.
        SDeviceState& state = Target(Key(kLight, Index));
        auto current = m_state.lights.find(Index);
        SDeviceState::SLight& slot = state.lights[Index];
        // While recording, a light the device already knows keeps its enabled flag in the block,
        // so applying the block later does not switch that light off.
        if (&state != &m_state && current != m_state.lights.end())
            slot.enabled = current->second.enabled;
        slot.light = *pLight;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetLight(DWORD Index, D3DLIGHT9* pLight)
{
    return Call("GetLight", CCallLog::CArgs().Value(Index), [&]() -> HRESULT {
        // An unknown light index answers D3DERR_INVALIDCALL, as does a null out pointer.
        auto slot = m_state.lights.find(Index);
        if (!pLight || slot == m_state.lights.end())
            return D3DERR_INVALIDCALL;
        *pLight = slot->second.light;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::LightEnable(DWORD Index, BOOL Enable)
{
    return Call("LightEnable", CCallLog::CArgs().Value(Index).Value(Enable), [&]() -> HRESULT {
        SDeviceState& state = Target(Key(kLight, Index));
        auto current = m_state.lights.find(Index);
        // Enabling or disabling an index never set before creates the light. It takes the device's
        // light data when one exists, else DefaultLight().
        auto [slot, created] = state.lights.try_emplace(Index);
        if (created)
            slot->second.light = current != m_state.lights.end() ? current->second.light : DefaultLight();
        // Any non-zero Enable is stored as TRUE, so GetLightEnable answers only TRUE or FALSE.
        slot->second.enabled = Enable ? TRUE : FALSE;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetLightEnable(DWORD Index, BOOL* pEnable)
{
    return Call("GetLightEnable", CCallLog::CArgs().Value(Index), [&]() -> HRESULT {
        auto slot = m_state.lights.find(Index);
        if (!pEnable || slot == m_state.lights.end())
            return D3DERR_INVALIDCALL;
        *pEnable = slot->second.enabled;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetClipPlane(DWORD Index, const float* pPlane)
{
    CCallLog::CArgs args;
    args.Value(Index).Bytes(pPlane, pPlane ? 4 * sizeof(float) : 0);
    return Call("SetClipPlane", std::move(args), [&]() -> HRESULT {
        // The index must stay below both the MaxUserClipPlanes cap and the table size. A test that
        // lowers the cap through MutableCaps narrows which planes can be set.
        if (!pPlane || Index >= m_caps.MaxUserClipPlanes || Index >= kClipPlaneCount)
            return D3DERR_INVALIDCALL;
        std::copy_n(pPlane, 4, Target(Key(kClipPlane, Index)).clipPlanes[Index].begin());
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetClipPlane(DWORD Index, float* pPlane)
{
    return Call("GetClipPlane", CCallLog::CArgs().Value(Index), [&]() -> HRESULT {
        if (!pPlane || Index >= m_caps.MaxUserClipPlanes || Index >= kClipPlaneCount)
            return D3DERR_INVALIDCALL;
        std::copy_n(m_state.clipPlanes[Index].begin(), 4, pPlane);
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetClipStatus(const D3DCLIPSTATUS9* pClipStatus)
{
    return Call("SetClipStatus", CCallLog::CArgs().Record(pClipStatus), [&]() -> HRESULT {
        if (!pClipStatus)
            return D3DERR_INVALIDCALL;
        // The clip status is not part of SDeviceState, so state blocks neither capture nor apply
        // it.
        m_clipStatus = *pClipStatus;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetClipStatus(D3DCLIPSTATUS9* pClipStatus)
{
    return Call("GetClipStatus", {}, [&]() -> HRESULT {
        if (!pClipStatus)
            return D3DERR_INVALIDCALL;
        *pClipStatus = m_clipStatus;
        return D3D_OK;
    });
}

// --- Render, texture-stage and sampler states, textures ---

HRESULT CRecordingDevice::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    return Call("SetRenderState", CCallLog::CArgs().Value(State).Value(Value), [&]() -> HRESULT {
        // Only the range is checked. Any value is stored as given and read back unchanged.
        if (static_cast<DWORD>(State) >= kRenderStateCount)
            return D3DERR_INVALIDCALL;
        Target(Key(kRenderState, State)).renderStates[State] = Value;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    return Call("GetRenderState", CCallLog::CArgs().Value(State), [&]() -> HRESULT {
        if (!pValue || static_cast<DWORD>(State) >= kRenderStateCount)
            return D3DERR_INVALIDCALL;
        *pValue = m_state.renderStates[State];
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    return Call("SetTextureStageState", CCallLog::CArgs().Value(Stage).Value(Type).Value(Value), [&]() -> HRESULT {
        // Type 0 is refused, which matches StateBlockKeys starting its stage types at 1.
        if (Stage >= kTextureStageCount || Type == 0 || static_cast<DWORD>(Type) >= kTextureStageStateCount)
            return D3DERR_INVALIDCALL;
        // The key packs stage * 64 + type, as CopyState expects when it splits it.
        Target(Key(kStageState, Stage * 64 + Type)).stageStates[Stage][Type] = Value;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue)
{
    return Call("GetTextureStageState", CCallLog::CArgs().Value(Stage).Value(Type), [&]() -> HRESULT {
        if (!pValue || Stage >= kTextureStageCount || Type == 0 || static_cast<DWORD>(Type) >= kTextureStageStateCount)
            return D3DERR_INVALIDCALL;
        *pValue = m_state.stageStates[Stage][Type];
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value)
{
    return Call("SetSamplerState", CCallLog::CArgs().Value(Sampler).Value(Type).Value(Value), [&]() -> HRESULT {
        int slot = SamplerSlot(Sampler);
        if (slot < 0 || Type == 0 || static_cast<DWORD>(Type) >= kSamplerStateCount)
            return D3DERR_INVALIDCALL;
        // Stored by slot, so D3DVERTEXTEXTURESAMPLER0 writes row 17, and its key is 17 * 16 +
        // type.
        Target(Key(kSamplerState, static_cast<UINT>(slot) * 16 + Type)).samplerStates[slot][Type] = Value;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue)
{
    return Call("GetSamplerState", CCallLog::CArgs().Value(Sampler).Value(Type), [&]() -> HRESULT {
        int slot = SamplerSlot(Sampler);
        if (!pValue || slot < 0 || Type == 0 || static_cast<DWORD>(Type) >= kSamplerStateCount)
            return D3DERR_INVALIDCALL;
        *pValue = m_state.samplerStates[slot][Type];
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture)
{
    return Call("SetTexture", CCallLog::CArgs().Value(Stage).Object(pTexture), [&]() -> HRESULT {
        int slot = SamplerSlot(Stage);
        // Only 2D and cube textures of this device are accepted. Volume textures and foreign
        // objects are refused.
        bool own = Own<CRecordingTexture>(pTexture) || Own<CRecordingCubeTexture>(pTexture);
        if (slot < 0 || (pTexture && !own))
            return D3DERR_INVALIDCALL;
        // Textures share the slot numbering of the sampler states, so a vertex sampler's texture
        // and its sampler states sit in the same slot.
        Target(Key(kTexture, static_cast<UINT>(slot))).textures[slot] = TComRef<IDirect3DBaseTexture9>::Share(pTexture);
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture)
{
    return Call("GetTexture", CCallLog::CArgs().Value(Stage), [&]() -> HRESULT {
        int slot = SamplerSlot(Stage);
        // An empty stage writes null and still answers D3D_OK. GetRenderTarget answers
        // D3DERR_NOTFOUND in that case.
        if (!ppTexture || slot < 0)
            return D3DERR_INVALIDCALL;
        *ppTexture = m_state.textures[slot].Get();
        if (*ppTexture)
            (*ppTexture)->AddRef();
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::ValidateDevice(DWORD* pNumPasses)
{
    return Call("ValidateDevice", {}, [&]() -> HRESULT {
        if (!pNumPasses)
            return D3DERR_INVALIDCALL;
        // The fixed-function cascade up to its first disabled stage must use known operations and
        // arguments, and every sampler known filters.
        for (UINT stage = 0; stage < kTextureStageCount; ++stage) {
            const auto& tss = m_state.stageStates[stage];
            // Stages after the first disabled colour operation are not checked at all, whatever
            // they hold.
            if (tss[D3DTSS_COLOROP] == D3DTOP_DISABLE)
                break;
            if (tss[D3DTSS_COLOROP] > D3DTOP_LERP)
                return D3DERR_UNSUPPORTEDCOLOROPERATION;
            // Only the register selector in the low bits is compared. Modifier bits above
            // D3DTA_SELECTMASK are ignored.
            if ((tss[D3DTSS_COLORARG1] & D3DTA_SELECTMASK) > D3DTA_CONSTANT ||
                (tss[D3DTSS_COLORARG2] & D3DTA_SELECTMASK) > D3DTA_CONSTANT)
                return D3DERR_UNSUPPORTEDCOLORARG;
            // The alpha operation must lie from D3DTOP_DISABLE through D3DTOP_LERP.
            if (tss[D3DTSS_ALPHAOP] < D3DTOP_DISABLE || tss[D3DTSS_ALPHAOP] > D3DTOP_LERP)
                return D3DERR_UNSUPPORTEDALPHAOPERATION;
            if ((tss[D3DTSS_ALPHAARG1] & D3DTA_SELECTMASK) > D3DTA_CONSTANT ||
                (tss[D3DTSS_ALPHAARG2] & D3DTA_SELECTMASK) > D3DTA_CONSTANT)
                return D3DERR_UNSUPPORTEDALPHAARG;
        }
        // Every sampler slot is checked, whether or not a texture is bound. Mip filters above
        // LINEAR are refused.
        for (const auto& sampler : m_state.samplerStates)
            if (sampler[D3DSAMP_MAGFILTER] > D3DTEXF_ANISOTROPIC || sampler[D3DSAMP_MINFILTER] > D3DTEXF_ANISOTROPIC ||
                sampler[D3DSAMP_MIPFILTER] > D3DTEXF_LINEAR)
                return D3DERR_UNSUPPORTEDTEXTUREFILTER;
        *pNumPasses = 1;
        return D3D_OK;
    });
}

// --- Palettes, scissor, vertex processing, N-patches ---

HRESULT CRecordingDevice::SetPaletteEntries(UINT PaletteNumber, const PALETTEENTRY* pEntries)
{
    // A palette is 256 entries of four bytes.
    CCallLog::CArgs args;
    // Exactly 1024 bytes are read from the caller's entries, whatever the palette number.
    args.Value(PaletteNumber).Bytes(pEntries, pEntries ? 1024 : 0);
    return Call("SetPaletteEntries", std::move(args), [&]() -> HRESULT {
        if (!pEntries)
            return D3DERR_INVALIDCALL;
        const auto* bytes = reinterpret_cast<const uint8_t*>(pEntries);
        // Setting a palette again replaces it. Palette numbers are not bounded.
        m_palettes[PaletteNumber].assign(bytes, bytes + 1024);
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries)
{
    return Call("GetPaletteEntries", CCallLog::CArgs().Value(PaletteNumber), [&]() -> HRESULT {
        auto palette = m_palettes.find(PaletteNumber);
        // Only palettes set before can be read; an unknown number answers D3DERR_INVALIDCALL.
        if (!pEntries || palette == m_palettes.end())
            return D3DERR_INVALIDCALL;
        std::memcpy(pEntries, palette->second.data(), palette->second.size());
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetCurrentTexturePalette(UINT PaletteNumber)
{
    return Call("SetCurrentTexturePalette", CCallLog::CArgs().Value(PaletteNumber), [&]() -> HRESULT {
        // The current palette can only name a palette already set. Until that happens,
        // GetCurrentTexturePalette answers the initial m_currentPalette.
        if (m_palettes.count(PaletteNumber) == 0)
            return D3DERR_INVALIDCALL;
        m_currentPalette = PaletteNumber;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetCurrentTexturePalette(UINT* PaletteNumber)
{
    return Call("GetCurrentTexturePalette", {}, [&]() -> HRESULT {
        if (!PaletteNumber)
            return D3DERR_INVALIDCALL;
        *PaletteNumber = m_currentPalette;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetScissorRect(const RECT* pRect)
{
    return Call("SetScissorRect", CCallLog::CArgs().Record(pRect), [&]() -> HRESULT {
        if (!pRect)
            return D3DERR_INVALIDCALL;
        // The rectangle is stored unchecked. Clear intersects with it only while
        // D3DRS_SCISSORTESTENABLE is set.
        Target(Key(kScissor)).scissor = *pRect;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetScissorRect(RECT* pRect)
{
    return Call("GetScissorRect", {}, [&]() -> HRESULT {
        if (!pRect)
            return D3DERR_INVALIDCALL;
        *pRect = m_state.scissor;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetSoftwareVertexProcessing(BOOL bSoftware)
{
    return Call("SetSoftwareVertexProcessing", CCallLog::CArgs().Value(bSoftware), [&]() -> HRESULT {
        // Only a mixed-processing device can switch; the others keep the kind they were created with.
        bool mixed = (m_creation.BehaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING) != 0;
        // A non-mixed device still accepts a call that asks for the kind it already has, so
        // setting the current value succeeds.
        if (!mixed && (bSoftware != FALSE) != (m_softwareVertexProcessing != FALSE))
            return D3DERR_INVALIDCALL;
        m_softwareVertexProcessing = bSoftware ? TRUE : FALSE;
        return D3D_OK;
    });
}

BOOL CRecordingDevice::GetSoftwareVertexProcessing()
{
    // Note logs the call with result 0 and never consults injected failures, so this getter cannot
    // be made to fail.
    Note("GetSoftwareVertexProcessing", {});
    return m_softwareVertexProcessing;
}

HRESULT CRecordingDevice::SetNPatchMode(float nSegments)
{
    return Call("SetNPatchMode", CCallLog::CArgs().Number(nSegments), [&]() -> HRESULT {
        // Negative segment counts are refused; zero is stored as is.
        if (nSegments < 0.0f)
            return D3DERR_INVALIDCALL;
        Target(Key(kNPatch)).nPatchSegments = nSegments;
        return D3D_OK;
    });
}

float CRecordingDevice::GetNPatchMode()
{
    // Reads the device's state, so a mode set while recording is not seen until the block is
    // applied.
    Note("GetNPatchMode", {});
    return m_state.nPatchSegments;
}

// --- Drawing ---

HRESULT CRecordingDevice::CheckDraw(bool indexed) const
{
    // A draw needs some vertex format: an FVF, a declaration or a vertex shader. Streams and
    // textures are not checked.
    bool hasFormat = m_state.fvf != 0 || m_state.declaration.Get() || m_state.vertexShader.Get();
    // Outside a scene every draw is refused, and indexed draws also need an index buffer.
    if (!m_inScene || !hasFormat || (indexed && !m_state.indices.Get()))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

UINT CRecordingDevice::DrawnVertexCount(D3DPRIMITIVETYPE type, UINT primitives) const
{
    // Counts above the MaxPrimitiveCount cap answer 0, which the draw methods take as a refusal.
    return primitives <= m_caps.MaxPrimitiveCount ? PrimitiveVertexCount(type, primitives) : 0;
}

HRESULT CRecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount)
{
    CCallLog::CArgs args;
    args.Value(PrimitiveType).Value(StartVertex).Value(PrimitiveCount);
    return Call("DrawPrimitive", std::move(args), [&]() -> HRESULT {
        // A zero count passes on to CheckDraw. Only a non-zero count that yields no vertices is
        // refused here.
        if (DrawnVertexCount(PrimitiveType, PrimitiveCount) == 0 && PrimitiveCount != 0)
            return D3DERR_INVALIDCALL;
        return CheckDraw(false);
    });
}

HRESULT CRecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                               UINT NumVertices, UINT startIndex, UINT primCount)
{
    CCallLog::CArgs args;
    args.Value(PrimitiveType)
        .Signed(BaseVertexIndex)
        .Value(MinVertexIndex)
        .Value(NumVertices)
        .Value(startIndex)
        .Value(primCount);
    return Call("DrawIndexedPrimitive", std::move(args), [&]() -> HRESULT {
        if (DrawnVertexCount(PrimitiveType, primCount) == 0 && primCount != 0)
            return D3DERR_INVALIDCALL;
        return CheckDraw(true);
    });
}

HRESULT CRecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                          const void* pVertexStreamZeroData, UINT VertexStreamZeroStride)
{
    // The vertices are logged, so that a test can read what was drawn from memory.
    UINT vertices = DrawnVertexCount(PrimitiveType, PrimitiveCount);
    CCallLog::CArgs args;
    // The logged vertex bytes are vertices times stride, computed in size_t. If DrawnVertexCount
    // gives 6 vertices of stride 24, 144 bytes go into the log.
    args.Value(PrimitiveType)
        .Value(PrimitiveCount)
        .Bytes(pVertexStreamZeroData, static_cast<size_t>(vertices) * VertexStreamZeroStride)
        .Value(VertexStreamZeroStride);
    return Call("DrawPrimitiveUP", std::move(args), [&]() -> HRESULT {
        // Null data or a zero stride is refused before CheckDraw runs.
        if (!pVertexStreamZeroData || VertexStreamZeroStride == 0 || (vertices == 0 && PrimitiveCount != 0))
            return D3DERR_INVALIDCALL;
        // The scene and format check runs before stream 0 is cleared, and its result is what the
        // call answers.
        HRESULT checked = CheckDraw(false);
        // Drawing from memory leaves stream 0 unset.
        m_state.streams[0].buffer.Reset();
        // Written to the device's state directly, so a block being recorded does not record this
        // clearing.
        m_state.streams[0].offset = m_state.streams[0].stride = 0;
        return checked;
    });
}

HRESULT CRecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                                 UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                                 const void* pVertexStreamZeroData, UINT VertexStreamZeroStride)
{
    UINT indices = DrawnVertexCount(PrimitiveType, PrimitiveCount);
    // Any format other than D3DFMT_INDEX32 is logged as two-byte indices. The format itself is
    // checked inside the call.
    size_t indexSize = IndexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    const auto* vertexBytes = static_cast<const uint8_t*>(pVertexStreamZeroData);
    CCallLog::CArgs args;
    // Only the vertices the draw can reach are logged, from MinVertexIndex for NumVertices. Min
    // 10, Num 4 and stride 16 log bytes 160 to 223 of the caller's data.
    args.Value(PrimitiveType)
        .Value(MinVertexIndex)
        .Value(NumVertices)
        .Value(PrimitiveCount)
        .Bytes(pIndexData, indices * indexSize)
        .Value(IndexDataFormat)
        .Bytes(vertexBytes ? vertexBytes + static_cast<size_t>(MinVertexIndex) * VertexStreamZeroStride : nullptr,
               static_cast<size_t>(NumVertices) * VertexStreamZeroStride)
        .Value(VertexStreamZeroStride);
    return Call("DrawIndexedPrimitiveUP", std::move(args), [&]() -> HRESULT {
        // Both pointers, a non-zero stride and a 16- or 32-bit index format are required.
        if (!pIndexData || !pVertexStreamZeroData || VertexStreamZeroStride == 0 ||
            (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32) ||
            (indices == 0 && PrimitiveCount != 0))
            return D3DERR_INVALIDCALL;
        HRESULT checked = CheckDraw(false);
        // Drawing from memory leaves stream 0 and the indices unset.
        m_state.streams[0].buffer.Reset();
        m_state.streams[0].offset = m_state.streams[0].stride = 0;
        // The index buffer is unbound as well as stream 0.
        m_state.indices.Reset();
        return checked;
    });
}

HRESULT CRecordingDevice::ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                          IDirect3DVertexBuffer9* pDestBuffer, IDirect3DVertexDeclaration9* pVertexDecl,
                                          DWORD Flags)
{
    CCallLog::CArgs args;
    args.Value(SrcStartIndex).Value(DestIndex).Value(VertexCount).Object(pDestBuffer).Object(pVertexDecl).Value(Flags);
    // Only the destination buffer is checked; it must belong to this device.
    return Call("ProcessVertices", std::move(args),
                [&]() -> HRESULT { return Own<CRecordingVertexBuffer>(pDestBuffer) ? D3D_OK : D3DERR_INVALIDCALL; });
}

HRESULT CRecordingDevice::DrawRectPatch(UINT Handle, const float* pNumSegs, const D3DRECTPATCH_INFO* pRectPatchInfo)
{
    CCallLog::CArgs args;
    args.Value(Handle).Bytes(pNumSegs, pNumSegs ? 4 * sizeof(float) : 0).Record(pRectPatchInfo);
    // The adapter has no patch support.
    return Call("DrawRectPatch", std::move(args), [] { return D3DERR_INVALIDCALL; });
}

HRESULT CRecordingDevice::DrawTriPatch(UINT Handle, const float* pNumSegs, const D3DTRIPATCH_INFO* pTriPatchInfo)
{
    CCallLog::CArgs args;
    // A tri patch logs three segment counts, a rect patch four.
    args.Value(Handle).Bytes(pNumSegs, pNumSegs ? 3 * sizeof(float) : 0).Record(pTriPatchInfo);
    // Patch methods answer D3DERR_INVALIDCALL unless a failure is injected, which replaces that
    // answer.
    return Call("DrawTriPatch", std::move(args), [] { return D3DERR_INVALIDCALL; });
}

HRESULT CRecordingDevice::DeletePatch(UINT Handle)
{
    return Call("DeletePatch", CCallLog::CArgs().Value(Handle), [] { return D3DERR_INVALIDCALL; });
}

// --- Vertex formats and shaders ---

HRESULT CRecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                                  IDirect3DVertexDeclaration9** ppDecl)
{
    std::vector<D3DVERTEXELEMENT9> elements;
    bool ended = false;
    // Copies elements up to and including the end marker, at most MAXD3DDECLLENGTH + 1 of them. A
    // null list copies none and leaves ended false.
    for (UINT i = 0; pVertexElements && i <= MAXD3DDECLLENGTH && !ended; ++i) {
        elements.push_back(pVertexElements[i]);
        // The end marker is the element with Stream 0xFF and Type D3DDECLTYPE_UNUSED, as in
        // D3DDECL_END.
        ended = pVertexElements[i].Stream == 0xFF && pVertexElements[i].Type == D3DDECLTYPE_UNUSED;
    }
    CCallLog::CArgs args;
    // The logged bytes are the copied elements, end marker included.
    args.Bytes(pVertexElements, elements.size() * sizeof(D3DVERTEXELEMENT9));
    return Call("CreateVertexDeclaration", std::move(args), [&]() -> HRESULT {
        // A list with no end marker within the limit is refused.
        if (!ppDecl || !ended)
            return D3DERR_INVALIDCALL;
        // The last element is the end marker, so the loop stops before it and does not check it
        // against the stream and type limits.
        for (size_t i = 0; i + 1 < elements.size(); ++i)
            if (elements[i].Stream >= kStreamCount || elements[i].Type > D3DDECLTYPE_FLOAT16_4 ||
                elements[i].Method > D3DDECLMETHOD_LOOKUPPRESAMPLED || elements[i].Usage > D3DDECLUSAGE_SAMPLE ||
                elements[i].UsageIndex > MAXD3DDECLUSAGEINDEX)
                return D3DERR_INVALIDCALL;
        // The declaration gets the copied elements, so it does not depend on the caller's array
        // after the call.
        auto* declaration = new CRecordingVertexDeclaration(this, m_log, std::move(elements));
        declaration->Retain();
        *ppDecl = declaration;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    return Call("SetVertexDeclaration", CCallLog::CArgs().Object(pDecl), [&]() -> HRESULT {
        // Null unbinds; anything else must be a declaration of this device.
        if (pDecl && !Own<CRecordingVertexDeclaration>(pDecl))
            return D3DERR_INVALIDCALL;
        SDeviceState& state = Target(Key(kVertexFormat));
        state.declaration = TComRef<IDirect3DVertexDeclaration9>::Share(pDecl);
        // Declaration and FVF exclude each other: setting one clears the other under the shared
        // kVertexFormat key.
        state.fvf = 0;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    return Call("GetVertexDeclaration", {}, [&]() -> HRESULT {
        if (!ppDecl)
            return D3DERR_INVALIDCALL;
        *ppDecl = m_state.declaration.Get();
        if (*ppDecl)
            (*ppDecl)->AddRef();
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetFVF(DWORD FVF)
{
    return Call("SetFVF", CCallLog::CArgs().Value(FVF), [&]() -> HRESULT {
        // FVF 0 clears the format. Any other FVF for which FvfVertexSize gives 0 is refused.
        if (FVF != 0 && FvfVertexSize(FVF) == 0)
            return D3DERR_INVALIDCALL;
        SDeviceState& state = Target(Key(kVertexFormat));
        state.fvf = FVF;
        state.declaration.Reset();
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetFVF(DWORD* pFVF)
{
    return Call("GetFVF", {}, [&]() -> HRESULT {
        if (!pFVF)
            return D3DERR_INVALIDCALL;
        *pFVF = m_state.fvf;
        return D3D_OK;
    });
}

namespace {

// The token stream of a shader up to and with its end token; empty when the version token is not of the
// expected kind or newer than the device runs, or no end token follows within a sane length.
std::vector<DWORD> ShaderTokens(const DWORD* function, DWORD kind, DWORD supportedVersion)
{
    std::vector<DWORD> tokens;
    // The version token's upper half names the shader kind and its lower half the version. A
    // vertex token 0xFFFE0300 against a VertexShaderVersion whose low half is 0x0200 gives 0x0300
    // > 0x0200, so the result is empty and creation is refused.
    if (!function || (function[0] & 0xFFFF0000u) != kind || (function[0] & 0xFFFF) > (supportedVersion & 0xFFFF))
        return tokens;
    // The scan gives up after 2^20 tokens and returns empty if no end token appeared.
    constexpr size_t kMaxTokens = 1u << 20;
    for (size_t i = 0; i < kMaxTokens; ++i) {
        tokens.push_back(function[i]);
        // The end token is kept as the last returned token.
        if (function[i] == D3DSIO_END)
            return tokens;
    }
    return {};
}

}  // namespace

HRESULT CRecordingDevice::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader)
{
    // Tokens are read before Call so the log holds the shader's bytes even when creation is
    // refused or made to fail. A rejected stream logs zero bytes.
    std::vector<DWORD> tokens = ShaderTokens(pFunction, 0xFFFE0000u, m_caps.VertexShaderVersion);
    CCallLog::CArgs args;
    args.Bytes(pFunction, tokens.size() * sizeof(DWORD));
    return Call("CreateVertexShader", std::move(args), [&]() -> HRESULT {
        // An empty token list stands for a wrong kind, too new a version or a missing end token.
        if (!ppShader || tokens.empty())
            return D3DERR_INVALIDCALL;
        auto* shader = new CRecordingVertexShader(this, m_log, std::move(tokens));
        shader->Retain();
        *ppShader = shader;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader)
{
    // Pixel shaders are matched against the 0xFFFF kind and PixelShaderVersion.
    std::vector<DWORD> tokens = ShaderTokens(pFunction, 0xFFFF0000u, m_caps.PixelShaderVersion);
    CCallLog::CArgs args;
    args.Bytes(pFunction, tokens.size() * sizeof(DWORD));
    return Call("CreatePixelShader", std::move(args), [&]() -> HRESULT {
        if (!ppShader || tokens.empty())
            return D3DERR_INVALIDCALL;
        auto* shader = new CRecordingPixelShader(this, m_log, std::move(tokens));
        shader->Retain();
        *ppShader = shader;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    return Call("SetVertexShader", CCallLog::CArgs().Object(pShader), [&]() -> HRESULT {
        // Null unbinds; only vertex shaders of this device are accepted.
        if (pShader && !Own<CRecordingVertexShader>(pShader))
            return D3DERR_INVALIDCALL;
        Target(Key(kVertexShader)).vertexShader = TComRef<IDirect3DVertexShader9>::Share(pShader);
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    return Call("GetVertexShader", {}, [&]() -> HRESULT {
        if (!ppShader)
            return D3DERR_INVALIDCALL;
        *ppShader = m_state.vertexShader.Get();
        if (*ppShader)
            (*ppShader)->AddRef();
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    return Call("SetPixelShader", CCallLog::CArgs().Object(pShader), [&]() -> HRESULT {
        if (pShader && !Own<CRecordingPixelShader>(pShader))
            return D3DERR_INVALIDCALL;
        Target(Key(kPixelShader)).pixelShader = TComRef<IDirect3DPixelShader9>::Share(pShader);
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    return Call("GetPixelShader", {}, [&]() -> HRESULT {
        if (!ppShader)
            return D3DERR_INVALIDCALL;
        *ppShader = m_state.pixelShader.Get();
        if (*ppShader)
            (*ppShader)->AddRef();
        return D3D_OK;
    });
}

// --- Shader constants ---

// One register file of shader constants: `width` values a register, `registers` registers.
template <class T>
struct CRecordingDevice::SConstantFile {
    // Call uses these names both to record the call and to look up injected failures.
    const char* setMethod;
    const char* getMethod;
    // Member pointer into SDeviceState, applied to either the device's state or a block's state.
    std::vector<T> SDeviceState::*values;
    // Register count used for the range checks.
    UINT registers;
    // Values per register: 4 for float and integer files, 1 for BOOL files.
    UINT width;
    // Cast back to EStateKind when building keys, so each register gets its own state-block key.
    uint64_t kind;  // an EStateKind
};

namespace {

// The six files share SetConstants and GetConstants. Each binds its method names, storage member,
// register count, width and key kind.
const CRecordingDevice::SConstantFile<float> kVertexFile{"SetVertexShaderConstantF",
                                                         "GetVertexShaderConstantF",
                                                         &SDeviceState::vertexConstantsF,
                                                         kVertexConstantsF,
                                                         4,
                                                         kVertexConstantF};
const CRecordingDevice::SConstantFile<int> kVertexFileI{"SetVertexShaderConstantI",
                                                        "GetVertexShaderConstantI",
                                                        &SDeviceState::vertexConstantsI,
                                                        kConstantsI,
                                                        4,
                                                        kVertexConstantI};
const CRecordingDevice::SConstantFile<BOOL> kVertexFileB{"SetVertexShaderConstantB",
                                                         "GetVertexShaderConstantB",
                                                         &SDeviceState::vertexConstantsB,
                                                         kConstantsB,
                                                         1,
                                                         kVertexConstantB};
const CRecordingDevice::SConstantFile<float> kPixelFile{"SetPixelShaderConstantF",
                                                        "GetPixelShaderConstantF",
                                                        &SDeviceState::pixelConstantsF,
                                                        kPixelConstantsF,
                                                        4,
                                                        kPixelConstantF};
const CRecordingDevice::SConstantFile<int> kPixelFileI{"SetPixelShaderConstantI",
                                                       "GetPixelShaderConstantI",
                                                       &SDeviceState::pixelConstantsI,
                                                       kConstantsI,
                                                       4,
                                                       kPixelConstantI};
const CRecordingDevice::SConstantFile<BOOL> kPixelFileB{"SetPixelShaderConstantB",
                                                        "GetPixelShaderConstantB",
                                                        &SDeviceState::pixelConstantsB,
                                                        kConstantsB,
                                                        1,
                                                        kPixelConstantB};

}  // namespace

template <class T>
HRESULT CRecordingDevice::SetConstants(const SConstantFile<T>& file, UINT start, const T* data, UINT count)
{
    CCallLog::CArgs args;
    // Logs count * width values of T. Three float registers log 48 bytes.
    args.Value(start).Bytes(data, data ? sizeof(T) * file.width * count : 0).Value(count);
    return Call(file.setMethod, std::move(args), [&]() -> HRESULT {
        // ConstantsInRange decides whether start and count fit the file's registers. Null data is
        // refused as well.
        if (!data || !ConstantsInRange(file.registers, start, count))
            return D3DERR_INVALIDCALL;
        for (UINT i = 0; i < count; ++i) {
            // One key per register, so recording a write to registers 5 and 6 captures only those
            // two.
            SDeviceState& state = Target(Key(EStateKind(file.kind), start + i));
            // Register n starts at element n * width. Start 5, count 2 in a float file writes
            // data[0..3] to elements 20 to 23 and data[4..7] to 24 to 27.
            std::copy_n(data + i * file.width, file.width, (state.*file.values).begin() + (start + i) * file.width);
        }
        return D3D_OK;
    });
}

template <class T>
HRESULT CRecordingDevice::GetConstants(const SConstantFile<T>& file, UINT start, T* data, UINT count)
{
    return Call(file.getMethod, CCallLog::CArgs().Value(start).Value(count), [&]() -> HRESULT {
        if (!data || !ConstantsInRange(file.registers, start, count))
            return D3DERR_INVALIDCALL;
        // Reads the device's state only. Values recorded into a block are not visible until the
        // block is applied.
        std::copy_n((m_state.*file.values).begin() + start * file.width, count * file.width, data);
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount)
{
    return SetConstants(kVertexFile, StartRegister, pConstantData, Vector4fCount);
}

HRESULT CRecordingDevice::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount)
{
    return GetConstants(kVertexFile, StartRegister, pConstantData, Vector4fCount);
}

HRESULT CRecordingDevice::SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount)
{
    return SetConstants(kVertexFileI, StartRegister, pConstantData, Vector4iCount);
}

HRESULT CRecordingDevice::GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount)
{
    return GetConstants(kVertexFileI, StartRegister, pConstantData, Vector4iCount);
}

HRESULT CRecordingDevice::SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount)
{
    return SetConstants(kVertexFileB, StartRegister, pConstantData, BoolCount);
}

HRESULT CRecordingDevice::GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount)
{
    return GetConstants(kVertexFileB, StartRegister, pConstantData, BoolCount);
}

HRESULT CRecordingDevice::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount)
{
    return SetConstants(kPixelFile, StartRegister, pConstantData, Vector4fCount);
}

HRESULT CRecordingDevice::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount)
{
    return GetConstants(kPixelFile, StartRegister, pConstantData, Vector4fCount);
}

HRESULT CRecordingDevice::SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount)
{
    return SetConstants(kPixelFileI, StartRegister, pConstantData, Vector4iCount);
}

HRESULT CRecordingDevice::GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount)
{
    return GetConstants(kPixelFileI, StartRegister, pConstantData, Vector4iCount);
}

HRESULT CRecordingDevice::SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount)
{
    return SetConstants(kPixelFileB, StartRegister, pConstantData, BoolCount);
}

HRESULT CRecordingDevice::GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount)
{
    return GetConstants(kPixelFileB, StartRegister, pConstantData, BoolCount);
}

// --- Streams and indices ---

HRESULT CRecordingDevice::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                          UINT Stride)
{
    CCallLog::CArgs args;
    args.Value(StreamNumber).Object(pStreamData).Value(OffsetInBytes).Value(Stride);
    return Call("SetStreamSource", std::move(args), [&]() -> HRESULT {
        // Refused cases: a stream number at or past kStreamCount, a buffer of another device, and
        // a non-zero offset unless the caps report D3DDEVCAPS2_STREAMOFFSET. The stride is not
        // checked.
        if (StreamNumber >= kStreamCount || (pStreamData && !Own<CRecordingVertexBuffer>(pStreamData)) ||
            (OffsetInBytes != 0 && !(m_caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)))
            return D3DERR_INVALIDCALL;
        SDeviceState::SStream& stream = Target(Key(kStream, StreamNumber)).streams[StreamNumber];
        // Null unbinds the stream. Offset and stride are stored either way.
        stream.buffer = TComRef<IDirect3DVertexBuffer9>::Share(pStreamData);
        stream.offset = OffsetInBytes;
        stream.stride = Stride;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                          UINT* pOffsetInBytes, UINT* pStride)
{
    return Call("GetStreamSource", CCallLog::CArgs().Value(StreamNumber), [&]() -> HRESULT {
        // All three out pointers are required.
        if (StreamNumber >= kStreamCount || !ppStreamData || !pOffsetInBytes || !pStride)
            return D3DERR_INVALIDCALL;
        const SDeviceState::SStream& stream = m_state.streams[StreamNumber];
        *ppStreamData = stream.buffer.Get();
        if (*ppStreamData)
            (*ppStreamData)->AddRef();
        *pOffsetInBytes = stream.offset;
        *pStride = stream.stride;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetStreamSourceFreq(UINT StreamNumber, UINT Setting)
{
    return Call("SetStreamSourceFreq", CCallLog::CArgs().Value(StreamNumber).Value(Setting), [&]() -> HRESULT {
        // The low 30 bits hold the divider or count and must be non-zero, and the flag bits above
        // are stored with them. D3DSTREAMSOURCE_INDEXEDDATA alone is refused, while
        // D3DSTREAMSOURCE_INDEXEDDATA | 3 is stored.
        if (StreamNumber >= kStreamCount || (Setting & 0x3FFFFFFF) == 0)
            return D3DERR_INVALIDCALL;
        Target(Key(kStreamFrequency, StreamNumber)).streams[StreamNumber].frequency = Setting;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting)
{
    return Call("GetStreamSourceFreq", CCallLog::CArgs().Value(StreamNumber), [&]() -> HRESULT {
        if (StreamNumber >= kStreamCount || !pSetting)
            return D3DERR_INVALIDCALL;
        *pSetting = m_state.streams[StreamNumber].frequency;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    return Call("SetIndices", CCallLog::CArgs().Object(pIndexData), [&]() -> HRESULT {
        // Null unbinds; only index buffers of this device are accepted.
        if (pIndexData && !Own<CRecordingIndexBuffer>(pIndexData))
            return D3DERR_INVALIDCALL;
        Target(Key(kIndices)).indices = TComRef<IDirect3DIndexBuffer9>::Share(pIndexData);
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    return Call("GetIndices", {}, [&]() -> HRESULT {
        if (!ppIndexData)
            return D3DERR_INVALIDCALL;
        *ppIndexData = m_state.indices.Get();
        if (*ppIndexData)
            (*ppIndexData)->AddRef();
        return D3D_OK;
    });
}

// --- Queries and state blocks ---

HRESULT CRecordingDevice::CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery)
{
    return Call("CreateQuery", CCallLog::CArgs().Value(Type), [&]() -> HRESULT {
        // An unsupported type answers D3DERR_NOTAVAILABLE even when the out pointer is null.
        if (!CRecordingQuery::IsSupported(Type))
            return D3DERR_NOTAVAILABLE;
        // Without an out pointer the call only asks whether the type is supported.
        if (!ppQuery)
            return D3D_OK;
        auto* query = new CRecordingQuery(this, m_log, Type);
        query->Retain();
        *ppQuery = query;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB)
{
    return Call("CreateStateBlock", CCallLog::CArgs().Value(Type), [&]() -> HRESULT {
        // Refused while a block is being recorded, with a null out pointer, or for a type outside
        // D3DSBT_ALL through D3DSBT_VERTEXSTATE.
        if (!ppSB || m_recordingBlock || Type < D3DSBT_ALL || Type > D3DSBT_VERTEXSTATE)
            return D3DERR_INVALIDCALL;
        auto* block = new CRecordingStateBlock(this, m_log);
        // The key set is fixed at creation, then the device's current values are copied in, so the
        // new block already holds a capture.
        block->Keys() = StateBlockKeys(Type, m_state);
        CopyState(m_state, block->State(), block->Keys());
        block->Retain();
        *ppSB = block;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::BeginStateBlock()
{
    return Call("BeginStateBlock", {}, [&]() -> HRESULT {
        // Only one block can be recorded at a time.
        if (m_recordingBlock)
            return D3DERR_INVALIDCALL;
        m_recordingBlock = new CRecordingStateBlock(this, m_log);
        // From here until EndStateBlock, Target sends every Set call to this block, and
        // CreateStateBlock is refused.
        m_recordingBlock->Retain();
        // Entries set while recording start from the device's values, so that recording one light
        // field keeps the others.
        m_recordingBlock->State().lights = m_state.lights;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::EndStateBlock(IDirect3DStateBlock9** ppSB)
{
    return Call("EndStateBlock", {}, [&]() -> HRESULT {
        if (!m_recordingBlock || !ppSB)
            return D3DERR_INVALIDCALL;
        *ppSB = m_recordingBlock;
        // Clearing the pointer sends later Set calls back to the device's state.
        m_recordingBlock = nullptr;
        return D3D_OK;
    });
}

// A new block starts with a value-initialised state and no keys; its creator fills both.
CRecordingStateBlock::CRecordingStateBlock(CRecordingDevice* device, std::shared_ptr<CCallLog> log)
    : TRecordingObject(device, std::move(log))
{}

HRESULT CRecordingStateBlock::Capture()
{
    return Call("IDirect3DStateBlock9::Capture", {}, [&]() -> HRESULT {
        // Capture and Apply refuse when Device() gives no device.
        if (!Device())
            return D3DERR_INVALIDCALL;
        // Overwrites the block's values for its keys with the device's current ones.
        CRecordingDevice::CopyState(Device()->State(), m_state, m_keys);
        return D3D_OK;
    });
}

HRESULT CRecordingStateBlock::Apply()
{
    return Call("IDirect3DStateBlock9::Apply", {}, [&]() -> HRESULT {
        if (!Device())
            return D3DERR_INVALIDCALL;
        // Writes straight into the device's state, not through Target, so applying a block while
        // another is being recorded adds no keys to that recording.
        CRecordingDevice::CopyState(m_state, Device()->State(), m_keys);
        return D3D_OK;
    });
}

void* CRecordingStateBlock::FindInterface(REFIID riid)
{
    // Answers only IUnknown and IDirect3DStateBlock9; every other interface yields null.
    if (riid == IID_IUnknown || riid == IID_IDirect3DStateBlock9)
        return static_cast<IDirect3DStateBlock9*>(this);
    return nullptr;
}

}  // namespace Platform
