/*
 * Loads a wave file, checks its format against the output device and plays it, turning each
 * outcome into a WPErrors value. Every failure leaves its text in m_error, while success leaves
 * m_error untouched, so an old message survives later successful calls and means something only
 * right after a failure. Open hands m_waveOut the wave and device that the transport calls then
 * work on.
 */
#include "audio/WavePlayer.h"

#include "platform/Exceptions.h"

CWavePlayer::WPErrors CWavePlayer::DeviceResult(bool done) {
    if (done) return WP_SUCCESS;
    m_error = m_waveOut.GetError();
    return WP_DEVICE_ERROR;
}

CWavePlayer::WPErrors CWavePlayer::Open(const char* path) {
    try {
        m_wave.Load(path);
    } catch (const CFileException& e) {
        m_error = e.GetMessageText();
        return WP_FILE_ERROR;
    }
    const CWaveDevice device;
    if (!device.IsOutputFormat(m_wave)) {
        m_error = "Unsupported Format";
        return WP_UNSUPPORTED_FORMAT;
    }
    m_waveOut.SetWave(m_wave);
    m_waveOut.SetDevice(device);
    // A nonzero result is the failure code, so it is turned into text here and does not go through
    // DeviceResult.
    if (const DWORD result = m_waveOut.Open()) {
        // Open answers with the device result instead of keeping it.
        if (!platform::AudioErrorText(result, m_error)) m_error = "Unknown Error";
        return WP_DEVICE_ERROR;
    }
    return WP_SUCCESS;
}

CWavePlayer::WPErrors CWavePlayer::Play(EDirection direction, EPlaybackRate rate, DWORD start, DWORD end) {
    m_waveOut.SetPlaybackRate(rate);
    return DeviceResult(m_waveOut.Play(direction, start, end));
}

CWavePlayer::WPErrors CWavePlayer::Pause() { return DeviceResult(m_waveOut.Pause()); }
CWavePlayer::WPErrors CWavePlayer::Continue() { return DeviceResult(m_waveOut.Continue()); }
CWavePlayer::WPErrors CWavePlayer::Stop() { return DeviceResult(m_waveOut.Stop()); }
CWavePlayer::WPErrors CWavePlayer::Close() { return DeviceResult(m_waveOut.Close()); }
