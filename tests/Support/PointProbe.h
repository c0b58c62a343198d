// One vertex drawn as a point through a vertex shader on a square headless render target, for tests that
// check where a shader puts a vertex and what colour it gives it. For test programs that link the D3DX
// library and the OpenGL device.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/D3DX/D3DXShader.h"
#include "Support/Files.h"
#include "Support/HeadlessDevice.h"

namespace TestSupport {

// The shader assembled from a vs text file; null, with a test failure, when it does not assemble or create.
inline IDirect3DVertexShader9* LoadVertexShaderFile(IDirect3DDevice9* device, const std::string& path)
{
    const std::string text = ReadFile(path);
    LPD3DXBUFFER code = nullptr;
    EXPECT_EQ(D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, nullptr), D3D_OK) << path;
    if (!code)
        return nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    EXPECT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK) << path;
    code->Release();
    return shader;
}

struct SDrawnPoint {
    D3DXVECTOR2 centre{1e9f, 1e9f};  // of the lit pixels, in device coordinates
    uint32_t color = 0;              // of the last lit pixel, 0xRRGGBB
    int pixels = 0;
};

// Clears the `size` x `size` target to black and draws the vertex as a point through the shader and
// declaration, without depth test, culling or lighting, coloured by its diffuse colour; other states stay
// as the caller set them.
inline SDrawnPoint DrawProbePoint(IDirect3DDevice9* device, IDirect3DVertexShader9* shader,
                                  IDirect3DVertexDeclaration9* declaration, const void* vertex, UINT stride, UINT size)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(shader);
    device->BeginScene();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, vertex, stride), D3D_OK);
    device->EndScene();
    const std::vector<uint32_t> pixels = ReadRenderTarget(device);
    SDrawnPoint point;
    double sumX = 0, sumY = 0;
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
            if ((pixels[y * size + x] & 0xFFFFFF) != 0) {
                sumX += x + 0.5, sumY += y + 0.5, ++point.pixels;
                point.color = pixels[y * size + x] & 0xFFFFFF;
            }
    if (point.pixels > 0)
        point.centre = {float(sumX / point.pixels / size * 2 - 1), float(1 - sumY / point.pixels / size * 2)};
    return point;
}

}  // namespace TestSupport
