#include "app/shell/ZorvanDlgMovie.h"

#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/Deployment.h"
#include "app/dialogs/UploadStuAudio.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/movie/RecordingJoin.h"
#include "app/shell/ZorvanDlg.h"
#include "app/shell/ZorvanSetting.h"
#include "audio/ErrorReport.h"
#include "audio/WaveDevice.h"
#include "controls/ProgressCtrlX.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/gui/RasterPainter.h"
#include "platform/Sync.h"

namespace {

constexpr unsigned kEngineWaitStepMs = 50;
constexpr unsigned kPlayPollMs = 10;
// The level bar's skin place, and where it waits otherwise.
constexpr BYTE kLevelBarItem = 81;
constexpr int kLevelBarParking = -1000;

}  // namespace

CZorvanMovie::CZorvanMovie(CZorvanDlg& dialog, const FlashPortOptions& ports)
    : m_dlg(dialog),
      m_alive(dialog.m_alive),
      m_language(dialog.m_objLanguageOption),
      m_keep(*this, m_meter),
      m_analysis(*this, &m_sender, &m_pool, &dialog.m_dict[0], &dialog.m_db[0]),
      m_pHandler(std::make_unique<CFlashHandler>(ports)) {
    m_pool.SetLanguageOption(&m_language);
    m_fileWeb.SetSupportAddress(CZorvanDlg::DeploymentValue("SupportEmail", kKeloSupportEmail));
    m_autoRec.SetLanguageOption(&m_language);
    m_autoRec.SetSink(this);
    // While the page runs an oral contest, every graded answer is kept for the upload.
    m_pIsland = &dialog.m_objIslandValues;
    m_autoRec.GetAligner().SetOralContest(&Answers(), [this] {
        std::lock_guard<std::mutex> hold(m_dlg.m_islandLock);  // the aligner's thread
        return m_pIsland && m_pIsland->nOralContest != 0;
    });
    m_scores.SetFlashSender(&m_sender);
    m_scores.SetView(this);
    m_scores.SetController(&m_autoRec);
    m_scores.SetWorkingFolder(HomeFolder());
    m_meter.SetProgress([this](int level) { SetLevelBar(level); });
    m_meter.SetEnabled(true);
    m_pHandler->SetCommandSink(this);
    m_pHandler->SetFlashSender(&m_sender);
    m_pFlashQue = std::make_unique<CFlashQue>(m_pHandler.get());
}

CZorvanMovie::~CZorvanMovie() {
    m_bClosing = true;
    StopDownloads();  // a preload's downloads would hold the command worker joined below
    m_pFlashQue.reset();
    m_pHandler.reset();  // joins the bridge's threads, which call everything below
    m_meter.StopAndWait();
    if (m_autoRec.IsProcessing()) m_autoRec.StopProcessing();
    m_analysis.Join();
    m_testUpload.Join();
    m_pool.WaitForAfterLoadToComplete();  // it may be moving downloads with the file manager below
    m_player.Stop();
    m_player.Close();
    for (auto& timer : m_endTimers) timer->Stop();
}

bool CZorvanMovie::Start() {
    m_bStarted = m_pHandler->OnSocketProc();
    if (!m_bStarted) dLog(CErrorReport::LOG_ERROR, "CZorvanDlg - the lesson-movie bridge did not start");
    return m_bStarted;
}

void CZorvanMovie::PostToWindow(std::function<void(CZorvanDlg&)> fn) {
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    CZorvanDlg* dialog = &m_dlg;
    dialog->CallAfter([alive, dialog, fn = std::move(fn)] {
        if (*alive) fn(*dialog);
    });
}

// ---- closing

bool CZorvanMovie::RequestClose() {
    if (!m_bStarted || m_bCloseRequested) return m_bCloseRequested;
    m_bCloseRequested = true;
    // The command worker may be inside a preload's downloads: they end, so "CLOSEAPP" comes next.
    StopDownloads();
    m_pFlashQue->CloseApp();
    // Should the worker never answer, the window ends all the same (timer 102).
    EndWindowAfter(kCloseTimeoutMs, "<CZorvanDlg::OnTimer> just posted message IDT_SHUTDOWN");
    return true;
}

void CZorvanMovie::OnCloseCommand() { EndWindowAfter(kCloseDelayMs); }

