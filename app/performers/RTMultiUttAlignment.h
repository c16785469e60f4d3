// CRTMultiUttAlignment (matching part): one cut-out utterance is analysed against every candidate
// sentence that the lesson movie enabled (at most 50), the one with the highest total
// log-probability is graded with its language's grader, the recording is checked for pops and
// clipping, and the result is published for the readers. The pop-sound notice goes to the sink.
// The utterance's frames, formants and pitch do not depend on the candidate: they are made once
// per model database and language, and each candidate's analysis starts from them (the same
// records as analysing the samples against each candidate).
//
// Threads: DoMultiUttAlignment runs on the aligner's worker; each analysis and the grading hold
// the engine lock. The output fields are guarded by the result lock; the readers run anywhere.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/performers/AutoRecSink.h"
#include "app/performers/FlashOwvPool.h"
#include "app/performers/FlashRCSet.h"
#include "app/performers/PerformerLanguage.h"
#include "app/performers/RTEndPointDetection.h"
#include "app/web/Profiles.h"
#include "engine/frontend/StandardFrame.h"
#include "platform/Sync.h"

#include <atomic>
#include <thread>

class CRTMultiUttAlignment;

// Called on the aligner's worker after every utterance with the matching result (0: graded).
class CPostMUAFunc {
public:
    virtual void PostProcess(CRTMultiUttAlignment* aligner, int result) = 0;
    virtual ~CPostMUAFunc() = default;
};

// In blocks of 551 samples (the last block takes the rest), each block's mean is removed; 0.
int _RemoveDC(short* buffer, int num_sample);
// 410 with more than 10 pops, 310 with 1 to 10, else 0; or the clip count when larger.
int _CheckPopSound(const short* buffer, int num_sample);

class CRTMultiUttAlignment {
public:
    static constexpr int kMaxCandidates = 50;
    // The creator that marks the aligner's recordings (GetOutputOwv) as live ones.
    static constexpr char kLiveCreator[] = "RTMUA";

    struct CUttAlignmentPair {
        CUtterance m_Utterance;
        CUtteranceAlignment m_Alignment;
    };

    static constexpr unsigned long kMinSegmentSamples = 5512;  // a quarter second at 22,050 Hz

    CRTMultiUttAlignment() = default;
    virtual ~CRTMultiUttAlignment();
    CRTMultiUttAlignment(const CRTMultiUttAlignment&) = delete;
    CRTMultiUttAlignment& operator=(const CRTMultiUttAlignment&) = delete;

    // What matching needs (not owned): the language (dictionaries, models, graders), the pool,
    // the candidate set, the sample rate and bits of the model database, and the sink.
    void SetSources(CPerformerLanguage* language, CFlashOwvPool* pool, CFlashRCSet* candidates, DWORD rate,
                    unsigned bits, CAutoRecSink* sink);
    // Starts the worker on the store; captureLock is held while the worker reads one recording.
    // 0; -1 already running, -2/-3 the detection could not start (no end-pointer, no reading
    // position), -100 another start failure, -6 no own analyses, -4 no worker.
    int StartAlignment(CGuardedBufferVector* vecBuffers, platform::Mutex* captureLock, int nAvgSampleValue,
                       int nEPSensitivity, CPostMUAFunc* pPostMUAFunc, bool bSaveAllSamples,
                       const CString& strAutoRecWavFilename);
    // 0, or -5 when not running. Suspend takes effect once the recording's samples run out.
    int SuspendRealTimeAlignment();
    int ResumeRealTimeAlignment();
    // Marks the stop; the worker leaves after the current frame and then writes the kept samples
    // (at once when there is no worker). 0, or -5 when not running.
    int StopRealTimeAlignment();
    void WaitForRealTimeAlignmentThreadToStop();
    // The maximum pause from the candidates' word counts and pauses; true.
    bool AdjustMaxiPauseBasedOnRCSet();
    // The path unchanged unless it ends in ".wav"; then "<stem>_<n>.wav", n = 1..9 cycling
    // through the process. An empty path is "Auto_Record.wav" in the home folder.
    static CString GetCurrentAutoRecWavePath(const CString& path);
    CRTEndPointDetection& GetDetector() { return m_Detector; }

