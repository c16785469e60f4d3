// CRTEndPointDetection: walks the live block store of the wave input frame by frame (352
// samples, step 220) through the engine's end-pointer and cuts out one utterance at a time.
// Each store block is prepared once, when the reading position enters it: its samples are kept
// (when the whole recording is saved) and its mean is removed in place, through the store's
// locked per-block call. The speech and silence hints go to the sink.
//
// Threads: the aligner's worker runs the detection; the stop flag and the maximum pause may be
// set from other threads (atomics). The kept samples are read only after the worker stopped.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "app/performers/AutoRecSink.h"
#include "audio/GuardedBufferVector.h"
#include "engine/frontend/Endpointer.h"
#include "engine/frontend/StandardFrame.h"
#include "platform/CString.h"

class CRTEndPointDetection {
public:
    static constexpr int kWindow = 352;
    static constexpr int kStep = 220;
    static constexpr int kStuckFrames = 10000;
    static constexpr std::size_t kKeptReserve = 420 * std::size_t(kStandardRateHz);  // 420 s

    // The bounds of one utterance in a store, both inclusive.
    class CBufSegment {
    public:
        virtual ~CBufSegment() = default;
        bool Valid() const { return m_Start.Valid() && m_End.Valid(); }
        // Samples from start to end inclusive; 0 when invalid or in different stores.
        unsigned long GetNumSamples() const;
        CGuardedBufferVectorIterator m_Start;
        CGuardedBufferVectorIterator m_End;
    };

    CRTEndPointDetection() = default;
    virtual ~CRTEndPointDetection() = default;
    CRTEndPointDetection(const CRTEndPointDetection&) = delete;
    CRTEndPointDetection& operator=(const CRTEndPointDetection&) = delete;

    // 0; -1 when the end-pointer cannot be made, -2 without a reading position.
    int InitEndPointDetection(CGuardedBufferVector* vecBuffers, int nAvgSampleValue, int nSensitivity, int nPauseType,
                              bool bSaveAllSamples, const CString& strAutoRecWavFilename);
    // The next utterance into Segment; false when the recording ended or the detection stopped first.
    bool DoEndPointDetection(CBufSegment* Segment);
    bool ExtractFirstSpeechSegment(CGuardedBufferVectorIterator& StartIter, CGuardedBufferVectorIterator& EndIter);
    // The maximum pause becomes the larger of 600 ms (type 0) or 900 ms (else) and nPause_2; true.
    bool AdjustMaxiPause(int nPauseType, int nPause_2);
    // A fresh reading position at the start of the store (a new recording).
    bool GetNewIterator();
    // The reading position moves to the store's last sample; the blocks up to it count as prepared.
    bool SetBufferIteratorToLast();
    // Prepares the block the position has just entered (once per block); true when it did.
    bool AdjustSamplesIfNecessary(CGuardedBufferVectorIterator& position);
    void ClearData();
    // Saves the kept samples as a 22,050 Hz mono 16-bit wave file ("Auto_Record.wav" in the home
    // folder for an empty path); nothing without a keep file name or kept samples.
    void WriteRecordedSamples(const CString& strPath);

    void SetStop(bool stop) { m_bStopEP = stop; }
    void SetSink(CAutoRecSink* sink) { m_pSink = sink; }
    int GetMaxiPause() const { return m_nNewMaxiPauseMSec; }
    const CString& GetKeepFileName() const { return m_strKeepFile; }
    std::size_t GetNumKeptSamples() const { return m_KeptSamples.size(); }
    CGuardedBufferVectorIterator* GetReadingPosition() { return m_pIter.get(); }

private:
    enum class Hints { None, Silence, Speech };
    // The hints of a silent (Silence) or spoken (Speech) frame.
    void ShowHints(Hints now);
    void EndHints();

    std::vector<short> m_KeptSamples;
    CString m_strKeepFile;
    std::unique_ptr<endpointer> m_pEndPointer;
    CGuardedBufferVector* m_pBuffers = nullptr;
    std::unique_ptr<CGuardedBufferVectorIterator> m_pIter;
    int m_nAvgSampleValue = 0;
    DWORD m_nNextBlockToPrepare = 0;
    std::atomic<bool> m_bStopEP{true};
    std::atomic<int> m_nNewMaxiPauseMSec{0};
    CAutoRecSink* m_pSink = nullptr;
    Hints m_Hints = Hints::None;
};
