/*
 * Holds one loopback connection and a buffer of received bytes, from which replies are cut at
 * their zero bytes. Connect starts afresh, the send calls write to the socket, and ReadReply polls
 * and receives until a whole reply is buffered or the deadline passes. Failures leave a text in
 * error_.
 */
#include "tests/support/MovieTestClient.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "platform/LoopbackSocket.h"

bool MovieTestClient::Connect(std::uint16_t port) {
    Close();
    int error = 0;
    fd_ = platform::ConnectLoopback(port, &error);
    if (fd_ < 0) error_ = "connect: " + platform::SocketErrorText(error).str();
    return fd_ >= 0;
}

void MovieTestClient::Close() {
    platform::CloseSocket(fd_);
    fd_ = -1;
    pending_.clear();
}

void MovieTestClient::Abort() {
    if (fd_ >= 0) {
        // Lingering switched on with a time of zero makes the close that follows send a reset.
        const linger now{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    Close();
}

bool MovieTestClient::SendRaw(std::string_view bytes) {
    if (fd_ < 0) return false;
    const int error = platform::SendAll(fd_, bytes.data(), bytes.size());
    if (error != 0) error_ = "send: " + platform::SocketErrorText(error).str();
    return error == 0;
}

std::optional<std::string> MovieTestClient::ReadReply(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is searched before the socket is looked at, since one receive may bring
        // several replies: after "a", zero, "b", zero, the second call returns "b" without
        // reading, even if the connection has ended.
        const std::size_t end = pending_.find('\0');
        if (end != std::string::npos) {
            std::string reply = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return reply;
        }
        if (fd_ < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the time left is worked out
        // anew.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        int error = 0;
        const long n = platform::ReceiveSome(fd_, buffer, sizeof buffer, &error);
        if (n <= 0) {
            error_ = n == 0 ? "closed by the bridge" : "recv: " + platform::SocketErrorText(error).str();
            // pending_ is kept here, so WaitClosedSilently can still see an unfinished reply.
            platform::CloseSocket(fd_);
            fd_ = -1;
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

bool MovieTestClient::WaitClosedSilently(int timeoutMs) {
    if (ReadReply(timeoutMs)) return false;
    // An open socket means that only the time ran out; leftover bytes mean that something was
    // sent.
    return fd_ < 0 && pending_.empty();
}

std::optional<std::string> MovieTestClient::RequestPolicy(std::uint16_t port, int timeoutMs) {
    MovieTestClient client;
    if (!client.Connect(port)) return std::nullopt;
    if (!client.SendMessage("<policy-file-request/>")) return std::nullopt;
    return client.ReadReply(timeoutMs);
}
