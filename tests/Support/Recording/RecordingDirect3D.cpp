/*
 * Plays the part of an IDirect3D9 object for tests: it offers one built-in adapter, answers
 * adapter, format, multisample and caps queries from fixed format tables and a caps block built
 * once in the constructor, and writes every call with its arguments and result to a shared call
 * log. Each query that can fail first asks the log for an injected failure and applies its own
 * rules only when that returns zero, so a test can force any of these calls to fail. CreateDevice
 * checks the present parameters with CheckPresentParameters, fills in their defaults with
 * CompletePresentParameters and then builds a CRecordingDevice. Tests can switch single formats
 * off with SetFormatUnsupported, and InstallRecordingDirect3D makes the Direct3D factory hand out
 * new instances.
 */
#include "Support/Recording/RecordingDirect3D.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "Platform/D3D9/D3D9Defaults.h"
#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/D3D9/Direct3DFactory.h"
#include "Platform/Win32/ResultCodes.h"
#include "Support/Recording/RecordingDevice.h"

namespace Platform {

namespace {

// Formats that can be render targets; IsRenderTargetFormat reads this list, and through it the
// depth-stencil match, format conversion, multisample and autogen-mipmap checks, as well as
// windowed back buffers.
constexpr D3DFORMAT kRenderTargetFormats[] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8,     D3DFMT_R5G6B5,        D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_A2R10G10B10,  D3DFMT_A2B10G10R10,   D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,
    D3DFMT_G16R16,   D3DFMT_A16B16G16R16, D3DFMT_R16F,          D3DFMT_G16R16F,  D3DFMT_A16B16G16R16F,
    D3DFMT_R32F,     D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F, D3DFMT_A8,
};

// Depth formats accepted for depth-stencil usage, for plain surfaces and for the automatic depth
// buffer in the present parameters.
constexpr D3DFORMAT kDepthFormats[] = {
    D3DFMT_D16, D3DFMT_D16_LOCKABLE, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D32F_LOCKABLE,
};

// Formats accepted as an adapter format and as the display format of a full-screen back buffer.
constexpr D3DFORMAT kDisplayFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A2R10G10B10};

// Formats a surface can have without being a texture, render target or depth buffer of this adapter.
constexpr D3DFORMAT kNoTextureFormats[] = {
    D3DFMT_P8, D3DFMT_A8P8, D3DFMT_VERTEXDATA, D3DFMT_INDEX16, D3DFMT_INDEX32, D3DFMT_MULTI2_ARGB8,
};

// Linear scan of a fixed array; N is deduced from the array, so any of the tables above can be
// passed straight in.
template <size_t N>
bool Contains(const D3DFORMAT (&list)[N], D3DFORMAT format)
{
    for (D3DFORMAT entry : list)
        if (entry == format)
            return true;
    return false;
}

// The format a back buffer of this display format may have besides the display format itself.
D3DFORMAT AlphaTwin(D3DFORMAT display)
{
    // Formats without an alpha variant fall through to the default and return the display format
    // itself, so CheckDeviceType's test then reduces to plain equality.
    switch (display) {
    case D3DFMT_X8R8G8B8:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_X1R5G5B5:
        return D3DFMT_A1R5G5B5;
    default:
        return display;
    }
}

// Builds the one adapter the object starts with: an identifier, a 1920 x 1080 desktop mode and 12
// modes, six sizes in each of two formats, all at 60 Hz, with the X8R8G8B8 modes first.
SRecordingAdapter DefaultAdapter()
{
    SRecordingAdapter adapter;
    // Printing through "%s" with the buffer size keeps each string inside its fixed-size
    // identifier field and null-terminated.
    std::snprintf(adapter.identifier.Driver, sizeof adapter.identifier.Driver, "%s", "quillmere-recording");
    std::snprintf(adapter.identifier.Description, sizeof adapter.identifier.Description, "%s",
                  "Quillmere Recording Adapter");
    std::snprintf(adapter.identifier.DeviceName, sizeof adapter.identifier.DeviceName, "%s", "\\\\.\\DISPLAY1");
    // Packs four 16-bit parts, high to low 9, 18, 13 and 2, into the 64-bit driver version.
    adapter.identifier.DriverVersion.QuadPart = (9LL << 48) | (18LL << 32) | (13LL << 16) | 2;
    adapter.identifier.VendorId = 0x1234;
    adapter.identifier.DeviceId = 0x1111;
    adapter.identifier.WHQLLevel = 1;
    // The desktop format is also what a windowed back buffer of D3DFMT_UNKNOWN becomes in
    // CompletePresentParameters.
    adapter.desktopMode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (const auto& size : sizes)
            adapter.modes.push_back({size[0], size[1], 60, format});
    // A fixed nonzero handle, so GetAdapterMonitor returns a non-null monitor for this adapter.
    adapter.monitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x10001));
    return adapter;
}

}  // namespace

