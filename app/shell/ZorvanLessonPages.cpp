// The main window's side of the lesson pages (CZorvanLessonPages): before
// and after each navigation of the content browser, the reading of each
// completed page, the fall-back to another server and the keep-alive timer.
#include "app/shell/ZorvanLessonPages.h"

#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "app/Deployment.h"
#include "app/dialogs/MessageCode.h"
#include "app/dialogs/ServerDlg.h"
#include "app/dialogs/VCBmpButton.h"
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

// ParseHTMLDocument's result that keeps a page from counting as the first good answer of a server.
// Cast to int it is negative, so DocumentComplete also logs it as a failed parse.
constexpr int kNotALessonPage = static_cast<int>(0xF00007EA);
constexpr BYTE kServerDialogImage = 74;

// The steady clock does not jump when the system time is changed. The value serves only for the
// gap between two completed pages, not as a time of day.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A null or empty part counts as absent. The match is case-sensitive, so BeforeNavigate passes
// upper-cased arguments together with upper-case keys.
bool Contains(const CString& text, const char* part) { return part && *part && text.Find(part) >= 0; }

}  // namespace

// Only a reference is kept, and the timer handlers go through it, so the dialog must outlive this
// object.
CZorvanLessonPages::CZorvanLessonPages(CZorvanDlg& dialog) : m_dlg(dialog) {}

CZorvanLessonPages::~CZorvanLessonPages() = default;

// Creates both timers without starting them: StartKeepAlive starts the first, BeforeNavigate the
// second. The other methods test the pointers, so they may also run before this call or after
// DeleteTimers.
void CZorvanLessonPages::CreateTimers() {
    m_pKeepAliveTimer = std::make_unique<wxTimer>();
    m_pKeepAliveTimer->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_dlg.OnKeepAliveTimer(); });
    m_pNavigateTimer = std::make_unique<wxTimer>();
    // The pending URL is read when the timer fires, not when it is started. By then BeforeNavigate
    // has returned and released its guard, which would have refused a navigation made from inside
    // it.
    m_pNavigateTimer->Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { m_dlg.NavigateExplorerContentBrowser(m_dlg.m_strPendingURL); });
}

// EndSession must come first: without the keep-alive timer it takes the session as ended and
// removes no record on the server.
void CZorvanLessonPages::DeleteTimers() {
    m_pKeepAliveTimer.reset();
    m_pNavigateTimer.reset();
}

// A running keep-alive timer is the sign of an open session. Stopping it makes a second call do
// nothing, and a session whose timer was never started has no record removed here.
void CZorvanLessonPages::EndSession() {
    if (m_pKeepAliveTimer && m_pKeepAliveTimer->IsRunning()) {
        m_dlg.DoActionAPRemoveRecordInSessionTimeStamp();
        m_pKeepAliveTimer->Stop();
    }
}

