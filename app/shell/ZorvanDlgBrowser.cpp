// The main window's web objects and page buttons: the web manager tied to the
// page's profiles and lists, the deployment's values, the page buttons, the
// web buttons a page allows, and the page's teacher sentence loaded into the
// teacher panel once the page has completed. The browser events themselves
// are CZorvanLessonPages'.
#include <climits>

#include "app/Deployment.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/shell/RegistryOperator.h"
#include "app/shell/ZorvanDlg.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "app/web/WebLog.h"
#include "platform/gui/QuitRequest.h"

using web::WebLog;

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
    web.SetRequestActionArray(&m_webActions.RequestActions());
    web.SetSystemProfile(&m_objSystemProfile);
    web.SetStudentProfile(&m_objStudentProfile);
    web.SetTeacherProfile(&m_objTeacherProfile);
    web.SetWebActionList(&m_objWebActionList);
    web.SetClientActionList(&m_objClientActionList);
    web.SetOralContestStore(&m_objOralContestStore);
    web.SetIslandDialogValues(&m_objIslandValues);
    web.SetDemoFolders(CZorvanSetting::GetDemoDataHomeFolder(), CZorvanSetting::GetDemoFlashHomeFolder());
    web.SetSupportAddress(DeploymentValue("SupportEmail", kKeloSupportEmail));
    m_pages.CreateTimers();
    // What a caller set before the window was made stays (tests take these requests themselves).
    if (!m_onServerDialog) m_onServerDialog = [this] { ShowServerDlg(); };
    m_pQuitSteps = std::make_unique<platform::QuitSteps>(*this, [this] { OnShutDown(); });
    // The score file lies in the program's private folder.
    if (!m_objFileManager.GetHomeDirectory().IsEmpty())
        m_webActions.ScoreFile().Open(m_objFileManager.GetHomeDirectory());
}

void CZorvanDlg::NavigateExplorerContentBrowser(const CString& strURL) {
    WebLog(3, "<NavigateExplorerContentBrowser> Url - [%s] ", strURL.GetString());
    Navigate(strURL);
}

void CZorvanDlg::PrepareLoadOWVFile() {
    if (!m_pages.MainPageShown()) return;
    DisableAllButton();
    if (m_objTeacherPerformer.HasRecording()) m_objTeacherPerformer.ResetWave();
    if (m_objStudentPerformer.HasRecording()) m_objStudentPerformer.ResetWave();
    ResetScore();
    Refresh();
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

void CZorvanDlg::OnKeepAliveTimer() { DoActionAPRenewSessionTimeStamp(); }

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
    DownloadOWVFile(url);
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
            // The server that did not answer cannot show its own page for choosing a server.
            if (m_pages.ServerUnanswered()) {
                ShowServerDlg();
                break;
            }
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

