/*
 * Plays, records and sets volumes by driving the audio library's devices and the platform mixer,
 * turning their differing success signs into one int result. The player and the recorder share one
 * wave object: a recording fills the same wave that Play later reads, so playback needs no
 * separate path. Opening a file, playing, starting and stopping a recording run inside GuardedCall
 * with the class's code base, while pause, continue, stop and close call the device directly. The
 * volume calls look the mixer control up afresh each time, so they need no earlier set-up call.
 */
#include "app/performers/AudioPlayer.h"

#include <vector>

#include "app/performers/GuardedCall.h"
#include "audio/ErrorReport.h"
#include "platform/audio/Mixer.h"

namespace {
// The error enums keep the same offsets from these bases: base + 1 is the memory exception and
// base + 0x63 the unknown one. The player's last code, 0xF00008FB, ends just below the recorder's
// base, so a code tells which class it came from.
constexpr unsigned kPlayerBase = 0xF0000898;
constexpr unsigned kRecorderBase = 0xF00008FC;
}  // namespace

int COAudioPlayer::Open(const CString& strOWVFileName) {
    static const char* const kName = "int COAudioPlayer::Open(CString)";
    return GuardedCall(kName, kPlayerBase, [&] {
        // Cleared before the load, so a file that fails to load leaves IsLoaded() at 0 even if an
        // earlier one had succeeded.
        ResetWave();
        const int result = m_objAudioWave.Load(strOWVFileName.GetString());
        if (result < 0) {
            CErrorReport::LogInformation(1, "Load OWV file fails in [%s] with error code [%d].", kName, result);
            return result;
        }
        m_bLoaded = 1;
        return 1;
    });
}

int COAudioPlayer::Play(int nStartFrame, int nEndFrame) {
    static const char* const kName = "int COAudioPlayer::Play(int, int)";
    return GuardedCall(kName, kPlayerBase, [&] {
        COWave& wave = m_objAudioWave.GetWave();
        CWaveDevice device;
        // Tested before the device is opened, so that an unplayable format gives ERR_FORMAT and
        // not the less telling ERR_OPEN.
        if (!device.IsOutputFormat(wave)) {
            CErrorReport::LogInformation(1, "Unsupported wave format error in [%s].", kName);
            return static_cast<int>(ERR_FORMAT);
        }
        m_objWaveOut.SetOWVWave(wave);
        m_objWaveOut.SetDevice(device);
        if (m_objWaveOut.Open() != 0) {
            CErrorReport::LogInformation(1, "Wave out open error in [%s] with error code [%s].", kName,
                                         m_objWaveOut.GetError().GetString());
            return static_cast<int>(ERR_OPEN);
        }
        // One -1 is enough to drop the other bound too: Play(500, -1) plays from frame 0, not from
        // 500.
        if (nStartFrame == -1 || nEndFrame == -1) {
            nStartFrame = 0;
            nEndFrame = static_cast<int>(wave.GetNumOWVWaveSamples());
        }
        m_bPlaying = 1;
        if (!m_objWaveOut.PlayOWVWave(0, static_cast<DWORD>(nStartFrame), static_cast<DWORD>(nEndFrame))) {
            CErrorReport::LogInformation(1, "Wave out play fails in [%s] with error code [%s].", kName,
                                         m_objWaveOut.GetError().GetString());
            return static_cast<int>(ERR_PLAY);
        }
        return 1;
    });
}

// Leaves m_bPlaying as it is, so a paused playback still counts as playing; PlayStop is what
// clears the flag.
int COAudioPlayer::PlayPause() {
    if (m_objWaveOut.Pause()) return 1;
    CErrorReport::LogInformation(1, "Wave play pause error in [%s] with error code [%s].", "int COAudioPlayer::PlayPause()",
                                 m_objWaveOut.GetError().GetString());
    return ERR_PAUSE;
}

int COAudioPlayer::PlayContinue() {
    if (m_objWaveOut.Continue()) {
        m_bPlaying = 1;
        return 1;
    }
    CErrorReport::LogInformation(1, "Wave play continue error in [%s] with error code [%s].",
                                 "int COAudioPlayer::PlayContinue()", m_objWaveOut.GetError().GetString());
    return ERR_CONTINUE;
}

