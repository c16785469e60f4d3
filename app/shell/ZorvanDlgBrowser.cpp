// The main window's side of the lesson browsers: what happens before and
// after each navigation of the content browser, the reading of each completed
// page, the fall-back to another server, the keep-alive timer and the download
// of the teacher sentence into the teacher panel.
//
// A voice-file link is fetched on a worker (only the transfer); deciding where
// the file lives, opening it in the teacher panel and every window change run
// on the UI thread. The worker reaches the window by CallAfter.
#include <wx/timer.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>

#include "app/Deployment.h"
#include "app/dialogs/MessageCode.h"
#include "app/dialogs/ServerDlg.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/shell/RegistryOperator.h"
#include "app/shell/ZorvanDlg.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "app/web/SrvCourList.h"
#include "app/web/WebErrors.h"
#include "app/web/WebLog.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/SafeFileName.h"
#include "platform/Url.h"


using web::WebLog;

namespace {

constexpr int kNotALessonPage = static_cast<int>(0xF00007EA);
constexpr BYTE kServerDialogImage = 74;

std::int64_t BrowserNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Contains(const CString& text, const char* part) { return part && *part && text.Find(part) >= 0; }

}  // namespace

CString CZorvanDlg::DeploymentValue(const char* name, const char* fallback) {
    CRegistryOperator key;
    key.SetRegistryKey(kKeloRegistryKey);
    CString value;
    if (key.Open(HKEY_LOCAL_MACHINE, false, KEY_READ) == 1 && key.QueryCStringValue(name, value) > 0 &&
        !value.IsEmpty())
        return value;
    return CString(fallback);
}

void CZorvanDlg::AttachWebObjects() {
    CWebManager& web = m_objWebManager;
    web.SetRequestActionArray(&m_objRequestActionArray);
    web.SetSystemProfile(&m_objSystemProfile);
    web.SetStudentProfile(&m_objStudentProfile);
    web.SetTeacherProfile(&m_objTeacherProfile);
    web.SetWebActionList(&m_objWebActionList);
    web.SetClientActionList(&m_objClientActionList);
    web.SetOralContestStore(&m_objOralContestStore);
    web.SetIslandDialogValues(&m_objIslandValues);
    web.SetDemoFolders(CZorvanSetting::GetDemoDataHomeFolder(), CZorvanSetting::GetDemoFlashHomeFolder());
    web.SetSupportAddress(DeploymentValue("SupportEmail", kKeloSupportEmail));
    m_pKeepAliveTimer = new wxTimer();
    m_pKeepAliveTimer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnKeepAliveTimer(); });
    m_pNavigateTimer = new wxTimer();
    m_pNavigateTimer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { NavigateExplorerContentBrowser(m_strPendingURL); });
    m_downloadOWVFile = [this](const CString& url) { return DownloadOWVFile(url); };
    m_onServerDialog = [this] { ShowServerDlg(); };
    m_onTeacherChanged = [this](const CString&) { DoActionAPChangeTeacherID(); };
    m_pSessionEnd = std::make_unique<CSessionEndWatch>([this] { OnShutDown(); });
    // The score file lies in the program's private folder.
    if (!m_objFileManager.GetHomeDirectory().IsEmpty()) m_objScoreFile.Open(m_objFileManager.GetHomeDirectory());
}

void CZorvanDlg::NavigateExplorerContentBrowser(const CString& strURL) {
    WebLog(3, "<NavigateExplorerContentBrowser> Url - [%s] ", strURL.GetString());
    Navigate(strURL);
}

