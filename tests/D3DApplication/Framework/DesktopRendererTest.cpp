// Frames packed for the overlay formats, and the overlay renderer over a recording table of the X server's
// video overlay calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "D3DApplication/DesktopRenderer.h"
#include "Support/LogWatch.h"
#include "Support/RecordingXVideo.h"

namespace {

// The target is sized pitch * height and prefilled with 0xEE, so any byte PackOverlayFrame does
// not write shows up in the comparison.
std::vector<uint8_t> Pack(const std::vector<uint32_t>& frame, int width, int height, bool yuvInput,
                          EOverlayFormat format, int pitch)
{
    std::vector<uint8_t> target(size_t(pitch) * size_t(height), 0xEE);
    PackOverlayFrame(frame.data(), width, height, yuvInput, format, target.data(), pitch);
    return target;
}

TEST(OverlayPacking, WhiteAndBlackInBothByteOrders)
{
    // Two white pixels and then two black ones. White packs to Y 233 with both chroma bytes at
    // 129, and black packs to Y 16 with chroma 128. UYVY orders each macro-pixel as U Y0 V Y1, and
    // YUY2 orders it as Y0 U Y1 V.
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
    // The chroma bytes are averaged and truncated. U = (0x10 + 0x11) / 2 = 0x10 and V = (0x20 +
    // 0x30) / 2 = 0x28, while each pixel keeps its own Y (0x50 and 0x60).
    EXPECT_EQ(Pack(frame, 2, 1, true, EOverlayFormat::kUYVY, 4), (std::vector<uint8_t>{0x10, 0x50, 0x28, 0x60}));
    EXPECT_EQ(Pack(frame, 2, 1, true, EOverlayFormat::kYUY2, 4), (std::vector<uint8_t>{0x50, 0x10, 0x60, 0x28}));
}

TEST(OverlayPacking, AnOddLastColumnAndThePitchBeyondTheRowAreLeftAlone)
{
    const std::vector<uint32_t> frame = {0x00FFFFFF, 0x00FFFFFF, 0x00FF0000,  // row 0
                                         0x00000000, 0x00000000, 0x0000FF00};
    // With a width of 3, only one macro-pixel (4 bytes) per row is written. The odd third pixel
    // and the padding up to the pitch of 8 keep 0xEE, and row 1 starts at byte 8.
    EXPECT_EQ(Pack(frame, 3, 2, false, EOverlayFormat::kUYVY, 8),
              (std::vector<uint8_t>{129, 233, 129, 233, 0xEE, 0xEE, 0xEE, 0xEE,  //
                                    128, 16, 128, 16, 0xEE, 0xEE, 0xEE, 0xEE}));
}

using TestSupport::RecordingXVideo;

constexpr unsigned long kPort = 64;
// At 2 bytes a pixel, a 4-pixel row packs to 8 bytes of image data.
constexpr int kWidth = 4, kHeight = 2;

// A server with one adaptor of two ports that shows packed images keyed to a colour.
class OverlayRendererTest : public ::testing::Test {
protected:
    // One adaptor with base port 64, two ports, and able to put images. Individual tests or cases
    // edit this default.
    OverlayRendererTest() { m_xv.adaptors = {{kPort, 2, true}}; }

