#include "app/shell/ZorvanDlg.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/eventfilter.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <type_traits>

#include "app/dialogs/SkinTextDialog.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/shell/KeyRoute.h"
#include "app/shell/LessonWebBrowser.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "audio/ErrorReport.h"
#include "controls/ProgressCtrlX.h"
#include "controls/VCComm.h"
#include "platform/MessageBox.h"
#include "platform/gui/QuitRequest.h"
#include "platform/gui/RasterPainter.h"
#include "platform/gui/WebBrowser.h"
#include "platform/gui/WxBitmap.h"

const CZorvanDlg::ButtonSkin CZorvanDlg::kButtons[21] = {
    {IDC_TEACHER_PLAY, 15, 500},
    {IDC_SLOW_SPEED, 55, 941},
    {IDC_STUDENT_PLAY, 16, 501},
    {IDC_RECORD, 17, 502},
    {IDC_STOP, 18, 503},
    {IDC_FILE, 6, 0},
    {IDC_TOOLS, 7, 0},
    {IDC_HELP, 8, 0},
    {IDC_PREVIOUS, 9, 550},
    {IDC_NEXT, 10, 551},
    {IDC_STOP_LOADING, 11, 552},
    {IDC_REFRESH, 12, 553},
    {IDC_HOME, 13, 554},
    {IDC_SERVER, 87, 556},
    {IDC_MINIMIZE, 2, 571},
    {IDC_CLOSE, 1, 570},
    {IDC_ALL, 23, 0},
    {IDC_PRON, 24, 0},
    {IDC_PITCH, 25, 0},
    {IDC_INTENSITY, 26, 0},
    {IDC_TIMING, 27, 0},
};

namespace {

enum SkinItem : BYTE {
    kContentBrowser = 3,
    kBusySignItem = 36,
    kCombo = 5,
    kLearnerWave = 19,
    kTeacherWave = 20,
    kTeacherInfo = 21,
    kLearnerInfo = 22,
    kButtonTipItem = 80,
    kWordPlayTipItem = 83,
};
// The engine files, in loading order, with the prefix of their failure message.
struct EngineFile {
    const char* name;
    const char* prefix;
};
constexpr EngineFile kEngineFiles[6] = {
    {"Vamlo-Dictionary.txt", "1 Can't load "}, {"ORNU-db.hmm", "2 Can't load "},
    {"QCP_Dictory.txt", "3 Can't load "},      {"ORNU-cdb.hmm", "4 Can't load "},
    {"QJP_Dictory.txt", "Sorry, Can't load "}, {"ORNU-jdb.hmm", "6 Can't load "},
};

COLORREF SkinColor(const CVamloSkin& skin, BYTE id) {
    COLORREF c = 0;
    skin.GetItemColor(id, &c);
    return c;
}

// Halfway from the colour to white.
COLORREF LighterColor(COLORREF c) {
    const auto half = [c](int shift) { return COLORREF((((c >> shift) & 0xFF) + 0xFF) / 2) << shift; };
    return half(0) | half(8) | half(16);
}

}  // namespace

// The dialog's own event filter.
// Key releases go to the window that has the focus and do not travel to its
// parents: this filter hands those of the dialog's own windows (buttons,
// panels, the browsers) to the dialog. Keys of other top-level windows (a
// result dialog, a message box) are not the dialog's.
// A window that hides over the dialog (a dialog, a message box, a hint) leaves
// an area to draw again; the lesson pages' web views do not always draw their
// part of it when the area is exposed (it stayed a grey hole), so the whole
// dialog is drawn once more after such a window hid.
class CZorvanDlg::WindowEventFilter : public wxEventFilter {
public:
    explicit WindowEventFilter(CZorvanDlg& dialog) : m_dlg(dialog) { wxEvtHandler::AddFilter(this); }
    ~WindowEventFilter() override { wxEvtHandler::RemoveFilter(this); }
    WindowEventFilter(const WindowEventFilter&) = delete;
    WindowEventFilter& operator=(const WindowEventFilter&) = delete;
    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() == wxEVT_SHOW) {
            if (!static_cast<const wxShowEvent&>(event).IsShown()) WindowHid(event.GetEventObject());
            return Event_Skip;
        }
        if (event.GetEventType() != wxEVT_KEY_UP) return Event_Skip;
        auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        if (!window || wxGetTopLevelParent(window) != &m_dlg) return Event_Skip;
        return m_dlg.OnKeyRelease(static_cast<const wxKeyEvent&>(event)) ? Event_Processed : Event_Skip;
    }

private:
    // A window of the program hid: the keyboard may come back (TakeLostKeyboard), and the area it
    // covered is drawn again.
    void WindowHid(wxObject* hidden) {
        auto* window = dynamic_cast<wxTopLevelWindow*>(hidden);
        if (!window || window == &m_dlg || !m_dlg.IsShown()) return;
        // Only a window that had the keyboard as it hid hands it back: a hint that hides on its
        // timer while the learner works in another program takes nothing from that program.
        if (window->IsActive()) m_dlg.m_keyboardAfterWindowOver = true;
        if (!window->GetScreenRect().Intersects(m_dlg.GetScreenRect())) return;
        m_dlg.CallAfter([&dialog = m_dlg] { dialog.Refresh(); });
    }
    CZorvanDlg& m_dlg;
};

