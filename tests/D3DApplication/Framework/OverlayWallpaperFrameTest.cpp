// The wallpaper without desktop windows, end to end: frames rendered on the headless OpenGL device reach the
// image of a played video overlay (the recording XVideo table), converted by the overlay shader or on the
// processor; the key colour, the shader's sources, failures while presenting, and the set-up's failures on
// the recording Direct3D object.
#include "AppFixture.h"
#include "D3DApplication/DesktopWallpaper.h"
#include "Graphics/BufferManager.h"
#include "Graphics/DXUtilGraphics.h"
#include "Graphics/DeviceStateManager.h"
#include "Platform/Shaders/ShaderTranslator.h"
#include "Support/Recording/RecordingDevice.h"
#include "Support/RecordingXVideo.h"
#include "Support/TempFolder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace AppTests {
namespace {

using TestSupport::RecordingXVideo;

constexpr unsigned long kPort = 64;
constexpr UINT kWidth = 640, kHeight = 480;

// The frame: four bands of 160 columns over the top half, blue below.
struct SBand {
    LONG left, top, right, bottom;
    D3DCOLOR colour;
};
constexpr D3DCOLOR kWhite = 0xFFFFFFFF, kRed = 0xFFFF0000, kSteel = 0xFF4080C0, kBlack = 0xFF000000, kBlue = 0xFF0000FF;
constexpr SBand kBands[] = {{0, 0, 160, 240, kWhite},
                            {160, 0, 320, 240, kRed},
                            {320, 0, 480, 240, kSteel},
                            {480, 0, 640, 240, kBlack},
                            {0, 240, 640, 480, kBlue}};

using Macropixel = std::array<int, 4>;  // U, Y0, V, Y1 of a pair of pixels of one colour

// The colour as the overlay shader writes it (BT.601 studio range: Y, Cr, Cb), packed.
Macropixel ConvertedByShader(D3DCOLOR colour)
{
    const double r = ((colour >> 16) & 0xFF) / 255.0, g = ((colour >> 8) & 0xFF) / 255.0, b = (colour & 0xFF) / 255.0;
    const auto byte = [](double value) { return int(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); };
    const int y = byte(0.257 * r + 0.504 * g + 0.098 * b + 0.062);
    const int cr = byte(0.439 * r - 0.368 * g - 0.071 * b + 0.5);
    const int cb = byte(-0.148 * r - 0.291 * g + 0.439 * b + 0.5);
    return {cb, y, cr, y};
}

// The same colours converted by the renderer's integer weights on the processor.
Macropixel ConvertedOnTheProcessor(D3DCOLOR colour)
{
    switch (colour) {
    case kWhite:
        return {129, 233, 129, 233};
    case kRed:
        return {91, 79, 239, 79};
    case kSteel:
        return {166, 116, 96, 116};
    case kBlack:
        return {128, 16, 128, 16};
    default:
        return {239, 41, 111, 41};  // blue
    }
}

class OverlayWallpaperFrame : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_xv.adaptors = {{kPort, 1, true}};
        // The overlay shader's file is looked for in the working folder.
        m_previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Path());
    }
    void TearDown() override
    {
        // The conversion pass draws from the process's pooled buffers, made on this test's device.
        DXUtil::ReleaseQuadBuffers();
        CVertexBufferManager::DestroyInstance();
        CIndexBufferManager::DestroyInstance();
        if (m_app != nullptr)
            m_app->ReleaseAtExit();
        std::filesystem::current_path(m_previousFolder);
        Platform::GL::SetShaderTranslator({});
        AppTest::TearDown();
    }

    // The wallpaper created on the headless device of one 640 x 480 monitor (no desktop windows without a
    // display, so the overlay takes the frames); the device runs pixel shaders when `shaders` says so. Each
    // frame draws the bands.
    CTestApp& CreateWallpaper(bool shaders = true)
    {
        Platform::SetVirtualMonitors({{{0, 0, LONG(kWidth), LONG(kHeight)}, 50, "Virtual"}});
        if (shaders)
            Platform::Shaders::InstallShaderTranslator();
        UseOpenGL();
        CTestApp& app = MakeApp();
        app.m_bWallpaperMode = true;
        app.m_onRender = [&app] {
            for (const SBand& band : kBands) {
                const D3DRECT rect{band.left, band.top, band.right, band.bottom};
                app.m_pd3dDevice->Clear(1, &rect, D3DCLEAR_TARGET, band.colour, 1.0f, 0);
            }
            return S_OK;
        };
        if (FAILED(app.Create(nullptr)) || app.m_pd3dDevice == nullptr)
            ADD_FAILURE() << "no headless device";
        return app;
    }
    void Frame(CTestApp& app)
    {
        m_clock->Advance(40);
        ASSERT_EQ(app.AdvanceFrame(), S_OK);
        ASSERT_EQ(app.PresentFrame(), S_OK);
    }

    // The macro-pixel of the overlay's image at pixel (x, y).
    Macropixel ImageAt(int x, int y) const
    {
        const std::vector<uint8_t> bytes = m_xv.Row(y, int(kWidth) * 2);
        const size_t at = size_t(x / 2) * 4;
        return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    }
    // Every band arrived as `convert` gives its colour, within `tolerance` (the graphics card rounds).
    void ExpectBands(Macropixel (*convert)(D3DCOLOR), int tolerance) const
    {
        for (const SBand& band : kBands)
            for (const LONG y : {band.top, band.bottom - 1})
                for (const LONG x : {band.left, band.right - 2}) {
                    const Macropixel got = ImageAt(x, y), expected = convert(band.colour);
                    for (size_t i = 0; i < 4; ++i)
                        EXPECT_NEAR(got[i], expected[i], tolerance)
                            << "byte " << i << " at " << x << "," << y << " of colour " << std::hex << band.colour;
                }
    }
    size_t KeysSet() const { return size_t(std::count(m_xv.calls.begin(), m_xv.calls.end(), KeyCall())); }
    static std::string KeyCall() { return "SetPortAttribute 64 XV_COLORKEY " + std::to_string(kWallpaperKeyColour); }
    // Render target 0 is level 0 of the frame target.
    static bool RendersIntoTheFrameTarget(CTestApp& app)
    {
        TComRef<IDirect3DSurface9> target, frame;
        app.m_pd3dDevice->GetRenderTarget(0, target.Put());
        app.m_pFrameTarget->GetTexture()->GetSurfaceLevel(0, frame.Put());
        return target && target == frame;
    }
    size_t RenderErrorsLogged() const
    {
        const std::string log = Log();
        size_t count = 0;
        for (size_t at = log.find("Wallpaper render error: "); at != std::string::npos;
             at = log.find("Wallpaper render error: ", at + 1))
            ++count;
        return count;
    }

    RecordingXVideo m_xv;
    TestSupport::TempFolder m_folder{"overlay-wallpaper"};
    std::filesystem::path m_previousFolder;
};

