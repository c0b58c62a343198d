// The wallpaper's overlay on the private X server: over a played video overlay the root shows the key colour
// while the overlay runs and the user's picture after; over the server's own (Xvfb offers the extension
// without an adaptor) the overlay cannot be set up and holds nothing.
#include "D3DApplication/DesktopWallpaper.h"
#include "Support/LogWatch.h"
#include "Support/RecordingXVideo.h"
#include "Support/VirtualDisplay.h"
#include "X11Desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace OverlayWallpaperTests {
namespace {

using TestSupport::RecordingXVideo;

constexpr unsigned long kGreen = 0x00FF00;

class OverlayWallpaperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestSupport::VirtualDisplay::s_running)
            GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
        ASSERT_TRUE(m_x11.Connected());
        m_x11.SetPicture(kGreen);
        // A single adaptor that offers port 64, which every recorded call below names; the picture
        // is set to green first so a restore can be told from the key colour.
        m_xv.adaptors = {{64, 1, true}};
    }

    // Matches a recorded call only as a whole string, arguments included.
    bool Called(const std::string& call) const
    {
        return std::find(m_xv.calls.begin(), m_xv.calls.end(), call) != m_xv.calls.end();
    }

    WallpaperTests::X11Desktop m_x11;
    RecordingXVideo m_xv;
};

TEST_F(OverlayWallpaperTest, TheRootShowsTheKeyColourWhileTheOverlayRunsAndTheUsersPictureAfter)
{
    CDesktopWallpaper wallpaper;
    wallpaper.SaveDesktopWallpaper();
    ASSERT_EQ(wallpaper.InitOverlay(2, 1), S_OK);
    EXPECT_TRUE(wallpaper.IsInitialized());
    EXPECT_TRUE(wallpaper.IsBackgroundColourReplaced());

    // Shader output (Y in red, V in green, U in blue) is only packed.
    wallpaper.SetYuvInput();
    // Two pixels with Y, V, U of 0x50, 0x20, 0x10 and 0x60, 0x30, 0x11.
    const uint32_t frame[2] = {0x00502010, 0x00603011};
    EXPECT_EQ(wallpaper.Render(frame), S_OK);
    // Packed as U, Y0, V, Y1 with chroma shared by the pair: U is 0x10 (0x10 and 0x11 averaged,
    // rounding down) and V is 0x28 (0x20 and 0x30 averaged).
    EXPECT_EQ(m_xv.Row(0, 4), (std::vector<uint8_t>{0x10, 0x50, 0x28, 0x60}));

    // Setting the key colour both programs the port and swaps the root's picture for one in the
    // key colour, after which the background no longer counts as replaced.
    EXPECT_EQ(wallpaper.SetKeyColour(), S_OK);
    EXPECT_TRUE(Called("SetPortAttribute 64 XV_COLORKEY 1048592"));
    EXPECT_TRUE(Called("PutImage 64 2x1 1280x1024"));
    EXPECT_EQ(m_x11.PictureColour(), kWallpaperKeyColour);
    EXPECT_FALSE(wallpaper.IsBackgroundColourReplaced());
    // Kept so that after the restore the test can check the X server no longer holds the
    // wallpaper's own picture.
    const unsigned long ours = m_x11.Picture();

    EXPECT_EQ(wallpaper.RestoreSavedWallpaper(), S_OK);
    EXPECT_EQ(m_x11.PictureColour(), kGreen);
    EXPECT_FALSE(m_x11.Keeps(ours));
    EXPECT_TRUE(wallpaper.IsBackgroundColourReplaced());

    EXPECT_EQ(wallpaper.ReleaseRenderers(), S_OK);
    EXPECT_TRUE(m_xv.HoldsNothing());
    EXPECT_EQ(wallpaper.Render(frame), E_FAIL);
}

TEST_F(OverlayWallpaperTest, AnOverlayThatCannotBeSetUpLeavesTheDesktopAlone)
{
    // With no port attributes on offer, InitOverlay fails before it changes anything.
    m_xv.attributes.clear();
    CDesktopWallpaper wallpaper;
    wallpaper.SaveDesktopWallpaper();
    EXPECT_EQ(wallpaper.InitOverlay(2, 1), E_FAIL);
    EXPECT_FALSE(wallpaper.IsInitialized());
    EXPECT_TRUE(m_xv.HoldsNothing());
    // Cleared so that the checks below see whether Render or SetKeyColour reach the XVideo layer
    // at all after the failed setup.
    m_xv.calls.clear();
    const uint32_t frame[2] = {};
    EXPECT_EQ(wallpaper.Render(frame), E_FAIL);
    EXPECT_EQ(wallpaper.SetKeyColour(), E_FAIL);
    EXPECT_TRUE(m_xv.calls.empty());
    EXPECT_EQ(m_x11.PictureColour(), kGreen);
}

TEST(OverlayRendererOnXvfb, WithoutAnAdaptorInitFailsWithTheCapsAndHoldsNothing)
{
    if (!TestSupport::VirtualDisplay::s_running)
        GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
    // Calls go through to the real X server, recorded on the way, so QueryAdaptors meets Xvfb's
    // empty adaptor list.
    RecordingXVideo xv(RecordingXVideo::kToXServer);
    TestSupport::LogWatch log;
    OverlayRenderer renderer;
    EXPECT_EQ(renderer.Init(640, 480), E_FAIL);
    EXPECT_FALSE(renderer.IsInitialized());
    EXPECT_EQ(log.Messages(),
              (std::vector<std::string>{"Initializing overlay desktop renderer.", "Direct draw initialized correctly.",
                                        "Bad overlay caps.", "Overlay.Enabled (false).", "Overlay.Stretch(false).",
                                        "Overlay.DestCKey(false)."}));
    // Init ends with CloseDisplay, so the display opened for the failed setup is not left open.
    EXPECT_EQ(xv.calls, (std::vector<std::string>{"OpenDisplay", "QueryExtension", "RootSize", "CreateRootContext",
                                                  "RootPixelFormat", "QueryAdaptors", "CloseDisplay"}));
    EXPECT_TRUE(xv.HoldsNothing());
}

}  // namespace
}  // namespace OverlayWallpaperTests
