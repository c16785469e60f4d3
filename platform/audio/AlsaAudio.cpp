#include "platform/audio/AlsaAudio.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

struct DeviceEntry {
    std::string name;
    std::string description;
};

// The devices of one direction, "default" first.
std::vector<DeviceEntry> ListDevices(bool input) {
    std::vector<DeviceEntry> list;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return list;
    bool haveDefault = false;
    for (void** hint = hints; *hint; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* desc = snd_device_name_get_hint(*hint, "DESC");
        char* ioid = snd_device_name_get_hint(*hint, "IOID");
        const bool wanted = !ioid || std::string(ioid) == (input ? "Input" : "Output");
        if (name && wanted && std::string(name) != "null") {
            std::string description = desc ? desc : name;
            description = description.substr(0, description.find('\n'));
            DeviceEntry entry{name, description};
            if (entry.name == "default") {
                haveDefault = true;
                list.insert(list.begin(), entry);
            } else {
                list.push_back(entry);
            }
        }
        free(name);
        free(desc);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    if (!haveDefault) list.insert(list.begin(), DeviceEntry{"default", "Default Audio Device"});
    return list;
}

// The ALSA name of a device identifier, or empty when there is none.
std::string DeviceName(bool input, UINT device) {
    if (device == kWaveMapper) return "default";
    std::vector<DeviceEntry> list = ListDevices(input);
    return device < list.size() ? list[device].name : std::string();
}

MMRESULT FromOpenError(int err) {
    switch (-err) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return kMmBadDevice;
        case EBUSY:
            return kMmAllocated;
        case ENOMEM:
            return kMmNoMemory;
        default:
            return kMmError;
    }
}

snd_pcm_format_t SampleFormat(const PcmFormat& format) {
    return format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

// Opens a device (non-blocking) and, when `configure`, sets the format in
// periods of 20 ms, with a buffer of about 200 ms for playback and of about a
// second for capture: a capture device holds what it hears until its owner has
// a block for it, and an owner held up for a moment (a busy machine) loses
// nothing.
MMRESULT OpenPcm(bool input, UINT device, const PcmFormat& format, bool configure, snd_pcm_t*& pcm) {
    pcm = nullptr;
    if (!format.IsPlausible()) return kMmBadFormat;
    const std::string name = DeviceName(input, device);
    if (name.empty()) return kMmBadDevice;
    if (int err = snd_pcm_open(&pcm, name.c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                               SND_PCM_NONBLOCK);
        err < 0) {
        pcm = nullptr;
        return FromOpenError(err);
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
              snd_pcm_hw_params_set_format(pcm, hw, SampleFormat(format)) >= 0 &&
              snd_pcm_hw_params_set_channels(pcm, hw, format.channels) >= 0 &&
              snd_pcm_hw_params_set_rate(pcm, hw, format.samplesPerSec, 0) >= 0;
    if (ok && configure) {
        unsigned int buffer = input ? 1000000 : 200000, period = 20000;
        int dir = 0;
        ok = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, &dir) >= 0 &&
             snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir) >= 0 &&
             snd_pcm_hw_params(pcm, hw) >= 0;
        if (ok) {
            snd_pcm_sw_params_t* sw;
            snd_pcm_sw_params_alloca(&sw);
            snd_pcm_uframes_t periodFrames = 0;
            snd_pcm_hw_params_get_period_size(hw, &periodFrames, &dir);
            ok = snd_pcm_sw_params_current(pcm, sw) >= 0 &&
                 snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) >= 0 &&
                 snd_pcm_sw_params_set_avail_min(pcm, sw, periodFrames ? periodFrames : 1) >= 0 &&
                 snd_pcm_sw_params(pcm, sw) >= 0;
        }
    }
    if (!ok || !configure) {
        snd_pcm_close(pcm);
        pcm = nullptr;
    }
    return ok ? kMmOk : kMmBadFormat;
}

void QuietErrors(const char*, int, const char*, int, const char*, ...) {}

// The thread of one open device and the calls it runs for its owner.
class DeviceThread {
public:
    explicit DeviceThread(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~DeviceThread() { snd_pcm_close(pcm_); }

    void Start(std::function<void()> body) { thread_ = std::thread(std::move(body)); }
    // Runs `call` on the device thread and waits for it.
    void Run(std::function<void()> call) {
        std::unique_lock<std::mutex> lock(lock_);
        calls_.push_back(std::move(call));
        const std::uint64_t ticket = ++issued_;
        wake_.notify_all();
        done_.wait(lock, [&] { return finished_ >= ticket; });
    }
    void Quit() {
        Run([this] { quit_ = true; });
        thread_.join();
    }
    // On the device thread: runs the waiting calls; false once asked to quit.
    bool RunCalls() {
        std::unique_lock<std::mutex> lock(lock_);
        while (!calls_.empty()) {
            auto call = std::move(calls_.front());
            calls_.erase(calls_.begin());
            lock.unlock();
            call();
            lock.lock();
            ++finished_;
            done_.notify_all();
        }
        return !quit_;
    }
    // On the device thread: sleeps up to `ms` or until a call or a block comes.
    void Idle(int ms) {
        std::unique_lock<std::mutex> lock(lock_);
        wake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !calls_.empty() || poked_; });
        poked_ = false;
    }
    void Poke() {
        std::lock_guard<std::mutex> guard(lock_);
        poked_ = true;
        wake_.notify_all();
    }
    snd_pcm_t* Pcm() const { return pcm_; }