    // Members are built before the test body runs, so this recording table is in place before any
    // renderer in the test makes its first call.
    RecordingXVideo m_xv;
    TestSupport::LogWatch m_log;
};

TEST_F(OverlayRendererTest, InitRenderUpdateAndReleaseInTurn)
{
    {
        OverlayRenderer renderer;
        ASSERT_EQ(renderer.Init(kWidth, kHeight), S_OK);
        EXPECT_TRUE(renderer.IsInitialized());
        // Init opens the display and checks the video extension, then reads the root window's size
        // and pixel format. It lists the adaptors and checks port 64 for a colour key. It asks for
        // the best size to stretch 4x2 to the 1280x1024 root and reads the range of each colour
        // control. Finally it grabs the port, turns the port's own key painting off and makes a
        // UYVY image of the frame's size.
        EXPECT_EQ(
            m_xv.calls,
            (std::vector<std::string>{
                "OpenDisplay", "QueryExtension", "RootSize", "CreateRootContext", "RootPixelFormat", "QueryAdaptors",
                "HasAttribute 64 XV_COLORKEY", "QueryBestSize 64 4x2 1280x1024", "AttributeRange 64 XV_BRIGHTNESS",
                "AttributeRange 64 XV_CONTRAST", "AttributeRange 64 XV_HUE", "AttributeRange 64 XV_SATURATION",
                "AttributeRange 64 XV_SHARPNESS", "AttributeRange 64 XV_GAMMA", "GrabPort 64",
                "HasAttribute 64 XV_AUTOPAINT_COLORKEY", "SetPortAttribute 64 XV_AUTOPAINT_COLORKEY 0",
                "ListImageFormats 64", "CreateImage 64 UYVY 4x2"}));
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
        // Render packs the frame into the image, but without a colour key it makes no server call
        // at all.
        EXPECT_EQ(renderer.Render(frame), S_OK);
        EXPECT_TRUE(m_xv.calls.empty());
        EXPECT_EQ(m_xv.Row(0, 8 + RecordingXVideo::kRowPadding),
                  (std::vector<uint8_t>{73, 79, 137, 145, 184, 41, 120, 233, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                        0xEE}));
        // Two black pixels, then two grey ones: 0x808080 packs to Y 126 with chroma 128.
        EXPECT_EQ(m_xv.Row(1, 8), (std::vector<uint8_t>{128, 16, 128, 16, 128, 126, 128, 126}));

        EXPECT_EQ(renderer.UpdateOverlay(0x00100010), S_OK);
        EXPECT_EQ(renderer.Render(frame), S_OK);
        // UpdateOverlay turns the key colour into a pixel value and sets it on the port, where
        // 1048592 is 0x100010 in decimal. It then shows the image once. The Render that follows
        // shows it again, which gives the two PutImage calls.
        EXPECT_EQ(m_xv.calls, (std::vector<std::string>{"ColourPixel 100010", "SetPortAttribute 64 XV_COLORKEY 1048592",
                                                        "PutImage 64 4x2 1280x1024", "PutImage 64 4x2 1280x1024"}));

        m_xv.calls.clear();
        renderer.Release();
        // Release undoes Init in reverse: it stops the video, destroys the image, lets go of the
        // port and closes the display.
        EXPECT_EQ(m_xv.calls,
                  (std::vector<std::string>{"StopVideo 64", "DestroyImage", "UngrabPort 64", "CloseDisplay"}));
        EXPECT_TRUE(m_xv.HoldsNothing());
        EXPECT_EQ(renderer.Render(frame), E_FAIL);
        EXPECT_EQ(renderer.UpdateOverlay(0x00100010), E_FAIL);
        // The record is cleared here so the check after the block sees only calls made by the
        // renderer's destructor.
        m_xv.calls.clear();
    }
    // Released once: the renderer's end has nothing more to let go of.
    EXPECT_TRUE(m_xv.calls.empty());
}

TEST_F(OverlayRendererTest, APortAnotherClientHoldsGivesWayToTheNextAndYuy2ServesWithoutUyvy)
{
    // Port 64 is held by another client, so Init has to fall back to 65, the adaptor's second
    // port.
    m_xv.grabbedElsewhere = {kPort};
    m_xv.formats = {RecordingXVideo::kYV12, RecordingXVideo::kYUY2};
    OverlayRenderer renderer;
    ASSERT_EQ(renderer.Init(kWidth, kHeight), S_OK);
    EXPECT_TRUE(m_xv.Holds(kPort + 1));
    EXPECT_EQ(m_xv.calls.back(), "CreateImage 65 YUY2 4x2");
    // The image is made in YUY2, so the cleared black rows read Y first (16, 128) rather than
    // chroma first.
    EXPECT_EQ(m_xv.Row(1, 8), (std::vector<uint8_t>{16, 128, 16, 128, 16, 128, 16, 128}));
    // Only row 0 is given, so row 1 stays zero and packs as black.
    const uint32_t frame[kWidth * kHeight] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    EXPECT_EQ(renderer.Render(frame), S_OK);
    // These are the same bytes as row 0 of the UYVY run, with each pair of chroma and luma
    // swapped.
    EXPECT_EQ(m_xv.Row(0, 8), (std::vector<uint8_t>{79, 73, 145, 137, 41, 184, 233, 120}));
    EXPECT_EQ(renderer.UpdateOverlay(0x00100010), S_OK);
    EXPECT_EQ(m_xv.calls.back(), "PutImage 65 4x2 1280x1024");

    // Set up again, it lets go of what it held first.
    ASSERT_EQ(renderer.Init(kWidth, kHeight), S_OK);
    renderer.Release();
    EXPECT_TRUE(m_xv.HoldsNothing());
}

// Each case breaks one thing Init needs on an otherwise working server. The test checks that Init
// fails, holds nothing on the server, logs its own message lines for that step, and leaves Render
// and UpdateOverlay returning E_FAIL.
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
         {"Direct draw initialized correctly.", "Failed to get overlay caps."}},
        {"no adaptor",
         [](RecordingXVideo& xv) { xv.adaptors.clear(); },
         {"Direct draw initialized correctly.", "Bad overlay caps.", "Overlay.Enabled (false).",
          "Overlay.Stretch(false).", "Overlay.DestCKey(false)."}},
        {"an adaptor that only captures",
         [](RecordingXVideo& xv) { xv.adaptors[0].putsImages = false; },
         {"Direct draw initialized correctly.", "Bad overlay caps.", "Overlay.Enabled (false).",
          "Overlay.Stretch(false).", "Overlay.DestCKey(false)."}},
        {"an adaptor without the colour key",
         [](RecordingXVideo& xv) { xv.attributes = {"XV_BRIGHTNESS"}; },
         {"Direct draw initialized correctly.", "Bad overlay caps.", "Overlay.Enabled (true).",
          "Overlay.Stretch(true).", "Overlay.DestCKey(false)."}},
        {"an adaptor that does not stretch",
         [](RecordingXVideo& xv) { xv.stretches = false; },
         {"Direct draw initialized correctly.", "Bad overlay caps.", "Overlay.Enabled (true).",
          "Overlay.Stretch(false).", "Overlay.DestCKey(true)."}},
        {"no packed YUV format",
         [](RecordingXVideo& xv) { xv.formats = {RecordingXVideo::kYV12}; },
         {"Direct draw initialized correctly.", "Error while creating overlay no overlay formats support.",
          "Failed to create overaly."}},
        {"every port held by another client",
         [](RecordingXVideo& xv) {
             xv.grabbedElsewhere = {kPort, kPort + 1};
         },
         {"Direct draw initialized correctly.", "Failed to create overaly."}},
        {"no image",
         [](RecordingXVideo& xv) { xv.imagesMade = false; },
         {"Direct draw initialized correctly.", "Error while creating overlay no overlay formats support.",
          "Failed to create overaly."}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        RecordingXVideo xv;
        // The default adaptor is set before the case runs, so cases that edit adaptors[0] have one
        // to edit.
        xv.adaptors = {{kPort, 2, true}};
        test.server(xv);
        // Only lines logged from here on are compared, and they always start with Init's opening
        // line.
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

// SChannel has no equality of its own, and the checks below compare it with ==, so this compares
// its three fields.
bool operator==(const SSurfacePixelFormat::SChannel& a, const SSurfacePixelFormat::SChannel& b)
{
    return a.lowestBit == b.lowestBit && a.countMask == b.countMask && a.loss == b.loss;
}

// Each channel's lowestBit is the shift of its mask, countMask is the mask shifted down, and loss
// is 8 minus the number of bits. For example, the 5-6-5 red mask 0xF800 gives lowestBit 11,
// countMask 31 and loss 3. A channel with no mask reads {0, 0, 8}. bytesPerPixel is the bit count
// divided by 8.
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
    // A root pixel format the server does not list, or a null connection, must fail instead of
    // filling the record.
    RecordingXVideo xv;
    xv.rootFormatListed = false;
    Platform::Desktop::SXvConnection* connection = Platform::Desktop::GetXVideoCalls().OpenDisplay();
    SSurfacePixelFormat format;
    EXPECT_EQ(GetSurfacePixelFormat(Platform::Desktop::GetXVideoCalls(), connection, &format), E_FAIL);
    EXPECT_EQ(GetSurfacePixelFormat(Platform::Desktop::GetXVideoCalls(), nullptr, &format), E_FAIL);
    Platform::Desktop::GetXVideoCalls().CloseDisplay(connection);
}

