// The tray icon on a private session bus: the test plays the tray's watcher and the menu's client.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Tray/TrayIcon.h"
#include "Support/PrivateSessionBus.h"
#include "Support/TempFolder.h"
#include "Support/WaitUntil.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// One entry of a layout as the client reads it.
struct SEntry {
    int id = 0;
    std::map<std::string, std::string> properties;  // every value as text
};

// Reads a{sv} into text values.
void ReadProperties(sd_bus_message* message, std::map<std::string, std::string>& properties)
{
    sd_bus_message_enter_container(message, 'a', "{sv}");
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* name = nullptr;
        sd_bus_message_read(message, "s", &name);
        const char* type = nullptr;
        sd_bus_message_peek_type(message, nullptr, &type);
        sd_bus_message_enter_container(message, 'v', type);
        if (std::string(type) == "s") {
            const char* text = nullptr;
            sd_bus_message_read(message, "s", &text);
            properties[name] = text;
        } else if (std::string(type) == "b") {
            int value = 0;
            sd_bus_message_read(message, "b", &value);
            properties[name] = value ? "true" : "false";
        } else {
            int32_t value = 0;
            sd_bus_message_read(message, "i", &value);
            properties[name] = std::to_string(value);
        }
        sd_bus_message_exit_container(message);
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
}

// GetLayout of the root: its children in order.
std::vector<SEntry> ReadLayout(sd_bus* bus, const std::string& service)
{
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::vector<SEntry> entries;
    if (sd_bus_call_method(bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout", &error, &reply,
                           "iias", 0, -1, 0) < 0) {
        ADD_FAILURE() << (error.message ? error.message : "GetLayout failed");
        sd_bus_error_free(&error);
        return entries;
    }
    uint32_t revision = 0;
    sd_bus_message_read(reply, "u", &revision);
    sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
    int32_t root = -1;
    sd_bus_message_read(reply, "i", &root);
    EXPECT_EQ(root, 0);
    std::map<std::string, std::string> rootProperties;
    ReadProperties(reply, rootProperties);
    EXPECT_EQ(rootProperties["children-display"], "submenu");
    sd_bus_message_enter_container(reply, 'a', "v");
    while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
        sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
        SEntry entry;
        sd_bus_message_read(reply, "i", &entry.id);
        ReadProperties(reply, entry.properties);
        sd_bus_message_skip(reply, "av");
        sd_bus_message_exit_container(reply);
        sd_bus_message_exit_container(reply);
        entries.push_back(entry);
    }
    sd_bus_message_unref(reply);
    return entries;
}

class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_bus.Running())
            GTEST_SKIP() << "dbus-daemon could not be started";
        m_watcherBus = TestSupport::ConnectToBus(m_bus.Address());
        ASSERT_NE(m_watcherBus, nullptr);
        ASSERT_TRUE(m_watcher.Start(m_watcherBus));
    }
    void TearDown() override
    {
        m_watcher.Stop();
        sd_bus_flush_close_unref(m_watcherBus);
    }

    // Runs the client's calls on a thread of their own while the icon answers on this one.
    void AsClient(const std::function<void(sd_bus*)>& calls, Platform::TrayIcon& icon)
    {
        EXPECT_TRUE(TestSupport::CallWhileServing(m_bus.Address(), calls, [&] { icon.Process(); }));
    }

    TestSupport::PrivateSessionBus m_bus;
    TestSupport::TrayWatcher m_watcher;
    sd_bus* m_watcherBus = nullptr;
};

