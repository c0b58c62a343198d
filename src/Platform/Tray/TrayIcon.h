// The program's icon in the desktop's tray: a StatusNotifierItem on the session bus, registered with the
// tray's watcher, with its menu exported as a com.canonical.dbusmenu object, and the balloons it shows as
// desktop notifications. A thread of the item's own takes the bus's messages as they come, so that the bus
// keeps no backlog for it; the trays' calls are answered on the thread that calls Process: the menu is asked
// for when a tray shows it, and clicks and failed balloons are reported from there; a menu that changed since
// a tray read it is announced to the trays from there as well.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// One entry of the menu; an id of 0 is a separator.
struct STrayMenuItem {
    std::string text;
    unsigned id = 0;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;

    bool IsSeparator() const { return id == 0; }
    bool operator==(const STrayMenuItem&) const = default;
};

class TrayIcon {
public:
    // One picture of the icon: 0xAARRGGBB, top row first.
    struct SPixmap {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;
    };
    struct SDescription {
        std::string id;        // the item's id, stable across runs
        std::string title;     // shown as its title and tool tip
        std::string iconName;  // a name of the icon theme, offered only where a theme has it (IsInIconTheme)
        // The icon's own pictures, which trays prefer to the name: offered largest first, since some trays take
        // the first and scale it to their panel.
        std::vector<SPixmap> icons;
    };
    // The menu as it is now, and a click on one of its entries; clicks on one entry that a tray sends in one
    // call (EventGroup) are one click.
    using MenuSource = std::function<std::vector<STrayMenuItem>()>;
    using ClickHandler = std::function<void(unsigned id)>;

    // Connects to the session bus, exports the item and its menu, and registers with the watcher. Null,
    // with the reason in `error`, without a session bus; a missing watcher is only reported in `error`.
    static std::unique_ptr<TrayIcon> Create(const SDescription& description, MenuSource menu, ClickHandler clicked,
                                            std::string& error);
    virtual ~TrayIcon() = default;

    // The most messages of the bus one call of Process answers, and how long it goes on answering: clients
    // that send without pause leave the caller's frame all the same, and wait for the next call.
    static constexpr int kMessagesPerProcess = 64;
    static constexpr std::chrono::milliseconds kProcessTime{5};
    // The most calls of one client that wait for their turn; more are refused with
    // "org.freedesktop.DBus.Error.LimitsExceeded" (or dropped, when the client asked for no answer). A tray
    // has a handful out at a time.
    static constexpr size_t kMaxWaitingCalls = 64;
    // The most entries a client's list may hold (the property names, ids or events of one call); a longer
    // list is refused as a whole with "org.freedesktop.DBus.Error.LimitsExceeded". No tray sends nearly as
    // many for a menu of a dozen entries.
    static constexpr size_t kMaxClientListLength = 256;

    // Answers the calls that wait, up to the bounds above, serving the clients in turn: a call waits for one
    // call of each client ahead of it, however many more those clients sent. Never waits for a client. Also,
    // a few times a second, tells the trays that read the menu when it has changed since (LayoutUpdated), so
    // that an open menu shows the state of the moment. (A watcher that comes later, a restarted panel, is
    // told of the item at once.)
    virtual void Process() = 0;
    // Shows a desktop notification of the item (org.freedesktop.Notifications): the title, the text and how
    // long it stays, in milliseconds; a later one takes the earlier one's place. The answer comes in Process;
    // `failed` has the reason when no notification service took it.
    virtual void ShowBalloon(const std::string& title, const std::string& text, int milliseconds,
                             std::function<void(const std::string& reason)> failed) = 0;
    // The item's name on the bus, under which the watcher knows it.
    virtual std::string GetServiceName() const = 0;
};

}  // namespace Platform
