// An HTTPS server on the loopback address that records every request and answers each with an empty
// "200 OK". Its certificate (for 127.0.0.1) is made for it at start-up with the openssl tool and is its own
// authority, so a client that trusts CertificateFile() verifies it as it would a real server.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempFolder.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace TestSupport {

struct SRecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class LocalHttpsServer {
public:
    LocalHttpsServer();
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    // "127.0.0.1:<port>".
    std::string Host() const;
    // The server's certificate in PEM form, which is also the authority that signed it.
    const std::string& CertificateFile() const { return m_certificate; }
    std::vector<SRecordedRequest> Requests() const;
    // How many TCP connections the server has accepted so far.
    size_t ConnectionsAccepted() const;

private:
    void Accept();
    void Serve(int socket);

    TempFolder m_folder{"quillmere-https"};
    std::string m_certificate;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    mutable std::mutex m_lock;
    std::vector<SRecordedRequest> m_requests;
    std::vector<int> m_connections;
    std::vector<std::thread> m_servers;
};

// The fields of a form-encoded body ("a=1&b=x%2Fy") in their order, values decoded.
std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body);

}  // namespace TestSupport
