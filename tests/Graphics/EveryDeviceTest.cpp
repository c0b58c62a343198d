// Render targets and device resets on each device implementation: the recording device and the headless
// OpenGL device (skipped where no headless OpenGL is available).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Graphics/BufferManager.h"
#include "Graphics/DeviceStateManager.h"
#include "Graphics/ManagedTexture.h"
#include "Graphics/RenderToTexture.h"
#include "Platform/OpenGL/OpenGLDirect3D.h"
#include "Support/HeadlessDevice.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingDeviceFixture.h"

namespace {

// Selects which device SetUp builds, so every test in the suite runs once on the recording device
// and once on headless OpenGL.
enum class EDevice { Recording, OpenGL };

// Gives each test a fresh state manager bound to the chosen device, and a Reset helper that
// replays the presentation parameters the device was created with.
class EveryDeviceTest : public testing::TestWithParam<EDevice> {
protected:
    void SetUp() override
    {
        // Replaced on every SetUp so that states cached by an earlier test cannot leak in;
        // SetDevice at the end of SetUp needs this manager to exist.
        CDeviceStateManager::SetInstance(std::make_unique<CDeviceStateManager>());
        // 640 x 480 X8R8G8B8 with a D24S8 depth buffer; the OpenGL device is headless without a window.
        m_params = Platform::CRecordingDevice::DefaultPresentParameters();
        // Create receives a copy, so m_params keeps the parameters as given, and each later Reset
        // starts from them again.
        D3DPRESENT_PARAMETERS params = m_params;
        if (GetParam() == EDevice::Recording) {
            device = Platform::CRecordingDevice::Create(&params);
        } else {
            // The OpenGL path swaps in the headless parameters, and those are also what Reset
            // replays.
            m_params = TestSupport::HeadlessParameters();
            m_direct3D = Platform::GL::CreateOpenGLDirect3D();
            ASSERT_NE(m_direct3D, nullptr);
            device = TestSupport::CreateHeadlessDevice(m_direct3D, m_params);
            // A null device means no headless OpenGL context could be made, so the test is skipped
            // rather than failed; the skip returns from SetUp and the test body does not run.
            if (!device)
                GTEST_SKIP() << "no headless OpenGL device";
        }
        ASSERT_NE(device, nullptr);
        CDeviceStateManager::GetInstance()->SetDevice(device);
    }
    // Managers are destroyed before the device goes, so that the buffers and textures they hold
    // are released first.
    void TearDown() override
    {
        TestSupport::DestroyManagers();
        TestSupport::ReleaseHeadless(device, m_direct3D);
    }

    // Returns whether the state manager managed to reset the device with a fresh copy of the
    // creation parameters.
    bool Reset()
    {
        D3DPRESENT_PARAMETERS params = m_params;
        return CDeviceStateManager::GetInstance()->ResetDevice(&params);
    }

    // The first pixel of a render-target texture, as A8R8G8B8 or X8R8G8B8.
    uint32_t FirstPixel(IDirect3DTexture9* texture) { return TestSupport::ReadTexture(device, texture)[0]; }

    // Clears the target through BeginRender with the colour and reads it back.
    uint32_t RenderClear(CRenderToTexture& target, const D3DXCOLOR& color)
    {
        target.SetClearColor(color);
        EXPECT_EQ(target.BeginRender(true), D3D_OK);
        EXPECT_EQ(target.EndRender(), D3D_OK);
        // The top byte is alpha in A8R8G8B8 and unused in X8R8G8B8, so it is masked off; only RGB
        // is compared, which lets the same check serve both formats.
        return FirstPixel(target.GetTexture()) & 0x00FFFFFF;
    }

    // GetRenderTarget adds a reference, and it is dropped at once, so the test never holds the
    // surface. The pointer is only compared for identity, never used.
    IDirect3DSurface9* CurrentTarget()
    {
        IDirect3DSurface9* surface = nullptr;
        device->GetRenderTarget(0, &surface);
        surface->Release();
        return surface;
    }

    IDirect3DDevice9* device = nullptr;

private:
    IDirect3D9* m_direct3D = nullptr;
    D3DPRESENT_PARAMETERS m_params{};
};

}  // namespace

