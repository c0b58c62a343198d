// A headless Direct3D device shared by the tests of this program, and helpers to draw and read pixels.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Win32/ComRef.h"
#include "Support/HeadlessDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace Platform::GL::Testing {

// Holds one reference to a Direct3D object: the shared holder under the names these tests use.
template <class T>
class Ref : public TComRef<T> {
public:
    Ref() = default;
    // Takes over the reference the caller owns.
    explicit Ref(T* object) : TComRef<T>(TComRef<T>::Adopt(object)) {}
    void reset() { this->Reset(); }
    T** out() { return this->Put(); }
    T* get() const { return this->Get(); }
};

struct Rgba {
    int r, g, b, a;
};

inline Rgba Unpack(uint32_t argb)
{
    return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24)};
}

// A colour channel from a value 0..1 as an 8-bit target stores it.
inline int To8(double value)
{
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

MATCHER_P4(IsColor, r, g, b, tolerance, "")
{
    Rgba c = Unpack(arg);
    *result_listener << "is (" << c.r << ", " << c.g << ", " << c.b << ")";
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

struct RhwVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD kRhwFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct ColorVertex {
    float x, y, z;
    D3DCOLOR diffuse;
};
constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT kSize = 64;

    static void SetUpTestSuite()
    {
        s_direct3d = CreateOpenGLDirect3D();
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = kSize;
        parameters.BackBufferHeight = kSize;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = TRUE;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
        s_parameters = parameters;
        s_direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                 &s_device);
    }
    static void TearDownTestSuite()
    {
        if (s_device != nullptr) {
            EXPECT_EQ(std::exchange(s_device, nullptr)->Release(), 0u);
        }
        if (s_direct3d != nullptr)
            std::exchange(s_direct3d, nullptr)->Release();
    }
    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no headless OpenGL device";
        // Every test starts from Direct3D's default states.
        D3DPRESENT_PARAMETERS parameters = s_parameters;
        ASSERT_EQ(s_device->Reset(&parameters), D3D_OK);
        device = s_device;
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0),
                  D3D_OK);
    }

    // The back buffer (or another render target) as A8R8G8B8 pixels, row by row from the top.
    std::vector<uint32_t> ReadTarget(IDirect3DSurface9* target = nullptr)
    {
        return target ? TestSupport::ReadSurface(device, target) : TestSupport::ReadRenderTarget(device);
    }
    uint32_t Pixel(const std::vector<uint32_t>& pixels, UINT x, UINT y, UINT width = kSize)
    {
        return pixels[size_t(y) * width + x];
    }

    // A managed A8R8G8B8 texture filled from ARGB values, row by row.
    Ref<IDirect3DTexture9> MakeTexture(UINT width, UINT height, const std::vector<uint32_t>& argb,
                                       D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        return Ref<IDirect3DTexture9>(TestSupport::MakeArgbTexture(device, width, height, argb, format));
    }

    // A screen-aligned quad of pre-transformed vertices covering [x0, x1) x [y0, y1) pixels, texel-exact for
    // texture coordinates 0..1, drawn clockwise.
    void DrawRhwQuad(float x0, float y0, float x1, float y1, D3DCOLOR diffuse = 0xFFFFFFFF)
    {
        RhwVertex quad[4] = {{x0 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, diffuse, 0.0f, 0.0f},
                             {x1 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, diffuse, 1.0f, 0.0f},
                             {x0 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, diffuse, 0.0f, 1.0f},
                             {x1 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, diffuse, 1.0f, 1.0f}};
        ASSERT_EQ(device->SetFVF(kRhwFvf), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(RhwVertex)), D3D_OK);
    }

    IDirect3DDevice9* device = nullptr;
    static inline IDirect3D9* s_direct3d = nullptr;
    static inline IDirect3DDevice9* s_device = nullptr;
    static inline D3DPRESENT_PARAMETERS s_parameters{};
};

}  // namespace Platform::GL::Testing