TEST_F(OverlayWallpaperFrame, FramesReachTheOverlayConvertedByTheShaderAndTheKeyGoesUpWithTheSecond)
{
    CTestApp& app = CreateWallpaper();
    ASSERT_TRUE(app.m_bWallpaperActive);
    ASSERT_FALSE(app.m_bDesktopChild);
    ASSERT_TRUE(app.IsOverlayWallpaperActive());
    // No "Overlay.psh" in the working folder: the built-in copy was assembled, without complaint.
    EXPECT_TRUE(app.m_pOverlayShader);
    for (const char* complaint : {"overlay shader", "pixel shader", "RenderToDesktop", "texture:"})
        EXPECT_EQ(Log().find(complaint), std::string::npos) << Log();
    EXPECT_TRUE(m_xv.Holds(kPort));
    EXPECT_NE(std::find(m_xv.calls.begin(), m_xv.calls.end(), "CreateImage 64 UYVY 640x480"), m_xv.calls.end());

    Frame(app);
    ExpectBands(ConvertedByShader, 1);
    // Shown only with the key, which waits for the second frame.
    EXPECT_EQ(KeysSet(), 0u);
    EXPECT_FALSE(app.m_bKeyColourApplied);
    EXPECT_TRUE(RendersIntoTheFrameTarget(app));
    // The pass left neither its shader nor the frame's texture set for the scene's next frame.
    TComRef<IDirect3DPixelShader9> shader;
    TComRef<IDirect3DBaseTexture9> texture;
    app.m_pd3dDevice->GetPixelShader(shader.Put());
    app.m_pd3dDevice->GetTexture(0, texture.Put());
    EXPECT_FALSE(shader);
    EXPECT_FALSE(texture);

    Frame(app);
    EXPECT_EQ(KeysSet(), 1u);
    EXPECT_TRUE(app.m_bKeyColourApplied);
    EXPECT_EQ(m_xv.calls.back(), "PutImage 64 640x480 1280x1024");
    m_xv.calls.clear();
    Frame(app);
    EXPECT_EQ(KeysSet(), 0u);
    EXPECT_EQ(m_xv.calls, (std::vector<std::string>{"PutImage 64 640x480 1280x1024"}));
    ExpectBands(ConvertedByShader, 1);
    EXPECT_EQ(RenderErrorsLogged(), 0u);
}

