// A device of the OpenGL layer without a window, for tests that look at the pixels drawn, and reading
// surfaces back from it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Support/Recording/RecordingDevice.h"

namespace TestSupport {

// The recording device's default parameters (640 x 480 X8R8G8B8, D24S8 depth) without a window.
inline D3DPRESENT_PARAMETERS HeadlessParameters()
{
    D3DPRESENT_PARAMETERS params = Platform::CRecordingDevice::DefaultPresentParameters();
    params.hDeviceWindow = nullptr;
    return params;
}

// The same with an A8R8G8B8 back buffer of the given size.
inline D3DPRESENT_PARAMETERS HeadlessParameters(UINT width, UINT height)
{
    D3DPRESENT_PARAMETERS params = HeadlessParameters();
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    return params;
}

// A hardware-vertex-processing device of `direct3D`; null where no headless OpenGL is available.
inline IDirect3DDevice9* CreateHeadlessDevice(IDirect3D9* direct3D, D3DPRESENT_PARAMETERS params)
{
    IDirect3DDevice9* device = nullptr;
    direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
    return device;
}

// Releases the device, failing the test when one of its objects is still alive, then the Direct3D object.
inline void ReleaseHeadless(IDirect3DDevice9* device, IDirect3D9* direct3D)
{
    if (device) {
        EXPECT_EQ(device->Release(), 0u) << "objects of the device were not released";
    }
    if (direct3D)
        direct3D->Release();
}

// A managed texture of a 32-bit format (A8R8G8B8 unless given) filled from ARGB texels, row by row; null when
// it cannot be made.
inline IDirect3DTexture9* MakeArgbTexture(IDirect3DDevice9* device, UINT width, UINT height,
                                          const std::vector<uint32_t>& argb, D3DFORMAT format = D3DFMT_A8R8G8B8)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    if (!texture)
        return nullptr;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, &argb[size_t(y) * width],
                    width * 4);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
}

// A 32-bit render-target surface as texels, row by row from the top; its width goes to `width` if given.
inline std::vector<uint32_t> ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface, UINT* width = nullptr)
{
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    EXPECT_EQ(
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    EXPECT_EQ(device->GetRenderTargetData(surface, copy), D3D_OK);
    std::vector<uint32_t> texels(size_t(desc.Width) * desc.Height);
    D3DLOCKED_RECT locked{};
    const HRESULT lock = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    EXPECT_EQ(lock, D3D_OK);
    if (SUCCEEDED(lock)) {
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&texels[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        desc.Width * 4);
        copy->UnlockRect();
    }
    copy->Release();
    if (width)
        *width = desc.Width;
    return texels;
}

// The current render target of the device (the back buffer unless another is set), as ReadSurface gives it.
inline std::vector<uint32_t> ReadRenderTarget(IDirect3DDevice9* device, UINT* width = nullptr)
{
    IDirect3DSurface9* target = nullptr;
    EXPECT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
    std::vector<uint32_t> texels = ReadSurface(device, target, width);
    target->Release();
    return texels;
}

// Level 0 of a render-target texture, as ReadSurface gives it.
inline std::vector<uint32_t> ReadTexture(IDirect3DDevice9* device, IDirect3DTexture9* texture)
{
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    std::vector<uint32_t> texels = ReadSurface(device, surface);
    surface->Release();
    return texels;
}

}  // namespace TestSupport
