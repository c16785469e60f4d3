// The main dialog's settings (read when the dialog starts, saved when it
// goes), the connect URL of the lesson server, Close and the window's run.
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/dialogs/VCBmpButton.h"
#include "app/shell/ZorvanDlg.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "audio/ErrorReport.h"
#include "controls/VCComm.h"
#include "engine/frontend/VamloEngine.h"
#include "platform/gui/QuitRequest.h"

namespace {

constexpr int kShutdownPollMs = 500;
constexpr int kEngineVersionBase = 10000;

}  // namespace

void CZorvanDlg::ReadSettings() {
    CZorvanSetting& s = m_objSetting;
    s.m_strVersion = kSettingVersion;
    s.m_strCtrlVer = kControlVersion;
    if (m_pApp) {
        s.SetUICulture(m_pApp->GetUICulture());
        s.m_strCultureName = m_pApp->GetLangCode();
    }
    if (s.HKLM_To_HKCU(kKeloRegistryKey) < 0)
        CErrorReport::LogInformation(3, "<OnInitDialog> no installed settings to copy");
    s.ReadAllSetting(kKeloRegistryKey);
    m_bSettingsRead = true;

    m_objLanguageOption.m_nEnPhonemeSystem = s.m_nPhoSys;
    m_objLanguageOption.m_nZhPhonemeSystem = s.m_nChinesePhonemeFormat;
    m_objLanguageOption.m_nEnSentenceFormat = s.m_nEnglishSentenceFormat;
    m_objLanguageOption.m_nZhScript = s.m_nChineseSentenceFormat;
    m_objLanguageOption.m_nJpPhonemeSystem = CLanguageOption::DISPLAY_ROMAJI;

    CErrorReport::LogInformation(5, "<OnInitDialog> Setting(CacheSize) = %d", int(s.m_nCacheSize));
    CErrorReport::LogInformation(5, "<OnInitDialog> Setting(InitValue) = %d", int(s.m_dwInitValue));
    CErrorReport::LogInformation(5, "<OnInitDialog> Setting(AverageValue) = %d", s.m_nAverageValue);
    CErrorReport::LogInformation(5, "<OnInitDialog> Setting(MeanValue) = %d", int(s.m_dwMeanValue));
    CErrorReport::LogInformation(5, "<OnInitDialog> Setting(PhoSys) = %d", s.m_nPhoSys);
    CErrorReport::LogInformation(5, "<OnInitDialog> Setting(ORNUVer) = %s", s.m_strORNUVer.GetString());
    CErrorReport::LogInformation(5, "<OnInitDialog> Setting(HomeURL) = %s", s.m_strHomeURL.GetString());
    m_strCurrentURL = s.m_strHomeURL;

    // The cache's size as last stored; a clean-up when it was never counted or is over the limit.
    m_objFileManager.SetCurrentCacheSize(s.m_nCacheSize);
    if (CFileManager::NeedsCleanUpAtStart(s.m_nCacheSize)) {
        CErrorReport::LogInformation(3, "<OnInitDialog> Cache cleaning .....(%d, %d)", int(s.m_nCacheSize),
                                     int(m_objFileManager.GetCacheLimitSize()));
        m_objFileManager.DoCleanUp();
    }
    // A finished sound check gives the learner panel the room's noise.
    if (s.m_dwInitValue == DWORD(CStudentPerformer::kSoundCheckMeasured) &&
        s.m_nAverageValue != CStudentPerformer::kNoiseNotMeasured)
        m_objStudentPerformer.SetBackgroundNoiseValue(static_cast<short>(s.m_nAverageValue));
    m_objStudentPerformer.SetVolumeCheckNoiseLevel(int(s.m_dwInitValue), int(s.m_dwMeanValue));
    m_bIsFirstButtonClick = s.m_dwHasShownTipForButtons ? 0 : 1;
    m_bIsFirstWordPlay = s.m_dwHasShownTipForWordPlay ? 0 : 1;
}

void CZorvanDlg::SaveSettings() {
    // Only what was read is saved, once; the engine versions need the engine data.
    if (!m_bSettingsRead || m_bSettingsSaved) return;
    if (m_engineThread.joinable()) m_engineThread.join();
    m_bSettingsSaved = true;
    CZorvanSetting& s = m_objSetting;
    s.m_nCacheSize = m_objFileManager.GetCurrentCacheSizeSetting();
    char version[64];
    std::snprintf(version, sizeof version, "%d.%d.%d", CVamloEngine::GetVersion() + kEngineVersionBase,
                  m_dict[0].GetVersion() + kEngineVersionBase, m_db[0].GetVersion() + kEngineVersionBase);
    s.m_strORNUVer = version;
    s.m_nPhoSys = m_objLanguageOption.m_nEnPhonemeSystem;
    s.m_nChinesePhonemeFormat = m_objLanguageOption.m_nZhPhonemeSystem;
    s.m_nEnglishSentenceFormat = m_objLanguageOption.m_nEnSentenceFormat;
    s.m_nChineseSentenceFormat = m_objLanguageOption.m_nZhScript;
    if (s.SaveAllSetting(kKeloRegistryKey) != 1)
        CErrorReport::LogInformation(1, "<CZorvanDlg::OnDestroy> settings not saved");
}