// The caps are computed once here; GetDeviceCaps and CheckPresentParameters read m_caps, so a test
// can change what the adapter reports by altering it.
CRecordingDirect3D::CRecordingDirect3D() : m_log(std::make_shared<CCallLog>()), m_caps(ModernAdapterCaps())
{
    m_adapters.push_back(DefaultAdapter());
}

CRecordingDirect3D::~CRecordingDirect3D() = default;

D3DCAPS9 CRecordingDirect3D::ModernAdapterCaps()
{
    // Starts from the shared device caps and widens them; Caps is assigned rather than OR-ed, so
    // it ends up holding only D3DCAPS_READ_SCANLINE, while the other flag fields keep their common
    // bits and gain new ones.
    D3DCAPS9 caps = CommonDeviceCaps();
    caps.Caps = D3DCAPS_READ_SCANLINE;
    caps.Caps2 |= D3DCAPS2_CANCALIBRATEGAMMA | D3DCAPS2_CANMANAGERESOURCE;
    caps.Caps3 |= D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_LINEAR_TO_SRGB_PRESENTATION;
    caps.PresentationIntervals |= D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
    caps.DevCaps |= D3DDEVCAPS_TEXTURENONLOCALVIDMEM | D3DDEVCAPS_CANBLTSYSTONONLOCAL;
    caps.PrimitiveMiscCaps |= D3DPMISCCAPS_CLIPPLANESCALEDPOINTS | D3DPMISCCAPS_FOGVERTEXCLAMPED;
    caps.RasterCaps |= D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_MULTISAMPLE_TOGGLE;
    caps.LineCaps |= D3DLINECAPS_ANTIALIAS;
    caps.GuardBandLeft = caps.GuardBandTop = -1e8f;
    caps.GuardBandRight = caps.GuardBandBottom = 1e8f;
    caps.TextureOpCaps = 0x03FFFFFF;
    caps.MaxVertexBlendMatrixIndex = 8;
    caps.MaxPointSize = 8192.0f;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxStreamStride = 255;
    // Shader model 3.0 for both stages, matching the 3.0 instruction-slot limits set at the end.
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = kVertexConstantsF;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.PixelShader1xMaxValue = FLT_MAX;
    caps.NumberOfAdaptersInGroup = 1;
    caps.DeclTypes = 0x3FF;
    caps.VS20Caps = {D3DVS20CAPS_PREDICATION, D3DVS20_MAX_DYNAMICFLOWCONTROLDEPTH, D3DVS20_MAX_NUMTEMPS,
                     D3DVS20_MAX_STATICFLOWCONTROLDEPTH};
    caps.PS20Caps = {0x1F, D3DPS20_MAX_DYNAMICFLOWCONTROLDEPTH, D3DPS20_MAX_NUMTEMPS,
                     D3DPS20_MAX_STATICFLOWCONTROLDEPTH, D3DPS20_MAX_NUMINSTRUCTIONSLOTS};
    caps.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    caps.MaxVShaderInstructionsExecuted = 65535;
    caps.MaxPShaderInstructionsExecuted = 65535;
    caps.MaxVertexShader30InstructionSlots = D3DMAX30SHADERINSTRUCTIONS;
    caps.MaxPixelShader30InstructionSlots = D3DMAX30SHADERINSTRUCTIONS;
    return caps;
}

// Inserting an already present format or erasing an absent one changes nothing, so repeated calls
// with the same arguments are harmless.
void CRecordingDirect3D::SetFormatUnsupported(D3DFORMAT format, bool unsupported)
{
    if (unsupported)
        m_unsupported.insert(format);
    else
        m_unsupported.erase(format);
}

