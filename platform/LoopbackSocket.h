// TCP sockets on the loopback address, for servers that only programs of the
// same machine and the same user may reach, and for their test clients.
//
// Sockets are plain file descriptors (-1 for none); the caller owns each one it
// is given and closes it with CloseSocket. Every call may be made from any
// thread. Calls that can fail return 0 or a positive errno value (EACCES,
// EADDRINUSE, ...); SocketErrorText turns one into text for the log.
//
// A thread that waits on a socket also waits on a WakeSignal (an eventfd), so
// that another thread can end the wait: on Linux closing a socket does not wake
// a thread blocked in accept or recv. Sends use MSG_NOSIGNAL, so a peer that
// has gone gives EPIPE instead of killing the process with SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/CString.h"

namespace platform {

// Wakes threads waiting in WaitReadable. Once signalled it stays signalled.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void Signal();
    bool IsSignalled() const;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// A new TCP stream socket with SO_REUSEADDR (on Linux that lets a port be
// bound again while old connections linger; it never lets two listeners share
// one). Returns the socket, or -1 with *error set.
int CreateTcpSocket(int* error);
// Binds a socket to 127.0.0.1:port. Returns 0 or the errno value.
int BindLoopback(int fd, std::uint16_t port);
// Starts listening (backlog as given). Returns 0 or the errno value.
int ListenSocket(int fd, int backlog);
// Accepts one connection; the new socket, or -1 with *error set.
int AcceptConnection(int listenFd, int* error);
void CloseSocket(int fd);
// The port a bound socket has (0 when unknown).
std::uint16_t LocalPort(int fd);

enum class WaitResult { kReady, kWoken, kTimeout, kError };
// Waits until fd is readable (or has a connection to accept), the wake signal
// is signalled (which wins over readiness), or timeoutMs passes (-1: never).
WaitResult WaitReadable(int fd, const WakeSignal& wake, int timeoutMs = -1);
// The same over several sockets: on kReady, ready[i] tells whether fds[i] is readable.
WaitResult WaitReadableAny(const std::vector<int>& fds, const WakeSignal& wake, int timeoutMs,
                           std::vector<bool>& ready);

// Receives at most `capacityBytes` bytes: the count received (> 0), 0 when the
// peer closed the connection, -1 with *error set on failure (EINTR retried).
long ReceiveSome(int fd, char* buffer, std::size_t capacityBytes, int* error);
// Sends every byte (several calls when the kernel takes part of it). Returns
// 0 or the errno value; ETIMEDOUT when the peer took no byte for stallMs
// (-1: wait without limit), which leaves part of the data sent.
int SendAll(int fd, const char* data, std::size_t sizeBytes, int stallMs = -1);
// Ends both directions of a connection without closing the socket: a thread
// waiting to receive on it sees the end, one blocked sending gets an error.
void ShutdownSocket(int fd);

// Connects a new socket to 127.0.0.1:port. The socket, or -1 with *error set.
int ConnectLoopback(std::uint16_t port, int* error);

// Whether an accepted connection may be served: its peer must have a loopback
// address and its socket must belong to `expectedUid`.
enum class PeerVerdict { kAccepted, kNotLoopback, kForeignUser, kUnknown };
struct PeerCheck {
    PeerVerdict verdict = PeerVerdict::kUnknown;
    CString address;         // "127.0.0.1:40312"
    std::int64_t uid = -1;   // the peer socket's owner, -1 when not found
};
PeerCheck CheckLocalPeer(int connectedFd, std::uint32_t expectedUid);

// The owner uid of the IPv4 TCP socket whose local end is localAddr:localPort
// and remote end remoteAddr:remotePort, read from the text of /proc/net/tcp.
// Addresses are in network byte order (as in in_addr.s_addr), ports in host
// order. -1 when no row matches or the text is malformed there.
std::int64_t FindTcpSocketUid(std::string_view procNetTcp, std::uint32_t localAddr, std::uint16_t localPort,
                              std::uint32_t remoteAddr, std::uint16_t remotePort);

// The system's text for an errno value.
CString SocketErrorText(int error);

}  // namespace platform
