// A fake SMTP server on 127.0.0.1 for mail tests: it accepts every mail, keeps what it was told, and never
// reaches further than the loopback address. Without a certificate it speaks plain text only and offers
// no STARTTLS, so a client that insists on TLS gives up before it sends anything; with one (PEM files of
// a certificate and its key) it offers STARTTLS and goes on over TLS.
#pragma once

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

class FakeSmtpServer {
public:
    FakeSmtpServer(const std::string& certificateFile = {}, const std::string& keyFile = {})
    {
        // A client that drops its connection while the server still answers must not end the test program.
        signal(SIGPIPE, SIG_IGN);
        if (!certificateFile.empty()) {
            m_Tls = SSL_CTX_new(TLS_server_method());
            if (m_Tls == nullptr || SSL_CTX_use_certificate_chain_file(m_Tls, certificateFile.c_str()) != 1 ||
                SSL_CTX_use_PrivateKey_file(m_Tls, keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
                return;
        }
        m_Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Listener < 0 || bind(m_Listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_Listener, 4) != 0 || getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~FakeSmtpServer()
    {
        m_Stop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Listener >= 0)
            close(m_Listener);
        if (m_Tls != nullptr)
            SSL_CTX_free(m_Tls);
    }
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    // 0 when the server could not start.
    unsigned Port() const { return m_Port; }

    int Connections() const { return m_Connections; }
    int FailedHandshakes() const { return m_FailedHandshakes; }
    // Every command line received, without its line end.
    std::vector<std::string> Commands() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Commands;
    }
    // The messages received after DATA, with their line ends, without the final ".".
    std::vector<std::string> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Messages;
    }

private:
    // One connection: its socket and, after STARTTLS, its TLS session.
    struct SConnection {
        int fd;
        SSL* tls = nullptr;
    };

    static ssize_t Receive(SConnection& connection, char* buffer, size_t size)
    {
        if (connection.tls != nullptr)
            return SSL_read(connection.tls, buffer, int(size));
        return read(connection.fd, buffer, size);
    }

    // A line from the client, or false when it has gone or the server stops.
    bool ReadLine(SConnection& client, std::string& pending, std::string& line)
    {
        for (;;) {
            const size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            if (client.tls == nullptr || SSL_pending(client.tls) == 0) {
                pollfd wait{client.fd, POLLIN, 0};
                if (m_Stop || poll(&wait, 1, 100) < 0)
                    return false;
                if (!(wait.revents & (POLLIN | POLLHUP)))
                    continue;
            }
            char buffer[4096];
            const ssize_t got = Receive(client, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            pending.append(buffer, size_t(got));
        }
    }

    static void Reply(SConnection& client, const std::string& text)
    {
        const std::string line = text + "\r\n";
        if (client.tls != nullptr)
            SSL_write(client.tls, line.data(), int(line.size()));
        else
            (void)!write(client.fd, line.data(), line.size());
    }

    // The TLS handshake after STARTTLS; false when the client gave up (it did not trust the certificate).
    bool StartTls(SConnection& client)
    {
        Reply(client, "220 ready for TLS");
        client.tls = SSL_new(m_Tls);
        SSL_set_fd(client.tls, client.fd);
        if (SSL_accept(client.tls) == 1)
            return true;
        ++m_FailedHandshakes;
        return false;
    }

    void Converse(SConnection& client)
    {
        Reply(client, "220 fake ESMTP");
        std::string pending, line;
        while (ReadLine(client, pending, line)) {
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                m_Commands.push_back(line);
            }
            if (line.rfind("EHLO", 0) == 0)
                Reply(client, m_Tls != nullptr && client.tls == nullptr ? "250-fake\r\n250 STARTTLS" : "250 fake");
            else if (line == "STARTTLS" && m_Tls != nullptr && client.tls == nullptr) {
                if (!StartTls(client))
                    return;
            } else if (line == "DATA")
                ReceiveData(client, pending);
            else if (line == "QUIT") {
                Reply(client, "221 bye");
                return;
            } else
                Reply(client, "250 OK");
        }
    }

    void ReceiveData(SConnection& client, std::string& pending)
    {
        Reply(client, "354 go ahead");
        std::string message, line;
        while (ReadLine(client, pending, line) && line != ".")
            message += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Messages.push_back(message);
        }
        Reply(client, "250 queued");
    }

    void Serve()
    {
        while (!m_Stop) {
            pollfd wait{m_Listener, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0)
                continue;
            const int client = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            ++m_Connections;
            SConnection connection{client};
            Converse(connection);
            if (connection.tls != nullptr)
                SSL_free(connection.tls);
            close(client);
        }
    }

    int m_Listener = -1;
    unsigned m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Connections{0};
    std::atomic<int> m_FailedHandshakes{0};
    SSL_CTX* m_Tls = nullptr;
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Commands;
    std::vector<std::string> m_Messages;
    std::thread m_Thread;
};

}  // namespace TestSupport
