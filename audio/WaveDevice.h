// The small device classes: a wave device by identifier and its format
// queries, the list of devices, and a device's position in a time unit.
#pragma once

#include "audio/Wave.h"
#include "platform/CString.h"
#include "platform/Types.h"
#include "platform/WaveFormat.h"
#include "platform/audio/WaveStream.h"

// The device format of a wave format record.
platform::PcmFormat ToPcmFormat(const WAVEFORMATEX& format);

class CWaveDevice {
public:
    // 0xFFFFFFFF, the wave mapper, names the system's default device.
    CWaveDevice(UINT device = platform::kWaveMapper) : m_nDevice(device) {}
    CWaveDevice(const CWaveDevice&) = default;
    CWaveDevice& operator=(const CWaveDevice&) = default;
    virtual ~CWaveDevice() = default;

    UINT GetDevice() const { return m_nDevice; }
    // Whether the device accepts the wave's format (nothing stays open).
    bool IsInputFormat(const CWave& wave) const;
    bool IsOutputFormat(const CWave& wave) const;
    // The output device's playback-rate capability; false when its
    // capabilities cannot be read.
    bool CanChangePlaybackRate() const;

private:
    UINT m_nDevice;
};

class CWaveInterface {
public:
    static UINT GetWaveInCount();
    static UINT GetWaveOutCount();
    // The device's name; empty when its capabilities cannot be read.
    static CString GetWaveInName(UINT index);
    static CString GetWaveOutName(UINT index);
    // The output device with the largest capability flags (the first on a
    // tie); 0 when there is none.
    static UINT MostValuableDevice();
};

// Units of a device position.
enum ETimeSegment : UINT {
    tsMilliseconds = platform::kTimeMs,
    tsSamples = platform::kTimeSamples,
    tsBytes = platform::kTimeBytes,
    tsSMPTE = platform::kTimeSmpte,
    tsMIDI = platform::kTimeMidi,
    tsTicks = platform::kTimeTicks,
};

class CWaveTimeSegment {
public:
    CWaveTimeSegment() = default;
    CWaveTimeSegment(const CWaveTimeSegment&) = default;
    CWaveTimeSegment& operator=(const CWaveTimeSegment&) = default;
    virtual ~CWaveTimeSegment() = default;

    // The device's position in `unit`; 0xFFFFFFFF when there is no device, it
    // fails, or it answers in another unit. A good answer is kept.
    DWORD GetPosition(platform::WaveStream* device, ETimeSegment unit);
    // Whether the device can give its position in milliseconds.
    static bool TimeEnable(platform::WaveStream* device);
    operator platform::TimeRecord() const { return m_time; }

private:
    platform::TimeRecord m_time;
};
