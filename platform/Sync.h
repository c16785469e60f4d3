// Thread primitives: events (manual and auto reset, optionally named in one
// process-wide table) and a recursive mutex with a time limit.
//
// Events count their signals. A waiter is released only by a Set that happens
// after it started waiting (or while the event is signalled): a manual-reset
// event that is Set and at once Reset by another thread still releases every
// thread that was waiting, and no waiter wakes without a Set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/CString.h"
#include "platform/Types.h"

namespace platform {

// A time limit of this many milliseconds never expires.
inline constexpr DWORD kWaitForever = 0xFFFFFFFF;

class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySignalled = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Signals the event. A manual-reset event stays signalled and releases every
    // waiter; an auto-reset event releases one waiter (or the next one to come).
    void Set();
    // Clears the signal. Returns the signal count at that moment, for WaitSince.
    std::uint64_t Reset();
    // Waits for the event; true when it was signalled, false on time-out.
    bool Wait(DWORD timeoutMs = kWaitForever);
    // As Wait, but a Set that happened after the count was taken (by Reset or
    // SignalCount) also releases the waiter, even when the event was reset since.
    bool WaitSince(std::uint64_t count, DWORD timeoutMs = kWaitForever);
    std::uint64_t SignalCount() const;
    bool IsSignalled() const;
    bool IsManualReset() const { return manual_; }

private:
    const bool manual_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool signalled_;
    std::uint64_t count_ = 0;
};

// The named event `name` of this process: made with the given reset kind and
// state the first time, shared afterwards (then the arguments are ignored and
// `existed` is set). An empty name always makes a new, unnamed event. The
// table keeps an event while anyone holds it.
std::shared_ptr<Event> OpenNamedEvent(const CString& name, bool manualReset, bool initiallySignalled,
                                      bool* existed = nullptr);

// A recursive mutex: the owning thread may take it again and must release it
// as often as it took it.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // True when taken; false when the time limit passed first.
    bool Lock(DWORD timeoutMs = kWaitForever);
    void Unlock();

    // Standard-library names, so std::lock_guard and std::unique_lock work.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return Lock(0); }

private:
    std::recursive_timed_mutex mutex_;
};

// Holds a mutex for a scope (if it could be taken within the time limit).
class SingleLock {
public:
    explicit SingleLock(Mutex& mutex, DWORD timeoutMs = kWaitForever)
        : mutex_(mutex), locked_(mutex.Lock(timeoutMs)) {}
    ~SingleLock() { Unlock(); }
    SingleLock(const SingleLock&) = delete;
    SingleLock& operator=(const SingleLock&) = delete;

    bool IsLocked() const { return locked_; }
    void Unlock() {
        if (locked_) mutex_.Unlock();
        locked_ = false;
    }

private:
    Mutex& mutex_;
    bool locked_;
};

}  // namespace platform
