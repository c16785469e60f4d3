// The sound mixer: the volume elements of the default sound card, as the
// system's simple mixer lists them. Two back ends implement it: ALSA's simple
// mixer on the "default" device (PulseAudio through its plugin), and a fake
// mixer for tests; OpenMixer() chooses between them by KELO_AUDIO, as the
// audio devices do.
//
// A mixer is opened for one operation and closed when the object goes; it is
// used by one thread. Volumes are the element's raw values between its
// minimum and maximum, one per channel.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// One element with a volume, for one direction (playback or capture).
struct MixerElement {
    std::string name;
    bool capture = false;  // false: a playback element
    long minimum = 0;
    long maximum = 0;
    int channels = 0;
};

class MixerDevice {
public:
    virtual ~MixerDevice() = default;
    // The elements with a volume, in the card's order: each element's
    // playback volume and then its capture volume where it has them.
    virtual std::vector<MixerElement> Elements() = 0;
    // Reads or writes every channel of element `index` of Elements(); false
    // when the card refuses or the index or channel count does not fit.
    virtual bool GetVolume(std::size_t index, std::vector<long>& values) = 0;
    virtual bool SetVolume(std::size_t index, const std::vector<long>& values) = 0;
};

// The mixer of the default card; null when there is none.
std::unique_ptr<MixerDevice> OpenMixer();

// The fake mixer (KELO_AUDIO=fake): a list of elements with their values,
// shared by every MixerDevice it opens. Starts with "Master" (playback,
// 0..65536, 2 channels) and "Capture" (capture, 0..65536, 2 channels), all at 0.
class FakeMixer {
public:
    static FakeMixer& Instance();
    void Restore();
    // Replaces the elements; every value starts at the element's minimum.
    void SetElements(std::vector<MixerElement> elements);
    std::vector<long> Values(std::size_t index) const;
    // Makes opening the mixer fail until Restore.
    void SetMissing(bool missing);

private:
    friend class FakeMixerDevice;
    friend std::unique_ptr<MixerDevice> OpenMixer();
    FakeMixer();
    mutable std::mutex lock_;
    bool missing_ = false;
    std::vector<MixerElement> elements_;
    std::vector<std::vector<long>> values_;
};

}  // namespace platform