void CZorvanMovie::EndWindowAfter(unsigned ms, const char* logLine) {
    auto timer = std::make_unique<wxTimer>();
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    CZorvanDlg* dialog = &m_dlg;
    timer->Bind(wxEVT_TIMER, [alive, dialog, logLine](wxTimerEvent&) {
        if (!*alive) return;
        if (logLine) dLog(CErrorReport::LOG_WARNING, "%s", logLine);
        dialog->EndMainDialog();
    });
    timer->StartOnce(int(ms));
    m_endTimers.push_back(std::move(timer));
}

void CZorvanMovie::CloseApp() {
    StopAutoRecord();
    m_analysis.Join();  // it reads the pool's sentences
    m_pool.ClearData();
    // WM_USER + 1 to the window.
    PostToWindow([this](CZorvanDlg&) {
        m_bCloseCommandSeen = true;
        OnCloseCommand();
    });
}

// ---- commands

void CZorvanMovie::WaitForEngineData() {
    while (!m_dlg.IsEngineDataLoaded() && *m_alive && !m_bClosing)
        std::this_thread::sleep_for(std::chrono::milliseconds(kEngineWaitStepMs));
}

void CZorvanMovie::StartAutoRecord(bool autoRecAllowed) {
    if (m_bPracticeFailed) {
        CString reply;
        reply.Format("<FlashGame APReturn=\"SCORE\" SentenceIdx=\"%d\" Score=\"-1,-1,-1,-1,-1\" VData=\"\" />",
                     m_nPracticeIndex.load());
        m_sender.SendClientMsg(reply);
        ClearScores();
        return;
    }
    if (!autoRecAllowed) return;
    PostToWindow([](CZorvanDlg& dlg) {
        dlg.SetDrawMode(CZorvanDlg::DRAW_LIVE);
        dlg.m_objStudentPerformer.ResetWave();
        for (const int id : CZorvanDlg::kResultButtonIds)
            if (CVCBmpButton* b = dlg.Button(id)) b->Enable(false);
        dlg.Refresh();
    });
    const CString autoRecFile = platform::WithTrailingSlash(HomeFolder()) + "autorec.wav";
    int result = m_autoRec.StartProcessing(&m_dlg.m_db[0], &m_dlg.m_dict[0], &m_pool, &m_candidates,
                                           m_dlg.m_objSetting.m_nAverageValue, &m_scores, true, false, autoRecFile);
    if (result != 0) {
        dLog(CErrorReport::LOG_ERROR, "Error: AutoRecordingAlignment.StartProcessing returned %d %s", result,
             static_cast<const char*>(m_autoRec.GetErrorText()));
        result = m_autoRec.ResumeProcessing();
        if (result != 0 && result != -15) {
            dLog(CErrorReport::LOG_ERROR, "Error: AutoRecordingAlignment.ResumeProcessing returned %d", result);
            EndRecordingLook();
            return;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kMeterDelayMs));
    {
        std::lock_guard<std::mutex> hold(m_meterLock);
        if (m_autoRec.IsProcessing()) m_meter.DoReadBuffer(m_autoRec.GetWaveIn());
    }
    Post(HIDE_HINT, TIMER_SPEECH_HINT, 0);
    Post(HIDE_HINT, TIMER_SILENCE_HINT, 0);
    Post(KILL_TIMER, TIMER_SPEECH_HINT, 0);
    Post(KILL_TIMER, TIMER_SILENCE_HINT, 0);
}

void CZorvanMovie::StopAutoRecord() {
    Post(HIDE_HINT, TIMER_SPEECH_HINT, 0);
    Post(HIDE_HINT, TIMER_SILENCE_HINT, 0);
    Post(KILL_TIMER, TIMER_SPEECH_HINT, 0);
    Post(KILL_TIMER, TIMER_SILENCE_HINT, 0);
    if (m_autoRec.IsSuspended()) {
        const int resumed = m_autoRec.ResumeProcessing();
        if (resumed != 0) dLog(CErrorReport::LOG_MEDIUM, "Error: AutoRecordingAlignment.ResumeProcessing returned %d", resumed);
    }
    if (!m_autoRec.IsProcessing()) return;
    int stopped = 0;
    {
        std::lock_guard<std::mutex> hold(m_meterLock);
        m_meter.Stop();
        stopped = m_autoRec.StopProcessing();
        m_meter.StopAndWait();
    }
    if (stopped != 0) {
        dLog(CErrorReport::LOG_ERROR, "Error: m_AutoRecordingAlignment.StopProcessing returned %d", stopped);
        return;
    }
    PostToWindow([](CZorvanDlg& dlg) {
        // A passive lesson lets the learner play both sentences again.
        if (dlg.m_objSystemProfile.GetMode() == "Passive") dlg.EnableBottomLeftButton();
        dlg.SetDrawMode(CZorvanDlg::DRAW_NORMAL);
        dlg.Refresh();
    });
}

