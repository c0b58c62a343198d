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
                                  "OpenDisplay", "QueryExtension", "RootSize", "QueryAdaptors",
                                  "HasAttribute 64 XV_COLORKEY", "QueryBestSize 64 4x2 1280x1024",
                                  "ListImageFormats 64", "GrabPort 64", "HasAttribute 64 XV_AUTOPAINT_COLORKEY",
                                  "SetPortAttribute 64 XV_AUTOPAINT_COLORKEY 0", "CreateImage 64 UYVY 4x2"}));
        EXPECT_EQ(m_log.Messages(),
                  (std::vector<std::string>{"Initializing overlay desktop renderer.",
                                            "Direct draw initialized correctly.", "Overlay initialized correctly."}));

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

}  // namespace
