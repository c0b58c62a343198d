/*
 * Keeps a cache of the render, texture-stage and sampler states, transforms, lights and user clip
 * plane 0 that the program sets, and sends a value to the Direct3D device only when the cache
 * takes the change. PushStates and PopStates bracket code that changes states, and a pop writes
 * the values saved at that level back to the device. Whenever a device is set or reset, the cache
 * is filled with the program's starting values and those values are sent, so cache and device
 * agree from then on. The singleton also lists device objects to warn before a reset, counts the
 * video memory of textures and buffers made through its creation wrappers, and has a random
 * self-test that compares cached and device values.
 */
#include "Graphics/DeviceStateManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "Graphics/DeviceObject.h"
#include "Platform/D3D9/D3D9Defaults.h"
#include "Platform/Win32/ErrorNames.h"
#include "Platform/Win32/Time.h"
#include "Utils/Log.h"
#include "Utils/Random.h"

namespace {

using Platform::FloatBits;

// How the self-test picks a random value for a render state.
enum class ERandom {
    // Each kind names the range RandomRenderStateValue draws from: Flag 0 or 1, Mode3 1 to 3,
    // Blend13 1 to 13, Compare8 1 to 8, BlendOp5 1 to 5, Fog4 0 to 3, MaterialSource 0 to 2,
    // Bias17 0 to 16, VertexBlend 255 or 256 half the time and otherwise 0 to 3, Unit the bits of
    // Rand() / 32767 as a float, Bits32 two Rand() results joined, and Zero always 0.
    Flag,
    Mode3,
    Blend13,
    Compare8,
    Bits32,
    Unit,
    MaterialSource,
    VertexBlend,
    Fog4,
    BlendOp5,
    Bias17,
    Zero
};

// One row for each render state the program handles: its type, a name for the logs, the starting
// value, and how the self-test picks random values for it.
struct TRenderStateDefault {
    D3DRENDERSTATETYPE state;
    const char* name;
    DWORD value;
    ERandom random;
};

// The values the program starts from, set on the device whenever a device is set. Some differ from
// Direct3D's own defaults on purpose (fog start, point scales B and C, point size maximum).
constexpr TRenderStateDefault kRenderStateDefaults[] = {
    {D3DRS_ZENABLE, "ZEnable", 1, ERandom::Flag},
    {D3DRS_FILLMODE, "FillMode", D3DFILL_SOLID, ERandom::Mode3},
    {D3DRS_SHADEMODE, "ShadeMode", D3DSHADE_GOURAUD, ERandom::Mode3},
    {D3DRS_ZWRITEENABLE, "ZWriteEnable", 1, ERandom::Flag},
    {D3DRS_ALPHATESTENABLE, "AlphaTestEnable", 0, ERandom::Flag},
    {D3DRS_LASTPIXEL, "LastPixel", 1, ERandom::Flag},
    {D3DRS_SRCBLEND, "SrcBlend", D3DBLEND_ONE, ERandom::Blend13},
    {D3DRS_DESTBLEND, "DestBlend", D3DBLEND_ZERO, ERandom::Blend13},
    {D3DRS_CULLMODE, "CullMode", D3DCULL_CCW, ERandom::Mode3},
    {D3DRS_ZFUNC, "ZFunc", D3DCMP_LESSEQUAL, ERandom::Compare8},
    {D3DRS_ALPHAREF, "AlphaRef", 0, ERandom::Bits32},
    {D3DRS_ALPHAFUNC, "AlphaFunc", D3DCMP_ALWAYS, ERandom::Compare8},
    {D3DRS_DITHERENABLE, "DitherEnable", 0, ERandom::Flag},
    {D3DRS_ALPHABLENDENABLE, "AlphaBlendEnable", 0, ERandom::Flag},
    {D3DRS_FOGENABLE, "FogEnable", 0, ERandom::Flag},
    {D3DRS_SPECULARENABLE, "SpecularEnable", 0, ERandom::Flag},
    {D3DRS_FOGCOLOR, "FogColor", 0, ERandom::Bits32},
    {D3DRS_FOGTABLEMODE, "FogTableMode", D3DFOG_NONE, ERandom::Fog4},
    {D3DRS_FOGSTART, "FogStart", FloatBits(1.0f), ERandom::Unit},
    {D3DRS_FOGEND, "FogEnd", FloatBits(1.0f), ERandom::Unit},
    {D3DRS_FOGDENSITY, "FogDensity", FloatBits(1.0f), ERandom::Unit},
    {D3DRS_DEPTHBIAS, "DepthBias", 0, ERandom::Bias17},
    {D3DRS_RANGEFOGENABLE, "RangeFogEnable", 0, ERandom::Flag},
    {D3DRS_STENCILENABLE, "StencilEnable", 0, ERandom::Flag},
    {D3DRS_STENCILFAIL, "StencilFail", D3DSTENCILOP_KEEP, ERandom::Compare8},
    {D3DRS_STENCILZFAIL, "StencilZFail", D3DSTENCILOP_KEEP, ERandom::Compare8},
    {D3DRS_STENCILPASS, "StencilPass", D3DSTENCILOP_KEEP, ERandom::Compare8},
    {D3DRS_STENCILFUNC, "StencilFunc", D3DCMP_ALWAYS, ERandom::Compare8},
    {D3DRS_STENCILREF, "StencilRef", 0, ERandom::Bits32},
    {D3DRS_STENCILMASK, "StencilMask", 0xFFFFFFFF, ERandom::Bits32},
    {D3DRS_STENCILWRITEMASK, "StencilWriteMask", 0xFFFFFFFF, ERandom::Bits32},
    {D3DRS_TEXTUREFACTOR, "TextureFactor", 0xFFFFFFFF, ERandom::Bits32},
    {D3DRS_WRAP0, "Wrap0", 0, ERandom::Zero},
    {D3DRS_WRAP1, "Wrap1", 0, ERandom::Zero},
    {D3DRS_WRAP2, "Wrap2", 0, ERandom::Zero},
    {D3DRS_WRAP3, "Wrap3", 0, ERandom::Zero},
    {D3DRS_WRAP4, "Wrap4", 0, ERandom::Zero},
    {D3DRS_WRAP5, "Wrap5", 0, ERandom::Zero},
    {D3DRS_WRAP6, "Wrap6", 0, ERandom::Zero},
    {D3DRS_WRAP7, "Wrap7", 0, ERandom::Zero},
    {D3DRS_CLIPPING, "Clipping", 1, ERandom::Flag},
    {D3DRS_LIGHTING, "Lighting", 1, ERandom::Flag},
    {D3DRS_AMBIENT, "Ambient", 0, ERandom::Bits32},
    {D3DRS_FOGVERTEXMODE, "FogVertexMode", D3DFOG_NONE, ERandom::Fog4},
    {D3DRS_COLORVERTEX, "ColorVertex", 1, ERandom::Flag},
    {D3DRS_LOCALVIEWER, "LocalViewer", 1, ERandom::Flag},
    {D3DRS_NORMALIZENORMALS, "NormalizeNormals", 0, ERandom::Flag},
    {D3DRS_DIFFUSEMATERIALSOURCE, "DiffuseMaterialSource", D3DMCS_COLOR1, ERandom::MaterialSource},
    {D3DRS_SPECULARMATERIALSOURCE, "SpecularMaterialSource", D3DMCS_COLOR2, ERandom::MaterialSource},
    {D3DRS_AMBIENTMATERIALSOURCE, "AmbientMaterialSource", D3DMCS_MATERIAL, ERandom::MaterialSource},
    {D3DRS_EMISSIVEMATERIALSOURCE, "EmissiveMaterialSource", D3DMCS_MATERIAL, ERandom::MaterialSource},
    {D3DRS_VERTEXBLEND, "VertexBlend", D3DVBF_DISABLE, ERandom::VertexBlend},
    {D3DRS_CLIPPLANEENABLE, "ClipPlaneEnable", 0, ERandom::Bits32},
    {D3DRS_POINTSIZE, "PointSize", FloatBits(1.0f), ERandom::Unit},
    {D3DRS_POINTSIZE_MIN, "PointSizeMin", FloatBits(1.0f), ERandom::Unit},
    {D3DRS_POINTSPRITEENABLE, "PointSpriteEnable", 0, ERandom::Flag},
    {D3DRS_POINTSCALEENABLE, "PointScaleEnable", 0, ERandom::Flag},
    {D3DRS_POINTSCALE_A, "PointScaleA", FloatBits(1.0f), ERandom::Unit},
    {D3DRS_POINTSCALE_B, "PointScaleB", FloatBits(1.0f), ERandom::Unit},
    {D3DRS_POINTSCALE_C, "PointScaleC", FloatBits(1.0f), ERandom::Unit},
    {D3DRS_MULTISAMPLEANTIALIAS, "MultiSampleAntialias", 1, ERandom::Flag},
    {D3DRS_MULTISAMPLEMASK, "MultiSampleMask", 0xFFFFFFFF, ERandom::Bits32},
    {D3DRS_PATCHEDGESTYLE, "PatchEdgeStyle", D3DPATCHEDGE_DISCRETE, ERandom::Flag},
    {D3DRS_DEBUGMONITORTOKEN, "DebugMonitorToken", 0xBAADCAFE, ERandom::Flag},
    {D3DRS_POINTSIZE_MAX, "PointSizeMax", 0, ERandom::Unit},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, "IndexedVertexBlendEnable", 0, ERandom::Flag},
    {D3DRS_COLORWRITEENABLE, "ColorWriteEnable", 0x0000000F, ERandom::Flag},
    {D3DRS_TWEENFACTOR, "TweenFactor", 0, ERandom::Unit},
    {D3DRS_BLENDOP, "BlendOp", D3DBLENDOP_ADD, ERandom::BlendOp5},
};
// The assert pins the table at 69 rows, so adding or removing a row also means changing the count
// there.
constexpr DWORD kRenderStateDefaultCount = sizeof(kRenderStateDefaults) / sizeof(kRenderStateDefaults[0]);
static_assert(kRenderStateDefaultCount == 69);

