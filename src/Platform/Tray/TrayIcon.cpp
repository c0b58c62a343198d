#include "Platform/Tray/TrayIcon.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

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

class SdBusTrayIcon final : public TrayIcon {
public:
    SdBusTrayIcon(SDescription description, MenuSource menu, ClickHandler clicked)
        : m_description(std::move(description)), m_menu(std::move(menu)), m_clicked(std::move(clicked))
    {}
    ~SdBusTrayIcon() override
    {
        sd_bus_slot_unref(m_itemSlot);
        sd_bus_slot_unref(m_menuSlot);
        sd_bus_slot_unref(m_watcherSlot);
        sd_bus_flush_close_unref(m_bus);
    }

    bool Open(std::string& error);
    void Process() override
    {
        while (m_bus != nullptr && sd_bus_process(m_bus, nullptr) > 0) {
        }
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
    static int Event(sd_bus_message* call, void* user, sd_bus_error*);
    static int AboutToShow(sd_bus_message* call, void*, sd_bus_error*)
    {
        return sd_bus_reply_method_return(call, "b", 1);
    }
    static int GetGroupProperties(sd_bus_message* call, void* user, sd_bus_error*);

    // Appends one entry as (ia{sv}av); the root (id 0) carries the entries as its children.
    static int AppendEntry(sd_bus_message* reply, int id, const STrayMenuItem* item,
                           const std::vector<STrayMenuItem>* children);
    static int AppendProperties(sd_bus_message* reply, const STrayMenuItem* item, bool hasChildren);

    SDescription m_description;
    MenuSource m_menu;
    ClickHandler m_clicked;
    sd_bus* m_bus = nullptr;
    sd_bus_slot* m_itemSlot = nullptr;
    sd_bus_slot* m_menuSlot = nullptr;
    sd_bus_slot* m_watcherSlot = nullptr;
    std::string m_serviceName;
    uint32_t m_revision = 1;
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
    // Clicks on the icon itself do nothing: the menu is the item.
    SD_BUS_METHOD("ContextMenu", "ii", "", IgnoreCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", IgnoreCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", IgnoreCall, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", IgnoreCall, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable SdBusTrayIcon::s_menuTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", MenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", MenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", MenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", MenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", GetLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", GetGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", Event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", AboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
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

int SdBusTrayIcon::AppendProperties(sd_bus_message* reply, const STrayMenuItem* item, bool hasChildren)
{
    int result = sd_bus_message_open_container(reply, 'a', "{sv}");
    const auto add = [&](const char* name, const char* type, auto value) {
        if (result >= 0)
            result = sd_bus_message_append(reply, "{sv}", name, type, value);
    };
    if (hasChildren)
        add("children-display", "s", "submenu");
    if (item != nullptr && item->IsSeparator())
        add("type", "s", "separator");
    if (item != nullptr && !item->IsSeparator()) {
        add("label", "s", item->text.c_str());
        add("enabled", "b", int(item->enabled));
        if (item->checkable) {
            add("toggle-type", "s", "checkmark");
            add("toggle-state", "i", item->checked ? 1 : 0);
        }
    }
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

int SdBusTrayIcon::AppendEntry(sd_bus_message* reply, int id, const STrayMenuItem* item,
                               const std::vector<STrayMenuItem>* children)
{
    int result = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (result >= 0)
        result = sd_bus_message_append(reply, "i", id);
    if (result >= 0)
        result = AppendProperties(reply, item, children != nullptr);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "v");
    if (children != nullptr) {
        int separator = kFirstSeparatorId;
        for (const STrayMenuItem& child : *children) {
            if (result >= 0)
                result = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
            if (result >= 0)
                result = AppendEntry(reply, child.IsSeparator() ? separator++ : int(child.id), &child, nullptr);
            if (result >= 0)
                result = sd_bus_message_close_container(reply);
        }
    }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

int SdBusTrayIcon::GetLayout(sd_bus_message* call, void* user, sd_bus_error*)
{
    SdBusTrayIcon* self = From(user);
    int32_t parent = 0, depth = 0;
    int result = sd_bus_message_read(call, "ii", &parent, &depth);
    if (result < 0)
        return result;
    // The menu is one level under the root; any other parent is a single entry without children.
    const std::vector<STrayMenuItem> menu = self->m_menu();
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = sd_bus_message_append(reply, "u", self->m_revision);
    if (result >= 0) {
        const STrayMenuItem* entry = nullptr;
        for (const STrayMenuItem& item : menu)
            if (!item.IsSeparator() && int(item.id) == parent)
                entry = &item;
        result = AppendEntry(reply, parent, entry, parent == 0 ? &menu : nullptr);
    }
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int SdBusTrayIcon::GetGroupProperties(sd_bus_message* call, void* user, sd_bus_error*)
{
    const std::vector<STrayMenuItem> menu = From(user)->m_menu();
    const int32_t* ids = nullptr;
    size_t size = 0;
    int result = sd_bus_message_read_array(call, 'i', reinterpret_cast<const void**>(&ids), &size);
    if (result < 0)
        return result;
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0)
        result = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (size_t i = 0; i < size / sizeof(int32_t) && result >= 0; ++i)
        for (const STrayMenuItem& item : menu) {
            if (item.IsSeparator() || int(item.id) != ids[i] || result < 0)
                continue;
            result = sd_bus_message_open_container(reply, 'r', "ia{sv}");
            if (result >= 0)
                result = sd_bus_message_append(reply, "i", ids[i]);
            if (result >= 0)
                result = AppendProperties(reply, &item, false);
            if (result >= 0)
                result = sd_bus_message_close_container(reply);
        }
    if (result >= 0)
        result = sd_bus_message_close_container(reply);
    if (result >= 0)
        result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

int SdBusTrayIcon::Event(sd_bus_message* call, void* user, sd_bus_error*)
{
    SdBusTrayIcon* self = From(user);
    int32_t id = 0;
    const char* kind = nullptr;
    int result = sd_bus_message_read(call, "is", &id, &kind);
    if (result < 0)
        return result;
    result = sd_bus_reply_method_return(call, "");
    // Only a click on an entry that is a command of the menu as it is now counts.
    if (std::strcmp(kind, "clicked") == 0 && id > 0 && id < kFirstSeparatorId) {
        for (const STrayMenuItem& item : self->m_menu())
            if (!item.IsSeparator() && int(item.id) == id && item.enabled) {
                self->m_clicked(unsigned(id));
                break;
            }
    }
    return result;
}

void SdBusTrayIcon::ShowBalloon(const std::string& title, const std::string& text, int milliseconds,
                                std::function<void(const std::string&)> failed)
{
    auto* balloon = new SBalloon{this, std::move(failed)};
    sd_bus_slot* slot = nullptr;
    // No actions and no hints; the item's icon name stands for the program.
    const int result = sd_bus_call_method_async(
        m_bus, &slot, kNotificationsName, "/org/freedesktop/Notifications", kNotificationsName, "Notify", BalloonShown,
        balloon, "susssasa{sv}i", m_description.title.c_str(), m_balloonId, m_description.iconName.c_str(),
        title.c_str(), text.c_str(), 0, 0, milliseconds);
    if (result < 0) {
        balloon->failed(std::string("the notification cannot be sent: ") + std::strerror(-result));
        delete balloon;
        return;
    }
    // The bus keeps the call until its answer; the balloon's record goes with it.
    sd_bus_slot_set_destroy_callback(slot, [](void* user) { delete static_cast<SBalloon*>(user); });
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
}

int SdBusTrayIcon::BalloonShown(sd_bus_message* reply, void* user, sd_bus_error*)
{
    auto* balloon = static_cast<SBalloon*>(user);
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    if (error != nullptr) {
        balloon->failed(std::string("no notification service: ") +
                        (error->message != nullptr ? error->message : error->name));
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
    return true;
}

}  // namespace

std::unique_ptr<TrayIcon> TrayIcon::Create(const SDescription& description, MenuSource menu, ClickHandler clicked,
                                           std::string& error)
{
    auto icon = std::make_unique<SdBusTrayIcon>(description, std::move(menu), std::move(clicked));
    if (!icon->Open(error))
        return nullptr;
    return icon;
}

}  // namespace Platform
