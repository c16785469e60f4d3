/*
 * Keeps messages in arrival order with a running byte total, and updates the total and both events
 * under the same lock as the deque, so a thread can wait for room or for an empty queue without
 * holding the mutex.
 */
#include "app/movie/XmlQue.h"

CXmlQue::CXmlQue() : emptyEvent_(platform::OpenNamedEvent(kQueueSyncEventName, true, true)) {
    emptyEvent_->Set();
}

CXmlQue::~CXmlQue() = default;

void CXmlQue::Append(const CString& str) {
    platform::SingleLock hold(lock_);
    messages_.push_back(str);
    sizeBytes_ += static_cast<std::size_t>(str.GetLength());
    emptyEvent_->Reset();
    // Checked after the push, so the message that crosses the limit is kept: at 16 MiB less 1
    // byte, a 10-byte message brings the total to 16 MiB plus 9 and resets roomEvent_.
    if (sizeBytes_ >= kMaxQueueBytes) roomEvent_.Reset();
}

CString CXmlQue::Get() {
    platform::SingleLock hold(lock_);
    return messages_.empty() ? CString() : messages_.front();
}

void CXmlQue::AfterRemoval() {
    if (sizeBytes_ < kMaxQueueBytes) roomEvent_.Set();
    if (messages_.empty()) emptyEvent_->Set();
}

void CXmlQue::Remove() {
    platform::SingleLock hold(lock_);
    if (messages_.empty()) return;
    sizeBytes_ -= static_cast<std::size_t>(messages_.front().GetLength());
    messages_.pop_front();
    AfterRemoval();
}

CString CXmlQue::GetAndRemove(bool* found) {
    platform::SingleLock hold(lock_);
    if (found) *found = !messages_.empty();
    if (messages_.empty()) return CString();
    CString first = std::move(messages_.front());
    messages_.pop_front();
    sizeBytes_ -= static_cast<std::size_t>(first.GetLength());
    AfterRemoval();
    return first;
}

void CXmlQue::Clear() {
    platform::SingleLock hold(lock_);
    messages_.clear();
    sizeBytes_ = 0;
    AfterRemoval();
}

bool CXmlQue::IsEmpty() {
    platform::SingleLock hold(lock_);
    return messages_.empty();
}

std::size_t CXmlQue::SizeBytes() {
    platform::SingleLock hold(lock_);
    return sizeBytes_;
}

bool CXmlQue::WaitForRoom(DWORD timeoutMs) {
    return roomEvent_.Wait(timeoutMs);
}