struct TStageStateName {
    D3DTEXTURESTAGESTATETYPE type;
    const char* name;
};

// The texture-stage types that SendCacheDefaults sends for every stage and that the self-test
// picks from, with names for the logs.
constexpr TStageStateName kStageStateNames[] = {
    {D3DTSS_COLOROP, "ColorOp"},
    {D3DTSS_COLORARG1, "ColorArg1"},
    {D3DTSS_COLORARG2, "ColorArg2"},
    {D3DTSS_ALPHAOP, "AlphaOp"},
    {D3DTSS_ALPHAARG1, "AlphaArg1"},
    {D3DTSS_ALPHAARG2, "AlphaArg2"},
    {D3DTSS_BUMPENVMAT00, "BumpEnvMat00"},
    {D3DTSS_BUMPENVMAT01, "BumpEnvMat01"},
    {D3DTSS_BUMPENVMAT10, "BumpEnvMat10"},
    {D3DTSS_BUMPENVMAT11, "BumpEnvMat11"},
    {D3DTSS_TEXCOORDINDEX, "TexCoordIndex"},
    {D3DTSS_BUMPENVLSCALE, "BumpEnvLScale"},
    {D3DTSS_BUMPENVLOFFSET, "BumpEnvLOffset"},
    {D3DTSS_TEXTURETRANSFORMFLAGS, "TextureTransformFlags"},
    {D3DTSS_COLORARG0, "ColorArg0"},
    {D3DTSS_ALPHAARG0, "AlphaArg0"},
    {D3DTSS_RESULTARG, "ResultArg"},
};
constexpr DWORD kStageStateNameCount = sizeof(kStageStateNames) / sizeof(kStageStateNames[0]);