TEST_F(TrayIconTest, RegistersWithTheWatcherAndServesItsMenuAndClicks)
{
    std::vector<Platform::STrayMenuItem> menu = {
        {"Start", 1002, false},
        {"Stop", 1003},
        {},
        {"Enable sounds", 1008, true, true, true},
        {"Run at startup", 1006, true, true, false},
        {},
        {"Exit", 1001},
    };
    std::vector<unsigned> clicks;
    std::string error;
    Platform::TrayIcon::SDescription description;
    description.id = "quillmere";
    description.title = "Quillmere 3D Animated Wallpaper";
    description.iconName = "quillmere";
    description.icons = {{2, 1, {0xFF102030, 0x80405060}}, {1, 2, {0x01020304, 0xFFFFFFFF}}};
    std::unique_ptr<Platform::TrayIcon> icon = Platform::TrayIcon::Create(
        description, [&] { return menu; }, [&](unsigned id) { clicks.push_back(id); }, error);
    ASSERT_NE(icon, nullptr) << error;
    EXPECT_EQ(error, "");
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !m_watcher.Items().empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(m_watcher.Items()[0], icon->GetServiceName());

    AsClient(
        [&](sd_bus* bus) {
            char* title = nullptr;
            sd_bus_get_property_string(bus, icon->GetServiceName().c_str(), "/StatusNotifierItem",
                                       "org.kde.StatusNotifierItem", "Title", nullptr, &title);
            EXPECT_STREQ(title, "Quillmere 3D Animated Wallpaper");
            free(title);
            // No folder of icons of its own (trays ask for it all the same).
            char* themePath = nullptr;
            EXPECT_GE(sd_bus_get_property_string(bus, icon->GetServiceName().c_str(), "/StatusNotifierItem",
                                                 "org.kde.StatusNotifierItem", "IconThemePath", nullptr, &themePath),
                      0);
            EXPECT_STREQ(themePath, "");
            free(themePath);
            sd_bus_message* pixmap = nullptr;
            ASSERT_GE(sd_bus_get_property(bus, icon->GetServiceName().c_str(), "/StatusNotifierItem",
                                          "org.kde.StatusNotifierItem", "IconPixmap", nullptr, &pixmap, "a(iiay)"),
                      0);
            int32_t width = 0, height = 0;
            const void* bytes = nullptr;
            size_t size = 0;
            sd_bus_message_enter_container(pixmap, 'a', "(iiay)");
            sd_bus_message_enter_container(pixmap, 'r', "iiay");
            sd_bus_message_read(pixmap, "ii", &width, &height);
            sd_bus_message_read_array(pixmap, 'y', &bytes, &size);
            EXPECT_EQ(width, 2);
            EXPECT_EQ(height, 1);
            const auto* data = static_cast<const uint8_t*>(bytes);
            EXPECT_EQ(std::vector<uint8_t>(data, data + size),
                      (std::vector<uint8_t>{0xFF, 0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60}));
            // Every size is offered.
            sd_bus_message_exit_container(pixmap);
            sd_bus_message_enter_container(pixmap, 'r', "iiay");
            sd_bus_message_read(pixmap, "ii", &width, &height);
            sd_bus_message_read_array(pixmap, 'y', &bytes, &size);
            EXPECT_EQ(width, 1);
            EXPECT_EQ(height, 2);
            data = static_cast<const uint8_t*>(bytes);
            EXPECT_EQ(std::vector<uint8_t>(data, data + size),
                      (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}));
            sd_bus_message_unref(pixmap);
            const std::vector<SEntry> layout = ReadLayout(bus, icon->GetServiceName());
            ASSERT_EQ(layout.size(), menu.size());
            EXPECT_EQ(layout[0].id, 1002);
            EXPECT_EQ(layout[0].properties.at("label"), "Start");
            EXPECT_EQ(layout[0].properties.at("enabled"), "false");
            EXPECT_EQ(layout[1].properties.at("enabled"), "true");
            EXPECT_EQ(layout[2].properties.at("type"), "separator");
            EXPECT_EQ(layout[3].properties.at("toggle-type"), "checkmark");
            EXPECT_EQ(layout[3].properties.at("toggle-state"), "1");
            EXPECT_EQ(layout[4].properties.at("toggle-state"), "0");
            EXPECT_NE(layout[2].id, layout[5].id);
            EXPECT_EQ(layout[6].id, 1001);
            // Clicks: on entries, on a greyed one, on a separator; one on an entry that is not there is refused.
            for (const int id : {1003, 1002, layout[2].id, 1008})
                EXPECT_GE(sd_bus_call_method(bus, icon->GetServiceName().c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                             "Event", nullptr, nullptr, "isvu", id, "clicked", "i", 0, 0u),
                          0);
            EXPECT_LT(sd_bus_call_method(bus, icon->GetServiceName().c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                         "Event", nullptr, nullptr, "isvu", 4242, "clicked", "i", 0, 0u),
                      0);
            sd_bus_call_method(bus, icon->GetServiceName().c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                               nullptr, nullptr, "isvu", 1001, "hovered", "i", 0, 0u);
        },
        *icon);
    EXPECT_EQ(clicks, (std::vector<unsigned>{1003, 1008}));

    // The menu is asked for again each time: the state of the moment shows.
    menu[0].enabled = true;
    menu[1].enabled = false;
    AsClient(
        [&](sd_bus* bus) {
            const std::vector<SEntry> layout = ReadLayout(bus, icon->GetServiceName());
            ASSERT_EQ(layout.size(), menu.size());
            EXPECT_EQ(layout[0].properties.at("enabled"), "true");
            EXPECT_EQ(layout[1].properties.at("enabled"), "false");
        },
        *icon);
}

