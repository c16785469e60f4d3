// Test helpers: an HTTP client that sends a request's bytes exactly as given
// over a blocking socket to 127.0.0.1 and reads the reply up to the close, so
// that nothing on the client side tidies what a test sends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace testsupport {

struct RawReply {
    int status = 0;
    std::string head;
    std::string body;
};

inline int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Sends the request's bytes as they stand and reads the reply up to the close,
// giving up when nothing comes for waitMs.
inline RawReply Exchange(int port, const std::string& request, int waitMs = 30000) {
    RawReply reply;
    const int fd = Connect(port);
    if (fd < 0) return reply;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return reply;
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, waitMs) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) return reply;
    reply.head = bytes.substr(0, headEnd);
    reply.body = bytes.substr(headEnd + 4);
    reply.status = std::stoi(reply.head.substr(reply.head.find(' ') + 1, 3));
    return reply;
}

inline RawReply Get(int port, const std::string& target) {
    return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

}  // namespace testsupport
