/*
 * Reads the reporting settings from the registry and builds Measurement Protocol hits. The
 * constructor fixes a base payload of version, property id, data source and client id. Each Send
 * method appends its hit type and fields, AppendCommonParams adds the common fields that are set
 * and any parameters queued by the Set methods, and Post hands the text to the HTTP client. Queued
 * parameters ride on the next hit only, so they must be set before the Send they belong to.
 */
#include "Diagnostics/GoogleAnalytics.h"

#include <cstdio>

#include "Platform/Registry/Registry.h"
#include "Platform/Win32/Guid.h"
#include "Utils/RegistryHelpers.h"

const char* const kMakerRegistryKey = "Software\\Vantorel";

namespace {

const char* const kWindowsVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";

// How long the end of the session may hold up the program's exit.
constexpr DWORD kEndHitMilliseconds = 2000;

// Whether the text value exists, empty or not.
bool HasTextValue(HKEY root, const char* name)
{
    std::string ignored;
    return SUCCEEDED(ReadRegistryString(root, kMakerRegistryKey, name, &ignored, true));
}

// Builds "&name=value" with only the value URL-encoded, so names must be plain.
std::string Parameter(const char* name, const std::string& value)
{
    return std::string("&") + name + "=" + Platform::UrlEncode(value);
}

// Upper-case hex in the 8-4-4-4-12 form without braces: 36 characters, which with the terminator
// fill the 37-byte buffer.
std::string FormatGuid(const GUID& guid)
{
    char text[37];
    snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2, guid.Data3,
             guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
             guid.Data4[7]);
    return text;
}

}  // namespace

bool IsAnalyticsDisabled()
{
    return HasTextValue(HKEY_LOCAL_MACHINE, "DisableAnalytics") || HasTextValue(HKEY_CURRENT_USER, "DisableAnalytics");
}

// Both reads' results are ignored and only emptiness counts; when just one value is found the
// whole target is cleared, so callers need test only one field.
SAnalyticsTarget ReadAnalyticsTarget()
{
    SAnalyticsTarget target;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerRegistryKey, "AnalyticsHost", &target.host, true);
    ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerRegistryKey, "AnalyticsPropertyId", &target.propertyId, true);
    if (target.host.empty() || target.propertyId.empty())
        return SAnalyticsTarget();
    return target;
}

// A stored value is returned as read; otherwise a new GUID is made and stored for later starts.
std::string GetClientGuid()
{
    std::string clientId;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerRegistryKey, "ClientGuid", &clientId, true)))
        return clientId;
    GUID guid;
    if (FAILED(CoCreateGuid(&guid)))
        return std::string();
    clientId = FormatGuid(guid);
    // Without a stored id this run reports nothing; the next start tries again.
    if (FAILED(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerRegistryKey, "ClientGuid", clientId, true)))
        return std::string();
    return clientId;
}

// Both numbers must be read for the dotted form, so 10 and 0 give "10.0"; if either is missing,
// the text value is used instead.
std::string GetWindowsVersionText()
{
    DWORD major = 0, minor = 0;
    if (SUCCEEDED(
            ReadRegistryDWORD(HKEY_LOCAL_MACHINE, kWindowsVersionKey, "CurrentMajorVersionNumber", &major, true)) &&
        SUCCEEDED(
            ReadRegistryDWORD(HKEY_LOCAL_MACHINE, kWindowsVersionKey, "CurrentMinorVersionNumber", &minor, true))) {
        char text[24];
        snprintf(text, sizeof text, "%u.%u", major, minor);
        return text;
    }
    std::string version;
    if (SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, kWindowsVersionKey, "CurrentVersion", &version, true)))
        return version;
    return "Unknown";
}

std::string IntToString(int number)
{
    return std::to_string(number);
}

GoogleAnalytics::GoogleAnalytics(const SAnalyticsTarget& target, const std::string& clientId)
    : m_pHttpClient(std::make_unique<CHttpClient>(target.host, "")), m_strClientId(clientId),
      m_strBasePayload("v=1" + Parameter("tid", target.propertyId) + "&ds=app" + Parameter("cid", clientId))
{}

// The end marker is queued first so that "sc=end" rides on the final "end" event; Flush then waits
// at most kEndHitMilliseconds.
GoogleAnalytics::~GoogleAnalytics()
{
    SetSessionControl(false);
    SendEvent("end");
    m_pHttpClient->Flush(kEndHitMilliseconds);
}

void GoogleAnalytics::SendEvent(const std::string& action)
{
    std::string payload = m_strBasePayload + "&t=event&ec=general" + Parameter("ea", action);
    AppendCommonParams(payload);
    Post(payload);
}

void GoogleAnalytics::SendScreenView(const std::string& screenName)
{
    std::string payload = m_strBasePayload + "&t=screenview" + Parameter("cd", screenName);
    AppendCommonParams(payload);
    Post(payload);
}

// The time is appended as a plain integer, not encoded.
void GoogleAnalytics::SendTiming(const std::string& variable, int time)
{
    std::string payload =
        m_strBasePayload + "&t=timing&utc=general" + Parameter("utv", variable) + "&utt=" + IntToString(time);
    AppendCommonParams(payload);
    Post(payload);
}

// Queued parameters are appended, never replaced, so two calls before one hit send both, e.g.
// "&sc=start&sc=start".
void GoogleAnalytics::SetSessionControl(bool start)
{
    m_strPendingParams += start ? "&sc=start" : "&sc=end";
}

void GoogleAnalytics::SetCustomDimension(int index, const std::string& value)
{
    m_strPendingParams += Parameter(("cd" + IntToString(index)).c_str(), value);
}

void GoogleAnalytics::SetCustomMetric(int index, int value)
{
    m_strPendingParams += "&cm" + IntToString(index) + "=" + IntToString(value);
}

// Adds sr, ul, av and an in that order when not empty, then the queue, which is cleared so it
// reaches one hit only; an is "undefined" until SetAppName changes it.
void GoogleAnalytics::AppendCommonParams(std::string& payload)
{
    const std::pair<const char*, const std::string*> common[] = {
        {"sr", &m_strScreenResolution}, {"ul", &m_strUserLanguage}, {"av", &m_strAppVersion}, {"an", &m_strAppName}};
    for (const auto& [name, value] : common)
        if (!value->empty())
            payload += Parameter(name, *value);
    payload += m_strPendingParams;
    m_strPendingParams.clear();
}

void GoogleAnalytics::Post(const std::string& payload)
{
    m_pHttpClient->Post(payload);
}