void CZorvanMovie::RestartMeterLater() {
    auto timer = std::make_unique<wxTimer>();
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    timer->Bind(wxEVT_TIMER, [this, alive](wxTimerEvent&) {
        if (!*alive || m_bClosing) return;
        std::lock_guard<std::mutex> hold(m_meterLock);
        if (m_autoRec.IsProcessing()) m_meter.DoReadBuffer(m_autoRec.GetWaveIn());
    });
    timer->StartOnce(int(kMeterDelayMs));
    m_endTimers.push_back(std::move(timer));
}

void CZorvanMovie::ClearScores() {
    PostToWindow([](CZorvanDlg& dlg) {
        dlg.ResetScore();
        for (const int id : CZorvanDlg::kResultButtonIds)
            if (CVCBmpButton* b = dlg.Button(id)) b->Enable(false);
    });
}

void CZorvanMovie::ForgetSentences() {
    // The work on the last lesson's sentences ends first (the live aligner and the analysis of
    // kept answers read the pool), and the aligner's last match, an index into the old sentences,
    // is forgotten.
    StopAutoRecord();
    m_analysis.Join();
    m_autoRec.GetAligner().ClearOutputResults();
    // Wait for the last preload's background analysis: it may still be moving
    // that preload's downloads into the cache with the file manager.
    m_pool.WaitForAfterLoadToComplete();
    m_pool.ClearData();
}

void CZorvanMovie::DropSentences() {
    ForgetSentences();
    m_candidates.RemoveAll();
    m_bPracticeFailed = true;
}

IMovieCommandSink::PreloadResult CZorvanMovie::PreloadSentences(const std::vector<CString>& voiceUrls) {
    // The busy bar runs while the sentences are fetched and the first ones analysed.
    m_dlg.PostCommand(CZorvanDlg::CMD_BUSY_START);
    struct BusyEnd {
        CZorvanDlg& dlg;
        ~BusyEnd() { dlg.PostCommand(CZorvanDlg::CMD_BUSY_END); }
    } busyEnd{m_dlg};
    PreloadResult result;
    // The last lesson's sentences go before the new ones are fetched: a preload that fails leaves
    // none of them to show, play or grade against.
    ForgetSentences();
    std::vector<CString> addresses;
    for (const CString& url : voiceUrls) addresses.push_back(url.Left(7) == "file://" ? url.Mid(7) : url);
    // The movie's own file manager: the window's belongs to the UI thread.
    if (m_files.GetHomeDirectory().IsEmpty()) m_files.SetHomeDirectory(CFileManager::DefaultHomeDirectory());
    // Local voice files (a path, or a file:// address) load as they are; web
    // addresses go through the cache rules and are downloaded when needed.
    const bool allLocal = std::none_of(addresses.begin(), addresses.end(), [](const CString& address) {
        CString scheme = address.Left(8);
        scheme.MakeLower();
        return scheme.Left(7) == "http://" || scheme == "https://";
    });
    std::vector<CString> local;
    bool moveCache = false;
    int fetched = 0;
    if (allLocal)
        local = addresses;
    else
        fetched = m_pool.DownLoadFiles(addresses, local, m_files, m_fileWeb, moveCache);
    if (fetched < 0) {
        // The first sentence whose file did not arrive is the one that cannot be loaded.
        result.failKind = CFlashOwvPool::ERR_LOAD;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            if (i >= local.size() || local[i].IsEmpty() || !platform::PathExists(local[i].GetString())) {
                result.failedIndex = static_cast<int>(i);
                break;
            }
        }
        dLog(CErrorReport::LOG_ERROR, "CZorvanDlg - PRELOAD: fetching the voice files failed [%d] at [%d]", fetched,
             result.failedIndex);
        m_pool.ClearFiles(local);
        return result;
    }
    // Only the program's own files are read as voice files: the downloads and the cache of the lesson
    // server's addresses, and the local lessons of the demo folder. Any other file the learner may
    // read (named by a path or a file:// address, or reached through a link) is refused unread.
    for (std::size_t i = 0; i < local.size(); ++i) {
        if (IsProgramFile(local[i])) continue;
        dLog(CErrorReport::LOG_ERROR,
             "CZorvanDlg - PRELOAD: sentence [%zu] names [%s], which is not a file of the program's folders; "
             "the lesson is refused",
             i, static_cast<const char*>(local[i]));
        result.failedIndex = static_cast<int>(i);
        result.failKind = CFlashOwvPool::ERR_LOAD;
        m_pool.ClearFiles(local);
        return result;
    }
    if (m_pool.PreLoad(local, &m_dlg.m_db[0], &m_dlg.m_dict[0]) != 0) {
        result.failedIndex = m_pool.GetErrorIndex();
        result.failKind = m_pool.GetErrorType();
        m_pool.ClearFiles(local);
        return result;
    }
    if (m_pool.AfterLoad(moveCache, addresses, &m_files, &m_fileWeb) == 0) {
        result.ok = true;
        return result;
    }
    result.failedIndex = m_pool.GetErrorIndex();
    result.failKind = m_pool.GetErrorType();
    return result;
}