private:
    snd_pcm_t* pcm_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::vector<std::function<void()>> calls_;
    std::uint64_t issued_ = 0, finished_ = 0;
    bool quit_ = false, poked_ = false;
};

class AlsaIn : public WaveInStream {
public:
    AlsaIn(snd_pcm_t* pcm, const PcmFormat& format) : WaveInStream(format), device_(pcm) {
        device_.Start([this] { Loop(); });
    }
    ~AlsaIn() override { device_.Quit(); }

    MMRESULT Start() override {
        MMRESULT result = kMmOk;
        device_.Run([&] {
            snd_pcm_t* pcm = device_.Pcm();
            if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED && snd_pcm_prepare(pcm) < 0) result = kMmError;
            if (!result && snd_pcm_start(pcm) < 0) result = kMmError;
            started_ = !result;
        });
        return result;
    }
    MMRESULT Stop() override {
        device_.Run([&] {
            // What the device has captured and the loop not yet read goes into
            // the blocks before the rest is dropped (a bounded number of reads).
            for (int read = 0; started_ && read < kStopReadsMax && ReadOnce() > 0; ++read) {
            }
            snd_pcm_drop(device_.Pcm());
            started_ = false;
        });
        ReturnPartial();
        return kMmOk;
    }

protected:
    void OnQueued() override { device_.Poke(); }
    void OnReset() override {
        device_.Run([&] {
            snd_pcm_drop(device_.Pcm());
            started_ = false;
            captured_ = 0;
        });
    }
    std::uint64_t PositionBytes() override { return captured_; }

private:
    void Loop() {
        while (device_.RunCalls()) {
            // Read only into a block: until the owner queues one, the
            // device's buffer keeps what it hears.
            if (!started_ || RoomBytes() < Format().BlockAlign()) {
                device_.Idle(20);
                continue;
            }
            snd_pcm_t* pcm = device_.Pcm();
            const snd_pcm_sframes_t got = ReadOnce();
            if (got == -EAGAIN) {
                snd_pcm_wait(pcm, 10);
            } else if (got < 0) {
                // Overrun or suspend: start again, or rest a little when that fails.
                if (snd_pcm_recover(pcm, int(got), 1) < 0 || snd_pcm_start(pcm) < 0) device_.Idle(20);
            }
        }
    }
    // On the device thread: reads up to 20 ms of what the device holds, no
    // more than the queued blocks can take, into them; the frames read (0 when
    // no block has room), or the device's negative code.
    snd_pcm_sframes_t ReadOnce() {
        const std::size_t align = Format().BlockAlign();
        if (buffer_.empty()) buffer_.resize(align * (Format().samplesPerSec / 50 + 1));
        const std::size_t frames = std::min(buffer_.size(), RoomBytes()) / align;
        if (frames == 0) return 0;
        const snd_pcm_sframes_t got = snd_pcm_readi(device_.Pcm(), buffer_.data(), frames);
        if (got > 0) {
            Fill(buffer_.data(), std::size_t(got) * align);
            captured_ += std::uint64_t(got) * align;
        }
        return got;
    }

    static constexpr int kStopReadsMax = 64;  // 20 ms each: more than a device buffer holds
    std::vector<BYTE> buffer_;  // device thread only

    DeviceThread device_;
    bool started_ = false;  // device thread only
    std::atomic<std::uint64_t> captured_{0};
};

class AlsaOut : public WaveOutStream {
public:
    AlsaOut(snd_pcm_t* pcm, const PcmFormat& format) : WaveOutStream(format), device_(pcm) {
        device_.Start([this] { Loop(); });
    }
    ~AlsaOut() override { device_.Quit(); }

    MMRESULT Pause() override {
        device_.Run([&] {
            if (!paused_ && snd_pcm_state(device_.Pcm()) == SND_PCM_STATE_RUNNING)
                devicePaused_ = snd_pcm_pause(device_.Pcm(), 1) >= 0;
            paused_ = true;
        });
        return kMmOk;
    }
    MMRESULT Restart() override {
        MMRESULT result = kMmOk;
        device_.Run([&] {
            if (devicePaused_ && snd_pcm_pause(device_.Pcm(), 0) < 0) result = kMmError;
            devicePaused_ = paused_ = false;
        });
        return result;
    }
    MMRESULT SetPlaybackRate(DWORD) override { return kMmNotSupported; }
    MMRESULT GetPlaybackRate(DWORD&) override { return kMmNotSupported; }

protected:
    void OnQueued() override { device_.Poke(); }
    void OnReset() override {
        device_.Run([&] {
            snd_pcm_drop(device_.Pcm());
            snd_pcm_prepare(device_.Pcm());
            pending_.clear();
            pendingAt_ = 0;
            written_ = dropped_ = 0;
            played_ = 0;
            paused_ = devicePaused_ = false;
        });
    }
    std::uint64_t PositionBytes() override { return played_; }

private:
    using Clock = std::chrono::steady_clock;

