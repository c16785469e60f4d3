// CZorvanDlg: the program's main window, a skinned dialog (template 102) laid
// out from the skin. It owns the teacher and learner waveform panels, the
// practice buttons (teacher play, slow play, learner play, record, stop), the
// five score fields, the language option and the engine data (three
// dictionaries and three model databases, loaded on a worker thread from the
// program folder when the dialog starts).
//
// Not here yet: the content and teacher browsers (controls 1000, 1002 stay
// parked placeholders), the lesson pages and sentence downloads, the web
// manager, the movie bridge, the result dialogs and menus. Until the page
// download exists, a teacher voice file is opened with OpenTeacher.
//
// The sound-check wizard runs on command 32773 (the Tools menu and the hint
// pop-ups' wizard button send it); Finish marks the check done and gives the
// measured noise to the learner panel. The three hint pop-ups are made hidden
// with the dialog and kept centred on the content browser's area.
//
// UI thread only, except the engine-data worker, which touches only the
// engine objects, the panels' reference data and the loaded flag, and reaches
// the window by posting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string_view>
#include <thread>

#include "app/dialogs/HintDlg.h"
#include "app/dialogs/LanguageOption.h"
#include "app/dialogs/SoundCheckWizard.h"
#include "app/dialogs/VCBmpDialog.h"
#include "app/performers/AudioPlayer.h"
#include "app/performers/PerformerWindowOwner.h"
#include "app/performers/StudentPerformer.h"
#include "app/shell/FileManager.h"
#include "app/shell/LessonBrowser.h"
#include "app/shell/ScoreFile.h"
#include "app/web/WebManager.h"
#include "app/shell/ZorvanApp.h"
#include "app/shell/ZorvanSetting.h"
#include "controls/VamloSkin.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"
#include "platform/CString.h"
#include "platform/Sync.h"

class CVCBmpButton;
class wxStaticText;
class wxKeyEvent;
class wxMouseEvent;
class wxTimer;

class CZorvanDlg : public CVCBmpDialog {
public:
    // Control ids of template 102.
    enum : int {
        IDC_TEACHER_PLAY = 1008,
        IDC_SLOW_SPEED = 1013,
        IDC_STUDENT_PLAY = 1015,
        IDC_RECORD = 1016,
        IDC_STOP = 1017,
        IDC_FILE = 1018,
        IDC_TOOLS = 1019,
        IDC_HELP = 1020,
        IDC_PREVIOUS = 1003,
        IDC_NEXT = 1004,
        IDC_STOP_LOADING = 1006,
        IDC_REFRESH = 1005,
        IDC_HOME = 1021,
        IDC_SERVER = 1025,
        IDC_MINIMIZE = 1022,
        IDC_CLOSE = 1023,
        IDC_ALL = 1009,
        IDC_PRON = 1010,
        IDC_PITCH = 1011,
        IDC_INTENSITY = 1014,
        IDC_TIMING = 1012,
        IDC_SCORE_FIRST = 1030,
        IDC_COMBO = 1007,
        IDC_BROWSER = 1000,
        IDC_TEACHER_BROWSER = 1002,
    };
    // Menu commands.
    enum : int { ID_MENU_AUDIO_WIZARD = 32773 };
    // Commands posted by the engine-data worker: a dictionary or model file failed.
    static constexpr int kDictionaryFailed = 511;
    static constexpr int kModelsFailed = 512;
    // The skin items of the 21 skinned buttons, by button id.
    struct ButtonSkin {
        int id;
        BYTE item;
        UINT tooltip;  // string id, 0 for none
    };
    static const ButtonSkin kButtons[21];
    // The result-clip statics of pronunciation, pitch, timing and intensity, and their skin items.
    static constexpr int kClipStatics[4] = {1161, 1158, 1159, 1160};
    static constexpr BYTE kClipItems[4] = {88, 89, 90, 91};
    // Skin items of the five score fields, overall first.
    static constexpr BYTE kScoreItems[5] = {28, 29, 30, 32, 31};

