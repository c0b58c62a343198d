// A texture created on first use and shared by reference count. A texture outside the managed pool is
// released at a device loss and created again by the next GetTexture.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Graphics/RefCounter.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/Win32/ComRef.h"

class CManagedTexture : public CDeviceObject, public RefCounter {
public:
    // Stores the description (one level); creates nothing yet.
    CManagedTexture(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool);

    // Creates the texture on the CDeviceStateManager's device when there is none; null when that fails
    // (GetLastResult tells why, and the next call tries again).
    IDirect3DTexture9* GetTexture();
    HRESULT GetLastResult() const { return m_lastResult; }
    void OnLostDevice() override;

private:
    TComRef<IDirect3DTexture9> m_pTexture;
    UINT m_width;
    UINT m_height;
    UINT m_levels = 1;
    D3DFORMAT m_format;
    DWORD m_usage;
    D3DPOOL m_pool;
    bool m_managed;
    HRESULT m_lastResult = 0;
};