bool CZorvanMovie::IsProgramFile(const CString& path) const {
    for (const CString& folder : {m_files.GetHomeDirectory(), CZorvanSetting::GetDemoHomeFolder()}) {
        if (!folder.IsEmpty() && platform::IsInsideFolder(path.GetString(), platform::MapPath(folder).GetString()))
            return true;
    }
    return false;
}

bool CZorvanMovie::AddCandidate(int index) { return m_candidates.AddIndexes(&index, 1); }

void CZorvanMovie::RemoveCandidate(int index) { m_candidates.RemoveIndexes(&index, 1); }

void CZorvanMovie::ClearCandidates() { m_candidates.RemoveAll(); }

void CZorvanMovie::AdjustMaxPauseToCandidates() { m_autoRec.GetAligner().AdjustMaxiPauseBasedOnRCSet(); }

void CZorvanMovie::ShowSentence(int index, int showMode) {
    if (index < 0) return;
    // A sentence the pool lacks (a failed preload left none) fails like one that cannot be
    // analysed: the window says so, and STARTREC answers with the failed score.
    m_nPracticeIndex = index;
    m_nPracticeShowMode = showMode;
    // The sentence is analysed here, so that a STARTREC after it knows the outcome; the window
    // shows copies of its parts (a later PRELOAD may empty the pool before the window runs).
    const int analysed = m_pool.Analyze(index);
    m_bPracticeFailed = analysed != 0;
    struct Sentence {
        CUtterance utterance;
        CUtteranceAlignment alignment;
        COAudioWave audio;
    };
    auto sentence = std::make_shared<Sentence>();
    if (analysed == 0) {
        sentence->utterance = m_pool.GetUtterance(index);
        sentence->alignment = m_pool.GetAlignment(index);
        sentence->audio = m_pool.GetAudio(index);
    }
    PostToWindow([analysed, sentence, showMode](CZorvanDlg& dlg) {
        dlg.m_results.ShowAnalysedSentence(analysed, &sentence->utterance, &sentence->alignment, &sentence->audio,
                                           showMode);
    });
}

