// A small asynchronous HTTPS client (the usage hits go through it). Requests are started at once and
// carried on by Poll, which the message loop calls on its idle passes, so nothing waits for the network; a
// finished request writes its status code to the standard output. The client keeps its connection to the
// host between requests, so a run's hits go over one connection. Transfers always use TLS with the peer's
// certificate and host name verified. Failures are silent: the last one's code is kept in the client and
// the request is dropped, never retried.
#pragma once

#include <string>
#include <vector>

#include "Platform/Win32/WinTypes.h"

typedef void CURLM;
typedef void CURLSH;

namespace Platform {

// The text as a form or URL value: everything but letters, digits and "-_.~" as %XX.
std::string UrlEncode(const std::string& text);

}  // namespace Platform

class CHttpClient {
public:
    // `host` may carry a port ("stats.example.org" or "127.0.0.1:8443"). Opens nothing yet.
    CHttpClient(const std::string& host, const std::string& userAgent);
    // Drops whatever is still in flight (CloseAll).
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Opens the session and the connection to the host (nothing when they are open): the TLS connection
    // itself is made by the first request and kept for the ones after it. True when both are open.
    bool Connect();
    // Ends the requests still in flight, unfinished.
    void CloseRequest();
    // Ends the requests in flight and drops the kept connection: the next request makes a new one.
    void CloseConnection();
    // Ends the requests, the connection and the session, in this order.
    void CloseAll();

    // Connects when need be, then starts `verb` on "https://<host>/<objectName>" with the data (none for
    // null) as the body. True when the request is under way.
    bool SendRequest(const char* verb, const char* objectName, const std::string* data, const char* referrer);
    // A POST of the data to "collect" with the referrer "Application".
    bool Post(const std::string& data);
    bool Get(const char* objectName, const char* referrer);
    bool Head(const char* objectName, const char* referrer);

    // Carries every request on as far as it goes without waiting, and finishes the completed ones.
    void Poll();
    // Polls until no request is left or the time (real milliseconds) is up; true when none is left.
    bool Flush(DWORD milliseconds);
    size_t GetRequestsInFlight() const { return m_Requests.size(); }

    // Makes the requests started from now on trust the certificate authorities of this PEM file instead of
    // the system's (empty: the system's again). Verification stays on; tests use it for a local authority.
    static void SetCertificateAuthorities(const std::string& pemFile);
    // The extra header lines of the requests started from now on; null for none.
    void SetHeaders(const char* headers) { CopyText(m_strExtraHeaders, headers); }
    // The libcurl code of the last failure (0 when none).
    DWORD GetLastError() const { return m_dwLastError; }
    // Keeps `error` as the last failure when `succeeded` is false; gives `succeeded` back.
    bool CheckResult(bool succeeded, DWORD error);
    // `target` becomes a copy of `text`, or empty for null.
    static void CopyText(std::string& target, const char* text);

private:
    bool Open();
    void FinishCompleted();

    CURLM* m_pMulti = nullptr;        // the session
    CURLSH* m_pConnection = nullptr;  // holds the kept connection
    DWORD m_dwLastError = 0;
    std::vector<void*> m_Requests;  // the libcurl handles in flight
    std::string m_strHost;
    std::string m_strExtraHeaders;
    std::string m_strUserAgent;
};
