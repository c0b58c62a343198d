// Creation, lifetime, presentation, lost-device handling, resources and copies of the recording device.
#include "Support/Recording/RecordingDevice.h"

#include <algorithm>
#include <cstring>

#include "Platform/D3D9/D3D9Formats.h"
#include "Platform/Win32/ResultCodes.h"
#include "Support/Recording/RecordingPixels.h"

namespace Platform {

namespace {

// Clearing the lowest set bit leaves zero only for a single set bit. For example, 8 & 7 == 0 is
// true, while 6 & 5 == 4 is false. Zero is excluded explicitly, because 0 & (0 - 1) is also 0.
bool IsPowerOfTwo(UINT value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Counts the levels of a full mip chain by halving the larger side down to 1. For 640x480 the
// sizes are 640, 320, 160, 80, 40, 20, 10, 5, 2, 1, which gives 10 levels.
UINT FullMipCount(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// Only these five sample types pass; any other type, such as three samples, makes the creating
// call return D3DERR_INVALIDCALL.
bool IsSupportedMultiSample(D3DMULTISAMPLE_TYPE type)
{
    return type == D3DMULTISAMPLE_NONE || type == D3DMULTISAMPLE_NONMASKABLE || type == D3DMULTISAMPLE_2_SAMPLES ||
           type == D3DMULTISAMPLE_4_SAMPLES || type == D3DMULTISAMPLE_8_SAMPLES;
}

// The rect spans the whole surface with exclusive right and bottom edges. A 64x32 surface gives
// {0, 0, 64, 32}.
RECT WholeRect(const D3DSURFACE_DESC& desc)
{
    return RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
}

}  // namespace

// --- Creation and lifetime ---

D3DPRESENT_PARAMETERS CRecordingDevice::DefaultPresentParameters()
{
    // Used by Create when no parameters are given: a windowed 640x480 X8R8G8B8 back buffer with an
    // automatic D24S8 depth buffer.
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = 640;
    params.BackBufferHeight = 480;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // A fixed non-null handle value made from an integer.
    params.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    params.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    return params;
}

// Builds a fresh recording Direct3D object and asks it for a HAL device on the default adapter. A
// null params pointer falls back to DefaultPresentParameters. The result is null when CreateDevice
// produced no device.
CRecordingDevice* CRecordingDevice::Create(const D3DPRESENT_PARAMETERS* params, DWORD behaviorFlags)
{
    auto* direct3D = new CRecordingDirect3D();
    D3DPRESENT_PARAMETERS pp = params ? *params : DefaultPresentParameters();
    IDirect3DDevice9* device = nullptr;
    direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.hDeviceWindow, behaviorFlags, &pp, &device);
    direct3D->Release();  // the device keeps its own reference
    // The Direct3D object survives the Release above only when the device exists, because the
    // constructor took its own reference. Clearing the shared log then means a test's call log
    // starts empty after Create, without the CreateDevice call.
    if (device)
        direct3D->Log().ClearCalls();
    return static_cast<CRecordingDevice*>(device);
}

// m_log is the log shared with the Direct3D object, so calls on both land in one sequence.
// m_creation is what GetCreationParameters reports and what Reset and CreateAdditionalSwapChain
// pass back to the parameter checks.
CRecordingDevice::CRecordingDevice(CRecordingDirect3D* direct3D, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                   DWORD behaviorFlags, const D3DPRESENT_PARAMETERS* params, UINT swapChainCount)
    : m_direct3D(direct3D), m_log(direct3D->SharedLog()), m_creation{adapter, deviceType, focusWindow, behaviorFlags}
{
    // This reference is balanced by the Release at the end of the destructor.
    m_direct3D->AddRef();
    m_caps = m_direct3D->Caps();
    m_caps.DeviceType = deviceType;
    m_caps.AdapterOrdinal = adapter;
    m_caps.AdapterOrdinalInGroup = adapter;
    // Only adapter 0 reports the number of adapters in the group; every other adapter reports 0.
    m_caps.NumberOfAdaptersInGroup = adapter == 0 ? static_cast<UINT>(m_direct3D->Adapters().size()) : 0;
    m_softwareVertexProcessing = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    // The implicit objects come before the default state, the same order Reset uses after it
    // rebuilds them.
    CreateImplicitObjects(params, swapChainCount);
    SetDefaultState();
}

// The recording block, the state and the bound targets are let go before DestroyImplicitObjects
// runs. That function deletes an implicit object only when its RefCount is zero.
CRecordingDevice::~CRecordingDevice()
{
    if (m_recordingBlock)
        m_recordingBlock->Drop();
    m_recordingBlock = nullptr;
    m_state = SDeviceState();
    for (auto& target : m_renderTargets)
        target.Reset();
    m_depthStencil.Reset();
    DestroyImplicitObjects();
    // Whatever the program still holds keeps working on its own memory.
    for (CRecordingObject* object : std::set<CRecordingObject*>(m_objects))
        object->Orphan();
    // The loop above walks a copy of m_objects, so the set can change during the Orphan calls
    // without breaking the iteration. Afterwards no pointer remains in the set.
    m_objects.clear();
    // This release comes last, so the Direct3D object outlives every implicit object and orphaned
    // object.
    m_direct3D->Release();
}

// params holds one entry per swap chain. With more than one entry, chain i belongs to adapter i; a
// single chain uses the adapter the device was created on.
void CRecordingDevice::CreateImplicitObjects(const D3DPRESENT_PARAMETERS* params, UINT swapChainCount)
{
    for (UINT i = 0; i < swapChainCount; ++i) {
        const D3DPRESENT_PARAMETERS& pp = params[i];
        UINT adapter = swapChainCount > 1 ? i : m_creation.AdapterOrdinal;
        D3DDISPLAYMODE mode = m_direct3D->Adapters()[adapter].desktopMode;
        // A fullscreen chain reports its own size as the display mode. A zero refresh rate falls
        // back to the desktop rate, and A8R8G8B8 is reported as X8R8G8B8.
        if (!pp.Windowed)
            mode = {pp.BackBufferWidth, pp.BackBufferHeight,
                    pp.FullScreen_RefreshRateInHz ? pp.FullScreen_RefreshRateInHz : mode.RefreshRate,
                    pp.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : pp.BackBufferFormat};
        auto* chain = new CRecordingSwapChain(this, m_log, pp, mode, m_pitchPadding);
        // Device-owned objects are left out of LiveObjectCount and are disposed by
        // DestroyImplicitObjects rather than by the program.
        chain->SetDeviceOwned(true);
        m_swapChains.push_back(chain);
    }
    // Only the first parameter set decides the automatic depth buffer. It matches the first back
    // buffer's size and multisampling.
    const D3DPRESENT_PARAMETERS& first = params[0];
    if (first.EnableAutoDepthStencil) {
        D3DSURFACE_DESC desc{};
        desc.Format = first.AutoDepthStencilFormat;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = D3DUSAGE_DEPTHSTENCIL;
        desc.Pool = D3DPOOL_DEFAULT;
        desc.MultiSampleType = first.MultiSampleType;
        desc.MultiSampleQuality = first.MultiSampleQuality;
        desc.Width = first.BackBufferWidth;
        desc.Height = first.BackBufferHeight;
        // Whether the depth buffer can be locked depends on its format alone.
        m_autoDepthStencil =
            new CRecordingSurface(this, m_log, desc, IsLockableDepthFormat(desc.Format), m_pitchPadding);
        m_autoDepthStencil->SetDeviceOwned(true);
    }
    // Render target 0 starts as swap chain 0's first back buffer. The depth stencil starts as the
    // automatic depth buffer, which is null when EnableAutoDepthStencil was off.
    m_renderTargets[0] = TComRef<IDirect3DSurface9>::Share(m_swapChains[0]->BackBuffer(0));
    m_depthStencil = TComRef<IDirect3DSurface9>::Share(m_autoDepthStencil);
}

void CRecordingDevice::DestroyImplicitObjects()
{
    // Clearing the device-owned flag turns a surviving object into an ordinary program-held one,
    // so the program's final Release decides its end.
    auto dispose = [](CRecordingObject* object) {
        // Objects the program still holds die with its last Release; the others go now.
        object->SetDeviceOwned(false);
        if (object->RefCount() == 0)
            delete object;
    };
    // m_swapChains holds only the implicit chains; additional swap chains are never stored there.
    for (CRecordingSwapChain* chain : m_swapChains)
        dispose(chain);
    m_swapChains.clear();
    if (m_autoDepthStencil)
        dispose(m_autoDepthStencil);
    // Nulling the pointer matters because Reset checks m_autoDepthStencil before looking at its
    // RefCount.
    m_autoDepthStencil = nullptr;
}

void CRecordingDevice::Register(CRecordingObject* object)
{
    // The set ignores a second Register of the same object, and Unregister of an unknown object
    // does nothing.
    m_objects.insert(object);
}

void CRecordingDevice::Unregister(CRecordingObject* object)
{
    m_objects.erase(object);
}

// Counts only top-level objects the program created. Anything with a Container, and anything
// device-owned, is skipped. A texture therefore counts once, provided its levels report the
// texture as their Container.
size_t CRecordingDevice::LiveObjectCount() const
{
    size_t count = 0;
    for (CRecordingObject* object : m_objects)
        if (!object->Container() && !object->IsDeviceOwned())
            ++count;
    return count;
}

// at() throws std::out_of_range for an index past the implicit swap chains.
const SSurfaceMemory& CRecordingDevice::FrontBuffer(UINT swapChain) const
{
    return m_swapChains.at(swapChain)->FrontBuffer();
}

D3DFORMAT CRecordingDevice::DisplayFormat() const
{
    D3DDISPLAYMODE mode{};
    m_swapChains[0]->GetDisplayMode(&mode);
    return mode.Format;
}

// Every method here treats a null result as an invalid argument.
CRecordingSurface* CRecordingDevice::OwnSurface(IDirect3DSurface9* surface) const
{
    return Own<CRecordingSurface>(surface);
}

// --- Lost devices ---

void CRecordingDevice::LoseDevice()
{
    // Sets the device to Lost. MakeResettable moves it on to NotReset, and a successful Reset
    // returns it to Operational.
    m_lostState = ELostState::Lost;
}

void CRecordingDevice::MakeResettable()
{
    // Only a Lost device moves on; an Operational or NotReset device stays as it is.
    if (m_lostState == ELostState::Lost)
        m_lostState = ELostState::NotReset;
}

HRESULT CRecordingDevice::PresentResult() const
{
    return IsLost() ? D3DERR_DEVICELOST : D3D_OK;
}

// Lost maps to D3DERR_DEVICELOST, NotReset to D3DERR_DEVICENOTRESET, and anything else to D3D_OK.
HRESULT CRecordingDevice::TestCooperativeLevel()
{
    return Call("TestCooperativeLevel", {}, [&]() -> HRESULT {
        switch (m_lostState) {
        case ELostState::Lost:
            return D3DERR_DEVICELOST;
        case ELostState::NotReset:
            return D3DERR_DEVICENOTRESET;
        default:
            return D3D_OK;
        }
    });
}

HRESULT CRecordingDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    CCallLog::CArgs args;
    // The parameters are recorded as they came in, before any completion writes back into them.
    args.Record(pPresentationParameters);
    return Call("Reset", std::move(args), [&]() -> HRESULT {
        // A device that is still Lost rejects the reset without touching any state.
        if (m_lostState == ELostState::Lost)
            return D3DERR_DEVICELOST;
        // A reset lets go of everything set on the device; what is then still alive in the default pool
        // (and any hold on the swap chain or the automatic depth buffer) makes it fail.
        if (m_recordingBlock)
            m_recordingBlock->Drop();
        m_recordingBlock = nullptr;
        m_state = SDeviceState();
        for (auto& target : m_renderTargets)
            target.Reset();
        m_depthStencil.Reset();
        m_inScene = false;
        // Any object that BlocksReset, or any program-held reference to an implicit swap chain or
        // to the automatic depth buffer, makes the reset fail.
        bool blocked = false;
        for (CRecordingObject* object : m_objects)
            blocked = blocked || object->BlocksReset();
        for (CRecordingSwapChain* chain : m_swapChains)
            blocked = blocked || chain->RefCount() > 0;
        blocked = blocked || (m_autoDepthStencil && m_autoDepthStencil->RefCount() > 0);
        // The caller's array must have one entry per current implicit swap chain. For example, an
        // adapter-group device with two chains needs two entries.
        size_t count = m_swapChains.size();
        std::vector<D3DPRESENT_PARAMETERS> params;
        // Checks and completion work on a local copy; the caller's array is only written back once
        // the check has passed.
        if (pPresentationParameters)
            params.assign(pPresentationParameters, pPresentationParameters + count);
        // A blocked reset or null parameters yield D3DERR_INVALIDCALL without ever reaching the
        // check.
        HRESULT checked = D3DERR_INVALIDCALL;
        if (!blocked && pPresentationParameters) {
            // The Direct3D object checks the parameters exactly as CreateDevice does.
            checked =
                m_direct3D->CheckPresentParameters(m_creation.AdapterOrdinal, m_creation.DeviceType,
                                                   m_creation.hFocusWindow, m_creation.BehaviorFlags, params.data());
        }
        // The failure path binds the existing implicit objects again and restores the default
        // state. A later successful Reset is then the only way back to Operational.
        if (checked != D3D_OK) {
            // A failed reset leaves the device lost until a reset succeeds.
            m_lostState = ELostState::NotReset;
            m_renderTargets[0] = TComRef<IDirect3DSurface9>::Share(m_swapChains[0]->BackBuffer(0));
            m_depthStencil = TComRef<IDirect3DSurface9>::Share(m_autoDepthStencil);
            SetDefaultState();
            return checked;
        }
        for (size_t i = 0; i < count; ++i) {
            // Completion uses the same adapter mapping as CreateImplicitObjects: index i in a
            // group, otherwise the creation adapter.
            m_direct3D->CompletePresentParameters(count > 1 ? static_cast<UINT>(i) : m_creation.AdapterOrdinal,
                                                  &params[i]);
            pPresentationParameters[i] = params[i];
        }
        // The old implicit objects are deleted here, since the blocking check guarantees the
        // program holds none. Fresh ones are then built from the completed parameters and bound
        // again.
        DestroyImplicitObjects();
        CreateImplicitObjects(params.data(), static_cast<UINT>(count));
        SetDefaultState();
        m_lostState = ELostState::Operational;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                  const RGNDATA* pDirtyRegion)
{
    CCallLog::CArgs args;
    args.Record(pSourceRect).Record(pDestRect).Object(hDestWindowOverride).Object(pDirtyRegion);
    return Call("Present", std::move(args), [&]() -> HRESULT {
        // A lost device fails first. A Present between BeginScene and EndScene (m_inScene) fails
        // next.
        if (IsLost())
            return D3DERR_DEVICELOST;
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        // Only the implicit chains flip here; additional swap chains are not part of m_swapChains.
        for (CRecordingSwapChain* chain : m_swapChains)
            chain->Flip();
        return D3D_OK;
    });
}

// --- Device information ---

UINT CRecordingDevice::GetAvailableTextureMem()
{
    // Note records the call without an HRESULT. The integer division then truncates: 1,572,864
    // bytes are reported as 1,048,576.
    Note("GetAvailableTextureMem", {});
    // Reported rounded down to whole megabytes.
    return m_availableTextureMem / (1024u * 1024u) * (1024u * 1024u);
}

HRESULT CRecordingDevice::EvictManagedResources()
{
    // Nothing is evicted; the call is only logged and always returns D3D_OK.
    return Call("EvictManagedResources", {}, [] { return D3D_OK; });
}

// The caller receives an added reference and must Release it.
HRESULT CRecordingDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    return Call("GetDirect3D", {}, [&]() -> HRESULT {
        if (!ppD3D9)
            return D3DERR_INVALIDCALL;
        m_direct3D->AddRef();
        *ppD3D9 = m_direct3D;
        return D3D_OK;
    });
}

// These are the caps prepared in the constructor, including the adapter and device-type fields set
// there.
HRESULT CRecordingDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    return Call("GetDeviceCaps", {}, [&]() -> HRESULT {
        if (!pCaps)
            return D3DERR_INVALIDCALL;
        *pCaps = m_caps;
        return D3D_OK;
    });
}

// Indexes past the implicit chains fail; the chain itself validates pMode.
HRESULT CRecordingDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    return Call("GetDisplayMode", CCallLog::CArgs().Value(iSwapChain), [&]() -> HRESULT {
        if (iSwapChain >= m_swapChains.size())
            return D3DERR_INVALIDCALL;
        return m_swapChains[iSwapChain]->GetDisplayMode(pMode);
    });
}