// The starting value of a texture-stage state; every stage type the program names has one.
DWORD StageStateDefault(DWORD stage, DWORD type)
{
    switch (type) {
    case D3DTSS_COLOROP:
        // Stage 0 combines argument 1 (texture) with argument 2 (current) and takes alpha from the
        // texture, while every later stage starts disabled.
        return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
        return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
        return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_RESULTARG:
        return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX:
        // Stage n reads texture coordinate set n; stage 3, for example, reads set 3.
        return stage;
    default:
        return 0;  // bump matrix, transform flags, and the constant a device starts with
    }
}

// The starting sampler values are wrap addressing on all three axes, point filtering for
// magnification and minification, and anisotropy 1. Every other type, the mip filter included,
// starts at 0.
DWORD SamplerStateDefault(DWORD type)
{
    switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        return D3DTADDRESS_WRAP;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
        return D3DTEXF_POINT;
    case D3DSAMP_MAXANISOTROPY:
        return 1;
    default:
        return 0;
    }
}

// Gives the bits of a float made from one Rand() result divided by 32767, for states whose DWORD
// holds a float.
DWORD RandomUnitBits()
{
    return FloatBits(static_cast<float>(Rand()) / 32767.0f);
}

DWORD RandomRenderStateValue(ERandom kind)
{
    switch (kind) {
    case ERandom::Flag:
        return Rand() % 2;
    case ERandom::Mode3:
        return Rand() % 3 + 1;
    case ERandom::Blend13:
        return Rand() % 13 + 1;
    case ERandom::Compare8:
        return Rand() % 8 + 1;
    case ERandom::Bits32: {
        // The first Rand() result fills the upper 16 bits and the second is ORed into the lower
        // ones.
        const DWORD high = static_cast<DWORD>(Rand()) << 16;
        return high | static_cast<DWORD>(Rand());
    }
    case ERandom::Unit:
        return RandomUnitBits();
    case ERandom::MaterialSource:
        return Rand() % 3;
    case ERandom::VertexBlend:
        return Rand() % 2 == 0 ? 255 + Rand() % 2 : Rand() % 4;
    case ERandom::Fog4:
        return Rand() % 4;
    case ERandom::BlendOp5:
        return Rand() % 5 + 1;
    case ERandom::Bias17:
        return Rand() % 17;
    case ERandom::Zero:
        break;
    }
    return 0;
}

// Random stage values are operations 1 to 24, bump-matrix and luminance values as float bits,
// coordinate index 0 to 7, and 0 to 4 for every other type.
DWORD RandomStageStateValue(D3DTEXTURESTAGESTATETYPE type)
{
    switch (type) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
        return Rand() % 24 + 1;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        return RandomUnitBits();
    case D3DTSS_TEXCOORDINDEX:
        return Rand() % 8;
    default:
        return Rand() % 5;  // the six arguments, transform flags and result
    }
}

// The value is printed as a signed int, so 0xFFFFFFFF shows as -1 in the self-test log.
std::string ValueText(DWORD value)
{
    return std::to_string(static_cast<int>(value));
}

// GetDeviceCaps refills this on each call, and callers receive its address.
D3DCAPS9 g_DeviceCaps;

}  // namespace

CDeviceStateManager* CDeviceStateManager::s_pInstance = nullptr;

namespace {
// Deletes the instance at process exit.
struct TInstanceAtExit {
    // This runs during static destruction and deletes the manager through SetInstance, which
    // leaves the pointer null.
    ~TInstanceAtExit() { CDeviceStateManager::SetInstance(nullptr); }
} g_InstanceAtExit;
}  // namespace

CDeviceStateManager::CDeviceStateManager()
{
    // A zero-filled D3DLIGHT9 has a Type that names no light type, so each cached slot starts as a
    // point light.
    for (TLightSlot& slot : m_lights)
        slot.light.Type = D3DLIGHT_POINT;
}

CDeviceStateManager::~CDeviceStateManager() = default;

CDeviceStateManager* CDeviceStateManager::CreateInstance()
{
    s_pInstance = new CDeviceStateManager;
    return s_pInstance;
}

void CDeviceStateManager::SetInstance(std::unique_ptr<CDeviceStateManager> instance)
{
    // The new instance is installed before the old one is deleted, so the old one's destructor
    // already sees the new pointer. Passing null only deletes the current manager.
    CDeviceStateManager* previous = s_pInstance;
    s_pInstance = instance.release();
    delete previous;
}

// --- Device ---

void CDeviceStateManager::SetDevice(IDirect3DDevice9* device)
{
    // Setting a device, even the same one after a reset, refills the whole cache with starting
    // values and sends them, so earlier cached values are lost.
    m_pDevice = device;
    SetCacheDefaults();
    SendCacheDefaults();
}

void CDeviceStateManager::SetCacheDefaults()
{
    // What a new or reset device holds, then what the program starts from.
    Platform::FillDefaultRenderStates(m_renderStates.values.data(), true);
    for (const TRenderStateDefault& entry : kRenderStateDefaults)
        m_renderStates.values[entry.state] = entry.value;

    // Stage and sampler states are stored flat and stage-major, at stage * kStageStateTypes + type
    // and sampler * kSamplerStateTypes + type. Types without a named default get 0.
    for (DWORD stage = 0; stage < kStages; ++stage)
        for (DWORD type = 0; type < kStageStateTypes; ++type)
            m_stageStates.values[stage * kStageStateTypes + type] = StageStateDefault(stage, type);
    for (DWORD sampler = 0; sampler < kSamplers; ++sampler)
        for (DWORD type = 0; type < kSamplerStateTypes; ++type)
            m_samplerStates.values[sampler * kSamplerStateTypes + type] = SamplerStateDefault(type);
}

