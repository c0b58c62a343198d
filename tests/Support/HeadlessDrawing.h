// The common start and end of a test that draws through the graphics floor on a headless OpenGL device: the
// shader translator and a fresh state manager with the device on it, and afterwards every object the drawing
// left bound let go, so that the device's last release finds nothing alive. For test programs that link the
// graphics floor.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Graphics/DeviceStateManager.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Platform/Shaders/ShaderTranslator.h"
#include "Support/HeadlessDevice.h"

namespace TestSupport {

// A headless device of the given size, set on a fresh state manager; null where no headless OpenGL is
// available. The Direct3D object goes to `direct3D` (for ReleaseHeadless).
inline IDirect3DDevice9* InstallHeadlessDevice(IDirect3D9*& direct3D, UINT width, UINT height)
{
    Platform::Shaders::InstallShaderTranslator();
    CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
    direct3D = Platform::GL::CreateOpenGLDirect3D();
    EXPECT_NE(direct3D, nullptr);
    if (!direct3D)
        return nullptr;
    IDirect3DDevice9* device = CreateHeadlessDevice(direct3D, HeadlessParameters(width, height));
    if (device)
        CDeviceStateManager::GetInstance()->SetDevice(device);
    return device;
}

// Unbinds the textures, index and vertex buffers, shaders and vertex declaration.
inline void UnbindAll(IDirect3DDevice9* device)
{
    if (!device)
        return;
    for (DWORD stage = 0; stage < 8; ++stage)
        device->SetTexture(stage, nullptr);
    device->SetIndices(nullptr);
    for (UINT stream = 0; stream < 3; ++stream)
        device->SetStreamSource(stream, nullptr, 0, 0);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
}

}  // namespace TestSupport