CZorvanDlg::CZorvanDlg(const MainDialogLaunch& launch, CVamloSkin& skin, const CString& dataFolder)
    : CVCBmpDialog(launch.background, launch.width, launch.height, launch.canMove, launch.center,
                   static_cast<IDialogHost*>(launch.app), 102, nullptr),
      m_skin(skin),
      m_strDataFolder(dataFolder),
      m_pApp(launch.app),
      m_alive(std::make_shared<std::atomic<bool>>(true)),
      m_strCmdLineArg(launch.commandLine) {
    m_dialogGate = platform::OpenNamedEvent("FlashPageAndApDialogSync", true, true);
    // The transfers' results come back to this thread; once the window is gone they are dropped.
    m_objWebManager.Transfers().SetPoster([this, alive = m_alive](std::function<void()> then) {
        wxTheApp->CallAfter([this, alive, then = std::move(then)] {
            if (*alive) then();
        });
    });
    // Before a page says otherwise, the teacher plays and the learner records freely.
    m_objTeacherProfile.Clear();
    m_objStudentProfile.Clear();
    if (m_pApp) {
        dsFCheck.strHomeDir = m_pApp->GetHomeDir();
        dsFCheck.strCulture = m_pApp->GetUICulture();
    }
    dsFCheck.lpdwValue = &m_objSetting.m_dwInitValue;
    dsFCheck.lpdwAverage = &m_objSetting.m_nAverageValue;
    dsFCheck.lpdwMean = &m_objSetting.m_dwMeanValue;
    dsFCheck.pDialog = this;
    dsFCheck.pRecorder = &m_objWizardRecorder;
    dsFCheck.pUtility = &m_objWizardUtility;
}

CZorvanDlg::~CZorvanDlg() {
    CHintDlg::SetPageOpener(nullptr);
    m_pWindowEventFilter.reset();
    UseMessageDialog(false);
    m_objWebManager.StopDownloads();  // the workers joined below end their downloads
    m_pMovie.reset();
    *m_alive = false;
    m_objStudentPerformer.WaitForRecordStop();
    CloseResultClips();
    SaveSettings();
    if (CVCBmpButton::GetCommandTarget() == this) CVCBmpButton::SetCommandTarget(nullptr);
    if (m_engineThread.joinable()) m_engineThread.join();
    // The stop raised above ends the transfers in flight within about a second.
    m_objWebManager.Transfers().Join();
    m_webActions.JoinWorkers();
    m_pages.DeleteTimers();
    if (m_pOwner) {
        m_pOwner->KillTimer(CPerformer::TIMER_TEACHER);
        m_pOwner->KillTimer(CPerformer::TIMER_STUDENT);
    }
    m_objTeacherPerformer.PlayStop();
    m_objStudentPerformer.PlayStop();
}

CVCBmpButton* CZorvanDlg::Button(int id) const { return dynamic_cast<CVCBmpButton*>(FindWindow(id)); }

void CZorvanDlg::FocusUnlessCovered() {
    const wxDialog* over = platform::InnermostModalDialog();
    if (!over || over == this) SetFocus();
}

CString CZorvanDlg::ShowScoreInteger(int nScore) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%d", nScore < 10 ? "  " : nScore < 100 ? " " : "", nScore);
    return CString(text);
}

CString CZorvanDlg::GetScoreText(int i) const {
    return i >= 0 && i < 5 && m_score[i] ? CString(m_score[i]->GetLabel().utf8_str().data()) : CString();
}

CString CZorvanDlg::String(UINT id, const char* fallback) const {
    if (!m_pApp) {
        // Without the application (tests), the dialogs' bundle.
        const CString text = CSkinTextDialog::BundleString(id);
        return text.IsEmpty() ? CString(fallback) : text;
    }
    char text[1024] = {};
    m_pApp->GetUtility().VCLoadString(id, text, sizeof text);
    return text[0] ? CString(text) : CString(fallback);
}

CString CZorvanDlg::FileNotFoundText() const {
    return String(1008, "File not found.  Please contact Kelo's technical support.");
}