// The menu of the wallpaper's kind, with its state of the moment.
std::vector<Platform::STrayMenuItem> WallpaperMenu(bool running)
{
    return {{"Start", 1002, !running}, {"Stop", 1003, running}, {}, {"Settings...", 1004}, {}, {"Exit", 1001}};
}

// An icon with the wallpaper's menu while it runs; its clicks are added to `clicks`.
std::unique_ptr<Platform::TrayIcon> MakeWallpaperIcon(std::vector<unsigned>& clicks)
{
    std::string error;
    std::unique_ptr<Platform::TrayIcon> icon = Platform::TrayIcon::Create(
        Platform::TrayIcon::SDescription(), [] { return WallpaperMenu(true); },
        [&clicks](unsigned id) { clicks.push_back(id); }, error);
    EXPECT_NE(icon, nullptr) << error;
    return icon;
}

// A call of the menu's interface; false, with the error's name in `error`, when the item refused it.
template <typename... Arguments>
bool CallMenu(sd_bus* bus, const std::string& service, const char* method, sd_bus_message** reply, std::string* error,
              const char* types, Arguments... arguments)
{
    sd_bus_error failure = SD_BUS_ERROR_NULL;
    const bool answered = sd_bus_call_method(bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", method,
                                             &failure, reply, types, arguments...) >= 0;
    if (error != nullptr)
        *error = failure.name != nullptr ? failure.name : "";
    sd_bus_error_free(&failure);
    return answered;
}

// Reads a list of ids (ai) from a reply.
std::vector<int32_t> ReadIds(sd_bus_message* reply)
{
    const void* ids = nullptr;
    size_t size = 0;
    sd_bus_message_read_array(reply, 'i', &ids, &size);
    const auto* first = static_cast<const int32_t*>(ids);
    return std::vector<int32_t>(first, first + size / sizeof(int32_t));
}

// The menu's interface of version 3 as GTK trays use it: grouped events and about-to-show calls, with the ids
// the item does not know in their answers, and single properties.
TEST_F(TrayIconTest, GroupedCallsClickAndNameTheIdsTheItemDoesNotKnow)
{
    std::vector<unsigned> clicks;
    std::unique_ptr<Platform::TrayIcon> icon = MakeWallpaperIcon(clicks);
    ASSERT_NE(icon, nullptr);
    const std::string service = icon->GetServiceName();
    AsClient(
        [&](sd_bus* bus) {
            uint32_t version = 0;
            sd_bus_get_property_trivial(bus, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Version", nullptr,
                                        'u', &version);
            EXPECT_EQ(version, 3u);
            sd_bus_message* reply = nullptr;
            // Known ids need no update of a menu that did not change; the unknown one is named.
            ASSERT_TRUE(CallMenu(bus, service, "AboutToShowGroup", &reply, nullptr, "ai", 2, 0, 4242));
            EXPECT_EQ(ReadIds(reply), std::vector<int32_t>{});
            EXPECT_EQ(ReadIds(reply), std::vector<int32_t>{4242});
            sd_bus_message_unref(reply);
            reply = nullptr;
            // A click on Stop, one on the greyed Start, and one on an entry that is not there.
            ASSERT_TRUE(CallMenu(bus, service, "EventGroup", &reply, nullptr, "a(isvu)", 3, 1003, "clicked", "i", 0, 0u,
                                 1002, "clicked", "i", 0, 0u, 4242, "clicked", "s", "", 0u));
            EXPECT_EQ(ReadIds(reply), std::vector<int32_t>{4242});
            sd_bus_message_unref(reply);
            reply = nullptr;
            // Nothing the item knows: refused as a whole.
            std::string refusal;
            EXPECT_FALSE(
                CallMenu(bus, service, "EventGroup", nullptr, &refusal, "a(isvu)", 1, 4242, "clicked", "i", 0, 0u));
            EXPECT_EQ(refusal, SD_BUS_ERROR_INVALID_ARGS);
            EXPECT_FALSE(CallMenu(bus, service, "AboutToShowGroup", nullptr, &refusal, "ai", 1, 4242));
            EXPECT_EQ(refusal, SD_BUS_ERROR_INVALID_ARGS);
            // One property of one entry.
            ASSERT_TRUE(CallMenu(bus, service, "GetProperty", &reply, nullptr, "is", 1004, "label"));
            const char* label = nullptr;
            sd_bus_message_read(reply, "v", "s", &label);
            EXPECT_STREQ(label, "Settings...");
            sd_bus_message_unref(reply);
            EXPECT_FALSE(CallMenu(bus, service, "GetProperty", nullptr, nullptr, "is", 1004, "no-such-property"));
            EXPECT_FALSE(CallMenu(bus, service, "GetProperty", nullptr, nullptr, "is", 4242, "label"));
        },
        *icon);
    EXPECT_EQ(clicks, std::vector<unsigned>{1003});

    // Both kinds of tray click an entry with the calls of their kind.
    for (const auto calls : {TestSupport::TrayMenuCalls::Grouped, TestSupport::TrayMenuCalls::Single}) {
        clicks.clear();
        AsClient([&](sd_bus* bus) { EXPECT_TRUE(TestSupport::ClickTrayMenuEntry(bus, service, 1004, calls)); }, *icon);
        EXPECT_EQ(clicks, std::vector<unsigned>{1004});
    }
}

