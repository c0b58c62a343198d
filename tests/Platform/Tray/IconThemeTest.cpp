// Whether the desktop's icon themes have the tray's icon, and the name the tray item offers for it: trays
// that take the name first draw nothing for a name no theme has, not even the item's own pictures.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Tray/IconTheme.h"
#include "Platform/Tray/TrayIcon.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempFolder.h"

namespace {

using TestSupport::ScopedEnv;

// The folders where icon themes live, each in a temporary folder of the test's own: the data home, the
// home's ".icons" and one shared data folder.
class IconTheme : public ::testing::Test {
protected:
    TestSupport::TempFolder m_root{"icon-theme"};
    ScopedEnv m_home{"HOME", m_root.File("home")};
    ScopedEnv m_data{"XDG_DATA_HOME", m_root.File("data")};
    ScopedEnv m_shared{"XDG_DATA_DIRS", "relative/share:" + m_root.File("shared")};
};

TEST_F(IconTheme, HicolorHasTheIconInAnySizeAndContextOfAnyThemeFolder)
{
    struct SCase {
        const char* file;  // written below the test's folder; null: none
        const char* name;
        bool found;
    };
    const SCase cases[] = {
        {nullptr, "quillmere", false},
        {"data/icons/hicolor/48x48/apps/quillmere.png", "quillmere", true},
        {"home/.icons/hicolor/scalable/apps/quillmere.svg", "quillmere", true},
        {"shared/icons/hicolor/22x22/status/quillmere.xpm", "quillmere", true},
        // Another theme's icon, another picture format, a file beside the size folders, another icon.
        {"data/icons/Adwaita/48x48/apps/quillmere.png", "quillmere", false},
        {"data/icons/hicolor/48x48/apps/quillmere.ico", "quillmere", false},
        {"data/icons/hicolor/quillmere.png", "quillmere", false},
        {"data/icons/hicolor/48x48/apps/quillmere-settings.png", "quillmere", false},
        // A name is no path, even to an icon that is there.
        {"data/icons/hicolor/48x48/apps/quillmere.png", "../apps/quillmere", false},
        {"data/icons/hicolor/48x48/apps/quillmere.png", "", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.file != nullptr ? c.file : "(none)") + " for \"" + c.name + "\"");
        std::filesystem::remove_all(m_root.Path());
        std::filesystem::create_directories(m_root.Path());
        if (c.file != nullptr)
            m_root.Write(c.file, "picture");
        EXPECT_EQ(Platform::IsInIconTheme(c.name), c.found);
    }
}

// The item's "IconName" as a tray reads it, while the item answers on this thread.
std::string OfferedIconName(const std::string& address, Platform::TrayIcon& icon)
{
    std::string name = "(no answer)";
    const auto read = [&](sd_bus* bus) {
        char* text = nullptr;
        if (bus != nullptr && sd_bus_get_property_string(bus, icon.GetServiceName().c_str(), "/StatusNotifierItem",
                                                         "org.kde.StatusNotifierItem", "IconName", nullptr, &text) >= 0)
            name = text;
        free(text);
    };
    EXPECT_TRUE(TestSupport::CallWhileServing(address, read, [&] { icon.Process(); }));
    return name;
}

TEST_F(IconTheme, TheTrayItemOffersTheNameOnlyWhereAThemeHasTheIcon)
{
    TestSupport::PrivateSessionBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "dbus-daemon could not be started";
    Platform::TrayIcon::SDescription description;
    description.title = "Quillmere 3D Animated Wallpaper";
    description.iconName = "quillmere";
    description.icons = {{1, 1, {0xFF102030}}};
    const auto create = [&] {
        std::string error;
        return Platform::TrayIcon::Create(
            description, [] { return std::vector<Platform::STrayMenuItem>{}; }, [](unsigned) {}, error);
    };

    // The program copied alone into a folder: the tray draws the item's pictures.
    std::unique_ptr<Platform::TrayIcon> alone = create();
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(OfferedIconName(bus.Address(), *alone), "");
    alone.reset();

    m_root.Write("data/icons/hicolor/48x48/apps/quillmere.png", "picture");
    std::unique_ptr<Platform::TrayIcon> installed = create();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(OfferedIconName(bus.Address(), *installed), "quillmere");
}

}  // namespace
