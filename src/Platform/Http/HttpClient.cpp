/*
 * Drives libcurl's multi interface. Open creates the multi session after one process-wide global
 * init, Connect adds a share handle that pools connections, and SendRequest adds one easy handle
 * per request. Poll and FinishCompleted then advance the transfers and release the finished ones.
 * Each easy handle carries its header list in an SRequestContext stored as CURLOPT_PRIVATE, and
 * ReleaseRequest frees both together. Teardown goes requests, then share, then multi, because easy
 * handles must leave the multi and stop using the share first. Response bodies are thrown away.
 */
#include "Platform/Http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace {

// A request that takes longer than this is given up.
constexpr long kRequestTimeoutSeconds = 30;

// What one request owns until it completes: its header list. The body is copied into the handle.
struct SRequestContext {
    // Freed by ReleaseRequest, or directly when the handle cannot join the multi session.
    curl_slist* headers = nullptr;
};

// Empty: the system's authorities.
std::string g_strAuthorities;

void InitCurlOnce()
{
    static std::once_flag once;
    // call_once keeps the global init to one thread-safe run per process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The header lines of a text whose lines end with "\n" or "\r\n".
curl_slist* HeaderList(const std::string& headers)
{
    curl_slist* list = nullptr;
    std::istringstream lines(headers);
    std::string line;
    // "A: 1\r\nB: 2" gives "A: 1" and "B: 2"; blank lines are skipped.
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            list = curl_slist_append(list, line.c_str());
    }
    // Hits are small: the body follows the headers at once, without waiting for the server's go-ahead.
    return curl_slist_append(list, "Expect:");
}

size_t DiscardBody(char*, size_t size, size_t count, void*)
{
    // Returning the full byte count tells libcurl the data was taken; any other value would end
    // the transfer with a write error.
    return size * count;
}

void SetMethod(CURL* easy, const std::string& verb, const std::string* data)
{
    if (data != nullptr) {
        // The size is set before the copy, so libcurl copies exactly that many bytes, NULs
        // included.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(data->size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, data->c_str());
    }
    // GET without data and POST with data need nothing; "PUT" with data, for example, becomes a
    // custom request.
    if (verb == "HEAD")
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    else if (verb != (data != nullptr ? "POST" : "GET"))
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
}

void ReleaseRequest(CURLM* multi, CURL* easy)
{
    SRequestContext* context = nullptr;
    // The context is read before cleanup, while the handle still exists; removal from the multi
    // has to come before cleanup.
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &context);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    if (context != nullptr)
        curl_slist_free_all(context->headers);
    delete context;
}

}  // namespace

CHttpClient::CHttpClient(const std::string& host, const std::string& userAgent)
    : m_strHost(host), m_strUserAgent(userAgent)
{
    // Every client starts with these two headers until SetHeaders replaces them.
    SetHeaders("Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8");
}

CHttpClient::~CHttpClient()
{
    CloseAll();
}

void CHttpClient::SetCertificateAuthorities(const std::string& pemFile)
{
    g_strAuthorities = pemFile;
}

bool CHttpClient::Open()
{
    // Calling it again is harmless and keeps the existing session.
    if (m_pMulti != nullptr)
        return true;
    InitCurlOnce();
    m_pMulti = curl_multi_init();
    return CheckResult(m_pMulti != nullptr, CURLE_FAILED_INIT);
}

