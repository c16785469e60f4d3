// What the lesson movie's commands do outside the bridge: the interface through
// which the bridge's command worker reaches the main window, the reference
// pool, the candidate set, automatic recording and the players. The main
// window implements it; tests use a recording one.
//
// Every call comes from the bridge's command worker, one at a time, except
// SelectTeacher (the web-command reader) and OnDisconnected (the movie-message
// reader). An implementation never blocks on the UI thread: whatever touches a
// window is posted to it. Calls may block for the length of their work (a
// preload, a playback); later commands wait meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/CString.h"

class IMovieCommandSink {
public:
    virtual ~IMovieCommandSink() = default;

    // Returns once the engine data the commands need has loaded.
    virtual void WaitForEngineData() {}

    // Automatic recording (STARTREC, STOPREC). A start first answers a failed
    // analysis of the current sentence; only then does autoRecAllowed count.
    virtual void StartAutoRecord(bool autoRecAllowed) = 0;
    virtual void StopAutoRecord() = 0;

    // Empties the five score texts and disables the five result buttons.
    virtual void ClearScores() = 0;

    // Fetches and loads the voice files of the sentence list (entry i is
    // sentence i; an entry may be empty). On failure the pool is left empty
    // and failedIndex/failKind say which sentence failed and how (kinds: -1
    // load, -2 analysis, -3 alignment, -4 lock; a download failure as the pool
    // reports it).
    struct PreloadResult {
        bool ok = false;
        int failedIndex = -1;
        int failKind = 0;
    };
    virtual PreloadResult PreloadSentences(const std::vector<CString>& voiceUrls) = 0;
    // A sentence list that was refused unread (malformed, an index out of
    // range): the last lesson's sentences and candidates go as at the start of
    // a preload, and no sentence is practised, so a STARTREC answers the
    // failed score until a RENEW shows one of a new preload.
    virtual void DropSentences() = 0;

    // The candidate set (ADD, CLEAR, RENEW). Indexes are already checked
    // against the preloaded sentences. AddCandidate is false when the set
    // refused the index.
    virtual bool AddCandidate(int index) = 0;
    virtual void RemoveCandidate(int index) = 0;
    virtual void ClearCandidates() = 0;
    // Lets the real-time aligner fit its longest pause to the candidate set.
    virtual void AdjustMaxPauseToCandidates() = 0;
    // Makes `index` the current practice sentence and shows it in the teacher
    // view; showMode 0 both, 1 text only, 2 audio only, -1 not given.
    virtual void ShowSentence(int index, int showMode) = 0;

    // Plays the pooled recordings of `indexes` back to back as one sound and
    // returns once it has been played. kNotPlayed: nothing could be played
    // (no reply); kRefused: the list or the sound is beyond the bounds of
    // JoinRecordings (an error reply).
    enum class PlayResult { kPlayed, kNotPlayed, kRefused };
    virtual PlayResult PlayRecordings(const std::vector<std::int32_t>& indexes) = 0;

    // Display settings of the language option: Chinese script 1 traditional,
    // 2 simplified; English sentence format; English phoneme display 0 KK,
    // 1 DJ; Chinese phoneme display 2 BPMF, 3 Pinyin.
    virtual void SetChineseScript(int script) = 0;
    virtual void SetEnglishSentenceFormat(int format) = 0;
    virtual void SetEnglishPhonemeDisplay(int display) = 0;
    virtual void SetChinesePhonemeDisplay(int display) = 0;

    // Uploads and keep-recording; each gets the whole (decoded) message, the
    // analysis its undecoded body.
    virtual void UploadTestScore(const CString& message) = 0;
    virtual void UploadStudentAudio(const CString& message) = 0;
    virtual void StartKeepRecord(const CString& message) = 0;
    virtual void StopKeepRecord(const CString& message) = 0;
    virtual void AnalyseKeepRecordAudio(const CString& message) = 0;
    // Progress of the continuous-test analysis, 0 to 1: part 0 "PartA",
    // 1 "PartB", 2 "PartC".
    virtual double AnalysisProgress(int part) = 0;

    // The movie asked to close the program (CLOSEAPP): stop automatic
    // recording, empty the reference pool and tell the main window to finish
    // closing (WM_USER + 1).
    virtual void CloseApp() = 0;
    // The movie disconnected: empty the candidate set and stop automatic
    // recording.
    virtual void OnDisconnected() = 0;
    // The page asked for a teacher (web command "SELECT_TEACHER id").
    virtual void SelectTeacher(const CString& teacherId) = 0;
};
