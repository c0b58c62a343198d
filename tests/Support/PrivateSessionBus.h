// A session bus of the test's own: a dbus-daemon on a socket in a temporary folder, named in
// DBUS_SESSION_BUS_ADDRESS while it runs, and the services the test can play on it: a tray watcher
// (org.kde.StatusNotifierWatcher) and a notification service (org.freedesktop.Notifications). The bus reads
// no configuration and no service folder of the machine's, so no program installed there (a notification
// daemon, a tray, dconf) is started to answer for a service the test left absent. Test programs that
// include this link libsystemd.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempFolder.h"
#include "Support/WaitUntil.h"

namespace TestSupport {

class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string printAddress = "--print-address=" + std::to_string(fds[1]);
        const std::string configuration = "--config-file=" + WriteConfiguration();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            execlp("dbus-daemon", "dbus-daemon", configuration.c_str(), "--nofork", "--nopidfile", printAddress.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The daemon writes its address once it takes connections.
        pollfd wait{fds[0], POLLIN, 0};
        char c;
        while (m_pid > 0 && poll(&wait, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            m_address += c;
        close(fds[0]);
        if (!m_address.empty())
            setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
    ~PrivateSessionBus()
    {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool Running() const { return !m_address.empty(); }
    const std::string& Address() const { return m_address; }

private:
    // A session bus as the user's own is, for the user alone, without the standard service folders and
    // without an include; its socket goes into the bus's folder. Gives the file's path.
    std::string WriteConfiguration() const
    {
        // A bus address escapes every byte outside a few safe ones, which leaves nothing to escape for XML.
        std::string folder;
        for (const unsigned char c : m_folder.Path()) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", c);
            folder += std::isalnum(c) != 0 || std::strchr("-_/.", c) != nullptr ? std::string(1, char(c)) : escaped;
        }
        return m_folder.Write("bus.conf",
                              R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" + folder + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
    }

    TempFolder m_folder{"session-bus"};
    pid_t m_pid = 0;
    std::string m_address;
};

// A connection of the test to the bus at `address`; null when it cannot be made.
inline sd_bus* ConnectToBus(const std::string& address)
{
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0)
        return nullptr;
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

// Makes the calls of a client (a tray, say) on a connection of their own to the bus at `address`, on a thread
// of their own, while `serve` answers for the service on this one; false when they did not end within 30 s.
inline bool CallWhileServing(const std::string& address, const std::function<void(sd_bus*)>& calls,
                             const std::function<void()>& serve)
{
    std::atomic<bool> done = false;
    std::thread client([&] {
        sd_bus* bus = ConnectToBus(address);
        calls(bus);
        if (bus != nullptr)
            sd_bus_flush_close_unref(bus);
        done = true;
    });
    const bool ended = WaitUntil(
        [&] {
            serve();
            return done.load();
        },
        std::chrono::seconds(30));
    client.join();
    return ended;
}

// A service the test plays on a connection of its own, answering on a thread of its own until it stops.
class BusService {
public:
    ~BusService() { Stop(); }

    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

protected:
    // `self` is what the table's methods receive.
    bool Serve(sd_bus* bus, const char* path, const char* interface, const sd_bus_vtable* table, const char* name,
               void* self)
    {
        if (sd_bus_add_object_vtable(bus, nullptr, path, interface, table, self) < 0 ||
            sd_bus_request_name(bus, name, 0) < 0)
            return false;
        m_thread = std::thread([this, bus] {
            while (!m_stop) {
                while (sd_bus_process(bus, nullptr) > 0) {
                }
                sd_bus_wait(bus, 50000);
            }
        });
        return true;
    }

    std::mutex m_lock;

private:
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
};

// The tray's watcher: remembers the items that register.
class TrayWatcher : public BusService {
public:
    bool Start(sd_bus* bus)
    {
        return Serve(bus, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", kTable,
                     "org.kde.StatusNotifierWatcher", this);
    }
    std::vector<std::string> Items()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_items;
    }

private:
    static int Register(sd_bus_message* call, void* user, sd_bus_error*)
    {
        const char* service = nullptr;
        sd_bus_message_read(call, "s", &service);
        auto* self = static_cast<TrayWatcher*>(user);
        {
            std::lock_guard<std::mutex> lock(self->m_lock);
            self->m_items.emplace_back(service != nullptr ? service : "");
        }
        return sd_bus_reply_method_return(call, "");
    }
    static constexpr sd_bus_vtable kTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", Register, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

    std::vector<std::string> m_items;
};

// The test's own session bus with a tray watcher on a connection of its own; however the test ends, the
// watcher stops and its connection closes before the bus goes.
struct PrivateTray {
    ~PrivateTray()
    {
        watcher.Stop();
        if (connection != nullptr)
            sd_bus_flush_close_unref(connection);
    }
    // False when the connection or the watcher's name could not be had.
    bool StartWatcher() { return connection != nullptr && watcher.Start(connection); }

    PrivateSessionBus bus;
    sd_bus* connection = bus.Running() ? ConnectToBus(bus.Address()) : nullptr;
    TrayWatcher watcher;
};

// How a tray tells the item what the user does with its menu: GTK trays (libdbusmenu's client) gather their
// calls into AboutToShowGroup and EventGroup, others send AboutToShow and Event one at a time.
enum class TrayMenuCalls { Grouped, Single };

// Opens the menu of the tray item `service` and clicks its entry `id` as a tray does. A GTK tray says the menu
// is about to show and sends the click; the others also say when the menu opens and closes. True when the
// item took every call and knew every id.
inline bool ClickTrayMenuEntry(sd_bus* client, const std::string& service, int id, TrayMenuCalls calls)
{
    const char* menu = "com.canonical.dbusmenu";
    const char* item = service.c_str();
    if (calls == TrayMenuCalls::Single) {
        const auto event = [&](int entry, const char* kind) {
            return sd_bus_call_method(client, item, "/MenuBar", menu, "Event", nullptr, nullptr, "isvu", entry, kind,
                                      "i", 0, 0u) >= 0;
        };
        return sd_bus_call_method(client, item, "/MenuBar", menu, "AboutToShow", nullptr, nullptr, "i", 0) >= 0 &&
               event(0, "opened") && event(id, "clicked") && event(0, "closed");
    }
    sd_bus_message* reply = nullptr;
    const void* unknown = nullptr;
    size_t size = 0;
    // The ids the item did not know come back in the answer.
    const bool clicked =
        sd_bus_call_method(client, item, "/MenuBar", menu, "AboutToShowGroup", nullptr, nullptr, "ai", 1, 0) >= 0 &&
        sd_bus_call_method(client, item, "/MenuBar", menu, "EventGroup", nullptr, &reply, "a(isvu)", 1, id, "clicked",
                           "i", 0, 0u) >= 0 &&
        sd_bus_message_read_array(reply, 'i', &unknown, &size) >= 0 && size == 0;
    sd_bus_message_unref(reply);
    return clicked;
}

// The desktop's notification service: remembers what it was asked to show, and answers each with its id.
class NotificationServer : public BusService {
public:
    struct SNotification {
        std::string application;
        uint32_t replaces = 0;
        std::string icon;
        std::string summary;
        std::string body;
        int32_t milliseconds = 0;
    };

    bool Start(sd_bus* bus)
    {
        return Serve(bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", kTable,
                     "org.freedesktop.Notifications", this);
    }
    std::vector<SNotification> Shown()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_shown;
    }

private:
    static int Notify(sd_bus_message* call, void* user, sd_bus_error*)
    {
        SNotification shown;
        const char *application = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        sd_bus_message_read(call, "susss", &application, &shown.replaces, &icon, &summary, &body);
        shown.application = application != nullptr ? application : "";
        shown.icon = icon != nullptr ? icon : "";
        shown.summary = summary != nullptr ? summary : "";
        shown.body = body != nullptr ? body : "";
        sd_bus_message_skip(call, "asa{sv}");
        sd_bus_message_read(call, "i", &shown.milliseconds);
        // The answer is on its way before the notification shows: whoever saw it can count on the answer
        // reaching the caller before anything the bus gets afterwards.
        auto* self = static_cast<NotificationServer*>(user);
        std::lock_guard<std::mutex> lock(self->m_lock);
        const int result = sd_bus_reply_method_return(call, "u", uint32_t(self->m_shown.size()) + 41);
        sd_bus_flush(sd_bus_message_get_bus(call));
        self->m_shown.push_back(shown);
        return result;
    }
    static constexpr sd_bus_vtable kTable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", Notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};

    std::vector<SNotification> m_shown;
};

// The desktop's screensaver as programs reach it over the bus (org.freedesktop.ScreenSaver): remembers which
// of its methods were called. A program that asks it to hold off (Inhibit) keeps the screen from blanking.
class ScreenSaverService : public BusService {
public:
    bool Start(sd_bus* bus)
    {
        return Serve(bus, "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", kTable,
                     "org.freedesktop.ScreenSaver", this);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

private:
    static int Called(sd_bus_message* call, void* user, sd_bus_error*)
    {
        auto* self = static_cast<ScreenSaverService*>(user);
        {
            std::lock_guard<std::mutex> lock(self->m_lock);
            self->m_calls.emplace_back(sd_bus_message_get_member(call));
        }
        if (std::strcmp(sd_bus_message_get_member(call), "Inhibit") == 0)
            return sd_bus_reply_method_return(call, "u", uint32_t(1));
        return sd_bus_reply_method_return(call, "");
    }
    static constexpr sd_bus_vtable kTable[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Inhibit", "ss", "u", Called, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnInhibit", "u", "", Called, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SimulateUserActivity", "", "", Called, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

    std::vector<std::string> m_calls;
};

}  // namespace TestSupport