IMovieCommandSink::PlayResult CZorvanMovie::PlayRecordings(const std::vector<std::int32_t>& indexes) {
    CWaveDevice device;
    std::vector<PooledRecording> recordings(std::size_t(std::max(0, m_pool.GetNumUtterances())));
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const COWave& wave = m_pool.GetAudio(int(i)).GetWave();
        recordings[i] = {wave.GetFormat(), wave.GetBuffer(), wave.GetNumSamples()};
    }
    const JoinedSound sound = JoinRecordings(
        indexes, recordings.size(),
        [&](std::int32_t i) { return &recordings[std::size_t(i)]; },
        [&](const WAVEFORMATEX& format) {
            CWave probe;
            probe.BuildFormat(format.nChannels, format.nSamplesPerSec, format.wBitsPerSample);
            return device.IsOutputFormat(probe);
        });
    if (sound.refused) return PlayResult::kRefused;
    if (sound.samples.empty()) return PlayResult::kNotPlayed;
    COWave wave;
    wave.BuildFormat(sound.format.nChannels, sound.format.nSamplesPerSec, sound.format.wBitsPerSample);
    wave.SetBufferFrames(const_cast<BYTE*>(sound.samples.data()), DWORD(sound.FrameCount()), true);
    m_player.SetOWVWave(wave);
    m_player.SetDevice(device);
    if (m_player.Open() != 0 || !m_player.Play(0, 0xFFFFFFFF, 0xFFFFFFFF)) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - PLAYOWV: cannot play [%s]",
             static_cast<const char*>(m_player.GetError()));
        m_player.Close();
        return PlayResult::kNotPlayed;
    }
    // The player's flag falls at the end, or at its end deadline (the sound's length and a margin).
    while (m_player.myIsPlaying() && !m_bClosing) std::this_thread::sleep_for(std::chrono::milliseconds(kPlayPollMs));
    m_player.Stop();
    m_player.Close();
    return PlayResult::kPlayed;
}

void CZorvanMovie::SetChineseScript(int script) { m_dlg.m_objLanguageOption.m_nZhScript = script; }

void CZorvanMovie::SetEnglishSentenceFormat(int format) { m_dlg.m_objLanguageOption.m_nEnSentenceFormat = format; }

void CZorvanMovie::SetEnglishPhonemeDisplay(int display) { m_dlg.m_objLanguageOption.m_nEnPhonemeSystem = display; }

void CZorvanMovie::SetChinesePhonemeDisplay(int display) { m_dlg.m_objLanguageOption.m_nZhPhonemeSystem = display; }

void CZorvanMovie::UploadTestScore(const CString& message) {
    const CLanguageOption& option = m_dlg.m_objLanguageOption;
    m_testUpload.SetPhonemeDisplays(
        {option.m_nEnPhonemeSystem.load(), option.m_nZhPhonemeSystem.load(), option.m_nJpPhonemeSystem.load()});
    m_testUpload.UpLoadTestScore(message, m_autoRec.GetAligner(), m_pool, m_web);
}

COralContestStore& CZorvanMovie::Answers() { return m_dlg.m_objOralContestStore; }

void CZorvanMovie::UploadStudentAudio(const CString& message) { m_keep.UploadStudentAudio(message, Answers()); }

void CZorvanMovie::StartKeepRecord(const CString& message) { m_keep.StartKeepRecord(message); }

void CZorvanMovie::StopKeepRecord(const CString& message) { m_keep.StopKeepRecord(message); }

void CZorvanMovie::AnalyseKeepRecordAudio(const CString& message) { m_analysis.AnalyseKeepRecordAudio(message); }

double CZorvanMovie::AnalysisProgress(int part) { return CKeepRecAnalysis::Progress(part); }

void CZorvanMovie::OnDisconnected() {
    m_candidates.RemoveAll();
    StopAutoRecord();
}

void CZorvanMovie::SelectTeacher(const CString& teacherId) {
    // The teacher change (the server told, the page reloaded) runs on the UI thread.
    PostToWindow([teacherId](CZorvanDlg& dlg) {
        dLog(CErrorReport::LOG_DEBUG, "CZorvanDlg - the page selects teacher [%s]", static_cast<const char*>(teacherId));
        dlg.NewOnSelchangeComboTeacherList(teacherId);
    });
}

// ---- the window

void CZorvanMovie::ShowScores(const std::array<CString, 5>& texts) {
    PostToWindow([texts](CZorvanDlg& dlg) {
        for (int i = 0; i < 5; ++i) dlg.SetScoreText(i, texts[std::size_t(i)]);
    });
}

void CZorvanMovie::EnableResultButtons(bool enable) {
    PostToWindow([enable](CZorvanDlg& dlg) {
        for (const int id : CZorvanDlg::kResultButtonIds)
            if (CVCBmpButton* b = dlg.Button(id)) b->Enable(enable);
    });
}