// A recording server of the test's making with a connection to it.
class PlayedServerTest : public ::testing::Test {
protected:
    // m_xv is built before this body runs, so the connection is made on this recording server. The
    // destructor body closes the connection before the members, including m_xv, are destroyed.
    PlayedServerTest() { m_connection = Calls().OpenDisplay(); }
    ~PlayedServerTest() override { Calls().CloseDisplay(m_connection); }

    static const Platform::Desktop::SXVideoCalls& Calls() { return Platform::Desktop::GetXVideoCalls(); }

    RecordingXVideo m_xv;
    Platform::Desktop::SXvConnection* m_connection = nullptr;
};

using DriverCapsTest = PlayedServerTest;

TEST_F(DriverCapsTest, EveryAdaptorIsListedAndOnlyOnesThatShowImagesAreAskedForTheKey)
{
    // This gives a capture adaptor, an image adaptor with no ports and a two-port image adaptor.
    m_xv.adaptors = {{32, 1, false}, {48, 0, true}, {64, 2, true}};
    m_xv.calls.clear();
    SDriverCaps caps;
    ASSERT_EQ(GetDriverCaps(Calls(), m_connection, &caps), S_OK);
    ASSERT_EQ(caps.adaptors.size(), 3u);
    EXPECT_EQ(caps.adaptors[2].adaptor.basePort, 64u);
    EXPECT_EQ(caps.adaptors[2].adaptor.numPorts, 2u);
    EXPECT_FALSE(caps.adaptors[0].colourKey);
    EXPECT_FALSE(caps.adaptors[1].colourKey);
    EXPECT_TRUE(caps.adaptors[2].colourKey);
    // Only the adaptor at 64, which puts images and has ports, is asked about the colour key. That
    // one question is the only call after the listing.
    EXPECT_EQ(m_xv.calls, (std::vector<std::string>{"QueryAdaptors", "HasAttribute 64 XV_COLORKEY"}));

    m_xv.adaptorsListed = false;
    // If the adaptors cannot be listed, or there is no connection, GetDriverCaps fails.
    EXPECT_EQ(GetDriverCaps(Calls(), m_connection, &caps), E_FAIL);
    EXPECT_EQ(GetDriverCaps(Calls(), nullptr, &caps), E_FAIL);
}

