// The small audio classes of the sound check and the main window, outside the
// waveform panels: COAudioPlayer loads a voice file and plays it or a range
// of it, COAudioRecorder records the learner at the program's capture format
// (mono, 22,050 Hz, 16 bits) into a recording that can be played back, and
// COAudioUtility reads and sets the speaker and microphone volumes through
// the mixer. None of them draws anything.
//
// Results: 1 for success, else the class's negative code below (each failure
// is logged at level 1 with the operation's name); COAudioUtility returns -1
// for every failure and leaves the volume unchanged. One thread at a time per
// object; the player's and the capture's own workers are the audio library's.
#pragma once

#include "audio/AudioWave.h"
#include "audio/WaveDevice.h"
#include "audio/WaveIn.h"
#include "audio/WaveOut.h"
#include "engine/frontend/StandardFrame.h"
#include "platform/CString.h"
#include "platform/Types.h"

class COAudioPlayer {
public:
    enum ErrorType : int {
        ERR_MEMORY_EXCEPTION = static_cast<int>(0xF0000899),
        ERR_FILE_EXCEPTION = static_cast<int>(0xF000089A),
        ERR_RESOURCE_EXCEPTION = static_cast<int>(0xF000089B),
        ERR_USER_EXCEPTION = static_cast<int>(0xF000089C),
        ERR_OTHER_EXCEPTION = static_cast<int>(0xF000089E),
        ERR_UNKNOWN = static_cast<int>(0xF00008FB),
        ERR_FORMAT = static_cast<int>(0xF00008A0),
        ERR_OPEN = static_cast<int>(0xF00008A1),
        ERR_CLOSE = static_cast<int>(0xF00008A2),
        ERR_PLAY = static_cast<int>(0xF00008A3),
        ERR_PAUSE = static_cast<int>(0xF00008A4),
        ERR_STOP = static_cast<int>(0xF00008A5),
        ERR_CONTINUE = static_cast<int>(0xF00008A6),
    };

    COAudioPlayer() = default;
    virtual ~COAudioPlayer() = default;
    COAudioPlayer(const COAudioPlayer&) = delete;
    COAudioPlayer& operator=(const COAudioPlayer&) = delete;

    // Loads any voice file as PCM; 1 or the loader's negative code.
    virtual int Open(const CString& strOWVFileName);
    virtual void ResetWave() { m_bLoaded = 0; }
    virtual int PlayStop();
    virtual int PlayContinue();
    virtual int PlayPause();
    // Plays sample frames [nStartFrame, nEndFrame); when either is -1, the
    // whole recording.
    virtual int Play(int nStartFrame, int nEndFrame);
    virtual int Close();

    COWave* GetCOWave() { return &m_objAudioWave.GetWave(); }
    int IsLoaded() const { return m_bLoaded; }
    int IsPlaying() const { return m_bPlaying; }
    COWaveOut& GetWaveOut() { return m_objWaveOut; }

protected:
    int m_bLoaded = 0;
    int m_bPlaying = 0;
    COWaveOut m_objWaveOut;
    COAudioWave m_objAudioWave;
};

class COAudioRecorder : public COAudioPlayer {
public:
    enum RecorderError : int {
        ERR_REC_MEMORY_EXCEPTION = static_cast<int>(0xF00008FD),
        ERR_REC_FILE_EXCEPTION = static_cast<int>(0xF00008FE),
        ERR_REC_RESOURCE_EXCEPTION = static_cast<int>(0xF00008FF),
        ERR_REC_USER_EXCEPTION = static_cast<int>(0xF0000900),
        ERR_REC_OTHER_EXCEPTION = static_cast<int>(0xF0000902),
        ERR_REC_UNKNOWN = static_cast<int>(0xF000095F),
        ERR_REC_FORMAT = static_cast<int>(0xF0000904),
        ERR_REC_OPEN = static_cast<int>(0xF0000905),
        ERR_REC_CLOSE = static_cast<int>(0xF0000906),
        ERR_REC_START = static_cast<int>(0xF0000907),
        ERR_REC_NOT_RECORDING = static_cast<int>(0xF0000908),
    };
    static constexpr DWORD kCaptureRateHz = kStandardRateHz;
    static constexpr DWORD kCaptureBlockBytes = 4096;

    COAudioRecorder() = default;
    // Closes the player and any capture, drops the last recording, then
    // captures mono 22,050 Hz 16-bit.
    int RecordStart();
    // Drains the capture (its last block is kept), closes it and makes the
    // captured blocks the recording (then loaded: Play(-1, -1) plays it back).
    // With no capture under way (none started, or the start failed) it closes
    // any capture device, leaves the recording as it is and gives
    // ERR_REC_NOT_RECORDING.
    int RecordStop();
    int IsRecording() const { return m_bRecording; }

private:
    int m_bRecording = 0;
    CWaveDevice m_objWaveDevice;
    CWaveIn m_objWaveIn;
};

// Speaker and microphone volumes. The speaker is the mixer's playback element
// "Master", else its last playback element with a volume; the microphone its
// first capture element with a volume ("Capture", then "Mic", else any).
class COAudioUtility {
public:
    enum VolumeType : int { VOLUME_MICROPHONE = 0, VOLUME_SPEAKER = 1 };

    int GetSpeakerVolume();
    int SetSpeakerVolume(ULONG dwValue);
    int GetMicrophoneVolume();
    int SetMicrophoneVolume(ULONG dwValue);
    // Finds the control of nType and keeps its channel count and range; 1 or -1.
    int VolumeInfoStart(int nType);

    int GetChannelCount() const { return m_nChannelCount; }
    long GetMinimalVolume() const { return m_nMinimalVolume; }
    long GetMaximalVolume() const { return m_nMaximalVolume; }

private:
    int GetVolume(int nType, const char* name);
    int SetVolume(int nType, ULONG dwValue, const char* name);

    int m_nControlIndex = -1;
    int m_nChannelCount = 0;
    long m_nMinimalVolume = 0;
    long m_nMaximalVolume = 0;
};
