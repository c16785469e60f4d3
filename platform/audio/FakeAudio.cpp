/*
 * Simulates wave input and output devices in memory. Opening a device creates a stream that adds
 * itself to a list of open streams; Deliver fills the inputs' queued blocks from the capture
 * source, and Consume drains the outputs' blocks into played_. Settings, source, record and lists
 * share the mutex lock_. It is taken before a stream's own queue lock, so code holding a queue
 * lock must not call in here. The condition variable lets a test wait until an input has been
 * started and given a block.
 */
#include "platform/audio/FakeAudio.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace platform {

class FakeAudio::In : public WaveInStream {
public:
    In(FakeAudio& fake, const PcmFormat& format) : WaveInStream(format), fake_(fake) {
        std::lock_guard<std::mutex> guard(fake_.lock_);
        fake_.openIn_.push_back(this);
    }
    ~In() override {
        // Leaving the list under the lock lets a running Deliver finish first, and later ones no
        // longer see this stream. The base destructor then hands back blocks still queued.
        std::lock_guard<std::mutex> guard(fake_.lock_);
        std::erase(fake_.openIn_, this);
    }
    MMRESULT Start() override {
        started_ = true;
        fake_.Changed();
        return kMmOk;
    }
    MMRESULT Stop() override {
        {
            std::lock_guard<std::mutex> guard(fake_.lock_);
            if (MMRESULT failed = std::exchange(fake_.failNextInputStop_, kMmOk)) return failed;
        }
        // Capture is switched off before the partly filled block goes back, so a Deliver that
        // begins afterwards skips this stream.
        started_ = false;
        ReturnPartial();
        return kMmOk;
    }
    bool Started() const { return started_; }

protected:
    void OnQueued() override { fake_.Changed(); }
    void OnReset() override { started_ = false; }

private:
    FakeAudio& fake_;
    std::atomic<bool> started_{false};
};

class FakeAudio::Out : public WaveOutStream {
public:
    Out(FakeAudio& fake, const PcmFormat& format) : WaveOutStream(format), fake_(fake) {
        std::lock_guard<std::mutex> guard(fake_.lock_);
        fake_.openOut_.push_back(this);
    }
    ~Out() override {
        std::lock_guard<std::mutex> guard(fake_.lock_);
        std::erase(fake_.openOut_, this);
    }
    MMRESULT Pause() override {
        paused_ = true;
        return kMmOk;
    }
    MMRESULT Restart() override {
        paused_ = false;
        return kMmOk;
    }
    MMRESULT SetPlaybackRate(DWORD rate) override {
        std::lock_guard<std::mutex> guard(fake_.lock_);
        if (!(fake_.outputSupport_ & kCapsPlaybackRate)) return kMmNotSupported;
        // The stream keeps its own rate for GetPlaybackRate; the shared copy holds the last rate
        // set on any output and outlives the stream.
        rate_ = fake_.rate_ = rate;
        return kMmOk;
    }
    MMRESULT GetPlaybackRate(DWORD& rate) override {
        std::lock_guard<std::mutex> guard(fake_.lock_);
        if (!(fake_.outputSupport_ & kCapsPlaybackRate)) return kMmNotSupported;
        rate = rate_;
        return kMmOk;
    }
    bool Paused() const { return paused_; }

protected:
    void OnReset() override { paused_ = false; }

private:
    FakeAudio& fake_;
    std::atomic<bool> paused_{false};
    DWORD rate_ = 0x10000;
};

FakeAudio& FakeAudio::Instance() {
    static FakeAudio fake;
    return fake;
}

FakeAudio::FakeAudio() { Restore(); }

// The lists of open streams are left alone, since streams remove themselves when destroyed.
void FakeAudio::Restore() {
    std::lock_guard<std::mutex> guard(lock_);
    inputs_ = outputs_ = 1;
    outputSupport_ = kCapsVolume | kCapsPlaybackRate | kCapsSampleAccurate;
    deviceSupport_.clear();
    accepts_ = [](const PcmFormat& format) { return format.IsPlausible(); };
    failNextOpen_ = kMmOk;
    failNextInputStop_ = kMmOk;
    source_.clear();
    sourcePos_ = 0;
    played_.clear();
    rate_ = 0x10000;
}

void FakeAudio::SetDeviceCounts(UINT inputs, UINT outputs) {
    std::lock_guard<std::mutex> guard(lock_);
    inputs_ = inputs;
    outputs_ = outputs;
}

void FakeAudio::SetOutputSupport(DWORD support) {
    std::lock_guard<std::mutex> guard(lock_);
    outputSupport_ = support;
    // The general setting drops the per-device ones, so set the general flags first and the
    // exceptions after.
    deviceSupport_.clear();
}

void FakeAudio::SetOutputSupport(UINT device, DWORD support) {
    std::lock_guard<std::mutex> guard(lock_);
    deviceSupport_[device] = support;
}

void FakeAudio::SetFormatFilter(std::function<bool(const PcmFormat&)> accepts) {
    std::lock_guard<std::mutex> guard(lock_);
    accepts_ = std::move(accepts);
}

void FakeAudio::FailNextOpen(MMRESULT result) {
    std::lock_guard<std::mutex> guard(lock_);
    failNextOpen_ = result;
}

void FakeAudio::FailNextInputStop(MMRESULT result) {
    std::lock_guard<std::mutex> guard(lock_);
    failNextInputStop_ = result;
}

void FakeAudio::SetCaptureSource(std::vector<BYTE> bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    source_ = std::move(bytes);
    sourcePos_ = 0;
}

