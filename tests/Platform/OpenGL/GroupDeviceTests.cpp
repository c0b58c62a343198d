// A device spanning an adapter group: one implicit swap chain per monitor, presented together, with the
// copy between monitors that multi-monitor output makes. Two virtual headless monitors stand in for a
// real multi-monitor desktop.
#include <algorithm>
#include <utility>
#include <vector>

#include "DeviceFixture.h"
#include "Platform/Display/VirtualMonitors.h"
#include "Support/TempFolder.h"

namespace Platform::GL::Testing {
namespace {

// Each test gets its own IDirect3D9, created while the environment announces two headless monitors
// and hides any display server.
class GroupDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Headless whatever the machine runs: the display server variables are hidden while the adapters
        // are enumerated.
        const TestSupport::ScopedEnv display("DISPLAY", nullptr);
        const TestSupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        const TestSupport::ScopedEnv monitors("QUILLMERE_HEADLESS_MONITORS", "2");
        *m_direct3d.out() = CreateOpenGLDirect3D();
        // The count is discarded; the call makes the adapters get enumerated now, inside the scope
        // of the environment guards above, which end when SetUp returns.
        m_direct3d->GetAdapterCount();
    }
    Ref<IDirect3D9> m_direct3d;
};

// Only the master adapter carries the group's size in its caps; the other member reports 0 there
// and points back to adapter 0 as its master, giving its own place in the group as 1.
TEST_F(GroupDevice, CapabilitiesNameAdapterZeroTheMasterOfAllMonitors)
{
    ASSERT_EQ(m_direct3d->GetAdapterCount(), 2u);
    D3DCAPS9 master, second;
    ASSERT_EQ(m_direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &master), D3D_OK);
    ASSERT_EQ(m_direct3d->GetDeviceCaps(1, D3DDEVTYPE_HAL, &second), D3D_OK);
    EXPECT_EQ(master.NumberOfAdaptersInGroup, 2u);
    EXPECT_EQ(second.NumberOfAdaptersInGroup, 0u);
    EXPECT_EQ(second.MasterAdapterOrdinal, 0u);
    EXPECT_EQ(second.AdapterOrdinalInGroup, 1u);
}