// A tray keeps the menu it read: when the state changes (the wallpaper stopped), the item tells it to read
// the menu again, on its own and when the menu is about to show.
TEST_F(TrayIconTest, AMenuThatChangedIsAnnouncedToTheTrays)
{
    bool running = true;
    std::string error;
    std::unique_ptr<Platform::TrayIcon> icon = Platform::TrayIcon::Create(
        Platform::TrayIcon::SDescription(), [&] { return WallpaperMenu(running); }, [](unsigned) {}, error);
    ASSERT_NE(icon, nullptr) << error;
    const std::string service = icon->GetServiceName();
    sd_bus* tray = TestSupport::ConnectToBus(m_bus.Address());
    ASSERT_NE(tray, nullptr);
    std::vector<uint32_t> revisions;
    const auto updated = [](sd_bus_message* signal, void* user, sd_bus_error*) {
        uint32_t revision = 0;
        int32_t parent = -1;
        sd_bus_message_read(signal, "ui", &revision, &parent);
        EXPECT_EQ(parent, 0);
        static_cast<std::vector<uint32_t>*>(user)->push_back(revision);
        return 0;
    };
    ASSERT_GE(sd_bus_match_signal(tray, nullptr, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "LayoutUpdated",
                                  updated, &revisions),
              0);
    // Idle passes of the item and the tray until the tray has heard what `heard` asks for.
    const auto idleUntil = [&](const std::function<bool()>& heard) {
        return TestSupport::WaitUntil(
            [&] {
                icon->Process();
                while (sd_bus_process(tray, nullptr) > 0) {
                }
                return heard();
            },
            std::chrono::seconds(30));
    };
    AsClient([&](sd_bus* bus) { ReadLayout(bus, service); }, *icon);
    // The wallpaper stops: a few idle passes later the trays hear of it.
    running = false;
    EXPECT_TRUE(idleUntil([&] { return revisions.size() == 1; }));
    AsClient(
        [&](sd_bus* bus) {
            const std::vector<SEntry> layout = ReadLayout(bus, service);
            ASSERT_EQ(layout.size(), 6u);
            EXPECT_EQ(layout[0].properties.at("enabled"), "true");
            EXPECT_EQ(layout[1].properties.at("enabled"), "false");
        },
        *icon);
    // It starts again just before a tray shows the menu: the answers ask for the menu again until the tray
    // has read it, and the change is announced once.
    running = true;
    AsClient(
        [&](sd_bus* bus) {
            sd_bus_message* reply = nullptr;
            ASSERT_TRUE(CallMenu(bus, service, "AboutToShowGroup", &reply, nullptr, "ai", 1, 0));
            EXPECT_EQ(ReadIds(reply), std::vector<int32_t>{0});
            sd_bus_message_unref(reply);
            for (const bool read : {false, true}) {
                if (read)
                    ReadLayout(bus, service);
                ASSERT_TRUE(CallMenu(bus, service, "AboutToShow", &reply, nullptr, "i", 0));
                int update = -1;
                sd_bus_message_read(reply, "b", &update);
                EXPECT_EQ(update, read ? 0 : 1);
                sd_bus_message_unref(reply);
                reply = nullptr;
            }
        },
        *icon);
    EXPECT_TRUE(idleUntil([&] { return revisions.size() >= 2; }));
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_GT(revisions[1], revisions[0]);
    sd_bus_flush_close_unref(tray);
}

// A call of the menu's interface whose arguments `fill` appends; the name of the error it was refused with,
// or "" when it was answered.
std::string CallWithLists(sd_bus* bus, const std::string& service, const char* method,
                          const std::function<void(sd_bus_message*)>& fill, sd_bus_message** reply = nullptr)
{
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", method) < 0)
        return "not sent";
    fill(call);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int result = sd_bus_call(bus, call, 0, &error, reply);
    const std::string refusal = result >= 0 ? "" : error.name != nullptr ? error.name : "not answered";
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
    return refusal;
}

