// One mail handed to an SMTP relay through libcurl.
//
// The relay is always reached over TLS with the peer's certificate and host name verified: implicit TLS
// on port 465, STARTTLS (required, never optional) on any other port. The account is the login and the
// envelope sender; a password, when the relay wants one, comes from the user's ~/.netrc and is never
// stored or logged by the program. No transfer is traced.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace Platform {

struct SMailRelay {
    std::string host;  // empty: no relay, nothing can be sent
    unsigned port = 587;
    std::string account;  // login name and envelope sender
    std::string caFile;   // certificates to trust instead of the system's, empty for the system's
    // Tests only: plain text to a fake server on 127.0.0.1, without login. Refused for any other host.
    bool plainTextToLoopbackForTests = false;
};

// Fills `buffer` with up to `size` bytes of the message; 0 ends it.
using MailReader = std::function<size_t(char* buffer, size_t size)>;

// Sends the message read through `reader` to `recipient`. True when the relay accepted it.
bool SendSmtpMail(const SMailRelay& relay, const std::string& recipient, const MailReader& reader);

}  // namespace Platform
