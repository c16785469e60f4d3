// The queue of the lesson movie's messages, between the socket reader that
// appends them and the command worker, its only consumer.
//
// Every operation holds the queue's mutex for itself only. The process-wide
// manual-reset event "FlashPageAndApQueueSync" is set exactly while the queue
// is empty (set at construction, reset by every append, set again when a
// removal or a clear leaves it empty): other threads wait on it to learn that
// the movie's commands have drained.
//
// The queue holds at most kMaxQueueBytes bytes of messages. It never refuses a
// message; the reader instead waits in WaitForRoom before it reads more from
// its socket, so the kernel's buffers and TCP hold back what the movie sends.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>

#include "platform/CString.h"
#include "platform/Sync.h"

// The most message bytes the queue holds before its reader stops reading: 16 MiB.
inline constexpr std::size_t kMaxQueueBytes = std::size_t{16} << 20;

// The event that is set while the queue is empty.
inline constexpr char kQueueSyncEventName[] = "FlashPageAndApQueueSync";

class CXmlQue {
public:
    CXmlQue();
    virtual ~CXmlQue();
    CXmlQue(const CXmlQue&) = delete;
    CXmlQue& operator=(const CXmlQue&) = delete;

    void Append(const CString& str);
    // A copy of the first message; empty when there is none.
    CString Get();
    void Remove();
    // The first message, removed (empty when there was none; *found tells).
    CString GetAndRemove(bool* found = nullptr);
    void Clear();

    bool IsEmpty();
    std::size_t SizeBytes();
    // Waits until the queue holds fewer than kMaxQueueBytes bytes or timeoutMs
    // passes; true when there is room.
    bool WaitForRoom(DWORD timeoutMs);

private:
    void AfterRemoval();  // under lock_

    platform::Mutex lock_;
    std::deque<CString> messages_;
    std::size_t sizeBytes_ = 0;
    std::shared_ptr<platform::Event> emptyEvent_;
    platform::Event roomEvent_{true, true};
};
