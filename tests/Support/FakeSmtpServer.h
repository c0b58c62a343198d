// A fake SMTP server on 127.0.0.1 for mail tests: it accepts every mail in plain text, keeps what it was
// told, and never reaches further than the loopback address. It offers no STARTTLS, so a client that
// insists on TLS gives up before it sends anything.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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
    FakeSmtpServer()
    {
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
    }
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    // 0 when the server could not start.
    unsigned Port() const { return m_Port; }

    int Connections() const { return m_Connections; }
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
    // A line from the client, or false when it has gone or the server stops.
    bool ReadLine(int client, std::string& pending, std::string& line)
    {
        for (;;) {
            const size_t end = pending.find("\r\n");
            if (end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 2);
                return true;
            }
            pollfd wait{client, POLLIN, 0};
            if (m_Stop || poll(&wait, 1, 100) < 0)
                return false;
            if (!(wait.revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            pending.append(buffer, size_t(got));
        }
    }

    static void Reply(int client, const std::string& text)
    {
        const std::string line = text + "\r\n";
        (void)!write(client, line.data(), line.size());
    }

    void Converse(int client)
    {
        Reply(client, "220 fake ESMTP");
        std::string pending, line;
        while (ReadLine(client, pending, line)) {
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                m_Commands.push_back(line);
            }
            if (line.rfind("EHLO", 0) == 0)
                Reply(client, "250 fake");
            else if (line == "DATA")
                ReceiveData(client, pending);
            else if (line == "QUIT") {
                Reply(client, "221 bye");
                return;
            } else
                Reply(client, "250 OK");
        }
    }

    void ReceiveData(int client, std::string& pending)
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
            Converse(client);
            close(client);
        }
    }

    int m_Listener = -1;
    unsigned m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Connections{0};
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Commands;
    std::vector<std::string> m_Messages;
    std::thread m_Thread;
};

}  // namespace TestSupport
