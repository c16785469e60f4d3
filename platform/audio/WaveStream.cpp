/*
 * Manages the queue of blocks that a device fills or plays, and turns result codes into text.
 * Blocks are handed over and back through flags in their headers. For input, Fill writes into the
 * front block and returns it when full. For output, Drain copies bytes out but leaves the blocks
 * queued until Played reports them heard. moved_ counts the bytes on both paths and is the default
 * basis for positions; lock_ guards it and the queue.
 */
#include "platform/audio/WaveStream.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool AudioErrorText(MMRESULT result, CString& text) {
    const char* message = nullptr;
    switch (result) {
        case kMmOk:
            message = "The operation was carried out.";
            break;
        case kMmError:
            message = "The audio device reported an unspecified error.";
            break;
        case kMmBadDevice:
            message = "The audio device identifier is out of range.";
            break;
        case kMmNotEnabled:
            message = "The audio driver failed to enable.";
            break;
        case kMmAllocated:
            message = "The audio device is already in use by another program.";
            break;
        case kMmInvalidHandle:
            message = "The audio device is not open.";
            break;
        case kMmNoDriver:
            message = "No audio device is installed.";
            break;
        case kMmNoMemory:
            message = "Not enough memory for the audio device.";
            break;
        case kMmNotSupported:
            message = "The audio device does not support this operation.";
            break;
        case kMmInvalidFlag:
            message = "An invalid flag was passed to the audio device.";
            break;
        case kMmInvalidParam:
            message = "An invalid parameter was passed to the audio device.";
            break;
        case kMmBadFormat:
            message = "The audio device does not support this wave format.";
            break;
        case kMmStillPlaying:
            message = "Blocks are still queued on the audio device.";
            break;
        case kMmUnprepared:
            message = "The block was not prepared for the audio device.";
            break;
        default:
            return false;
    }
    text = message;
    return true;
}

WaveStream::WaveStream(const PcmFormat& format, bool input) : format_(format), input_(input) {}

// Marks the remaining blocks done for an owner still polling them, so their headers must outlive
// the stream. OnReset is not called, as the derived part is already gone.
WaveStream::~WaveStream() {
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry& entry : queue_) Complete(entry);
}

MMRESULT WaveStream::Prepare(WaveHeader& header) {
    if (header.HasFlag(kHeaderInQueue)) return kMmStillPlaying;
    if (!header.data && header.bufferLength) return kMmInvalidParam;
    header.flags.fetch_or(kHeaderPrepared);
    return kMmOk;
}

MMRESULT WaveStream::Unprepare(WaveHeader& header) {
    if (header.HasFlag(kHeaderInQueue)) return kMmStillPlaying;
    header.flags.fetch_and(~DWORD(kHeaderPrepared));
    return kMmOk;
}

MMRESULT WaveStream::Queue(WaveHeader& header) {
    if (!header.HasFlag(kHeaderPrepared)) return kMmUnprepared;
    if (header.HasFlag(kHeaderInQueue)) return kMmStillPlaying;
    {
        std::lock_guard<std::mutex> guard(lock_);
        Entry entry{&header};
        if (input_) header.bytesRecorded = 0;
        const DWORD loop = kHeaderBeginLoop | kHeaderEndLoop;
        // A block repeats only when it carries both loop flags itself: with loops = 3 it is given
        // out three times. Otherwise loopsLeft stays 1.
        if (!input_ && (header.flags.load() & loop) == loop && header.loops >= 1)
            entry.loopsLeft = header.loops;
        header.flags.store((header.flags.load() & ~DWORD(kHeaderDone)) | kHeaderInQueue,
                           std::memory_order_release);
        queue_.push_back(entry);
    }
    // Runs after the queue lock is released. The fake back end's hook takes its own lock, which
    // Deliver holds while calling Fill, so a call under lock_ could deadlock.
    OnQueued();
    return kMmOk;
}

MMRESULT WaveStream::Reset() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (Entry& entry : queue_) Complete(entry);
        queue_.clear();
        // The counter goes to 0 together with the queue, because the end marks of the entries are
        // measured against it.
        moved_ = 0;
    }
    OnReset();
    return kMmOk;
}

