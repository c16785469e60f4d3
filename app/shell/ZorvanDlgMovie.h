// CZorvanMovie: the main window's side of the lesson-movie bridge. It owns the
// bridge (CFlashHandler with its sender and close-request object), the
// reference pool, the candidate set, automatic recording with its score
// callback, the level meter, keep-recording, the continuous-test analysis and
// the test-score upload, and carries out the movie's commands for them
// (IMovieCommandSink). What a command changes in the window is posted to the
// UI thread (IMovieWindow, CAutoRecSink); no worker touches a window.
//
// Closing: the close button asks the bridge to close (CLOSEAPP behind the
// movie's queued commands); the command worker's CLOSEAPP posts WM_USER + 1,
// and the window then ends after 500 ms. If the bridge did not start, or no
// answer comes within 5,000 ms (timer 102), the window ends all the same.
//
// Threads: created, started and destroyed on the UI thread; the destructor
// stops the bridge and joins every worker before the rest goes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/movie/FlashHandler.h"
#include "app/movie/FlashRecProgress.h"
#include "app/movie/FlashSender.h"
#include "app/movie/KeepRecAnalysis.h"
#include "app/movie/KeepRecording.h"
#include "app/movie/MovieCommandSink.h"
#include "app/movie/MovieWindow.h"
#include "app/movie/SendScoresFunc.h"
#include "app/movie/TestScoreUpload.h"
#include "app/performers/AutoRecSink.h"
#include "app/performers/AutoRecordingAlignment.h"
#include "app/performers/FlashOwvPool.h"
#include "app/performers/FlashRCSet.h"
#include "app/performers/LanguageOptionAdapter.h"
#include "app/shell/FileManager.h"
#include "app/web/Profiles.h"
#include "app/web/WebManager.h"
#include "audio/WaveOut.h"

class CZorvanDlg;
class wxTimer;

class CZorvanMovie : public IMovieCommandSink, public IMovieWindow, public CAutoRecSink {
public:
    // The private command the command worker posts on CLOSEAPP.
    static constexpr int kCloseCommand = 0x0400 + 1;  // WM_USER + 1
    static constexpr unsigned kCloseTimer = 102;
    static constexpr unsigned kCloseTimeoutMs = 5000;
    static constexpr unsigned kCloseDelayMs = 500;
    // How long STARTREC waits before the level meter starts.
    static constexpr unsigned kMeterDelayMs = 1000;

    // The answer upload of the contest (the upload notice and the learner-audio
    // upload): runs on the UI thread. By default the notice (CUploadStuAudio)
    // uploads to the page's address for the page's learner; a refused upload's
    // archive goes to the upload name.
    using AnswerUpload =
        std::function<AnswerUploadOutcome(const std::vector<ORALCONTEST>& answers, const CString& uploadName)>;

    CZorvanMovie(CZorvanDlg& dialog, const FlashPortOptions& ports = ReadFlashPortSettings());
    ~CZorvanMovie() override;
    CZorvanMovie(const CZorvanMovie&) = delete;
    CZorvanMovie& operator=(const CZorvanMovie&) = delete;

    // Starts the bridge's servers and threads; false (logged) when they did not start.
    bool Start();
    // The close button: true when the bridge takes the close over (the window
    // ends on its answer or after timer 102); false when the window ends at once.
    bool RequestClose();
    // Any thread: the preload's downloads and the score posts in flight end (within a second
    // or so) and no more start, for the rest of the movie's life. Closing calls it.
    void StopDownloads() {
        m_fileWeb.StopDownloads();
        m_web.StopDownloads();
    }
    bool CloseRequested() const { return m_bCloseRequested; }
    // The command worker's CLOSEAPP has reached the window (WM_USER + 1).
    bool CloseCommandSeen() const { return m_bCloseCommandSeen; }

    CFlashHandler& Handler() { return *m_pHandler; }
    CFlashOwvPool& Pool() { return m_pool; }
    CFlashRCSet& Candidates() { return m_candidates; }
    CAutoRecordingAlignment& AutoRecording() { return m_autoRec; }
    CSendScoresFunc& Scores() { return m_scores; }
    CFlashRecProgress& Meter() { return m_meter; }
    // The contest's recorded answers: the window's one store, which a page with a lesson mode empties.
    COralContestStore& Answers();
    // What a completed lesson page hands the bridge (UI thread; read by the
    // bridge's workers): the learner's user name; the page's statistics action
    // (its AutoData and upload template) for UPLOAD_TEST_SCORE; the folder the
    // graded live utterances are also saved to as numbered WAV files (empty:
    // not saved); the debug switch of the "vessadbug" setting.
    void SetUserName(const CString& userName);
    void SetStatisticsAction(const CString& autoData, const CString& webServiceUrl);
    void SetSaveUserWavFolder(const CString& folder);
    void SetDBug(bool bDBug);
    // The page's island values (not owned).
    void SetIslandValues(const web::IslandDialogValues* values) { m_pIsland = values; }
    void SetAnswerUpload(AnswerUpload upload) { m_answerUpload = std::move(upload); }
    // After a result dialog in automatic recording (UI thread): the level
    // meter starts again on the live capture kMeterDelayMs later.
    void RestartMeterLater();
    // The practice sentence the movie showed last and its show mode (-1: none).
    int GetPracticeIndex() const { return m_nPracticeIndex; }
    int GetPracticeShowMode() const { return m_nPracticeShowMode; }
    // The last level the bar was set to (0 to 100).
    int GetLevel() const { return m_nLevel; }