bool CRecordingDirect3D::IsTextureFormat(D3DFORMAT format) const
{
    // GetFormatLayout is called with nullptr, so only whether the format has a known layout
    // matters here; depth formats and the listed non-texture formats are excluded even when they
    // have a layout.
    return IsSupported(format) && GetFormatLayout(format, nullptr) && !IsDepthStencilFormat(format) &&
           !Contains(kNoTextureFormats, format);
}

bool CRecordingDirect3D::IsRenderTargetFormat(D3DFORMAT format) const
{
    // Each of these predicates first requires IsSupported, so a format switched off is rejected by
    // every query built on them.
    return IsSupported(format) && Contains(kRenderTargetFormats, format);
}

bool CRecordingDirect3D::IsDepthFormat(D3DFORMAT format) const
{
    return IsSupported(format) && Contains(kDepthFormats, format);
}

bool CRecordingDirect3D::IsDisplayFormat(D3DFORMAT format) const
{
    return IsSupported(format) && Contains(kDisplayFormats, format);
}

bool CRecordingDirect3D::HasMode(UINT adapter, UINT width, UINT height, D3DFORMAT format) const
{
    // Unlike HasFormatModes, this checks the adapter index itself and answers false when it is out
    // of range.
    if (adapter >= m_adapters.size())
        return false;
    for (const D3DDISPLAYMODE& mode : m_adapters[adapter].modes)
        if (mode.Width == width && mode.Height == height && mode.Format == format)
            return true;
    return false;
}

bool CRecordingDirect3D::HasFormatModes(UINT adapter, D3DFORMAT format) const
{
    // Does not check the adapter index; callers must bound it first, as CheckDeviceType does
    // before it gets here.
    for (const D3DDISPLAYMODE& mode : m_adapters[adapter].modes)
        if (mode.Format == format)
            return true;
    return false;
}

HRESULT CRecordingDirect3D::RegisterSoftwareDevice(void* pInitializeFunction)
{
    // Software devices are never available; this is logged but never goes through failure
    // injection.
    m_log->Record("RegisterSoftwareDevice", CCallLog::CArgs().Object(pInitializeFunction), D3DERR_NOTAVAILABLE);
    return D3DERR_NOTAVAILABLE;
}

UINT CRecordingDirect3D::GetAdapterCount()
{
    // Logged as D3D_OK every time; the count cannot be made to fail.
    m_log->Record("GetAdapterCount", {}, D3D_OK);
    return static_cast<UINT>(m_adapters.size());
}

HRESULT CRecordingDirect3D::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier)
{
    // A nonzero result from InjectedFailure stands for the whole call and skips every check below;
    // only zero lets the real rules run.
    HRESULT result = m_log->InjectedFailure("GetAdapterIdentifier");
    if (result == 0) {
        if (Adapter >= m_adapters.size() || !pIdentifier) {
            result = D3DERR_INVALIDCALL;
        } else {
            *pIdentifier = m_adapters[Adapter].identifier;
            // The certification level is only looked up on request.
            if (!(Flags & D3DENUM_WHQL_LEVEL))
                pIdentifier->WHQLLevel = 0;
        }
    }
    // The outcome, injected or not, is logged and the value Record gives back is returned.
    return m_log->Record("GetAdapterIdentifier", CCallLog::CArgs().Value(Adapter).Value(Flags), result);
}

UINT CRecordingDirect3D::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format)
{
    // Logged before the bounds check, so an out-of-range adapter is still recorded, and then
    // yields 0.
    m_log->Record("GetAdapterModeCount", CCallLog::CArgs().Value(Adapter).Value(Format), D3D_OK);
    if (Adapter >= m_adapters.size())
        return 0;
    UINT count = 0;
    // Only modes of the exact format count: the built-in adapter gives 6 for X8R8G8B8, 6 for
    // R5G6B5 and 0 for A8R8G8B8.
    for (const D3DDISPLAYMODE& mode : m_adapters[Adapter].modes)
        if (mode.Format == Format)
            ++count;
    return count;
}

