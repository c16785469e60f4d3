/*
 * Wraps IPv4 TCP calls for loopback servers and clients, and finds which user owns the other end
 * of a connection. A server creates, binds and listens in that order, waits with WaitReadable or
 * WaitReadableAny, accepts, and can then pass the new socket to CheckLocalPeer before serving it.
 * The waits poll the sockets together with a WakeSignal, whose eventfd is the state shared between
 * threads. CheckLocalPeer takes both ends of the connection and looks up the peer's row in the
 * kernel's socket table.
 */
#include "platform/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform {

namespace {

// Port and address go into the structure in network byte order; callers pass the port in host
// order.
sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

CString AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    CString result;
    result.Format("%s:%u", text, static_cast<unsigned>(ntohs(address.sin_port)));
    return result;
}

// The next whitespace-separated field of `text` from `pos` on (empty at the end).
std::string_view NextField(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t') ++pos;
    // pos now stands just past the field, so repeated calls walk along the line.
    return text.substr(start, pos - start);
}

// "0100007F:1F90" into its address (as the kernel printed the raw value) and port.
bool ParseEndpoint(std::string_view field, std::uint32_t& address, std::uint16_t& port) {
    const std::size_t colon = field.find(':');
    // Eight hex digits, a colon and four hex digits make 13 characters, so the fixed offsets below
    // stay inside the field.
    if (colon != 8 || field.size() != 13) return false;
    const char* begin = field.data();
    if (std::from_chars(begin, begin + 8, address, 16).ptr != begin + 8) return false;
    return std::from_chars(begin + 9, begin + 13, port, 16).ptr == begin + 13;
}

// /proc/net/tcp is a few hundred bytes a socket; a larger file is not read.
constexpr std::size_t kMaxProcNetTcpBytes = 64u << 20;

std::string ReadProcNetTcp() {
    std::ifstream in("/proc/net/tcp", std::ios::binary);
    std::string text;
    char block[65536];
    // Files in /proc report no useful size, so the text is gathered in blocks until a read hits
    // the end. The last read is usually short and sets the stream's fail state, but gcount still
    // tells how many bytes to keep.
    while (in && text.size() < kMaxProcNetTcpBytes) {
        in.read(block, sizeof block);
        text.append(block, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

}  // namespace

// The counter starts at 0, which is not readable. EFD_NONBLOCK makes a write to a full counter
// fail at once instead of blocking the signalling thread.
WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) close(fd_);
}

void WakeSignal::Signal() {
    const std::uint64_t one = 1;
    // The counter only grows; a full counter is still signalled.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

// A zero timeout makes this a test without waiting, and since it doesn't read the eventfd, it
// leaves the signal set for other waiters.
bool WakeSignal::IsSignalled() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

int CreateTcpSocket(int* error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        *error = errno;
        // The error is stored before close, which may overwrite errno.
        close(fd);
        return -1;
    }
    return fd;
}

int BindLoopback(int fd, std::uint16_t port) {
    const sockaddr_in address = LoopbackAddress(port);
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

int ListenSocket(int fd, int backlog) {
    return listen(fd, backlog) == 0 ? 0 : errno;
}

int AcceptConnection(int listenFd, int* error) {
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        // ECONNABORTED means that a client gave up before it was accepted; that concerns one
        // connection, not the listener, so the next one is tried.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        *error = errno;
        return -1;
    }
}

void CloseSocket(int fd) {
    if (fd >= 0) close(fd);
}

// Needed after binding to port 0, where the kernel picks a free port.
std::uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

WaitResult WaitReadable(int fd, const WakeSignal& wake, int timeoutMs) {
    std::vector<bool> ready;
    return WaitReadableAny({fd}, wake, timeoutMs, ready);
}

WaitResult WaitReadableAny(const std::vector<int>& fds, const WakeSignal& wake, int timeoutMs,
                           std::vector<bool>& ready) {
    // Slot 0 holds the wake signal, so fds[i] is found at p[i + 1].
    std::vector<pollfd> p(fds.size() + 1);
    p[0] = {wake.Fd(), POLLIN, 0};
    for (std::size_t i = 0; i < fds.size(); ++i) p[i + 1] = {fds[i], POLLIN, 0};
    // Clears results of an earlier call; on kWoken and kTimeout every entry is still false.
    ready.assign(fds.size(), false);
    for (;;) {
        const int n = poll(p.data(), p.size(), timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WaitResult::kError;
        if (n == 0) return WaitResult::kTimeout;
        // Tested before the sockets, so steady traffic can't hide a request to stop.
        if (p[0].revents & POLLIN) return WaitResult::kWoken;
        bool any = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            const short events = p[i + 1].revents;
            if (events & POLLNVAL) return WaitResult::kError;
            // A hang-up or error counts as readable, because the caller's next receive then
            // returns at once with the end or the error.
            ready[i] = (events & (POLLIN | POLLHUP | POLLERR)) != 0;
            any = any || ready[i];
        }
        if (any) return WaitResult::kReady;
    }
}