// A new or reset device holds Direct3D's defaults, which differ from the program's starting values in
// places; sending them all makes the device agree with the cache, so no later call is skipped wrongly.
void CDeviceStateManager::SendCacheDefaults()
{
    if (!m_pDevice)
        return;
    // Render states are sent only for the table rows and stage states only for the types in
    // kStageStateNames. Sampler types are sent from D3DSAMP_ADDRESSU, the first sampler type,
    // upward.
    for (const TRenderStateDefault& entry : kRenderStateDefaults)
        m_pDevice->SetRenderState(entry.state, entry.value);
    for (DWORD stage = 0; stage < kStages; ++stage)
        for (const TStageStateName& entry : kStageStateNames)
            m_pDevice->SetTextureStageState(stage, entry.type, StageStateDefault(stage, entry.type));
    for (DWORD sampler = 0; sampler < kSamplers; ++sampler)
        for (DWORD type = D3DSAMP_ADDRESSU; type < kSamplerStateTypes; ++type)
            m_pDevice->SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), SamplerStateDefault(type));
}

// Each call zeroes the shared static and then fills it from the device when there is one, so with
// no device the caps come back all zero. The returned pointer stays valid but the next call
// overwrites what it points at.
D3DCAPS9* CDeviceStateManager::GetDeviceCaps()
{
    g_DeviceCaps = D3DCAPS9{};
    if (m_pDevice)
        m_pDevice->GetDeviceCaps(&g_DeviceCaps);
    return &g_DeviceCaps;
}

bool CDeviceStateManager::ResetDevice(D3DPRESENT_PARAMETERS* parameters)
{
    // Device objects release their default-pool resources before Reset, even when no device is
    // set, because Direct3D 9 refuses a reset while such resources are still alive.
    NotifyLostDevice();
    if (!m_pDevice)
        return false;
    const HRESULT result = m_pDevice->Reset(parameters);
    if (FAILED(result)) {
        LogPrintf(&g_Log, "FAILED to reset device: %s\n", DXGetErrorStringA(result));
        // After a failed reset the call waits half a second and reports false, and retrying is
        // left to the caller.
        Sleep(500);
        return false;
    }
    // A reset device is back at Direct3D's defaults, so the cache is refilled and the starting
    // values are sent to make both agree.
    SetDevice(m_pDevice);
    return true;
}

void CDeviceStateManager::NotifyLostDevice()
{
    // By index: an object may construct or destroy device objects while it lets go of its resources.
    for (size_t i = 0; i < m_deviceObjects.size(); ++i)
        m_deviceObjects[i]->OnLostDevice();
}

void CDeviceStateManager::AddDeviceObject(CDeviceObject* object)
{
    // Objects are kept in construction order, which is the order in which NotifyLostDevice calls
    // them.
    m_deviceObjects.push_back(object);
}

void CDeviceStateManager::RemoveDeviceObject(CDeviceObject* object)
{
    // This removes every entry for the object and keeps the rest in order.
    std::erase(m_deviceObjects, object);
}

// --- State caches ---

void CDeviceStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Types beyond kRenderStates are dropped. Change records the value at the current push level,
    // and when it returns false the device call is skipped.
    if (static_cast<DWORD>(state) >= kRenderStates || !m_renderStates.Change(state, value, m_level))
        return;
    if (m_pDevice)
        m_pDevice->SetRenderState(state, value);
    // Changing the enable mask marks the plane for a fresh read-back and transform, and the plane
    // now on the device is treated as the world-space one (see UpdateClipPlane).
    if (state == D3DRS_CLIPPLANEENABLE) {
        m_clipEnableChanged = true;
        m_clipTransformsChanged = true;
        m_deviceHoldsWorldPlane = true;
    }
}

void CDeviceStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    // For stage 2 the value lives at 2 * kStageStateTypes + type. PopStates splits such an index
    // back into stage and type with / and %.
    if (stage >= kStages || static_cast<DWORD>(type) >= kStageStateTypes ||
        !m_stageStates.Change(stage * kStageStateTypes + type, value, m_level))
        return;
    if (m_pDevice)
        m_pDevice->SetTextureStageState(stage, type, value);
}

void CDeviceStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kSamplers || static_cast<DWORD>(type) >= kSamplerStateTypes ||
        !m_samplerStates.Change(sampler * kSamplerStateTypes + type, value, m_level))
        return;
    if (m_pDevice)
        m_pDevice->SetSamplerState(sampler, type, value);
}

DWORD CDeviceStateManager::GetRenderState(D3DRENDERSTATETYPE state) const
{
    // An out-of-range type reads as 0 instead of failing, and the two getters below behave the
    // same way.
    return static_cast<DWORD>(state) < kRenderStates ? m_renderStates.values[state] : 0;
}

DWORD CDeviceStateManager::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) const
{
    if (stage >= kStages || static_cast<DWORD>(type) >= kStageStateTypes)
        return 0;
    return m_stageStates.values[stage * kStageStateTypes + type];
}

DWORD CDeviceStateManager::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type) const
{
    if (sampler >= kSamplers || static_cast<DWORD>(type) >= kSamplerStateTypes)
        return 0;
    return m_samplerStates.values[sampler * kSamplerStateTypes + type];
}

void CDeviceStateManager::PushStates()
{
    // Past kMaxPushLevels the push is only counted, so that the matching PopStates is absorbed
    // instead of closing a real level.
    if (m_level >= kMaxPushLevels) {
        ++m_refusedPushes;
        LogPrintf(&g_Log, "PushStates refused: %d levels are open already\n", kMaxPushLevels);
        return;
    }
    ++m_level;
    m_renderStates.Open(m_level);
    m_stageStates.Open(m_level);
    m_samplerStates.Open(m_level);
}