bool CZorvanDlg::OnBeforeNavigate2ExplorerContentBrowser(const CString& strURL) {
    ParkClips();
    if (m_pNoisyDlg) m_pNoisyDlg->Hide();
    if (m_pPardonDlg) m_pPardonDlg->Hide();
    if (m_pPopSound) m_pPopSound->Hide();
    KillHintTimers();
    if (m_bDownloadThreadBusy || m_bNavigationGuard || m_bDownloading) return false;
    m_bNavigationGuard = 1;
    struct GuardReset {
        std::atomic<int>& guard;
        ~GuardReset() { guard = 0; }
    } reset{m_bNavigationGuard};
    if (m_objTeacherPerformer.IsPlaying() || m_objStudentPerformer.IsPlaying() || m_objStudentPerformer.IsRecording())
        return false;

    CString url = strURL;
    url.MakeUpper();
    WebLog(3, "OnBeforeNavigate2ExplorerContentBrowser - [%s]", url.GetString());
    if (url.Find("__KELOINFO__") >= 0) {
        CString clientData;
        clientData.Format("Resolution=%s&CultureName=%s&ContentProvider=&MediaLocation=&Version=%s&KeloInstalled=%d"
                          "&LaunchKeloArg=&SocketPort=%d",
                          m_pApp ? m_pApp->GetResolutionString().GetString() : "",
                          m_pApp ? m_pApp->GetResCulture().GetString() : "", kSettingVersion,
                          m_objSetting.m_strHomeDirectory.IsEmpty() ? 0 : 1, MovieSocketPort());
        m_strPendingURL = url;
        m_strPendingURL.Replace("__KELOINFO__", clientData);
        if (m_pNavigateTimer) m_pNavigateTimer->StartOnce(kNavigateDelayMs);
        return false;
    }
    const int args = url.Find(".OWV?");
    if (args > 0) {
        const CString arguments = url.Mid(args + 5);
        CLanguageOption& o = m_objLanguageOption;
        if (Contains(arguments, "SENTENCEFORMAT=ZH_TW")) o.m_nZhScript = CLanguageOption::SCRIPT_TRADITIONAL;
        if (Contains(arguments, "SENTENCEFORMAT=ZH_CN")) o.m_nZhScript = CLanguageOption::SCRIPT_SIMPLIFIED;
        if (Contains(arguments, "SENTENCEFORMAT=EN_EN")) o.m_nEnSentenceFormat = 0;
        if (Contains(arguments, "PHONEMEFORMAT=ZH_BPMF")) o.m_nZhPhonemeSystem = CLanguageOption::DISPLAY_BPMF;
        if (Contains(arguments, "PHONEMEFORMAT=ZH_PINYIN")) o.m_nZhPhonemeSystem = CLanguageOption::DISPLAY_PINYIN;
        if (Contains(arguments, "PHONEMEFORMAT=EN_DJ")) o.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_DJ;
        if (Contains(arguments, "PHONEMEFORMAT=EN_KK")) o.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_KK;
        url = url.Left(args + 4);
        WebLog(3, "OnBeforeNavigate2ExplorerContentBrowser - Argc - [%s] [%s]", url.GetString(),
               arguments.GetString());
        m_objFileManager.ForgetCurrent();
    }
    CString classified = url;
    const int type = m_objWebManager.ParseURL(classified);
    if (type == CWebManager::URL_HTTP_OWV || type == CWebManager::URL_LOCAL_OWV) {
        m_strPendingURL = type == CWebManager::URL_LOCAL_OWV ? m_objWebManager.m_strDownloadFile : url;
        StartDownloadThread();
        return false;
    }
    m_objFileManager.ForgetCurrent();
    if (url.Find("NEXTBUTTON") >= 0 && m_objStudentProfile.m_nRecordRequired == 1 &&
        !m_objStudentPerformer.HasRecording()) {
        const CString question =
            String(1005, "You will receive no score for this sentence.\nDo you still want to skip?\n");
        const int answer = platform::MessageBox(question, m_pApp ? m_pApp->GetMsgTitle() : CString("Kelo"),
                                                MB_YESNO | MB_ICONQUESTION | MB_APPLOOK);
        if (answer != IDYES) return false;  // the message dialog's 100 is Yes
    }
    m_strCurrentURL = strURL;
    PrepareLoadOWVFile();
    return true;
}

void CZorvanDlg::PrepareLoadOWVFile() {
    if (!g_bMainDlgOK) return;
    DisableAllButton();
    if (m_objTeacherPerformer.HasRecording()) m_objTeacherPerformer.ResetWave();
    if (m_objStudentPerformer.HasRecording()) m_objStudentPerformer.ResetWave();
    ResetScore();
    Refresh();
}

void CZorvanDlg::OnNavigateComplete2ExplorerContentBrowser(const void* document) {
    WebLog(5, "OnNavigateComplete2ExplorerContentBrowser");
    if (!g_lpDisp) g_lpDisp = document;
}

