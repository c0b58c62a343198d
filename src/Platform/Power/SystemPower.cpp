// The system's power: the X server (XDisplayPower.cpp), the GNOME desktop's power settings through GIO,
// /sys/class/power_supply, and logind over the system bus.
#include "Platform/Power/SystemPower.h"

#include <gio/gio.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>

#include "Platform/Power/XDisplayPower.h"
#include "Platform/Win32/Diagnostics.h"
#include "Platform/Win32/ResultCodes.h"
#include "Platform/Win32/SessionBus.h"

namespace Platform {

namespace {

// Reads one GNOME settings schema, when the desktop has it installed and serves its settings.
class CDesktopSettings {
public:
    // Leaves both pointers null when the desktop serves no settings, there is no schema source, or
    // the schema is not installed. The lookup passes TRUE, so parent schema sources are searched
    // too. Every reader goes through Has, so a missing schema reads as missing keys instead of
    // failing.
    explicit CDesktopSettings(const char* schemaId)
    {
        if (!HasDesktopSettings())
            return;
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (source == nullptr)
            return;
        m_schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
        if (m_schema != nullptr)
            m_settings = g_settings_new_full(m_schema, nullptr, nullptr);
    }
    ~CDesktopSettings()
    {
        if (m_settings != nullptr)
            g_object_unref(m_settings);
        if (m_schema != nullptr)
            g_settings_schema_unref(m_schema);
    }
    CDesktopSettings(const CDesktopSettings&) = delete;
    CDesktopSettings& operator=(const CDesktopSettings&) = delete;

    // Readers call this first, so GSettings is only ever asked for keys that the schema declares.
    bool Has(const char* key) const { return m_settings != nullptr && g_settings_schema_has_key(m_schema, key); }
    // A number of seconds of any integer type; 0 when the key is missing or negative.
    DWORD Seconds(const char* key) const
    {
        if (!Has(key))
            return 0;
        GVariant* value = g_settings_get_value(m_settings, key);
        gint64 seconds = 0;
        // Only 32-bit integer types are read, and any other type leaves 0. A gint64 holds both
        // kinds without loss. For example, int32 -5 gives 0, and uint32 4000000000 stays
        // 4000000000.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
            seconds = g_variant_get_uint32(value);
        else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
            seconds = g_variant_get_int32(value);
        g_variant_unref(value);
        return seconds > 0 ? DWORD(seconds) : 0;
    }
    // What the idle time-out does: sleep, hibernate or nothing.
    UINT Action(const char* key) const
    {
        if (!Has(key))
            return PowerActionNone;
        gchar* text = g_settings_get_string(m_settings, key);
        UINT action = PowerActionNone;
        // Any other string gives PowerActionNone.
        if (std::strcmp(text, "suspend") == 0)
            action = PowerActionSleep;
        else if (std::strcmp(text, "hibernate") == 0)
            action = PowerActionHibernate;
        g_free(text);
        return action;
    }

private:
    GSettingsSchema* m_schema = nullptr;
    GSettings* m_settings = nullptr;
};

// Calls one method of logind's manager without asking the user for authorisation.
DWORD CallLogind(const char* method)
{
    sd_bus* bus = nullptr;
    // A new system-bus connection is opened for each call and released before returning.
    int result = sd_bus_open_system(&bus);
    if (result < 0) {
        ReportDiagnostic("logind %s: no system bus (%s)", method, std::strerror(-result));
        return ERROR_NOT_SUPPORTED;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The single "b" argument 0 asks logind not to prompt for authorisation, so a refusal comes
    // back as an error instead of a dialog.
    result = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", method, &error, nullptr, "b", 0);
    DWORD outcome = ERROR_SUCCESS;
    if (result < 0) {
        ReportDiagnostic("logind %s: %s", method, error.message != nullptr ? error.message : std::strerror(-result));
        // A denial, or a demand for interactive authorisation, becomes ERROR_ACCESS_DENIED. Any
        // other failure, including no logind, becomes ERROR_NOT_SUPPORTED.
        outcome = sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED) ||
                          sd_bus_error_has_name(&error, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED)
                      ? ERROR_ACCESS_DENIED
                      : ERROR_NOT_SUPPORTED;
    }
    // Runs on both paths: the error is freed whether or not it was filled.
    sd_bus_error_free(&error);
    sd_bus_unref(bus);
    return outcome;
}

class CSystemPower final : public IPowerSystem {
public:
    bool GetIdleMilliseconds(DWORD& milliseconds) override { return XDisplay::GetIdleMilliseconds(milliseconds); }
    bool GetMonitorOffTimeout(DWORD& seconds) override { return XDisplay::GetMonitorOffTimeout(seconds); }
    bool GetScreensaverTimeout(DWORD& seconds) override { return XDisplay::GetScreensaverTimeout(seconds); }

    bool GetPowerScheme(SPowerScheme& scheme) override
    {
        // Both schemas are read afresh on each call, so a change in the desktop's settings shows
        // at the next call.
        const CDesktopSettings session("org.gnome.desktop.session");
        const CDesktopSettings power("org.gnome.settings-daemon.plugins.power");
        // Without these two keys the scheme is left untouched and the call reports failure.
        if (!session.Has("idle-delay") || !power.Has("sleep-inactive-ac-timeout"))
            return false;
        // The desktop has one idle delay, so it serves as the monitor time-out on mains and on
        // battery alike.
        scheme.monitorOffAc = scheme.monitorOffDc = session.Seconds("idle-delay");
        scheme.sleepActionAc = power.Action("sleep-inactive-ac-type");
        scheme.sleepActionDc = power.Action("sleep-inactive-battery-type");
        // A time-out that does nothing is no time-out.
        scheme.sleepAc = scheme.sleepActionAc != PowerActionNone ? power.Seconds("sleep-inactive-ac-timeout") : 0;
        scheme.sleepDc = scheme.sleepActionDc != PowerActionNone ? power.Seconds("sleep-inactive-battery-timeout") : 0;
        return true;
    }

    BYTE GetAcLineStatus() override { return ReadAcLineStatus("/sys/class/power_supply"); }

    bool GetMonitorOn(bool& on) override { return XDisplay::GetMonitorOn(on); }
    DWORD SetMonitorPower(EMonitorPower level) override
    {
        // int(level) gives -1, 1 or 2, the levels ForceMonitorLevel expects.
        return XDisplay::ForceMonitorLevel(int(level)) ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED;
    }

    DWORD Suspend() override { return CallLogind("Suspend"); }
    DWORD Hibernate() override { return CallLogind("Hibernate"); }

    // The X server keeps no such state: our own windows cover the screen while we run.
    DWORD SetScreensaverRunning(bool) override { return ERROR_SUCCESS; }
};

}  // namespace

IPowerSystem& SystemPower()
{
    // Built on the first call and kept for the rest of the process.
    static CSystemPower system;
    return system;
}

}  // namespace Platform