void CDeviceStateManager::PopStates()
{
    // Pops pair with refused pushes first. After two refused pushes at the limit, the next two
    // pops do nothing and the third restores the top real level.
    if (m_refusedPushes > 0) {
        --m_refusedPushes;
        return;
    }
    if (m_level == 0) {
        LogPrintf(&g_Log, "PopStates without a matching PushStates\n");
        return;
    }
    // Restore hands each value the level saved to a lambda as a flat index and a value. The lambda
    // splits the index into stage or sampler and type and writes the value to the device, if there
    // is one.
    IDirect3DDevice9* device = m_pDevice;
    m_renderStates.Restore(m_level, [device](DWORD index, DWORD value) {
        if (device)
            device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(index), value);
    });
    m_stageStates.Restore(m_level, [device](DWORD index, DWORD value) {
        if (device)
            device->SetTextureStageState(index / kStageStateTypes,
                                         static_cast<D3DTEXTURESTAGESTATETYPE>(index % kStageStateTypes), value);
    });
    m_samplerStates.Restore(m_level, [device](DWORD index, DWORD value) {
        if (device)
            device->SetSamplerState(index / kSamplerStateTypes,
                                    static_cast<D3DSAMPLERSTATETYPE>(index % kSamplerStateTypes), value);
    });
    --m_level;
}

// --- Transforms ---

size_t CDeviceStateManager::TransformSlot(D3DTRANSFORMSTATETYPE type)
{
    // View maps to slot 1 and projection to slot 2. World matrices 0 to 3 map to slots 3 to 6 and
    // texture matrices 0 to 7 to slots 7 to 14, and any other type shares slot 0.
    const DWORD number = static_cast<DWORD>(type);
    if (number == D3DTS_VIEW)
        return 1;
    if (number == D3DTS_PROJECTION)
        return 2;
    if (number >= D3DTS_WORLD && number <= D3DTS_WORLD3)
        return 3 + (number - D3DTS_WORLD);
    if (number >= D3DTS_TEXTURE0 && number <= D3DTS_TEXTURE7)
        return 7 + (number - D3DTS_TEXTURE0);
    return 0;
}

D3DXMATRIX* CDeviceStateManager::GetTransform(D3DTRANSFORMSTATETYPE type)
{
    // For the projection this returns the matrix the caller gave, not the one sent with the moved
    // near plane.
    return &m_transforms[TransformSlot(type)];
}

void CDeviceStateManager::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix)
{
    // A null matrix changes nothing, neither the cache nor the device.
    if (!matrix)
        return;
    m_transforms[TransformSlot(type)] = D3DXMATRIX(*matrix);
    const D3DXMATRIX& cached = m_transforms[TransformSlot(type)];
    // With a near-plane factor set, the projection is read as a left-handed perspective: _33 =
    // zf/(zf-zn) and _43 = -zn*zf/(zf-zn) give zf and zn, _22 = cot(fov/2) gives the field of
    // view, and _22/_11 gives the aspect. For example zn 1 and zf 101 give _33 = 1.01 and _43 =
    // -1.01, so zf = -1.01/-0.01 = 101 and zn = (1 - 1/1.01) * 101 = 1. A factor of 0.5 then sends
    // a matrix with its near plane at 1.5. The _33 check keeps 1/_33 finite.
    if (type == D3DTS_PROJECTION && m_nearPlaneFactor > FLT_EPSILON && std::fabs(cached._33) > FLT_EPSILON) {
        const float zf = cached._43 / (1.0f - cached._33);
        const float zn = (1.0f - 1.0f / cached._33) * zf;
        const float fov = 2.0f * std::atan(1.0f / cached._22);
        const float aspect = cached._22 / cached._11;
        D3DXMATRIX rebuilt;
        D3DXMatrixPerspectiveFovLH(&rebuilt, fov, aspect, zn * (1.0f + m_nearPlaneFactor), zf);
        if (m_pDevice)
            m_pDevice->SetTransform(D3DTS_PROJECTION, &rebuilt);
    } else if (m_pDevice) {
        m_pDevice->SetTransform(type, &cached);
    }
    // The clip-space plane depends on view and projection, so changing either marks it for
    // recomputing.
    if (type == D3DTS_VIEW || type == D3DTS_PROJECTION)
        m_clipTransformsChanged = true;
}

void CDeviceStateManager::SetNearPlaneFactor(float factor)
{
    // An unchanged factor does nothing. Otherwise the cached projection is set again so that the
    // new factor reaches the device at once.
    if (std::fabs(m_nearPlaneFactor - factor) <= FLT_EPSILON)
        return;
    m_nearPlaneFactor = factor;
    const D3DXMATRIX projection = *GetTransform(D3DTS_PROJECTION);
    SetTransform(D3DTS_PROJECTION, &projection);
}

// --- User clip plane 0 ---

bool CDeviceStateManager::UpdateClipPlane()
{
    // Brings m_clipSpacePlane up to date and reports whether it was recomputed. After the enable
    // mask has changed, the world plane is first read back from the device.
    if (m_clipEnableChanged) {
        // Until a plane was given to the device after the enable, there is nothing to read back.
        if (!m_deviceHoldsWorldPlane)
            return false;
        float plane[4] = {};
        if (m_pDevice)
            m_pDevice->GetClipPlane(0, plane);
        m_worldPlane = D3DXPLANE(plane);
    }
    // The early return above leaves both flags set, so the read-back is tried again on the next
    // call.
    const bool changed = m_clipEnableChanged || m_clipTransformsChanged;
    if (changed) {
        // A plane moves by the inverse transpose of the matrix that moves points, here view times
        // projection, which gives plane 0 in clip space.
        D3DXMATRIX viewProjection, inverse, inverseTranspose;
        D3DXMatrixMultiply(&viewProjection, GetTransform(D3DTS_VIEW), GetTransform(D3DTS_PROJECTION));
        D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
        D3DXMatrixTranspose(&inverseTranspose, &inverse);
        D3DXPlaneTransform(&m_clipSpacePlane, &m_worldPlane, &inverseTranspose);
    }
    // Both flags clear only after a full pass through this method.
    m_clipEnableChanged = false;
    m_clipTransformsChanged = false;
    return changed;
}

