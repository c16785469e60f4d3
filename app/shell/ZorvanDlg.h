// CZorvanDlg: the program's main window, a skinned dialog (template 102) laid
// out from the skin. It owns the teacher and learner waveform panels, the
// practice buttons (teacher play, slow play, learner play, record, stop), the
// five score fields, the language option and the engine data (three
// dictionaries and three model databases, loaded on a worker thread from the
// program folder when the dialog starts).
//
// The window's operations keep their names here; each concern's work and
// state lives in a small class the window owns, which forwards to it:
// CZorvanPractice (practice buttons, their states, word selection with the
// mouse), CZorvanResults (result buttons, the dialog gate, the bar views, the
// live attempt around a dialog), CZorvanLessonPages (browser events,
// navigation checks, page reading, server fall-back, keep-alive),
// CZorvanWebActions (the page's web actions, the score file, update offers)
// and CZorvanMovie (the lesson-movie bridge). The content browser (1000) and
// the teacher browser (1002) are the layer's browsers (ZorvanDlgBrowsers.cpp),
// attached with SetBrowsers; the start navigates the content browser to the
// connect URL.
//
// Settings are read in OnInitDialog and saved when the dialog goes (Close,
// the menu's Close, or destruction). The window's own handlers live in
// ZorvanDlg.cpp (layout, engine data, keys, painting), ZorvanDlgSettings.cpp
// (settings, connect URL, close), ZorvanDlgCommands.cpp (private commands
// and timers), ZorvanDlgMenus.cpp (menus, window buttons, teacher combo),
// ZorvanDlgBrowser.cpp (the web objects, page buttons, the sentence of a
// page), ZorvanDlgDownload.cpp (the teacher sentence through the cache),
// ZorvanDlgResultDialogs.cpp (the result dialogs), ZorvanDlgClips.cpp (the
// clips) and ZorvanDlgBrowsers.cpp (the two browsers).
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

#include <wx/font.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "app/dialogs/HintDlg.h"
#include "app/dialogs/LanguageOption.h"
#include "app/dialogs/SoundCheckWizard.h"
#include "app/dialogs/VCBmpDialog.h"
#include "app/dialogs/WordnPhoneme.h"
#include "app/movie/FlashHandler.h"
#include "app/performers/AudioPlayer.h"
#include "app/performers/PerformerWindowOwner.h"
#include "app/performers/StudentPerformer.h"
#include "app/shell/FileManager.h"
#include "app/shell/LessonBrowser.h"
#include "app/shell/ZorvanApp.h"
#include "app/shell/ZorvanDlgAutoRec.h"
#include "app/shell/ZorvanLessonPages.h"
#include "app/shell/ZorvanPractice.h"
#include "app/shell/ZorvanResults.h"
#include "app/shell/ZorvanSetting.h"
#include "app/shell/ZorvanWebActions.h"
#include "app/web/Profiles.h"
#include "app/web/WebManager.h"
#include "controls/VamloSkin.h"
#include "engine/Dictionary/Dictionary.h"
#include "engine/frontend/PhonemeDB.h"
#include "platform/CString.h"
#include "platform/Sync.h"

class CVCBmpButton;
class wxCursor;
class wxDialog;
class wxEventLoopBase;
class CZorvanMovie;
class CLessonWebBrowser;
namespace platform {
class WebBrowser;
class QuitSteps;
struct WebKey;
}
class wxStaticText;
class wxKeyEvent;
class wxMouseEvent;
class wxTimer;