void CZorvanDlg::ReportUnreadableIsland(const CString& url, int parsed) {
    // A page without lesson data is an ordinary page; one whose lesson data is broken says so.
    if (parsed >= 0 || parsed == web::kErrNoIsland || parsed == web::kErrNotHtml) return;
    CString code;
    code.Format("0x%08X", static_cast<unsigned>(parsed));
    WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> the lesson data of [%s] cannot be read (%s)",
           url.Left(2047).GetString(), code.GetString());
    if (m_pContentBrowser)
        m_pContentBrowser->ShowStatus(
            WithCode("Kelo cannot read the lesson data of this page, so there is nothing to practise here.", code));
}

void CZorvanDlg::OnNaviageErrorExplorerContentBrowser(const CString& strURL, int nStatus) {
    // At most 2,047 bytes of the URL reach the log.
    WebLog(1, "OnNaviageErrorExplorerContentBrowser - [%s] status [%d]", strURL.Left(2047).GetString(), nStatus);
    m_bNavigationError = 1;
    m_nNavigationStatus = nStatus;
}

void CZorvanDlg::OnCommandStateChangeExplorerContentBrowser(int nCommand, bool bEnable) {
    const int id = nCommand == 2 ? IDC_PREVIOUS : nCommand == 1 ? IDC_NEXT : 0;
    const int state = nCommand == 2 ? WEB_PREV : WEB_NEXT;
    if (CVCBmpButton* button = id ? Button(id) : nullptr)
        button->Enable(bEnable && m_objSystemProfile.GetWebButtonState(state) != 0);
}

void CZorvanDlg::OnDownloadBegin() { OnPrivateCommand(CMD_BUSY_START, 0); }

void CZorvanDlg::OnDownloadComplete() { OnPrivateCommand(CMD_BUSY_END, 0); }

