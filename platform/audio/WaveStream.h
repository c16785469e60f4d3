// The audio device layer: wave input and output devices that take queued
// blocks (headers) and hand them back marked done, polled by their owner (no
// callbacks). Two back ends implement it: ALSA, and a fake device for tests;
// Audio() chooses between them by the KELO_AUDIO environment variable.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/CString.h"
#include "platform/Types.h"

namespace platform {

// Results of device operations (0 = done).
using MMRESULT = UINT;
enum : MMRESULT {
    kMmOk = 0,
    kMmError = 1,
    kMmBadDevice = 2,
    kMmNotEnabled = 3,
    kMmAllocated = 4,
    kMmInvalidHandle = 5,
    kMmNoDriver = 6,
    kMmNoMemory = 7,
    kMmNotSupported = 8,
    kMmInvalidFlag = 10,
    kMmInvalidParam = 11,
    kMmBadFormat = 32,
    kMmStillPlaying = 33,
    kMmUnprepared = 34,
};

// The text of a result (at most 255 characters); false for an unknown result.
bool AudioErrorText(MMRESULT result, CString& text);

// The device identifier that names the system's default device.
inline constexpr UINT kWaveMapper = 0xFFFFFFFF;

// Flags of a queued block.
enum : DWORD {
    kHeaderDone = 0x01,       // the device has handed the block back
    kHeaderPrepared = 0x02,   // prepared for the device
    kHeaderBeginLoop = 0x04,  // first block of a loop (output)
    kHeaderEndLoop = 0x08,    // last block of a loop (output)
    kHeaderInQueue = 0x10,    // queued on the device
};

// One block handed to a device. The owner keeps the memory; while the block
// is queued only the device touches it. `flags` is shared with the device's
// own thread: `bytesRecorded` is valid once kHeaderDone is seen.
struct WaveHeader {
    BYTE* data = nullptr;
    DWORD bufferLength = 0;
    DWORD bytesRecorded = 0;
    std::uintptr_t user = 0;
    std::atomic<DWORD> flags{0};
    DWORD loops = 0;

    bool IsDone() const { return (flags.load(std::memory_order_acquire) & kHeaderDone) != 0; }
    bool HasFlag(DWORD flag) const { return (flags.load(std::memory_order_acquire) & flag) != 0; }
    void Clear() {
        data = nullptr;
        bufferLength = bytesRecorded = loops = 0;
        user = 0;
        flags.store(0);
    }
};

// A PCM sample format.
struct PcmFormat {
    WORD formatTag = 1;  // 1 = PCM; devices refuse anything else
    WORD channels = 0;
    DWORD samplesPerSec = 0;
    WORD bitsPerSample = 0;

    DWORD BlockAlign() const { return DWORD(channels) * bitsPerSample / 8; }
    bool IsPlausible() const {
        return formatTag == 1 && channels >= 1 && channels <= 8 && samplesPerSec >= 1000 &&
               samplesPerSec <= 384000 && (bitsPerSample == 8 || bitsPerSample == 16);
    }
};

// Units of a device position.
enum : UINT {
    kTimeMs = 1,
    kTimeSamples = 2,
    kTimeBytes = 4,
    kTimeSmpte = 8,
    kTimeMidi = 16,
    kTimeTicks = 32,
};

// A device position: its unit and its value (12 bytes).
struct TimeRecord {
    UINT unit = 0;
    union Value {
        DWORD ms;
        DWORD sample;
        DWORD cb;
        DWORD ticks;
        struct Smpte {
            BYTE hour, min, sec, frame, fps, dummy, pad[2];
        } smpte;
        struct Midi {
            DWORD songPosition;
        } midi;
    } u{};
};
static_assert(sizeof(TimeRecord) == 12);

// Capabilities of a device.
enum : DWORD {
    kCapsPitch = 0x01,
    kCapsPlaybackRate = 0x02,
    kCapsVolume = 0x04,
    kCapsLrVolume = 0x08,
    kCapsSync = 0x10,
    kCapsSampleAccurate = 0x20,
};
struct DeviceCaps {
    CString name;
    DWORD support = 0;
    WORD channels = 0;
};

// An open device, input or output. Blocks are prepared, queued, handed back
// done (the owner sees kHeaderDone) and unprepared. Destroying the object
// closes the device (after a reset).
class WaveStream {
public:
    WaveStream(const PcmFormat& format, bool input);
    virtual ~WaveStream();
    WaveStream(const WaveStream&) = delete;
    WaveStream& operator=(const WaveStream&) = delete;

