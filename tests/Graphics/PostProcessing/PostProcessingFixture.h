// Fixtures of the post-processing tests: a recording device for what the passes ask of Direct3D, and the
// headless OpenGL device (skipped where there is none) for what they draw. Both put a fresh state
// manager in place and check at the end that every object of the device was let go.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Support/HeadlessDevice.h"
#include "Support/LogWatch.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingDeviceFixture.h"
#include "Utils/Timer.h"

// Drives the clock that local timers read: every render sees this frame time.
inline void SetFrameTime(float seconds)
{
    GetGlobalTimer()->SetFrameTime(seconds);
}

// Passes leave their textures bound, as drawing code does; the fixtures unbind them before the end.
inline void UnbindTextures(IDirect3DDevice9* device)
{
    for (DWORD stage = 0; stage < 8; ++stage)
        device->SetTexture(stage, nullptr);
}

inline void ReleaseAll()
{
    DXUtil::ReleaseQuadBuffers();
    TestSupport::DestroyManagers();
}

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFrameTime(0.0f);
        device = TestSupport::InstallRecordingDevice();
        ASSERT_NE(device, nullptr);
        m_log = TestSupport::LogWatch();
    }
    void TearDown() override
    {
        if (device)
            UnbindTextures(device);
        for (IDirect3DTexture9* texture : m_textures)
            texture->Release();
        ReleaseAll();
        TestSupport::ExpectReleased(device);
    }

    // A texture the fixture releases at the end.
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, DWORD usage = D3DUSAGE_RENDERTARGET,
                                   D3DPOOL pool = D3DPOOL_DEFAULT, D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, usage, format, pool, &texture, nullptr), D3D_OK);
        if (texture)
            m_textures.push_back(texture);
        return texture;
    }
    IDirect3DSurface9* CurrentTarget()
    {
        IDirect3DSurface9* surface = nullptr;
        device->GetRenderTarget(0, &surface);
        if (surface)
            surface->Release();
        return surface;
    }
    std::string NewLog() const { return m_log.Text(); }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }

    Platform::CRecordingDevice* device = nullptr;

private:
    TestSupport::LogWatch m_log;
    std::vector<IDirect3DTexture9*> m_textures;
};

class OpenGLTest : public ::testing::Test {
protected:
    static constexpr UINT kBackBufferSize = 64;

    void SetUp() override
    {
        SetFrameTime(0.0f);
        CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
        m_direct3D = Platform::GL::CreateOpenGLDirect3D();
        ASSERT_NE(m_direct3D, nullptr);
        device = TestSupport::CreateHeadlessDevice(m_direct3D,
                                                   TestSupport::HeadlessParameters(kBackBufferSize, kBackBufferSize));
        if (!device)
            GTEST_SKIP() << "no headless OpenGL device";
        CDeviceStateManager::GetInstance()->SetDevice(device);
    }
    void TearDown() override
    {
        if (device)
            UnbindTextures(device);
        for (IDirect3DTexture9* texture : m_textures)
            texture->Release();
        ReleaseAll();
        TestSupport::ReleaseHeadless(device, m_direct3D);
    }

    // A managed A8R8G8B8 texture filled from ARGB texels, row by row.
    IDirect3DTexture9* MakeTexture(UINT width, UINT height, const std::vector<uint32_t>& argb)
    {
        IDirect3DTexture9* texture = TestSupport::MakeArgbTexture(device, width, height, argb);
        if (texture)
            m_textures.push_back(texture);
        return texture;
    }
    IDirect3DTexture9* MakeTarget(UINT width, UINT height)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        &texture, nullptr),
                  D3D_OK);
        if (texture)
            m_textures.push_back(texture);
        return texture;
    }
    // Level 0 of a render-target texture as ARGB texels, row by row.
    std::vector<uint32_t> ReadTexture(IDirect3DTexture9* texture) { return TestSupport::ReadTexture(device, texture); }
    static int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

    IDirect3D9* m_direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;

private:
    std::vector<IDirect3DTexture9*> m_textures;
};