void CDeviceStateManager::UseWorldClipPlane()
{
    // Nothing happens unless clip plane 0 is enabled in the cached mask.
    if (!(GetRenderState(D3DRS_CLIPPLANEENABLE) & D3DCLIPPLANE0))
        return;
    const bool recomputed = UpdateClipPlane();
    // The world plane is sent only when it was just recomputed or when the device held the
    // clip-space plane. In either case the device is then marked as holding the world plane.
    if ((recomputed || !m_deviceHoldsWorldPlane) && m_pDevice)
        m_pDevice->SetClipPlane(0, &m_worldPlane.a);
    m_deviceHoldsWorldPlane = true;
}

void CDeviceStateManager::UseClipSpaceClipPlane()
{
    if (!(GetRenderState(D3DRS_CLIPPLANEENABLE) & D3DCLIPPLANE0))
        return;
    const bool recomputed = UpdateClipPlane();
    // This mirrors UseWorldClipPlane: the clip-space plane is sent when it was recomputed or when
    // the device held the world plane.
    if ((recomputed || m_deviceHoldsWorldPlane) && m_pDevice)
        m_pDevice->SetClipPlane(0, &m_clipSpacePlane.a);
    m_deviceHoldsWorldPlane = false;
}

// --- Lights ---

HRESULT CDeviceStateManager::SetLight(DWORD index, const D3DLIGHT9* light)
{
    // The call fails without a device or for an index beyond kLights, and the cache copies the
    // light only after the device accepted it.
    if (index >= kLights || !light || !m_pDevice)
        return D3DERR_INVALIDCALL;
    const HRESULT result = m_pDevice->SetLight(index, light);
    if (SUCCEEDED(result))
        m_lights[index].light = *light;
    return result;
}

HRESULT CDeviceStateManager::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kLights || !m_pDevice)
        return D3DERR_INVALIDCALL;
    // Any non-zero value enables, so compare and count flags, not values.
    const BOOL flag = enable ? TRUE : FALSE;
    TLightSlot& slot = m_lights[index];
    // Setting the current state again returns 0 without a device call, which keeps
    // m_enabledLightCount equal to the number of enabled slots.
    if (slot.enabled == flag)
        return 0;
    const HRESULT result = m_pDevice->LightEnable(index, flag);
    if (FAILED(result))
        return result;
    // The slot and the count change only after the device call succeeded.
    slot.enabled = flag;
    if (flag)
        ++m_enabledLightCount;
    else
        --m_enabledLightCount;
    return result;
}

HRESULT CDeviceStateManager::GetLight(DWORD index, D3DLIGHT9* light) const
{
    if (index >= kLights || !light)
        return E_FAIL;
    *light = m_lights[index].light;
    // The light is copied even when it is disabled, and E_FAIL then tells the caller that it is
    // off.
    return m_lights[index].enabled ? 0 : E_FAIL;
}

bool CDeviceStateManager::IsLightEnabled(DWORD index) const
{
    return index < kLights && m_lights[index].enabled;
}

// --- Video memory counters ---

void CDeviceStateManager::AddLoadedTextureMemory(DWORD bytes)
{
    // These counters are static so that the creation wrappers can count without an instance
    // pointer. Each add goes to its own counter and to the total.
    CDeviceStateManager* manager = GetInstance();
    manager->m_loadedTextureMemory += bytes;
    manager->m_totalVideoMemory += bytes;
}

void CDeviceStateManager::AddCreatedTextureMemory(DWORD bytes)
{
    CDeviceStateManager* manager = GetInstance();
    manager->m_createdTextureMemory += bytes;
    manager->m_totalVideoMemory += bytes;
}

void CDeviceStateManager::AddVertexBufferMemory(UINT bytes)
{
    CDeviceStateManager* manager = GetInstance();
    manager->m_vertexBufferMemory += bytes;
    manager->m_totalVideoMemory += bytes;
}

void CDeviceStateManager::AddIndexBufferMemory(UINT bytes)
{
    CDeviceStateManager* manager = GetInstance();
    manager->m_indexBufferMemory += bytes;
    manager->m_totalVideoMemory += bytes;
}

// A release subtracts the same bytes from the buffer counter and from the total.
void CDeviceStateManager::ReleaseVertexBufferMemory(UINT bytes)
{
    CDeviceStateManager* manager = GetInstance();
    manager->m_vertexBufferMemory -= bytes;
    manager->m_totalVideoMemory -= bytes;
}

void CDeviceStateManager::ReleaseIndexBufferMemory(UINT bytes)
{
    CDeviceStateManager* manager = GetInstance();
    manager->m_indexBufferMemory -= bytes;
    manager->m_totalVideoMemory -= bytes;
}

// Gives bytes per pixel for the listed formats only. Any other format, compressed ones included,
// gives 0.
DWORD CDeviceStateManager::GetFormatBytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
        return 2;
    default:
        return 0;
    }
}

namespace {

// DXT1 stores each 4x4 block in 8 bytes, so 256x256 gives 65536 / 16 * 8 = 32768. DXT2 to DXT5 use
// 16 bytes a block, one byte per pixel, so 256x256 gives 65536. Other formats multiply by bytes
// per pixel, so an unlisted one counts 0.
DWORD SurfaceBytes(const D3DSURFACE_DESC& desc)
{
    switch (desc.Format) {
    case D3DFMT_DXT1:
        return desc.Width * desc.Height / 16 * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return desc.Width * desc.Height;
    default:
        return desc.Width * desc.Height * CDeviceStateManager::GetFormatBytesPerPixel(desc.Format);
    }
}

}  // namespace

// Sums every mip level, where a level whose description cannot be read adds nothing. A null
// texture gives 0.
DWORD CDeviceStateManager::GetTextureMemorySize(IDirect3DTexture9* texture)
{
    if (!texture)
        return 0;
    DWORD bytes = 0;
    const DWORD levels = texture->GetLevelCount();
    for (DWORD level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
            bytes += SurfaceBytes(desc);
    }
    return bytes;
}

DWORD CDeviceStateManager::GetSurfaceMemorySize(IDirect3DSurface9* surface)
{
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc)))
        return 0;
    return SurfaceBytes(desc);
}

