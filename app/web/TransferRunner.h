// CTransferRunner: the one place where the program's transfers (downloads,
// uploads, page requests, score and statistics posts) run, each on a worker of
// its own beside the window. The window hands in the work and what to do with
// its result; the work runs on the worker under the one stop that closing
// raises (CWebManager's DownloadsStopped flag) and a deadline for the whole
// operation; the result comes back to the window's thread through the poster
// the window installs, and the window goes on from there. The runner shows no
// box and touches no window: the posted continuation does that.
//
// Threads: Run, SetPoster and Join from the window's thread; the work on its
// worker; TransferScope from the work. A continuation posted after the window
// went is the poster's to drop. Join waits for the workers, which the raised
// stop ends within about a second; the owner raises it first. Without a poster
// (a test of a class) the work and its continuation run at once on the caller.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace web {

struct RequestLimits;

// What the work of one transfer is given: the stop and what is left of its deadline.
class TransferScope {
public:
    using Clock = std::chrono::steady_clock;
    TransferScope(const std::atomic<bool>& stop, Clock::time_point deadline) : m_stop(stop), m_deadline(deadline) {}

    const std::atomic<bool>& Stop() const { return m_stop; }
    // Closing raised the stop, or the deadline passed.
    bool Over() const { return m_stop.load() || LeftMs() <= 0; }
    // Milliseconds left of the whole operation (0 once it is past).
    int LeftMs() const;
    // One request's limits: what is left, at most capMs, and the stop.
    RequestLimits Limits(int capMs) const;

private:
    const std::atomic<bool>& m_stop;
    Clock::time_point m_deadline;
};

class CTransferRunner {
public:
    // Hands a call to the window's thread (the window drops it once it is gone).
    using Poster = std::function<void(std::function<void()>)>;

    explicit CTransferRunner(const std::atomic<bool>& stop) : m_stop(stop) {}
    ~CTransferRunner() { Join(); }
    CTransferRunner(const CTransferRunner&) = delete;
    CTransferRunner& operator=(const CTransferRunner&) = delete;

    void SetPoster(Poster poster) { m_poster = std::move(poster); }

    // Starts work on a worker with deadlineMs for all of it; done(result) then
    // runs on the window's thread. name goes to the log. Never waits for an
    // earlier transfer.
    template <class Result>
    void Run(const char* name, int deadlineMs, std::function<Result(const TransferScope&)> work,
             std::function<void(Result)> done) {
        Start(name, deadlineMs, [work = std::move(work), done = std::move(done)](const TransferScope& scope) {
            auto result = std::make_shared<Result>(work(scope));
            return std::function<void()>([done, result] {
                if (done) done(*result);
            });
        });
    }
    // A transfer whose result the window does not need.
    void Run(const char* name, int deadlineMs, std::function<void(const TransferScope&)> work);

    // Waits for every worker (the owner raised the stop first).
    void Join();
    // Transfers started whose continuation has not run yet (0: the window is up to date).
    int Pending() const { return m_pending.load(); }

private:
    struct Worker {
        std::thread thread;
        bool ended = false;
    };
    using Body = std::function<std::function<void()>(const TransferScope&)>;
    void Start(const char* name, int deadlineMs, Body body);
    void ReapEnded();

    const std::atomic<bool>& m_stop;
    Poster m_poster;
    mutable std::mutex m_lock;
    std::list<Worker> m_workers;
    std::atomic<int> m_pending{0};
};

}  // namespace web
