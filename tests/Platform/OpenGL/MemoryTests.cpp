// The adapter memory the OpenGL driver reports, and the figure the adapter queries take from it.
#include "Platform/OpenGL/GlMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DeviceFixture.h"
#include "Platform/D3D9/AdapterFacts.h"
#include "Platform/D3D9/Direct3DFactory.h"
#include "Platform/OpenGL/GlContext.h"
#include "Support/TempFolder.h"

namespace Platform::GL::Testing {

namespace {

// Sixteen GiB (16 × 2^30 bytes) stands in every case as the machine's memory, so a row that takes
// it can be told apart from one that takes a figure of the driver's own.
constexpr uint64_t kSystem = 16ull << 30;

// The report's three KiB figures are tried in order: the renderer's own, then dedicated, then
// free. The first non-zero one is turned into bytes, so 2048 × 1024 KiB gives 2048 << 20. The
// software flag brings in the machine's memory only when all three are zero. With no figure and no
// flag, the result is 0.
TEST(GlMemory, TheDriversOwnFigureComesFirstAndASoftwareRasteriserMayUseTheMachinesMemory)
{
    struct Case {
        SGlMemoryReport report;
        uint64_t bytes;
    };
    const Case cases[] = {
        {{2048 * 1024, 1024 * 1024, 512 * 1024, false}, 2048ull << 20},  // Mesa's renderer query
        {{0, 8192 * 1024, 6000 * 1024, false}, 8192ull << 20},           // NVIDIA: dedicated, not free
        {{0, 0, 3000 * 1024, false}, 3000ull << 20},                     // AMD: free texture memory only
        {{0, 0, 0, true}, kSystem},                                      // llvmpipe on EGL
        {{4096 * 1024, 0, 0, true}, 4096ull << 20},                      // llvmpipe through GLX tells its own
        {{0, 0, 0, false}, 0},                                           // a driver that tells nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdapterMemoryFromReport(c.report, kSystem), c.bytes)
            << c.report.rendererKiB << "/" << c.report.dedicatedKiB << "/" << c.report.freeKiB;

    // A software string and a hardware string both contain LLVM, so a name is classed by more than
    // a search for that word.
    for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "swrast"})
        EXPECT_TRUE(IsSoftwareRenderer(name)) << name;
    for (const char* name : {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0)",
                             "Mesa Intel(R) UHD Graphics 630 (CFL GT2)", "NVIDIA GeForce GTX 1080/PCIe/SSE2"})
        EXPECT_FALSE(IsSoftwareRenderer(name)) << name;
}

TEST(GlMemory, TheHeadlessRendererIsAskedOnAContextOfItsOwnAndTheDevicesStaysCurrent)
{
    // With both display variables unset, the context must be made without a window system. When
    // none can be made, the test is skipped rather than failed.
    TestSupport::ScopedEnv noX11("DISPLAY", nullptr);
    TestSupport::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    std::string error;
    std::unique_ptr<GlContext> device = CreateHeadlessContext(error);
    if (!device)
        GTEST_SKIP() << "no headless OpenGL: " << error;
    const SGlMemoryReport report = ReadGlMemoryReport();

    // The memory query runs on a context of its own, yet the device's context must be current
    // again once it returns.
    const uint64_t bytes = QueryRendererMemory();
    EXPECT_EQ(GlContext::Current(), device.get());
    if (report.softwareRasterizer)
        EXPECT_EQ(bytes, SystemMemoryBytes());
    else
        EXPECT_EQ(bytes, AdapterMemoryFromReport(report, SystemMemoryBytes()));
    // The system figure must at least be plausible: more than 64 << 20 bytes.
    EXPECT_GT(SystemMemoryBytes(), 64ull << 20);
}

TEST(GlMemory, TheAdapterQueriesOfTheInstalledDeviceGiveTheRenderersMemory)
{
    TestSupport::ScopedEnv noX11("DISPLAY", nullptr);
    TestSupport::ScopedEnv noWayland("WAYLAND_DISPLAY", nullptr);
    TestSupport::TempFolder sysfs("gl-memory-sysfs");
    // The sysfs root points at a fresh temporary folder instead of the machine's, so what the
    // adapter query gives can be compared with the renderer's figure alone.
    TestSupport::ScopedEnv sysfsRoot("QUILLMERE_SYSFS_ROOT", sysfs.Path().c_str());
    // The adapter query writes a DWORD, so the expected figure is clamped to 0xFFFFFFFF. A
    // renderer reporting 8 GiB could otherwise never match.
    const uint64_t expected = std::min<uint64_t>(QueryRendererMemory(), 0xFFFFFFFFu);
    if (expected == 0)
        GTEST_SKIP() << "the renderer tells no memory";
    InstallOpenGLDirect3D();
    Ref<IDirect3D9> direct3d(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_NE(direct3d.get(), nullptr);
    DWORD bytes = 0;
    // The figure is reached through the monitor of adapter 0 of the installed device.
    EXPECT_EQ(QueryAdapterRamWmi(direct3d->GetAdapterMonitor(0), &bytes), S_OK);
    EXPECT_EQ(bytes, expected);
    // The memory source and the factory installed for this test are cleared, so later tests start
    // without them.
    SetAdapterMemorySource(nullptr);
    Platform::SetDirect3DFactory(nullptr);
}

}  // namespace

}  // namespace Platform::GL::Testing
