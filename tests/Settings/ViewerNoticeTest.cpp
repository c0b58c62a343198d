// The reload notice reaches every viewer listening in the user's channel folder, and nothing else.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "SettingsFixture.h"
#include "settings/ViewerNotice.h"

namespace SettingsTests {
namespace {

class ViewerNoticeTest : public ::testing::Test {
protected:
    ViewerNoticeTest()
    {
        std::filesystem::create_directory(channel);
        chmod(channel.c_str(), 0700);
    }
    TestSupport::TempFolder m_runtime{"quillmere-runtime"};
    TestSupport::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.Path().c_str()};
    std::string channel = m_runtime.File("quillmere");
};

TEST_F(ViewerNoticeTest, EveryRunningViewerGetsTheNoticeAndStaleOnesAreSkipped)
{
    Listener wallpaper(channel + "/wallpaper.sock");
    Listener screensaver(channel + "/screensaver.sock");
    Listener crashed(channel + "/crashed.sock");
    Listener otherName(channel + "/viewer.socket");
    ASSERT_TRUE(wallpaper.Bound() && screensaver.Bound() && crashed.Bound() && otherName.Bound());
    crashed.Close();
    m_runtime.Write("quillmere/notes.sock", "not a socket");

    EXPECT_EQ(ViewerChannelFolder(), channel);
    NotifyViewerSettingsChanged();
    EXPECT_EQ(wallpaper.Receive(), "reload\n");
    EXPECT_EQ(screensaver.Receive(), "reload\n");
    EXPECT_EQ(SendReloadNotice(channel), 2);
}

TEST_F(ViewerNoticeTest, WithoutViewersOrAPrivateFolderNothingIsSent)
{
    EXPECT_EQ(SendReloadNotice(channel), 0);
    EXPECT_EQ(SendReloadNotice(m_runtime.File("missing")), 0);
    EXPECT_EQ(SendReloadNotice(""), 0);

    // A folder others may write to could hold anyone's sockets: it is not used.
    Listener viewer(channel + "/viewer.sock");
    ASSERT_TRUE(viewer.Bound());
    chmod(channel.c_str(), 0777);
    EXPECT_EQ(SendReloadNotice(channel), 0);
    chmod(channel.c_str(), 0700);
    // Nor is a link to a folder.
    std::filesystem::create_directory_symlink(channel, m_runtime.File("link"));
    EXPECT_EQ(SendReloadNotice(m_runtime.File("link")), 0);
    EXPECT_EQ(SendReloadNotice(channel), 1);

    // Without a runtime folder there is no channel.
    const TestSupport::ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(ViewerChannelFolder(), "");
    NotifyViewerSettingsChanged();
}

}  // namespace
}  // namespace SettingsTests