class CKeyRoute;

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
    // The busy sign (clip and idle picture) and the logo.
    static constexpr int kBusySign = 1089, kLogo = 1035;
    // The skin item of the teacher browser, whose place the logo takes while no teacher is listed.
    static constexpr BYTE kTeacherBrowserItem = 35;
    // Menu commands.
    enum : int { ID_MENU_CLOSE = 32772, ID_MENU_AUDIO_WIZARD = 32773, ID_MENU_HELP = 32774, ID_MENU_ABOUT = 32775 };
    // Menus of the File, Tools and Help buttons.
    enum : UINT { IDR_MENU_FILE = 137, IDR_MENU_HELP = 138, IDR_MENU_TOOLS = 139 };
    // Private commands that workers, pages and controls send to the window.
    enum PrivateCommand : int {
        CMD_BUSY_START = 500,
        CMD_BUSY_END = 501,
        CMD_DOWNLOAD_CURSOR = 502,
        CMD_DOWNLOAD_CURSOR_END = 503,
        CMD_ANALYSIS_CURSOR = 504,
        CMD_ANALYSIS_CURSOR_END = 505,
        CMD_SOUND_CHECK = 506,
        CMD_END_SELECTION = 507,
        CMD_UPDATE_DOWNLOADING = 508,
        CMD_TEACHER_PLAY = 509,
        CMD_SERVER_DIALOG = 516,
    };
    // Commands posted by the engine-data worker: a dictionary or model file failed.
    static constexpr int kDictionaryFailed = 511;
    static constexpr int kModelsFailed = 512;
    // Window timers (the panels' play timers are CPerformer::TIMER_TEACHER and TIMER_STUDENT).
    enum WindowTimer : UINT { TIMER_PROGRESS = 4, TIMER_DOWNLOAD = 10 };
    static constexpr int kProgressTickMs = 100;
    static constexpr int kDownloadTickMs = 200;
    static constexpr int kProgressCeiling = 80;  // timer 4 climbs by 10 up to here
    // Draw modes of the panels: normal, the four result views, recording,
    // live recording, keep-recording.
    enum DrawMode : int {
        DRAW_NORMAL = 0,
        DRAW_PRONUNCIATION = 1,
        DRAW_PITCH = 2,
        DRAW_TIMING = 3,
        DRAW_INTENSITY = 4,
        DRAW_RECORDING = 5,
        DRAW_LIVE = 6,
        DRAW_KEEP_RECORDING = 7,
    };
    // The program's version as the About box and the server see it.
    static constexpr const char* kControlVersion = "7.0.7018";
    static constexpr const char* kSettingVersion = "7018";
    // Default ports of the connect URL while the movie bridge has none.
    static constexpr int kDefaultSocketPort = 1024, kDefaultPolicyPort = 300, kDefaultWebPort = 49152;
    // The learner alignments the pronunciation dialog can show, in phonemes.
    static constexpr int kMaxPronDialogPhonemes = 200;
    // Whether the pronunciation dialog can show this learner alignment.
    static bool FitsPronunciationDialog(const CUtteranceAlignment& alignment) {
        return CZorvanResults::PhonemeCount(alignment) <= kMaxPronDialogPhonemes;
    }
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
    // Stop pressed and the attempt still being graded on the learner panel's worker.
    bool IsStudentStopping() const { return m_practice.IsStudentStopping(); }
    // Posts a private command to the window from any thread; dropped once the
    // window is gone. On the UI thread OnPrivateCommand runs it at once.
    void PostCommand(int code, long lParam = 0);
    // Runs a private command (500-516); false for a code that is not one.
    bool OnPrivateCommand(int code, long lParam);
    static constexpr int kEngineDataNotLoaded = -100;
    // Opens a teacher voice file into the teacher panel (the sentence download
    // does this once lesson pages exist); 1, kEngineDataNotLoaded, or the
    // panel's error.
    int OpenTeacher(const CString& path);

    // Practice buttons (CZorvanPractice).
    void OnButtonTeacherPlay() { m_practice.TeacherPlay(); }
    void OnButtonSlowSpeed() { m_practice.SlowSpeed(); }
    void OnButtonStudentPlay() { m_practice.StudentPlay(); }
    void OnButtonStudentRecord() { m_practice.StudentRecord(); }
    void OnButtonStudentStop() { m_practice.StudentStop(); }
    // Button states after an operation.
    void SetupButtonAfterTeacherPlayStart() { m_practice.SetupButtonAfterTeacherPlayStart(); }
    void SetupButtonAfterTeacherPlayStop() { m_practice.SetupButtonAfterTeacherPlayStop(); }
    void SetupButtonAfterStudentPlayStop() { m_practice.SetupButtonAfterStudentPlayStop(); }
    void SetupButtonAfterStudentRecordStart() { m_practice.SetupButtonAfterStudentRecordStart(); }
    void SetupButtonAfterStudentRecordStop(int nError) { m_practice.SetupButtonAfterStudentRecordStop(nError); }
    // The rest of Stop, on the UI thread once the panel's worker has graded the attempt.
    void AfterStudentRecordStop(int result, DWORD verdict) { m_practice.AfterStudentRecordStop(result, verdict); }
    void SetupButtonAfterStudentPlayStart() { m_practice.SetupButtonAfterStudentPlayStart(); }
    void DisableAllButton() { m_practice.DisableAllButton(); }
    void DisablePracticeButtons() { m_practice.DisablePracticeButtons(); }
    void EnableBottomLeftButton() { m_practice.EnableBottomLeftButton(); }
    void EnableRightButton() { m_practice.EnableRightButton(); }
    void DisableRightButton() { m_practice.DisableRightButton(); }
    // The practice buttons and the result buttons.
    static constexpr int kPracticeButtonIds[5] = {IDC_TEACHER_PLAY, IDC_SLOW_SPEED, IDC_STUDENT_PLAY, IDC_RECORD,
                                                  IDC_STOP};
    static constexpr int kResultButtonIds[5] = {IDC_ALL, IDC_PRON, IDC_PITCH, IDC_INTENSITY, IDC_TIMING};
    // Moves the four result clips to the skin's parking position.
    void ParkClips();
    // After a graded attempt: the clip of each dimension scored below
    // kClipScoreThreshold moves to its skin place (ZorvanDlgClips.cpp).
    void PlaceLowScoreClips();
    static constexpr int kClipScoreThreshold = 80;
    // The clip player's device of a dimension's clip (0 pronunciation, 1
    // pitch, 2 timing, 3 intensity); 0 while not open.
    UINT GetResultClip(int dimension) const;
    // The busy and smile clips' devices; 0 while not open.
    UINT GetBusyClip() const { return m_nBusyClip; }
    UINT GetSmileClip() const { return m_nSmileClip; }
    // Stops the hint timers 678 and 679 (a practice button, Stop, a
    // navigation, the wizard, a result dialog in automatic mode).
    void KillHintTimers();
    void ShowStudentScore();
    void ResetScore();

    // Result buttons: each runs its dialog with the dialog gate reset (CZorvanResults).
    void OnButtonAll() { m_results.RunResultDialog(IDC_ALL, DRAW_NORMAL); }
    void OnButtonPron() { m_results.RunPronunciationDialog(); }
    void OnButtonPitch() { m_results.RunResultDialog(IDC_PITCH, DRAW_PITCH); }
    void OnButtonTiming() { m_results.RunResultDialog(IDC_TIMING, DRAW_TIMING); }
    void OnButtonIntensity() { m_results.RunResultDialog(IDC_INTENSITY, DRAW_INTENSITY); }
    // Runs a result dialog modally (button id, the dialog's end code); the
    // result dialogs are hooked in here. Called with the gate reset and the
    // panels drawn in the matching view.
    std::function<int(int buttonId)> m_runResultDialog;
    // The result dialog while it runs is handed to m_onResultDialogShown
    // (tests drive it from there).
    std::function<void(wxDialog&)> m_onResultDialogShown;
    // A result button by id (All, Pron, Pitch, Timing, Intensity).
    void OnResultButton(int id);
    // Automatic recording: before a result dialog, the hints go, the movie
    // and the aligner are held and the aligner's last match fills both
    // panels; after it, both run again. Nothing otherwise.
    void GetAutoRecordingInformation() { m_results.GetAutoRecordingInformation(); }
    void ClearAutoRecordingInformation() { m_results.ClearAutoRecordingInformation(); }
    // After a result dialog or the wizard: the plain panels, or in automatic
    // recording without a finished recording the movie's sentence again.
    void RedrawAfterDialog() { m_results.RedrawAfterDialog(); }
    // Sentence `index` of the reference pool in the teacher panel (show mode
    // 0, 1, 2), the learner panel emptied.
    void OnButtonPronWithoutDlgT(int index, int showMode) { m_results.ShowPoolSentence(index, showMode); }
    // The bar view leaves the tutor's text out of the teacher's information area.
    void ToClearTutorInformationPart() { m_results.ClearTutorInformationPart(); }
    // The panels' bar views (draw modes 1-4) and the plain view again.
    void DrawPhonemeBlock() { m_results.ComposeBarView(DRAW_PRONUNCIATION); }
    void DrawPitchBlock() { m_results.ComposeBarView(DRAW_PITCH); }
    void DrawTimingBlock() { m_results.ComposeBarView(DRAW_TIMING); }
    void DrawIntensityBlock() { m_results.ComposeBarView(DRAW_INTENSITY); }
    void DrawBack() { m_results.ClearBarView(); }
    // The result dialogs' bar picture: wTimes copies of the bar image of a
    // skin item (70-73), each a strip 445 pixels wide and 10 (item height 28)
    // or 7 (otherwise) times nItemHeight high, stacked.
    platform::Bitmap InitDrawingBar(BYTE barItem, int nItemHeight, int wTimes) const {
        return m_results.InitDrawingBar(barItem, nItemHeight, wTimes);
    }
    int GetDrawMode() const { return m_nDrawMode; }
    // Sets how the panels are drawn; a change repaints the window.
    void SetDrawMode(int mode);
    // Marks the picture as changed (all of it, or the rectangle) so that Paint composes it again.
    void Refresh(bool eraseBackground = true, const wxRect* rect = nullptr) override;
    // The composed bar view of a draw mode 1-4, as Paint shows it.
    using BarView = CZorvanResults::BarView;
    const BarView* GetBarView() const { return m_results.GetBarView(); }
    // Set when the pronunciation dialog opens: the teacher recording is
    // Japanese; the phoneme bars' threshold (80 for Mandarin, else 60).
    int m_bJapanese = 0;
    int m_nPhonemeBarThreshold = 60;

    // Menus and window buttons.
    void OnButtonFile();
    void OnButtonTools();
    void OnButtonHelp();
    void OnButtonMinimize();
    // Opens pop-up menu `menuId` below button `buttonId` (not while playing or
    // recording); the command chosen, 0 for none.
    int TrackButtonMenu(int buttonId, UINT menuId);
    // Chooses the command of a tracked menu (tests pick one; null: the user does).
    std::function<int(const platform::Menu&)> m_chooseMenuCommand;
    void OnMenuClose();
    void OnMenuHelpTitle();
    void OnMenuAboutKelo();
    // The About box's version text: the program's and the engine data's versions.
    CString GetAboutVersionText() const;
    // Opens an http(s) address in the user's browser; false for any other
    // address or when no opener starts. onFailed runs on the opener's reaping
    // thread when the opener ends with a failure (no browser on the machine).
    static bool OpenHelpAddress(const CString& address, std::function<void()> onFailed = {});
    // Starts the user's browser; tests replace it (the address given).
    std::function<bool(const CString&)> m_openAddress;
    // No browser could show the help page: the address as a text the learner can select and copy.
    void ShowHelpAddress(const CString& address);
    // Opens a help page in the learner's browser (m_openAddress in tests); where none can show
    // it, the address to copy (ShowHelpAddress). The hints' pages open here too.
    void OpenHelpPage(const CString& address);
    // The pop-sound hint's page beside the deployment's help page ("HelpAddress"); empty
    // without one (the hint then takes its string 5006).
    static CString PopSoundPageAddress();

    // Teacher combo: the selection changed to the combo's current line, or
    // to the teacher with this id (the first when none matches).
    void OnSelchangeComboTeacherList();
    void NewOnSelchangeComboTeacherList(const CString& teacherID);
    // Tells the server the chosen teacher: tests set it; unset, the web actions'
    // ChangeTeacherID tells it beside the window.
    std::function<void(const CString& teacherID)> m_onTeacherChanged;

    // Settings and connection.
    // The settings' home URL with the launch argument and socket ports appended.
    static CString GetConnectServerUrlWithSocket(const CString& strHomeUrl, const CString& strCmdLineArg,
                                                 int nSocketPort, int nSocketPortAllow, int nSocketPortWeb);
    // Builds the connect URL (the command line percent-encoded, the adapter
    // address) and navigates the content browser to it.
    void ConnectToServer(int nSocketPort, int nSocketPortAllow, int nSocketPortWeb);
    // Navigates the content browser (the URL is remembered and passed to m_onNavigate).
    void Navigate(const CString& url);
    // The content browser (1000) and the teacher browser (1002); null before OnInitDialog.
    platform::WebBrowser* GetContentBrowser() const { return m_pContentWeb; }
    platform::WebBrowser* GetTeacherBrowser() const { return m_pTeacherWeb; }
    // A key pressed or released while a browser's page has the keyboard: the
    // window's key rules (OnKey, and OnKeyRelease for Space); true when they took it.
    bool OnPageKey(const platform::WebKey& key);
    const CString& GetLastNavigation() const { return m_strLastNavigation; }
    std::function<void(const CString& url)> m_onNavigate;
    const CString& GetCurrentURL() const { return m_strCurrentURL; }
    // The program's run of the window: creates and shows it modeless and runs
    // its own event loop until the window ends (Close, Escape, the movie's
    // close, a request to quit). Modeless, it holds no modal grab: the windows
    // beside it (the hint pop-ups, the word-and-phoneme view) take their own
    // clicks and keys; dialogs over it still run modally. Returns at once when
    // the program is already asked to quit or the window cannot be made.
    void Run();
    // Close button and menu: waits for the engine data, saves the settings,
    // ends the window (the modal loop, or Run's loop after hiding it). Acts once.
    void OnButtonClose();
    void OnShutDown();
    // Returns once the engine-data worker has loaded (or failed to load) the engine data,
    // checking every pollMs; at once when no worker runs.
    void WaitForEngineData(int pollMs);
    // Saves the settings as shutdown does (cache size, engine versions, display formats).
    void SaveSettings();

    // Arms timer 10: the teacher profile's sentence is downloaded once no
    // download thread is busy and teacher play is enabled.
    void StartSentenceDownloadTimer();
    // Teacher sentence download of timer 10: tests set it (1 on success);
    // unset, the sentence is downloaded as DownloadOWVFile does.
    std::function<int(const CString& url)> m_downloadOWVFile;
    // The download-thread-busy flag and the pending URL (page navigation sets them).
    std::atomic<int> m_bDownloadThreadBusy{0};
    CString m_strPendingURL;
    int GetProgressCounter() const { return m_nProgress; }
    // Told each value the busy bar 1149 takes (tests watch it).
    std::function<void(int percent)> m_onProgress;
    // Command 516: the server dialog (ShowServerDlg; tests replace it).
    std::function<void()> m_onServerDialog;

    // Command 32773: runs the sound-check wizard with the dialog gate reset.
    void OnMenuAudioWizard();
    // Runs the wizard modally on pParam; Finish stores the check as done and
    // gives the noise level to the learner panel. True for Finish.
    bool AdjustAudioDevice(DSFCHECK* pParam);
    // The content browser's area, where the hint pop-ups are centred.
    HintArea GetHintArea() const;
    // Called once the wizard is on screen (tests drive it from here).
    std::function<void(CSoundCheckWizard&)> m_onWizardShown;
    // Called once any other modal dialog of this window is on screen.
    std::function<void(wxDialog&)> m_onDialogShown;

    // The score fields' font height for the screen's DPI (13 up to 96, 11 up
    // to 120, 9 above; one more on screen class 4).
    static int ScoreFontSize(int dpi, UINT screenClass);
    // Where the first-use tips stand: the result buttons' tip at skin item 80,
    // the word-play tip at item 83. A skin without a place for the button tip
    // gives the screen class's default; without one for the word-play tip, it
    // lies 20 pixels right of and below the learner's information band (22).
    struct TipPlaces {
        wxPoint button;
        wxPoint wordPlay;
    };
    static TipPlaces TipPositions(const CVamloSkin& skin, UINT screenClass);
    const TipPlaces& GetTipPlaces() const { return m_tipPlaces; }
    // The text of a score field: right-aligned to three places with spaces.
    static CString ShowScoreInteger(int nScore);
    // The text of score field i (0 overall, then pronunciation, pitch, timing, intensity).
    CString GetScoreText(int i) const;
    CVCBmpButton* Button(int id) const;
    // Gives the window the keyboard, unless a dialog runs modally over it (a
    // detail view replaying a word): focusing the window then would bring it
    // over that dialog.
    void FocusUnlessCovered();
    // After an activation: the keyboard to the window when none of its windows has it.
    void TakeLostKeyboard();
    // The window's keyboard: back to the control that Tab focused last while it
    // can take it (its focus ring shows again), else the window itself.
    void SetFocus() override;
    // The keyboard route (Tab, Shift+Tab) through the menu, practice and score
    // buttons and the teacher choice, in this order.
    static constexpr int kKeyRouteIds[14] = {IDC_FILE,   IDC_TOOLS, IDC_HELP,  IDC_TEACHER_PLAY, IDC_SLOW_SPEED,
                                             IDC_STUDENT_PLAY, IDC_RECORD, IDC_STOP, IDC_ALL, IDC_PRON,
                                             IDC_PITCH, IDC_INTENSITY, IDC_TIMING, IDC_COMBO};
    CKeyRoute* GetKeyRoute() const { return m_pKeyRoute.get(); }
    // The skinned message dialog (image 74), modal: a notice (OK) or, for
    // MB_YESNO, a question; the button as a message box's (IDOK, IDYES, IDNO).
    int RunMessageDialog(const CString& text, UINT type);
    // The last message shown by ShowMsgDlg.
    const CString& GetLastMessage() const { return m_strLastMessage; }
    // Called after each practice operation finishes (tests watch it).
    std::function<void(int id)> m_onOperationDone;

    // The page flags, written by each lesson page's data island (with the
    // record-finished flag below): mouse word selection in the panels (a
    // "Passive" page), and Record kept disabled (a page that leaves
    // recording to its movie).
    int m_bWordSelection = 0;
    int m_bRecordDisabled = 0;
    // The page asks for automatic (movie-driven) recording (SetWebButton; the
    // movie bridge gets the same permission).
    int m_bAutoRec = 0;
    int m_bIsFirstButtonClick = 1;
    int m_bIsFirstWordPlay = 1;
    // The page's session, learner and teacher profiles.
    CSystemProfile m_objSystemProfile;
    CStudentProfile m_objStudentProfile;
    CTeacherProfile m_objTeacherProfile;

    // ---- lesson pages: browser events, navigation, sentence download ----
    // The browsers that show the lesson and the teacher's page (null: none).
    // The window's own content browser reports its events to the pages only
    // while it is the content browser; set apart, it stops loading.
    void SetBrowsers(ILessonBrowser* content, ILessonBrowser* teacher);
    // Makes the window's own two browsers the pages' browsers again.
    void UseOwnBrowsers();
    // NAVIGATING: false cancels the navigation (CZorvanLessonPages).
    bool OnBeforeNavigate2ExplorerContentBrowser(const CString& strURL) { return m_pages.BeforeNavigate(strURL); }
    // NAVIGATED; document is the browser's identity of the document.
    void OnNavigateComplete2ExplorerContentBrowser(const void* document) { m_pages.NavigateComplete(document); }
    // LOADED: page is the document's bytes in UTF-8, contentType its type.
    void OnDocumentCompleteExplorerContentBrowser(const void* document, const CString& strURL,
                                                  std::string_view pageUtf8, std::string_view contentType) {
        m_pages.DocumentComplete(document, strURL, pageUtf8, contentType);
    }
    // ERROR (also a main resource with an HTTP status of 400 or more).
    void OnNaviageErrorExplorerContentBrowser(const CString& strURL, int nStatus) {
        m_pages.NavigateError(strURL, nStatus);
    }
    // CanGoBack (command 2) / CanGoForward (command 1).
    void OnCommandStateChangeExplorerContentBrowser(int nCommand, bool bEnable);
    void OnDownloadBegin();
    void OnDownloadComplete();
    void NavigateExplorerContentBrowser(const CString& strURL);
    // The sentence of a voice-file URL into the teacher panel: found or opened
    // at once, or downloaded beside the window and opened once it came;
    // AfterSentenceLoaded(1 or -1) then. Nothing while another is on its way.
    void DownloadOWVFile(const CString& strURL);
    // The whole of one sentence's download, both tries.
    static constexpr int kSentenceDownloadMs = static_cast<int>(CWebManager::kDownloadMaxSec) * 1000;
    void PrepareLoadOWVFile();
    void SetWebButton();
    // The page buttons: Previous and Next (browser back and forward), Stop,
    // Refresh (which also empties the scores), Home (the connect URL) and
    // Server (the server's logout page, back to its server choice).
    void OnPageButton(int id);
    // Command 516: the server dialog; 1 when the learner chose a server.
    int ShowServerDlg() { return m_pages.ShowServerDlg(); }
    static constexpr UINT kKeepAliveTimer = 30;
    static constexpr int kNavigateDelayMs = 1000;
    static constexpr int kSameInvalidPageMs = 1200;
    // The keep-alive period for a session-control interval in minutes; 0: no timer.
    static int KeepAliveMs(int nMinutes);
    int GetKeepAliveMs() const { return m_pages.GetKeepAliveMs(); }
    // Timer 30.
    void OnKeepAliveTimer();

    // ---- web actions, score file and update (CZorvanWebActions) ----
    int DoWebAction() { return m_webActions.DoWebAction(); }
    int DoRequestAction() { return m_webActions.DoRequestAction(); }
    int DoActionUploadKeloSettings(const CWebAction& action) { return m_webActions.UploadKeloSettings(action); }
    int DoActionUploadTestScore(const CWebAction& action) { return m_webActions.UploadTestScore(action); }
    int DoActionUploadStatisticInfo(const CWebAction& action) { return m_webActions.UploadStatisticInfo(action); }
    int DoActionAPRenewSessionTimeStamp() { return m_webActions.RenewSessionTimeStamp(); }
    int DoActionAPRemoveRecordInSessionTimeStamp() { return m_webActions.RemoveRecordInSessionTimeStamp(); }
    int DoActionDownloadAutoUpdate(const CAutoUpdateInfo* pInfo) { return m_webActions.DownloadAutoUpdate(pInfo); }
    // The pause before a request's second try; the default sleeps (tests record it).
    std::function<void(int ms)> m_webSleep;
    static constexpr int kUnknownWebAction = static_cast<int>(0xF00005E7);

    CWebManager m_objWebManager;
    std::list<CWebAction> m_objWebActionList;
    std::list<CClientAction> m_objClientActionList;
    COralContestStore m_objOralContestStore;
    web::IslandDialogValues m_objIslandValues;
    // Held while a page's data island is read into m_objIslandValues and the
    // profiles (UI thread), and by the movie's workers while they read them.
    // The UI thread's own reads need no lock.
    std::mutex m_islandLock;
    CString m_strUserOWVUploadURL;  // APUploadUserOWV's service URL

    CTeacherPerformer m_objTeacherPerformer;
    CStudentPerformer m_objStudentPerformer;
    CLanguageOption m_objLanguageOption;
    // The settings, read in OnInitDialog and saved at shutdown.
    CZorvanSetting m_objSetting;
    // The word-and-phoneme view, a hidden child window; Ctrl+Alt+Q shows it.
    CWordnPhonemeDlg* m_pWordnPhonemeDlg = nullptr;
    // Puts the teacher sentence's words and phonemes into the view.
    void FillWordnPhonemeView();
    // The hint pop-ups, children of the dialog, made hidden in OnInitDialog.
    CNoisyDlg* m_pNoisyDlg = nullptr;
    CPardonDlg* m_pPardonDlg = nullptr;
    CPopSound* m_pPopSound = nullptr;
    // Set while no modal dialog of this window runs; reset while one does.
    std::shared_ptr<platform::Event> m_dialogGate;

    // Automatic recording (ZorvanDlgAutoRec.cpp): the sink its workers post to,
    // and a hint pop-up shown centred on the content area without the focus.
    CAutoRecSink& GetAutoRecSink();
    void ShowHint(CHintDlg* hint);
    const CZorvanAutoRec* GetAutoRec() const { return m_pAutoRec.get(); }
    // The lesson-movie bridge (app/shell/ZorvanDlgMovie.cpp), started in
    // OnInitDialog with these start ports; null before.
    CZorvanMovie* GetMovie() const { return m_pMovie.get(); }
    // Whether the attempt at the sentence shown has ended (mouse selection waits for it).
    int IsRecordFinished() const { return m_bRecordFinished; }
    FlashPortOptions m_moviePorts = ReadFlashPortSettings();
    // The movie's level bar (1056): shown at its skin place (item 81) while the
    // page records automatically or the movie keeps recording, and the skin
    // places it; parked otherwise. Its level, 0 to 100.
    static constexpr int kLevelBar = 1056;
    // The skin colour of its bar.
    static constexpr BYTE kLevelBarColour = 82;
    void PlaceLevelBar(bool shown);
    void SetLevelBarValue(int level);
    int GetLevelBarValue() const;
    // Ends the window (modal: EndModal; else hidden); HasEnded tells.
    void EndMainDialog();
    bool HasEnded() const { return m_bEnded; }

