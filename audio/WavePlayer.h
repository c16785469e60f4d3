// A small file player over CWaveOut that answers with error numbers and keeps
// the text of the last failure.
#pragma once

#include "audio/Wave.h"
#include "audio/WaveOut.h"
#include "platform/CString.h"

class CWavePlayer {
public:
    enum WPErrors { WP_SUCCESS = 0, WP_DEVICE_ERROR = 1, WP_UNSUPPORTED_FORMAT = 2, WP_FILE_ERROR = 3 };
    enum EDirection { dirForward = 0, dirBackward = 1 };
    // Handed to CWaveOut::SetPlaybackRate.
    using EPlaybackRate = WORD;

    virtual ~CWavePlayer() = default;
    CWavePlayer(const CWavePlayer&) = delete;
    CWavePlayer& operator=(const CWavePlayer&) = delete;

    // Loads the wave file and opens the default device for it.
    WPErrors Open(const char* path);
    WPErrors Play(EDirection direction, EPlaybackRate rate, DWORD start, DWORD end);
    WPErrors Pause();
    WPErrors Continue();
    WPErrors Stop();
    WPErrors Close();
    CString GetError() const { return m_error; }
    DWORD GetPosition(ETimeSegment unit) { return m_waveOut.GetPosition(unit); }
    bool EnableTimeSegment() { return m_waveOut.EnableTimeSegment(); }

protected:
    CWavePlayer() = default;
    int GetSizeInBytes() const { return int(m_wave.GetBufferSize()); }

private:
    WPErrors DeviceResult(bool done);

    CWaveOut m_waveOut;
    CWave m_wave;
    CString m_error;
};