// Appends a list of property names (as).
void AppendNames(sd_bus_message* call, const std::vector<std::string>& names)
{
    sd_bus_message_open_container(call, 'a', "s");
    for (const std::string& name : names)
        sd_bus_message_append_basic(call, 's', name.c_str());
    sd_bus_message_close_container(call);
}

// Appends a list of ids (ai).
void AppendIds(sd_bus_message* call, const std::vector<int32_t>& ids)
{
    sd_bus_message_append_array(call, 'i', ids.data(), ids.size() * sizeof(int32_t));
}

// Appends a list of events (a(isvu)): each id with its kind.
void AppendEvents(sd_bus_message* call, const std::vector<std::pair<int32_t, const char*>>& events)
{
    sd_bus_message_open_container(call, 'a', "(isvu)");
    for (const auto& [id, kind] : events)
        sd_bus_message_append(call, "(isvu)", id, kind, "i", 0, 0u);
    sd_bus_message_close_container(call);
}

// A client that floods the item, or a broken tray: a list longer than any tray sends is refused as a whole
// before the item reads it all, whichever call carries it; a list at the bound is served.
TEST_F(TrayIconTest, ListsLongerThanAnyTraySendsAreRefusedAndOnesAtTheBoundServed)
{
    std::vector<unsigned> clicks;
    std::unique_ptr<Platform::TrayIcon> icon = MakeWallpaperIcon(clicks);
    ASSERT_NE(icon, nullptr);
    const std::string service = icon->GetServiceName();
    constexpr size_t bound = Platform::TrayIcon::kMaxClientListLength;
    constexpr size_t flood = 100000;
    struct SCase {
        const char* name;
        const char* method;
        std::function<void(sd_bus_message*)> fill;
    };
    const SCase cases[] = {
        {"layout, flooded names", "GetLayout",
         [&](sd_bus_message* call) {
             sd_bus_message_append(call, "ii", 0, -1);
             AppendNames(call, std::vector<std::string>(flood, "label"));
         }},
        {"layout, one name over", "GetLayout",
         [&](sd_bus_message* call) {
             sd_bus_message_append(call, "ii", 0, -1);
             AppendNames(call, std::vector<std::string>(bound + 1, "label"));
         }},
        {"group, one name over", "GetGroupProperties",
         [&](sd_bus_message* call) {
             AppendIds(call, {});
             AppendNames(call, std::vector<std::string>(bound + 1, "label"));
         }},
        {"group, one id over", "GetGroupProperties",
         [&](sd_bus_message* call) {
             AppendIds(call, std::vector<int32_t>(bound + 1, 1004));
             AppendNames(call, {});
         }},
        {"about to show, one id over", "AboutToShowGroup",
         [&](sd_bus_message* call) { AppendIds(call, std::vector<int32_t>(bound + 1, 4242)); }},
        {"events, flooded clicks on Settings...", "EventGroup",
         [&](sd_bus_message* call) {
             AppendEvents(call, {flood, {1004, "clicked"}});
         }},
    };
    AsClient(
        [&](sd_bus* bus) {
            for (const SCase& c : cases) {
                SCOPED_TRACE(c.name);
                EXPECT_EQ(CallWithLists(bus, service, c.method, c.fill), SD_BUS_ERROR_LIMITS_EXCEEDED);
            }
            // At the bound: the one name the entry has among many it has not.
            std::vector<std::string> asked(bound - 1, "toggle-state");
            asked.push_back("label");
            sd_bus_message* reply = nullptr;
            ASSERT_EQ(CallWithLists(
                          bus, service, "GetGroupProperties",
                          [&](sd_bus_message* call) {
                              AppendIds(call, {1004});
                              AppendNames(call, asked);
                          },
                          &reply),
                      "");
            SEntry entry;
            sd_bus_message_enter_container(reply, 'a', "(ia{sv})");
            sd_bus_message_enter_container(reply, 'r', "ia{sv}");
            sd_bus_message_read(reply, "i", &entry.id);
            ReadProperties(reply, entry.properties);
            sd_bus_message_unref(reply);
            EXPECT_EQ(entry.id, 1004);
            EXPECT_EQ(entry.properties, (std::map<std::string, std::string>{{"label", "Settings..."}}));
        },
        *icon);
    EXPECT_EQ(clicks, std::vector<unsigned>{});
}