long ReceiveSome(int fd, char* buffer, std::size_t capacityBytes, int* error) {
    for (;;) {
        const ssize_t n = recv(fd, buffer, capacityBytes, 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        *error = errno;
        return -1;
    }
}

int SendAll(int fd, const char* data, std::size_t sizeBytes, int stallMs) {
    while (sizeBytes > 0) {
        // MSG_DONTWAIT keeps send from blocking even on a blocking socket, so that the waiting
        // happens in poll, where stallMs applies. The limit runs anew for each wait: a slow peer
        // that keeps taking bytes may take longer in total.
        const ssize_t n = send(fd, data, sizeBytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The peer's window is full: wait until it takes bytes again.
            pollfd p{fd, POLLOUT, 0};
            int ready = 0;
            do {
                ready = poll(&p, 1, stallMs);
            } while (ready < 0 && errno == EINTR);
            if (ready < 0) return errno;
            if (ready == 0) return ETIMEDOUT;
            // An error or hang-up also ends the poll; the repeated send then reports it.
            continue;
        }
        if (n < 0) return errno;
        // send may take only part: of 1000 bytes with 600 taken, the next round sends the
        // remaining 400.
        data += n;
        sizeBytes -= static_cast<std::size_t>(n);
    }
    return 0;
}

void ShutdownSocket(int fd) {
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

int ConnectLoopback(std::uint16_t port, int* error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    const sockaddr_in address = LoopbackAddress(port);
    while (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR) continue;
        *error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

std::int64_t FindTcpSocketUid(std::string_view procNetTcp, std::uint32_t localAddr, std::uint16_t localPort,
                              std::uint32_t remoteAddr, std::uint16_t remotePort) {
    // lineStart points at the newline before a row, hence the + 1 below. A final newline yields
    // one empty row, which fails to parse and ends the loop.
    std::size_t lineStart = procNetTcp.find('\n');  // the first line names the columns
    while (lineStart != std::string_view::npos && lineStart < procNetTcp.size()) {
        std::size_t lineEnd = procNetTcp.find('\n', lineStart + 1);
        if (lineEnd == std::string_view::npos) lineEnd = procNetTcp.size();
        const std::string_view line = procNetTcp.substr(lineStart + 1, lineEnd - lineStart - 1);
        lineStart = lineEnd;

        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        std::size_t pos = 0;
        std::string_view fields[8];
        for (auto& field : fields) field = NextField(line, pos);
        std::uint32_t la = 0, ra = 0;
        std::uint16_t lp = 0, rp = 0;
        if (!ParseEndpoint(fields[1], la, lp) || !ParseEndpoint(fields[2], ra, rp)) continue;
        // All four values must match, since many sockets can share a local port.
        if (la != localAddr || lp != localPort || ra != remoteAddr || rp != remotePort) continue;
        std::uint32_t uid = 0;
        const std::string_view uidField = fields[7];
        const auto parsed = std::from_chars(uidField.data(), uidField.data() + uidField.size(), uid, 10);
        // The uid must be digits to the end of its field; a matching row without that ends the
        // search.
        if (uidField.empty() || parsed.ptr != uidField.data() + uidField.size()) return -1;
        return uid;
    }
    return -1;
}

// The verdict stays kUnknown on each early return except the one for a non-loopback address.
PeerCheck CheckLocalPeer(int connectedFd, std::uint32_t expectedUid) {
    PeerCheck check;
    sockaddr_in peer{}, self{};
    socklen_t peerSize = sizeof peer, selfSize = sizeof self;
    if (getpeername(connectedFd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        getsockname(connectedFd, reinterpret_cast<sockaddr*>(&self), &selfSize) != 0 ||
        peer.sin_family != AF_INET) {
        return check;
    }
    check.address = AddressText(peer);
    // 127.0.0.0/8 is the loopback network.
    if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
        check.verdict = PeerVerdict::kNotLoopback;
        return check;
    }
    // The peer's own socket: its local end is the peer address, its remote end ours.
    check.uid = FindTcpSocketUid(ReadProcNetTcp(), peer.sin_addr.s_addr, ntohs(peer.sin_port),
                                 self.sin_addr.s_addr, ntohs(self.sin_port));
    if (check.uid < 0) return check;
    // A loopback connection has two rows. With the server on 8080 and the client on 40312, the row
    // searched has local port 40312 and remote port 8080; the reverse row would give the server's
    // own uid.
    check.verdict = check.uid == expectedUid ? PeerVerdict::kAccepted : PeerVerdict::kForeignUser;
    return check;
}

// strerror_r works with the caller's buffer, so threads can call this at the same time.
CString SocketErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text (perhaps not in buffer).
    return CString(strerror_r(error, buffer, sizeof buffer));
}

}  // namespace platform
