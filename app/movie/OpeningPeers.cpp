/*
 * Runs the waiting room of a listening socket: one loop in Next expires old peers, waits on all
 * sockets at once, reads those that are ready and then accepts a newcomer. The peers live in
 * m_peers between calls, in order of arrival. Each byte block passes the peer's guard before the
 * judge sees it, and the judge's answer decides whether Next goes on or returns.
 */
#include "app/movie/OpeningPeers.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace kelo::movie {

namespace {

constexpr std::size_t kReceiveBytes = 4096;

}  // namespace

OpeningPeers::OpeningPeers(int listenFd, const platform::WakeSignal& wake, int waitMs)
    : m_listenFd(listenFd), m_wake(wake), m_waitMs(waitMs) {}

// Peers still waiting when Next returned false are closed here, without a call to ended.
OpeningPeers::~OpeningPeers() {
    for (const Peer& peer : m_peers) platform::CloseSocket(peer.fd);
}

// Erasing invalidates this iterator, so a loop that calls Drop takes the next one first.
void OpeningPeers::Drop(std::list<Peer>::iterator peer, const Ended& ended, End why, int error) {
    ended(*peer, why, error);
    platform::CloseSocket(peer->fd);
    m_peers.erase(peer);
}

bool OpeningPeers::Next(const Accept& accept, const Judge& judge, const Ended& ended, Peer& served) {
    char buffer[kReceiveBytes];
    std::string passed;
    std::vector<int> fds;
    std::vector<bool> ready;
    for (;;) {
        // Peers whose time is up go first; the wait ends at the next deadline.
        const Clock::time_point now = Clock::now();
        for (auto it = m_peers.begin(); it != m_peers.end();) {
            const auto next = std::next(it);
            if (it->deadline <= now) Drop(it, ended, End::kTimedOut, 0);
            it = next;
        }
        int waitMs = -1;
        if (!m_peers.empty()) {
            const auto first = std::min_element(m_peers.begin(), m_peers.end(), [](const Peer& a, const Peer& b) {
                                   return a.deadline < b.deadline;
                               })->deadline;
            // Rounded up: 0.4 ms left becomes 1 ms. Rounding down would give 0 and spin the loop
            // until the deadline passed.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - now).count();
            waitMs = static_cast<int>(std::max<long long>(0, left));
        }
        // Slot 0 is the listening socket and peer n of the list has slot n + 1; the reading loop
        // relies on this order.
        fds.assign(1, m_listenFd);
        for (const Peer& peer : m_peers) fds.push_back(peer.fd);
        const platform::WaitResult wait = platform::WaitReadableAny(fds, m_wake, waitMs, ready);
        if (wait == platform::WaitResult::kTimeout) continue;
        if (wait != platform::WaitResult::kReady) return false;

        // The waiting peers in the order they came, then a new one.
        std::size_t index = 1;
        // The index advances even when a peer is erased, because ready describes the list as it
        // was before the wait.
        for (auto it = m_peers.begin(); it != m_peers.end(); ++index) {
            const auto next = std::next(it);
            if (ready[index]) {
                int error = 0;
                const long received = platform::ReceiveSome(it->fd, buffer, sizeof buffer, &error);
                if (received == 0) {
                    Drop(it, ended, End::kPeerClosed, 0);
                } else if (received < 0) {
                    Drop(it, ended, End::kReceiveError, error);
                } else if (it->guard.Inspect(std::string_view(buffer, static_cast<std::size_t>(received)), passed) ==
                           HttpGuard::Verdict::kHttp) {
                    Drop(it, ended, End::kHttp, 0);
                } else {
                    it->opening += passed;
                    switch (judge(*it)) {
                        case Step::kWait:
                            break;
                        case Step::kClose:
                            // The judge chose this end itself, so ended is not called.
                            platform::CloseSocket(it->fd);
                            m_peers.erase(it);
                            break;
                        case Step::kServe:
                            // The socket now belongs to the caller; erasing the emptied entry does
                            // not close it.
                            served = std::move(*it);
                            m_peers.erase(it);
                            while (!m_peers.empty()) Drop(m_peers.begin(), ended, End::kOtherServed, 0);
                            return true;
                    }
                }
            }
            it = next;
        }
        if (!ready[0]) continue;
        CString address;
        const int fd = accept(address);
        if (fd == -1) return false;
        if (fd < 0) continue;  // refused and closed
        // With 16 waiting, the front (oldest) peer makes room before the new one is added, so the
        // list stays at 16.
        if (m_peers.size() >= kMaxPeers) Drop(m_peers.begin(), ended, End::kDisplaced, 0);
        Peer peer;
        peer.fd = fd;
        peer.address = address;
        peer.deadline = Clock::now() + std::chrono::milliseconds(m_waitMs);
        m_peers.push_back(std::move(peer));
    }
}

}  // namespace kelo::movie