// Offers the started inputs one chunk: what is left of the source, then zeros. With 4 source bytes
// left and 10 requested, an input with room for 6 takes 4 source bytes and 2 zeros, and the source
// moves on by 4. With room for 3 it moves by 3, and the fourth byte comes first next time.
std::size_t FakeAudio::Deliver(std::size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<BYTE> chunk(bytes, 0);
    const std::size_t fromSource = std::min(bytes, source_.size() - sourcePos_);
    std::copy_n(source_.begin() + std::ptrdiff_t(sourcePos_), fromSource, chunk.begin());
    std::size_t delivered = 0;
    for (In* in : openIn_)
        if (in->Started()) delivered = std::max(delivered, in->Fill(chunk.data(), chunk.size()));
    sourcePos_ += std::min(delivered, fromSource);
    return delivered;
}

bool FakeAudio::WaitForCaptureRoom(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(lock_);
    // The predicate runs with lock_ held, so the list cannot change during the check. A timeout
    // with no ready input gives false.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(openIn_.begin(), openIn_.end(),
                           [](In* in) { return in->Started() && in->HasWork(); });
    });
}

// Start and Queue change their state without holding lock_. Taking it briefly here keeps the
// notification from falling between a waiter's check and its sleep, where it would be lost. The
// caller must not hold lock_, which is not recursive.
void FakeAudio::Changed() {
    { std::lock_guard<std::mutex> guard(lock_); }
    changed_.notify_all();
}

std::size_t FakeAudio::Consume(std::size_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<BYTE> chunk(bytes);
    std::size_t consumed = 0;
    for (Out* out : openOut_) {
        if (out->Paused()) continue;
        const std::size_t n = out->Drain(chunk.data(), chunk.size());
        played_.insert(played_.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(n));
        // Bytes count as heard as soon as they are drained, so blocks whose last pass has ended go
        // back within the same call.
        out->Played(out->Moved());
        consumed += n;
    }
    return consumed;
}

std::vector<BYTE> FakeAudio::Played() const {
    std::lock_guard<std::mutex> guard(lock_);
    return played_;
}

void FakeAudio::ClearPlayed() {
    std::lock_guard<std::mutex> guard(lock_);
    played_.clear();
}

DWORD FakeAudio::PlaybackRate() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rate_;
}

int FakeAudio::OpenInputs() const {
    std::lock_guard<std::mutex> guard(lock_);
    return int(openIn_.size());
}

int FakeAudio::OpenOutputs() const {
    std::lock_guard<std::mutex> guard(lock_);
    return int(openOut_.size());
}

UINT FakeAudio::InputCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return inputs_;
}

UINT FakeAudio::OutputCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return outputs_;
}

MMRESULT FakeAudio::InputCaps(UINT device, DeviceCaps& caps) {
    std::lock_guard<std::mutex> guard(lock_);
    // kWaveMapper is the largest UINT and would fail the range test, so it needs its own
    // exception. It stands for device 0 and is refused when there are no inputs.
    if (device >= inputs_ && !(device == kWaveMapper && inputs_)) return kMmBadDevice;
    caps.name.Format("Fake Input %u", device == kWaveMapper ? 0u : device);
    caps.support = 0;
    caps.channels = 2;
    return kMmOk;
}

MMRESULT FakeAudio::OutputCaps(UINT device, DeviceCaps& caps) {
    std::lock_guard<std::mutex> guard(lock_);
    if (device >= outputs_ && !(device == kWaveMapper && outputs_)) return kMmBadDevice;
    const UINT index = device == kWaveMapper ? 0u : device;
    caps.name.Format("Fake Output %u", index);
    caps.support = deviceSupport_.count(index) ? deviceSupport_[index] : outputSupport_;
    caps.channels = 2;
    return kMmOk;
}

// The caller must hold lock_. Having no devices is tested first, so even the default device then
// gives kMmNoDriver. The filter runs under the lock and must not call back into this object; an
// empty filter rejects all formats.
MMRESULT FakeAudio::CheckOpen(bool input, UINT device, const PcmFormat& format) {
    const UINT count = input ? inputs_ : outputs_;
    if (count == 0) return kMmNoDriver;
    if (device != kWaveMapper && device >= count) return kMmBadDevice;
    return accepts_ && accepts_(format) ? kMmOk : kMmBadFormat;
}

MMRESULT FakeAudio::QueryFormat(bool input, UINT device, const PcmFormat& format) {
    std::lock_guard<std::mutex> guard(lock_);
    return CheckOpen(input, device, format);
}

MMRESULT FakeAudio::OpenInput(UINT device, const PcmFormat& format, std::unique_ptr<WaveInStream>& out) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The injected result is used up by the next open in either direction, before device and
        // format are checked. QueryFormat leaves it in place.
        if (MMRESULT failed = std::exchange(failNextOpen_, kMmOk)) return failed;
        if (MMRESULT result = CheckOpen(true, device, format)) return result;
    }
    // The lock must be released by now, because the stream's constructor takes it. On the failure
    // paths above, out is not touched.
    out = std::make_unique<In>(*this, format);
    return kMmOk;
}

MMRESULT FakeAudio::OpenOutput(UINT device, const PcmFormat& format, std::unique_ptr<WaveOutStream>& out) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (MMRESULT failed = std::exchange(failNextOpen_, kMmOk)) return failed;
        if (MMRESULT result = CheckOpen(false, device, format)) return result;
    }
    out = std::make_unique<Out>(*this, format);
    return kMmOk;
}

}  // namespace platform