int COAudioPlayer::PlayStop() {
    if (m_objWaveOut.Stop()) {
        m_bPlaying = 0;
        return 1;
    }
    CErrorReport::LogInformation(1, "Wave play stop error in [%s] with error code [%s].", "int COAudioPlayer::PlayStop()",
                                 m_objWaveOut.GetError().GetString());
    return ERR_STOP;
}

// Closes the output device only. The wave and m_bLoaded stay, and Play opens the device again by
// itself, so the same sound can be played after a Close.
int COAudioPlayer::Close() {
    if (m_objWaveOut.Close()) return 1;
    CErrorReport::LogInformation(1, "Wave out close fails in [%s] with error code [%s].", "int COAudioPlayer::Close()",
                                 m_objWaveOut.GetError().GetString());
    return ERR_CLOSE;
}

int COAudioRecorder::RecordStart() {
    static const char* const kName = "int COAudioRecorder::RecordStart()";
    return GuardedCall(kName, kRecorderBase, [&] {
        m_objWaveOut.Close();
        m_objWaveIn.Close();
        // The last recording goes before anything can fail: a failed start
        // leaves none to play.
        m_objAudioWave.Close();
        ResetWave();
        COWave& wave = m_objAudioWave.GetWave();
        // The format is built on the wave itself, then handed to the capture device, so the
        // support check and the capture use the same one.
        wave.BuildFormat(1, kCaptureRateHz, 16);
        m_objWaveIn.SetWaveFormat(wave.GetFormat());
        if (!m_objWaveDevice.IsInputFormat(wave)) {
            CErrorReport::LogInformation(1, "The wave format is not supported in [%s]", kName);
            return static_cast<int>(ERR_REC_FORMAT);
        }
        m_objWaveIn.SetDevice(m_objWaveDevice);
        // Open gives 0 for success, whereas Record below gives true, hence the opposite tests.
        const DWORD opened = m_objWaveIn.Open();
        if (opened != 0) {
            CErrorReport::LogInformation(1, "Can not open WaveIn device in [%s] default [%d]", kName, int(opened));
            return static_cast<int>(ERR_REC_OPEN);
        }
        // A block of 4096 bytes is 2048 mono 16-bit samples, about 93 ms at 22,050 Hz.
        if (!m_objWaveIn.Record(kCaptureBlockBytes)) {
            CErrorReport::LogInformation(1, "Can not start WaveIn recording in [%s]", kName);
            return static_cast<int>(ERR_REC_START);
        }
        // Set as the last step, once the device captures; RecordStop reads it to decide whether
        // there are blocks to collect.
        m_bRecording = 1;
        return 1;
    });
}

int COAudioRecorder::RecordStop() {
    static const char* const kName = "int COAudioRecorder::RecordStop()";
    return GuardedCall(kName, kRecorderBase, [&] {
        if (!m_bRecording) {
            // The capture store still holds the blocks of an earlier recording.
            m_objWaveIn.Close();
            CErrorReport::LogInformation(1, "No recording under way in [%s]", kName);
            return static_cast<int>(ERR_REC_NOT_RECORDING);
        }
        // Cleared before the drain, so the recording counts as over even when closing fails, and a
        // second RecordStop then gives ERR_REC_NOT_RECORDING.
        m_bRecording = 0;
        if (!m_objWaveIn.DrainAndClose()) {
            CErrorReport::LogInformation(1, "Can not close WaveIn device in [%s]", kName);
            return static_cast<int>(ERR_REC_CLOSE);
        }
        // The wave is made only after the drain has succeeded, because blocks can still arrive
        // until then. On a failed drain m_bLoaded keeps the 0 that RecordStart gave it.
        m_objAudioWave.GetWave().SetWave(m_objWaveIn.MakeWave());
        m_bLoaded = 1;
        return 1;
    });
}

// ---- volumes ----

