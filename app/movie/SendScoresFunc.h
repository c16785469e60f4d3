// CSendScoresFunc: the score callback of automatic recording. After each
// utterance the real-time aligner calls PostProcess on its worker; a graded
// match becomes the SCORE reply to the lesson movie, the five score texts and
// the live result of the main window (all through IMovieWindow, which the main
// window implements by posting to its UI thread), and optionally numbered WAV
// files of the utterance.
//
// Threads: PostProcess runs on the aligner's worker and is the only writer of
// the members it fills; the setters run on the UI thread (a lesson page may
// change the save folder and the debug switch while the aligner runs: both are
// guarded). The sender's own mutex orders the reply against others.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "app/movie/MovieWindow.h"
#include "app/performers/RTMultiUttAlignment.h"
#include "audio/AudioWave.h"
#include "engine/analysis/Utterance.h"
#include "platform/CString.h"

class CFlashSender;
class CAutoRecordingAlignment;

class CSendScoresFunc : public CPostMUAFunc {
public:
    CSendScoresFunc() = default;
    ~CSendScoresFunc() override = default;

    void SetFlashSender(CFlashSender* sender) { m_pFlashSender = sender; }
    void SetView(IMovieWindow* view) { m_pView = view; }
    // The controller that owns the aligner: suspended after a graded utterance.
    void SetController(CAutoRecordingAlignment* controller) { m_pController = controller; }
    void SetDBug(bool bDBug) { m_bDBug = bDBug; }
    bool GetDBug() const { return m_bDBug; }
    void SetWorkingFolder(const CString& folder) {
        m_strWorkingFolder = folder;
        m_bWorkingFolder = true;
    }
    void SetSaveUserWav(bool bSave) {
        std::lock_guard<std::mutex> hold(m_saveLock);
        m_bSaveUserWav = bSave;
    }
    // Saving on into the folder; an empty folder turns saving off.
    void SetSaveUserWavFolder(const CString& folder) {
        std::lock_guard<std::mutex> hold(m_saveLock);
        m_strSaveUserWavFolder = folder;
        m_bSaveUserWav = !folder.IsEmpty();
    }

    void PostProcess(CRTMultiUttAlignment* pMUA, int nAlignmentRetVal) override;

    // The last matched pool index; -1 before any and while an utterance is processed.
    int GetPoolIndex() const { return m_nPoolIndex; }
    int GetCount() const { return m_nCount; }

    // The score right-aligned to three characters ("  7", " 42", "100").
    static CString ShowScoreIntegerFlash(int nScore);
    // Per word, the integer mean of its phonemes' pronunciation scores (0 for a
    // word without phonemes), joined by commas.
    static CString WordScores(const CUtteranceAlignment& alignment);
    // k = the session number followed by the pool index, read as a number
    // (saturating); the five products k × score as 32-bit values, written one
    // after another with every "0" removed.
    static CString VData(const CString& sessionNumber, int poolIndex, const std::array<int, 5>& scores);
    // The SCORE reply of one graded utterance.
    static CString ScoreReply(int poolIndex, const std::array<int, 5>& scores, const CUtteranceAlignment& alignment,
                              const CString& sessionNumber);
    // Saves the utterance: in debug mode as "<working>/Documents/flash-<pool>-<count>.owv"
    // with its header; with saving on as "<folder>/NNN.wav", NNN the pool index + 1.
    void SaveUtterance(COAudioWave& owv, int poolIndex);

private:
    // Step 1 and the early stops: the counter, the cleared fields.
    void BeginUtterance();
    void ShowCountInDebug();

    CFlashSender* m_pFlashSender = nullptr;
    IMovieWindow* m_pView = nullptr;
    CAutoRecordingAlignment* m_pController = nullptr;
    std::mutex m_saveLock;  // guards the two below
    bool m_bSaveUserWav = false;
    CString m_strSaveUserWavFolder;
    CUtterance m_Utterance;
    CUtteranceAlignment m_Alignment;
    COAudioWave m_AudioWave;
    int m_nCount = 0;
    bool m_bWorkingFolder = false;
    std::atomic<bool> m_bDBug{false};
    std::atomic<int> m_nPoolIndex{-1};
    CString m_strWorkingFolder;
};
