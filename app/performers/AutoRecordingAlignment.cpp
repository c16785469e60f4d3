/*
 * Runs the microphone capture and the real-time aligner as one unit that is started, suspended,
 * resumed and stopped together. StartProcessing opens the capture in the format of the phoneme
 * models and gives its buffer vector to the aligner, which reads it under m_CaptureLock. The flags
 * m_bProcessing and m_bSuspended are kept under m_Mutex and make three states: idle, running and
 * suspended, the last with both flags set. The methods ending in _Nolock expect the caller to hold
 * m_Mutex already. Zero means success; a failure has a negative code, in most cases with a text in
 * m_strError.
 */
#include "app/performers/AutoRecordingAlignment.h"

#include <chrono>
#include <thread>

#include "audio/ErrorReport.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"

CAutoRecordingAlignment::~CAutoRecordingAlignment() {
    // Waits for the aligner's worker, which uses the capture's buffers and lock, before these
    // members are destroyed. On an idle object the -8 is simply ignored.
    StopProcessing();
}

CString CAutoRecordingAlignment::GetErrorText() {
    platform::SingleLock lock(m_Mutex);
    return m_strError;
}

// Stays true while suspended; IsSuspended tells the two states apart.
bool CAutoRecordingAlignment::IsProcessing() {
    platform::SingleLock lock(m_Mutex);
    return lock.IsLocked() && m_bProcessing;
}

bool CAutoRecordingAlignment::IsSuspended() {
    platform::SingleLock lock(m_Mutex);
    return lock.IsLocked() && m_bSuspended;
}

int CAutoRecordingAlignment::StartRecording(WORD nNumChannels, DWORD nNumSamplesPerSecond, WORD nNumBitsPerSample) {
    m_Format.BuildFormat(nNumChannels, nNumSamplesPerSecond, nNumBitsPerSample);
    if (!m_WaveDevice.IsInputFormat(m_Format)) {
        m_strError = "Error: Format not supported!";
        return -2;
    }
    // A new recording: the worker has left the old one (it holds this lock while reading it).
    platform::SingleLock capture(m_CaptureLock);
    // The lock is held until the return, so the worker cannot read the buffers between the change
    // of format and the start of the new capture.
    m_WaveIn.SetWaveFormat(m_Format.GetFormat());
    m_WaveIn.SetDevice(m_WaveDevice);
    if (m_WaveIn.Open() != 0) {
        m_strError = m_WaveIn.GetError();
        return -3;
    }
    if (!m_WaveIn.Record(4096)) {
        m_strError = m_WaveIn.GetError();
        return -4;
    }
    return 0;
}

int CAutoRecordingAlignment::StartProcessing(CPhonemeDB* PhonemeDB, CDictionary* Dictionary, CFlashOwvPool* OwvPool,
                                             CFlashRCSet* RCSet, int nAvgSampleValue, CPostMUAFunc* pPostMUAFunc,
                                             bool bMoreBufferConsumer, bool bSaveAllSamples,
                                             const CString& strAutoRecWavFilename) {
    platform::SingleLock lock(m_Mutex);
    if (!lock.IsLocked()) return -14;
    m_strError.Empty();
    if (m_bProcessing) {
        m_strError = "Error: already is processing!";
        return -1;
    }
    // A null source counts as 0, so null and empty are refused alike, before PhonemeDB is
    // dereferenced below: 12 sentences, no models and 5000 words give "(12, 0, 5000)" and -7.
    const int sentences = OwvPool != nullptr ? OwvPool->GetNumUtterances() : 0;
    const int models = PhonemeDB != nullptr ? int(PhonemeDB->GetNumHMMs()) : 0;
    const int words = Dictionary != nullptr ? int(Dictionary->GetNumWords()) : 0;
    if (sentences == 0 || models == 0 || words == 0) {
        m_strError.Format("Warning: Multi-Utt alignment not started due to insufficient data (%d, %d, %d)", sentences,
                          models, words);
        dLog(2, "%s", m_strError.GetString());
        return -7;
    }
    const CWaveFrameDef& def = PhonemeDB->GetWaveFrameDef();
    m_nChannels = 1;
    // The learner is captured at the rate and sample size of the models; the standard values step
    // in only where the models report 0.
    m_nSamplesPerSec = def.GetNumSamplesPerSecond() != 0 ? def.GetNumSamplesPerSecond() : kStandardRateHz;
    m_nBitsPerSample = WORD(def.GetNumBitsPerSample() != 0 ? def.GetNumBitsPerSample() : kStandardBitsPerSample);
    const int recording = StartRecording(m_nChannels, m_nSamplesPerSec, m_nBitsPerSample);
    if (recording != 0) return recording;
    m_bMoreConsumers = bMoreBufferConsumer;
    if (m_bMoreConsumers) {
        dLog(2, "StartProcessing: >1 consumers, so calling Buffer RecycleEnd(1,0)");
        // Done before the aligner starts reading; ResumeProcessing_Nolock repeats it after
        // reopening the capture.
        m_WaveIn.GetBufferVector().SetRecycleEnd(1, 0);
    }
    m_Aligner.SetSources(m_pLanguageOption, OwvPool, RCSet, m_nSamplesPerSec, m_nBitsPerSample, m_pSink);
    const int aligned = m_Aligner.StartAlignment(&m_WaveIn.GetBufferVector(), &m_CaptureLock, nAvgSampleValue, 1,
                                                 pPostMUAFunc, bSaveAllSamples, strAutoRecWavFilename);
    if (aligned != 0) {
        m_strError.Format("Error: StartAlignment returned %d", aligned);
        dLog(2, "%s", m_strError.GetString());
        // The capture is already running here, so it must be closed again or the device would stay
        // open while the object counts as idle.
        m_WaveIn.Close();
        return -6;
    }
    // Set only when both halves run, so every earlier return leaves the object idle and a new
    // start possible.
    m_bProcessing = true;
    m_bSuspended = false;
    return 0;
}

