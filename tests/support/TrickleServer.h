// Test helper: a server on 127.0.0.1 that answers one request with a 200 head
// announcing a long body and then sends that body a few bytes at a time, on
// its own thread, until the client leaves or a ceiling passes. It tells
// whether the client gave up first, so a test of a download's deadline waits
// for that event instead of measuring time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

class TrickleServer {
public:
    // bytesPerTick bytes every tickMs; the connection is closed by the server
    // once ceiling has passed since the request came.
    TrickleServer(std::size_t bytesPerTick, int tickMs, std::chrono::milliseconds ceiling)
        : m_bytesPerTick(bytesPerTick), m_tickMs(tickMs), m_ceiling(ceiling) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_listen, 4) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TrickleServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_listen);
    }
    TrickleServer(const TrickleServer&) = delete;
    TrickleServer& operator=(const TrickleServer&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // After the client's call has returned: waits until the server has seen the
    // connection end (the client's close, or the ceiling); true when the client
    // closed it while the body was still coming.
    bool ClientLeftFirst() {
        if (m_thread.joinable()) m_thread.join();
        return m_clientLeft;
    }
    // After ClientLeftFirst: how long the body was sent until the connection ended.
    std::chrono::milliseconds Served() const { return std::chrono::milliseconds(m_servedMs.load()); }

private:
    void Serve() {
        const int fd = Accept();
        if (fd < 0) return;
        const auto start = std::chrono::steady_clock::now();
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n";
        bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
        const std::string piece(m_bytesPerTick, 'v');
        while (open && !m_stop && std::chrono::steady_clock::now() - start < m_ceiling) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, m_tickMs) > 0) {
                char buffer[4096];
                open = ::recv(fd, buffer, sizeof buffer, 0) > 0;  // 0 or an error: the client is gone
            } else {
                open = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) > 0;
            }
        }
        m_clientLeft = !open;
        m_servedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                         .count();
        ::close(fd);
    }
    // The client's connection with its request head read; -1 when none came.
    int Accept() {
        for (;;) {
            if (m_stop) return -1;
            pollfd waiting{m_listen, POLLIN, 0};
            if (::poll(&waiting, 1, 50) > 0) break;
        }
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        std::string request;
        char buffer[4096];
        while (fd >= 0 && request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        return fd;
    }

    std::size_t m_bytesPerTick;
    int m_tickMs;
    std::chrono::milliseconds m_ceiling;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_clientLeft{false};
    std::atomic<long long> m_servedMs{0};
    std::thread m_thread;
};

}  // namespace testsupport