HRESULT CRecordingDirect3D::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode)
{
    HRESULT result = m_log->InjectedFailure("EnumAdapterModes");
    if (result == 0) {
        // Starts as failure, so a bad adapter, a null pMode or a Mode index past the last matching
        // mode all end as D3DERR_INVALIDCALL with pMode untouched.
        result = D3DERR_INVALIDCALL;
        if (Adapter < m_adapters.size() && pMode) {
            UINT index = 0;
            for (const D3DDISPLAYMODE& mode : m_adapters[Adapter].modes) {
                if (mode.Format != Format)
                    continue;
                // Mode counts only modes of the requested format: Format R5G6B5 with Mode 0
                // returns 640 x 480 R5G6B5, the seventh entry of the full list; the post-increment
                // compares before advancing.
                if (index++ == Mode) {
                    *pMode = mode;
                    result = D3D_OK;
                    break;
                }
            }
        }
    }
    return m_log->Record("EnumAdapterModes", CCallLog::CArgs().Value(Adapter).Value(Format).Value(Mode), result);
}

HRESULT CRecordingDirect3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode)
{
    // The desktop mode is returned as stored, independent of the mode list.
    HRESULT result = m_log->InjectedFailure("GetAdapterDisplayMode");
    if (result == 0) {
        if (Adapter >= m_adapters.size() || !pMode)
            result = D3DERR_INVALIDCALL;
        else
            *pMode = m_adapters[Adapter].desktopMode;
    }
    return m_log->Record("GetAdapterDisplayMode", CCallLog::CArgs().Value(Adapter), result);
}

HRESULT CRecordingDirect3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                            D3DFORMAT BackBufferFormat, BOOL bWindowed)
{
    HRESULT result = m_log->InjectedFailure("CheckDeviceType");
    if (result == 0) {
        // Checks run in order, so a bad adapter index gives D3DERR_INVALIDCALL before any format
        // problem gives D3DERR_NOTAVAILABLE.
        if (Adapter >= m_adapters.size())
            result = D3DERR_INVALIDCALL;
        else if (DevType == D3DDEVTYPE_SW || !IsDisplayFormat(AdapterFormat))
            result = D3DERR_NOTAVAILABLE;
        else if (!(BackBufferFormat == AdapterFormat || BackBufferFormat == AlphaTwin(AdapterFormat) ||
                   (bWindowed && BackBufferFormat == D3DFMT_UNKNOWN)) ||
                 (BackBufferFormat != D3DFMT_UNKNOWN && !IsSupported(BackBufferFormat)))
            result = D3DERR_NOTAVAILABLE;
        else if (!bWindowed && !HasFormatModes(Adapter, AdapterFormat))
            result = D3DERR_NOTAVAILABLE;
    }
    CCallLog::CArgs args;
    args.Value(Adapter).Value(DevType).Value(AdapterFormat).Value(BackBufferFormat).Value(bWindowed);
    return m_log->Record("CheckDeviceType", std::move(args), result);
}

HRESULT CRecordingDirect3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat)
{
    HRESULT result = m_log->InjectedFailure("CheckDeviceFormat");
    if (result == 0) {
        bool available = true;
        // Depth-stencil usage is tested before render-target usage, so a call asking for both is
        // judged only as depth stencil, and only plain surfaces may be depth buffers.
        if (Usage & D3DUSAGE_DEPTHSTENCIL)
            available = IsDepthFormat(CheckFormat) && RType == D3DRTYPE_SURFACE;
        else if (Usage & D3DUSAGE_RENDERTARGET)
            available = IsRenderTargetFormat(CheckFormat) &&
                        (RType == D3DRTYPE_SURFACE || RType == D3DRTYPE_TEXTURE || RType == D3DRTYPE_CUBETEXTURE);
        else if (RType == D3DRTYPE_TEXTURE || RType == D3DRTYPE_CUBETEXTURE)
            available = IsTextureFormat(CheckFormat);
        else if (RType == D3DRTYPE_SURFACE)
            available = IsTextureFormat(CheckFormat) || IsDepthFormat(CheckFormat);
        else if (RType == D3DRTYPE_VERTEXBUFFER)
            available = CheckFormat == D3DFMT_VERTEXDATA;
        else if (RType == D3DRTYPE_INDEXBUFFER)
            available = CheckFormat == D3DFMT_INDEX16 || CheckFormat == D3DFMT_INDEX32;
        else
            available = false;  // no volume textures
        // Vertex-texture queries narrow any earlier answer to R32F and A32B32G32R32F.
        if (Usage & D3DUSAGE_QUERY_VERTEXTEXTURE)
            available = available && (CheckFormat == D3DFMT_R32F || CheckFormat == D3DFMT_A32B32G32R32F);
        // The adapter checks run after availability is worked out but take precedence, so a bad
        // adapter or adapter format gives D3DERR_INVALIDCALL even for an unavailable format.
        if (Adapter >= m_adapters.size() || !IsDisplayFormat(AdapterFormat))
            result = D3DERR_INVALIDCALL;
        else if (DeviceType == D3DDEVTYPE_SW || !available)
            result = D3DERR_NOTAVAILABLE;
        else if ((Usage & D3DUSAGE_AUTOGENMIPMAP) && !IsRenderTargetFormat(CheckFormat))
            result = D3DOK_NOAUTOGEN;
    }
    CCallLog::CArgs args;
    args.Value(Adapter).Value(DeviceType).Value(AdapterFormat).Value(Usage).Value(RType).Value(CheckFormat);
    return m_log->Record("CheckDeviceFormat", std::move(args), result);
}

