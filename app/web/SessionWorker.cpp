/*
 * Runs one job at a time on a thread that the first Post starts. m_job stays set until its job
 * returns, which is how Post and Busy see a running one.
 */
#include "app/web/SessionWorker.h"

#include <utility>

namespace web {

bool CSessionWorker::Post(Job job) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped || m_job) return false;
    m_job = std::move(job);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_wake.notify_one();
    return true;
}

void CSessionWorker::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopped = true;
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

bool CSessionWorker::Busy() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<bool>(m_job);
}

void CSessionWorker::Run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [this] { return m_stopped || m_job; });
        // Checked before the job, so one still waiting at Stop never runs.
        if (m_stopped) return;
        // Copied, not moved, to keep m_job set.
        Job job = m_job;
        hold.unlock();
        job(m_stop);
        hold.lock();
        m_job = nullptr;
    }
}

}  // namespace web