// Returns true when the browser may load the page itself, and false when the navigation is refused
// or taken over by the timer or the download thread. Clips are parked and pop-ups hidden in either
// case, even if the request is then refused.
bool CZorvanLessonPages::BeforeNavigate(const CString& strURL) {
    m_dlg.ParkClips();
    if (m_dlg.m_pNoisyDlg) m_dlg.m_pNoisyDlg->Hide();
    if (m_dlg.m_pPardonDlg) m_dlg.m_pPardonDlg->Hide();
    if (m_dlg.m_pPopSound) m_dlg.m_pPopSound->Hide();
    m_dlg.KillHintTimers();
    // This return stands before the guard is set, so a nested call that is refused here does not
    // clear the guard of the outer call.
    if (m_dlg.m_bDownloadThreadBusy || m_bNavigationGuard || m_dlg.m_bDownloading) return false;
    m_bNavigationGuard = 1;
    // Clears the guard on each return below, so no path can leave later navigations blocked.
    struct GuardReset {
        std::atomic<int>& guard;
        ~GuardReset() { guard = 0; }
    } reset{m_bNavigationGuard};
    // Leaving the page is refused while either performer plays or the learner's recording runs or
    // is still stopping.
    if (m_dlg.m_objTeacherPerformer.IsPlaying() || m_dlg.m_objStudentPerformer.IsPlaying() ||
        m_dlg.m_objStudentPerformer.IsRecording() || m_dlg.IsStudentStopping())
        return false;

    CString url = strURL;
    // The searches below need one letter case. strURL keeps its own case and is what
    // m_strCurrentURL gets at the end.
    url.MakeUpper();
    WebLog(3, "OnBeforeNavigate2ExplorerContentBrowser - [%s]", url.GetString());
    // The page asks for client data through a placeholder in its URL. This navigation is cancelled
    // and the filled-in URL follows from the timer; it no longer holds the placeholder, so the
    // second pass goes on to the checks below.
    if (url.Find("__KELOINFO__") >= 0) {
        CString clientData;
        clientData.Format(
            "Resolution=%s&CultureName=%s&ContentProvider=&MediaLocation=&Version=%s&KeloInstalled=%d"
            "&LaunchKeloArg=&SocketPort=%d",
            m_dlg.m_pApp ? m_dlg.m_pApp->GetResolutionString().GetString() : "",
            m_dlg.m_pApp ? m_dlg.m_pApp->GetResCulture().GetString() : "", CZorvanDlg::kSettingVersion,
            m_dlg.m_objSetting.m_strHomeDirectory.IsEmpty() ? 0 : 1, m_dlg.MovieSocketPort());
        m_dlg.m_strPendingURL = url;
        m_dlg.m_strPendingURL.Replace("__KELOINFO__", clientData);
        if (m_pNavigateTimer) m_pNavigateTimer->StartOnce(CZorvanDlg::kNavigateDelayMs);
        return false;
    }
    const int args = url.Find(".OWV?");
    if (args > 0) {
        const CString arguments = url.Mid(args + 5);
        CLanguageOption& o = m_dlg.m_objLanguageOption;
        // An option changes only if its key is present. Should both values of a pair appear, the
        // later test wins, so ZH_CN beats ZH_TW. SaveSettings stores the resulting options when
        // the dialog ends.
        if (Contains(arguments, "SENTENCEFORMAT=ZH_TW")) o.m_nZhScript = CLanguageOption::SCRIPT_TRADITIONAL;
        if (Contains(arguments, "SENTENCEFORMAT=ZH_CN")) o.m_nZhScript = CLanguageOption::SCRIPT_SIMPLIFIED;
        if (Contains(arguments, "SENTENCEFORMAT=EN_EN")) o.m_nEnSentenceFormat = 0;
        if (Contains(arguments, "PHONEMEFORMAT=ZH_BPMF"))
            o.m_nZhPhonemeSystem = CLanguageOption::DISPLAY_BPMF;
        if (Contains(arguments, "PHONEMEFORMAT=ZH_PINYIN"))
            o.m_nZhPhonemeSystem = CLanguageOption::DISPLAY_PINYIN;
        if (Contains(arguments, "PHONEMEFORMAT=EN_DJ")) o.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_DJ;
        if (Contains(arguments, "PHONEMEFORMAT=EN_KK")) o.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_KK;
        url = url.Left(args + 4);
        WebLog(3, "OnBeforeNavigate2ExplorerContentBrowser - Argc - [%s] [%s]", url.GetString(),
               arguments.GetString());
        m_dlg.m_objFileManager.ForgetCurrent();
    }
    // ParseURL gets a copy, so url stays as it is for the pending download and the button test,
    // whatever happens to the argument.
    CString classified = url;
    const int type = m_dlg.m_objWebManager.ParseURL(classified);
    if (type == CWebManager::URL_HTTP_OWV || type == CWebManager::URL_LOCAL_OWV) {
        // The pending URL must be set before the thread starts. A local lesson takes its path from
        // the web manager instead of the URL.
        m_dlg.m_strPendingURL =
            type == CWebManager::URL_LOCAL_OWV ? m_dlg.m_objWebManager.m_strDownloadFile : url;
        m_dlg.StartDownloadThread();
        return false;
    }
    m_dlg.m_objFileManager.ForgetCurrent();
    // Asks only if the learner goes on without a recording that the page requires. The guard is
    // still set while the box is open, so a navigation arriving meanwhile is refused at the top.
    if (url.Find("NEXTBUTTON") >= 0 && m_dlg.m_objStudentProfile.m_nRecordRequired == 1 &&
        !m_dlg.m_objStudentPerformer.HasRecording()) {
        const CString question =
            m_dlg.String(1005, "You will receive no score for this sentence.\nDo you still want to skip?\n");
        const int answer =
            platform::MessageBox(question, m_dlg.m_pApp ? m_dlg.m_pApp->GetMsgTitle() : CString("Kelo"),
                                 MB_YESNO | MB_ICONQUESTION | MB_APPLOOK);
        if (answer != IDYES) return false;  // the message dialog's 100 is Yes
    }
    // Reached only by a navigation the browser will carry out; the refused and taken-over ones
    // leave the current URL unchanged.
    m_dlg.m_strCurrentURL = strURL;
    m_dlg.PrepareLoadOWVFile();
    return true;
}

