#include "Platform/Tray/TrayIcon.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "Platform/Tray/IconTheme.h"

namespace Platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
// The bus tells whenever the watcher's name changes hands: a panel that starts or restarts.
constexpr const char* kWatcherOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";
// Separators have no command; they take ids from here on, out of the commands' way.
constexpr int kFirstSeparatorId = 100000;
// How often an idle pass looks whether the menu changed since the trays read it.
constexpr std::chrono::milliseconds kMenuCheckInterval{250};

// One entry of the menu as the trays know it: the root (id 0, no item) or an entry of the menu.
struct SMenuEntry {
    int id;
    const STrayMenuItem* item;
};

// The root and every entry with its id; separators take theirs in order from kFirstSeparatorId.
std::vector<SMenuEntry> MenuEntries(const std::vector<STrayMenuItem>& menu)
{
    std::vector<SMenuEntry> entries{{0, nullptr}};
    int separator = kFirstSeparatorId;
    for (const STrayMenuItem& item : menu)
        entries.push_back({item.IsSeparator() ? separator++ : int(item.id), &item});
    return entries;
}

const SMenuEntry* FindEntry(const std::vector<SMenuEntry>& entries, int id)
{
    const auto found = std::find_if(entries.begin(), entries.end(), [id](const SMenuEntry& e) { return e.id == id; });
    return found != entries.end() ? &*found : nullptr;
}

// One property of an entry: a text ('s'), a flag ('b') or a number ('i').
struct SProperty {
    const char* name;
    char type;
    std::string text;
    int number = 0;
};

// The properties of an entry; the root and a separator carry only what they are.
std::vector<SProperty> EntryProperties(const SMenuEntry& entry)
{
    const STrayMenuItem* item = entry.item;
    if (item == nullptr)
        return {{"children-display", 's', "submenu"}};
    if (item->IsSeparator())
        return {{"type", 's', "separator"}};
    std::vector<SProperty> properties{{"label", 's', item->text}, {"enabled", 'b', "", int(item->enabled)}};
    if (item->checkable) {
        properties.push_back({"toggle-type", 's', "checkmark"});
        properties.push_back({"toggle-state", 'i', "", item->checked ? 1 : 0});
    }
    return properties;
}

// Appends the property's value as a variant.
int AppendValue(sd_bus_message* reply, const SProperty& property)
{
    const char type[] = {property.type, '\0'};
    if (property.type == 's')
        return sd_bus_message_append(reply, "v", type, property.text.c_str());
    return sd_bus_message_append(reply, "v", type, property.number);
}