HRESULT CRecordingDirect3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                                       BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                                       DWORD* pQualityLevels)
{
    HRESULT result = m_log->InjectedFailure("CheckDeviceMultiSampleType");
    if (result == 0) {
        bool formatOk = IsRenderTargetFormat(SurfaceFormat) || IsDepthFormat(SurfaceFormat);
        DWORD levels = 0;
        // D3DMULTISAMPLE_NONE always reports one level, even for formats that cannot be render or
        // depth targets; any type not listed keeps zero levels and so is not available.
        if (MultiSampleType == D3DMULTISAMPLE_NONE)
            levels = 1;
        else if (MultiSampleType == D3DMULTISAMPLE_NONMASKABLE)
            levels = formatOk ? 4 : 0;
        else if (MultiSampleType == D3DMULTISAMPLE_2_SAMPLES || MultiSampleType == D3DMULTISAMPLE_4_SAMPLES ||
                 MultiSampleType == D3DMULTISAMPLE_8_SAMPLES)
            levels = formatOk ? 1 : 0;
        // Windowed only goes into the log; pQualityLevels is optional, is written only on success
        // and is not logged.
        if (Adapter >= m_adapters.size())
            result = D3DERR_INVALIDCALL;
        else if (levels == 0 || DeviceType == D3DDEVTYPE_SW)
            result = D3DERR_NOTAVAILABLE;
        else if (pQualityLevels)
            *pQualityLevels = levels;
    }
    CCallLog::CArgs args;
    args.Value(Adapter).Value(DeviceType).Value(SurfaceFormat).Value(Windowed).Value(MultiSampleType);
    return m_log->Record("CheckDeviceMultiSampleType", std::move(args), result);
}

HRESULT CRecordingDirect3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat)
{
    HRESULT result = m_log->InjectedFailure("CheckDepthStencilMatch");
    if (result == 0) {
        // Any render-target format matches any depth format here; the two are never checked
        // against each other.
        if (Adapter >= m_adapters.size() || !IsDisplayFormat(AdapterFormat))
            result = D3DERR_INVALIDCALL;
        else if (DeviceType == D3DDEVTYPE_SW || !IsRenderTargetFormat(RenderTargetFormat) ||
                 !IsDepthFormat(DepthStencilFormat))
            result = D3DERR_NOTAVAILABLE;
    }
    CCallLog::CArgs args;
    args.Value(Adapter).Value(DeviceType).Value(AdapterFormat).Value(RenderTargetFormat).Value(DepthStencilFormat);
    return m_log->Record("CheckDepthStencilMatch", std::move(args), result);
}

