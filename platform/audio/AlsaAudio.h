// The ALSA back end. The wave mapper is ALSA's "default" device (on a desktop
// it reaches the sound server); the numbered devices are "default" first, then
// the other devices of ALSA's name hints, in their order, without the
// discarding "null" device. Each open device has its own thread that moves
// the queued blocks to and from ALSA; every ALSA call on a device is made on
// that thread.
#pragma once

#include "platform/audio/WaveStream.h"

namespace platform {

class AlsaAudio : public AudioBackend {
public:
    static AlsaAudio& Instance();

    UINT InputCount() override;
    UINT OutputCount() override;
    // ALSA reports no capabilities beyond the names: every device is sample
    // accurate and none can change its playback rate.
    MMRESULT InputCaps(UINT device, DeviceCaps& caps) override;
    MMRESULT OutputCaps(UINT device, DeviceCaps& caps) override;
    MMRESULT QueryFormat(bool input, UINT device, const PcmFormat& format) override;
    MMRESULT OpenInput(UINT device, const PcmFormat& format, std::unique_ptr<WaveInStream>& out) override;
    MMRESULT OpenOutput(UINT device, const PcmFormat& format, std::unique_ptr<WaveOutStream>& out) override;

private:
    AlsaAudio();
};

}  // namespace platform
