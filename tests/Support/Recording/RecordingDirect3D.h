// The recording Direct3D object: a configurable set of adapters (identifier, desktop mode, display modes,
// monitor), the capabilities and format support of a plausible modern adapter, and CreateDevice, which
// makes recording devices. Its call log is shared with those devices, so a test sees every call in order.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/Win32/Unknown.h"
#include "Support/Recording/RecordingLog.h"

namespace Platform {

struct SRecordingAdapter {
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE desktopMode{};
    std::vector<D3DDISPLAYMODE> modes;  // every format mixed; enumeration filters by format
    HMONITOR monitor = nullptr;
};

class CRecordingDirect3D : public CUnknownImpl<IDirect3D9, IID_IDirect3D9> {
public:
    // One adapter with a 1920 x 1080 X8R8G8B8 desktop at 60 Hz and the common modes from 640 x 480 up in
    // X8R8G8B8 and R5G6B5.
    CRecordingDirect3D();
    CRecordingDirect3D(const CRecordingDirect3D&) = delete;
    CRecordingDirect3D& operator=(const CRecordingDirect3D&) = delete;
    virtual ~CRecordingDirect3D();

    HRESULT RegisterSoftwareDevice(void* pInitializeFunction) override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                            BOOL bWindowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                        D3DFORMAT TargetFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HMONITOR GetAdapterMonitor(UINT Adapter) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

    // For tests: the adapters, the capabilities every adapter reports (and devices start with), formats
    // to refuse for every use, and the call log.
    std::vector<SRecordingAdapter>& Adapters() { return m_adapters; }
    D3DCAPS9& Caps() { return m_caps; }
    void SetFormatUnsupported(D3DFORMAT format, bool unsupported = true);
    CCallLog& Log() { return *m_log; }
    const std::shared_ptr<CCallLog>& SharedLog() const { return m_log; }

    // The checks devices share with the Direct3D object.
    bool IsTextureFormat(D3DFORMAT format) const;
    bool IsRenderTargetFormat(D3DFORMAT format) const;
    bool IsDepthFormat(D3DFORMAT format) const;
    bool IsDisplayFormat(D3DFORMAT format) const;
    bool HasMode(UINT adapter, UINT width, UINT height, D3DFORMAT format) const;
    // The capabilities of a plausible modern adapter: shader model 3, 8 texture stages, 16 samplers,
    // textures of any size up to 8192, stream offsets.
    static D3DCAPS9 ModernAdapterCaps();

    // The checks of CreateDevice on its presentation parameters (one per adapter of the group for an
    // adapter-group device), and the values Direct3D fills in for those left open.
    HRESULT CheckPresentParameters(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                   D3DPRESENT_PARAMETERS* params) const;
    void CompletePresentParameters(UINT adapter, D3DPRESENT_PARAMETERS* params) const;

private:
    bool HasFormatModes(UINT adapter, D3DFORMAT format) const;
    bool IsSupported(D3DFORMAT format) const { return m_unsupported.count(format) == 0; }

    std::shared_ptr<CCallLog> m_log;
    std::vector<SRecordingAdapter> m_adapters;
    D3DCAPS9 m_caps;
    std::set<int64_t> m_unsupported;
};

// Makes Direct3DCreate9 hand out a new recording Direct3D object from now on.
void InstallRecordingDirect3D();

}  // namespace Platform