void CZorvanMovie::EndRecordingLook() {
    PostToWindow([](CZorvanDlg& dlg) {
        dlg.SetDrawMode(CZorvanDlg::DRAW_NORMAL);
        dlg.Refresh();
    });
}

void CZorvanMovie::ShowLiveResult() {
    // The aligner's output is copied here, on the thread that graded it; the panel draws it on the UI thread.
    auto utterance = std::make_shared<CUtterance>();
    auto alignment = std::make_shared<CUtteranceAlignment>();
    auto owv = std::make_shared<COAudioWave>();
    int index = -1;
    const bool live = m_autoRec.GetAligner().GetOutputResults(*utterance, *alignment, *owv, index);
    PostToWindow([live, utterance, alignment, owv](CZorvanDlg& dlg) {
        if (live) {
            if (dlg.m_objStudentPerformer.ShowLiveResult(*utterance, *alignment, *owv) < 0)
                dLog(CErrorReport::LOG_ERROR, "CZorvanDlg - the live result cannot be shown");
            else
                dlg.PlaceLowScoreClips();  // as after Stop: each weak dimension's clip invites practice
        }
        dlg.m_bRecordFinished = 1;
        dlg.Refresh();
    });
}

void CZorvanMovie::ResetStudentWave() {
    PostToWindow([](CZorvanDlg& dlg) {
        dlg.m_objStudentPerformer.ResetWave();
        dlg.Refresh();
    });
}

void CZorvanMovie::BeginKeepRecordingLook() {
    m_nLevel = 0;
    PostToWindow([](CZorvanDlg& dlg) {
        dlg.SetDrawMode(CZorvanDlg::DRAW_KEEP_RECORDING);
        dlg.SetLevelBarValue(0);
        dlg.PlaceLevelBar(true);
        dlg.Refresh();
    });
}

void CZorvanMovie::EndKeepRecordingLook() {
    PostToWindow([](CZorvanDlg& dlg) { dlg.PlaceLevelBar(dlg.m_bAutoRec != 0); });
    EndRecordingLook();
}

void CZorvanMovie::EndAnalysisLook() {
    m_nLevel = 0;
    // The bar goes back to its keep-recording place, empty.
    PostToWindow([](CZorvanDlg& dlg) {
        dlg.SetLevelBarValue(0);
        dlg.PlaceLevelBar(true);
        dlg.SetDrawMode(CZorvanDlg::DRAW_NORMAL);
    });
}

void CZorvanMovie::SetLevelBar(int level) {
    // Only a change is drawn: the meter measures some twenty times a second.
    if (m_nLevel.exchange(level) == level) return;
    PostToWindow([level](CZorvanDlg& dlg) { dlg.SetLevelBarValue(level); });
}

// Both are asked on the movie's workers while the UI thread may be reading a page into them.
CString CZorvanMovie::SessionNumber() {
    std::lock_guard<std::mutex> hold(m_dlg.m_islandLock);
    return m_pIsland ? m_pIsland->strSessionChecksum : CString();
}

CString CZorvanMovie::UserName() {
    std::lock_guard<std::mutex> hold(m_pageLock);
    return m_strUserName;
}

void CZorvanMovie::SetUserName(const CString& userName) {
    std::lock_guard<std::mutex> hold(m_pageLock);
    m_strUserName = userName;
}

void CZorvanMovie::SetStatisticsAction(const CString& autoData, const CString& webServiceUrl) {
    m_testUpload.SetWebAction(autoData, webServiceUrl);
}

void CZorvanMovie::SetSaveUserWavFolder(const CString& folder) {
    m_scores.SetSaveUserWavFolder(folder);
    // The numbered files' sentences, written once beside them.
    if (!folder.IsEmpty()) m_pool.SetSaveSentences(platform::WithTrailingSlash(folder) + "Sentences.txt");
}

void CZorvanMovie::SetDBug(bool bDBug) { m_scores.SetDBug(bDBug); }

CString CZorvanMovie::HomeFolder() {
    const CString home = m_dlg.m_pApp ? m_dlg.m_pApp->GetHomeDir() : CString();
    return platform::WithTrailingSlash(home.IsEmpty() ? platform::HomeFolder() : platform::MapPath(home));
}