HRESULT CRecordingDirect3D::CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                                        D3DFORMAT TargetFormat)
{
    HRESULT result = m_log->InjectedFailure("CheckDeviceFormatConversion");
    if (result == 0) {
        // Besides render-target formats, the YUY2 and UYVY video formats are accepted as
        // conversion sources.
        bool sourceOk =
            IsRenderTargetFormat(SourceFormat) || SourceFormat == D3DFMT_YUY2 || SourceFormat == D3DFMT_UYVY;
        if (Adapter >= m_adapters.size())
            result = D3DERR_INVALIDCALL;
        else if (DeviceType == D3DDEVTYPE_SW || !sourceOk || !IsRenderTargetFormat(TargetFormat))
            result = D3DERR_NOTAVAILABLE;
    }
    CCallLog::CArgs args;
    args.Value(Adapter).Value(DeviceType).Value(SourceFormat).Value(TargetFormat);
    return m_log->Record("CheckDeviceFormatConversion", std::move(args), result);
}

HRESULT CRecordingDirect3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps)
{
    HRESULT result = m_log->InjectedFailure("GetDeviceCaps");
    if (result == 0) {
        if (Adapter >= m_adapters.size() || !pCaps) {
            result = D3DERR_INVALIDCALL;
        } else if (DeviceType == D3DDEVTYPE_SW) {
            result = D3DERR_NOTAVAILABLE;
        } else {
            *pCaps = m_caps;
            pCaps->DeviceType = DeviceType;
            pCaps->AdapterOrdinal = Adapter;
            // All adapters form one group whose master is adapter 0.
            pCaps->MasterAdapterOrdinal = 0;
            pCaps->AdapterOrdinalInGroup = Adapter;
            // Only the master reports the group size; with the single built-in adapter, adapter 0
            // reports 1.
            pCaps->NumberOfAdaptersInGroup = Adapter == 0 ? static_cast<UINT>(m_adapters.size()) : 0;
        }
    }
    return m_log->Record("GetDeviceCaps", CCallLog::CArgs().Value(Adapter).Value(DeviceType), result);
}

HMONITOR CRecordingDirect3D::GetAdapterMonitor(UINT Adapter)
{
    m_log->Record("GetAdapterMonitor", CCallLog::CArgs().Value(Adapter), D3D_OK);
    // Out-of-range adapters yield a null monitor, though the call is still logged as D3D_OK.
    return Adapter < m_adapters.size() ? m_adapters[Adapter].monitor : nullptr;
}

// Validates without logging, and returns at the first failing rule, so the order of the checks
// decides which error a caller sees.
HRESULT CRecordingDirect3D::CheckPresentParameters(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                                   DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params) const
{
    if (!params || adapter >= m_adapters.size())
        return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF && deviceType != D3DDEVTYPE_NULLREF)
        return D3DERR_NOTAVAILABLE;
    // Exactly one vertex-processing flag must be set: none, or software and hardware together,
    // leaves a value matching none of the three and is rejected.
    DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING);
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    if ((behaviorFlags & D3DCREATE_PUREDEVICE) && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // Hardware and mixed processing need hardware transform and lighting in the caps, so clearing
    // that bit from m_caps makes them unavailable.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !(m_caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        return D3DERR_NOTAVAILABLE;

    // A group device must be created on adapter 0 and then reads one present-parameter block per
    // adapter from params.
    bool group = (behaviorFlags & D3DCREATE_ADAPTERGROUP_DEVICE) != 0;
    if (group && adapter != 0)
        return D3DERR_INVALIDCALL;
    UINT count = group ? static_cast<UINT>(m_adapters.size()) : 1;
    for (UINT i = 0; i < count; ++i) {
        D3DPRESENT_PARAMETERS& pp = params[i];
        UINT target = group ? i : adapter;
        // A window is always required: without a focus window the device must be windowed and have
        // its own device window.
        if (!focusWindow && (!pp.Windowed || !pp.hDeviceWindow))
            return D3DERR_INVALIDCALL;
        if (group && pp.Windowed)
            return D3DERR_INVALIDCALL;
        // Swap effects must lie between DISCARD and COPY, and COPY allows at most one back buffer.
        if (pp.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX || pp.SwapEffect < D3DSWAPEFFECT_DISCARD ||
            pp.SwapEffect > D3DSWAPEFFECT_COPY || (pp.SwapEffect == D3DSWAPEFFECT_COPY && pp.BackBufferCount > 1))
            return D3DERR_INVALIDCALL;
        // Multisampling needs the DISCARD swap effect and rules out a lockable back buffer.
        if (pp.MultiSampleType != D3DMULTISAMPLE_NONE &&
            (pp.SwapEffect != D3DSWAPEFFECT_DISCARD || (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)))
            return D3DERR_INVALIDCALL;
        if (pp.EnableAutoDepthStencil && !IsDepthFormat(pp.AutoDepthStencilFormat))
            return D3DERR_INVALIDCALL;
        // Windowed devices take no refresh rate, only the default, one or immediate interval, and
        // a back buffer that is D3DFMT_UNKNOWN or a render-target format.
        if (pp.Windowed) {
            if (pp.FullScreen_RefreshRateInHz != 0)
                return D3DERR_INVALIDCALL;
            if (pp.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
                pp.PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
                pp.PresentationInterval != static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE))
                return D3DERR_INVALIDCALL;
            if (pp.BackBufferFormat != D3DFMT_UNKNOWN && !IsRenderTargetFormat(pp.BackBufferFormat))
                return D3DERR_NOTAVAILABLE;
        } else {
            // Full screen needs a mode of this size and display format on the target adapter; the
            // refresh rate is not compared with the mode's 60 Hz.
            D3DFORMAT display = DisplayFormatOf(pp.BackBufferFormat);
            if (!IsDisplayFormat(display) || !HasMode(target, pp.BackBufferWidth, pp.BackBufferHeight, display))
                return D3DERR_INVALIDCALL;
            // A non-default interval is accepted when it shares a bit with the caps' intervals,
            // which ModernAdapterCaps extends by two, three and four.
            if (pp.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
                !(pp.PresentationInterval & m_caps.PresentationIntervals))
                return D3DERR_INVALIDCALL;
        }
    }
    return D3D_OK;
}