protected:
    void OnInitDialog() override;

private:
    friend class CZorvanMovie;
    friend class CZorvanWebActions;
    friend class CZorvanResults;
    friend class CZorvanLessonPages;
    friend class CZorvanPractice;
    void LoadVessaEngineData();
    void OnEngineCommand(int command, int result);
    void ShowMsgDlg(const CString& text);
    void ConfigurePanels();
    // The result clips open once, looping in their parked areas; closing ends
    // every clip of the window.
    void OpenResultClips();
    void CloseResultClips();
    // Opens a clip of the culture's data (the large screens' file, or screen
    // classes 1-3's) looping in area (made on first use) over control id; its
    // id, 0 when it cannot be opened. EndClip closes it and hides the area.
    UINT LoopClip(wxWindow*& area, int id, const char* const (&files)[2]);
    void EndClip(UINT& clip, wxWindow* area);
    // The busy clip loops over the busy sign; without busy it ends and the idle picture shows.
    void ShowBusyClip(bool busy);
    // The smile clip loops over the logo while the logo stands in for the teacher browser.
    void ShowSmileClip(bool shown);
    void CreateHints();
    void PlaceHints();
    // Hides the hint pop-ups on show; false when none was.
    bool HideShownHints();
    void PlaceControls();
    // The rounded outline, the icon (group 128), the buttons' tooltips and the
    // message dialog for the program's own boxes (ZorvanDlgLook.cpp).
    void ApplyWindowLook();
    // While the window lives, boxes of MB_APPLOOK show in its message dialog.
    void UseMessageDialog(bool use);
    void Paint();
    // The window's picture: the skin with the panels, the bar view or the
    // recording background of the draw mode.
    platform::Bitmap ComposePicture();
    void OnTick(UINT id);
    void OnPanelTimer(UINT id);
    void OnProgressTimer();
    void OnDownloadTimer();
    void SetCursorFile(const char* name);
    void RestoreCursor();
    void SetProgress(int percent);
    void OnCommand(int id);
    void ReadSettings();
    void AttachTeacherCombo();
    void PlaceBrowsers();
    // The result dialog of a button over the learner's last graded attempt,
    // run modally (ZorvanDlgResultDialogs.cpp); its end code, 0 without a score.
    int RunResultDialogOf(int buttonId);
    bool PlayingOrRecording();
    int ScoreFontSize() const;
    // The score fields' font: ScoreFontSize, or smaller where a field of this
    // size cannot hold "100" whole in it.
    wxFont ScoreFont(const wxWindow& field, const wxSize& fieldSize) const;
    void DrawRecordingBack(platform::RasterPainter& painter, bool recording) const;
    CString CultureFolder() const;
    // The culture's data folder beside the engine data: "<folder>VData/<culture>/name".
    CString VDataPath(const char* name) const;
    bool SmallScreen() const;
    // The screen class of the application (0 without one: tests).
    UINT ScreenClass() const;
    // Logs the system's name and the screen class as the dialog starts.
    void LogSystem();
    // Starts the movie bridge and connects to the lesson server with its ports (the defaults without it).
    void StartMovieAndConnect();
    // Shows a picture of the data folder in a picture control; false when it cannot be read.
    bool ShowVDataImage(int id, const char* name);
    // Keys over the window; a key handled (consumed) gives true. Space acts
    // when released (OnKeyRelease, fed by WindowEventFilter).
    bool OnKey(const wxKeyEvent& event);
    bool OnKeyRelease(const wxKeyEvent& event);
    // A key meant for the lesson: no Ctrl or Shift, no multi-word selection under way.
    bool IsLessonKey(const wxKeyEvent& event) const;
    // Tab and Shift+Tab step along the key route; Return and the keypad's Enter
    // press the route's focused button. True when the key was taken
    // (ZorvanDlgKeys.cpp).
    bool OnRouteKey(const wxKeyEvent& event);
    std::unique_ptr<CKeyRoute> m_pKeyRoute;
    // Activated, or a window of the program that had the keyboard hid over it: TakeLostKeyboard
    // looks when idle.
    bool m_keyboardToCheck = false;
    bool m_keyboardAfterWindowOver = false;
    // Feeds OnKeyRelease, and draws the dialog again after a window over it hid.
    class WindowEventFilter;
    std::unique_ptr<WindowEventFilter> m_pWindowEventFilter;
    bool m_bSpaceDown = false;  // a Space press for the lesson waits for its release
    bool Enabled(int id) const;
    CString String(UINT id, const char* fallback) const;
    // String 1008: a teacher sentence that cannot be fetched or opened.
    CString FileNotFoundText() const;
    // Lesson pages: the web objects, the sentence download (ZorvanDlgBrowser.cpp).
    void AttachWebObjects();
    void StartDownloadThread();
    void FinishDownloadThread(int result);
    // Navigates to the connect URL of the current settings.
    void Reconnect();
    // The port the movie bridge listens on for movie messages (the default before it runs).
    int MovieSocketPort() const;
    static CString DeploymentValue(const char* name, const char* fallback);
    // The help page of this deployment: the machine setting "HelpAddress" where it is set.
    static CString HelpAddressSetting() { return DeploymentValue("HelpAddress", ""); }
    void AfterSentenceLoaded(int result);
    // The page's teacher sentence at page completion (timer 10's steps).
    void DownloadTeacherSentence();
    // A sentence download in its steps (ZorvanDlgDownload.cpp): Begin and
    // Finish on the UI thread, Fetch on the transfer runner's worker.
    struct SentenceLoad {
        CString url, location, cacheName;
        int found = 0;          // the file manager's answer
        int code = 3;           // shown with the not-found text: 1 cached, 2 waiting, 3 not found
        bool local = false;
        bool needDownload = false;
        int result = 0;         // set when Begin already finished: 1 or -1
    };
    struct SentenceFetch {
        bool fetched = false;
        CString firstFailedUrl;  // the first try's address when it failed: its box is shown
    };
    bool BeginSentence(const CString& url, SentenceLoad& load);
    // On the transfer's worker: touches only the web manager's downloads.
    static SentenceFetch FetchSentence(CWebManager& web, const SentenceLoad& load, const web::TransferScope& scope);
    int FinishSentence(SentenceLoad& load, const SentenceFetch& fetch);

    CVamloSkin& m_skin;
    CString m_strDataFolder;
    CZorvanApp* m_pApp;
    // The application as the host of the program's dialogs (their user data).
    IDialogHost* DialogHost() const { return m_pApp; }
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
    // The picture Paint showed last, as the toolkit draws it, with the draw mode and
    // idle-background choice it was composed for. Paints that only the window's own
    // controls cause (a clip's frame, a moving bar) draw it again as it is; a Refresh
    // empties it.
    wxBitmap m_painted;
    int m_nPaintedMode = 0;
    bool m_bPaintedIdleBack = false;
    // The attempt at the sentence shown has ended: 0 from a "Passive" page, a
    // recording's start or a movie's new sentence to the end of an attempt.
    int m_bRecordFinished = 1;
    // The work raster the result dialogs draw their rows into.
    std::unique_ptr<platform::Bitmap> m_pWorkRaster;
    CString m_strLastMessage;
    std::unique_ptr<ITeacherComboBox> m_pTeacherCombo;
    platform::WebBrowser* m_pContentWeb = nullptr;  // children of the window
    platform::WebBrowser* m_pTeacherWeb = nullptr;
    // The lesson pages' view of the two browsers; they go before the windows do.
    std::unique_ptr<CLessonWebBrowser> m_pContentLessonBrowser, m_pTeacherLessonBrowser;
    int m_nProgress = 0;
    std::atomic<int> m_bDownloading{0};
    std::unique_ptr<wxCursor> m_pDownloadCursor, m_pAnalysisCursor, m_pSavedCursor;
    CString m_strCurrentURL;
    CString m_strLastNavigation;
    CString m_strCmdLineArg;
    // The system's version code (CVCComm::GetOSVersion), and where the first-use tips stand.
    INT m_nOSVersion = -1;
    TipPlaces m_tipPlaces;
    bool m_bSettingsRead = false;
    bool m_bSettingsSaved = false;
    bool m_bClosing = false;

    // Lesson pages: the browsers, the navigation guard, the page state.
    ILessonBrowser* m_pContentBrowser = nullptr;
    ILessonBrowser* m_pTeacherBrowser = nullptr;
    // A request to quit (SIGTERM, SIGINT, the session's end: SIGHUP) shuts the
    // window down once the dialogs over it have ended.
    std::unique_ptr<platform::QuitSteps> m_pQuitSteps;
    std::unique_ptr<CZorvanAutoRec> m_pAutoRec;
    UINT m_nResultClips[4] = {};
    UINT m_nBusyClip = 0, m_nSmileClip = 0;
    wxWindow* m_pBusyClipArea = nullptr;  // children of the window
    wxWindow* m_pSmileClipArea = nullptr;
    bool m_bResultClipsOpened = false;
    bool m_bEnded = false;
    bool m_bShutDown = false;  // OnShutDown has run: Run's loop ends or never starts
    wxEventLoopBase* m_pRunLoop = nullptr;  // Run's loop, set only while it runs
    CZorvanWebActions m_webActions{*this};
    CZorvanResults m_results{*this};
    CZorvanLessonPages m_pages{*this};
    CZorvanPractice m_practice{*this};
    // Last: it goes first, joining the bridge's threads while the rest still exists.
    std::unique_ptr<CZorvanMovie> m_pMovie;
};

// The runner that start-up hands the main dialog to: runs CZorvanDlg (Run)
// with the engine data of the application's program folder.
class CZorvanDlgRunner : public IMainDialogRunner {
public:
    explicit CZorvanDlgRunner(CString dataFolder) : m_strDataFolder(std::move(dataFolder)) {}
    void RunMainDialog(const MainDialogLaunch& launch) override;

private:
    CString m_strDataFolder;
};
