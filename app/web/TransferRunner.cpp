/*
 * Runs the body of each transfer on a thread of its own and sends the continuation it returns back
 * through the poster. Every start adds a Worker to m_workers; the thread marks its entry ended as
 * its last step, the next start joins the entries so marked, and Join takes the rest. m_pending is
 * counted apart from that list, since a thread can be over while its continuation still waits.
 */
#include "app/web/TransferRunner.h"

#include <algorithm>

#include "app/web/WebLog.h"
#include "app/web/WebManager.h"

namespace web {

int TransferScope::LeftMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1LL << 30));
}

RequestLimits TransferScope::Limits(int capMs) const {
    // The inner max keeps clamp's bounds in order for a cap of 0 or less. Past the deadline the
    // request still gets 1 ms, not 0.
    return RequestLimits{std::clamp(LeftMs(), 1, std::max(capMs, 1)), &m_stop};
}

void CTransferRunner::Run(const char* name, int deadlineMs, std::function<void(const TransferScope&)> work) {
    Start(name, deadlineMs, [work = std::move(work)](const TransferScope& scope) {
        work(scope);
        return std::function<void()>();
    });
}

void CTransferRunner::Start(const char* name, int deadlineMs, Body body) {
    const auto deadline = TransferScope::Clock::now() + std::chrono::milliseconds(std::max(deadlineMs, 1));
    WebLog(5, "<CTransferRunner> %s starts (%d ms at most)", name, deadlineMs);
    if (!m_poster) {
        const std::function<void()> then = body(TransferScope(m_stop, deadline));
        if (then) then();
        return;
    }
    // Must come before the lock below: ReapEnded takes m_lock itself, and the mutex is not
    // recursive.
    ReapEnded();
    ++m_pending;
    // Held until the thread handle is stored, so a quick worker cannot mark its entry ended before
    // that.
    std::lock_guard<std::mutex> hold(m_lock);
    m_workers.emplace_back();
    Worker& worker = m_workers.back();
    worker.thread = std::thread([this, name, deadline, body = std::move(body), &worker] {
        const std::function<void()> then = body(TransferScope(m_stop, deadline));
        WebLog(5, "<CTransferRunner> %s ended%s", name, m_stop.load() ? " (stopped)" : "");
        if (then) {
            // Counted down once it ran: a continuation that starts the next transfer counts that one first.
            m_poster([this, then] {
                then();
                --m_pending;
            });
        } else {
            --m_pending;
        }
        std::lock_guard<std::mutex> ended(m_lock);
        worker.ended = true;
    });
}

void CTransferRunner::ReapEnded() {
    std::list<Worker> ended;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            const auto next = std::next(it);
            if (it->ended) ended.splice(ended.end(), m_workers, it);
            it = next;
        }
    }
    for (Worker& worker : ended) worker.thread.join();
}

void CTransferRunner::Join() {
    // The threads are joined outside the lock, because each worker needs m_lock for its last step
    // and would otherwise never finish. Swapping a std::list leaves its nodes in place, so the
    // workers' references stay valid.
    std::list<Worker> all;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        all.swap(m_workers);
    }
    for (Worker& worker : all)
        if (worker.thread.joinable()) worker.thread.join();
}

}  // namespace web