TEST_F(OverlayWallpaperFrame, WithoutPixelShadersTheProcessorConvertsTheFrames)
{
    CTestApp& app = CreateWallpaper(false);
    ASSERT_TRUE(app.IsOverlayWallpaperActive());
    EXPECT_FALSE(app.m_pOverlayShader);
    EXPECT_NE(Log().find("Failed to create pixel shader.\n"), std::string::npos) << Log();
    Frame(app);
    ExpectBands(ConvertedOnTheProcessor, 0);
    Frame(app);
    EXPECT_EQ(KeysSet(), 1u);
    ExpectBands(ConvertedOnTheProcessor, 0);
}

// The file in the working folder comes first; one that does not assemble gives way to the built-in copy.
TEST_F(OverlayWallpaperFrame, TheShadersFileComesBeforeTheBuiltInCopy)
{
    CTestApp& app = CreateWallpaper();
    struct {
        const char* file;  // null: none
        bool builtIn;
    } const cases[] = {
        {"ps.1.1\ndef c0, 1, 0.5, 0.25, 1\nmov r0, c0\n", false},
        {"ps.1.1\nthis is no instruction\n", true},
        {nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        std::filesystem::remove(m_folder.File("Overlay.psh"));
        if (c.file)
            m_folder.Write("Overlay.psh", c.file);
        ASSERT_EQ(app.InitWallpaperRenderer(), S_OK);
        EXPECT_TRUE(app.m_pOverlayShader);
        Frame(app);
        if (c.builtIn)
            ExpectBands(ConvertedByShader, 1);
        else
            ExpectBands([](D3DCOLOR) { return Macropixel{64, 255, 128, 255}; }, 1);
    }
    EXPECT_EQ(Log().find("Failed to assemble overlay shader."), std::string::npos) << Log();
}

TEST_F(OverlayWallpaperFrame, AFailedFrameIsLoggedOnceARunAndTheNextFrameTriesAgain)
{
    CTestApp& app = CreateWallpaper();
    Frame(app);
    Frame(app);
    ASSERT_EQ(KeysSet(), 1u);

    ASSERT_TRUE(Platform::GL::SimulateDeviceLost(app.m_pd3dDevice, true));
    m_xv.calls.clear();
    EXPECT_EQ(app.PresentWallpaper(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(app.PresentWallpaper(), D3DERR_DEVICENOTRESET);
    EXPECT_TRUE(m_xv.calls.empty());
    EXPECT_EQ(RenderErrorsLogged(), 1u);
    EXPECT_NE(Log().find("Wallpaper render error: failed to test cooperative level.\n"), std::string::npos);

    // Reset, the next frame goes through, with the frame's new colours; the key stays as it was set.
    ASSERT_TRUE(CDeviceStateManager::GetInstance()->ResetDevice(app.m_pPresentParams));
    app.m_onRender = [&app] {
        app.m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, kRed, 1.0f, 0);
        return S_OK;
    };
    Frame(app);
    EXPECT_EQ(m_xv.calls, (std::vector<std::string>{"PutImage 64 640x480 1280x1024"}));
    ExpectBands([](D3DCOLOR) { return ConvertedByShader(kRed); }, 1);
    EXPECT_TRUE(RendersIntoTheFrameTarget(app));

    // A wallpaper that cannot take frames fails them, and says nothing more this run.
    app.m_pDesktopWallpaper->ReleaseRenderers();
    app.m_pDesktopWallpaper = std::make_unique<CDesktopWallpaper>();
    EXPECT_EQ(app.PresentWallpaper(), E_FAIL);
    EXPECT_EQ(RenderErrorsLogged(), 1u);
}

// The set-up on the recording Direct3D object, a step failing at a time.
class OverlayWallpaperSetUp : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_xv.adaptors = {{kPort, 1, true}};
    }
    void TearDown() override
    {
        if (m_app != nullptr)
            m_app->ReleaseAtExit();
        AppTest::TearDown();
    }
    CTestApp& CreateWallpaper()
    {
        Platform::SetVirtualMonitors({{{0, 0, LONG(kWidth), LONG(kHeight)}, 50, "Virtual"}});
        Platform::InstallRecordingDirect3D();
        CTestApp& app = MakeApp();
        app.m_bWallpaperMode = true;
        return app;
    }

    RecordingXVideo m_xv;
};

