/*
 * Opens a sound mixer and reads or writes the channel volumes of its elements, through ALSA or in
 * memory. OpenMixer picks the back end at each call. The ALSA device lists the elements once, when
 * it is built, and closes the mixer handle when destroyed. The fake devices hold no state of their
 * own: they work on the single FakeMixer under its mutex, so a test can check there what was set.
 */
#include "platform/audio/Mixer.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The comparison is exact and case-sensitive; an unset variable means ALSA.
bool UseFake() {
    const char* choice = std::getenv("KELO_AUDIO");
    return choice && std::strcmp(choice, "fake") == 0;
}

// ALSA's simple mixer on "default". The element handles stay valid while the
// mixer is open.
class AlsaMixerDevice : public MixerDevice {
public:
    // Takes ownership of a mixer that is already loaded. An element with both directions becomes
    // two entries sharing one handle, so an index here is not the element's position in ALSA's
    // list.
    explicit AlsaMixerDevice(snd_mixer_t* mixer) : mixer_(mixer) {
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e)) continue;
            if (snd_mixer_selem_has_playback_volume(e)) Add(e, false);
            if (snd_mixer_selem_has_capture_volume(e)) Add(e, true);
        }
    }
    ~AlsaMixerDevice() override { snd_mixer_close(mixer_); }

    std::vector<MixerElement> Elements() override { return elements_; }

    bool GetVolume(std::size_t index, std::vector<long>& values) override {
        if (index >= elements_.size()) return false;
        values.clear();
        for (int c = 0; c < elements_[index].channels; ++c) {
            long v = 0;
            const auto channel = Channel(index, c);
            const int rc = elements_[index].capture
                               ? snd_mixer_selem_get_capture_volume(handles_[index], channel, &v)
                               : snd_mixer_selem_get_playback_volume(handles_[index], channel, &v);
            if (rc < 0) return false;
            values.push_back(v);
        }
        return true;
    }

    // The values are not checked against the element's range here. Channels are written in turn,
    // so when one is refused the earlier ones keep their new volume.
    bool SetVolume(std::size_t index, const std::vector<long>& values) override {
        if (index >= elements_.size() || values.size() != std::size_t(elements_[index].channels)) return false;
        for (int c = 0; c < elements_[index].channels; ++c) {
            const auto channel = Channel(index, c);
            const int rc = elements_[index].capture
                               ? snd_mixer_selem_set_capture_volume(handles_[index], channel, values[c])
                               : snd_mixer_selem_set_playback_volume(handles_[index], channel, values[c]);
            if (rc < 0) return false;
        }
        return true;
    }

private:
    // Adds to the three parallel vectors together, so that one index fits them all. Channel ids
    // may have gaps: if an element has just ids 0 and 2, its channel count is 2 and position 1
    // maps to id 2. An element without channels is dropped before anything is added.
    void Add(snd_mixer_elem_t* e, bool capture) {
        MixerElement element;
        element.name = snd_mixer_selem_get_name(e);
        element.capture = capture;
        if (capture)
            snd_mixer_selem_get_capture_volume_range(e, &element.minimum, &element.maximum);
        else
            snd_mixer_selem_get_playback_volume_range(e, &element.minimum, &element.maximum);
        std::vector<snd_mixer_selem_channel_id_t> channels;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            const auto id = static_cast<snd_mixer_selem_channel_id_t>(c);
            if (capture ? snd_mixer_selem_has_capture_channel(e, id) : snd_mixer_selem_has_playback_channel(e, id))
                channels.push_back(id);
        }
        element.channels = int(channels.size());
        if (element.channels == 0) return;
        elements_.push_back(element);
        handles_.push_back(e);
        channelIds_.push_back(std::move(channels));
    }
    snd_mixer_selem_channel_id_t Channel(std::size_t index, int c) const { return channelIds_[index][c]; }

    snd_mixer_t* mixer_;
    std::vector<MixerElement> elements_;
    std::vector<snd_mixer_elem_t*> handles_;
    std::vector<std::vector<snd_mixer_selem_channel_id_t>> channelIds_;
};

std::unique_ptr<MixerDevice> OpenAlsaMixer() {
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0) return nullptr;
    // The order matters: attach the card, register the simple element class, then load the
    // elements. The first failing step ends the chain and the handle is closed here; after success
    // the device object closes it.
    if (snd_mixer_attach(mixer, "default") < 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return nullptr;
    }
    return std::make_unique<AlsaMixerDevice>(mixer);
}

}  // namespace

// Stands outside the unnamed namespace because the friend declaration in FakeMixer names a class
// of namespace platform; inside it, this class would have no access to lock_ and values_.
class FakeMixerDevice : public MixerDevice {
public:
    std::vector<MixerElement> Elements() override {
        std::lock_guard<std::mutex> hold(fake().lock_);
        return fake().elements_;
    }
    bool GetVolume(std::size_t index, std::vector<long>& values) override {
        std::lock_guard<std::mutex> hold(fake().lock_);
        if (index >= fake().values_.size()) return false;
        values = fake().values_[index];
        return true;
    }
    bool SetVolume(std::size_t index, const std::vector<long>& values) override {
        std::lock_guard<std::mutex> hold(fake().lock_);
        if (index >= fake().values_.size() || values.size() != fake().values_[index].size()) return false;
        fake().values_[index] = values;
        return true;
    }

private:
    static FakeMixer& fake() { return FakeMixer::Instance(); }
};

FakeMixer& FakeMixer::Instance() {
    static FakeMixer instance;
    return instance;
}

FakeMixer::FakeMixer() { Restore(); }

void FakeMixer::Restore() {
    // SetElements takes lock_ itself, so it must run before the guard below; the mutex is not
    // recursive.
    SetElements({{"Master", false, 0, 65536, 2}, {"Capture", true, 0, 65536, 2}});
    std::lock_guard<std::mutex> hold(lock_);
    missing_ = false;
}

void FakeMixer::SetElements(std::vector<MixerElement> elements) {
    std::lock_guard<std::mutex> hold(lock_);
    elements_ = std::move(elements);
    values_.clear();
    // Keeps values_ in step with elements_, one vector per element: 2 channels and a minimum of 0
    // give {0, 0}.
    for (const MixerElement& e : elements_) values_.emplace_back(std::size_t(e.channels), e.minimum);
}

std::vector<long> FakeMixer::Values(std::size_t index) const {
    std::lock_guard<std::mutex> hold(lock_);
    return index < values_.size() ? values_[index] : std::vector<long>();
}

void FakeMixer::SetMissing(bool missing) {
    std::lock_guard<std::mutex> hold(lock_);
    missing_ = missing;
}

std::unique_ptr<MixerDevice> OpenMixer() {
    if (UseFake()) {
        FakeMixer& fake = FakeMixer::Instance();
        {
            std::lock_guard<std::mutex> hold(fake.lock_);
            // The flag is tested only on opening, so a device that is already open keeps working
            // after SetMissing.
            if (fake.missing_) return nullptr;
        }
        return std::make_unique<FakeMixerDevice>();
    }
    return OpenAlsaMixer();
}

}  // namespace platform