    MMRESULT Prepare(WaveHeader& header);
    MMRESULT Unprepare(WaveHeader& header);
    // Queues a prepared block: input blocks are filled, output blocks played.
    MMRESULT Queue(WaveHeader& header);
    // Stops, hands every queued block back done and sets the position to 0.
    MMRESULT Reset();
    // The position since the last reset in the unit asked for; SMPTE, MIDI and
    // ticks are not kept and are answered in bytes.
    MMRESULT GetPosition(TimeRecord& time);
    // Closes the device; refused while blocks are queued.
    MMRESULT CheckClose();

    const PcmFormat& Format() const { return format_; }
    bool IsInput() const { return input_; }

    // Input: copies recorded bytes into the queued blocks, handing each back
    // once full. Returns the bytes taken (the rest has no block to go into).
    std::size_t Fill(const BYTE* bytes, std::size_t count);
    // Output: copies up to `count` bytes still to be played out of the queued
    // blocks (loops repeated), in order. Returns the bytes copied.
    std::size_t Drain(BYTE* out, std::size_t count);
    // Output: the first `played` bytes given out by Drain since the last reset
    // have been heard; hands back every block that ended within them.
    void Played(std::uint64_t played);
    // Bytes moved by Fill or Drain since the last reset.
    std::uint64_t Moved() const;
    // Whether a queued input block has room, or an output block has bytes left.
    bool HasWork() const;
    // Input: the bytes the queued blocks can still take.
    std::size_t RoomBytes() const;

protected:
    // Back-end hooks, called without the queue lock held.
    virtual void OnQueued() {}
    virtual void OnReset() {}
    // Bytes the listener has heard (output) or the device captured (input).
    virtual std::uint64_t PositionBytes() { return Moved(); }
    // Input: hands back the block being filled when it holds bytes.
    void ReturnPartial();

private:
    struct Entry {
        WaveHeader* header;
        DWORD offset = 0;       // bytes of the block moved so far (this pass of a loop)
        DWORD loopsLeft = 1;    // passes still to give out
        std::uint64_t end = 0;  // Moved() at which its last pass ended; 0 while not drained
    };
    void Complete(Entry& entry);

    const PcmFormat format_;
    const bool input_;
    mutable std::mutex lock_;
    std::deque<Entry> queue_;
    std::uint64_t moved_ = 0;
};

class WaveInStream : public WaveStream {
public:
    explicit WaveInStream(const PcmFormat& format) : WaveStream(format, true) {}
    // Starts filling the queued blocks.
    virtual MMRESULT Start() = 0;
    // Stops; the block being filled is handed back, the others stay queued.
    virtual MMRESULT Stop() = 0;
};

class WaveOutStream : public WaveStream {
public:
    explicit WaveOutStream(const PcmFormat& format) : WaveStream(format, false) {}
    virtual MMRESULT Pause() = 0;
    virtual MMRESULT Restart() = 0;
    // Playback rate as 16.16 fixed point (0x10000 = normal speed).
    virtual MMRESULT SetPlaybackRate(DWORD rate) = 0;
    virtual MMRESULT GetPlaybackRate(DWORD& rate) = 0;
};

// A set of devices. Identifiers are 0 to count - 1, or kWaveMapper.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual UINT InputCount() = 0;
    virtual UINT OutputCount() = 0;
    virtual MMRESULT InputCaps(UINT device, DeviceCaps& caps) = 0;
    virtual MMRESULT OutputCaps(UINT device, DeviceCaps& caps) = 0;
    // Whether the device would open in the format (nothing stays open).
    virtual MMRESULT QueryFormat(bool input, UINT device, const PcmFormat& format) = 0;
    virtual MMRESULT OpenInput(UINT device, const PcmFormat& format, std::unique_ptr<WaveInStream>& out) = 0;
    virtual MMRESULT OpenOutput(UINT device, const PcmFormat& format,
                                std::unique_ptr<WaveOutStream>& out) = 0;
};

// The back end in use: the fake device when KELO_AUDIO is "fake", else ALSA.
// Read at each call, so a test may switch before it opens a device.
AudioBackend& Audio();

}  // namespace platform