// Keeps the first document seen since g_lpDisp was last cleared; later ones, such as those of
// frames, do not replace it. DocumentComplete reads the page only for this document and then
// clears the pointer.
void CZorvanLessonPages::NavigateComplete(const void* document) {
    WebLog(5, "OnNavigateComplete2ExplorerContentBrowser");
    if (!g_lpDisp) g_lpDisp = document;
}

void CZorvanLessonPages::ReportUnreadableIsland(const CString& url, int parsed) {
    // A page without lesson data is an ordinary page; one whose lesson data is broken says so.
    if (parsed >= 0 || parsed == web::kErrNoIsland || parsed == web::kErrNotHtml) return;
    CString code;
    // The cast shows the negative result as its 32-bit pattern: -1 would read 0xFFFFFFFF.
    code.Format("0x%08X", static_cast<unsigned>(parsed));
    WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> the lesson data of [%s] cannot be read (%s)",
           url.Left(2047).GetString(), code.GetString());
    if (m_dlg.m_pContentBrowser)
        m_dlg.m_pContentBrowser->ShowStatus(WithCode(
            "Kelo cannot read the lesson data of this page, so there is nothing to practise here.", code));
}

// Only records the error. DocumentComplete acts on it when the page completes and then clears both
// fields; a status of 0 there means that no HTTP answer came.
void CZorvanLessonPages::NavigateError(const CString& strURL, int nStatus) {
    // At most 2,047 bytes of the URL reach the log.
    WebLog(1, "OnNaviageErrorExplorerContentBrowser - [%s] status [%d]", strURL.Left(2047).GetString(),
           nStatus);
    m_bNavigationError = 1;
    m_nNavigationStatus = nStatus;
}

void CZorvanLessonPages::ReportServerUnanswered(const CString& url) {
    // The server is named from the failed URL, with its port; the stored home server stands in
    // when the URL cannot be split.
    platform::UrlParts parts;
    const CString server =
        platform::SplitUrl(url, parts) ? platform::HostWithPort(parts) : m_dlg.m_objSetting.m_strHomeServer;
    WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> the server [%s] did not answer",
           server.Left(255).GetString());
    // The server button works on this page: it opens the server dialog (the server's own page cannot come).
    if (CVCBmpButton* button = m_dlg.Button(CZorvanDlg::IDC_SERVER)) button->Enable(true);
    if (m_dlg.m_pContentBrowser)
        m_dlg.m_pContentBrowser->ShowStatus(
            "The Kelo server " + server.Left(255) +
            " did not answer. Please check your Internet connection and try "
            "again, or press the server button (the globe) to choose another server.");
}

// The old timer is stopped first, so the interval of the new session replaces it. An interval of 0
// or less leaves the timer stopped, and EndSession then has nothing to end.
void CZorvanLessonPages::StartKeepAlive() {
    if (m_pKeepAliveTimer && m_pKeepAliveTimer->IsRunning()) m_pKeepAliveTimer->Stop();
    m_nKeepAliveMs = CZorvanDlg::KeepAliveMs(m_dlg.m_objSystemProfile.GetSessionControlTimeInterval());
    if (m_nKeepAliveMs > 0 && m_pKeepAliveTimer && !m_pKeepAliveTimer->Start(m_nKeepAliveMs))
        WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> Set timer failed");
}