// The comparison covers all six fields of SOverlayCaps, so a stale field left from the prefilled
// record fails the check.
bool operator==(const SOverlayCaps& a, const SOverlayCaps& b)
{
    return a.overlay == b.overlay && a.stretch == b.stretch && a.destKey == b.destKey &&
           a.colorControls == b.colorControls && a.basePort == b.basePort && a.numPorts == b.numPorts;
}

// Each row sets the expected overlay, stretch, destKey, colorControls, basePort and numPorts. The
// adaptor chosen is the first keyed one that puts images and has ports. If there is none, the
// first image adaptor serves without a key. Only colour controls the port can read are counted in
// colorControls.
TEST(OverlayCaps, TheAdaptorAndWhatItDoesForTheFramesComeFromTheServer)
{
    const struct {
        const char* what;
        std::function<void(RecordingXVideo&)> server;
        SOverlayCaps caps;
    } cases[] = {
        {"a keyed adaptor that stretches, with brightness and hue",
         [](RecordingXVideo& xv) {
             xv.readable = {{"XV_BRIGHTNESS", {-1000, 1000, 0}}, {"XV_HUE", {-180, 180, 0}}};
         },
         {true, true, true, kColorBrightness | kColorHue, 64, 2}},
        {"a capture adaptor and one without ports come first",
         [](RecordingXVideo& xv) {
             xv.adaptors = {{32, 1, false}, {48, 0, true}, {64, 2, true}};
         },
         {true, true, true, 0, 64, 2}},
        {"an unkeyed adaptor gives way to the first keyed one after it",
         [](RecordingXVideo& xv) {
             xv.adaptors = {{64, 1, true}, {80, 1, true}, {96, 1, true}};
             // Port 64 is given no attributes, so the adaptor at 64 has no key and the one at 80
             // is chosen.
             xv.portAttributes = {{64, {}}};
         },
         {true, true, true, 0, 80, 1}},
        {"without a keyed adaptor the first serves",
         [](RecordingXVideo& xv) {
             xv.adaptors = {{64, 1, true}, {80, 1, true}};
             xv.attributes.clear();
         },
         {true, true, false, 0, 64, 1}},
        {"an adaptor that does not stretch",
         [](RecordingXVideo& xv) { xv.stretches = false; },
         {true, false, true, 0, 64, 2}},
        {"only a capture adaptor",
         [](RecordingXVideo& xv) {
             xv.adaptors = {{32, 1, false}};
         },
         {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        RecordingXVideo xv;
        xv.adaptors = {{64, 2, true}};
        test.server(xv);
        Platform::Desktop::SXvConnection* connection = Platform::Desktop::GetXVideoCalls().OpenDisplay();
        // What a record held before goes.
        SOverlayCaps caps = {true, true, true, kColorGamma, 7, 7};
        // The 4x2 frame is to be stretched to the 1280x1024 root.
        EXPECT_EQ(GetOverlayCaps(Platform::Desktop::GetXVideoCalls(), connection, kWidth, kHeight, 1280, 1024, &caps),
                  S_OK);
        EXPECT_TRUE(caps == test.caps) << caps.overlay << caps.stretch << caps.destKey << " " << caps.colorControls
                                       << " " << caps.basePort << " " << caps.numPorts;
        Platform::Desktop::GetXVideoCalls().CloseDisplay(connection);
    }
    RecordingXVideo xv;
    // If the adaptors cannot be listed, GetOverlayCaps returns E_FAIL.
    xv.adaptorsListed = false;
    SOverlayCaps caps;
    Platform::Desktop::SXvConnection* connection = Platform::Desktop::GetXVideoCalls().OpenDisplay();
    EXPECT_EQ(GetOverlayCaps(Platform::Desktop::GetXVideoCalls(), connection, kWidth, kHeight, 1280, 1024, &caps),
              E_FAIL);
    Platform::Desktop::GetXVideoCalls().CloseDisplay(connection);
}

// A port that shows YV12, YUY2 and UYVY images.
class OverlaySurfaceTest : public PlayedServerTest {
protected:
    // The connection opened by the base class is cleared from the record, so each test sees only
    // its own surface calls.
    OverlaySurfaceTest() { m_xv.calls.clear(); }

    HRESULT Create(DWORD options, int backBuffers, EOverlayFormat format = EOverlayFormat::kUYVY)
    {
        // The image is made on port 64 at the 4x2 frame size, and the result goes to m_pImage for
        // TearDown to destroy.
        return CreateDDSurface(Calls(), m_connection, kPort, kWidth, kHeight, options, backBuffers, format, &m_pImage);
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's destructor, so the connection is still open while the
        // image is destroyed.
        if (m_pImage != nullptr)
            Calls().DestroyImage(m_connection, m_pImage);
    }

    Platform::Desktop::SXvImage* m_pImage = nullptr;
};

TEST_F(OverlaySurfaceTest, AnOverlayImageIsMadeInTheFormatAskedForAndClearedWhenAsked)
{
    // kSurfaceClear fills the new image with black in the requested format.
    ASSERT_EQ(Create(kSurfaceOverlay | kSurfaceFlip | kSurfaceClear, 1, EOverlayFormat::kYUY2), S_OK);
    ASSERT_NE(m_pImage, nullptr);
    EXPECT_EQ(m_xv.calls, (std::vector<std::string>{"ListImageFormats 64", "CreateImage 64 YUY2 4x2"}));
    EXPECT_EQ(m_xv.Row(1, 8), (std::vector<uint8_t>{16, 128, 16, 128, 16, 128, 16, 128}));
    Calls().DestroyImage(m_connection, m_pImage);

    // Uncleared, it holds what the server gave.
    ASSERT_EQ(Create(kSurfaceOverlay, 0), S_OK);
    EXPECT_EQ(m_xv.calls.back(), "CreateImage 64 UYVY 4x2");
    // Without the clear, the image keeps the 0xEE fill it was made with.
    EXPECT_EQ(m_xv.Row(0, 8), std::vector<uint8_t>(8, 0xEE));
}

// Each combination other than an overlay with at most one back buffer returns E_NOTIMPL, and a
// negative back-buffer count returns E_INVALIDARG. In every case the output pointer is set to
// null.
TEST_F(OverlaySurfaceTest, WhatTheOverlayCannotMakeIsRefusedWithoutAskingTheServer)
{
    const struct {
        const char* what;
        DWORD options;
        int backBuffers;
        HRESULT result;
    } cases[] = {
        {"the screen itself", kSurfacePrimary, 0, E_NOTIMPL},
        {"the screen with a back buffer", kSurfacePrimary | kSurfaceFlip, 1, E_NOTIMPL},
        {"a plain image", 0, 0, E_NOTIMPL},
        {"a flipping image that is no overlay", kSurfaceFlip, 1, E_NOTIMPL},
        {"a texture", kSurfaceTexture, 0, E_NOTIMPL},
        {"a texture with mip-maps", kSurfaceTexture | kSurfaceMipMaps, 0, E_NOTIMPL},
        {"a 3D device", kSurfaceOverlay | kSurface3DDevice, 0, E_NOTIMPL},
        {"a palette", kSurfaceOverlay | kSurfacePalette, 0, E_NOTIMPL},
        {"system memory", kSurfaceSystemMemory, 0, E_NOTIMPL},
        {"an overlay in system memory", kSurfaceOverlay | kSurfaceSystemMemory, 0, E_NOTIMPL},
        {"two back buffers", kSurfaceOverlay | kSurfaceFlip, 2, E_NOTIMPL},
        {"a negative count of back buffers", kSurfaceOverlay | kSurfaceFlip, -1, E_INVALIDARG},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // What the pointer held before goes.
        Platform::Desktop::SXvImage before;
        Platform::Desktop::SXvImage* image = &before;
        EXPECT_EQ(CreateDDSurface(Calls(), m_connection, kPort, kWidth, kHeight, test.options, test.backBuffers,
                                  EOverlayFormat::kUYVY, &image),
                  test.result);
        EXPECT_EQ(image, nullptr);
    }
    const DWORD overlay = kSurfaceOverlay | kSurfaceFlip | kSurfaceClear;
    // A null connection, port 0 or a zero width is rejected before any server call, as the empty
    // record below shows.
    EXPECT_EQ(CreateDDSurface(Calls(), nullptr, kPort, kWidth, kHeight, overlay, 1, EOverlayFormat::kUYVY, &m_pImage),
              E_INVALIDARG);
    EXPECT_EQ(CreateDDSurface(Calls(), m_connection, 0, kWidth, kHeight, overlay, 1, EOverlayFormat::kUYVY, &m_pImage),
              E_INVALIDARG);
    EXPECT_EQ(CreateDDSurface(Calls(), m_connection, kPort, 0, kHeight, overlay, 1, EOverlayFormat::kUYVY, &m_pImage),
              E_INVALIDARG);
    EXPECT_TRUE(m_xv.calls.empty());

    // A format the port does not show, and an image the server does not make.
    m_xv.formats = {RecordingXVideo::kYV12, RecordingXVideo::kYUY2};
    // UYVY is asked for but not listed, so the call fails after only listing the formats.
    EXPECT_EQ(Create(overlay, 1), E_FAIL);
    EXPECT_EQ(m_xv.calls, (std::vector<std::string>{"ListImageFormats 64"}));
    m_xv.imagesMade = false;
    // YUY2 is listed, but the server makes no image, so the call fails and the pointer is left
    // null.
    EXPECT_EQ(Create(overlay, 1, EOverlayFormat::kYUY2), E_FAIL);
    EXPECT_EQ(m_pImage, nullptr);
}

// CreateYuvOverlay returns 0 when the image is UYVY, 1 when it is YUY2 and -1 when neither works.
// It tries UYVY first and moves on to YUY2 when UYVY is not listed or its image cannot be made. A
// format that is not listed is never asked for.
TEST_F(OverlaySurfaceTest, UyvyIsTriedFirstAndYuy2ServesWhereOnlyItCan)
{
    const struct {
        const char* what;
        std::vector<uint32_t> formats;
        bool imagesMade;
        int index;
        std::vector<std::string> made;
    } cases[] = {
        {"both",
         {RecordingXVideo::kYV12, RecordingXVideo::kYUY2, RecordingXVideo::kUYVY},
         true,
         0,
         {"CreateImage 64 UYVY 4x2"}},
        {"YUY2 only", {RecordingXVideo::kYV12, RecordingXVideo::kYUY2}, true, 1, {"CreateImage 64 YUY2 4x2"}},
        {"neither", {RecordingXVideo::kYV12}, true, -1, {}},
        {"both listed, none made",
         {RecordingXVideo::kUYVY, RecordingXVideo::kYUY2},
         false,
         -1,
         {"CreateImage 64 UYVY 4x2", "CreateImage 64 YUY2 4x2"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        m_xv.formats = test.formats;
        m_xv.imagesMade = test.imagesMade;
        m_xv.calls.clear();
        EXPECT_EQ(CreateYuvOverlay(Calls(), m_connection, kPort, kWidth, kHeight, &m_pImage), test.index);
        std::vector<std::string> made;
        std::copy_if(m_xv.calls.begin(), m_xv.calls.end(), std::back_inserter(made),
                     [](const std::string& call) { return call.starts_with("CreateImage"); });
        EXPECT_EQ(made, test.made);
        EXPECT_EQ(m_pImage != nullptr, test.index >= 0);
        if (test.index < 0)
            continue;
        // Black in the format it was made in.
        EXPECT_EQ(m_xv.Row(1, 4), test.index == 0 ? (std::vector<uint8_t>{128, 16, 128, 16})
                                                  : (std::vector<uint8_t>{16, 128, 16, 128}));
        Calls().DestroyImage(m_connection, m_pImage);
        // The pointer is reset so TearDown does not destroy the same image again.
        m_pImage = nullptr;
    }
}

TEST_F(OverlaySurfaceTest, TheLockGivesTheFirstRowOfTheImageAndTheStepToTheNext)
{
    ASSERT_EQ(Create(kSurfaceOverlay | kSurfaceFlip, 1), S_OK);
    uint8_t* memory = nullptr;
    int pitch = 0;
    ASSERT_EQ(LockSurfaceMemory(m_pImage, &memory, &pitch), S_OK);
    // The pitch is the row's 8 bytes of data plus the server's padding.
    EXPECT_EQ(pitch, kWidth * 2 + RecordingXVideo::kRowPadding);
    memory[0] = 1;
    // Writes go straight into the server's image: one pitch past the start is row 1.
    memory[pitch + 7] = 2;
    EXPECT_EQ(m_xv.Byte(0, 0), 1);
    EXPECT_EQ(m_xv.Byte(1, 7), 2);

    // A null image, or one with no pixel memory, cannot be locked.
    EXPECT_EQ(LockSurfaceMemory(nullptr, &memory, &pitch), E_FAIL);
    Platform::Desktop::SXvImage noPixels;
    EXPECT_EQ(LockSurfaceMemory(&noPixels, &memory, &pitch), E_FAIL);
}

TEST(OverlayClearing, EveryColumnOfEveryRowTurnsBlackAndTheRowsEndsStay)
{
    // Three pixels: the odd last one has a macro-pixel of its own.
    std::vector<uint8_t> pixels(4 + 2 * 12, 0xEE);
    // In the expected bytes below, the first four bytes are left alone and each of the two rows
    // starts 12 bytes after the one before.
    Platform::Desktop::SXvImage image{pixels.data(), 4, 12, false, nullptr};
    ASSERT_EQ(ClearSurface(&image, EOverlayFormat::kUYVY, 3, 2), S_OK);
    // Two macro-pixels are cleared per row: one for pixels 0 and 1, and one for the odd pixel 2.
    // The last 4 bytes of the 12 stay 0xEE.
    const std::vector<uint8_t> uyvyRow = {128, 16, 128, 16, 128, 16, 128, 16, 0xEE, 0xEE, 0xEE, 0xEE};
    std::vector<uint8_t> expected = {0xEE, 0xEE, 0xEE, 0xEE};
    expected.insert(expected.end(), uyvyRow.begin(), uyvyRow.end());
    expected.insert(expected.end(), uyvyRow.begin(), uyvyRow.end());
    EXPECT_EQ(pixels, expected);

    // Clearing one row in YUY2 overwrites only the 8 data bytes of row 0.
    ASSERT_EQ(ClearSurface(&image, EOverlayFormat::kYUY2, 3, 1), S_OK);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 4, pixels.begin() + 12),
              (std::vector<uint8_t>{16, 128, 16, 128, 16, 128, 16, 128}));

    // A null image, or one without pixel memory, fails.
    EXPECT_EQ(ClearSurface(nullptr, EOverlayFormat::kUYVY, 3, 1), E_FAIL);
    Platform::Desktop::SXvImage noPixels;
    EXPECT_EQ(ClearSurface(&noPixels, EOverlayFormat::kUYVY, 3, 1), E_FAIL);
}

// A port with brightness, contrast, hue and gamma, and a saturation that can only be set.
class ColorControlTest : public ::testing::Test {
protected:
    ColorControlTest()
    {
        // XV_SATURATION is in the attribute list but has no readable range, so it can only be set.
        // The four readable controls carry their minimum, maximum and current value.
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
        // AdjustColorControl returns the mask of controls the port supports, whichever control is
        // moved.
        return AdjustColorControl(Platform::Desktop::GetXVideoCalls(), m_connection, kPort, controls, step);
    }
    // at() throws for an attribute the server does not read, which makes a typo in a test fail
    // loudly.
    int Value(const char* attribute) { return m_xv.readable.at(attribute).value; }

    // Saturation is left out because a control counts as supported only when its value can be
    // read.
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
    // Brightness and hue keep their values after the later steps move other controls.
    EXPECT_EQ(Value("XV_BRIGHTNESS"), -500);
    EXPECT_EQ(Value("XV_HUE"), 30);
}

TEST_F(ColorControlTest, AControlThePortLacksChangesNothing)
{
    m_xv.calls.clear();
    // Saturation can be set but not read, and sharpness is absent. Neither adjustment writes a
    // port attribute, and brightness keeps its 900.
    EXPECT_EQ(Adjust(kColorSaturation, 5), kSupported);
    EXPECT_EQ(Adjust(kColorSharpness, 5), kSupported);
    for (const std::string& call : m_xv.calls)
        EXPECT_EQ(call.find("SetPortAttribute"), std::string::npos) << call;
    EXPECT_EQ(Value("XV_BRIGHTNESS"), 900);
    // No overlay: no controls.
    EXPECT_EQ(AdjustColorControl(Platform::Desktop::GetXVideoCalls(), nullptr, kPort, kColorBrightness, 5), 0u);
    EXPECT_EQ(AdjustColorControl(Platform::Desktop::GetXVideoCalls(), m_connection, 0, kColorBrightness, 5), 0u);
    // Once no attribute can be read, no control is supported.
    m_xv.readable.clear();
    EXPECT_EQ(Adjust(kColorBrightness, 5), 0u);
}

}  // namespace
