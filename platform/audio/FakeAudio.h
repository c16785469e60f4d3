// The fake audio back end, for deterministic tests (KELO_AUDIO=fake). Nothing
// moves on its own: the test delivers capture bytes into the open input
// devices and consumes the output devices' queued bytes when it chooses.
// Capture delivers the bytes of a given source (then silence); playback keeps
// every byte it consumed.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/audio/WaveStream.h"

namespace platform {

class FakeAudio : public AudioBackend {
public:
    static FakeAudio& Instance();

    // Back to the initial state: one input and one output device, every PCM
    // format of 8 or 16 bits accepted, playback rate adjustable, no source,
    // nothing played. Devices still open keep working.
    void Restore();
    void SetDeviceCounts(UINT inputs, UINT outputs);
    // Capability flags of every output device, or of one.
    void SetOutputSupport(DWORD support);
    void SetOutputSupport(UINT device, DWORD support);
    // Formats the devices accept (default: PcmFormat::IsPlausible).
    void SetFormatFilter(std::function<bool(const PcmFormat&)> accepts);
    // Makes the next open of a device fail with this result (once).
    void FailNextOpen(MMRESULT result);
    // Makes the next Stop of an input device fail with this result (once): the
    // device goes on capturing and keeps its blocks.
    void FailNextInputStop(MMRESULT result);

    // Bytes that capture delivers, in order; after them, zeros.
    void SetCaptureSource(std::vector<BYTE> bytes);
    // Delivers up to `bytes` capture bytes into every started input device, as
    // far as their queued blocks have room. Returns the bytes delivered.
    std::size_t Deliver(std::size_t bytes);
    // Waits until a started input device has a queued block with room.
    bool WaitForCaptureRoom(DWORD timeoutMs = 5000);

    // Plays up to `bytes` of every unpaused output device. Returns the bytes played.
    std::size_t Consume(std::size_t bytes);
    std::vector<BYTE> Played() const;
    void ClearPlayed();
    // The last playback rate an output device was set to (0x10000 when none).
    DWORD PlaybackRate() const;
    // Number of devices open now.
    int OpenInputs() const;
    int OpenOutputs() const;

    // AudioBackend
    UINT InputCount() override;
    UINT OutputCount() override;
    MMRESULT InputCaps(UINT device, DeviceCaps& caps) override;
    MMRESULT OutputCaps(UINT device, DeviceCaps& caps) override;
    MMRESULT QueryFormat(bool input, UINT device, const PcmFormat& format) override;
    MMRESULT OpenInput(UINT device, const PcmFormat& format, std::unique_ptr<WaveInStream>& out) override;
    MMRESULT OpenOutput(UINT device, const PcmFormat& format, std::unique_ptr<WaveOutStream>& out) override;

private:
    class In;
    class Out;
    friend class In;
    friend class Out;
    FakeAudio();
    MMRESULT CheckOpen(bool input, UINT device, const PcmFormat& format);
    void Changed();

    mutable std::mutex lock_;
    std::condition_variable changed_;
    UINT inputs_ = 1, outputs_ = 1;
    DWORD outputSupport_ = 0;
    std::map<UINT, DWORD> deviceSupport_;
    std::function<bool(const PcmFormat&)> accepts_;
    MMRESULT failNextOpen_ = kMmOk;
    MMRESULT failNextInputStop_ = kMmOk;
    std::vector<BYTE> source_;
    std::size_t sourcePos_ = 0;
    std::vector<BYTE> played_;
    DWORD rate_ = 0x10000;
    std::vector<In*> openIn_;
    std::vector<Out*> openOut_;
};

}  // namespace platform