void CZorvanDlg::OnInitDialog() {
    SetTitle(String(100, "Kelo").str());
    m_pOwner = std::make_unique<CPerformerWindowOwner>(this, [this](UINT id) { OnTick(id); });
    CVCBmpButton::SetCommandTarget(this);
    ConfigurePanels();
    PlaceControls();
    LogSystem();
    ApplyWindowLook();
    m_tipPlaces = TipPositions(m_skin, ScreenClass());
    PlaceBrowsers();
    ReadSettings();
    AttachWebObjects();
    // The engine data loads on its own thread; the panels get it when it is done.
    m_engineThread = std::thread([this] { LoadVessaEngineData(); });

    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { OnCommand(e.GetId()); });
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) { OnCommand(e.GetId()); });
    // The window system's close (a window manager's close box, Alt+F4) takes Close's path.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnButtonClose(); });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        PlaceHints();
        e.Skip();
    });
    m_pKeyRoute = std::make_unique<CKeyRoute>(*this, std::vector<int>(std::begin(kKeyRouteIds), std::end(kKeyRouteIds)));
    // The top-level window sees every key first, also keys typed in the browser.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // A hint on show takes Escape and Return first: they close it, as its button does.
        if (CHintDlg::IsCloseKey(event) && HideShownHints()) return;
        if (OnRouteKey(event)) return;
        // Escape closes the program as the Close button does (the movie is told, the session ends).
        if (event.GetKeyCode() == WXK_ESCAPE) {
            OnButtonClose();
            return;
        }
        if (!OnKey(event)) event.Skip();
    });
    // The toolkit settles the focus of a window it activates after the activation: looked at then.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        m_keyboardToCheck = event.GetActive();
        event.Skip();
    });
    Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        if (m_keyboardToCheck || m_keyboardAfterWindowOver) TakeLostKeyboard();
        event.Skip();
    });
    m_pWindowEventFilter = std::make_unique<WindowEventFilter>(*this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        m_pKeyRoute->Forget();  // the learner goes on with the mouse
        m_practice.OnLeftButtonDown(e);
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) { m_practice.OnMouseMove(e); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { m_practice.OnLeftButtonUp(e); });
    Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { m_practice.OnRightButtonDown(e); });
    AttachTeacherCombo();
    DisableAllButton();
    CreateHints();
    // The automatic-recording sink exists before any worker can post to it.
    GetAutoRecSink();
    StartMovieAndConnect();
    CErrorReport::LogInformation(3, "<OnInitDialog> Leaving =%s", "Bye");
}

void CZorvanDlg::StartMovieAndConnect() {
    m_pMovie = std::make_unique<CZorvanMovie>(*this, m_moviePorts);
    m_pMovie->SetDBug(m_objSetting.m_dwDebugLevel != 0);
    // The bridge's sockets are bound before Start returns: ready now or never.
    if (!m_pMovie->Start()) {
        CErrorReport::LogInformation(1, "<OnInitDialog> Socket Create Fail ");
        ConnectToServer(kDefaultSocketPort, kDefaultPolicyPort, kDefaultWebPort);
        return;
    }
    const CFlashHandler& bridge = m_pMovie->Handler();
    CErrorReport::LogInformation(3, "<OnInitDialog>SocketPort:%d, SocketPortAllow:%d, SocketPortWeb:%d",
                                 bridge.GetSocketPort(), bridge.GetSocketPortAllow(),
                                 bridge.GetSocketPortWeb());
    ConnectToServer(bridge.GetSocketPort(), bridge.GetSocketPortAllow(), bridge.GetSocketPortWeb());
}

void CZorvanDlg::LogSystem() {
    char text[kVCBufferBytes] = {};
    m_nOSVersion = CVCComm().GetOSVersion(text);
    CErrorReport::LogInformation(1, "OS version = %s", text);
    CErrorReport::LogInformation(
        3, "Screen Resolution = %d(0:1024x768, 1:800x600, 2:800x480, 3:1024X600, 4:1366x768)",
        int(ScreenClass()));
}

CZorvanDlg::TipPlaces CZorvanDlg::TipPositions(const CVamloSkin& skin, UINT screenClass) {
    // An item the skin lacks reads as the first record's place, the window's own (0, 0).
    const auto place = [&skin](BYTE item) {
        const wxPoint at(skin.GetPosX(item), skin.GetPosY(item));
        return at.x >= 0 && at.y >= 0 && (at.x > 0 || at.y > 0) ? std::optional<wxPoint>(at) : std::nullopt;
    };
    TipPlaces tips;
    if (const auto button = place(kButtonTipItem))
        tips.button = *button;
    else
        tips.button = screenClass == 3                       ? wxPoint(904, 255)
                      : screenClass == 4                     ? wxPoint(1212, 355)
                      : screenClass == 1 || screenClass == 2 ? wxPoint(680, 285)
                                                             : wxPoint(870, 365);
    if (const auto word = place(kWordPlayTipItem))
        tips.wordPlay = *word;
    else
        tips.wordPlay = wxPoint(skin.GetPosX(kLearnerInfo) + 20, skin.GetPosY(kLearnerInfo) + 20);
    return tips;
}

HintArea CZorvanDlg::GetHintArea() const {
    return {static_cast<std::int16_t>(m_skin.GetPosX(kContentBrowser)),
            static_cast<std::int16_t>(m_skin.GetPosY(kContentBrowser)),
            static_cast<std::int16_t>(m_skin.GetWidth(kContentBrowser)),
            static_cast<std::int16_t>(m_skin.GetHeight(kContentBrowser))};
}