// Chooses one of three answers to a bad page: nothing if the same page has just failed, one
// automatic switch from the primary to the alternative host, or the server dialog.
// DocumentComplete must have shifted the last and previous page values before this call.
void CZorvanLessonPages::ServerFallback(const CString& url, int parsed) {
    WebLog(1,
           "<OnDocumentCompleteExplorerContentBrowser> document not found or not a valid VessaWeb page! "
           "(%d) [%s] %lld [%s] %lld",
           parsed, url.GetString(), static_cast<long long>(m_nLastCompletedMs),
           m_strPrevCompletedURL.GetString(), static_cast<long long>(m_nPrevCompletedMs));
    const CString primary = CZorvanDlg::DeploymentValue("PrimaryHostLabel", kKeloPrimaryHostLabel);
    CString upper = url;
    upper.MakeUpper();
    CString primaryUpper = primary;
    primaryUpper.MakeUpper();
    // A page that fails again at once would otherwise bring up the dialog over and over.
    if (url == m_strPrevCompletedURL &&
        m_nLastCompletedMs - m_nPrevCompletedMs < CZorvanDlg::kSameInvalidPageMs) {
        WebLog(
            1,
            "<OnDocumentCompleteExplorerContentBrowser> visited same invalid page in %d msec, so do not post "
            "message ID_CHANGESERVER",
            static_cast<int>(m_nLastCompletedMs - m_nPrevCompletedMs));
    } else if (!primaryUpper.IsEmpty() && upper.Find(primaryUpper) >= 0 && !m_bAlternativeHostTried) {
        // Set before Reconnect, so that if the alternative fails as well the next call goes to the
        // dialog. The dialog branch clears it, which allows the switch again later.
        m_bAlternativeHostTried = 1;
        const CString alternative =
            CZorvanDlg::DeploymentValue("AlternativeHostLabel", kKeloAlternativeHostLabel);
        const int at = upper.Find(primaryUpper);
        const CString switched = url.Left(at) + alternative + url.Mid(at + primary.GetLength());
        const int hostStart = switched.Find("//") + 2;
        int hostEnd = switched.Find('/', hostStart);
        // A URL without a path has no slash after the host, so the host runs to the end.
        if (hostEnd < 0) hostEnd = switched.GetLength();
        const CString host = switched.Mid(hostStart, hostEnd - hostStart);
        m_dlg.m_objSetting.ChangeServer(host);
        WebLog(1, "<OnDocumentCompleteExplorerContentBrowser>try to connect %s", host.GetString());
        m_dlg.Reconnect();
    } else {
        // A server that answered (404, 500 ...) is named by its status after the prompt.
        m_nServerDialogCode = m_bNavigationError ? m_nNavigationStatus : 0;
        // ShowServerDlg takes its code from m_nServerDialogCode, so that field is filled before
        // the command is posted.
        m_dlg.PostCommand(CZorvanDlg::CMD_SERVER_DIALOG);
        m_bAlternativeHostTried = 0;
    }
}

