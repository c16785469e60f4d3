// CZorvanDlg: the program's main window, a skinned dialog (template 102) laid
// out from the skin. It owns the teacher and learner waveform panels, the
// practice buttons (teacher play, slow play, learner play, record, stop), the
// five score fields, the language option and the engine data (three
// dictionaries and three model databases, loaded on a worker thread from the
// program folder when the dialog starts).
//
// Not here yet: the content and teacher browsers (controls 1000, 1002 stay
// parked placeholders), the lesson pages and sentence downloads, the web
// manager, the movie bridge and menus. Until the page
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
#include <functional>
#include <memory>
#include <thread>

#include "app/dialogs/HintDlg.h"
#include "app/dialogs/LanguageOption.h"
#include "app/dialogs/SoundCheckWizard.h"
#include "app/dialogs/VCBmpDialog.h"
#include "app/performers/AudioPlayer.h"
#include "app/performers/PerformerWindowOwner.h"
#include "app/performers/StudentPerformer.h"
#include "app/shell/FileManager.h"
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

    // Result buttons (All, Pron, Pitch, Timing, Intensity): the result dialog
    // of the learner's last graded attempt, run modally with the dialog gate
    // reset (ZorvanDlgResults.cpp). The result dialog while it runs is handed
    // to m_onResultDialogShown (tests drive it from there).
    void OnResultButton(int id);
    std::function<void(wxDialog&)> m_onResultDialogShown;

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
    // The work raster the result dialogs draw their rows into.
    std::unique_ptr<platform::Bitmap> m_pWorkRaster;
    CString m_strLastMessage;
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