    // dataFolder: where the six engine files lie (ends with '/'). skin: the
    // loaded skin (the application's), kept for the dialog's life.
    CZorvanDlg(const MainDialogLaunch& launch, CVamloSkin& skin, const CString& dataFolder);
    ~CZorvanDlg() override;

    bool IsEngineDataLoaded() const { return m_bEngineDataLoaded.load(); }
    static constexpr int kEngineDataNotLoaded = -100;
    // Opens a teacher voice file into the teacher panel (the sentence download
    // does this once lesson pages exist); 1, kEngineDataNotLoaded, or the
    // panel's error.
    int OpenTeacher(const CString& path);

    // Practice buttons.
    void OnButtonTeacherPlay();
    void OnButtonSlowSpeed();
    void OnButtonStudentPlay();
    void OnButtonStudentRecord();
    void OnButtonStudentStop();
    // Button states after an operation.
    void SetupButtonAfterTeacherPlayStart();
    void SetupButtonAfterTeacherPlayStop();
    void SetupButtonAfterStudentPlayStop();
    void SetupButtonAfterStudentRecordStart();
    void SetupButtonAfterStudentRecordStop(int nError);
    void DisableAllButton();
    // Moves the four result clips to the skin's parking position.
    void ParkClips();
    void ShowStudentScore();
    void ResetScore();

    // Command 32773: runs the sound-check wizard with the dialog gate reset.
    void OnMenuAudioWizard();
    // Runs the wizard modally on pParam; Finish stores the check as done and
    // gives the noise level to the learner panel. True for Finish.
    bool AdjustAudioDevice(DSFCHECK* pParam);
    // The content browser's area, where the hint pop-ups are centred.
    HintArea GetHintArea() const;
    // Called once the wizard is on screen (tests drive it from here).
    std::function<void(CSoundCheckWizard&)> m_onWizardShown;

    // The text of a score field: right-aligned to three places with spaces.
    static CString ShowScoreInteger(int nScore);
    // The text of score field i (0 overall, then pronunciation, pitch, timing, intensity).
    CString GetScoreText(int i) const;
    CVCBmpButton* Button(int id) const;
    // The last message shown by ShowMsgDlg (the message dialog comes later).
    const CString& GetLastMessage() const { return m_strLastMessage; }
    // Called after each practice operation finishes (tests watch it).
    std::function<void(int id)> m_onOperationDone;

    // Set by a lesson page in "Passive" mode: mouse word selection in the panels.
    int m_bWordSelection = 0;

    CTeacherPerformer m_objTeacherPerformer;
    CStudentPerformer m_objStudentPerformer;
    CLanguageOption m_objLanguageOption;
    // The settings (reading and saving them come with start-up and shutdown).
    CZorvanSetting m_objSetting;
    // The hint pop-ups, children of the dialog, made hidden in OnInitDialog.
    CNoisyDlg* m_pNoisyDlg = nullptr;
    CPardonDlg* m_pPardonDlg = nullptr;
    CPopSound* m_pPopSound = nullptr;
    // Set while no modal dialog of this window runs; reset while one does.
    std::shared_ptr<platform::Event> m_dialogGate;

