// Frames packed for the overlay formats, and the overlay renderer over a recording table of the X server's
// video overlay calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "D3DApplication/DesktopRenderer.h"
#include "Support/LogWatch.h"
#include "Support/RecordingXVideo.h"

namespace {

std::vector<uint8_t> Pack(const std::vector<uint32_t>& frame, int width, int height, bool yuvInput,
                          EOverlayFormat format, int pitch)
{
    std::vector<uint8_t> target(size_t(pitch) * size_t(height), 0xEE);
    PackOverlayFrame(frame.data(), width, height, yuvInput, format, target.data(), pitch);
    return target;
}

TEST(OverlayPacking, WhiteAndBlackInBothByteOrders)
{
    const std::vector<uint32_t> frame = {0x00FFFFFF, 0x00FFFFFF, 0x00000000, 0x00000000};
    EXPECT_EQ(Pack(frame, 4, 1, false, EOverlayFormat::kUYVY, 8),
              (std::vector<uint8_t>{129, 233, 129, 233, 128, 16, 128, 16}));
    EXPECT_EQ(Pack(frame, 4, 1, false, EOverlayFormat::kYUY2, 8),
              (std::vector<uint8_t>{233, 129, 233, 129, 16, 128, 16, 128}));
}

TEST(OverlayPacking, ShaderOutputIsOnlyPackedWithTheChromaOfBothPixelsAveraged)
{
    // Y in red, V in green, U in blue.
    const std::vector<uint32_t> frame = {0x00502010, 0x00603011};
    EXPECT_EQ(Pack(frame, 2, 1, true, EOverlayFormat::kUYVY, 4), (std::vector<uint8_t>{0x10, 0x50, 0x28, 0x60}));
    EXPECT_EQ(Pack(frame, 2, 1, true, EOverlayFormat::kYUY2, 4), (std::vector<uint8_t>{0x50, 0x10, 0x60, 0x28}));
}

TEST(OverlayPacking, AnOddLastColumnAndThePitchBeyondTheRowAreLeftAlone)
{
    const std::vector<uint32_t> frame = {0x00FFFFFF, 0x00FFFFFF, 0x00FF0000,  // row 0
                                         0x00000000, 0x00000000, 0x0000FF00};
    EXPECT_EQ(Pack(frame, 3, 2, false, EOverlayFormat::kUYVY, 8),
              (std::vector<uint8_t>{129, 233, 129, 233, 0xEE, 0xEE, 0xEE, 0xEE,  //
                                    128, 16, 128, 16, 0xEE, 0xEE, 0xEE, 0xEE}));
}

using TestSupport::RecordingXVideo;

constexpr unsigned long kPort = 64;
constexpr int kWidth = 4, kHeight = 2;

// A server with one adaptor of two ports that shows packed images keyed to a colour.
class OverlayRendererTest : public ::testing::Test {
protected:
    OverlayRendererTest() { m_xv.adaptors = {{kPort, 2, true}}; }

