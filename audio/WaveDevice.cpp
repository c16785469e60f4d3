/*
 * Answers questions about wave devices through the platform's audio layer: whether a format is
 * accepted, what a device can do, and where a running stream stands. Device queries go to Audio()
 * afresh on every call, so nothing is cached here except the last good position in a
 * CWaveTimeSegment. A query that fails comes back as a plain value such as false, an empty name or
 * 0xFFFFFFFF.
 */
#include "audio/WaveDevice.h"

using platform::Audio;
using platform::DeviceCaps;

platform::PcmFormat ToPcmFormat(const WAVEFORMATEX& format) {
    platform::PcmFormat pcm;
    pcm.formatTag = format.wFormatTag;
    pcm.channels = format.nChannels;
    pcm.samplesPerSec = format.nSamplesPerSec;
    pcm.bitsPerSample = format.wBitsPerSample;
    return pcm;
}

bool CWaveDevice::IsInputFormat(const CWave& wave) const {
    return Audio().QueryFormat(true, m_nDevice, ToPcmFormat(wave.GetFormat())) == platform::kMmOk;
}

bool CWaveDevice::IsOutputFormat(const CWave& wave) const {
    return Audio().QueryFormat(false, m_nDevice, ToPcmFormat(wave.GetFormat())) == platform::kMmOk;
}

bool CWaveDevice::CanChangePlaybackRate() const {
    DeviceCaps caps;
    if (Audio().OutputCaps(m_nDevice, caps) != platform::kMmOk) return false;
    return (caps.support & platform::kCapsPlaybackRate) != 0;
}

UINT CWaveInterface::GetWaveInCount() { return Audio().InputCount(); }
UINT CWaveInterface::GetWaveOutCount() { return Audio().OutputCount(); }

CString CWaveInterface::GetWaveInName(UINT index) {
    DeviceCaps caps;
    return Audio().InputCaps(index, caps) == platform::kMmOk ? caps.name : CString();
}

CString CWaveInterface::GetWaveOutName(UINT index) {
    DeviceCaps caps;
    return Audio().OutputCaps(index, caps) == platform::kMmOk ? caps.name : CString();
}

UINT CWaveInterface::MostValuableDevice() {
    UINT best = 0;
    DWORD bestSupport = 0;
    bool found = false;
    const UINT count = Audio().OutputCount();
    for (UINT i = 0; i < count; ++i) {
        DeviceCaps caps;
        if (Audio().OutputCaps(i, caps) != platform::kMmOk) continue;
        // The flags are compared as plain numbers, so one high flag outweighs all lower ones: 8
        // beats 4+2+1. The found test admits the first readable device even when its flags are 0;
        // otherwise an unreadable device 0 could be returned in its place.
        if (!found || caps.support > bestSupport) {
            best = i;
            bestSupport = caps.support;
            found = true;
        }
    }
    return best;
}

DWORD CWaveTimeSegment::GetPosition(platform::WaveStream* device, ETimeSegment unit) {
    if (!device) return 0xFFFFFFFF;
    platform::TimeRecord time;
    time.unit = unit;
    if (device->GetPosition(time) != platform::kMmOk || time.unit != unit) return 0xFFFFFFFF;
    // Stored before the switch, so an SMPTE or MIDI answer can still be read through the
    // TimeRecord conversion although the call returns 0xFFFFFFFF for those units.
    m_time = time;
    switch (unit) {
        case tsMilliseconds:
            return time.u.ms;
        case tsSamples:
            return time.u.sample;
        case tsBytes:
            return time.u.cb;
        case tsTicks:
            return time.u.ticks;
        default:
            return 0xFFFFFFFF;
    }
}

bool CWaveTimeSegment::TimeEnable(platform::WaveStream* device) {
    return CWaveTimeSegment().GetPosition(device, tsMilliseconds) != 0xFFFFFFFF;
}
