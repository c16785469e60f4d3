// The connections a bridge server has taken and whose opening it still reads.
// Every connection that comes is accepted at once, and all of them are read
// side by side, each with its own HTTP guard and its own deadline counted from
// its accept. So peers that connect and say nothing (or half a message) hold
// no one up: a connection that opens properly is judged as soon as its bytes
// come, however many such peers wait. At most kMaxPeers wait; one more closes
// the one that has waited longest.
//
// The server judges each peer's bytes (Judge): wait for more, serve it or
// close it. The first peer served is handed over and every other one is let
// go, so the server serves one connection at a time and takes the next ones
// only when it calls Next again. A server whose judge serves no peer (the
// policy's requests, the page's web commands) reads all of them for as long
// as they stay; its judge may take the bytes it has used out of the opening
// and move the peer's deadline (silence counted from the last bytes).
//
// Threads: one (the server's) uses an object; the wake signal ends a wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <string_view>

#include "app/movie/HttpGuard.h"
#include "platform/CString.h"
#include "platform/LoopbackSocket.h"

namespace kelo::movie {

class OpeningPeers {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxPeers = 16;

    struct Peer {
        int fd = -1;
        CString address;
        Clock::time_point deadline;  // the accept's time + waitMs, unless the judge moves it
        HttpGuard guard;
        std::string opening;  // the bytes the guard passed so far (less what the judge took)
    };
    enum class Step { kWait, kServe, kClose };
    // Why a peer was let go without the server's word.
    enum class End { kTimedOut, kHttp, kPeerClosed, kReceiveError, kDisplaced, kOtherServed };

    // Takes one connection from the listening socket: its socket, or -1 when
    // the server must end, -2 when the connection was refused (and closed).
    using Accept = std::function<int(CString& address)>;
    // A peer's new bytes (already in peer.opening, possibly none yet): what to do.
    using Judge = std::function<Step(Peer& peer)>;
    // A peer let go: the socket is closed after this call. error: the receive's errno.
    using Ended = std::function<void(const Peer& peer, End why, int error)>;

    OpeningPeers(int listenFd, const platform::WakeSignal& wake, int waitMs);
    ~OpeningPeers();
    OpeningPeers(const OpeningPeers&) = delete;
    OpeningPeers& operator=(const OpeningPeers&) = delete;

    // Accepts and reads until the judge serves a peer: moves it into `served`,
    // lets the others go and returns true. False when the wake signal came or
    // the listening socket failed.
    bool Next(const Accept& accept, const Judge& judge, const Ended& ended, Peer& served);
    std::size_t Waiting() const { return m_peers.size(); }

private:
    void Drop(std::list<Peer>::iterator peer, const Ended& ended, End why, int error);

    int m_listenFd;
    const platform::WakeSignal& m_wake;
    int m_waitMs;
    std::list<Peer> m_peers;  // oldest first
};

}  // namespace kelo::movie