HRESULT CRecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters)
{
    return Call("GetCreationParameters", {}, [&]() -> HRESULT {
        if (!pParameters)
            return D3DERR_INVALIDCALL;
        *pParameters = m_creation;
        return D3D_OK;
    });
}

// The cursor must be an A8R8G8B8 recording surface with the hotspot strictly inside it; a 32x32
// bitmap rejects XHotSpot 32. Nothing is stored on success.
HRESULT CRecordingDevice::SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap)
{
    CCallLog::CArgs args;
    args.Value(XHotSpot).Value(YHotSpot).Object(pCursorBitmap);
    return Call("SetCursorProperties", std::move(args), [&]() -> HRESULT {
        CRecordingSurface* cursor = OwnSurface(pCursorBitmap);
        if (!cursor || cursor->Desc().Format != D3DFMT_A8R8G8B8 || XHotSpot >= cursor->Desc().Width ||
            YHotSpot >= cursor->Desc().Height)
            return D3DERR_INVALIDCALL;
        return D3D_OK;
    });
}

// Only logged; the position is not stored.
void CRecordingDevice::SetCursorPosition(int X, int Y, DWORD Flags)
{
    Note("SetCursorPosition", CCallLog::CArgs().Signed(X).Signed(Y).Value(Flags));
}