MMRESULT WaveStream::GetPosition(TimeRecord& time) {
    const std::uint64_t bytes = PositionBytes();
    const DWORD align = std::max<DWORD>(1, format_.BlockAlign());
    switch (time.unit) {
        case kTimeMs:
            // At 44100 Hz in 16-bit stereo, align is 4 and 88200 bytes give 88200 * 1000 / 176400
            // = 500 ms. The product is formed in 64 bits and the result cut to 32.
            time.u.ms = DWORD(bytes * 1000 / (std::uint64_t(format_.samplesPerSec) * align));
            break;
        case kTimeSamples:
            time.u.sample = DWORD(bytes / align);
            break;
        default:
            // The unit is rewritten, so the caller must read it back before choosing a union
            // member.
            time.unit = kTimeBytes;
            time.u.cb = DWORD(bytes);
            break;
    }
    return kMmOk;
}

MMRESULT WaveStream::CheckClose() {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.empty() ? kMmOk : kMmStillPlaying;
}

// Needs lock_ held. The release store makes the recorded bytes visible to an owner that sees the
// done flag. From then on the owner may reuse the block, so the header must not be touched again.
void WaveStream::Complete(Entry& entry) {
    WaveHeader& header = *entry.header;
    header.flags.store((header.flags.load() & ~DWORD(kHeaderInQueue)) | kHeaderDone,
                       std::memory_order_release);
}

// With two empty 4-byte blocks queued and 6 bytes offered, the first is filled and handed back,
// and the second holds 2 and ends the loop; of 10 bytes, 8 would be taken. A zero-length block
// counts as full and goes back at once.
std::size_t WaveStream::Fill(const BYTE* bytes, std::size_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t taken = 0;
    while (!queue_.empty()) {
        WaveHeader& header = *queue_.front().header;
        const std::size_t n =
            std::min<std::size_t>(count - taken, header.bufferLength - header.bytesRecorded);
        if (n) std::memcpy(header.data + header.bytesRecorded, bytes + taken, n);
        header.bytesRecorded += DWORD(n);
        taken += n;
        if (header.bytesRecorded < header.bufferLength) break;
        Complete(queue_.front());
        queue_.pop_front();
    }
    moved_ += taken;
    return taken;
}

void WaveStream::ReturnPartial() {
    std::lock_guard<std::mutex> guard(lock_);
    // Fill works in order, so only the front block can be partly filled. An empty one stays
    // queued.
    if (!queue_.empty() && queue_.front().header->bytesRecorded > 0) {
        Complete(queue_.front());
        queue_.pop_front();
    }
}

// Take a 4-byte block with 2 passes, read 6 bytes at a time: the first call gives one pass and 2
// bytes of the second; the next gives the last 2 and sets end to 8. Later calls skip the entry,
// which stays queued until Played reaches 8.
std::size_t WaveStream::Drain(BYTE* out, std::size_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t given = 0;
    for (Entry& entry : queue_) {
        if (entry.loopsLeft == 0) continue;
        const WaveHeader& header = *entry.header;
        while (entry.loopsLeft > 0 && given < count) {
            const std::size_t n = std::min<std::size_t>(count - given, header.bufferLength - entry.offset);
            if (n) std::memcpy(out + given, header.data + entry.offset, n);
            given += n;
            moved_ += n;
            entry.offset += DWORD(n);
            if (entry.offset < header.bufferLength) break;
            entry.offset = 0;
            if (--entry.loopsLeft == 0) entry.end = moved_;
        }
        if (given == count) break;
    }
    return given;
}

void WaveStream::Played(std::uint64_t played) {
    std::lock_guard<std::mutex> guard(lock_);
    // end is 0 until the last pass is drained, so loopsLeft must be tested too. Blocks are drained
    // in queue order, so the first one not yet heard can stop the loop.
    while (!queue_.empty() && queue_.front().loopsLeft == 0 && queue_.front().end <= played) {
        Complete(queue_.front());
        queue_.pop_front();
    }
}

std::uint64_t WaveStream::Moved() const {
    std::lock_guard<std::mutex> guard(lock_);
    return moved_;
}

bool WaveStream::HasWork() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (input_) return !queue_.empty();
    // Blocks that are fully drained but still waiting for Played do not count as work.
    return std::any_of(queue_.begin(), queue_.end(), [](const Entry& e) { return e.loopsLeft > 0; });
}

std::size_t WaveStream::RoomBytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t room = 0;
    if (input_)
        for (const Entry& entry : queue_) room += entry.header->bufferLength - entry.header->bytesRecorded;
    return room;
}

}  // namespace platform