    // ---- lesson pages: browser events, navigation, sentence download (ZorvanDlgBrowser.cpp) ----
    // The browsers that show the lesson and the teacher's page (null: none yet).
    void SetBrowsers(ILessonBrowser* content, ILessonBrowser* teacher) {
        m_pContentBrowser = content;
        m_pTeacherBrowser = teacher;
    }
    // NAVIGATING: false cancels the navigation.
    bool OnBeforeNavigate2ExplorerContentBrowser(const CString& strURL);
    // NAVIGATED; document is the browser's identity of the document.
    void OnNavigateComplete2ExplorerContentBrowser(const void* document);
    // LOADED: page is the document's bytes in UTF-8, contentType its type.
    void OnDocumentCompleteExplorerContentBrowser(const void* document, const CString& strURL,
                                                  std::string_view pageUtf8, std::string_view contentType);
    // ERROR (also a main resource with an HTTP status of 400 or more).
    void OnNaviageErrorExplorerContentBrowser(const CString& strURL, int nStatus);
    // CanGoBack (command 2) / CanGoForward (command 1).
    void OnCommandStateChangeExplorerContentBrowser(int nCommand, bool bEnable);
    void OnDownloadBegin();
    void OnDownloadComplete();
    void NavigateExplorerContentBrowser(const CString& strURL);
    // The sentence of a voice-file URL into the teacher panel, on this thread: 1 or -1.
    int DownloadOWVFile(const CString& strURL);
    void PrepareLoadOWVFile();
    void SetWebButton();
    // The page's teacher sentence (page completion and timer 10).
    void DownloadTeacherSentence();
    bool IsDownloadThreadBusy() const { return m_bDownloadThreadBusy.load(); }
    static constexpr UINT kKeepAliveTimer = 30;
    static constexpr int kNavigateDelayMs = 1000;
    static constexpr int kSameInvalidPageMs = 1200;
    // The keep-alive period for a session-control interval in minutes; 0: no timer.
    static int KeepAliveMs(int nMinutes);
    int GetKeepAliveMs() const { return m_nKeepAliveMs; }
    // Timer 30.
    void OnKeepAliveTimer();

    // ---- web actions, shutdown, score file and update (ZorvanDlgWeb.cpp) ----
    int DoWebAction();
    int DoRequestAction();
    int DoActionUploadKeloSettings(const CWebAction& action);
    int DoActionUploadTestScore(const CWebAction& action);
    int DoActionUploadStatisticInfo(const CWebAction& action);
    int DoActionAPRenewSessionTimeStamp();
    int DoActionAPRemoveRecordInSessionTimeStamp();
    int DoActionAPChangeTeacherID();
    int DoActionDownloadAutoUpdate(const CAutoUpdateInfo* pInfo);
    void OnButtonClose();
    void OnShutDown();
    // The pause before a request's second try; the default sleeps (tests record it).
    std::function<void(int ms)> m_webSleep;
    static constexpr int kUnknownWebAction = static_cast<int>(0xF00005E7);