// Runs only after CheckPresentParameters has passed, which is why the adapter index and the params
// pointer are used without checks here.
void CRecordingDirect3D::CompletePresentParameters(UINT adapter, D3DPRESENT_PARAMETERS* params) const
{
    // A count of zero means one back buffer, in windowed and full-screen mode alike.
    if (params->BackBufferCount == 0)
        params->BackBufferCount = 1;
    if (params->Windowed && params->BackBufferFormat == D3DFMT_UNKNOWN)
        params->BackBufferFormat = m_adapters[adapter].desktopMode.Format;
    // A windowed size left open is the client area; with no window to measure it is a plain 640 x 480.
    if (params->Windowed && params->BackBufferWidth == 0)
        params->BackBufferWidth = 640;
    if (params->Windowed && params->BackBufferHeight == 0)
        params->BackBufferHeight = 480;
}

HRESULT CRecordingDirect3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                                         IDirect3DDevice9** ppReturnedDeviceInterface)
{
    HRESULT result = m_log->InjectedFailure("CreateDevice");
    // A null output pointer fails before the present parameters are checked at all.
    if (result == 0 && !ppReturnedDeviceInterface)
        result = D3DERR_INVALIDCALL;
    if (result == 0)
        result = CheckPresentParameters(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pPresentationParameters);
    CCallLog::CArgs args;
    // The arguments are collected after validation but before CompletePresentParameters fills in
    // the defaults.
    args.Value(Adapter).Value(DeviceType).Object(hFocusWindow).Value(BehaviorFlags).Record(pPresentationParameters);
    if (result == 0) {
        bool group = (BehaviorFlags & D3DCREATE_ADAPTERGROUP_DEVICE) != 0;
        UINT count = group ? static_cast<UINT>(m_adapters.size()) : 1;
        // Group devices fill one block per adapter, each against its own adapter; a single device
        // fills only the block for Adapter.
        for (UINT i = 0; i < count; ++i)
            CompletePresentParameters(group ? i : Adapter, &pPresentationParameters[i]);
        *ppReturnedDeviceInterface = new CRecordingDevice(this, Adapter, DeviceType, hFocusWindow, BehaviorFlags,
                                                          pPresentationParameters, count);
    } else if (ppReturnedDeviceInterface) {
        *ppReturnedDeviceInterface = nullptr;
    }
    return m_log->Record("CreateDevice", std::move(args), result);
}

void InstallRecordingDirect3D()
{
    // Each call of the factory makes a new object with its own call log and the default adapter,
    // so separate tests share no state.
    SetDirect3DFactory([]() -> IDirect3D9* { return new CRecordingDirect3D(); });
}

}  // namespace Platform