bool CHttpClient::Connect()
{
    if (!Open())
        return false;
    if (m_pConnection != nullptr)
        return true;
    // The requests' connections are kept here rather than in the session, so that dropping them leaves
    // the session alone.
    m_pConnection = curl_share_init();
    if (!CheckResult(m_pConnection != nullptr, CURLE_FAILED_INIT))
        return false;
    // Only the connection cache is shared, not cookies or DNS.
    const CURLSHcode shared = curl_share_setopt(m_pConnection, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    if (CheckResult(shared == CURLSHE_OK, DWORD(shared)))
        return true;
    // The share handle is freed on failure, so the next Connect tries again from scratch.
    curl_share_cleanup(m_pConnection);
    m_pConnection = nullptr;
    return false;
}

void CHttpClient::CloseRequest()
{
    for (void* request : m_Requests)
        ReleaseRequest(m_pMulti, request);
    m_Requests.clear();
}

void CHttpClient::CloseConnection()
{
    CloseRequest();
    if (m_pConnection != nullptr)
        curl_share_cleanup(m_pConnection);
    m_pConnection = nullptr;
}

void CHttpClient::CloseAll()
{
    CloseConnection();
    if (m_pMulti != nullptr)
        curl_multi_cleanup(m_pMulti);
    m_pMulti = nullptr;
}

bool CHttpClient::CheckResult(bool succeeded, DWORD error)
{
    if (!succeeded)
        m_dwLastError = error;
    return succeeded;
}

void CHttpClient::CopyText(std::string& target, const char* text)
{
    target = text ? text : "";
}

bool CHttpClient::SendRequest(const char* verb, const char* objectName, const std::string* data, const char* referrer)
{
    if (!Connect())
        return false;
    CURL* easy = curl_easy_init();
    if (!CheckResult(easy != nullptr, CURLE_FAILED_INIT))
        return false;
    auto* context = new SRequestContext{HeaderList(m_strExtraHeaders)};
    const std::string url = "https://" + (m_strHost.empty() ? std::string("localhost") : m_strHost) + "/" + objectName;
    curl_easy_setopt(easy, CURLOPT_PRIVATE, context);
    curl_easy_setopt(easy, CURLOPT_SHARE, m_pConnection);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!g_strAuthorities.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, g_strAuthorities.c_str());
    // Stops libcurl from using signals for its timeouts, which would disturb other threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, context->headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, DiscardBody);
    if (!m_strUserAgent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, m_strUserAgent.c_str());
    if (referrer != nullptr)
        curl_easy_setopt(easy, CURLOPT_REFERER, referrer);
    SetMethod(easy, verb, data);
    const CURLMcode added = curl_multi_add_handle(m_pMulti, easy);
    // The handle never joined the multi session, so it is freed here rather than through
    // ReleaseRequest.
    if (!CheckResult(added == CURLM_OK, DWORD(added))) {
        curl_easy_cleanup(easy);
        curl_slist_free_all(context->headers);
        delete context;
        return false;
    }
    m_Requests.push_back(easy);
    // Starts the transfer at once rather than waiting for the next idle pass.
    Poll();
    return true;
}

bool CHttpClient::Post(const std::string& data)
{
    return SendRequest("POST", "collect", &data, "Application");
}

bool CHttpClient::Get(const char* objectName, const char* referrer)
{
    return SendRequest("GET", objectName, nullptr, referrer);
}

bool CHttpClient::Head(const char* objectName, const char* referrer)
{
    return SendRequest("HEAD", objectName, nullptr, referrer);
}

void CHttpClient::Poll()
{
    if (m_pMulti == nullptr || m_Requests.empty())
        return;
    int running = 0;
    const CURLMcode result = curl_multi_perform(m_pMulti, &running);
    CheckResult(result == CURLM_OK, DWORD(result));
    FinishCompleted();
}

void CHttpClient::FinishCompleted()
{
    int left = 0;
    // Messages other than DONE are skipped, and the loop drains the whole queue.
    while (CURLMsg* message = curl_multi_info_read(m_pMulti, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        long status = 0;
        // The status is read before ReleaseRequest destroys the handle.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        ReleaseRequest(m_pMulti, easy);
        // Every handle in the multi session was pushed into m_Requests when it was added, so find
        // locates it.
        m_Requests.erase(std::find(m_Requests.begin(), m_Requests.end(), easy));
        // The body carries the installation's id, so only the outcome is shown.
        if (CheckResult(result == CURLE_OK, DWORD(result)))
            printf("Status: Request complete: %ld\n", status);
    }
}

namespace Platform {

std::string UrlEncode(const std::string& text)
{
    InitCurlOnce();
    char* escaped = curl_easy_escape(nullptr, text.data(), int(text.size()));
    if (escaped == nullptr)
        return std::string();
    std::string encoded = escaped;
    curl_free(escaped);
    return encoded;
}

}  // namespace Platform

bool CHttpClient::Flush(DWORD milliseconds)
{
    // The steady clock keeps the deadline unaffected by changes to the wall clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    Poll();
    while (!m_Requests.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        int ready = 0;
        // Each wait lasts at most 100 ms, or less near the deadline: 250 ms gives waits of up to
        // 100, 100 and 50. A request still running at the deadline makes the result false.
        curl_multi_poll(m_pMulti, nullptr, 0, int(std::min<long long>(left, 100)), &ready);
        Poll();
    }
    return true;
}