// A tray that repeats a click in one call (each one would open the settings program) clicks once; other
// entries of the call are clicked as well, and the kind of event still counts.
TEST_F(TrayIconTest, ClicksOnOneEntryInOneCallAreOneClick)
{
    std::vector<unsigned> clicks;
    std::unique_ptr<Platform::TrayIcon> icon = MakeWallpaperIcon(clicks);
    ASSERT_NE(icon, nullptr);
    const std::string service = icon->GetServiceName();
    std::vector<std::pair<int32_t, const char*>> events = {{1004, "hovered"}, {4242, "clicked"}};
    events.resize(Platform::TrayIcon::kMaxClientListLength - 2, {1004, "clicked"});
    events.insert(events.end(), {{1003, "clicked"}, {4242, "clicked"}});
    AsClient(
        [&](sd_bus* bus) {
            sd_bus_message* reply = nullptr;
            ASSERT_EQ(
                CallWithLists(
                    bus, service, "EventGroup", [&](sd_bus_message* call) { AppendEvents(call, events); }, &reply),
                "");
            EXPECT_EQ(ReadIds(reply), std::vector<int32_t>{4242});
            sd_bus_message_unref(reply);
            // The next call is a click of its own.
            ASSERT_EQ(CallWithLists(bus, service, "EventGroup",
                                    [&](sd_bus_message* call) {
                                        AppendEvents(call, {{1004, "clicked"}});
                                    }),
                      "");
        },
        *icon);
    EXPECT_EQ(clicks, (std::vector<unsigned>{1004, 1003, 1004}));
}

// Sends `count` clicks on Stop without asking for answers, so that nothing slows the sender down but the bus.
void SendClicks(sd_bus* bus, const std::string& service, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        sd_bus_call_method_async(bus, nullptr, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event", nullptr,
                                 nullptr, "isvu", 1003, "clicked", "i", 0, 0u);
    sd_bus_flush(bus);
}

// Two clients that send calls without pause: each pass of the item answers at most its share and returns;
// the calls of a client that wait are served in the end, those beyond them are dropped.
TEST_F(TrayIconTest, ClientsSendingWithoutPauseLeaveEachPassItsShare)
{
    std::vector<unsigned> clicks;
    std::unique_ptr<Platform::TrayIcon> icon = MakeWallpaperIcon(clicks);
    ASSERT_NE(icon, nullptr);
    const std::string service = icon->GetServiceName();
    constexpr size_t callsEach = 500;
    std::atomic<int> sent = 0;
    std::atomic<bool> served = false;
    const auto flood = [&] {
        sd_bus* bus = TestSupport::ConnectToBus(m_bus.Address());
        SendClicks(bus, service, callsEach);
        ++sent;
        TestSupport::WaitUntil([&] { return served.load(); }, std::chrono::seconds(60));
        sd_bus_flush_close_unref(bus);
    };
    std::thread first(flood), second(flood);
    size_t most = 0;
    // Until a pass finds nothing to serve once both have sent all and each has had its waiting calls served.
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            const size_t before = clicks.size();
            icon->Process();
            most = std::max(most, clicks.size() - before);
            return sent == 2 && clicks.size() == before && clicks.size() >= 2 * Platform::TrayIcon::kMaxWaitingCalls;
        },
        std::chrono::seconds(60)));
    served = true;
    first.join();
    second.join();
    EXPECT_LE(clicks.size(), 2 * callsEach);
    EXPECT_LE(most, size_t(Platform::TrayIcon::kMessagesPerProcess));
}

// A client's calls beyond those that wait for their turn are refused at once, with the reason; those that
// wait are served in the coming passes.
TEST_F(TrayIconTest, CallsOfAClientBeyondThoseThatWaitAreRefused)
{
    std::vector<unsigned> clicks;
    std::unique_ptr<Platform::TrayIcon> icon = MakeWallpaperIcon(clicks);
    ASSERT_NE(icon, nullptr);
    const std::string service = icon->GetServiceName();
    constexpr size_t waiting = Platform::TrayIcon::kMaxWaitingCalls;
    constexpr size_t beyond = 36;
    struct SAnswers {
        std::atomic<size_t> taken = 0;
        std::atomic<size_t> refused = 0;
        std::vector<std::string> refusals;  // read once the client has ended
    } answers;
    const auto answered = [](sd_bus_message* reply, void* user, sd_bus_error*) {
        auto* answers = static_cast<SAnswers*>(user);
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        if (error != nullptr) {
            answers->refusals.emplace_back(error->name);
            ++answers->refused;
        } else {
            ++answers->taken;
        }
        return 0;
    };
    std::atomic<bool> served = false;
    std::thread client([&] {
        sd_bus* bus = TestSupport::ConnectToBus(m_bus.Address());
        for (size_t i = 0; i < waiting + beyond; ++i)
            sd_bus_call_method_async(bus, nullptr, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                     answered, &answers, "isvu", 1003, "clicked", "i", 0, 0u);
        TestSupport::WaitUntil(
            [&] {
                while (sd_bus_process(bus, nullptr) > 0) {
                }
                return served.load();
            },
            std::chrono::seconds(60));
        sd_bus_flush_close_unref(bus);
    });
    // The refusals come without a pass of the item.
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return answers.refused == beyond; }, std::chrono::seconds(30)));
    EXPECT_EQ(clicks.size(), 0u);
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            icon->Process();
            return answers.taken == waiting;
        },
        std::chrono::seconds(60)));
    served = true;
    client.join();
    EXPECT_EQ(clicks.size(), waiting);
    EXPECT_EQ(answers.refusals, std::vector<std::string>(beyond, SD_BUS_ERROR_LIMITS_EXCEEDED));
}

