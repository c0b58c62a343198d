// Anonymous usage reporting: hits of the Measurement Protocol (version 1) posted to a statistics service.
// Nothing is reported unless the machine's configuration names the service's host and property id, and
// either the machine or the user can switch it off. Each installation is told apart by a random client id
// kept in the registry. The hits' texts are URL-encoded; the payload and the client id are never printed.
#pragma once

#include <memory>
#include <string>

#include "Platform/Http/HttpClient.h"

// The maker's key under HKEY_LOCAL_MACHINE (and, for the user's own switch, under HKEY_CURRENT_USER).
extern const char* const kMakerRegistryKey;

// True when "DisableAnalytics" exists as a text value (any content, even empty) under the maker's key of
// the machine or of the user. A value of another type does not count.
bool IsAnalyticsDisabled();

// Where the hits go: "AnalyticsHost" (a host name, optionally with ":port") and "AnalyticsPropertyId",
// text values under the machine's maker key. Empty when either is missing: then nothing is reported.
struct SAnalyticsTarget {
    std::string host;
    std::string propertyId;
};
SAnalyticsTarget ReadAnalyticsTarget();

// The installation's client id from "ClientGuid" under the machine's maker key; created and stored there
// when missing. Empty when none can be read or stored.
std::string GetClientGuid();

// The Windows version kept in the registry: "<major>.<minor>" from the two version numbers, else the
// "CurrentVersion" text, else "Unknown".
std::string GetWindowsVersionText();

std::string IntToString(int number);

class GoogleAnalytics {
public:
    GoogleAnalytics(const SAnalyticsTarget& target, const std::string& clientId);
    // Sends the end of the session and gives it a short while to go out.
    virtual ~GoogleAnalytics();
    GoogleAnalytics(const GoogleAnalytics&) = delete;
    GoogleAnalytics& operator=(const GoogleAnalytics&) = delete;

    void SendEvent(const std::string& action);
    void SendScreenView(const std::string& screenName);
    void SendTiming(const std::string& variable, int time);

    // Parameters for the next hit only.
    void SetSessionControl(bool start);
    void SetCustomDimension(int index, const std::string& value);
    void SetCustomMetric(int index, int value);

    void SetScreenResolution(const std::string& value) { m_strScreenResolution = value; }
    void SetUserLanguage(const std::string& value) { m_strUserLanguage = value; }
    void SetAppVersion(const std::string& value) { m_strAppVersion = value; }
    void SetAppName(const std::string& value) { m_strAppName = value; }

    // The common parameters that are set, then the pending ones, which are cleared.
    void AppendCommonParams(std::string& payload);
    void Post(const std::string& payload);

    CHttpClient& GetHttpClient() { return *m_pHttpClient; }

private:
    std::unique_ptr<CHttpClient> m_pHttpClient;
    std::string m_strClientId;
    std::string m_strBasePayload;
    std::string m_strScreenResolution;
    std::string m_strUserLanguage;
    std::string m_strAppVersion;
    std::string m_strAppName = "undefined";
    std::string m_strPendingParams;
};