    // One own analysis per pool sentence; false when they cannot be made.
    bool AllocateMyUtterances();

    // 0 and the best pool index; -1 no candidates, -2 no candidate matched, -3 no alignment,
    // -4 grading failed, -5 a reference could not be analysed.
    int DoMultiUttAlignment(const short* pnSamples, unsigned long nNumSamples, int& nBestTeacherUttIndex);
    // The utterance (the samples) becomes the output, with the pool index (-1: no match).
    void SetOutputUtterance(int nIndex, const short* pnSamples, unsigned long nNumSamples);
    void ClearOutputResults();

    // The matched index and the five grades (overall, pronunciation, pitch, timing, intensity);
    // false without a match, -1 in every output when the lock cannot be taken.
    bool GetUtteranceScores(int& nIndexInPool, int& nTotalScore, int& nPronScore, int& nPitchScore, int& nTimingScore,
                            int& nIntensityScore);
    // Copies of the matched utterance, its graded alignment, its recording as a voice file and
    // its pool index; false (logged) without a match.
    bool GetOutputResults(CUtterance& utterance, CUtteranceAlignment& alignment, COAudioWave& owv,
                          int& nIndexInPool);
    // The last matched utterance as a voice file; false without a match or samples.
    bool GetOutputOwv(COAudioWave& owv);

    // Where a graded answer goes while the page runs an oral contest (not owned): every graded
    // utterance is appended to the store, under the store's lock, while inContest() is true.
    void SetOralContest(COralContestStore* store, std::function<bool()> inContest) {
        m_pOralContest = store;
        m_inContest = std::move(inContest);
    }

private:
    // The learner's frames, energies, formants and pitch, made once per utterance for every
    // reference that shares the model database and language of madeFor (a pool utterance).
    struct FrontEnd {
        const CUtterance* madeFor = nullptr;
        std::unique_ptr<CUtterance> frames;
        int result = 0;  // of AnalyzeFrontEnd: not 0, and no candidate of that database matches
    };
    const FrontEnd& FrontEndFor(std::vector<FrontEnd>& frontEnds, const CUtterance& reference, const short* pnSamples,
                                unsigned long nNumSamples);
    void DoAlignment();
    static bool CopySegment(const CRTEndPointDetection::CBufSegment& segment, std::vector<short>& out);
    // The matched utterance aligned and graded against pool sentence `best`: 0, -3 without an
    // alignment, -4 when the grading fails.
    int Grade(int best, const short* pnSamples, unsigned long nNumSamples, CUttAlignmentPair& pair);
    // The output samples as a voice file; the result lock is held.
    bool BuildOutputOwv(COAudioWave& owv);

    CPerformerLanguage* m_pLanguageOption = nullptr;
    CFlashOwvPool* m_pOwvPool = nullptr;
    CFlashRCSet* m_pRCSet = nullptr;
    CAutoRecSink* m_pSink = nullptr;
    COralContestStore* m_pOralContest = nullptr;
    std::function<bool()> m_inContest;
    DWORD m_nSamplesPerSec = kStandardRateHz;
    unsigned m_nBitsPerSample = kStandardBitsPerSample;
    std::vector<std::unique_ptr<CUttAlignmentPair>> m_MyUtterances;
    std::vector<bool> m_Rejected;  // the analysis out flag of each own analysis
    std::unique_ptr<CUttAlignmentPair> m_pOutputPair = std::make_unique<CUttAlignmentPair>();
    int m_nTeacherIndex = -1;
    std::vector<short> m_OutputSamples;
    platform::Mutex m_ResultLock;

    CRTEndPointDetection m_Detector;
    platform::Mutex* m_pCaptureLock = nullptr;
    CPostMUAFunc* m_pPostMUAFunc = nullptr;
    CString m_strAllSamplesFile;
    std::atomic<bool> m_bTerminateThread{false};
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bWorkerAlive{false};
    platform::Mutex m_StopLock;  // the kept-samples file: written once, by the worker or by Stop
    bool m_bWriteOnExit = false;
    platform::Event m_ThreadHasStoppedEvent{true, true};
    platform::Event m_NotSuspendedEvent{true, true};
    std::thread m_Worker;
};