void CZorvanDlg::CreateHints() {
    m_pWordnPhonemeDlg = new CWordnPhonemeDlg(this);
    if (!m_pWordnPhonemeDlg->Create()) {
        delete m_pWordnPhonemeDlg;
        m_pWordnPhonemeDlg = nullptr;
    }
    const HintArea area = GetHintArea();
    // A pop-up that never became a window has no parent to free it.
    const auto make = [&](auto*& hint) {
        hint = new std::remove_reference_t<decltype(*hint)>(this);
        if (hint->Create(m_skin, area)) return;
        delete hint;
        hint = nullptr;
    };
    make(m_pNoisyDlg);
    make(m_pPardonDlg);
    make(m_pPopSound);
    if (m_pPopSound) m_pPopSound->SetPageAddress(PopSoundPageAddress());
    // A hint's page opens as the help does: never the toolkit's own error box.
    CHintDlg::SetPageOpener([this](const CString& address) {
        OpenHelpPage(address);
        return true;
    });
}

void CZorvanDlg::PlaceHints() {
    const HintArea area = GetHintArea();
    for (CHintDlg* hint : {static_cast<CHintDlg*>(m_pNoisyDlg), static_cast<CHintDlg*>(m_pPardonDlg),
                           static_cast<CHintDlg*>(m_pPopSound)})
        if (hint) hint->PlaceOnHintArea(area);
}

bool CZorvanDlg::HideShownHints() {
    bool hidden = false;
    for (CHintDlg* hint : {static_cast<CHintDlg*>(m_pNoisyDlg), static_cast<CHintDlg*>(m_pPardonDlg),
                           static_cast<CHintDlg*>(m_pPopSound)})
        if (hint && hint->IsShown()) {
            hint->Hide();
            hidden = true;
        }
    return hidden;
}

void CZorvanDlg::OnMenuAudioWizard() {
    ParkClips();
    if (m_pNoisyDlg) m_pNoisyDlg->Hide();
    if (m_pPardonDlg) m_pPardonDlg->Hide();
    KillHintTimers();
    m_dialogGate->Reset();
    // In automatic recording the movie and the aligner wait while the wizard runs.
    if (m_bAutoRec) m_results.HoldLiveRecording();
    AdjustAudioDevice(&dsFCheck);
    if (m_bAutoRec) {
        ClearAutoRecordingInformation();
        RedrawAfterDialog();
    }
    m_dialogGate->Set();
}

bool CZorvanDlg::AdjustAudioDevice(DSFCHECK* pParam) {
    pParam->strHelpAddress = HelpAddressSetting();
    CSoundCheckWizard wizard(this, pParam);
    if (m_onWizardShown)
        wizard.CallAfter([this, &wizard] {
            if (m_onWizardShown) m_onWizardShown(wizard);
        });
    if (!wizard.Run()) return false;
    m_objSetting.m_dwInitValue = CStudentPerformer::kSoundCheckMeasured;
    const auto average = static_cast<short>(m_objSetting.m_nAverageValue);
    if (average != CStudentPerformer::kNoiseNotMeasured) m_objStudentPerformer.SetBackgroundNoiseValue(average);
    return true;
}

void CZorvanDlg::ConfigurePanels() {
    RECT rect;
    const auto colour = [this](BYTE id) { return SkinColor(m_skin, id); };
    COLORREF c;
    CTeacherPerformer& t = m_objTeacherPerformer;
    t.SetWaveRect(m_skin.GetItemRect(kTeacherWave, &rect));
    t.SetInformationRect(m_skin.GetItemRect(kTeacherInfo, &rect));
    t.SetWaveColor(&(c = colour(59)));
    t.SetIndicatorColor(&(c = colour(60)));
    t.SetAlignmentSeparatorColor(&(c = colour(58)));
    t.SetSelectedRegionColor(&(c = colour(61)));
    t.SetFontColor(&(c = colour(57)));
    t.SetParentResource(m_pOwner.get(), &m_objWaveOut, CPerformer::PANEL_TEACHER);
    t.SetBackgroundBitmap(m_skin.GetBitmap(kTeacherWave), m_skin.GetBitmap(kTeacherInfo));
    t.SetLanguageOption(&m_objLanguageOption);

    CStudentPerformer& s = m_objStudentPerformer;
    s.SetWaveRect(m_skin.GetItemRect(kLearnerWave, &rect));
    s.SetInformationRect(m_skin.GetItemRect(kLearnerInfo, &rect));
    s.SetWaveColor(&(c = colour(62)));
    s.SetIndicatorColor(&(c = colour(63)));
    s.SetAlignmentSeparatorColor(&(c = colour(58)));
    s.SetScoreRegionSeparatorColor(&c);
    s.SetSelectedRegionColor(&(c = colour(64)));
    s.SetFontColor(&(c = colour(57)));
    s.SetPhonemeColor(&(c = colour(56)));
    s.SetVowelColor(&(c = colour(69)));
    s.SetWarningScoreRegionColor(&(c = colour(67)));
    s.SetLowScoreRegionColor(&(c = colour(68)));
    s.SetParentResource(m_pOwner.get(), &m_objWaveOut, CPerformer::PANEL_STUDENT);
    s.SetBackgroundBitmap(m_skin.GetBitmap(kLearnerWave), m_skin.GetBitmap(kLearnerInfo));
    s.SetLanguageOption(&m_objLanguageOption);
    s.SetTeacherPerformer(&t);
    // The learner's recording goes to the file manager's save folder (the
    // user's private cache folder), never the file-system root.
    m_objFileManager.SetHomeDirectory(CFileManager::DefaultHomeDirectory());
    const CString save = m_objFileManager.GetSaveDirectory();
    if (!save.IsEmpty()) {
        s.SetSaveDirectory(save);
        const CString recording = save + "VAMLOSample.owv";
        s.SetSavePath(recording);
        CErrorReport::LogInformation(3, "<OWV Save Path = (%s)>", recording.GetString());
    }
    m_objLanguageOption.LoadPhonemeFont();
    m_objLanguageOption.LoadSentenceFont();
}