// The ids are read as hex text from files under the folder the root variable names; both adapters
// report card0, the only card written here.
TEST_F(GroupDevice, IdentifiersCarryTheMakerAndModelOfTheCardBehindEachMonitor)
{
    const TestSupport::TempFolder sysfs("quillmere-sysfs");
    sysfs.Write("class/drm/card0/device/vendor", "0x10de\n");
    sysfs.Write("class/drm/card0/device/device", "0x1b80\n");
    const TestSupport::ScopedEnv root("QUILLMERE_SYSFS_ROOT", sysfs.Path().c_str());
    D3DADAPTER_IDENTIFIER9 identifier;
    for (UINT adapter : {0u, 1u}) {
        ASSERT_EQ(m_direct3d->GetAdapterIdentifier(adapter, 0, &identifier), D3D_OK);
        EXPECT_EQ(identifier.VendorId, 0x10DEu) << adapter;
        EXPECT_EQ(identifier.DeviceId, 0x1B80u) << adapter;
    }
    // A machine whose cards tell nothing gives zeros, as for an unknown maker.
    const TestSupport::ScopedEnv empty("QUILLMERE_SYSFS_ROOT", (sysfs.Path() + "/none").c_str());
    ASSERT_EQ(m_direct3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_EQ(identifier.VendorId, 0u);
    EXPECT_EQ(identifier.DeviceId, 0u);
}

// One parameter block per adapter in the group; the two back buffers differ in size, 64x64 and
// 32x16, so the second chain and the edge of the copy can be told apart.
TEST_F(GroupDevice, EachMonitorGetsAChainAndTheCopyReachesTheOther)
{
    D3DPRESENT_PARAMETERS parameters[2]{};
    for (auto& p : parameters) {
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = TRUE;
    }
    parameters[0].BackBufferWidth = 64, parameters[0].BackBufferHeight = 64;
    parameters[1].BackBufferWidth = 32, parameters[1].BackBufferHeight = 16;
    Ref<IDirect3DDevice9> device;
    EXPECT_EQ(
        m_direct3d->CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_ADAPTERGROUP_DEVICE, parameters, device.out()),
        D3DERR_INVALIDCALL);  // only the master creates a group device
    ASSERT_EQ(
        m_direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_ADAPTERGROUP_DEVICE, parameters, device.out()),
        D3D_OK);
    ASSERT_EQ(device->GetNumberOfSwapChains(), 2u);

    Ref<IDirect3DSurface9> first, second;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, first.out()), D3D_OK);
    ASSERT_EQ(device->GetBackBuffer(1, 0, D3DBACKBUFFER_TYPE_MONO, second.out()), D3D_OK);
    D3DSURFACE_DESC desc;
    second->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    // StretchRect scales the 64x64 buffer down to 32x16; the colour is uniform, so linear
    // filtering leaves it unchanged in the copy.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF4080C0, 1.0f, 0);  // the first monitor's chain is the target
    ASSERT_EQ(device->StretchRect(first.get(), nullptr, second.get(), nullptr, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    Ref<IDirect3DSurface9> shot;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(1920, 1080, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, shot.out(), nullptr),
              D3D_OK);
    // Swap chain 1's front buffer is read into a surface far larger than its 32x16 picture. Row 8
    // lies inside the 16 copied rows: pixel 20 falls within the copy and pixel 40 falls outside
    // it.
    ASSERT_EQ(device->GetFrontBufferData(1, shot.get()), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(shot->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are stepped by locked.Pitch bytes rather than width times four, since a locked row may
    // carry padding.
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + 8 * locked.Pitch);
    EXPECT_EQ(row[20], 0xFF4080C0u);
    EXPECT_EQ(row[40], 0xFF000000u);  // beyond the second chain's 32 pixels
    shot->UnlockRect();
}

// The desktop a headless adapter shows: the virtual monitor's mode, the smaller standard sizes that fit
// on it, and for a full-screen device its back buffer's size, which its whole front buffer then shows.
class HeadlessOutput : public ::testing::Test {
protected:
    // A single virtual 1280x1024 monitor at 75 Hz is set explicitly for this fixture, and TearDown
    // replaces it with an empty list after each test.
    void SetUp() override
    {
        const TestSupport::ScopedEnv display("DISPLAY", nullptr);
        const TestSupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        Platform::SetVirtualMonitors({{{0, 0, 1280, 1024}, 75, "Virtual"}});
        *m_direct3d.out() = CreateOpenGLDirect3D();
        m_direct3d->GetAdapterCount();
    }
    void TearDown() override { Platform::SetVirtualMonitors({}); }
    D3DDISPLAYMODE DisplayMode()
    {
        D3DDISPLAYMODE mode{};
        EXPECT_EQ(m_direct3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
        return mode;
    }
    // Windowed FALSE makes a full-screen device; a failed creation is only an EXPECT and returns
    // an empty Ref, so callers check get() before using it.
    Ref<IDirect3DDevice9> CreateDevice(UINT width, UINT height, BOOL windowed)
    {
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = windowed;
        Ref<IDirect3DDevice9> device;
        EXPECT_EQ(m_direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, device.out()), D3D_OK);
        return device;
    }
    // The front buffer read into a surface of the adapter's current display mode, as a screenshot reads it;
    // the share of its pixels that show `color`.
    double ShareOfFrontBuffer(IDirect3DDevice9* device, uint32_t color)
    {
        // The shot has the current display mode's size, so the share covers the whole output. For
        // example, an 800x600 picture on a 1280x1024 desktop gives 480000 / 1310720, about 0.366.
        const D3DDISPLAYMODE mode = DisplayMode();
        Ref<IDirect3DSurface9> shot;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH,
                                                      shot.out(), nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetFrontBufferData(0, shot.get()), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(shot->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        size_t matching = 0;
        for (UINT y = 0; y < mode.Height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
            matching += size_t(std::count(row, row + mode.Width, color));
        }
        shot->UnlockRect();
        return double(matching) / (double(mode.Width) * mode.Height);
    }
    // The ASSERT inside this helper returns only from the helper, not from the calling test, which
    // carries on.
    static void ClearAndPresent(IDirect3DDevice9* device, uint32_t color)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    Ref<IDirect3D9> m_direct3d;
};

// Enumeration stops at the first index that does not return D3D_OK. The expected list is the
// standard sizes that fit on the monitor, ordered by width and then height, ending with the
// monitor's own 1280x1024.
TEST_F(HeadlessOutput, TheAdapterShowsTheDisplayLayersMonitor)
{
    EXPECT_EQ(DisplayMode().Width, 1280u);
    EXPECT_EQ(DisplayMode().Height, 1024u);
    EXPECT_EQ(DisplayMode().RefreshRate, 75u);
    std::vector<std::pair<UINT, UINT>> sizes;
    D3DDISPLAYMODE mode;
    for (UINT i = 0; m_direct3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode) == D3D_OK; ++i)
        sizes.emplace_back(mode.Width, mode.Height);
    EXPECT_EQ(sizes,
              (std::vector<std::pair<UINT, UINT>>{{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}}));
}

TEST_F(HeadlessOutput, AFullScreenBackBufferFillsTheOutputUntilTheDeviceEnds)
{
    {
        Ref<IDirect3DDevice9> device = CreateDevice(800, 600, FALSE);
        ASSERT_NE(device.get(), nullptr);
        EXPECT_EQ(DisplayMode().Width, 800u);
        EXPECT_EQ(DisplayMode().Height, 600u);
        EXPECT_EQ(DisplayMode().Format, D3DFMT_X8R8G8B8);
        ClearAndPresent(device.get(), 0xFF3060A0);
        // Exactly 1.0 holds only when every pixel of the display-sized shot matches, which means
        // the full-screen back buffer fills the whole output.
        EXPECT_EQ(ShareOfFrontBuffer(device.get(), 0xFF3060A0), 1.0);
        // Reset to a window of the same size: the desktop's mode comes back, the picture in its corner.
        D3DPRESENT_PARAMETERS windowed{};
        windowed.BackBufferWidth = 800;
        windowed.BackBufferHeight = 600;
        windowed.BackBufferFormat = D3DFMT_A8R8G8B8;
        windowed.SwapEffect = D3DSWAPEFFECT_DISCARD;
        windowed.Windowed = TRUE;
        ASSERT_EQ(device->Reset(&windowed), D3D_OK);
        EXPECT_EQ(DisplayMode().Width, 1280u);
        ClearAndPresent(device.get(), 0xFF3060A0);
        EXPECT_NEAR(ShareOfFrontBuffer(device.get(), 0xFF3060A0), 800.0 * 600 / (1280.0 * 1024), 1e-9);
    }
    EXPECT_EQ(DisplayMode().Width, 1280u);
    EXPECT_EQ(DisplayMode().Height, 1024u);
    {
        Ref<IDirect3DDevice9> device = CreateDevice(1024, 768, FALSE);
        ASSERT_NE(device.get(), nullptr);
    }
    EXPECT_EQ(DisplayMode().Height, 1024u) << "the device's end brings the desktop's mode back";
}

}  // namespace
}  // namespace Platform::GL::Testing
