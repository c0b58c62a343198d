#include "Platform/Mail/SmtpTransfer.h"

#include <curl/curl.h>

#include <memory>

namespace Platform {
namespace {

size_t ReadThunk(char* buffer, size_t size, size_t count, void* reader)
{
    // Returning 0 tells libcurl the upload has ended.
    if (size == 0 || count == 0)
        return 0;
    // The reader fills at most size*count bytes and returns how many it wrote; returning 0 ends
    // the message.
    return (*static_cast<const MailReader*>(reader))(buffer, size * count);
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string Bracketed(const std::string& address)
{
    return "<" + address + ">";
}

bool PlainTextAllowed(const SMailRelay& relay)
{
    return relay.plainTextToLoopbackForTests && relay.host == "127.0.0.1";
}

std::string RelayUrl(const SMailRelay& relay)
{
    const char* scheme = relay.port == 465 && !PlainTextAllowed(relay) ? "smtps://" : "smtp://";
    return scheme + relay.host + ":" + std::to_string(relay.port);
}

void SetSecurity(CURL* handle, const SMailRelay& relay)
{
    if (PlainTextAllowed(relay)) {
        curl_easy_setopt(handle, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        return;
    }
    curl_easy_setopt(handle, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!relay.caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, relay.caFile.c_str());
    // The account is the login name; CURL_NETRC_OPTIONAL lets libcurl take a password from the
    // user's .netrc when one is there.
    curl_easy_setopt(handle, CURLOPT_USERNAME, relay.account.c_str());
    curl_easy_setopt(handle, CURLOPT_NETRC, long(CURL_NETRC_OPTIONAL));
}

}  // namespace

bool SendSmtpMail(const SMailRelay& relay, const std::string& recipient, const MailReader& reader)
{
    if (relay.host.empty() || relay.account.empty())
        return false;
    // Runs once per process; a failed init makes every later call return false.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        return false;
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return false;
    const std::string url = RelayUrl(relay);
    const std::string sender = Bracketed(relay.account);
    std::unique_ptr<curl_slist, CurlListDeleter> recipients(curl_slist_append(nullptr, Bracketed(recipient).c_str()));
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadThunk);
    // The reader is passed by address, which holds because curl_easy_perform finishes before this
    // function returns.
    curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Allows 30 s to connect and 300 s for the whole transfer.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
    SetSecurity(curl, relay);
    return curl_easy_perform(curl) == CURLE_OK;
}

}  // namespace Platform