AnswerUploadOutcome CZorvanMovie::UploadAnswers(const std::vector<ORALCONTEST>& answers, const CString& uploadName) {
    // The upload notice runs on the UI thread; this worker waits for its end.
    auto done = std::make_shared<platform::Event>(true, false);
    auto outcome = std::make_shared<AnswerUploadOutcome>();
    PostToWindow([this, answers, uploadName, done, outcome](CZorvanDlg& dlg) {
        *outcome = m_answerUpload ? m_answerUpload(answers, uploadName) : UploadWithNotice(dlg, answers, uploadName);
        done->Set();
    });
    while (!done->Wait(100)) {
        if (!*m_alive || m_bClosing) return {false, CString()};
    }
    return *outcome;
}

AnswerUploadOutcome CZorvanMovie::UploadWithNotice(CZorvanDlg& dlg, const std::vector<ORALCONTEST>& answers,
                                                   const CString& failedUploadPath) {
    // The page's values are read here, on the UI thread that sets them.
    auto job = std::make_unique<web::StudentAudioUploadJob>();
    job->records = answers;
    job->strAccountID = dlg.m_objStudentProfile.GetStudentAccountID();
    job->strUserName = dlg.m_objStudentProfile.GetStudentUserName();
    job->strTempFolder = platform::WithTrailingSlash(dlg.m_objFileManager.GetTempDirectory());
    job->strUploadUrl = dlg.m_strUserOWVUploadURL;
    job->strFailedUploadPath = failedUploadPath;
    if (job->strUploadUrl.IsEmpty()) {
        dLog(CErrorReport::LOG_ERROR, "CZorvanDlg - the page gave no upload address for [%s]",
             static_cast<const char*>(failedUploadPath));
        return {false, CString(), true};
    }
    // The notice's modal loop keeps the window's events running while the upload's worker runs.
    CUploadStuAudio notice(&dlg, std::move(job));
    notice.ShowModal();
    // Only a server that refuses the answers counts as a failure: without answers, or after a
    // failed encoding, the upload has said what happened itself.
    // A stopped one (the program is closing) has nothing to say.
    const web::StudentAudioUploadResult& result = notice.GetResult();
    if (result.code != 0 || result.uploaded || result.stopped) return {};
    return {false, result.strKept};
}

void CZorvanMovie::ShowMessage(const CString& text) {
    PostToWindow([text](CZorvanDlg& dlg) { dlg.ShowMsgDlg(text); });
}

CString CZorvanMovie::LoadString(unsigned id) { return m_dlg.String(id, "????"); }

void CZorvanMovie::Post(Kind kind, int id, int value) {
    // The window's automatic-recording sink posts to the UI thread itself.
    m_dlg.GetAutoRecSink().Post(kind, id, value);
}

bool CZorvanMovie::IsTimerRunning(int id) const { return m_dlg.GetAutoRecSink().IsTimerRunning(id); }

// ---- the main window's handlers of the movie's posts

void CZorvanDlg::PlaceLevelBar(bool shown) {
    wxWindow* bar = FindWindow(kLevelBar);
    if (!bar) return;
    // A skin that gives the bar no size keeps it out of sight.
    if (shown && m_skin.GetWidth(kLevelBarItem) > 0 && m_skin.GetHeight(kLevelBarItem) > 0) {
        bar->SetSize(m_skin.GetPosX(kLevelBarItem), m_skin.GetPosY(kLevelBarItem), m_skin.GetWidth(kLevelBarItem),
                     m_skin.GetHeight(kLevelBarItem));
        bar->Show();
        bar->Raise();
    } else {
        bar->SetSize(kLevelBarParking, kLevelBarParking, 0, 0);
    }
}

void CZorvanDlg::SetLevelBarValue(int level) {
    if (auto* bar = dynamic_cast<CProgressCtrlX*>(FindWindow(kLevelBar))) bar->SetPos(std::clamp(level, 0, 100));
}

int CZorvanDlg::GetLevelBarValue() const {
    const auto* bar = dynamic_cast<const CProgressCtrlX*>(FindWindow(kLevelBar));
    return bar ? bar->GetPos() : 0;
}

void CZorvanDlg::EndMainDialog() {
    m_bEnded = true;
    OnShutDown();
}