UINT CZorvanDlg::ScreenClass() const { return m_pApp ? m_pApp->GetResolution() : 0; }

void CZorvanDlg::PlaceControls() {
    for (const ButtonSkin& b : kButtons) {
        CVCBmpButton* button = Button(b.id);
        if (!button) continue;
        SkinButtonInfo info{};
        button->SetInfo(m_skin.GetBtnInfo(b.item, &info));
        button->ShowButton();
    }
    // Button 1024 is in the template but never shown.
    if (wxWindow* spare = FindWindow(1024)) spare->Hide();
    RECT r;
    for (int i = 0; i < 5; ++i) {
        wxWindow* field = FindWindow(IDC_SCORE_FIRST + i);
        if (!field) continue;
        m_skin.GetItemRect(kScoreItems[i], &r);
        m_scoreRect[i] = wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        // The score stands centred in its field (the toolkit aligns a text only as it is made).
        field->Destroy();
        m_score[i] = new wxStaticText(this, IDC_SCORE_FIRST + i, wxString(), m_scoreRect[i].GetPosition(),
                                      m_scoreRect[i].GetSize(), wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        m_score[i]->SetForegroundColour(platform::ToWxColour(SkinColor(m_skin, i == 0 ? 65 : 66)));
        m_score[i]->SetFont(ScoreFont(*m_score[i], m_scoreRect[i].GetSize()));
        SetScoreText(i, CString());
    }
    if (wxWindow* combo = FindWindow(IDC_COMBO)) {
        m_skin.GetItemRect(kCombo, &r);
        // Never lower than the toolkit draws its text whole.
        const int height = std::max<int>(r.bottom - r.top, combo->GetBestSize().y);
        combo->SetSize(r.left, r.top, r.right - r.left, height);
    }
    if (wxWindow* browser = FindWindow(IDC_BROWSER)) {
        m_skin.GetItemRect(kContentBrowser, &r);
        browser->SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    // The panels are drawn by the dialog itself; the picture statics over
    // them, the teacher browser and the clip statics are parked until their
    // owners come.
    const wxPoint parking(m_skin.GetOutsideX(), m_skin.GetOutsideY());
    // The movie's level bar is drawn in the skin's bar colour, fading lighter to its end.
    if (wxWindow* gauge = FindWindow(kLevelBar)) {
        const wxRect place = gauge->GetRect();
        gauge->Destroy();
        auto* bar = new CProgressCtrlX(this, kLevelBar, place.GetPosition(), place.GetSize());
        bar->SetRange(0, 100);
        const COLORREF colour = SkinColor(m_skin, kLevelBarColour);
        bar->SetBarColor(colour);
        bar->SetGradientEndColor(LighterColor(colour));
    }
    for (int id : {1036, 1037, 1038, 1039, 1035, 1158, 1159, 1160, 1161, 1149, 1056})
        if (wxWindow* w = FindWindow(id)) w->Move(parking);
    // The logo takes the teacher browser's size, whose place it shows in.
    if (wxWindow* logo = FindWindow(kLogo))
        logo->SetSize(parking.x, parking.y, m_skin.GetWidth(kTeacherBrowserItem), m_skin.GetHeight(kTeacherBrowserItem));
    // The busy sign sits at its place showing the idle picture; the logo waits parked.
    if (wxWindow* busy = FindWindow(kBusySign)) {
        m_skin.GetItemRect(kBusySignItem, &r);
        busy->SetSize(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    if (!ShowVDataImage(kBusySign, SmallScreen() ? "47871398.qbm" : "1350602.qbm"))
        CErrorReport::LogInformation(1, "Error to load Image (IE) from VData folder, (%d)", -1);
    if (!ShowVDataImage(kLogo, SmallScreen() ? "logo86.qbm" : "logo.qbm"))
        CErrorReport::LogInformation(1, "Error to load Image from VData folder, (%d)", -1);
}

bool CZorvanDlg::SmallScreen() const {
    // Screen classes 1 to 3 take the "86" pictures and clips.
    const UINT screenClass = ScreenClass();
    return screenClass >= 1 && screenClass <= 3;
}

CString CZorvanDlg::VDataPath(const char* name) const {
    return m_strDataFolder + "VData/" + CultureFolder() + "/" + name;
}

bool CZorvanDlg::ShowVDataImage(int id, const char* name) {
    auto* picture = dynamic_cast<wxStaticBitmap*>(FindWindow(id));
    if (!picture) return false;
    const CString path = VDataPath(name);
    wxImage image;
    if (!wxFileExists(path.GetString()) || !image.LoadFile(path.GetString(), wxBITMAP_TYPE_BMP)) return false;
    const wxSize size = picture->GetSize();
    // A picture made for another screen class fills the control, never spills over or is cut.
    if (size.x > 0 && size.y > 0 && image.GetSize() != size) image.Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH);
    picture->SetBitmap(wxBitmap(image));
    picture->SetSize(size);  // a new picture keeps the control's place
    return true;
}

void CZorvanDlg::LoadVessaEngineData() {
    int firstFailure = -1, firstResult = 0;
    bool loaded[6] = {};
    for (int i = 0; i < 6; ++i) {
        const CString path = m_strDataFolder + kEngineFiles[i].name;
        const int result = i % 2 == 0 ? m_dict[i / 2].LoadFromFile(path.str().c_str())
                                      : m_db[i / 2].LoadFromFile(path.str().c_str());
        loaded[i] = result >= 0;
        if (result < 0) {
            const CString text = CString(kEngineFiles[i].prefix) + path + ".";
            std::shared_ptr<std::atomic<bool>> alive = m_alive;
            CallAfter([this, alive, text] {
                if (*alive) ShowMsgDlg(text);
            });
            if (firstFailure < 0) {
                firstFailure = i;
                firstResult = result;
            }
        }
    }
    // Data that failed to load is never handed on: an analysis of its language is refused.
    CDictionary* dict[3];
    CPhonemeDB* db[3];
    for (int k = 0; k < 3; ++k) {
        dict[k] = loaded[2 * k] ? &m_dict[k] : nullptr;
        db[k] = loaded[2 * k + 1] ? &m_db[k] : nullptr;
    }
    m_objLanguageOption.m_pDictEN = dict[0];
    m_objLanguageOption.m_pDbEN = db[0];
    m_objLanguageOption.m_pDictTW = m_objLanguageOption.m_pDictCN = dict[1];
    m_objLanguageOption.m_pDbTW = m_objLanguageOption.m_pDbCN = db[1];
    m_objLanguageOption.m_pDictJP = dict[2];
    m_objLanguageOption.m_pDbJP = db[2];
    // The panels place frames on the recording by the frame step (220 samples),
    // not the frame length (551): the length put every word past its audio.
    const int frameShiftSamples = int(m_db[0].GetWaveFrameDef().GetNumSamplesBetweenFrames());
    m_objTeacherPerformer.SetEngineReferenceData(dict[0], db[0], frameShiftSamples);
    m_objStudentPerformer.SetEngineReferenceData(dict[0], db[0], frameShiftSamples);
    m_bEngineDataLoaded = true;
    CErrorReport::LogInformation(3, "<LoadVessaEngineData> engine data loaded, first failure %d", firstFailure);
    if (firstFailure < 0) return;
    // The first failure is reported once more, five seconds later, as a command.
    for (int waited = 0; waited < 5000 && *m_alive; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostCommand(firstFailure % 2 == 0 ? kDictionaryFailed : kModelsFailed, firstResult);
}

void CZorvanDlg::OnEngineCommand(int command, int result) {
    const CString corrupted = String(1019, "ORNU files are corrupted. Please reinstall Kelo.");
    char text[1200];
    std::snprintf(text, sizeof text, "%s (%s%d)", corrupted.GetString(), command == kDictionaryFailed ? "Di" : "Ph",
                  result);
    ShowMsgDlg(CString(text));
}

void CZorvanDlg::ShowMsgDlg(const CString& text) {
    m_strLastMessage = text;
    platform::MessageBox(text, m_pApp ? m_pApp->GetMsgTitle() : CString("Kelo"), MB_OK | MB_APPLOOK);
}

int CZorvanDlg::OpenTeacher(const CString& path) {
    // Nothing is analysed before the engine data is in.
    if (!IsEngineDataLoaded()) return kEngineDataNotLoaded;
    m_practice.AbandonStop();
    const int opened = m_objTeacherPerformer.Open(path);
    if (opened == 1) FillWordnPhonemeView();
    m_objStudentPerformer.ResetWave();
    ResetScore();
    if (opened == 1)
        SetupButtonAfterTeacherPlayStop();
    else
        DisableAllButton();
    Refresh();
    return opened;
}

void CZorvanDlg::OnCommand(int id) {
    switch (id) {
        case IDC_TEACHER_PLAY:
            OnButtonTeacherPlay();
            break;
        case IDC_SLOW_SPEED:
            OnButtonSlowSpeed();
            break;
        case IDC_STUDENT_PLAY:
            OnButtonStudentPlay();
            break;
        case IDC_RECORD:
            OnButtonStudentRecord();
            break;
        case IDC_STOP:
            OnButtonStudentStop();
            break;
        case IDC_ALL:
            OnButtonAll();
            break;
        case IDC_PRON:
            OnButtonPron();
            break;
        case IDC_PITCH:
            OnButtonPitch();
            break;
        case IDC_TIMING:
            OnButtonTiming();
            break;
        case IDC_INTENSITY:
            OnButtonIntensity();
            break;
        case IDC_FILE:
            OnButtonFile();
            return;
        case IDC_TOOLS:
            OnButtonTools();
            return;
        case IDC_HELP:
            OnButtonHelp();
            return;
        case IDC_PREVIOUS:
        case IDC_NEXT:
        case IDC_STOP_LOADING:
        case IDC_REFRESH:
        case IDC_HOME:
        case IDC_SERVER:
            OnPageButton(id);
            return;
        case IDC_CLOSE:
        case ID_MENU_CLOSE:
            OnButtonClose();
            return;
        case IDC_MINIMIZE:
            OnButtonMinimize();
            return;
        case ID_MENU_AUDIO_WIZARD:
            OnMenuAudioWizard();
            return;
        case ID_MENU_HELP:
            OnMenuHelpTitle();
            return;
        case ID_MENU_ABOUT:
            OnMenuAboutKelo();
            return;
        default:
            OnPrivateCommand(id, 0);  // browser buttons come with the pages
            return;
    }
    if (m_onOperationDone) m_onOperationDone(id);
}

void CZorvanDlg::OnTick(UINT id) {
    switch (id) {
        case TIMER_PROGRESS:
            OnProgressTimer();
            break;
        case TIMER_DOWNLOAD:
            OnDownloadTimer();
            break;
        case CPerformer::TIMER_TEACHER:
        case CPerformer::TIMER_STUDENT:
            OnPanelTimer(id);
            break;
        default:
            break;
    }
}

void CZorvanDlg::OnPanelTimer(UINT id) {
    // The cursor of the playing panel advances while the player plays; once it
    // stops, one last step, the timer ends and the buttons come back. The
    // player's flag falls at the sound's end, or after its end deadline when
    // the device loses the end.
    const bool learner = id == CPerformer::TIMER_STUDENT;
    CPerformer& panel = learner ? static_cast<CPerformer&>(m_objStudentPerformer) : m_objTeacherPerformer;
    panel.Timer();
    if (m_objWaveOut.myIsPlaying()) return;
    panel.Timer();
    m_pOwner->KillTimer(id);
    panel.PlayStop();
    if (learner)
        SetupButtonAfterStudentPlayStop();
    else
        SetupButtonAfterTeacherPlayStop();
    if (m_onOperationDone) m_onOperationDone(learner ? IDC_STUDENT_PLAY : IDC_TEACHER_PLAY);
}

bool CZorvanDlg::Enabled(int id) const {
    const CVCBmpButton* button = Button(id);
    return button && button->IsEnabled();
}

void CZorvanDlg::FillWordnPhonemeView() {
    if (!m_pWordnPhonemeDlg) return;
    // KK phonemes under a zh-TW interface, DJ otherwise.
    const PhonemeSetType notation = CultureFolder() == "zh-TW" ? CPhonemeSet::PS_KK : CPhonemeSet::PS_DJ;
    m_pWordnPhonemeDlg->SetTextToRichEditCtrl(GetWordnPhonemeRTF(m_objTeacherPerformer.GetAlignment(), notation));
}

bool CZorvanDlg::IsLessonKey(const wxKeyEvent& event) const {
    return !event.ControlDown() && !event.ShiftDown() && !m_objTeacherPerformer.IsSelectedMultiWords() &&
           !m_objStudentPerformer.IsSelectedMultiWords();
}

bool CZorvanDlg::OnKey(const wxKeyEvent& event) {
    if (event.ControlDown() && event.AltDown() && (event.GetKeyCode() == 'Q' || event.GetKeyCode() == 'q')) {
        if (m_pWordnPhonemeDlg) m_pWordnPhonemeDlg->Show();
        return true;
    }
    if (!IsLessonKey(event)) return false;
    int id = 0;
    switch (event.GetKeyCode()) {
        case WXK_SPACE:
            // Space acts when it is let go: a held key repeats its presses, which would
            // start a recording and stop it at once. The press is consumed, so a focused
            // button does not take it either.
            m_bSpaceDown = true;
            return true;
        case 'A':
        case 'a':
            id = IDC_TEACHER_PLAY;
            break;
        case 'Z':
        case 'z':
            id = IDC_STUDENT_PLAY;
            break;
        case 'S':
        case 's':
            id = IDC_SLOW_SPEED;
            break;
        default:
            return false;
    }
    if (!Enabled(id)) return false;
    OnCommand(id);
    return true;
}

bool CZorvanDlg::OnKeyRelease(const wxKeyEvent& event) {
    // Only the release of a Space press the dialog took: a press that closed a
    // message box or went to another window starts nothing here.
    if (event.GetKeyCode() != WXK_SPACE || !m_bSpaceDown) return false;
    m_bSpaceDown = false;
    if (!IsLessonKey(event)) return false;
    // Record, else Stop; consumed either way.
    const int id = Enabled(IDC_RECORD) ? IDC_RECORD : Enabled(IDC_STOP) ? IDC_STOP : 0;
    if (id != 0) OnCommand(id);
    return true;
}

bool CZorvanDlg::OnPageKey(const platform::WebKey& key) {
    if (key.code == 0) return false;
    wxKeyEvent event(key.release ? wxEVT_KEY_UP : wxEVT_KEY_DOWN);
    event.m_keyCode = key.code;
    event.SetControlDown(key.control);
    event.SetShiftDown(key.shift);
    event.SetAltDown(key.alt);
    return key.release ? OnKeyRelease(event) : OnKey(event);
}

void CZorvanDlg::ShowStudentScore() {
    const CStudentPerformer& s = m_objStudentPerformer;
    const int scores[5] = {s.GetAllScore(), s.GetPronunciationScore(), s.GetPitchScore(), s.GetTimingScore(),
                           s.GetIntensityScore()};
    for (int i = 0; i < 5; ++i) SetScoreText(i, ShowScoreInteger(scores[i]));
    CErrorReport::LogInformation(1, "<ShowStudentScore> (All, Pron, Pitch, Timing, Int) = (%d, %d, %d, %d, %d)",
                                 scores[0], scores[1], scores[2], scores[3], scores[4]);
}

void CZorvanDlg::ResetScore() {
    for (int i = 0; i < 5; ++i) SetScoreText(i, CString());
}

void CZorvanDlg::SetScoreText(int i, const CString& text) {
    if (!m_score[i]) return;
    m_score[i]->SetLabel(text.str());
    m_score[i]->SetSize(m_scoreRect[i]);  // a new label resizes the field: it keeps its skin place
}

void CZorvanDlg::DrawRecordingBack(platform::RasterPainter& painter, bool recording) const {
    // The recording-area image (33), or the idle one (38), at its skin place.
    const BYTE item = recording ? 33 : 38;
    if (const HBITMAP image = m_skin.GetBitmap(item))
        painter.Copy(m_skin.GetPosX(item), m_skin.GetPosY(item), image->Width(), image->Height(), *image, 0, 0);
}

void CZorvanDlg::Refresh(bool eraseBackground, const wxRect* rect) {
    m_painted = wxNullBitmap;  // something on the picture changed: Paint composes it again
    CVCBmpDialog::Refresh(eraseBackground, rect);
}

void CZorvanDlg::SetDrawMode(int mode) {
    if (m_nDrawMode == mode) return;
    m_nDrawMode = mode;
    Refresh(false);
}

void CZorvanDlg::Paint() {
    wxPaintDC dc(this);
    if (!m_hBitmap) return;
    const bool idleBack = m_practice.IdleRecordingBack();
    if (!m_painted.IsOk() || m_nPaintedMode != m_nDrawMode || m_bPaintedIdleBack != idleBack) {
        m_painted = platform::ToWxBitmap(ComposePicture());
        m_nPaintedMode = m_nDrawMode;
        m_bPaintedIdleBack = idleBack;
    }
    dc.DrawBitmap(m_painted, 0, 0);
}

platform::Bitmap CZorvanDlg::ComposePicture() {
    platform::Bitmap picture(*m_hBitmap);
    platform::RasterPainter painter(picture);
    switch (m_nDrawMode) {
        case DRAW_PRONUNCIATION:
        case DRAW_PITCH:
        case DRAW_TIMING:
        case DRAW_INTENSITY:
            m_results.PaintBarView(painter);
            break;
        case DRAW_RECORDING:
            m_objTeacherPerformer.OnPaint(painter);
            DrawRecordingBack(painter, true);
            break;
        case DRAW_LIVE:
            // The movie records: its sentence, the learner panel empty, the recording background.
            m_objTeacherPerformer.OnPaint(painter);
            m_objStudentPerformer.OnPaint(painter);
            DrawRecordingBack(painter, true);
            break;
        case DRAW_KEEP_RECORDING:
            DrawRecordingBack(painter, true);
            break;
        default:
            m_objTeacherPerformer.OnPaint(painter);
            m_objStudentPerformer.OnPaint(painter);
            if (m_practice.IdleRecordingBack()) DrawRecordingBack(painter, false);
            break;
    }
    return picture;
}

void CZorvanDlgRunner::RunMainDialog(const MainDialogLaunch& launch) {
    if (!launch.app) return;
    CZorvanDlg dialog(launch, launch.app->GetSkin(), m_strDataFolder);
    dialog.Run();
}
