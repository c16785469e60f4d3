// CAutoRecordingAlignment: automatic recording for a lesson movie. It owns a wave input that
// records without pause into its block store and the real-time aligner that cuts utterances out
// of that store, and starts, suspends, resumes and stops the two together.
//
// Threads: the public operations run on the main thread, the bridge's command worker and (suspend)
// on the aligner's worker inside its callback; one recursive mutex serialises them. Stop releases
// the mutex before it waits for the worker, so a callback that suspends cannot block the stop.
#pragma once

#include "app/performers/RTMultiUttAlignment.h"
#include "audio/WaveDevice.h"
#include "audio/WaveIn.h"
#include "engine/frontend/StandardFrame.h"
#include "platform/Sync.h"

class CAutoRecordingAlignment {
public:
    CAutoRecordingAlignment() = default;
    virtual ~CAutoRecordingAlignment();
    CAutoRecordingAlignment(const CAutoRecordingAlignment&) = delete;
    CAutoRecordingAlignment& operator=(const CAutoRecordingAlignment&) = delete;

    // Result codes: 0, -1 already processing, -2 format not supported, -3 the input does not open,
    // -4 recording does not start, -6 the aligner did not start, -7 nothing to align against,
    // -8 not processing, -9 the input does not close, -11/-12/-13 the aligner did not stop,
    // suspend or resume, -14 the mutex cannot be taken, -15 resume while not suspended.
    int StartProcessing(CPhonemeDB* PhonemeDB, CDictionary* Dictionary, CFlashOwvPool* OwvPool, CFlashRCSet* RCSet,
                        int nAvgSampleValue, CPostMUAFunc* pPostMUAFunc, bool bMoreBufferConsumer,
                        bool bSaveAllSamples, const CString& strAutoRecWavFilename);
    int SuspendProcessing();
    int ResumeProcessing();
    int StopProcessing();
    bool IsProcessing();
    bool IsSuspended();
    void SetLanguageOption(CPerformerLanguage* language) { m_pLanguageOption = language; }
    void SetSink(CAutoRecSink* sink) { m_pSink = sink; }
    CString GetErrorText();
    CRTMultiUttAlignment& GetAligner() { return m_Aligner; }
    CWaveIn& GetWaveIn() { return m_WaveIn; }

private:
    int StartRecording(WORD nNumChannels, DWORD nNumSamplesPerSecond, WORD nNumBitsPerSample);
    int SuspendProcessing_Nolock();
    int ResumeProcessing_Nolock();

    CPerformerLanguage* m_pLanguageOption = nullptr;
    CAutoRecSink* m_pSink = nullptr;
    CString m_strError;
    bool m_bProcessing = false;
    bool m_bSuspended = false;
    CRTMultiUttAlignment m_Aligner;
    CWaveIn m_WaveIn;
    CWaveDevice m_WaveDevice;
    CWave m_Format;
    WORD m_nChannels = 1;
    DWORD m_nSamplesPerSec = kStandardRateHz;
    WORD m_nBitsPerSample = WORD(kStandardBitsPerSample);
    bool m_bMoreConsumers = false;
    platform::Mutex m_Mutex;
    platform::Mutex m_CaptureLock;  // held by the aligner's worker while it reads one recording
};