// Appends the entry's properties as a{sv}: those named, or all of them when no name is given.
int AppendProperties(sd_bus_message* reply, const SMenuEntry& entry, const std::vector<std::string>& names)
{
    int result = sd_bus_message_open_container(reply, 'a', "{sv}");
    for (const SProperty& property : EntryProperties(entry)) {
        if (result < 0)
            break;
        if (!names.empty() && std::find(names.begin(), names.end(), property.name) == names.end())
            continue;
        result = sd_bus_message_open_container(reply, 'e', "sv");
        if (result >= 0)
            result = sd_bus_message_append(reply, "s", property.name);
        if (result >= 0)
            result = AppendValue(reply, property);
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

// Refuses a client's list that is longer than any tray sends; the rest of it is not read.
int RefuseLongList(sd_bus_error* error)
{
    return sd_bus_error_setf(error, SD_BUS_ERROR_LIMITS_EXCEEDED,
                             "A list of the menu's calls holds at most %zu entries", TrayIcon::kMaxClientListLength);
}

// Reads the property names a client asks for (as), one at a time so that the time grows with the list's
// length alone; none means all.
int ReadNames(sd_bus_message* call, std::vector<std::string>& names, sd_bus_error* error)
{
    int result = sd_bus_message_enter_container(call, 'a', "s");
    const char* name = nullptr;
    while (result >= 0 && (result = sd_bus_message_read(call, "s", &name)) > 0) {
        if (names.size() == TrayIcon::kMaxClientListLength)
            return RefuseLongList(error);
        names.emplace_back(name);
    }
    return result < 0 ? result : sd_bus_message_exit_container(call);
}

// Reads a list of entry ids (ai).
int ReadIds(sd_bus_message* call, std::vector<int32_t>& ids, sd_bus_error* error)
{
    const void* data = nullptr;
    size_t size = 0;
    const int result = sd_bus_message_read_array(call, 'i', &data, &size);
    if (result >= 0 && size / sizeof(int32_t) > TrayIcon::kMaxClientListLength)
        return RefuseLongList(error);
    const auto* first = static_cast<const int32_t*>(data);
    if (result >= 0 && first != nullptr)
        ids.assign(first, first + size / sizeof(int32_t));
    return result;
}

// The answer to a call none of whose ids is an entry of the menu.
int ReplyUnknownIds(sd_bus_message* call, const std::vector<int32_t>& ids)
{
    std::string list;
    for (const int32_t id : ids)
        list += (list.empty() ? "" : ", ") + std::to_string(id);
    const std::string text = "No entry of the menu has the id " + list;
    return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "%s", text.c_str());
}

// Reads one event's id and kind (isvu); its data and time are not needed.
int ReadEvent(sd_bus_message* call, int32_t& id, const char*& kind)
{
    const int result = sd_bus_message_read(call, "is", &id, &kind);
    return result < 0 ? result : sd_bus_message_skip(call, "vu");
}

// One event of a grouped call; its kind points into the call.
struct SEvent {
    int32_t id = 0;
    const char* kind = nullptr;
};

// Reads the events of a grouped call (a(isvu)).
int ReadEvents(sd_bus_message* call, std::vector<SEvent>& events, sd_bus_error* error)
{
    int result = sd_bus_message_enter_container(call, 'a', "(isvu)");
    while (result >= 0 && (result = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
        if (events.size() == TrayIcon::kMaxClientListLength)
            return RefuseLongList(error);
        SEvent event;
        result = ReadEvent(call, event.id, event.kind);
        if (result >= 0)
            result = sd_bus_message_exit_container(call);
        if (result >= 0)
            events.push_back(event);
    }
    return result < 0 ? result : sd_bus_message_exit_container(call);
}

// Sends a reply that the caller filled; takes it over.
int SendReply(sd_bus_message* reply, int result)
{
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

// Answers with lists of entry ids (ai each), in their order.
int ReplyIds(sd_bus_message* call, std::initializer_list<const std::vector<int32_t>*> lists)
{
    sd_bus_message* reply = nullptr;
    int result = sd_bus_message_new_method_return(call, &reply);
    for (const std::vector<int32_t>* ids : lists)
        if (result >= 0)
            result = sd_bus_message_append_array(reply, 'i', ids->data(), ids->size() * sizeof(int32_t));
    return SendReply(reply, result);
}

class SdBusTrayIcon final : public TrayIcon {
public:
    SdBusTrayIcon(SDescription description, MenuSource menu, ClickHandler clicked)
        : m_description(std::move(description)), m_menu(std::move(menu)), m_clicked(std::move(clicked))
    {
        // Trays take the first picture or the largest: the largest leads, so that either is sharp.
        std::stable_sort(m_description.icons.begin(), m_description.icons.end(),
                         [](const SPixmap& a, const SPixmap& b) { return a.width * a.height > b.width * b.height; });
    }
    ~SdBusTrayIcon() override
    {
        if (m_reader.joinable()) {
            m_stopping = true;
            WakeReader();
            m_reader.join();
        }
        if (m_wake >= 0)
            close(m_wake);
        m_turns.clear();
        m_waiting.clear();
        sd_bus_slot_unref(m_arrivalSlot);
        sd_bus_slot_unref(m_itemSlot);
        sd_bus_slot_unref(m_menuSlot);
        sd_bus_slot_unref(m_watcherSlot);
        sd_bus_flush_close_unref(m_bus);
    }

    bool Open(std::string& error);
    void Process() override
    {
        if (m_bus == nullptr)
            return;
        std::vector<SBalloonFailure> failures;
        {
            const CallerTurn turn(*this);
            // A share of the waiting calls at a time: the rest wait for the next call.
            const auto start = std::chrono::steady_clock::now();
            for (int served = 0;
                 served < kMessagesPerProcess && std::chrono::steady_clock::now() - start < kProcessTime; ++served)
                if (!ServeNextTurn())
                    break;
            const auto now = std::chrono::steady_clock::now();
            if (now - m_lastMenuCheck >= kMenuCheckInterval) {
                m_lastMenuCheck = now;
                AnnounceMenuChange(m_menu());
            }
            failures.swap(m_balloonFailures);
        }
        for (SBalloonFailure& failure : failures)
            failure.failed(failure.reason);
    }
    std::string GetServiceName() const override { return m_serviceName; }
    void ShowBalloon(const std::string& title, const std::string& text, int milliseconds,
                     std::function<void(const std::string&)> failed) override;

private:
    // A balloon on its way to the notification service, until its answer comes.
    struct SBalloon {
        SdBusTrayIcon* icon;
        std::function<void(const std::string&)> failed;
    };
    // A balloon the notification service did not take, told in the next Process.
    struct SBalloonFailure {
        std::function<void(const std::string&)> failed;
        std::string reason;
    };
    // The bus for a call of the item's caller: the reading thread steps aside at its next message, and goes
    // on, told of what the caller left to send, when the caller is done.
    class CallerTurn {
    public:
        explicit CallerTurn(SdBusTrayIcon& icon) : m_icon(icon)
        {
            m_icon.m_callerWaiting = true;
            m_lock = std::unique_lock<std::mutex>(m_icon.m_busLock);
            m_icon.m_callerWaiting = false;
        }
        ~CallerTurn()
        {
            uint64_t unsent = 0;
            sd_bus_get_n_queued_write(m_icon.m_bus, &unsent);
            m_lock.unlock();
            m_icon.m_callerDone.notify_all();
            if (unsent > 0)
                m_icon.WakeReader();
        }
        CallerTurn(const CallerTurn&) = delete;
        CallerTurn& operator=(const CallerTurn&) = delete;

    private:
        SdBusTrayIcon& m_icon;
        std::unique_lock<std::mutex> m_lock;
    };

    struct SMessageUnref {
        void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
    };
    using MessagePtr = std::unique_ptr<sd_bus_message, SMessageUnref>;

    // Every message the bus reads passes here first: a call waits for its client's turn, unless its turn has
    // come; answers to the item's own calls and signals go on at once.
    static int MessageArrived(sd_bus_message* message, void* user, sd_bus_error*);
    // Puts a call behind the earlier ones of its client, or refuses it when too many wait.
    void Wait(sd_bus_message* call);
    // Serves the first waiting call of the client whose turn it is; false when none waits.
    bool ServeNextTurn();
    // The reading thread: takes every message off the bus as it comes, so that the bus keeps no backlog
    // for the item however seldom the caller serves (a call waits in the bus's own order, behind all that
    // came before it), until the item ends or the connection breaks.
    void ReadWhileOpen();
    // Ends the reading thread's wait for the bus, to end or to wait for what the caller left to send.
    void WakeReader() const;
    // How long the reading thread waits for the bus at most, in milliseconds (-1: no limit).
    int PollTimeout() const;
    static int BalloonShown(sd_bus_message* reply, void* user, sd_bus_error*);
    static int WatcherChanged(sd_bus_message* signal, void* user, sd_bus_error*);

    static const sd_bus_vtable s_itemTable[];
    static const sd_bus_vtable s_menuTable[];

    static SdBusTrayIcon* From(void* user) { return static_cast<SdBusTrayIcon*>(user); }
    static int ItemProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* user,
                            sd_bus_error*);
    static int AppendPixmap(sd_bus_message* reply, const SDescription& description);
    static int MenuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                            sd_bus_error*);
    static int IgnoreCall(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }
    static int GetLayout(sd_bus_message* call, void* user, sd_bus_error*);
    static int GetGroupProperties(sd_bus_message* call, void* user, sd_bus_error*);
    static int GetProperty(sd_bus_message* call, void* user, sd_bus_error*);
    static int Event(sd_bus_message* call, void* user, sd_bus_error*);
    static int EventGroup(sd_bus_message* call, void* user, sd_bus_error*);
    static int AboutToShow(sd_bus_message* call, void* user, sd_bus_error*);
    static int AboutToShowGroup(sd_bus_message* call, void* user, sd_bus_error*);

    // Appends one entry as (ia{sv}av); the root carries the entries as its children.
    static int AppendEntry(sd_bus_message* reply, const SMenuEntry& entry, const std::vector<SMenuEntry>& entries,
                           const std::vector<std::string>& names);
    // Acts on one event of a tray; false when its id is no entry of the menu.
    bool HandleEvent(int32_t id, const char* kind, const std::vector<SMenuEntry>& entries);
    // Tells the trays, when the menu is no longer what they were last given or told of, that they are to read
    // it again (LayoutUpdated).
    void AnnounceMenuChange(const std::vector<STrayMenuItem>& menu);
    // Before a tray shows the menu: announces a change, and tells whether the menu differs from the one the
    // trays read last.
    bool IsMenuToBeReadAgain(const std::vector<STrayMenuItem>& menu);

    SDescription m_description;
    MenuSource m_menu;
    ClickHandler m_clicked;
    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_itemSlot = nullptr;
    sd_bus_slot* m_menuSlot = nullptr;
    sd_bus_slot* m_watcherSlot = nullptr;
    sd_bus_slot* m_arrivalSlot = nullptr;
    // The bus and everything the item keeps of it, between the reading thread and the caller; the caller
    // goes first.
    std::mutex m_busLock;
    std::condition_variable m_callerDone;
    std::atomic<bool> m_callerWaiting = false;
    std::atomic<bool> m_stopping = false;
    int m_wake = -1;  // an eventfd
    std::thread m_reader;
    std::vector<SBalloonFailure> m_balloonFailures;
    // The calls that wait, by their client's name on the bus, and the clients in the order of their turns.
    std::unordered_map<std::string, std::deque<MessagePtr>> m_waiting;
    std::deque<std::string> m_turns;
    // The call whose turn came, on its way through the bus's dispatch.
    sd_bus_message* m_serving = nullptr;
    std::string m_serviceName;
    uint32_t m_revision = 1;
    // The menu as the trays read it last, and as they were last given it or told of it; none before a
    // tray asked.
    std::optional<std::vector<STrayMenuItem>> m_read;
    std::optional<std::vector<STrayMenuItem>> m_announced;
    std::chrono::steady_clock::time_point m_lastMenuCheck;
    // The notification the next balloon replaces; 0 before the first.
    uint32_t m_balloonId = 0;
};

const sd_bus_vtable SdBusTrayIcon::s_itemTable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_PROPERTY("Category", "s", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", ItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    // Clicks on the icon itself do nothing: the menu is the item.
    SD_BUS_METHOD("ContextMenu", "ii", "", IgnoreCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", IgnoreCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", IgnoreCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", IgnoreCall, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_VTABLE_END};

// The menu's interface in its version 3, which the Version property announces.
const sd_bus_vtable SdBusTrayIcon::s_menuTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", MenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", MenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", MenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", MenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", GetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", GetGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", GetProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", Event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", EventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", AboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", AboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

int SdBusTrayIcon::ItemProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                void* user, sd_bus_error*)
{
    const SDescription& description = From(user)->m_description;
    if (std::strcmp(property, "Category") == 0)
        return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (std::strcmp(property, "Id") == 0)
        return sd_bus_message_append(reply, "s", description.id.c_str());
    if (std::strcmp(property, "Title") == 0)
        return sd_bus_message_append(reply, "s", description.title.c_str());
    if (std::strcmp(property, "Status") == 0)
        return sd_bus_message_append(reply, "s", "Active");
    if (std::strcmp(property, "IconName") == 0)
        return sd_bus_message_append(reply, "s", description.iconName.c_str());
    if (std::strcmp(property, "IconPixmap") == 0)
        return AppendPixmap(reply, description);
    if (std::strcmp(property, "ToolTip") == 0)
        return sd_bus_message_append(reply, "(sa(iiay)ss)", description.iconName.c_str(), 0, description.title.c_str(),
                                     "");
    if (std::strcmp(property, "ItemIsMenu") == 0)
        return sd_bus_message_append(reply, "b", 1);
    // No folder of icons of its own: the name is offered only where the desktop's themes have it.
    if (std::strcmp(property, "IconThemePath") == 0)
        return sd_bus_message_append(reply, "s", "");
    return sd_bus_message_append(reply, "o", kMenuPath);
}

int SdBusTrayIcon::AppendPixmap(sd_bus_message* reply, const SDescription& description)
{
    int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const SPixmap& icon : description.icons) {
        const size_t count = size_t(icon.width) * size_t(icon.height);
        if (result < 0 || count == 0 || icon.pixels.size() != count)
            continue;
        // Each pixel as ARGB bytes in network order.
        std::vector<uint8_t> bytes;
        bytes.reserve(count * 4);
        for (const uint32_t pixel : icon.pixels)
            for (const int shift : {24, 16, 8, 0})
                bytes.push_back(uint8_t(pixel >> shift));
        result = sd_bus_message_open_container(reply, 'r', "iiay");
        if (result >= 0)
            result = sd_bus_message_append(reply, "ii", icon.width, icon.height);
        if (result >= 0)
            result = sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

int SdBusTrayIcon::MenuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                                sd_bus_error*)
{
    if (std::strcmp(property, "Version") == 0)
        return sd_bus_message_append(reply, "u", 3u);
    if (std::strcmp(property, "TextDirection") == 0)
        return sd_bus_message_append(reply, "s", "ltr");
    if (std::strcmp(property, "Status") == 0)
        return sd_bus_message_append(reply, "s", "normal");
    return sd_bus_message_append(reply, "as", 0);
}

int SdBusTrayIcon::AppendEntry(sd_bus_message* reply, const SMenuEntry& entry, const std::vector<SMenuEntry>& entries,
                               const std::vector<std::string>& names)
{
    int result = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (result >= 0)
        result = sd_bus_message_append(reply, "i", entry.id);
    if (result >= 0)
        result = AppendProperties(reply, entry, names);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "v");
    // The menu is one level under the root; its entries have no children.
    for (size_t i = 1; entry.item == nullptr && i < entries.size() && result >= 0; ++i) {
        result = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        if (result >= 0)
            result = AppendEntry(reply, entries[i], entries, names);
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

int SdBusTrayIcon::GetLayout(sd_bus_message* call, void* user, sd_bus_error* error)
{
    SdBusTrayIcon* self = From(user);
    int32_t parent = 0, depth = 0;
    std::vector<std::string> names;
    int result = sd_bus_message_read(call, "ii", &parent, &depth);
    if (result >= 0)
        result = ReadNames(call, names, error);
    if (result < 0)
        return result;
    const std::vector<STrayMenuItem> menu = self->m_menu();
    const std::vector<SMenuEntry> entries = MenuEntries(menu);
    const SMenuEntry* entry = FindEntry(entries, parent);
    if (entry == nullptr)
        return ReplyUnknownIds(call, {parent});
    self->m_read = self->m_announced = menu;
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = sd_bus_message_append(reply, "u", self->m_revision);
    if (result >= 0)
        result = AppendEntry(reply, *entry, entries, names);
    return SendReply(reply, result);
}

int SdBusTrayIcon::GetGroupProperties(sd_bus_message* call, void* user, sd_bus_error* error)
{
    const std::vector<STrayMenuItem> menu = From(user)->m_menu();
    const std::vector<SMenuEntry> entries = MenuEntries(menu);
    std::vector<int32_t> asked;
    std::vector<std::string> names;
    int result = ReadIds(call, asked, error);
    if (result >= 0)
        result = ReadNames(call, names, error);
    if (result < 0)
        return result;
    // No ids asks for every entry.
    if (asked.empty())
        for (const SMenuEntry& entry : entries)
            asked.push_back(entry.id);
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (const int32_t id : asked) {
        const SMenuEntry* entry = FindEntry(entries, id);
        if (entry == nullptr || result < 0)
            continue;
        result = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (result >= 0)
            result = sd_bus_message_append(reply, "i", id);
        if (result >= 0)
            result = AppendProperties(reply, *entry, names);
        if (result >= 0)
            result = sd_bus_message_close_container(reply);
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return SendReply(reply, result);
}

int SdBusTrayIcon::GetProperty(sd_bus_message* call, void* user, sd_bus_error*)
{
    int32_t id = 0;
    const char* name = nullptr;
    const int result = sd_bus_message_read(call, "is", &id, &name);
    if (result < 0)
        return result;
    const std::vector<STrayMenuItem> menu = From(user)->m_menu();
    const std::vector<SMenuEntry> entries = MenuEntries(menu);
    const SMenuEntry* entry = FindEntry(entries, id);
    if (entry == nullptr)
        return ReplyUnknownIds(call, {id});
    for (const SProperty& property : EntryProperties(*entry)) {
        if (std::strcmp(property.name, name) != 0)
            continue;
        sd_bus_message* reply = nullptr;
        int appended = sd_bus_message_new_method_return(call, &reply);
        if (appended >= 0)
            appended = AppendValue(reply, property);
        return SendReply(reply, appended);
    }
    return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "The entry %d has no property %s", int(id),
                                      name);
}

bool SdBusTrayIcon::HandleEvent(int32_t id, const char* kind, const std::vector<SMenuEntry>& entries)
{
    const SMenuEntry* entry = FindEntry(entries, id);
    if (entry == nullptr)
        return false;
    // Only a click on a command of the menu as it is now counts; the menu's opening and closing, hovering and
    // clicks on separators do nothing.
    const STrayMenuItem* item = entry->item;
    if (std::strcmp(kind, "clicked") == 0 && item != nullptr && !item->IsSeparator() && item->enabled)
        m_clicked(item->id);
    return true;
}

int SdBusTrayIcon::Event(sd_bus_message* call, void* user, sd_bus_error*)
{
    SdBusTrayIcon* self = From(user);
    int32_t id = 0;
    const char* kind = nullptr;
    const int result = ReadEvent(call, id, kind);
    if (result < 0)
        return result;
    const std::vector<STrayMenuItem> menu = self->m_menu();
    if (!self->HandleEvent(id, kind, MenuEntries(menu)))
        return ReplyUnknownIds(call, {id});
    return sd_bus_reply_method_return(call, "");
}

int SdBusTrayIcon::EventGroup(sd_bus_message* call, void* user, sd_bus_error* error)
{
    SdBusTrayIcon* self = From(user);
    std::vector<SEvent> events;
    const int result = ReadEvents(call, events, error);
    if (result < 0)
        return result;
    const std::vector<STrayMenuItem> menu = self->m_menu();
    const std::vector<SMenuEntry> entries = MenuEntries(menu);
    // Each event in turn, a click on an entry once however often the call repeats it; the ids that are no
    // entry of the menu come back as errors.
    std::vector<int32_t> clicked;
    std::vector<int32_t> unknown;
    size_t known = 0;
    for (const SEvent& event : events) {
        if (std::strcmp(event.kind, "clicked") == 0) {
            if (std::find(clicked.begin(), clicked.end(), event.id) != clicked.end())
                continue;
            clicked.push_back(event.id);
        }
        if (self->HandleEvent(event.id, event.kind, entries))
            ++known;
        else
            unknown.push_back(event.id);
    }
    if (!events.empty() && known == 0)
        return ReplyUnknownIds(call, unknown);
    return ReplyIds(call, {&unknown});
}

int SdBusTrayIcon::AboutToShow(sd_bus_message* call, void* user, sd_bus_error*)
{
    SdBusTrayIcon* self = From(user);
    int32_t id = 0;
    const int result = sd_bus_message_read(call, "i", &id);
    if (result < 0)
        return result;
    const std::vector<STrayMenuItem> menu = self->m_menu();
    if (FindEntry(MenuEntries(menu), id) == nullptr)
        return ReplyUnknownIds(call, {id});
    return sd_bus_reply_method_return(call, "b", int(self->IsMenuToBeReadAgain(menu)));
}

int SdBusTrayIcon::AboutToShowGroup(sd_bus_message* call, void* user, sd_bus_error* error)
{
    SdBusTrayIcon* self = From(user);
    std::vector<int32_t> ids;
    const int result = ReadIds(call, ids, error);
    if (result < 0)
        return result;
    const std::vector<STrayMenuItem> menu = self->m_menu();
    const std::vector<SMenuEntry> entries = MenuEntries(menu);
    std::vector<int32_t> unknown;
    for (const int32_t id : ids)
        if (FindEntry(entries, id) == nullptr)
            unknown.push_back(id);
    if (!ids.empty() && unknown.size() == ids.size())
        return ReplyUnknownIds(call, unknown);
    // A changed menu is read again from its root, which holds every entry.
    const std::vector<int32_t> updates =
        self->IsMenuToBeReadAgain(menu) ? std::vector<int32_t>{0} : std::vector<int32_t>{};
    return ReplyIds(call, {&updates, &unknown});
}

void SdBusTrayIcon::AnnounceMenuChange(const std::vector<STrayMenuItem>& menu)
{
    if (!m_announced || menu == *m_announced)
        return;
    m_announced = menu;
    ++m_revision;
    sd_bus_emit_signal(m_bus, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", m_revision, 0);
}

bool SdBusTrayIcon::IsMenuToBeReadAgain(const std::vector<STrayMenuItem>& menu)
{
    AnnounceMenuChange(menu);
    return m_read && menu != *m_read;
}

void SdBusTrayIcon::ShowBalloon(const std::string& title, const std::string& text, int milliseconds,
                                std::function<void(const std::string&)> failed)
{
    auto* balloon = new SBalloon{this, std::move(failed)};
    int result = 0;
    {
        const CallerTurn turn(*this);
        sd_bus_slot* slot = nullptr;
        // No actions and no hints; the item's icon name stands for the program.
        result = sd_bus_call_method_async(m_bus, &slot, kNotificationsName, "/org/freedesktop/Notifications",
                                          kNotificationsName, "Notify", BalloonShown, balloon, "susssasa{sv}i",
                                          m_description.title.c_str(), m_balloonId, m_description.iconName.c_str(),
                                          title.c_str(), text.c_str(), 0, 0, milliseconds);
        if (result >= 0) {
            // The bus keeps the call until its answer; the balloon's record goes with it.
            sd_bus_slot_set_destroy_callback(slot, [](void* user) { delete static_cast<SBalloon*>(user); });
            sd_bus_slot_set_floating(slot, 1);
            sd_bus_slot_unref(slot);
        }
    }
    if (result < 0) {
        balloon->failed(std::string("the notification cannot be sent: ") + std::strerror(-result));
        delete balloon;
        return;
    }
    // The reading thread's wait minds how long the answer may take.
    WakeReader();
}

int SdBusTrayIcon::MessageArrived(sd_bus_message* message, void* user, sd_bus_error*)
{
    SdBusTrayIcon* self = From(user);
    if (message == self->m_serving) {
        self->m_serving = nullptr;
        return 0;
    }
    if (sd_bus_message_is_method_call(message, nullptr, nullptr) <= 0)
        return 0;
    self->Wait(message);
    return 1;
}

void SdBusTrayIcon::Wait(sd_bus_message* call)
{
    const char* sender = sd_bus_message_get_sender(call);
    const std::string client = sender != nullptr ? sender : "";
    std::deque<MessagePtr>& calls = m_waiting[client];
    if (calls.size() >= kMaxWaitingCalls) {
        if (sd_bus_message_get_expect_reply(call) > 0)
            sd_bus_reply_method_errorf(call, SD_BUS_ERROR_LIMITS_EXCEEDED,
                                       "At most %zu calls of a client wait for their answer", kMaxWaitingCalls);
        return;
    }
    if (calls.empty())
        m_turns.push_back(client);
    calls.emplace_back(sd_bus_message_ref(call));
}

void SdBusTrayIcon::ReadWhileOpen()
{
    std::unique_lock<std::mutex> lock(m_busLock);
    while (!m_stopping) {
        m_callerDone.wait(lock, [this] { return !m_callerWaiting; });
        int result = 1;
        while (result > 0 && !m_callerWaiting && !m_stopping)
            result = sd_bus_process(m_bus, nullptr);
        if (result < 0)
            return;
        if (result > 0)
            continue;
        // Nothing more for now: waits for the bus, the time limit of the item's own calls, or the caller.
        const int events = sd_bus_get_events(m_bus);
        if (events < 0)
            return;
        pollfd waits[] = {{sd_bus_get_fd(m_bus), short(events), 0}, {m_wake, POLLIN, 0}};
        const int milliseconds = PollTimeout();
        lock.unlock();
        poll(waits, 2, milliseconds);
        // Reading the counter sets it back to zero.
        uint64_t wakes = 0;
        if ((waits[1].revents & POLLIN) != 0 && read(m_wake, &wakes, sizeof wakes) != sizeof wakes)
            wakes = 0;
        lock.lock();
    }
}

int SdBusTrayIcon::PollTimeout() const
{
    uint64_t until = UINT64_MAX;
    if (sd_bus_get_timeout(m_bus, &until) < 0 || until == UINT64_MAX)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t current = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
    // Rounded up, so that the time limit has passed when the wait ends; a minute at most, which the next
    // round of the reading thread continues.
    return until > current ? int(std::min<uint64_t>((until - current + 999) / 1000, 60000)) : 0;
}

void SdBusTrayIcon::WakeReader() const
{
    const uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0) {
        // The counter is full: the thread is awake already.
    }
}

bool SdBusTrayIcon::ServeNextTurn()
{
    if (m_turns.empty())
        return false;
    std::string client = std::move(m_turns.front());
    m_turns.pop_front();
    const auto waiting = m_waiting.find(client);
    const MessagePtr call = std::move(waiting->second.front());
    waiting->second.pop_front();
    if (waiting->second.empty())
        m_waiting.erase(waiting);
    else
        m_turns.push_back(std::move(client));
    // The bus dispatches it as it came, to the item's methods, properties and the bus's own interfaces; a
    // call the bus read before it goes to its client's turn meanwhile.
    if (sd_bus_enqueue_for_read(m_bus, call.get()) < 0)
        return true;
    m_serving = call.get();
    while (m_serving != nullptr && sd_bus_process(m_bus, nullptr) > 0) {
    }
    m_serving = nullptr;
    return true;
}

int SdBusTrayIcon::BalloonShown(sd_bus_message* reply, void* user, sd_bus_error*)
{
    auto* balloon = static_cast<SBalloon*>(user);
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    if (error != nullptr) {
        // The caller hears of it on its own thread.
        balloon->icon->m_balloonFailures.push_back(
            {std::move(balloon->failed),
             std::string("no notification service: ") + (error->message != nullptr ? error->message : error->name)});
        return 0;
    }
    uint32_t id = 0;
    if (sd_bus_message_read(reply, "u", &id) > 0)
        balloon->icon->m_balloonId = id;
    return 0;
}

int SdBusTrayIcon::WatcherChanged(sd_bus_message* signal, void* user, sd_bus_error*)
{
    SdBusTrayIcon* self = From(user);
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0 || newOwner == nullptr || *newOwner == '\0')
        return 0;
    // The new watcher knows nothing of the items the old one had; nobody waits for its answer.
    sd_bus_call_method_async(self->m_bus, nullptr, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                             "RegisterStatusNotifierItem", nullptr, nullptr, "s", self->m_serviceName.c_str());
    return 0;
}

bool SdBusTrayIcon::Open(std::string& error)
{
    int result = sd_bus_open_user(&m_bus);
    if (result < 0) {
        error = std::string("no session bus: ") + std::strerror(-result);
        m_bus = nullptr;
        return false;
    }
    m_serviceName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    result = sd_bus_add_object_vtable(m_bus, &m_itemSlot, kItemPath, kItemInterface, s_itemTable, this);
    if (result >= 0)
        result = sd_bus_add_object_vtable(m_bus, &m_menuSlot, kMenuPath, kMenuInterface, s_menuTable, this);
    if (result >= 0)
        result = sd_bus_request_name(m_bus, m_serviceName.c_str(), 0);
    if (result >= 0)
        result = sd_bus_add_match(m_bus, &m_watcherSlot, kWatcherOwnerRule, WatcherChanged, this);
    if (result >= 0)
        result = sd_bus_add_filter(m_bus, &m_arrivalSlot, MessageArrived, this);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (result >= 0 && m_wake < 0)
        result = -errno;
    if (result < 0) {
        error = std::string("the tray item cannot be offered: ") + std::strerror(-result);
        return false;
    }
    sd_bus_error callError = SD_BUS_ERROR_NULL;
    result = sd_bus_call_method(m_bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                                "RegisterStatusNotifierItem", &callError, nullptr, "s", m_serviceName.c_str());
    if (result < 0)
        error = std::string("no tray to show the icon: ") +
                (callError.message != nullptr ? callError.message : std::strerror(-result));
    sd_bus_error_free(&callError);
    m_reader = std::thread(&SdBusTrayIcon::ReadWhileOpen, this);
    return true;
}

}  // namespace

std::unique_ptr<TrayIcon> TrayIcon::Create(const SDescription& description, MenuSource menu, ClickHandler clicked,
                                           std::string& error)
{
    // A tray that takes the name before the pictures draws an empty button for a name no icon theme has.
    SDescription offered = description;
    if (!IsInIconTheme(offered.iconName))
        offered.iconName.clear();
    auto icon = std::make_unique<SdBusTrayIcon>(offered, std::move(menu), std::move(clicked));
    if (!icon->Open(error))
        return nullptr;
    return icon;
}

}  // namespace Platform