    RecordingXVideo m_xv;
    TestSupport::LogWatch m_log;
};

TEST_F(OverlayRendererTest, InitRenderUpdateAndReleaseInTurn)
{
    {
        OverlayRenderer renderer;
        ASSERT_EQ(renderer.Init(kWidth, kHeight), S_OK);
        EXPECT_TRUE(renderer.IsInitialized());
        EXPECT_EQ(m_xv.calls, (std::vector<std::string>{
                                  "OpenDisplay", "QueryExtension", "RootSize", "CreateRootContext", "RootPixelFormat",
                                  "QueryAdaptors", "HasAttribute 64 XV_COLORKEY", "QueryBestSize 64 4x2 1280x1024",
                                  "ListImageFormats 64", "GrabPort 64", "HasAttribute 64 XV_AUTOPAINT_COLORKEY",
                                  "SetPortAttribute 64 XV_AUTOPAINT_COLORKEY 0", "CreateImage 64 UYVY 4x2"}));
        EXPECT_EQ(m_log.Messages(),
                  (std::vector<std::string>{"Initializing overlay desktop renderer.",
                                            "Direct draw initialized correctly.", "Overlay initialized correctly."}));

        // Black until the first frame, every pixel of it.
        for (int row = 0; row < kHeight; ++row)
            EXPECT_EQ(m_xv.Row(row, 8 + RecordingXVideo::kRowPadding),
                      (std::vector<uint8_t>{128, 16, 128, 16, 128, 16, 128, 16, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                            0xEE, 0xEE}));

        // A frame before the key is written but not shown.
        m_xv.calls.clear();
        const uint32_t frame[kWidth * kHeight] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF,
                                                  0x00000000, 0x00000000, 0x00808080, 0x00808080};
        EXPECT_EQ(renderer.Render(frame), S_OK);
        EXPECT_TRUE(m_xv.calls.empty());
        EXPECT_EQ(m_xv.Row(0, 8 + RecordingXVideo::kRowPadding),
                  (std::vector<uint8_t>{73, 79, 137, 145, 184, 41, 120, 233, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                        0xEE}));
        EXPECT_EQ(m_xv.Row(1, 8), (std::vector<uint8_t>{128, 16, 128, 16, 128, 126, 128, 126}));

        EXPECT_EQ(renderer.UpdateOverlay(0x00100010), S_OK);
        EXPECT_EQ(renderer.Render(frame), S_OK);
        EXPECT_EQ(m_xv.calls, (std::vector<std::string>{"ColourPixel 100010", "SetPortAttribute 64 XV_COLORKEY 1048592",
                                                        "PutImage 64 4x2 1280x1024", "PutImage 64 4x2 1280x1024"}));

        m_xv.calls.clear();
        renderer.Release();
        EXPECT_EQ(m_xv.calls,
                  (std::vector<std::string>{"StopVideo 64", "DestroyImage", "UngrabPort 64", "CloseDisplay"}));
        EXPECT_TRUE(m_xv.HoldsNothing());
        EXPECT_EQ(renderer.Render(frame), E_FAIL);
        EXPECT_EQ(renderer.UpdateOverlay(0x00100010), E_FAIL);
        m_xv.calls.clear();
    }
    // Released once: the renderer's end has nothing more to let go of.
    EXPECT_TRUE(m_xv.calls.empty());
}

TEST_F(OverlayRendererTest, APortAnotherClientHoldsGivesWayToTheNextAndYuy2ServesWithoutUyvy)
{
    m_xv.grabbedElsewhere = {kPort};
    m_xv.formats = {RecordingXVideo::kYV12, RecordingXVideo::kYUY2};
    OverlayRenderer renderer;
    ASSERT_EQ(renderer.Init(kWidth, kHeight), S_OK);
    EXPECT_TRUE(m_xv.Holds(kPort + 1));
    EXPECT_EQ(m_xv.calls.back(), "CreateImage 65 YUY2 4x2");
    EXPECT_EQ(m_xv.Row(1, 8), (std::vector<uint8_t>{16, 128, 16, 128, 16, 128, 16, 128}));
    const uint32_t frame[kWidth * kHeight] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    EXPECT_EQ(renderer.Render(frame), S_OK);
    EXPECT_EQ(m_xv.Row(0, 8), (std::vector<uint8_t>{79, 73, 145, 137, 41, 184, 233, 120}));
    EXPECT_EQ(renderer.UpdateOverlay(0x00100010), S_OK);
    EXPECT_EQ(m_xv.calls.back(), "PutImage 65 4x2 1280x1024");

    // Set up again, it lets go of what it held first.
    ASSERT_EQ(renderer.Init(kWidth, kHeight), S_OK);
    renderer.Release();
    EXPECT_TRUE(m_xv.HoldsNothing());
}