int CAutoRecordingAlignment::SuspendProcessing_Nolock() {
    dLog(3, "Enters CAutoRecordingAlignment::SuspendProcessing");
    if (!m_bProcessing) return -8;
    // The aligner is suspended before the capture that feeds it is closed. The capture is closed
    // even if the aligner reports an error; when both fail, the caller gets -12.
    const int aligner = m_Aligner.SuspendRealTimeAlignment();
    const bool closed = m_WaveIn.Close();
    dLog(3, "<CAutoRecordingAlignment::SuspendProcessing> SuspendRealTimeAlignment returned %d\n", aligner);
    dLog(3, "<CAutoRecordingAlignment::SuspendProcessing> StopRecording returned %s\n", closed ? "true" : "false");
    if (aligner != 0) {
        m_strError.Format("Error: SuspendProcessing calls SuspendRealTimeAlignment and returned %d", aligner);
        return -12;
    }
    if (!closed) {
        m_strError = m_WaveIn.GetError();
        return -9;
    }
    m_bSuspended = true;
    return 0;
}

int CAutoRecordingAlignment::SuspendProcessing() {
    platform::SingleLock lock(m_Mutex);
    if (!lock.IsLocked()) return -14;
    return SuspendProcessing_Nolock();
}

int CAutoRecordingAlignment::ResumeProcessing_Nolock() {
    dLog(3, "Enters CAutoRecordingAlignment::ResumeProcessing");
    if (!m_bProcessing) return -8;
    if (!m_bSuspended) return -15;
    const int recording = StartRecording(m_nChannels, m_nSamplesPerSec, m_nBitsPerSample);
    dLog(3, "ResumeProcessing: StartRecording returned %d\n", recording);
    if (recording == 0 && m_bMoreConsumers) {
        dLog(3, "ResumeProcessing: >1 consumers, so calling Buffer RecycleEnd(1,0)");
        m_WaveIn.GetBufferVector().SetRecycleEnd(1, 0);
    }
    // Called even when the capture could not be reopened. If StartRecording gives -3, the aligner
    // is resumed all the same, the suspended state ends and the caller gets -3.
    const int aligner = m_Aligner.ResumeRealTimeAlignment();
    dLog(3, "ResumeProcessing: ResumeRealTimeAlignment returned %d\n", aligner);
    m_bSuspended = false;  // the aligner runs again whatever the recording did
    if (recording != 0) {
        m_strError.Format("Error: ResumeProcessing calls StartRecording and returns %d", recording);
        return recording;
    }
    if (aligner != 0) {
        m_strError.Format("Error: ResumeProcessing calls nResumeAlign and returned %d", aligner);
        return -13;
    }
    return 0;
}

int CAutoRecordingAlignment::ResumeProcessing() {
    platform::SingleLock lock(m_Mutex);
    if (!lock.IsLocked()) return -14;
    return ResumeProcessing_Nolock();
}

int CAutoRecordingAlignment::StopProcessing() {
    int result = 0;
    {
        platform::SingleLock lock(m_Mutex);
        if (!lock.IsLocked()) return -14;
        m_strError.Empty();
        if (!m_bProcessing) {
            m_strError = "Error: is not processing!";
            result = -8;
        } else {
            // The resume is an argument of the log call, so removing this log line would remove
            // the resume too. Its result is only logged: the stop goes ahead even if the capture
            // could not be reopened.
            if (m_bSuspended) dLog(3, "StopProcessing: resuming first, ResumeProcessing returned %d", ResumeProcessing_Nolock());
            const int aligner = m_Aligner.StopRealTimeAlignment();
            const bool closed = m_WaveIn.Close();
            dLog(3, "<CAutoRecordingAlignment::StopProcessing> StopRealTimeAlignment returns %d", aligner);
            dLog(3, "<CAutoRecordingAlignment::StopProcessing> StopRecording returned %s", closed ? "true" : "false");
            // Cleared whatever the two results were, so a failed stop does not make the next
            // StartProcessing return -1.
            m_bProcessing = false;
            m_bSuspended = false;
            if (!closed) {
                m_strError = m_WaveIn.GetError();
                dLog(3, "<CAutoRecordingAlignment::StopProcessing> StopRecording error= %s", m_strError.GetString());
                result = -9;
            } else if (aligner != 0) {
                m_strError.Format("Error: StopRealTimeAlignment returned %d", aligner);
                result = -11;
            }
        }
    }
    // Waits outside the block above, with m_Mutex released: other threads can still query the
    // state, and a callback on the worker that asks for this lock can finish instead of blocking
    // the wait forever.
    m_Aligner.WaitForRealTimeAlignmentThreadToStop();
    dLog(5, "<CAutoRecordingAlignment::StopProcessing> *** return from WaitForThreadToStop, leaving");
    return result;
}
