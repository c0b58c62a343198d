// The tray item's menu as GTK trays (xfce4-panel and others) build it: through libdbusmenu-gtk3, on the test's
// private session bus and virtual display.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <libdbusmenu-gtk/menu.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Tray/TrayIcon.h"
#include "Support/PrivateSessionBus.h"
#include "Support/VirtualDisplay.h"

namespace {

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new TestSupport::VirtualDisplay);

// Whether the item draws anything left of its label, where a check item shows its box and tick: dark pixels
// on the menu's light background.
bool DrawsIndicator(GtkWidget* item)
{
    GtkAllocation area, label;
    gtk_widget_get_allocation(item, &area);
    gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(item)), &label);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, area.width, area.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    gtk_widget_draw(item, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int dark = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < label.x - area.x && x < area.width; ++x) {
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(pixels + y * stride + x * 4);
            const int brightness = ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
            dark += brightness < 3 * 160 ? 1 : 0;
        }
    cairo_surface_destroy(surface);
    return dark > 0;
}

// What a GTK tray shows of one entry of the menu.
struct SShown {
    std::string label;
    bool separator = false;
    bool checkItem = false;
    bool active = false;
    bool radio = false;
    bool indicator = false;

    bool operator==(const SShown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SShown& shown)
{
    return out << "'" << shown.label << "'" << (shown.separator ? " separator" : "")
               << (shown.checkItem ? " check item" : "") << (shown.active ? " active" : "")
               << (shown.radio ? " radio" : "") << (shown.indicator ? " with indicator" : "");
}

std::vector<SShown> Shown(GtkWidget* menu)
{
    std::vector<SShown> shown;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child != nullptr; child = child->next) {
        GtkWidget* widget = GTK_WIDGET(child->data);
        SShown entry;
        entry.separator = GTK_IS_SEPARATOR_MENU_ITEM(widget);
        if (!entry.separator && gtk_menu_item_get_label(GTK_MENU_ITEM(widget)) != nullptr)
            entry.label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        entry.checkItem = GTK_IS_CHECK_MENU_ITEM(widget);
        if (entry.checkItem) {
            entry.active = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
            entry.radio = gtk_check_menu_item_get_draw_as_radio(GTK_CHECK_MENU_ITEM(widget));
            entry.indicator = gtk_widget_get_mapped(widget) && DrawsIndicator(widget);
        }
        shown.push_back(entry);
    }
    g_list_free(children);
    return shown;
}

// The menu item of the entry labelled `label`.
GtkWidget* FindItem(GtkWidget* menu, const std::string& label)
{
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child != nullptr; child = child->next)
        if (GTK_IS_MENU_ITEM(child->data) && !GTK_IS_SEPARATOR_MENU_ITEM(child->data) &&
            gtk_menu_item_get_label(GTK_MENU_ITEM(child->data)) == label)
            found = GTK_WIDGET(child->data);
    g_list_free(children);
    return found;
}

// The three switches of the wallpaper's menu show as check boxes with their state, the commands as plain
// entries: when the menu is first read, after a click through the menu, and after the state changed
// elsewhere and the item announced it.
TEST(GtkTrayMenu, ShowsEachSwitchAsACheckBoxInItsState)
{
    if (!TestSupport::VirtualDisplay::s_running)
        GTEST_SKIP() << TestSupport::VirtualDisplay::s_skipReason;
    TestSupport::PrivateTray session;
    if (!session.bus.Running())
        GTEST_SKIP() << "dbus-daemon could not be started";
    ASSERT_TRUE(session.StartWatcher());
    // No accessibility bus on the test's own session bus.
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The menu's library talks over GLib's shared connection to the session bus, which ends the program when
    // its bus goes away: the test's bus goes with the test.
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(connection, nullptr);
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    bool sounds = true, music = false, autostart = false;
    const auto menuNow = [&] {
        return std::vector<Platform::STrayMenuItem>{{"Start", 1002, false},
                                                    {"Stop", 1003},
                                                    {},
                                                    {"Enable sounds", 1008, true, true, sounds},
                                                    {"Enable music", 1009, true, true, music},
                                                    {},
                                                    {"Start with the desktop session", 1006, true, true, autostart},
                                                    {},
                                                    {"Exit", 1001}};
    };
    std::string error;
    std::unique_ptr<Platform::TrayIcon> icon = Platform::TrayIcon::Create(
        Platform::TrayIcon::SDescription(), menuNow,
        [&](unsigned id) {
            if (id == 1009)
                music = !music;
        },
        error);
    ASSERT_NE(icon, nullptr) << error;
    DbusmenuGtkMenu* built =
        dbusmenu_gtkmenu_new(const_cast<char*>(icon->GetServiceName().c_str()), const_cast<char*>("/MenuBar"));
    GtkWidget* menu = GTK_WIDGET(built);
    g_object_ref_sink(built);
    // The tray's own loop and the item's passes, until `done` or 30 s.
    const auto runUntil = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            icon->Process();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    const auto expected = [&] {
        const auto command = [](const char* label) { return SShown{label, false, true, false, false, false}; };
        const auto toggle = [](const char* label, bool on) { return SShown{label, false, true, on, false, true}; };
        const SShown separator{"", true};
        return std::vector<SShown>{command("Start"),
                                   command("Stop"),
                                   separator,
                                   toggle("Enable sounds", sounds),
                                   toggle("Enable music", music),
                                   separator,
                                   toggle("Start with the desktop session", autostart),
                                   separator,
                                   command("Exit")};
    };
    ASSERT_TRUE(runUntil([&] { return Shown(menu).size() == menuNow().size(); }));
    // Shown as the tray shows it, beside a window of the tray's.
    GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(panel);
    gtk_menu_popup_at_widget(GTK_MENU(menu), panel, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    EXPECT_TRUE(runUntil([&] { return Shown(menu) == expected(); })) << ::testing::PrintToString(Shown(menu));

    // A click on the music's switch through the menu: the item turns it on and the menu shows it.
    GtkWidget* musicItem = FindItem(menu, "Enable music");
    ASSERT_NE(musicItem, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(musicItem));
    EXPECT_TRUE(runUntil([&] { return music; }));
    EXPECT_TRUE(runUntil([&] { return Shown(menu) == expected(); })) << ::testing::PrintToString(Shown(menu));

    // The state changes elsewhere (the settings): the open menu follows.
    sounds = false;
    autostart = true;
    EXPECT_TRUE(runUntil([&] { return Shown(menu) == expected(); })) << ::testing::PrintToString(Shown(menu));

    gtk_menu_popdown(GTK_MENU(menu));
    gtk_widget_destroy(panel);
    g_object_unref(built);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_object_unref(connection);
}

}  // namespace
