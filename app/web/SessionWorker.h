// CSessionWorker: one thread that sends the session's periodic requests (the
// keep-alive), so that a silent server holds this thread and never the
// window. A job is handed a stop flag to give to its requests; a job handed
// in while one waits or runs is dropped (the next tick sends again). Stop
// sets the flag, which cuts a request in flight, and joins the thread; a
// stopped worker takes no more jobs. Jobs never touch windows.
//
// Post and Stop from one thread (the UI thread); the destructor stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace web {

class CSessionWorker {
public:
    using Job = std::function<void(const std::atomic<bool>& stop)>;

    CSessionWorker() = default;
    ~CSessionWorker() { Stop(); }
    CSessionWorker(const CSessionWorker&) = delete;
    CSessionWorker& operator=(const CSessionWorker&) = delete;

    // Queues the job; false when one is still pending or running, or after Stop.
    bool Post(Job job);
    void Stop();
    // Whether a job is pending or running.
    bool Busy() const;

private:
    void Run();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    Job m_job;             // pending or running
    bool m_stopped = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace web