CString CZorvanDlg::GetConnectServerUrlWithSocket(const CString& strHomeUrl, const CString& strCmdLineArg,
                                                  int nSocketPort, int nSocketPortAllow, int nSocketPortWeb) {
    CString url;
    url.Format("%s&LaunchKeloArg=%s&SocketPort=%d&PPort=%d&WPort=%d", strHomeUrl.GetString(),
               strCmdLineArg.GetString(), nSocketPort, nSocketPortAllow, nSocketPortWeb);
    CErrorReport::LogInformation(3, "GetConnectServerUrlWithSocket [%s]", url.GetString());
    return url;
}

void CZorvanDlg::ConnectToServer(int nSocketPort, int nSocketPortAllow, int nSocketPortWeb) {
    // The movie's policy allows the server the window connects to: at start-up and after each server change.
    if (m_pMovie) m_pMovie->Handler().SetServer(m_objSetting.m_strHomeServer);
    char address[128] = {};
    CVCComm().GetMacAddr(address);
    // The command line is outside input: encoded, it cannot add or change query keys.
    const CString argument = CZorvanSetting::EncodeQueryValue(m_strCmdLineArg) + "&MAC=" + address;
    const CString url =
        GetConnectServerUrlWithSocket(m_objSetting.m_strHomeURL, argument, nSocketPort, nSocketPortAllow, nSocketPortWeb);
    Navigate(url);
    CErrorReport::LogInformation(3, "<OnInitDialog> strConnectUrl=%s", url.GetString());
}

void CZorvanDlg::Navigate(const CString& url) {
    m_strLastNavigation = url;
    if (m_pContentBrowser) m_pContentBrowser->Navigate(url);
    if (m_onNavigate) m_onNavigate(url);
}

void CZorvanDlg::OnButtonClose() {
    CErrorReport::LogInformation(3, "<CZorvanDlg::OnButtonClose> entered, bDictStart=%d, m_bAutoRec=%d, nCount=%d",
                                 int(m_engineThread.joinable()), m_bAutoRec, int(m_bClosing));
    if (m_bClosing || m_bShutDown) return;  // a second click, or one after a quit request, does nothing
    m_bClosing = true;
    // Closing never waits on the network: the downloads in flight end now.
    m_objWebManager.StopDownloads();
    // The movie's queued commands run first; the bridge then ends the window.
    if (m_pMovie && m_pMovie->RequestClose()) {
        if (CVCBmpButton* close = Button(IDC_CLOSE)) close->Enable(false);
        return;
    }
    EndMainDialog();
}

void CZorvanDlg::WaitForEngineData(int pollMs) {
    while (m_engineThread.joinable() && !IsEngineDataLoaded())
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
}

void CZorvanDlg::OnShutDown() {
    if (m_bShutDown) return;  // once: Close and a request to quit may both come
    m_bShutDown = true;
    // Also a request to quit (SIGTERM) comes here: the downloads in flight end now.
    m_objWebManager.StopDownloads();
    if (m_pMovie) m_pMovie->StopDownloads();
    // The engine data must be in before the settings take its versions.
    WaitForEngineData(kShutdownPollMs);
    // The server forgets the session: its record goes while the keep-alive runs.
    m_pages.EndSession();
    SaveSettings();
    // A dialog or box still running over the window (the movie's close came while a box was
    // open) would keep the window's loop from ending: they end as at a request to quit.
    if (wxDialog* over = platform::InnermostModalDialog(); over && over != this) platform::RequestQuit();
    if (IsModal()) {
        EndModal(wxID_OK);
        return;
    }
    Hide();
    // Run's loop ends once the dialogs running over it have ended.
    if (m_pRunLoop) m_pRunLoop->ScheduleExit();
}

void CZorvanDlg::Run() {
    if (platform::QuitRequested() || !Create()) return;
    if (m_bShutDown) return;  // ended while it started
    wxGUIEventLoop loop;
    m_pRunLoop = &loop;
    loop.Run();
    m_pRunLoop = nullptr;
}