// Up to three clients send far more clicks than a pass serves while a tray opens the menu: the item serves
// the clients in turn, so the tray's GetLayout waits for a pass or two, not behind the floods' backlog.
TEST_F(TrayIconTest, ATraysCallIsAnsweredInItsTurnWhileOtherClientsFlood)
{
    std::atomic<size_t> clicks = 0;
    std::string error;
    std::unique_ptr<Platform::TrayIcon> icon = Platform::TrayIcon::Create(
        Platform::TrayIcon::SDescription(), [] { return WallpaperMenu(true); }, [&](unsigned) { ++clicks; }, error);
    ASSERT_NE(icon, nullptr) << error;
    const std::string service = icon->GetServiceName();
    std::atomic<bool> stop = false;
    // Each flood sends some 5,000 calls a second, in bursts: the three send four times what the item's
    // passes serve, every 16 ms. Under the sanitizers, whose allocator slows the bus's reading down most, 2,000.
    const std::chrono::milliseconds burstInterval(kSanitized ? 50 : 20);
    const auto flood = [&] {
        sd_bus* bus = TestSupport::ConnectToBus(m_bus.Address());
        while (!stop) {
            SendClicks(bus, service, 100);
            std::this_thread::sleep_for(burstInterval);
        }
        sd_bus_flush_close_unref(bus);
    };
    // For each number of floods, how long the tray's GetLayout took and how many clicks were served meanwhile.
    struct SWait {
        size_t floods;
        bool answered;
        std::chrono::duration<double> time;
        size_t clicksServed;
    };
    std::vector<SWait> waits;
    std::atomic<bool> done = false;
    std::thread tray([&] {
        sd_bus* bus = TestSupport::ConnectToBus(m_bus.Address());
        std::vector<std::thread> floods;
        for (size_t count = 1; count <= 3; ++count) {
            floods.emplace_back(flood);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            for (int ask = 0; ask < 3; ++ask) {
                const size_t before = clicks;
                const auto start = std::chrono::steady_clock::now();
                sd_bus_message* call = nullptr;
                sd_bus_message* reply = nullptr;
                sd_bus_message_new_method_call(bus, &call, service.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                               "GetLayout");
                sd_bus_message_append(call, "iias", 0, -1, 0);
                const bool answered = sd_bus_call(bus, call, 5'000'000, nullptr, &reply) >= 0;
                waits.push_back({count, answered, std::chrono::steady_clock::now() - start, clicks - before});
                sd_bus_message_unref(call);
                sd_bus_message_unref(reply);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        stop = true;
        for (std::thread& flood : floods)
            flood.join();
        sd_bus_flush_close_unref(bus);
        done = true;
    });
    // The item's passes at the pace of frames.
    while (!done) {
        icon->Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    tray.join();
    // The bounds of a plain build, in time and in the passes the call waited; the sanitizers slow the item's
    // reading and every pass down.
    const double seconds = kSanitized ? 2.0 : 0.5;
    const size_t passes = kSanitized ? 16 : 4;
    for (const SWait& wait : waits) {
        SCOPED_TRACE(std::to_string(wait.floods) + " floods");
        EXPECT_TRUE(wait.answered);
        EXPECT_LE(wait.time.count(), seconds);
        EXPECT_LE(wait.clicksServed, passes * Platform::TrayIcon::kMessagesPerProcess);
    }
}

// An icon without menu entries, made on the test's bus.
std::unique_ptr<Platform::TrayIcon> MakeIcon()
{
    Platform::TrayIcon::SDescription description;
    description.title = "Quillmere 3D Animated Wallpaper";
    description.iconName = "quillmere";
    std::string error;
    return Platform::TrayIcon::Create(
        description, [] { return std::vector<Platform::STrayMenuItem>{}; }, [](unsigned) {}, error);
}

TEST_F(TrayIconTest, ABalloonIsADesktopNotificationAndTheNextTakesItsPlace)
{
    sd_bus* serverBus = TestSupport::ConnectToBus(m_bus.Address());
    TestSupport::NotificationServer server;
    ASSERT_TRUE(server.Start(serverBus));
    std::unique_ptr<Platform::TrayIcon> icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    std::vector<std::string> failures;
    const auto failed = [&](const std::string& reason) { failures.push_back(reason); };
    icon->ShowBalloon("Quillmere 3D Animated Wallpaper", "Wallpaper has been stopped.", 3000, failed);
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            icon->Process();
            return server.Shown().size() == 1;
        },
        std::chrono::seconds(30)));
    // The second is sent once the first's answer (its id) is in: a call of a client that comes after it.
    AsClient([&](sd_bus* bus) { ReadLayout(bus, icon->GetServiceName()); }, *icon);
    icon->ShowBalloon("Title", "Text", 1500, failed);
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            icon->Process();
            return server.Shown().size() == 2;
        },
        std::chrono::seconds(30)));
    const auto shown = server.Shown();
    EXPECT_EQ(shown[0].application, "Quillmere 3D Animated Wallpaper");
    EXPECT_EQ(shown[0].summary, "Quillmere 3D Animated Wallpaper");
    EXPECT_EQ(shown[0].body, "Wallpaper has been stopped.");
    EXPECT_EQ(shown[0].milliseconds, 3000);
    EXPECT_EQ(shown[0].replaces, 0u);
    EXPECT_EQ(shown[1].summary, "Title");
    EXPECT_EQ(shown[1].milliseconds, 1500);
    EXPECT_EQ(shown[1].replaces, 41u);
    EXPECT_TRUE(failures.empty());
    server.Stop();
    icon.reset();
    sd_bus_flush_close_unref(serverBus);
}