// Returns the visibility that was in effect before this call and stores the new one.
BOOL CRecordingDevice::ShowCursor(BOOL bShow)
{
    Note("ShowCursor", CCallLog::CArgs().Value(bShow));
    BOOL previous = m_cursorShown ? TRUE : FALSE;
    m_cursorShown = bShow != FALSE;
    return previous;
}

// --- Swap chains ---

HRESULT CRecordingDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                    IDirect3DSwapChain9** pSwapChain)
{
    CCallLog::CArgs args;
    args.Record(pPresentationParameters);
    return Call("CreateAdditionalSwapChain", std::move(args), [&]() -> HRESULT {
        // Only windowed additional chains are accepted.
        if (!pPresentationParameters || !pSwapChain || !pPresentationParameters->Windowed)
            return D3DERR_INVALIDCALL;
        D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
        // The adapter-group flag is removed so that the check reads a single parameter set rather
        // than one per adapter.
        DWORD flags = m_creation.BehaviorFlags & ~static_cast<DWORD>(D3DCREATE_ADAPTERGROUP_DEVICE);
        HRESULT checked = m_direct3D->CheckPresentParameters(m_creation.AdapterOrdinal, m_creation.DeviceType,
                                                             m_creation.hFocusWindow, flags, &pp);
        if (checked != D3D_OK)
            return checked;
        // The completed parameters are written back to the caller, as Reset does.
        m_direct3D->CompletePresentParameters(m_creation.AdapterOrdinal, &pp);
        *pPresentationParameters = pp;
        // The new chain always uses the creation adapter's desktop mode. It is not device-owned
        // and is not added to m_swapChains, so GetSwapChain and GetNumberOfSwapChains never see
        // it.
        auto* chain = new CRecordingSwapChain(
            this, m_log, pp, m_direct3D->Adapters()[m_creation.AdapterOrdinal].desktopMode, m_pitchPadding);
        // This is the caller's reference; its final Release ends the chain.
        chain->Retain();
        *pSwapChain = chain;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain)
{
    // Only the implicit chains can be fetched; the caller receives an added reference.
    return Call("GetSwapChain", CCallLog::CArgs().Value(iSwapChain), [&]() -> HRESULT {
        if (!pSwapChain || iSwapChain >= m_swapChains.size())
            return D3DERR_INVALIDCALL;
        m_swapChains[iSwapChain]->Retain();
        *pSwapChain = m_swapChains[iSwapChain];
        return D3D_OK;
    });
}

UINT CRecordingDevice::GetNumberOfSwapChains()
{
    Note("GetNumberOfSwapChains", {});
    return static_cast<UINT>(m_swapChains.size());
}

HRESULT CRecordingDevice::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                        IDirect3DSurface9** ppBackBuffer)
{
    CCallLog::CArgs args;
    args.Value(iSwapChain).Value(iBackBuffer).Value(Type);
    return Call("GetBackBuffer", std::move(args), [&]() -> HRESULT {
        // An index out of range for either the chain or its buffers gives a null buffer and
        // therefore D3DERR_INVALIDCALL. Type is logged but not checked.
        CRecordingSurface* buffer =
            iSwapChain < m_swapChains.size() ? m_swapChains[iSwapChain]->BackBuffer(iBackBuffer) : nullptr;
        if (!buffer || !ppBackBuffer)
            return D3DERR_INVALIDCALL;
        buffer->Retain();
        *ppBackBuffer = buffer;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus)
{
    return Call("GetRasterStatus", CCallLog::CArgs().Value(iSwapChain), [&]() -> HRESULT {
        if (iSwapChain >= m_swapChains.size())
            return D3DERR_INVALIDCALL;
        return m_swapChains[iSwapChain]->GetRasterStatus(pRasterStatus);
    });
}

HRESULT CRecordingDevice::SetDialogBoxMode(BOOL bEnableDialogs)
{
    // Only swap chain 0's flags decide this, and dialog mode is stored only when that chain has a
    // lockable back buffer.
    return Call("SetDialogBoxMode", CCallLog::CArgs().Value(bEnableDialogs), [&]() -> HRESULT {
        // Dialogs need a back buffer the system can draw into.
        if (!(m_swapChains[0]->Parameters().Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
            return D3DERR_INVALIDCALL;
        m_dialogBoxMode = bEnableDialogs != FALSE;
        return D3D_OK;
    });
}

void CRecordingDevice::SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp)
{
    Note("SetGammaRamp", CCallLog::CArgs().Value(iSwapChain).Value(Flags).Record(pRamp));
    // A bad index or a null ramp is ignored silently, because these methods return nothing.
    if (iSwapChain < m_swapChains.size() && pRamp)
        m_swapChains[iSwapChain]->GammaRamp() = *pRamp;
}

void CRecordingDevice::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp)
{
    Note("GetGammaRamp", CCallLog::CArgs().Value(iSwapChain));
    if (iSwapChain < m_swapChains.size() && pRamp)
        *pRamp = m_swapChains[iSwapChain]->GammaRamp();
}

// --- Resources ---

HRESULT CRecordingDevice::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                        D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle)
{
    CCallLog::CArgs args;
    args.Value(Width).Value(Height).Value(Levels).Value(Usage).Value(Format).Value(Pool).Object(pSharedHandle);
    return Call("CreateTexture", std::move(args), [&]() -> HRESULT {
        UINT levels = 0;
        HRESULT checked = CheckTexture(Width, Height, Levels, Usage, Format, Pool, pSharedHandle, &levels);
        // A failed check takes precedence; a null output pointer after a passing check still
        // yields D3DERR_INVALIDCALL.
        if (checked != D3D_OK || !ppTexture)
            return checked != D3D_OK ? checked : D3DERR_INVALIDCALL;
        // The level count passed in is the one CheckTexture resolved, never the raw Levels
        // argument.
        auto* texture = new CRecordingTexture(this, m_log, Width, Height, levels, Usage, Format, Pool,
                                              IsLockableTexture(Usage, Pool), m_pitchPadding);
        texture->Retain();
        *ppTexture = texture;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle)
{
    CCallLog::CArgs args;
    args.Value(EdgeLength).Value(Levels).Value(Usage).Value(Format).Value(Pool).Object(pSharedHandle);
    return Call("CreateCubeTexture", std::move(args), [&]() -> HRESULT {
        UINT levels = 0;
        HRESULT checked = CheckTexture(EdgeLength, EdgeLength, Levels, Usage, Format, Pool, pSharedHandle, &levels);
        // Cube textures also need the cube-map cap; the edge length is checked as both width and
        // height.
        if (checked == D3D_OK && !(m_caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
            checked = D3DERR_INVALIDCALL;
        if (checked != D3D_OK || !ppCubeTexture)
            return checked != D3D_OK ? checked : D3DERR_INVALIDCALL;
        auto* texture = new CRecordingCubeTexture(this, m_log, EdgeLength, levels, Usage, Format, Pool,
                                                  IsLockableTexture(Usage, Pool), m_pitchPadding);
        texture->Retain();
        *ppCubeTexture = texture;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage,
                                              D3DFORMAT Format, D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture,
                                              HANDLE* pSharedHandle)
{
    CCallLog::CArgs args;
    args.Value(Width).Value(Height).Value(Depth).Value(Levels).Value(Usage).Value(Format).Value(Pool).Object(
        pSharedHandle);
    // The adapter has no volume textures (its caps lack D3DPTEXTURECAPS_VOLUMEMAP).
    return Call("CreateVolumeTexture", std::move(args), [&]() -> HRESULT {
        // The output pointer is nulled, yet the call is still logged with all its arguments.
        if (ppVolumeTexture)
            *ppVolumeTexture = nullptr;
        return D3DERR_INVALIDCALL;
    });
}

// Render targets and depth stencils are never lockable. Any pool other than DEFAULT is lockable,
// and DEFAULT only with DYNAMIC. For example, MANAGED gives true, DEFAULT with DYNAMIC gives true,
// and plain DEFAULT gives false.
bool CRecordingDevice::IsLockableTexture(DWORD usage, D3DPOOL pool)
{
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return false;
    return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
}

HRESULT CRecordingDevice::CheckTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, HANDLE* sharedHandle, UINT* levelsOut) const
{
    // Shared handles, zero sizes, sizes beyond the caps and pool values past SCRATCH are all
    // rejected.
    if (sharedHandle || width == 0 || height == 0 || width > m_caps.MaxTextureWidth ||
        height > m_caps.MaxTextureHeight || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    // Render-target and depth usages require the default pool, and DYNAMIC excludes MANAGED.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    bool formatOk = false;
    // SCRATCH accepts any format with a known layout. The other pools ask the Direct3D object,
    // according to usage.
    if (pool == D3DPOOL_SCRATCH)
        formatOk = GetFormatLayout(format, nullptr);
    else if (usage & D3DUSAGE_DEPTHSTENCIL)
        formatOk = m_direct3D->IsDepthFormat(format);
    else if (usage & D3DUSAGE_RENDERTARGET)
        formatOk = m_direct3D->IsRenderTargetFormat(format);
    else
        formatOk = m_direct3D->IsTextureFormat(format);
    if (!formatOk)
        return D3DERR_INVALIDCALL;
    UINT full = FullMipCount(width, height);
    // AUTOGENMIPMAP allows only 0 or 1 requested levels and always resolves to the full chain.
    // 100x60 with Levels 0 resolves to 7 levels: 100, 50, 25, 12, 6, 3, 1.
    if (levels > full || ((usage & D3DUSAGE_AUTOGENMIPMAP) && levels > 1))
        return D3DERR_INVALIDCALL;
    UINT count = (levels == 0 || (usage & D3DUSAGE_AUTOGENMIPMAP)) ? full : levels;
    // If the caps demand powers of two, a non-power-of-two size passes only with
    // NONPOW2CONDITIONAL and a single level; SCRATCH is exempt. 100x60 with Levels 1 passes, while
    // Levels 0 resolves to 7 levels and fails.
    bool pow2 = IsPowerOfTwo(width) && IsPowerOfTwo(height);
    bool conditional = (m_caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && count == 1;
    if (pool != D3DPOOL_SCRATCH && (m_caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !pow2 && !conditional)
        return D3DERR_INVALIDCALL;
    *levelsOut = count;
    return D3D_OK;
}

HRESULT CRecordingDevice::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                             IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle)
{
    CCallLog::CArgs args;
    args.Value(Length).Value(Usage).Value(FVF).Value(Pool).Object(pSharedHandle);
    return Call("CreateVertexBuffer", std::move(args), [&]() -> HRESULT {
        // Unlike textures, buffers reject SCRATCH as well. The length must hold at least one
        // vertex of the given FVF.
        if (!ppVertexBuffer || pSharedHandle || Length == 0 || Pool >= D3DPOOL_SCRATCH ||
            (Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || (Length < FvfVertexSize(FVF)))
            return D3DERR_INVALIDCALL;
        D3DVERTEXBUFFER_DESC desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, Usage, Pool, Length, FVF};
        auto* buffer = new CRecordingVertexBuffer(this, m_log, D3DRTYPE_VERTEXBUFFER, desc);
        buffer->Retain();
        *ppVertexBuffer = buffer;
        return D3D_OK;
    });
}

HRESULT CRecordingDevice::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle)
{
    CCallLog::CArgs args;
    args.Value(Length).Value(Usage).Value(Format).Value(Pool).Object(pSharedHandle);
    return Call("CreateIndexBuffer", std::move(args), [&]() -> HRESULT {
        // Index buffers accept only 16- or 32-bit index formats.
        if (!ppIndexBuffer || pSharedHandle || Length == 0 || Pool >= D3DPOOL_SCRATCH ||
            (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) ||
            (Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
            return D3DERR_INVALIDCALL;
        D3DINDEXBUFFER_DESC desc{Format, D3DRTYPE_INDEXBUFFER, Usage, Pool, Length};
        auto* buffer = new CRecordingIndexBuffer(this, m_log, D3DRTYPE_INDEXBUFFER, desc);
        buffer->Retain();
        *ppIndexBuffer = buffer;
        return D3D_OK;
    });
}

// A shared tail for the surface creators: it gives the caller one reference, and it cannot fail
// once validation has passed.
HRESULT CRecordingDevice::CreateSurfaceObject(const D3DSURFACE_DESC& desc, bool lockable, IDirect3DSurface9** ppSurface)
{
    auto* surface = new CRecordingSurface(this, m_log, desc, lockable, m_pitchPadding);
    surface->Retain();
    *ppSurface = surface;
    return D3D_OK;
}

HRESULT CRecordingDevice::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                             DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                                             HANDLE* pSharedHandle)
{
    CCallLog::CArgs args;
    args.Value(Width)
        .Value(Height)
        .Value(Format)
        .Value(MultiSample)
        .Value(MultisampleQuality)
        .Value(Lockable)
        .Object(pSharedHandle);
    return Call("CreateRenderTarget", std::move(args), [&]() -> HRESULT {
        // A lockable render target must not be multisampled.
        if (!ppSurface || pSharedHandle || Width == 0 || Height == 0 || !m_direct3D->IsRenderTargetFormat(Format) ||
            !IsSupportedMultiSample(MultiSample) || (Lockable && MultiSample != D3DMULTISAMPLE_NONE))
            return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC desc{
            Format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, MultiSample, MultisampleQuality, Width,
            Height};
        return CreateSurfaceObject(desc, Lockable != FALSE, ppSurface);
    });
}

HRESULT CRecordingDevice::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                    D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                    BOOL Discard, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle)
{
    CCallLog::CArgs args;
    args.Value(Width)
        .Value(Height)
        .Value(Format)
        .Value(MultiSample)
        .Value(MultisampleQuality)
        .Value(Discard)
        .Object(pSharedHandle);
    return Call("CreateDepthStencilSurface", std::move(args), [&]() -> HRESULT {
        // Lockability comes from the depth format, the same way the automatic depth buffer decides
        // it.
        if (!ppSurface || pSharedHandle || Width == 0 || Height == 0 || !m_direct3D->IsDepthFormat(Format) ||
            !IsSupportedMultiSample(MultiSample))
            return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC desc{
            Format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, MultiSample, MultisampleQuality, Width,
            Height};
        return CreateSurfaceObject(desc, IsLockableDepthFormat(Format), ppSurface);
    });
}

HRESULT CRecordingDevice::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                      IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle)
{
    CCallLog::CArgs args;
    args.Value(Width).Value(Height).Value(Format).Value(Pool).Object(pSharedHandle);
    return Call("CreateOffscreenPlainSurface", std::move(args), [&]() -> HRESULT {
        // SCRATCH accepts any format with a known layout. Other pools accept texture or
        // render-target formats, and MANAGED is refused.
        bool formatOk = Pool == D3DPOOL_SCRATCH
                            ? GetFormatLayout(Format, nullptr)
                            : m_direct3D->IsTextureFormat(Format) || m_direct3D->IsRenderTargetFormat(Format);
        if (!ppSurface || pSharedHandle || Width == 0 || Height == 0 || Pool == D3DPOOL_MANAGED ||
            Pool > D3DPOOL_SCRATCH || !formatOk)
            return D3DERR_INVALIDCALL;
        // Plain surfaces have no usage and are always created lockable.
        D3DSURFACE_DESC desc{Format, D3DRTYPE_SURFACE, 0, Pool, D3DMULTISAMPLE_NONE, 0, Width, Height};
        return CreateSurfaceObject(desc, true, ppSurface);
    });
}

// --- Copies between surfaces ---

HRESULT CRecordingDevice::UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                        IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint)
{
    CCallLog::CArgs args;
    args.Object(pSourceSurface).Record(pSourceRect).Object(pDestinationSurface).Record(pDestPoint);
    return Call("UpdateSurface", std::move(args), [&]() -> HRESULT {
        CRecordingSurface* source = OwnSurface(pSourceSurface);
        CRecordingSurface* dest = OwnSurface(pDestinationSurface);
        // Copies go only from a system-memory surface to a default-pool surface of the same
        // format, neither of them multisampled, and the destination must not be a depth format.
        if (!source || !dest || source->Desc().Pool != D3DPOOL_SYSTEMMEM || dest->Desc().Pool != D3DPOOL_DEFAULT ||
            source->Desc().Format != dest->Desc().Format || IsDepthStencilFormat(dest->Desc().Format) ||
            source->Desc().MultiSampleType != D3DMULTISAMPLE_NONE ||
            dest->Desc().MultiSampleType != D3DMULTISAMPLE_NONE)
            return D3DERR_INVALIDCALL;
        RECT from = pSourceRect ? *pSourceRect : WholeRect(source->Desc());
        LONG x = pDestPoint ? pDestPoint->x : 0;
        LONG y = pDestPoint ? pDestPoint->y : 0;
        // The destination rect keeps the source size. From {10, 10, 50, 30} copied to point (4,
        // 0), it becomes {4, 0, 44, 20}.
        RECT to{x, y, x + (from.right - from.left), y + (from.bottom - from.top)};
        D3DFORMAT format = source->Desc().Format;
        // Both rects must lie inside their surfaces and on the format's block grid.
        if (!IsRectInside(from, source->Desc().Width, source->Desc().Height) ||
            !IsRectInside(to, dest->Desc().Width, dest->Desc().Height) ||
            !IsRectOnBlocks(from, format, source->Desc().Width, source->Desc().Height) ||
            !IsRectOnBlocks(to, format, dest->Desc().Width, dest->Desc().Height))
            return D3DERR_INVALIDCALL;
        return CopyRect(source->Memory(), from, dest->Memory(), to);
    });
}

HRESULT CRecordingDevice::UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                        IDirect3DBaseTexture9* pDestinationTexture)
{
    CCallLog::CArgs args;
    args.Object(pSourceTexture).Object(pDestinationTexture);
    return Call("UpdateTexture", std::move(args), [&]() -> HRESULT {
        // The generic lambda serves both 2D and cube textures through their common members.
        auto copy = [&](auto* source, auto* dest) -> HRESULT {
            if (!source || !dest || source->Pool() != D3DPOOL_SYSTEMMEM || dest->Pool() != D3DPOOL_DEFAULT ||
                source->Format() != dest->Format())
                return D3DERR_INVALIDCALL;
            // Levels are matched by size: the source may have larger levels on top.
            UINT first = 0;
            // Skips source levels until one matches the destination's top width. A 256-wide source
            // with 9 levels and a 64-wide destination with 7 levels gives first = 2, and 9 - 2 = 7
            // leaves enough levels.
            while (first < source->Levels() && source->Level(0, first)->Desc().Width != dest->Level(0, 0)->Desc().Width)
                ++first;
            if (first >= source->Levels() || source->Levels() - first < dest->Levels() ||
                source->Level(0, first)->Desc().Height != dest->Level(0, 0)->Desc().Height)
                return D3DERR_INVALIDCALL;
            for (UINT face = 0; face < dest->Faces(); ++face) {
                for (UINT level = 0; level < dest->Levels(); ++level) {
                    CRecordingSurface* from = source->Level(face, first + level);
                    CRecordingSurface* to = dest->Level(face, level);
                    RECT whole = WholeRect(to->Desc());
                    CopyRect(from->Memory(), whole, to->Memory(), whole);
                }
            }
            return D3D_OK;
        };
        // A source that is a recording 2D texture is paired only with a 2D destination. Anything
        // else is tried as a cube pair, and a null from Own fails the check.
        if (Own<CRecordingTexture>(pSourceTexture))
            return copy(Own<CRecordingTexture>(pSourceTexture), Own<CRecordingTexture>(pDestinationTexture));
        return copy(Own<CRecordingCubeTexture>(pSourceTexture), Own<CRecordingCubeTexture>(pDestinationTexture));
    });
}

HRESULT CRecordingDevice::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface)
{
    CCallLog::CArgs args;
    args.Object(pRenderTarget).Object(pDestSurface);
    return Call("GetRenderTargetData", std::move(args), [&]() -> HRESULT {
        CRecordingSurface* source = OwnSurface(pRenderTarget);
        CRecordingSurface* dest = OwnSurface(pDestSurface);
        // Only a non-multisampled render target can be read back, into a system-memory surface of
        // identical format and size.
        if (!source || !dest || !(source->Desc().Usage & D3DUSAGE_RENDERTARGET) ||
            source->Desc().MultiSampleType != D3DMULTISAMPLE_NONE || dest->Desc().Pool != D3DPOOL_SYSTEMMEM ||
            source->Desc().Format != dest->Desc().Format || source->Desc().Width != dest->Desc().Width ||
            source->Desc().Height != dest->Desc().Height)
            return D3DERR_INVALIDCALL;
        RECT whole = WholeRect(source->Desc());
        return CopyRect(source->Memory(), whole, dest->Memory(), whole);
    });
}

HRESULT CRecordingDevice::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface)
{
    CCallLog::CArgs args;
    args.Value(iSwapChain).Object(pDestSurface);
    return Call("GetFrontBufferData", std::move(args), [&]() -> HRESULT {
        // Only the index and the destination's kind are checked here; the swap chain decides the
        // rest.
        if (iSwapChain >= m_swapChains.size() || !OwnSurface(pDestSurface))
            return D3DERR_INVALIDCALL;
        return m_swapChains[iSwapChain]->CopyFrontBuffer(pDestSurface);
    });
}

HRESULT CRecordingDevice::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                                      IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                                      D3DTEXTUREFILTERTYPE Filter)
{
    CCallLog::CArgs args;
    args.Object(pSourceSurface).Record(pSourceRect).Object(pDestSurface).Record(pDestRect).Value(Filter);
    return Call("StretchRect", std::move(args), [&]() -> HRESULT {
        CRecordingSurface* source = OwnSurface(pSourceSurface);
        CRecordingSurface* dest = OwnSurface(pDestSurface);
        // Both surfaces must be different surfaces in the default pool, and filters above LINEAR
        // are rejected.
        if (!source || !dest || source == dest || source->Desc().Pool != D3DPOOL_DEFAULT ||
            dest->Desc().Pool != D3DPOOL_DEFAULT || Filter > D3DTEXF_LINEAR)
            return D3DERR_INVALIDCALL;
        // The destination must be a render target unless both surfaces have zero usage. Two
        // offscreen plain surfaces, for example, pass.
        bool plainToPlain = source->Desc().Usage == 0 && dest->Desc().Usage == 0;
        if (!(dest->Desc().Usage & D3DUSAGE_RENDERTARGET) && !plainToPlain)
            return D3DERR_INVALIDCALL;
        // Missing rects default to the whole surface, so the source and destination may differ in
        // size.
        RECT from = pSourceRect ? *pSourceRect : WholeRect(source->Desc());
        RECT to = pDestRect ? *pDestRect : WholeRect(dest->Desc());
        if (!IsRectInside(from, source->Desc().Width, source->Desc().Height) ||
            !IsRectInside(to, dest->Desc().Width, dest->Desc().Height))
            return D3DERR_INVALIDCALL;
        return CopyRect(source->Memory(), from, dest->Memory(), to);
    });
}

HRESULT CRecordingDevice::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color)
{
    CCallLog::CArgs args;
    args.Object(pSurface).Record(pRect).Value(color);
    return Call("ColorFill", std::move(args), [&]() -> HRESULT {
        CRecordingSurface* surface = OwnSurface(pSurface);
        // Only default-pool surfaces can be filled. Texture levels qualify only when they are
        // render targets, and depth stencils never do.
        if (!surface || surface->Desc().Pool != D3DPOOL_DEFAULT ||
            (surface->Container() && !(surface->Desc().Usage & D3DUSAGE_RENDERTARGET)) ||
            (surface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL))
            return D3DERR_INVALIDCALL;
        // A null rect fills the whole surface; any given rect must lie inside it.
        RECT rect = pRect ? *pRect : WholeRect(surface->Desc());
        if (!IsRectInside(rect, surface->Desc().Width, surface->Desc().Height))
            return D3DERR_INVALIDCALL;
        return FillRect(surface->Memory(), rect, color);
    });
}

}  // namespace Platform
