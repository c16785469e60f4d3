/*
 * Blocks and releases threads through a flag and a signal counter kept under one lock, and shares
 * events by name within the process. Set changes both before it notifies, and waiters recheck them
 * under the same lock, so a Set made just before a wait is not lost. Reset clears only the flag;
 * the count it returns can be passed to WaitSince to detect later signals. Mutex wraps a recursive
 * timed lock with the same time-limit convention.
 */
#include "platform/Sync.h"

#include <map>
#include <string>

namespace platform {

namespace {

// Waits on `cv` until `ready` holds or the limit passes; true when ready.
template <class Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD timeoutMs, Ready ready) {
    // Taken as a plain number, 0xFFFFFFFF ms would expire after about 49.7 days, so it needs the
    // untimed wait.
    if (timeoutMs == kWaitForever) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

Event::Event(bool manualReset, bool initiallySignalled)
    : manual_(manualReset), signalled_(initiallySignalled) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        signalled_ = true;
        ++count_;
    }
    if (manual_)
        changed_.notify_all();
    else
        changed_.notify_one();
}

std::uint64_t Event::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    signalled_ = false;
    return count_;
}

bool Event::Wait(DWORD timeoutMs) { return WaitSince(SignalCount(), timeoutMs); }

bool Event::WaitSince(std::uint64_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(lock_);
    // An auto-reset event hands each signal to one waiter only: a Set seen
    // through the count but already taken by another waiter does not count.
    if (!manual_) {
        // The test and the clearing happen under one hold of the lock, so two waiters cannot
        // consume the same signal.
        if (!WaitFor(changed_, lock, timeoutMs, [&] { return signalled_; })) return false;
        signalled_ = false;
        return true;
    }
    return WaitFor(changed_, lock, timeoutMs, [&] { return signalled_ || count_ != count; });
}

std::uint64_t Event::SignalCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

bool Event::IsSignalled() const {
    std::lock_guard<std::mutex> guard(lock_);
    return signalled_;
}

std::shared_ptr<Event> OpenNamedEvent(const CString& name, bool manualReset, bool initiallySignalled,
                                      bool* existed) {
    if (existed) *existed = false;
    if (name.IsEmpty()) return std::make_shared<Event>(manualReset, initiallySignalled);
    static std::mutex tableLock;
    static std::map<std::string, std::weak_ptr<Event>> table;
    std::lock_guard<std::mutex> guard(tableLock);
    // A new name gets an empty slot here. Erasing other map entries leaves this reference valid,
    // but the sweep below must spare the slot itself, which is still expired then.
    std::weak_ptr<Event>& slot = table[std::string(name.GetString(), name.GetLength())];
    if (std::shared_ptr<Event> event = slot.lock()) {
        if (existed) *existed = true;
        return event;
    }
    // Drop the entries of events nobody holds any more.
    for (auto it = table.begin(); it != table.end();)
        it = (it->second.expired() && &it->second != &slot) ? table.erase(it) : std::next(it);
    auto event = std::make_shared<Event>(manualReset, initiallySignalled);
    slot = event;
    return event;
}

bool Mutex::Lock(DWORD timeoutMs) {
    if (timeoutMs == kWaitForever) {
        mutex_.lock();
        return true;
    }
    return mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

void Mutex::Unlock() { mutex_.unlock(); }

}  // namespace platform