    void Loop() {
        const std::size_t align = Format().BlockAlign();
        const std::size_t periodBytes = align * (Format().samplesPerSec / 50 + 1);
        while (device_.RunCalls()) {
            snd_pcm_t* pcm = device_.Pcm();
            if (!paused_ && pendingAt_ == pending_.size()) {
                pending_.resize(periodBytes);
                pending_.resize(Drain(pending_.data(), pending_.size()));
                pendingAt_ = 0;
            }
            if (!paused_ && pendingAt_ < pending_.size()) {
                const snd_pcm_sframes_t put =
                    snd_pcm_writei(pcm, pending_.data() + pendingAt_, (pending_.size() - pendingAt_) / align);
                if (put == -EAGAIN) {
                    snd_pcm_wait(pcm, 10);
                } else if (put < 0) {
                    if (snd_pcm_recover(pcm, int(put), 1) < 0) device_.Idle(10);
                } else {
                    pendingAt_ += std::size_t(put) * align;
                    written_ += std::uint64_t(put) * align;
                    lastWrite_ = Clock::now();
                }
                // A block shorter than a sample frame cannot be written: drop the odd bytes.
                if (pending_.size() - pendingAt_ < align) {
                    dropped_ += pending_.size() - pendingAt_;
                    pendingAt_ = pending_.size();
                }
            }
            UpdatePlayed();
            if (paused_ || pendingAt_ == pending_.size()) device_.Idle(5);
        }
        snd_pcm_drop(device_.Pcm());
    }

    // Hands back the blocks whose last byte has been heard.
    void UpdatePlayed() {
        snd_pcm_t* pcm = device_.Pcm();
        const std::uint64_t align = Format().BlockAlign();
        std::uint64_t heard = written_;
        snd_pcm_sframes_t delay = 0;
        const snd_pcm_state_t state = snd_pcm_state(pcm);
        if ((state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_PAUSED) &&
            snd_pcm_delay(pcm, &delay) >= 0 && delay > 0) {
            // Some plug-ins never report an empty buffer once the data stops:
            // trust the clock when the buffered time is well past.
            const auto buffered = std::chrono::microseconds(delay * 1000000LL / Format().samplesPerSec);
            if (state == SND_PCM_STATE_PAUSED ||
                Clock::now() < lastWrite_ + buffered + std::chrono::milliseconds(250))
                heard = written_ - std::min<std::uint64_t>(written_, std::uint64_t(delay) * align);
        }
        heard = std::max(heard, played_.load());
        played_ = heard;
        Played(heard + dropped_);
    }

    DeviceThread device_;
    // Device thread only (or under Run):
    std::vector<BYTE> pending_;
    std::size_t pendingAt_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t dropped_ = 0;  // odd bytes at the end of blocks, never written
    bool paused_ = false, devicePaused_ = false;
    Clock::time_point lastWrite_{};
    std::atomic<std::uint64_t> played_{0};
};

}  // namespace

AlsaAudio& AlsaAudio::Instance() {
    static AlsaAudio alsa;
    return alsa;
}

AlsaAudio::AlsaAudio() { snd_lib_error_set_handler(QuietErrors); }

UINT AlsaAudio::InputCount() { return UINT(ListDevices(true).size()); }
UINT AlsaAudio::OutputCount() { return UINT(ListDevices(false).size()); }

static MMRESULT Caps(bool input, UINT device, DeviceCaps& caps) {
    std::vector<DeviceEntry> list = ListDevices(input);
    const std::size_t index = device == kWaveMapper ? 0 : device;
    if (index >= list.size()) return kMmBadDevice;
    caps.name = list[index].description.substr(0, 255).c_str();
    caps.support = kCapsSampleAccurate;
    caps.channels = 2;
    return kMmOk;
}

MMRESULT AlsaAudio::InputCaps(UINT device, DeviceCaps& caps) { return Caps(true, device, caps); }
MMRESULT AlsaAudio::OutputCaps(UINT device, DeviceCaps& caps) { return Caps(false, device, caps); }

MMRESULT AlsaAudio::QueryFormat(bool input, UINT device, const PcmFormat& format) {
    snd_pcm_t* pcm = nullptr;
    return OpenPcm(input, device, format, false, pcm);
}

MMRESULT AlsaAudio::OpenInput(UINT device, const PcmFormat& format, std::unique_ptr<WaveInStream>& out) {
    snd_pcm_t* pcm = nullptr;
    if (MMRESULT result = OpenPcm(true, device, format, true, pcm)) return result;
    out = std::make_unique<AlsaIn>(pcm, format);
    return kMmOk;
}

MMRESULT AlsaAudio::OpenOutput(UINT device, const PcmFormat& format, std::unique_ptr<WaveOutStream>& out) {
    snd_pcm_t* pcm = nullptr;
    if (MMRESULT result = OpenPcm(false, device, format, true, pcm)) return result;
    out = std::make_unique<AlsaOut>(pcm, format);
    return kMmOk;
}

}  // namespace platform