TEST_F(TrayIconTest, ABalloonWithoutANotificationServiceSaysWhy)
{
    // Nothing installed on the machine (a notification daemon) answers in the service's place: the test's
    // bus knows of no service it could start. Asked on a connection of its own: the watcher's thread serves its.
    sd_bus* asking = TestSupport::ConnectToBus(m_bus.Address());
    ASSERT_NE(asking, nullptr);
    sd_bus_message* reply = nullptr;
    const int asked = sd_bus_call_method(asking, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "ListActivatableNames", nullptr, &reply, "");
    sd_bus_flush_close_unref(asking);
    ASSERT_GE(asked, 0);
    char** names = nullptr;
    sd_bus_message_read_strv(reply, &names);
    sd_bus_message_unref(reply);
    std::vector<std::string> activatable;
    for (char** name = names; name != nullptr && *name != nullptr; ++name) {
        activatable.emplace_back(*name);
        free(*name);
    }
    free(names);
    EXPECT_EQ(activatable, std::vector<std::string>{"org.freedesktop.DBus"});

    std::unique_ptr<Platform::TrayIcon> icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    std::string reason;
    icon->ShowBalloon("Title", "Text", 3000, [&](const std::string& why) { reason = why; });
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            icon->Process();
            return !reason.empty();
        },
        std::chrono::seconds(30)));
    EXPECT_NE(reason.find("org.freedesktop.Notifications"), std::string::npos) << reason;
}

TEST_F(TrayIconTest, ARestartedWatcherIsToldOfTheItemAgain)
{
    std::unique_ptr<Platform::TrayIcon> icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    ASSERT_EQ(m_watcher.Items(), std::vector<std::string>{icon->GetServiceName()});
    // The panel ends: its connection and with it the watcher's name go.
    m_watcher.Stop();
    sd_bus_flush_close_unref(m_watcherBus);
    m_watcherBus = nullptr;
    icon->Process();
    // A new panel starts its own watcher.
    m_watcherBus = TestSupport::ConnectToBus(m_bus.Address());
    TestSupport::TrayWatcher restarted;
    ASSERT_TRUE(restarted.Start(m_watcherBus));
    EXPECT_TRUE(TestSupport::WaitUntil(
        [&] {
            icon->Process();
            return restarted.Items() == std::vector<std::string>{icon->GetServiceName()};
        },
        std::chrono::seconds(30)));
    restarted.Stop();
}

TEST(TrayIconWithoutBus, IsNotMadeAndSaysWhy)
{
    TestSupport::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    std::string error;
    EXPECT_EQ(Platform::TrayIcon::Create(
                  Platform::TrayIcon::SDescription(), [] { return std::vector<Platform::STrayMenuItem>{}; },
                  [](unsigned) {}, error),
              nullptr);
    EXPECT_NE(error, "");
}

}  // namespace