TEST_F(OverlayWallpaperSetUp, EachFailingStepIsLoggedAndLeavesTheWallpaperInactive)
{
    CTestApp& app = CreateWallpaper();
    ASSERT_EQ(app.Create(nullptr), S_OK);
    ASSERT_TRUE(app.m_bWallpaperActive);
    auto& device = *static_cast<Platform::CRecordingDevice*>(app.m_pd3dDevice);
    struct {
        unsigned failingTexture;  // 1 to 3: the frame target, the system-memory copy, the conversion target
        bool overlayServer;
        HRESULT result;
        const char* logged;
    } const cases[] = {
        {1, true, E_FAIL, "Failed to create render target texture: E_OUTOFMEMORY\n"},
        {2, true, E_OUTOFMEMORY, "Failed to create wallpaper lockable texture: E_OUTOFMEMORY\n"},
        {0, false, E_FAIL, "Failed to initialize RenderToDesktop object: E_FAIL\n"},
        {3, true, S_OK, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingTexture);
        m_logStart = g_Log.GetText().size();
        if (c.failingTexture != 0)
            device.FailOnce("CreateTexture", E_OUTOFMEMORY, c.failingTexture - 1);
        m_xv.serverRunning = c.overlayServer;
        EXPECT_EQ(app.InitWallpaperRenderer(), c.result);
        EXPECT_EQ(app.m_bWallpaperActive, c.result == S_OK);
        if (c.logged) {
            EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
        }
        device.StopFailing("CreateTexture");
    }
    // Without the conversion target the shader is not made: the processor converts.
    EXPECT_FALSE(app.m_pOverlayTarget);
    EXPECT_FALSE(app.m_pOverlayShader);
    EXPECT_TRUE(app.m_pDesktopWallpaper->IsReady());
}

TEST_F(OverlayWallpaperSetUp, AnOverlayThatCannotBeSetUpEndsTheStartWithABox)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_xv.serverRunning = false;
    Platform::SetMessageBoxHook([](const std::string& text, const std::string& title, UINT) {
        std::fprintf(stderr, "BOX %s: %s\n", title.c_str(), text.c_str());
        return IDOK;
    });
    CTestApp& app = CreateWallpaper();
    EXPECT_EXIT(
        app.Create(nullptr), ::testing::ExitedWithCode(1),
        "BOX Error: Failed to setup wallpaper\n(.|\n)*the wallpaper's overlay could not be set up \\(E_FAIL\\)");
}

}  // namespace
}  // namespace AppTests