TEST_P(EveryDeviceTest, RenderTargetsDrawIntoTheirTextureAndBack)
{
    CRenderToTexture screen, reflection, refraction;
    // An on-screen target with size 0 x 0 and format D3DFMT_UNKNOWN takes the back buffer's size
    // and format, as the next three checks assert.
    ASSERT_EQ(screen.Init(device, false, 0, 0, D3DFMT_UNKNOWN, nullptr), D3D_OK);
    ASSERT_EQ(reflection.Init(device, true, 128, 128, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    ASSERT_EQ(refraction.Init(device, true, 128, 128, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    EXPECT_EQ(screen.GetWidth(), 640u);
    EXPECT_EQ(screen.GetHeight(), 480u);
    EXPECT_EQ(screen.GetFormat(), D3DFMT_X8R8G8B8);
    // Two off-screen targets of the same size are expected to share a single depth surface.
    EXPECT_EQ(reflection.GetDepthSurface(), refraction.GetDepthSurface());

    IDirect3DSurface9* backBuffer = CurrentTarget();
    // Each clear must land in that target's own texture. For example, green at full intensity
    // reads back as 0x00FF00, and the reflection texture must not show the refraction's blue
    // afterwards.
    EXPECT_EQ(RenderClear(reflection, D3DXCOLOR(0.0f, 1.0f, 0.0f, 1.0f)), 0x00FF00u);
    EXPECT_EQ(RenderClear(refraction, D3DXCOLOR(0.0f, 0.0f, 1.0f, 1.0f)), 0x0000FFu);
    EXPECT_EQ(RenderClear(screen, D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f)), 0xFF0000u);
    EXPECT_EQ(CurrentTarget(), backBuffer);
}

TEST_P(EveryDeviceTest, EverythingIsUsableAfterAReset)
{
    CRenderToTexture reflection, refraction;
    ASSERT_EQ(reflection.Init(device, true, 256, 256, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    ASSERT_EQ(refraction.Init(device, true, 256, 256, D3DFMT_A8R8G8B8, nullptr), D3D_OK);
    EXPECT_EQ(RenderClear(reflection, D3DXCOLOR(1.0f, 0.0f, 0.0f, 1.0f)), 0xFF0000u);
    // A default-pool render target owned outside CRenderToTexture, which must also be released and
    // rebuilt across the reset.
    CManagedTexture texture(64, 64, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    ASSERT_NE(texture.GetTexture(), nullptr);
    std::vector<CVertexBufferManager::TBufferRef> buffers;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(CVertexBufferManager::GetInstance()->CreateBuffer(160, D3DFVF_XYZ | D3DFVF_DIFFUSE, 0,
                                                                            D3DPOOL_DEFAULT, false, "test"));
        // Each buffer's memory copy gets its own byte value (0x10, 0x11, 0x12), so after the reset
        // the three can be told apart in the device buffer.
        std::memset(buffers.back()->GetData(true), 0x10 + i, 160);
        ASSERT_NE(buffers.back()->GetBuffer(), nullptr);
    }
    auto indices = CIndexBufferManager::GetInstance()->CreateBuffer(12, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "i");
    ASSERT_NE(indices->GetBuffer(), nullptr);
    CDeviceStateManager* manager = CDeviceStateManager::GetInstance();
    manager->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);

    // The device refuses to reset while anything of the default pool is still held.
    ASSERT_TRUE(Reset());

    // After the reset, every render state the device will report must equal the manager's cached
    // value. States the device refuses to report are skipped.
    for (DWORD state = 0; state < CDeviceStateManager::kRenderStates; ++state) {
        DWORD onDevice = 0;
        if (SUCCEEDED(device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &onDevice))) {
            EXPECT_EQ(manager->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state)), onDevice) << "state " << state;
        }
    }
    EXPECT_EQ(RenderClear(refraction, D3DXCOLOR(0.0f, 1.0f, 0.0f, 1.0f)), 0x00FF00u);
    EXPECT_EQ(RenderClear(reflection, D3DXCOLOR(0.0f, 0.0f, 1.0f, 1.0f)), 0x0000FFu);
    EXPECT_EQ(reflection.GetDepthSurface(), refraction.GetDepthSurface());
    EXPECT_NE(texture.GetTexture(), nullptr);

    // The three 160-byte buffers are expected to share one device buffer at offsets 0, 160 and
    // 320. Locking 480 bytes of it therefore covers all three, and each slice must match that
    // buffer's memory copy, which shows the data was refilled after the reset.
    IDirect3DVertexBuffer9* rebuilt = buffers[1]->GetBuffer();
    ASSERT_NE(rebuilt, nullptr);
    void* locked = nullptr;
    ASSERT_EQ(rebuilt->Lock(0, 480, &locked, D3DLOCK_READONLY), D3D_OK);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buffers[i]->GetOffset(), 160u * i);
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(locked) + 160 * i, buffers[i]->GetData(false), 160), 0)
            << "buffer " << i;
    }
    rebuilt->Unlock();
    EXPECT_NE(indices->GetBuffer(), nullptr);
    // A second reset succeeds only if the first left nothing of the default pool held.
    ASSERT_TRUE(Reset()) << "and again";
}

// The name generator gives each instance the suffix "Recording" or "OpenGL".
INSTANTIATE_TEST_SUITE_P(Devices, EveryDeviceTest, testing::Values(EDevice::Recording, EDevice::OpenGL),
                         [](const testing::TestParamInfo<EDevice>& info) {
                             return std::string(info.param == EDevice::OpenGL ? "OpenGL" : "Recording");
                         });