int COAudioUtility::VolumeInfoStart(int nType) {
    // Reset first, so a failed search leaves no index from an earlier call. The channel count and
    // range do keep their old values then, so callers must go by the return value.
    m_nControlIndex = -1;
    const std::unique_ptr<platform::MixerDevice> mixer = platform::OpenMixer();
    if (!mixer) {
        CErrorReport::LogInformation(1, "VolumeInfoStart() - Error : No mixer device !");
        return -1;
    }
    const std::vector<platform::MixerElement> elements = mixer->Elements();
    int chosen = -1;
    // Any type other than VOLUME_SPEAKER is handled as the microphone.
    if (nType == VOLUME_SPEAKER) {
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (elements[i].capture) continue;
            if (elements[i].name == "Master") {
                chosen = int(i);
                break;
            }
            chosen = int(i);  // the last playback element unless "Master" comes
        }
    } else {
        // The names form the outer loop, so their order outranks the element order: with "Mic" at
        // index 0 and "Capture" at index 3, index 3 is chosen.
        for (const char* preferred : {"Capture", "Mic"}) {
            for (std::size_t i = 0; i < elements.size() && chosen < 0; ++i)
                if (elements[i].capture && elements[i].name == preferred) chosen = int(i);
        }
        // Reached with chosen still -1 only when neither name was found; the first capture element
        // then wins, whatever it is called.
        for (std::size_t i = 0; i < elements.size() && chosen < 0; ++i)
            if (elements[i].capture) chosen = int(i);
    }
    if (chosen < 0) {
        CErrorReport::LogInformation(1, "VolumeInfoStart() - No controls here");
        return -1;
    }
    m_nControlIndex = chosen;
    m_nChannelCount = elements[chosen].channels;
    m_nMinimalVolume = elements[chosen].minimum;
    m_nMaximalVolume = elements[chosen].maximum;
    CErrorReport::LogInformation(5, "VolumeInfoStart() - m_nChannelCount = %d", m_nChannelCount);
    CErrorReport::LogInformation(5, "VolumeInfoStart() - MinimalVolume  = %d", int(m_nMinimalVolume));
    CErrorReport::LogInformation(5, "VolumeInfoStart() - MaxnimalVolume  = %d", int(m_nMaximalVolume));
    return 1;
}

int COAudioUtility::GetVolume(int nType, const char* name) {
    if (VolumeInfoStart(nType) < 0) {
        CErrorReport::LogInformation(1, "%s() - VolumeInfoStart() failed", name);
        return -1;
    }
    // The index was found through another mixer object, so both must list the elements in the same
    // order.
    const std::unique_ptr<platform::MixerDevice> mixer = platform::OpenMixer();
    std::vector<long> values;
    if (!mixer || !mixer->GetVolume(std::size_t(m_nControlIndex), values) || values.empty()) {
        CErrorReport::LogInformation(1, "%s() - reading the volume failed", name);
        return -1;
    }
    CErrorReport::LogInformation(5, "%s() OK - volume = %d", name, int(values[0]));
    // Only the first channel's value is reported, even where the channels differ.
    return static_cast<int>(values[0]);
}

int COAudioUtility::SetVolume(int nType, ULONG dwValue, const char* name) {
    CErrorReport::LogInformation(5, "%s(%d)", name, int(dwValue));
    if (VolumeInfoStart(nType) < 0) return -1;
    // A value outside the range is refused, not clamped: with a range of 0 to 100, 101 gives -1
    // and nothing is written. The casts to long let the unsigned argument be compared with a
    // signed range.
    if (long(dwValue) < m_nMinimalVolume || long(dwValue) > m_nMaximalVolume) return -1;
    const std::unique_ptr<platform::MixerDevice> mixer = platform::OpenMixer();
    // Every channel gets the same value, so a difference between left and right is lost on
    // setting.
    const std::vector<long> values(static_cast<std::size_t>(m_nChannelCount), static_cast<long>(dwValue));
    if (!mixer || !mixer->SetVolume(std::size_t(m_nControlIndex), values)) {
        CErrorReport::LogInformation(1, "%s(%d) failed", name, int(dwValue));
        return -1;
    }
    CErrorReport::LogInformation(5, "%s(%d) OK", name, int(dwValue));
    return 1;
}

int COAudioUtility::GetSpeakerVolume() { return GetVolume(VOLUME_SPEAKER, "GetSpeakerVolume"); }
int COAudioUtility::GetMicrophoneVolume() { return GetVolume(VOLUME_MICROPHONE, "GetMicrophoneVolume"); }
int COAudioUtility::SetSpeakerVolume(ULONG dwValue) { return SetVolume(VOLUME_SPEAKER, dwValue, "SetSpeakerVolume"); }
int COAudioUtility::SetMicrophoneVolume(ULONG dwValue) {
    return SetVolume(VOLUME_MICROPHONE, dwValue, "SetMicrophoneVolume");
}