// --- Counted creation ---

namespace {

// Adds the texture's size to the loaded or created counter when the call succeeded.
HRESULT CountTexture(HRESULT result, IDirect3DTexture9** texture, void (*add)(DWORD))
{
    // Only a successful call that produced a texture is counted.
    if (SUCCEEDED(result) && texture && *texture)
        add(CDeviceStateManager::GetTextureMemorySize(*texture));
    return result;
}

}  // namespace

// Only the file name and info reach D3DX. The texture is loaded at its own size and format as one
// level in the managed pool with default filters, whatever the other arguments hold.
HRESULT CDeviceStateManager::CreateTextureFromFileEx(LPCSTR fileName, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                     DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                     IDirect3DTexture9** texture)
{
    const HRESULT result = D3DXCreateTextureFromFileExA(GetInstance()->m_pDevice, fileName, D3DX_DEFAULT, D3DX_DEFAULT,
                                                        1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                        D3DX_DEFAULT, 0, info, nullptr, texture);
    return CountTexture(result, texture, AddLoadedTextureMemory);
}

HRESULT CDeviceStateManager::CreateTextureFromResourceEx(HMODULE, LPCSTR resourceName, UINT, UINT, UINT, DWORD,
                                                         D3DFORMAT, D3DPOOL, DWORD, DWORD, D3DCOLOR,
                                                         D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                         IDirect3DTexture9** texture)
{
    // Uses the same fixed settings as CreateTextureFromFileEx. The module argument is not passed
    // on, and D3DX is given a null module.
    const HRESULT result = D3DXCreateTextureFromResourceExA(
        GetInstance()->m_pDevice, nullptr, resourceName, D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, info, nullptr, texture);
    return CountTexture(result, texture, AddLoadedTextureMemory);
}

HRESULT CDeviceStateManager::CreateTextureFromFile(LPCSTR fileName, IDirect3DTexture9** texture)
{
    const HRESULT result = D3DXCreateTextureFromFileA(GetInstance()->m_pDevice, fileName, texture);
    return CountTexture(result, texture, AddLoadedTextureMemory);
}

HRESULT CDeviceStateManager::CreateTextureFromResource(HMODULE module, LPCSTR resourceName, IDirect3DTexture9** texture)
{
    const HRESULT result = D3DXCreateTextureFromResourceA(GetInstance()->m_pDevice, module, resourceName, texture);
    return CountTexture(result, texture, AddLoadedTextureMemory);
}

HRESULT CDeviceStateManager::CreateTextureFromFileInMemory(LPCVOID data, UINT size, IDirect3DTexture9** texture)
{
    const HRESULT result = D3DXCreateTextureFromFileInMemory(GetInstance()->m_pDevice, data, size, texture);
    return CountTexture(result, texture, AddLoadedTextureMemory);
}

HRESULT CDeviceStateManager::CreateTextureFromFileInMemoryEx(LPCVOID data, UINT size, UINT width, UINT height,
                                                             UINT mipLevels, DWORD, D3DFORMAT format, D3DPOOL,
                                                             DWORD filter, DWORD mipFilter, D3DCOLOR,
                                                             D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                             IDirect3DTexture9** texture)
{
    // Size, levels, format and filters are passed on, while usage and colour key are fixed to 0
    // and the pool to managed.
    const HRESULT result =
        D3DXCreateTextureFromFileInMemoryEx(GetInstance()->m_pDevice, data, size, width, height, mipLevels, 0, format,
                                            D3DPOOL_MANAGED, filter, mipFilter, 0, info, nullptr, texture);
    return CountTexture(result, texture, AddLoadedTextureMemory);
}

HRESULT CDeviceStateManager::CreateTexture(UINT width, UINT height, UINT, DWORD, D3DFORMAT format, D3DPOOL,
                                           IDirect3DTexture9** texture)
{
    // This always makes one level, as a render target in the default pool, and counts it as
    // created memory. The levels, usage and pool arguments are not used.
    const HRESULT result = D3DXCreateTexture(GetInstance()->m_pDevice, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                             D3DPOOL_DEFAULT, texture);
    return CountTexture(result, texture, AddCreatedTextureMemory);
}

HRESULT CDeviceStateManager::CreateCubeTexture(UINT size, UINT, DWORD, D3DFORMAT format, D3DPOOL,
                                               IDirect3DCubeTexture9** texture)
{
    const HRESULT result =
        D3DXCreateCubeTexture(GetInstance()->m_pDevice, size, 1, 0, format, D3DPOOL_MANAGED, texture);
    // The cube is counted as six faces of level 0, the only level it has.
    if (SUCCEEDED(result) && texture && *texture) {
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED((*texture)->GetLevelDesc(0, &desc)))
            AddCreatedTextureMemory(6 * SurfaceBytes(desc));
    }
    return result;
}

HRESULT CDeviceStateManager::CreateRenderTargetTexture(UINT width, UINT height, UINT /*levels*/, DWORD /*usage*/,
                                                       D3DFORMAT format, D3DPOOL /*pool*/, IDirect3DTexture9** texture)
{
    IDirect3DDevice9* device = GetInstance()->m_pDevice;
    if (!device)
        return D3DERR_INVALIDCALL;
    // This always makes one level with render-target usage in the default pool, whatever the
    // arguments say.
    const HRESULT result =
        device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture, nullptr);
    if (SUCCEEDED(result) && texture && *texture)
        AddCreatedTextureMemory(GetTextureMemorySize(*texture));
    return result;
}

HRESULT CDeviceStateManager::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                       D3DMULTISAMPLE_TYPE /*multiSample*/, DWORD /*quality*/,
                                                       BOOL /*discard*/, IDirect3DSurface9** surface,
                                                       HANDLE* /*sharedHandle*/)
{
    IDirect3DDevice9* device = GetInstance()->m_pDevice;
    if (!device)
        return D3DERR_INVALIDCALL;
    // The surface is always made without multisampling and with discard on.
    const HRESULT result =
        device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, surface, nullptr);
    if (SUCCEEDED(result) && surface && *surface)
        AddCreatedTextureMemory(GetSurfaceMemorySize(*surface));
    return result;
}