TEST(OverlayRenderer, AServerWithoutAKeyedPackedOverlayFailsInitAndKeepsNothing)
{
    using Lines = std::vector<std::string>;
    const struct {
        const char* what;
        std::function<void(RecordingXVideo&)> server;
        Lines log;
    } cases[] = {
        {"no X server",
         [](RecordingXVideo& xv) { xv.serverRunning = false; },
         {"Error failed to creat IID_IDirectDraw7."}},
        {"no video extension",
         [](RecordingXVideo& xv) { xv.extension = false; },
         {"Error at COverlay::InitDirectDraw failed to load DDRAW.DLL"}},
        {"a video extension without images",
         [](RecordingXVideo& xv) { xv.revision = 1; },
         {"Error failed to load function DirectDrawCreateEx from dll."}},
        {"a root window that cannot be read",
         [](RecordingXVideo& xv) { xv.rootReadable = false; },
         {"Error failed to set cooperative level to DDSCL_NORMAL."}},
        {"no drawing context on the root window",
         [](RecordingXVideo& xv) { xv.rootContextMade = false; },
         {"Failed to creat surface."}},
        {"a root window of an unlisted pixel format",
         [](RecordingXVideo& xv) { xv.rootFormatListed = false; },
         {"Failed to get pixel format from surface."}},
        {"adaptors that cannot be listed",
         [](RecordingXVideo& xv) { xv.adaptorsListed = false; },
         {"Failed to get overlay caps."}},
        {"no adaptor",
         [](RecordingXVideo& xv) { xv.adaptors.clear(); },
         {"Bad overlay caps.", "Overlay.Enabled (false).", "Overlay.Stretch(false).", "Overlay.DestCKey(false)."}},
        {"an adaptor that only captures",
         [](RecordingXVideo& xv) { xv.adaptors[0].putsImages = false; },
         {"Bad overlay caps.", "Overlay.Enabled (false).", "Overlay.Stretch(false).", "Overlay.DestCKey(false)."}},
        {"an adaptor without the colour key",
         [](RecordingXVideo& xv) { xv.attributes = {"XV_BRIGHTNESS"}; },
         {"Bad overlay caps.", "Overlay.Enabled (true).", "Overlay.Stretch(true).", "Overlay.DestCKey(false)."}},
        {"an adaptor that does not stretch",
         [](RecordingXVideo& xv) { xv.stretches = false; },
         {"Bad overlay caps.", "Overlay.Enabled (true).", "Overlay.Stretch(false).", "Overlay.DestCKey(true)."}},
        {"no packed YUV format",
         [](RecordingXVideo& xv) { xv.formats = {RecordingXVideo::kYV12}; },
         {"Error while creating overlay no overlay formats support.", "Failed to create overaly."}},
        {"every port held by another client",
         [](RecordingXVideo& xv) {
             xv.grabbedElsewhere = {kPort, kPort + 1};
         },
         {"Direct draw initialized correctly.", "Failed to create overaly."}},
        {"no image",
         [](RecordingXVideo& xv) { xv.imagesMade = false; },
         {"Direct draw initialized correctly.", "Failed to create overaly."}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        RecordingXVideo xv;
        xv.adaptors = {{kPort, 2, true}};
        test.server(xv);
        TestSupport::LogWatch log;
        OverlayRenderer renderer;
        EXPECT_EQ(renderer.Init(kWidth, kHeight), E_FAIL);
        EXPECT_FALSE(renderer.IsInitialized());
        Lines expected = {"Initializing overlay desktop renderer."};
        expected.insert(expected.end(), test.log.begin(), test.log.end());
        EXPECT_EQ(log.Messages(), expected);
        EXPECT_TRUE(xv.HoldsNothing());
        const uint32_t frame[kWidth * kHeight] = {};
        EXPECT_EQ(renderer.Render(frame), E_FAIL);
        EXPECT_EQ(renderer.UpdateOverlay(0x00100010), E_FAIL);
    }
}

bool operator==(const SSurfacePixelFormat::SChannel& a, const SSurfacePixelFormat::SChannel& b)
{
    return a.lowestBit == b.lowestBit && a.countMask == b.countMask && a.loss == b.loss;
}

TEST(SurfacePixelFormat, EachChannelsPlaceCountAndLossFollowTheRootsMasks)
{
    using Channel = SSurfacePixelFormat::SChannel;
    const Channel none = {0, 0, 8};
    const struct {
        const char* what;
        Platform::Desktop::SXvPixelFormat root;
        Channel red, green, blue, alpha;
        int bytesPerPixel;
    } cases[] = {
        {"24 bits in 32", {0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, {16, 255, 0}, {8, 255, 0}, {0, 255, 0}, none, 4},
        {"16 bits, 5-6-5", {0, 16, 0xF800, 0x07E0, 0x1F, 0}, {11, 31, 3}, {5, 63, 2}, {0, 31, 3}, none, 2},
        {"15 bits in 16", {0, 16, 0x7C00, 0x03E0, 0x1F, 0}, {10, 31, 3}, {5, 31, 3}, {0, 31, 3}, none, 2},
        {"32 bits with alpha",
         {0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         {16, 255, 0},
         {8, 255, 0},
         {0, 255, 0},
         {24, 255, 0},
         4},
        {"a colour map of 8 bits", {0, 8, 0, 0, 0, 0}, none, none, none, none, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        RecordingXVideo xv;
        xv.rootFormat = test.root;
        Platform::Desktop::SXvConnection* connection = Platform::Desktop::GetXVideoCalls().OpenDisplay();
        SSurfacePixelFormat format;
        ASSERT_EQ(GetSurfacePixelFormat(Platform::Desktop::GetXVideoCalls(), connection, &format), S_OK);
        EXPECT_EQ(format.format.redMask, test.root.redMask);
        EXPECT_EQ(format.format.bitsPerPixel, test.root.bitsPerPixel);
        EXPECT_TRUE(format.red == test.red);
        EXPECT_TRUE(format.green == test.green);
        EXPECT_TRUE(format.blue == test.blue);
        EXPECT_TRUE(format.alpha == test.alpha);
        EXPECT_EQ(format.bytesPerPixel, test.bytesPerPixel);
        Platform::Desktop::GetXVideoCalls().CloseDisplay(connection);
    }
    RecordingXVideo xv;
    xv.rootFormatListed = false;
    Platform::Desktop::SXvConnection* connection = Platform::Desktop::GetXVideoCalls().OpenDisplay();
    SSurfacePixelFormat format;
    EXPECT_EQ(GetSurfacePixelFormat(Platform::Desktop::GetXVideoCalls(), connection, &format), E_FAIL);
    EXPECT_EQ(GetSurfacePixelFormat(Platform::Desktop::GetXVideoCalls(), nullptr, &format), E_FAIL);
    Platform::Desktop::GetXVideoCalls().CloseDisplay(connection);
}

TEST(OverlayClearing, EveryColumnOfEveryRowTurnsBlackAndTheRowsEndsStay)
{
    // Three pixels: the odd last one has a macro-pixel of its own.
    std::vector<uint8_t> pixels(4 + 2 * 12, 0xEE);
    Platform::Desktop::SXvImage image{pixels.data(), 4, 12, false, nullptr};
    ASSERT_EQ(ClearSurface(&image, EOverlayFormat::kUYVY, 3, 2), S_OK);
    const std::vector<uint8_t> uyvyRow = {128, 16, 128, 16, 128, 16, 128, 16, 0xEE, 0xEE, 0xEE, 0xEE};
    std::vector<uint8_t> expected = {0xEE, 0xEE, 0xEE, 0xEE};
    expected.insert(expected.end(), uyvyRow.begin(), uyvyRow.end());
    expected.insert(expected.end(), uyvyRow.begin(), uyvyRow.end());
    EXPECT_EQ(pixels, expected);

    ASSERT_EQ(ClearSurface(&image, EOverlayFormat::kYUY2, 3, 1), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 4, pixels.begin() + 12),
              (std::vector<uint8_t>{16, 128, 16, 128, 16, 128, 16, 128}));

    EXPECT_EQ(ClearSurface(nullptr, EOverlayFormat::kUYVY, 3, 1), E_FAIL);
    Platform::Desktop::SXvImage noPixels;
    EXPECT_EQ(ClearSurface(&noPixels, EOverlayFormat::kUYVY, 3, 1), E_FAIL);
}

// A port with brightness, contrast, hue and gamma, and a saturation that can only be set.
class ColorControlTest : public ::testing::Test {
protected:
    ColorControlTest()
    {
        m_xv.attributes = {"XV_COLORKEY", "XV_SATURATION"};
        m_xv.readable = {{"XV_BRIGHTNESS", {-1000, 1000, 900}},
                         {"XV_CONTRAST", {0, 255, 10}},
                         {"XV_HUE", {-180, 180, 0}},
                         {"XV_GAMMA", {100, 10000, 1000}}};
        m_connection = Platform::Desktop::GetXVideoCalls().OpenDisplay();
    }
    ~ColorControlTest() override { Platform::Desktop::GetXVideoCalls().CloseDisplay(m_connection); }

    DWORD Adjust(DWORD controls, int step)
    {
        return AdjustColorControl(Platform::Desktop::GetXVideoCalls(), m_connection, kPort, controls, step);
    }
    int Value(const char* attribute) { return m_xv.readable.at(attribute).value; }

    static constexpr DWORD kSupported = kColorBrightness | kColorContrast | kColorHue | kColorGamma;
    RecordingXVideo m_xv;
    Platform::Desktop::SXvConnection* m_connection = nullptr;
};

TEST_F(ColorControlTest, AStepMovesOneControlWithinThePortsRangeAndTheSupportedOnesComeBack)
{
    const struct {
        DWORD control;
        int step;
        const char* attribute;
        int value;
    } steps[] = {
        {kColorBrightness, 200, "XV_BRIGHTNESS", 1000},    // past the top
        {kColorBrightness, -1500, "XV_BRIGHTNESS", -500},  // below 0 is within this port's range
        {kColorContrast, -50, "XV_CONTRAST", 0},           // past the foot
        {kColorHue, 30, "XV_HUE", 30},
        {kColorGamma, 2147483647, "XV_GAMMA", 10000},  // a step that would overflow
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.attribute);
        EXPECT_EQ(Adjust(step.control, step.step), kSupported);
        EXPECT_EQ(Value(step.attribute), step.value);
    }
    EXPECT_EQ(Value("XV_BRIGHTNESS"), -500);
    EXPECT_EQ(Value("XV_HUE"), 30);
}

TEST_F(ColorControlTest, AControlThePortLacksChangesNothing)
{
    m_xv.calls.clear();
    EXPECT_EQ(Adjust(kColorSaturation, 5), kSupported);
    EXPECT_EQ(Adjust(kColorSharpness, 5), kSupported);
    for (const std::string& call : m_xv.calls)
        EXPECT_EQ(call.find("SetPortAttribute"), std::string::npos) << call;
    EXPECT_EQ(Value("XV_BRIGHTNESS"), 900);
    // No overlay: no controls.
    EXPECT_EQ(AdjustColorControl(Platform::Desktop::GetXVideoCalls(), nullptr, kPort, kColorBrightness, 5), 0u);
    EXPECT_EQ(AdjustColorControl(Platform::Desktop::GetXVideoCalls(), m_connection, 0, kColorBrightness, 5), 0u);
    m_xv.readable.clear();
    EXPECT_EQ(Adjust(kColorBrightness, 5), 0u);
}

}  // namespace