// The order matters: the page is parsed first, because the session, key, teacher and download
// steps all read values from the profiles. A bad page during the first server start ends in the
// fall-back and skips those steps.
void CZorvanLessonPages::DocumentComplete(const void* document, const CString& strURL,
                                          std::string_view pageUtf8, std::string_view contentType) {
    // Shifted for each completed document, even one ignored below, so the previous values always
    // belong to the document completed just before this one.
    m_strPrevCompletedURL = m_strLastCompletedURL;
    m_nPrevCompletedMs = m_nLastCompletedMs;
    m_strLastCompletedURL = strURL;
    m_nLastCompletedMs = NowMs();
    if (!g_lpDisp || g_lpDisp != document) {
        WebLog(5, "OnDocumentCompleteExplorerContentBrowser !g_lpDisp || g_lpDisp != pDisp");
        return;
    }
    // Cleared so that NavigateComplete can take the first document of the next navigation.
    g_lpDisp = nullptr;
    g_bMainDlgOK = 1;

    m_dlg.m_objWebManager.SetWebServer(m_dlg.m_objSetting.m_strHomeServer);
    int parsed = 0;
    {
        std::lock_guard<std::mutex> hold(m_dlg.m_islandLock);  // the movie's workers read the page's values
        // The page writes the window's three page flags; a page whose reading
        // stops before them leaves them as they are.
        web::IslandDialogValues& values = m_dlg.m_objIslandValues;
        values.nRecordLocked = m_dlg.m_bRecordDisabled;
        values.nMouseWordSelection = m_dlg.m_bWordSelection;
        values.nRecordingFinished = m_dlg.m_bRecordFinished;
        parsed = m_dlg.m_objWebManager.ParseHTMLDocument(pageUtf8, contentType);
        m_dlg.m_bRecordDisabled = values.nRecordLocked;
        m_dlg.m_bWordSelection = values.nMouseWordSelection;
        m_dlg.m_bRecordFinished = values.nRecordingFinished;
    }
    // A failed parse is only logged here, and the steps below still run. Only the first-start
    // check can turn the page away.
    if (parsed < 0)
        WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> ParseHTMLDocumnt Failed (Don't throw)");
    ReportUnreadableIsland(strURL, parsed);
    web::SetLoggedSessionId(m_dlg.m_objSystemProfile.GetSessionID());

    if (m_bIsFirstServerStart) {
        // Ends the automatic fall-back after repeated failures. The page at hand still goes
        // through the test below; it is the bad pages after it that no longer reach
        // ServerFallback.
        if (m_nSelectServerCount > 5) m_bIsFirstServerStart = 0;
        // Any other parse result, even a negative one, counts as an answer from the server as long
        // as the navigation itself had no error.
        if (!m_bNavigationError && parsed != kNotALessonPage) {
            m_bIsFirstServerStart = 0;
        } else {
            // The first page of a server that did not answer says so too, under the server dialog.
            m_bServerUnanswered = m_bNavigationError && m_nNavigationStatus == 0;
            if (m_bServerUnanswered) ReportServerUnanswered(strURL);
            ServerFallback(strURL, parsed);
            ++m_nSelectServerCount;
            // Cleared only after ServerFallback, which reads both fields to choose the dialog's
            // code.
            m_bNavigationError = 0;
            m_nNavigationStatus = 0;
            return;
        }
    }
    // A server that did not answer at all (no HTTP status) shows WebKit's error page.
    m_bServerUnanswered = m_bNavigationError && m_nNavigationStatus == 0;
    // The outcome is already kept in m_bServerUnanswered, so an old error cannot be charged to the
    // next page.
    m_bNavigationError = 0;
    m_nNavigationStatus = 0;

    if (m_dlg.m_objSystemProfile.IsNewSessionID()) {
        StartKeepAlive();
        if (m_bFirstSession) {
            m_bFirstSession = 0;
            // The sound check is offered once, with the first session, and only if no earlier
            // check was measured.
            if (m_dlg.m_objSetting.m_dwInitValue != CStudentPerformer::kSoundCheckMeasured)
                m_dlg.PostCommand(CZorvanDlg::CMD_SOUND_CHECK);
        }
        // Marks the session as handled, so further pages of the same session do not restart the
        // keep-alive timer.
        m_dlg.m_objSystemProfile.m_nNewSessionID = 0;
    }
    m_dlg.SetWebButton();
    // Comes after SetWebButton, so that call cannot undo the enabling of the server button.
    if (m_bServerUnanswered) ReportServerUnanswered(strURL);
    // A page without a key leaves the stored one in place.
    if (!m_dlg.m_objSystemProfile.m_strServerKey.IsEmpty() &&
        m_dlg.m_objSystemProfile.m_strServerKey != m_dlg.m_objSetting.m_strServerKey) {
        WebLog(3, "<OnDocumentCompleteExplorerContentBrowser> Set ServerKey [%s] -> [%s]",
               m_dlg.m_objSetting.m_strServerKey.GetString(),
               m_dlg.m_objSystemProfile.m_strServerKey.GetString());
        m_dlg.m_objSetting.m_strServerKey = m_dlg.m_objSystemProfile.m_strServerKey;
    }
    CheckCourseList(strURL);
    // The bridge's workers read the learner from their own copy.
    if (m_dlg.m_pMovie) m_dlg.m_pMovie->SetUserName(m_dlg.m_objStudentProfile.GetStudentUserName());
    CreateUserWaveFolders();
    if (m_dlg.m_objTeacherProfile.GetTeacherPerformerType() != 0)
        m_dlg.m_objTeacherPerformer.SetShowingOption(m_dlg.m_objTeacherProfile.GetTeacherPerformerType());
    PlaceTeacherBrowser();
    if (m_dlg.DoWebAction() < 0)
        WebLog(1, "<OnDocumentCompleteExplorerContentBrowser> m_dlg.DoWebAction Failed (Don't throw)");

    if (!m_dlg.m_objTeacherProfile.GetDownloadOWVFileURL().IsEmpty()) {
        // While the download thread is busy the teacher's sentence is put off to a timer instead
        // of being fetched now.
        if (m_dlg.m_bDownloadThreadBusy) {
            m_dlg.StartSentenceDownloadTimer();
        } else {
            m_dlg.DownloadTeacherSentence();
        }
    }
}

// Runs at most once for this object: the first page that has a server key and lies outside the
// maker's domain uses up the check, whether or not today is the day. Pages before that leave it
// pending.
void CZorvanLessonPages::CheckCourseList(const CString& url) {
    const CString key = m_dlg.m_objSystemProfile.m_strServerKey;
    if (!m_bCourseListCheck || key.IsEmpty()) return;
    CString upper = url;
    upper.MakeUpper();
    CString domain = CZorvanDlg::DeploymentValue("MakerDomain", kKeloMakerDomain);
    domain.MakeUpper();
    if (!domain.IsEmpty() && upper.Find(domain) >= 0) return;
    m_bCourseListCheck = 0;
    // One day of the week per installation, from its key.
    int sum = 0;
    // The cast gives bytes above 127 the same sign on each platform, so a key leads to the same
    // day everywhere.
    for (int i = 0; i < key.GetLength(); ++i) sum += static_cast<signed char>(key[i]);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // For a plain ASCII key the day is 1 to 5, Monday to Friday in tm_wday. Key "AB" sums to 65 +
    // 66 = 131, 131 % 5 is 1, so its day is 2, Tuesday.
    if (sum % 5 + 1 != local.tm_wday) return;
    platform::UrlParts parts;
    if (!platform::SplitUrl(url, parts)) return;
    // The worker owns its text and touches nothing of the window.
    auto* text = new CString(platform::HostWithPort(parts) + "/" + key);
    std::thread([text] { getServerCourseList(text); }).detach();
}

void CZorvanLessonPages::CreateUserWaveFolders() {
    // Saving is off unless this page turns it on.
    if (m_dlg.m_pMovie) m_dlg.m_pMovie->SetSaveUserWavFolder(CString());
    if (m_dlg.m_objSetting.m_strUserWaveFolder.IsEmpty()) return;
    const CString mode = m_dlg.m_objSystemProfile.GetMode();
    // The comparison is case-sensitive; in any other mode saving stays off, as set at the top.
    if (mode != "SelfTest" && mode != "Halvorn") return;
    // The user name and lesson id come from the page: each is made a safe file name.
    const CString user(platform::SafeFileName(m_dlg.m_objSystemProfile.m_strUserName.str()).c_str());
    const CString lesson(platform::SafeFileName(m_dlg.m_objSystemProfile.m_strLessonID.str()).c_str());
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const CString base = platform::WithTrailingSlash(m_dlg.m_objSetting.m_strUserWaveFolder);
    CString folder2;
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The time is one number
    // without a leading zero: 14:07:09 gives 140709 and 09:05:03 gives 90503.
    folder2.Format("%s%s/%s_%d_%d", base.GetString(), user.GetString(), lesson.GetString(),
                   (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday,
                   t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec);
    // On failure the movie keeps the empty folder set at the top, so it is never given a folder
    // that could not be created.
    if (!platform::CreateFolders(folder2)) {
        WebLog(1, "Couldn't create new directory. %u %s ", 0u, folder2.GetString());
        return;
    }
    if (m_dlg.m_pMovie) m_dlg.m_pMovie->SetSaveUserWavFolder(folder2);
}

// The logo and the teacher browser share one place in the skin: whichever is not needed is moved
// to the parking position outside the window.
void CZorvanLessonPages::PlaceTeacherBrowser() {
    const wxPoint parking(m_dlg.m_skin.GetOutsideX(), m_dlg.m_skin.GetOutsideY());
    if (m_dlg.m_objTeacherProfile.GetTeacherCount() <= 0) {
        if (m_dlg.m_pTeacherBrowser) m_dlg.m_pTeacherBrowser->Place(parking.x, parking.y, 0, 0);
        if (wxWindow* logo = m_dlg.FindWindow(CZorvanDlg::kLogo))
            logo->Move(m_dlg.m_skin.GetPosX(CZorvanDlg::kTeacherBrowserItem),
                       m_dlg.m_skin.GetPosY(CZorvanDlg::kTeacherBrowserItem));
        m_dlg.ShowSmileClip(true);
        return;
    }
    // With a single teacher there is nothing to choose, so the box is disabled.
    if (wxWindow* combo = m_dlg.FindWindow(CZorvanDlg::IDC_COMBO))
        combo->Enable(m_dlg.m_objTeacherProfile.GetTeacherCount() != 1);
    if (wxWindow* logo = m_dlg.FindWindow(CZorvanDlg::kLogo)) logo->Move(parking);
    m_dlg.ShowSmileClip(false);
    if (m_dlg.m_pTeacherBrowser)
        m_dlg.m_pTeacherBrowser->Place(m_dlg.m_skin.GetPosX(CZorvanDlg::kTeacherBrowserItem),
                                       m_dlg.m_skin.GetPosY(CZorvanDlg::kTeacherBrowserItem),
                                       m_dlg.m_skin.GetWidth(CZorvanDlg::kTeacherBrowserItem),
                                       m_dlg.m_skin.GetHeight(CZorvanDlg::kTeacherBrowserItem));
    CString intro = m_dlg.m_objTeacherProfile.GetTeacherWebContentURL();
    if (intro.IsEmpty() || intro == m_strTeacherIntroURL) return;
    // Remembered as the page gave it, before the local path is rewritten, because the test above
    // compares the raw form. A page refused below is remembered too, so it is not logged again
    // while the URL stays the same.
    m_strTeacherIntroURL = intro;
    CString upper = intro;
    upper.MakeUpper();
    const bool local = upper.Find("KELODEMO") >= 0 || upper.Find("./") >= 0 || upper.Find("LOCALFLASH") >= 0;
    // A colon means the address already has a scheme, so it is used unchanged even if it contains
    // one of the local names. "KELODEMO\a.htm" has none: it becomes "KELODEMO/a.htm" and is put
    // under the demo data folder.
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
    if (m_dlg.m_pTeacherBrowser) m_dlg.m_pTeacherBrowser->Navigate(intro);
}

// Returns 1 once the server is changed and the reconnection started, and 0 if the user cancels,
// the name is empty or ChangeServer does not accept it.
int CZorvanLessonPages::ShowServerDlg() {
    CServerDlg dialog(m_dlg.m_skin.GetBitmap(kServerDialogImage), m_dlg.m_skin.GetWidth(kServerDialogImage),
                      m_dlg.m_skin.GetHeight(kServerDialogImage), true, m_dlg.DialogHost(), &m_dlg);
    dialog.m_strServerName = m_dlg.m_objSetting.m_strHomeServer;  // with its port
    // Only a server whose lesson address can be stored whole is taken.
    dialog.m_checkServer = [this](const CString& address) {
        CString problem;
        // Only the problem text matters here, not the URL; it stays empty when nothing is wrong
        // with the address.
        m_dlg.m_objSetting.StoredUrlWithServer(address, &problem);
        return problem;
    };
    dialog.m_nCode = m_nServerDialogCode;
    // Used up by this showing, so a later opening of the dialog does not repeat an old status.
    m_nServerDialogCode = 0;
    m_dlg.m_dialogGate->Reset();
    // CallAfter runs the callback from the dialog's own event loop, once ShowModal is under way.
    // The reference to the local dialog holds because ShowModal does not return before the dialog
    // ends.
    if (m_dlg.m_onDialogShown)
        dialog.CallAfter([this, &dialog] {
            if (m_dlg.m_onDialogShown) m_dlg.m_onDialogShown(dialog);
        });
    const int answer = dialog.ShowModal();
    // Stands before the answer is tested, so the gate opens again after a cancel as well.
    m_dlg.m_dialogGate->Set();
    if (answer != IDOK || dialog.m_strServerName.IsEmpty()) {  // the dialog ends with its own IDOK
        WebLog(3, "<CZorvanDlg::ShowServerDlg> User cancels, ShowServer Dlg don't change url");
        return 0;
    }
    // The setting must hold the new server before Reconnect, which would otherwise go back to the
    // old one.
    if (m_dlg.m_objSetting.ChangeServer(dialog.m_strServerName) != 1) return 0;
    m_dlg.Reconnect();
    WebLog(3, "<CZorvanDlg::ShowServerDlg> ShowServer Dlg strConnectUrl=%s",
           m_dlg.GetLastNavigation().GetString());
    return 1;
}