HRESULT CDeviceStateManager::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                IDirect3DVertexBuffer9** buffer)
{
    IDirect3DDevice9* device = GetInstance()->m_pDevice;
    if (!device)
        return D3DERR_INVALIDCALL;
    const HRESULT result = device->CreateVertexBuffer(length, usage, fvf, pool, buffer, nullptr);
    // The requested length is counted, whatever the pool and usage.
    if (SUCCEEDED(result))
        AddVertexBufferMemory(length);
    return result;
}

HRESULT CDeviceStateManager::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                               IDirect3DIndexBuffer9** buffer)
{
    IDirect3DDevice9* device = GetInstance()->m_pDevice;
    if (!device)
        return D3DERR_INVALIDCALL;
    const HRESULT result = device->CreateIndexBuffer(length, usage, format, pool, buffer, nullptr);
    if (SUCCEEDED(result))
        AddIndexBufferMemory(length);
    return result;
}

// --- Self-test ---

void CDeviceStateManager::CheckStateCache(unsigned batches, unsigned steps)
{
    // A device is needed because CheckRandomStep reads back from m_pDevice without a check. After
    // each batch, one time in ten the test pops an open level or pushes a new one while below the
    // last allowed level, so its pushes are never refused.
    CDeviceStateManager* manager = GetInstance();
    if (!manager->m_pDevice)
        return;
    for (unsigned batch = 0; batch < batches; ++batch) {
        for (unsigned step = 0; step < steps; ++step)
            manager->CheckRandomStep();
        if (Rand() % 10 != 0)
            continue;
        if (Rand() % 2 == 0) {
            if (manager->m_level > 0)
                manager->PopStates();
        } else if (manager->m_level < kMaxPushLevels - 1) {
            manager->PushStates();
        }
    }
}

void CDeviceStateManager::CheckRandomStep()
{
    // Half the steps test a random render state from the table, and the rest test a stage state on
    // stages 0 to 3. Each step sets a random value through the cache, reads the device's value
    // back, and logs both when they differ.
    if (Rand() % 2 == 0) {
        const TRenderStateDefault& entry = kRenderStateDefaults[Rand() % kRenderStateDefaultCount];
        SetRenderState(entry.state, RandomRenderStateValue(entry.random));
        DWORD deviceValue = 0;
        m_pDevice->GetRenderState(entry.state, &deviceValue);
        const DWORD cached = GetRenderState(entry.state);
        if (deviceValue != cached)
            LogPrintf(&g_Log, "Error: RenderState values not equal(State: %s; ManagerValue: %s; DeviceValue: %s)\n",
                      entry.name, ValueText(cached).c_str(), ValueText(deviceValue).c_str());
        return;
    }
    const DWORD stage = Rand() % 4;
    const TStageStateName& entry = kStageStateNames[Rand() % kStageStateNameCount];
    SetTextureStageState(stage, entry.type, RandomStageStateValue(entry.type));
    DWORD deviceValue = 0;
    m_pDevice->GetTextureStageState(stage, entry.type, &deviceValue);
    const DWORD cached = GetTextureStageState(stage, entry.type);
    if (deviceValue != cached)
        LogPrintf(&g_Log,
                  "Error: TextureStageState values not equal(Stage: %u; State: %s; ManagerValue: %s; "
                  "DeviceValue: %s)\n",
                  stage, entry.name, ValueText(cached).c_str(), ValueText(deviceValue).c_str());
}

std::string CDeviceStateManager::GetRenderStateName(D3DRENDERSTATETYPE state)
{
    // The map is built once from the table. A state not in it yields an empty name and is added to
    // the map.
    static std::map<DWORD, std::string> names = [] {
        std::map<DWORD, std::string> table;
        for (const TRenderStateDefault& entry : kRenderStateDefaults)
            table[entry.state] = entry.name;
        return table;
    }();
    return names[state];
}

std::string CDeviceStateManager::GetTextureStageStateName(D3DTEXTURESTAGESTATETYPE type)
{
    static std::map<DWORD, std::string> names = [] {
        std::map<DWORD, std::string> table;
        for (const TStageStateName& entry : kStageStateNames)
            table[entry.type] = entry.name;
        return table;
    }();
    return names[type];
}

int CDeviceStateManager::RandomInt(int a, int b)
{
    // The range is inclusive: RandomInt(2, 5) is 2 + Rand() % 4, which runs from 2 to 5. A
    // reversed range gives a.
    if (b < a)
        return a;
    return a + Rand() % (b - a + 1);
}

void SetStartupRenderStates(CDeviceStateManager* states)
{
    // These go through SetRenderState, so the cache records them at the current push level.
    // Several differ from the table's starting values: normalized normals, source-alpha blending,
    // range fog, and an alpha test that passes alpha above 0.
    static const std::pair<D3DRENDERSTATETYPE, DWORD> kRenderStates[] = {{D3DRS_NORMALIZENORMALS, TRUE},
                                                                         {D3DRS_DITHERENABLE, FALSE},
                                                                         {D3DRS_SPECULARENABLE, FALSE},
                                                                         {D3DRS_ZENABLE, D3DZB_TRUE},
                                                                         {D3DRS_LIGHTING, TRUE},
                                                                         {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                                                                         {D3DRS_ALPHABLENDENABLE, TRUE},
                                                                         {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                                         {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                                                                         {D3DRS_FOGENABLE, FALSE},
                                                                         {D3DRS_CLIPPING, TRUE},
                                                                         {D3DRS_RANGEFOGENABLE, TRUE},
                                                                         {D3DRS_ALPHATESTENABLE, TRUE},
                                                                         {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                                                                         {D3DRS_ALPHAREF, 0}};
    for (const auto& [state, value] : kRenderStates)
        states->SetRenderState(state, value);
}