int CZorvanDlg::KeepAliveMs(int nMinutes) {
    if (nMinutes <= 0) return 0;
    const std::int64_t ms = std::int64_t{nMinutes} * 60000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void CZorvanDlg::StartKeepAlive() {
    if (m_pKeepAliveTimer && m_pKeepAliveTimer->IsRunning()) m_pKeepAliveTimer->Stop();
    m_nKeepAliveMs = KeepAliveMs(m_objSystemProfile.GetSessionControlTimeInterval());
    if (m_nKeepAliveMs > 0 && m_pKeepAliveTimer && !m_pKeepAliveTimer->Start(m_nKeepAliveMs))
        WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> Set timer failed");
}

void CZorvanDlg::OnKeepAliveTimer() { DoActionAPRenewSessionTimeStamp(); }

void CZorvanDlg::ServerFallback(const CString& url, int parsed) {
    WebLog(1,
           "<OnDocumentCompleteExplorerContentBrowser> document not found or not a valid VessaWeb page! "
           "(%d) [%s] %lld [%s] %lld",
           parsed, url.GetString(), static_cast<long long>(m_nLastCompletedMs), m_strPrevCompletedURL.GetString(),
           static_cast<long long>(m_nPrevCompletedMs));
    const CString primary = DeploymentValue("PrimaryHostLabel", kKeloPrimaryHostLabel);
    CString upper = url;
    upper.MakeUpper();
    CString primaryUpper = primary;
    primaryUpper.MakeUpper();
    if (url == m_strPrevCompletedURL && m_nLastCompletedMs - m_nPrevCompletedMs < kSameInvalidPageMs) {
        WebLog(1,
               "<OnDocumentCompleteExplorerContentBrowser> visited same invalid page in %d msec, so do not post "
               "message ID_CHANGESERVER",
               static_cast<int>(m_nLastCompletedMs - m_nPrevCompletedMs));
    } else if (!primaryUpper.IsEmpty() && upper.Find(primaryUpper) >= 0 && !m_bAlternativeHostTried) {
        m_bAlternativeHostTried = 1;
        const CString alternative = DeploymentValue("AlternativeHostLabel", kKeloAlternativeHostLabel);
        const int at = upper.Find(primaryUpper);
        const CString switched = url.Left(at) + alternative + url.Mid(at + primary.GetLength());
        const int hostStart = switched.Find("//") + 2;
        int hostEnd = switched.Find('/', hostStart);
        if (hostEnd < 0) hostEnd = switched.GetLength();
        const CString host = switched.Mid(hostStart, hostEnd - hostStart);
        m_objSetting.ChangeServer(host);
        WebLog(1, "<OnDocumentCompleteExplorerContentBrowser>try to connect %s", host.GetString());
        Reconnect();
    } else {
        // A server that answered (404, 500 ...) is named by its status after the prompt.
        m_nServerDialogCode = m_bNavigationError ? m_nNavigationStatus : 0;
        PostCommand(CMD_SERVER_DIALOG);
        m_bAlternativeHostTried = 0;
    }
}

void CZorvanDlg::OnDocumentCompleteExplorerContentBrowser(const void* document, const CString& strURL,
                                                          std::string_view pageUtf8, std::string_view contentType) {
    m_strPrevCompletedURL = m_strLastCompletedURL;
    m_nPrevCompletedMs = m_nLastCompletedMs;
    m_strLastCompletedURL = strURL;
    m_nLastCompletedMs = BrowserNowMs();
    if (!g_lpDisp || g_lpDisp != document) {
        WebLog(5, "OnDocumentCompleteExplorerContentBrowser !g_lpDisp || g_lpDisp != pDisp");
        return;
    }
    g_lpDisp = nullptr;
    g_bMainDlgOK = 1;

    m_objWebManager.SetWebServer(m_objSetting.m_strHomeServer);
    int parsed = 0;
    {
        std::lock_guard<std::mutex> hold(m_islandLock);  // the movie's workers read the page's values
        parsed = m_objWebManager.ParseHTMLDocument(pageUtf8, contentType);
    }
    if (parsed < 0) WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> ParseHTMLDocumnt Failed (Don't throw)");
    ReportUnreadableIsland(strURL, parsed);
    web::SetLoggedSessionId(m_objSystemProfile.GetSessionID());

    if (m_bIsFirstServerStart) {
        if (m_nSelectServerCount > 5) m_bIsFirstServerStart = 0;
        if (!m_bNavigationError && parsed != kNotALessonPage) {
            m_bIsFirstServerStart = 0;
        } else {
            ServerFallback(strURL, parsed);
            ++m_nSelectServerCount;
            m_bNavigationError = 0;
            m_nNavigationStatus = 0;
            return;
        }
    }
    m_bNavigationError = 0;
    m_nNavigationStatus = 0;

    if (m_objSystemProfile.IsNewSessionID()) {
        StartKeepAlive();
        if (m_bFirstSession) {
            m_bFirstSession = 0;
            if (m_objSetting.m_dwInitValue != CStudentPerformer::kSoundCheckMeasured) PostCommand(CMD_SOUND_CHECK);
        }
        m_objSystemProfile.m_nNewSessionID = 0;
    }
    SetWebButton();
    if (!m_objSystemProfile.m_strServerKey.IsEmpty() && m_objSystemProfile.m_strServerKey != m_objSetting.m_strServerKey) {
        WebLog(3, "<OnDocumentCompleteExplorerContentBrowser> Set ServerKey [%s] -> [%s]",
               m_objSetting.m_strServerKey.GetString(), m_objSystemProfile.m_strServerKey.GetString());
        m_objSetting.m_strServerKey = m_objSystemProfile.m_strServerKey;
    }
    CheckCourseList(strURL);
    // The bridge's workers read the learner from their own copy.
    if (m_pMovie) m_pMovie->SetUserName(m_objStudentProfile.GetStudentUserName());
    CreateUserWaveFolders();
    if (m_objTeacherProfile.GetTeacherPerformerType() != 0)
        m_objTeacherPerformer.SetShowingOption(m_objTeacherProfile.GetTeacherPerformerType());
    PlaceTeacherBrowser();
    if (DoWebAction() < 0) WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> DoWebAction Failed (Don't throw)");

    if (!m_objTeacherProfile.GetDownloadOWVFileURL().IsEmpty()) {
        if (m_bDownloadThreadBusy) {
            StartSentenceDownloadTimer();
        } else {
            DownloadTeacherSentence();
        }
    }
}

void CZorvanDlg::CheckCourseList(const CString& url) {
    const CString key = m_objSystemProfile.m_strServerKey;
    if (!m_bCourseListCheck || key.IsEmpty()) return;
    CString upper = url;
    upper.MakeUpper();
    CString domain = DeploymentValue("MakerDomain", kKeloMakerDomain);
    domain.MakeUpper();
    if (!domain.IsEmpty() && upper.Find(domain) >= 0) return;
    m_bCourseListCheck = 0;
    // One day of the week per installation, from its key.
    int sum = 0;
    for (int i = 0; i < key.GetLength(); ++i) sum += static_cast<signed char>(key[i]);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (sum % 5 + 1 != local.tm_wday) return;
    platform::UrlParts parts;
    if (!platform::SplitUrl(url, parts)) return;
    // The worker owns its text and touches nothing of the window.
    auto* text = new CString(parts.host + "/" + key);
    std::thread([text] { getServerCourseList(text); }).detach();
}

void CZorvanDlg::CreateUserWaveFolders() {
    // Saving is off unless this page turns it on.
    if (m_pMovie) m_pMovie->SetSaveUserWavFolder(CString());
    if (m_objSetting.m_strUserWaveFolder.IsEmpty()) return;
    const CString mode = m_objSystemProfile.GetMode();
    if (mode != "SelfTest" && mode != "Halvorn") return;
    // The user name and lesson id come from the page: each is made a safe file name.
    const CString user(platform::SafeFileName(m_objSystemProfile.m_strUserName.str()).c_str());
    const CString lesson(platform::SafeFileName(m_objSystemProfile.m_strLessonID.str()).c_str());
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const CString base = platform::WithTrailingSlash(m_objSetting.m_strUserWaveFolder);
    CString folder2;
    folder2.Format("%s%s/%s_%d_%d", base.GetString(), user.GetString(), lesson.GetString(),
                   (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday,
                   t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec);
    if (!platform::CreateFolders(folder2)) {
        WebLog(1, "Couldn't create new directory. %u %s ", 0u, folder2.GetString());
        return;
    }
    if (m_pMovie) m_pMovie->SetSaveUserWavFolder(folder2);
}

void CZorvanDlg::PlaceTeacherBrowser() {
    const wxPoint parking(m_skin.GetOutsideX(), m_skin.GetOutsideY());
    if (m_objTeacherProfile.GetTeacherCount() <= 0) {
        if (m_pTeacherBrowser) m_pTeacherBrowser->Place(parking.x, parking.y, 0, 0);
        if (wxWindow* logo = FindWindow(kLogo))
            logo->Move(m_skin.GetPosX(kTeacherBrowserItem), m_skin.GetPosY(kTeacherBrowserItem));
        ShowSmileClip(true);
        return;
    }
    if (wxWindow* combo = FindWindow(IDC_COMBO)) combo->Enable(m_objTeacherProfile.GetTeacherCount() != 1);
    if (wxWindow* logo = FindWindow(kLogo)) logo->Move(parking);
    ShowSmileClip(false);
    if (m_pTeacherBrowser)
        m_pTeacherBrowser->Place(m_skin.GetPosX(kTeacherBrowserItem), m_skin.GetPosY(kTeacherBrowserItem),
                                 m_skin.GetWidth(kTeacherBrowserItem), m_skin.GetHeight(kTeacherBrowserItem));
    CString intro = m_objTeacherProfile.GetTeacherWebContentURL();
    if (intro.IsEmpty() || intro == m_strTeacherIntroURL) return;
    m_strTeacherIntroURL = intro;
    CString upper = intro;
    upper.MakeUpper();
    const bool local = upper.Find("KELODEMO") >= 0 || upper.Find("./") >= 0 || upper.Find("LOCALFLASH") >= 0;
    if (local && intro.Find(':') < 0) {
        intro.Replace('\\', '/');
        // A local page that climbs out of the demo data folder is not shown.
        if (intro.Find("..") >= 0) {
            WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> teacher page [%s] leaves the demo folder",
                   intro.GetString());
            return;
        }
        intro = "file://" + platform::WithTrailingSlash(CZorvanSetting::GetDemoDataHomeFolder()) + intro;
    }
    if (m_pTeacherBrowser) m_pTeacherBrowser->Navigate(intro);
}

void CZorvanDlg::SetWebButton() {
    const CSystemProfile& p = m_objSystemProfile;
    const auto set = [this](int id, bool on) {
        if (CVCBmpButton* b = Button(id)) b->Enable(on);
    };
    set(IDC_HOME, p.GetWebButtonState(WEB_HOME) != 0);
    // Previous and Next stay on only when the browser allowed them already.
    set(IDC_PREVIOUS, p.GetWebButtonState(WEB_PREV) != 0 && Enabled(IDC_PREVIOUS));
    set(IDC_NEXT, p.GetWebButtonState(WEB_NEXT) != 0 && Enabled(IDC_NEXT));
    set(IDC_REFRESH, p.GetWebButtonState(WEB_REFRESH) != 0);
    set(IDC_STOP_LOADING, p.GetWebButtonState(WEB_STOP) != 0);
    set(IDC_SERVER, p.GetWebButtonState(WEB_SERVER) != 0);
    m_bAutoRec = p.GetWebButtonState(WEB_AUTORECORD);
    // STARTREC records only on a page that allows it.
    if (m_pMovie) m_pMovie->Handler().SetAutoRec(m_bAutoRec != 0);
    PlaceLevelBar(m_bAutoRec != 0);
}

void CZorvanDlg::DownloadTeacherSentence() {
    CString url = m_objTeacherProfile.GetDownloadOWVFileURL();
    CString classified = url;
    const int type = m_objWebManager.ParseURL(classified);
    if (type != CWebManager::URL_HTTP_OWV && type != CWebManager::URL_LOCAL_OWV)
        WebLog(1, "<OnTimer> Parse download OWV URL:[%s] failed", url.GetString());
    if (type == CWebManager::URL_LOCAL_OWV) url = m_objWebManager.m_strDownloadFile;
    m_strPendingURL = url;
    m_bDownloading = 1;
    OnPrivateCommand(CMD_BUSY_START, 0);
    OnPrivateCommand(CMD_BUSY_END, 0);
    m_bDownloading = 0;
    AfterSentenceLoaded(DownloadOWVFile(url));
}

void CZorvanDlg::AfterSentenceLoaded(int result) {
    if (result != 1) return;
    if (m_objTeacherPerformer.GetPlayOption() == 2)
        OnPrivateCommand(CMD_TEACHER_PLAY, 0);
    else
        SetupButtonAfterTeacherPlayStop();
}

void CZorvanDlg::OnPageButton(int id) {
    ILessonBrowser* browser = m_pContentBrowser;
    switch (id) {
        case IDC_PREVIOUS:
            if (browser) browser->GoBack();
            break;
        case IDC_NEXT:
            if (browser) browser->GoForward();
            break;
        case IDC_STOP_LOADING:
            if (browser) browser->Stop();
            break;
        case IDC_REFRESH:
            if (browser) browser->Reload();
            ResetScore();
            DisableRightButton();
            break;
        case IDC_HOME:
            Reconnect();
            WebLog(3, "<OnButtonHome> strConnectUrl = %s ", GetLastNavigation().GetString());
            break;
        case IDC_SERVER: {
            const CString home = m_objSetting.m_strHomeURL;
            const int slash = home.ReverseFind('/');
            if (slash > 0) NavigateExplorerContentBrowser(home.Left(slash) + "/LogoutAndBackToServerInit.aspx");
            break;
        }
        default:
            break;
    }
}

int CZorvanDlg::MovieSocketPort() const {
    return m_pMovie && m_pMovie->Handler().GetSocketProc() ? m_pMovie->Handler().GetSocketPort() : kDefaultSocketPort;
}

void CZorvanDlg::Reconnect() {
    // The connect URL carries the ports the movie bridge listens on.
    if (m_pMovie && m_pMovie->Handler().GetSocketPort() > 0)
        ConnectToServer(m_pMovie->Handler().GetSocketPort(), m_pMovie->Handler().GetSocketPortAllow(),
                        m_pMovie->Handler().GetSocketPortWeb());
    else
        ConnectToServer(kDefaultSocketPort, kDefaultPolicyPort, kDefaultWebPort);
}

int CZorvanDlg::ShowServerDlg() {
    CServerDlg dialog(m_skin.GetBitmap(kServerDialogImage), m_skin.GetWidth(kServerDialogImage),
                      m_skin.GetHeight(kServerDialogImage), true, m_pApp, this);
    dialog.m_strServerName = m_objSetting.m_strHomeServer;
    dialog.m_nCode = m_nServerDialogCode;
    m_nServerDialogCode = 0;
    m_dialogGate->Reset();
    if (m_onDialogShown)
        dialog.CallAfter([this, &dialog] {
            if (m_onDialogShown) m_onDialogShown(dialog);
        });
    const int answer = dialog.ShowModal();
    m_dialogGate->Set();
    if (answer != wxID_OK || dialog.m_strServerName.IsEmpty()) {
        WebLog(3, "<CZorvanDlg::ShowServerDlg> User cancels, ShowServer Dlg don't change url");
        return 0;
    }
    m_objSetting.ChangeServer(dialog.m_strServerName);
    Reconnect();
    WebLog(3, "<CZorvanDlg::ShowServerDlg> ShowServer Dlg strConnectUrl=%s", GetLastNavigation().GetString());
    return 1;
}