    // IMovieCommandSink
    void WaitForEngineData() override;
    void StartAutoRecord(bool autoRecAllowed) override;
    void StopAutoRecord() override;
    void ClearScores() override;
    PreloadResult PreloadSentences(const std::vector<CString>& voiceUrls) override;
    void DropSentences() override;
    bool AddCandidate(int index) override;
    void RemoveCandidate(int index) override;
    void ClearCandidates() override;
    void AdjustMaxPauseToCandidates() override;
    void ShowSentence(int index, int showMode) override;
    PlayResult PlayRecordings(const std::vector<std::int32_t>& indexes) override;
    void SetChineseScript(int script) override;
    void SetEnglishSentenceFormat(int format) override;
    void SetEnglishPhonemeDisplay(int display) override;
    void SetChinesePhonemeDisplay(int display) override;
    void UploadTestScore(const CString& message) override;
    void UploadStudentAudio(const CString& message) override;
    void StartKeepRecord(const CString& message) override;
    void StopKeepRecord(const CString& message) override;
    void AnalyseKeepRecordAudio(const CString& message) override;
    double AnalysisProgress(int part) override;
    void CloseApp() override;
    void OnDisconnected() override;
    void SelectTeacher(const CString& teacherId) override;

    // IMovieWindow
    void ShowScores(const std::array<CString, 5>& texts) override;
    void EnableResultButtons(bool enable) override;
    void EndRecordingLook() override;
    void ShowLiveResult() override;
    void ResetStudentWave() override;
    void BeginKeepRecordingLook() override;
    void EndKeepRecordingLook() override;
    void EndAnalysisLook() override;
    void SetLevelBar(int level) override;
    CString SessionNumber() override;
    CString UserName() override;
    CString HomeFolder() override;
    AnswerUploadOutcome UploadAnswers(const std::vector<ORALCONTEST>& answers, const CString& uploadName) override;
    void ShowMessage(const CString& text) override;
    CString LoadString(unsigned id) override;

    // CAutoRecSink
    void Post(Kind kind, int id, int value) override;
    bool IsTimerRunning(int id) const override;

private:
    // Runs fn on the UI thread later, unless the window has gone by then.
    void PostToWindow(std::function<void(CZorvanDlg&)> fn);
    // On the UI thread: the window's answer to the command worker's CLOSEAPP.
    void OnCloseCommand();
    // On the UI thread: the default answer upload, through the upload notice.
    static AnswerUploadOutcome UploadWithNotice(CZorvanDlg& dlg, const std::vector<ORALCONTEST>& answers,
                                                const CString& failedUploadPath);
    // True when the file lies in the program's own folders: the movie's file manager's (downloads and
    // cache) or the demo lessons'.
    bool IsProgramFile(const CString& path) const;
    // The last lesson's sentences go: recording and analyses on them end, the pool is emptied.
    void ForgetSentences();
    // A one-shot timer that ends the window after ms, unless it has gone by then; logLine (a
    // literal), when given, is logged as it ends.
    void EndWindowAfter(unsigned ms, const char* logLine = nullptr);

    CZorvanDlg& m_dlg;
    std::shared_ptr<std::atomic<bool>> m_alive;
    CLanguageOptionAdapter m_language;
    CFlashSender m_sender;
    CFlashOwvPool m_pool;
    CFlashRCSet m_candidates;
    CSendScoresFunc m_scores;
    CAutoRecordingAlignment m_autoRec;
    CFlashRecProgress m_meter;
    std::mutex m_meterLock;  // the meter's start and stop on the live capture, from either thread
    CKeepRecorder m_keep;
    CWebManager m_web;
    CTestScoreUpload m_testUpload;
    CKeepRecAnalysis m_analysis;
    COWaveOut m_player;
    // The file manager and web client of the preloaded sentences' downloads
    // (command worker and the pool's background analysis, one after the other).
    CFileManager m_files;
    CWebManager m_fileWeb;
    std::vector<std::unique_ptr<wxTimer>> m_endTimers;  // one-shot timers; UI thread only
    mutable std::mutex m_pageLock;  // guards m_strUserName
    CString m_strUserName;
    const web::IslandDialogValues* m_pIsland = nullptr;
    AnswerUpload m_answerUpload;
    std::atomic<int> m_nLevel{0};
    // The practice sentence that RENEW showed, its show mode, and whether the
    // pool could not analyse it.
    std::atomic<int> m_nPracticeIndex{-1};
    std::atomic<int> m_nPracticeShowMode{-1};
    std::atomic<bool> m_bPracticeFailed{false};
    std::atomic<bool> m_bCloseRequested{false};
    std::atomic<bool> m_bCloseCommandSeen{false};
    std::atomic<bool> m_bClosing{false};
    std::atomic<bool> m_bStarted{false};
    // Last: the bridge goes first, joining the threads that call everything above.
    std::unique_ptr<CFlashHandler> m_pHandler;
    std::unique_ptr<CFlashQue> m_pFlashQue;
};
