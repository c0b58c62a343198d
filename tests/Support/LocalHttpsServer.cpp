/*
 * A loopback HTTPS server for tests. The constructor has the openssl tool write a key and a
 * self-signed certificate, loads both into one TLS context and lets the kernel choose a listening
 * port. It then starts the acceptor thread. Accept gives each accepted connection a Serve thread,
 * and Serve records every request in turn under m_lock. The destructor stops the acceptor first,
 * then shuts the sockets down to wake the servers, and closes them only after those threads are
 * joined.
 */
#include "Support/LocalHttpsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace TestSupport {

namespace {

// One request from the connection, or false when it closed.
bool ReadRequest(SSL* ssl, std::string& buffer, SRecordedRequest& request)
{
    char chunk[4096];
    size_t headerEnd;
    // Reads until the blank line that ends the headers. Bytes past it stay in `buffer` as the body
    // or as the next request on the same connection.
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        const int read = SSL_read(ssl, chunk, sizeof chunk);
        if (read <= 0)
            return false;
        buffer.append(chunk, size_t(read));
    }
    const std::string head = buffer.substr(0, headerEnd);
    buffer.erase(0, headerEnd + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    request.method = requestLine.substr(0, requestLine.find(' '));
    // The path is whatever lies between the first and the last space, so "GET /a b HTTP/1.1" gives
    // "/a b".
    request.path = requestLine.substr(request.method.size() + 1, requestLine.rfind(' ') - request.method.size() - 1);
    // `lineEnd` starts at the end of the request line, and each pass takes the following line.
    // Lines without a colon are skipped.
    while (lineEnd != std::string::npos) {
        const size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line =
            head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        lineEnd = next;
    }
    const auto length = request.headers.find("content-length");
    // Without a Content-Length header the body is taken as empty.
    const size_t bodySize = length == request.headers.end() ? 0 : std::stoul(length->second);
    while (buffer.size() < bodySize) {
        const int read = SSL_read(ssl, chunk, sizeof chunk);
        if (read <= 0)
            return false;
        buffer.append(chunk, size_t(read));
    }
    request.body = buffer.substr(0, bodySize);
    buffer.erase(0, bodySize);
    return true;
}

int HexValue(char digit)
{
    // OR-ing 0x20 lower-cases a letter, so 'F' and 'f' both give 15. The digit is not checked.
    return digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10;
}

std::string Decoded(const std::string& text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' followed by fewer than two characters is kept as it is. "%2F" gives 2*16+15, which
        // is '/'.
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            // In form encoding '+' stands for a space.
            decoded += text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

}  // namespace

LocalHttpsServer::LocalHttpsServer()
{
    // A client that drops its connection must not end the test program.
    signal(SIGPIPE, SIG_IGN);
    m_certificate = m_folder.File("certificate.pem");
    const std::string key = m_folder.File("key.pem");
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                key + "' -out '" + m_certificate + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl could not make the test certificate");
    m_context = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(m_context, m_certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_context, key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("the test certificate does not load");

    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address has port 0, so bind takes any free port and getsockname reads back the
    // one chosen.
    socklen_t size = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the test server cannot listen");
    m_port = ntohs(address.sin_port);
    // The acceptor starts last, once the listener and m_port are set.
    m_acceptor = std::thread([this] { Accept(); });
}

LocalHttpsServer::~LocalHttpsServer()
{
    // The acceptor must stop before the connection list is walked, or a new connection could
    // arrive after the shutdowns.
    m_stopping = true;
    m_acceptor.join();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (int connection : m_connections)
            shutdown(connection, SHUT_RDWR);
    }
    for (std::thread& server : m_servers)
        server.join();
    // Descriptors are closed only after every Serve thread has ended, so none is reused while
    // still being read.
    for (int connection : m_connections)
        close(connection);
    close(m_listener);
    SSL_CTX_free(m_context);
}

std::string LocalHttpsServer::Host() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

std::vector<SRecordedRequest> LocalHttpsServer::Requests() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
}

size_t LocalHttpsServer::ConnectionsAccepted() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_connections.size();
}

void LocalHttpsServer::Accept()
{
    while (!m_stopping) {
        pollfd waiting{m_listener, POLLIN, 0};
        // The 20 ms timeout bounds how long the destructor waits for the acceptor to see
        // m_stopping.
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        const int connection = accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        std::lock_guard<std::mutex> hold(m_lock);
        m_connections.push_back(connection);
        // Connections are never removed, so ConnectionsAccepted counts every connection the server
        // has taken.
        m_servers.emplace_back([this, connection] { Serve(connection); });
    }
}

void LocalHttpsServer::Serve(int socket)
{
    SSL* ssl = SSL_new(m_context);
    SSL_set_fd(ssl, socket);
    // When the TLS handshake fails, nothing is recorded and the thread ends.
    if (SSL_accept(ssl) == 1) {
        std::string buffer;
        SRecordedRequest request;
        while (ReadRequest(ssl, buffer, request)) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_requests.push_back(request);
            }
            static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            SSL_write(ssl, kAnswer, sizeof kAnswer - 1);
            // The request is reset so that headers of one request do not carry into the next.
            request = SRecordedRequest();
        }
    }
    SSL_free(ssl);
}

std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    // An empty body gives no fields. "a=1&" gives ("a","1") and then ("",""), and a field without
    // '=' gets an empty value.
    while (start <= body.size() && !body.empty()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string field = body.substr(start, end - start);
        const size_t equals = field.find('=');
        fields.emplace_back(field.substr(0, equals),
                            equals == std::string::npos ? "" : Decoded(field.substr(equals + 1)));
        start = end + 1;
    }
    return fields;
}

}  // namespace TestSupport