    CWebManager m_objWebManager;
    CSystemProfile m_objSystemProfile;
    CStudentProfile m_objStudentProfile;
    CTeacherProfile m_objTeacherProfile;
    std::list<CWebAction> m_objWebActionList;
    std::list<CClientAction> m_objClientActionList;
    CRequestActionArray m_objRequestActionArray;
    COralContestStore m_objOralContestStore;
    web::IslandDialogValues m_objIslandValues;
    CScoreFile m_objScoreFile;
    CString m_strUserOWVUploadURL;  // APUploadUserOWV's service URL
    int m_bAutoRec = 0;

protected:
    void OnInitDialog() override;

private:
    void LoadVessaEngineData();
    void OnEngineCommand(int command, int result);
    void ShowMsgDlg(const CString& text);
    void ConfigurePanels();
    void CreateHints();
    void PlaceHints();
    void PlaceControls();
    void Paint();
    void OnTick(UINT id);
    void OnCommand(int id);
    // Keys and mouse over the panels; a key handled (consumed) gives true.
    bool OnKey(const wxKeyEvent& event);
    bool Enabled(int id) const;
    bool MouseAllowed();
    CPerformer* PanelAt(const CPoint& point);
    void OnLeftButtonDown(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnLeftButtonUp(wxMouseEvent& event);
    void OnRightButtonDown(wxMouseEvent& event);
    CString String(UINT id, const char* fallback) const;
    // Lesson pages (ZorvanDlgBrowser.cpp).
    void AttachWebObjects();
    void SendCommand(int id);
    void StartDownloadThread();
    void FinishDownloadThread(int result);
    void ServerFallback(const CString& url, int parsed);
    void StartKeepAlive();
    void PlaceTeacherBrowser();
    void CreateUserWaveFolders();
    static CString DeploymentValue(const char* name, const char* fallback);
    void AfterSentenceLoaded(int result);
    // A sentence download in its steps (ZorvanDlgDownload.cpp): Begin and
    // Finish on the UI thread, Fetch on any.
    struct SentenceLoad {
        CString url, location, cacheName;
        int found = 0;          // the file manager's answer
        const char* suffix = "03";
        bool local = false;
        bool needDownload = false;
        int result = 0;         // set when Begin already finished: 1 or -1
    };
    bool BeginSentence(const CString& url, SentenceLoad& load);
    bool FetchSentence(const SentenceLoad& load);
    int FinishSentence(SentenceLoad& load, bool fetched);
    // Web actions (ZorvanDlgWeb.cpp).
    int SendSessionRequest(const char* name, const CString& request);
    int SendUploadTwice(const char* caller, const CString& request);
    void StartUpdate(const CAutoUpdateInfo& info);
    void WebPause(int ms);

    CVamloSkin& m_skin;
    CString m_strDataFolder;
    CZorvanApp* m_pApp;
    COWaveOut m_objWaveOut;
    COAudioRecorder m_objWizardRecorder;
    COAudioUtility m_objWizardUtility;
    DSFCHECK dsFCheck;
    CFileManager m_objFileManager;
    std::unique_ptr<CPerformerWindowOwner> m_pOwner;
    CDictionary m_dict[3];  // English, Mandarin, Japanese
    CPhonemeDB m_db[3];
    std::thread m_engineThread;
    std::atomic<bool> m_bEngineDataLoaded{false};
    std::shared_ptr<std::atomic<bool>> m_alive;  // false once the dialog goes: late posts are dropped
    void SetScoreText(int i, const CString& text);
    wxStaticText* m_score[5] = {};
    wxRect m_scoreRect[5];
    int m_nDrawMode = 0;
    int m_bRecordFinished = 1;
    CString m_strLastMessage;

    // Lesson pages: flags the download worker shares with the UI thread.
    ILessonBrowser* m_pContentBrowser = nullptr;
    ILessonBrowser* m_pTeacherBrowser = nullptr;
    std::atomic<int> m_bNavigationGuard{0};
    std::atomic<int> m_bDownloading{0};
    std::atomic<int> m_bDownloadThreadBusy{0};
    std::thread m_downloadThread;
    std::thread m_updateThread;
    std::thread m_statisticsThread;
    CString m_strPendingURL;
    CString m_strCurrentPageURL;
    CString m_strTeacherIntroURL;
    const void* g_lpDisp = nullptr;
    int g_bMainDlgOK = 0;
    int m_bIsFirstServerStart = 1;
    int m_nSelectServerCount = 0;
    int m_bNavigationError = 0;
    int m_bAlternativeHostTried = 0;
    int m_bFirstSession = 1;
    CString m_strPrevCompletedURL;
    std::int64_t m_nPrevCompletedMs = 0;
    CString m_strLastCompletedURL;
    std::int64_t m_nLastCompletedMs = 0;
    int m_nKeepAliveMs = 0;
    wxTimer* m_pKeepAliveTimer = nullptr;
    wxTimer* m_pNavigateTimer = nullptr;
    wxTimer* m_pSentenceTimer = nullptr;
    int m_bCloseStarted = 0;
    int m_bShutDown = 0;
};

// The runner that start-up hands the main dialog to: runs CZorvanDlg modally
// with the engine data of the application's program folder.
class CZorvanDlgRunner : public IMainDialogRunner {
public:
    explicit CZorvanDlgRunner(CString dataFolder) : m_strDataFolder(std::move(dataFolder)) {}
    void RunMainDialog(const MainDialogLaunch& launch) override;
    void End();

private:
    CString m_strDataFolder;
    CZorvanDlg* m_pDialog = nullptr;
};
