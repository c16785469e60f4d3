// The teacher sentence of a voice-file URL: found in the cache or the
// temporary folder, or downloaded, then opened (loaded and analysed) in the
// teacher panel and kept in the cache. Deciding, opening and telling the
// learner run on the UI thread; the transfer runs on the web manager's
// transfer runner, its result posted back. A sentence that
// arrives while the engine data is still loading waits for it: opening it
// earlier would fail and report the sentence as not found.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <thread>

#include "app/dialogs/MessageCode.h"
#include "app/shell/ZorvanDlg.h"
#include "app/web/WebLog.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

using web::WebLog;

namespace {

constexpr int kEngineDataPollMs = 50;

// Transfers call it on their workers.
CString WithRandomNumber(const CString& url) {
    thread_local std::mt19937 random(static_cast<unsigned>(std::time(nullptr)) ^
                                     static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    CString text;
    text.Format("%s?random_number=%d", url.GetString(), static_cast<int>(random() % 32768));
    return text;
}

}  // namespace

bool CZorvanDlg::BeginSentence(const CString& url, SentenceLoad& load) {
    load.url = url;
    load.found = m_objFileManager.CheckFileExistence(url, load.location, load.cacheName);
    load.local = m_objFileManager.IsLocal();
    if (load.found < 0 || (load.local && load.found != 1 && load.found != 2)) {
        WebLog(1, "<DownloadOWVFile:URL> [%s] not found (%d)", url.GetString(), load.found);
        load.result = -1;
        return false;
    }
    if (load.found == 2) {  // already in the teacher panel
        load.result = 1;
        return false;
    }
    PrepareLoadOWVFile();
    if (load.found == 0) {
        load.needDownload = true;
        return true;
    }
    OnPrivateCommand(CMD_ANALYSIS_CURSOR, 0);
    WaitForEngineData(kEngineDataPollMs);
    if (OpenTeacher(load.location) == 1) {
        load.result = FinishSentence(load, SentenceFetch());
        return false;
    }
    OnPrivateCommand(CMD_ANALYSIS_CURSOR_END, 0);
    WebLog(1, "<DownloadOWVFile:URL> Open (%s) failed. [%d]", load.location.GetString(), load.found);
    if (load.local) {
        load.result = -1;
        return false;
    }
    // A cached or waiting file that no longer opens is fetched again.
    std::remove(load.location.GetString());
    load.code = load.found == 1 ? 1 : 2;
    load.needDownload = true;
    return true;
}

CZorvanDlg::SentenceFetch CZorvanDlg::FetchSentence(CWebManager& web, const SentenceLoad& load,
                                                    const web::TransferScope& scope) {
    // Both tries share the sentence's deadline: the second gets what the first left.
    const auto bounds = [&scope] {
        CWebManager::DownloadBounds b;
        b.maxSec = std::max(1, scope.LeftMs() / 1000);
        return b;
    };
    SentenceFetch fetch;
    const CString first = WithRandomNumber(load.url);
    if (web.GetDownloadFile(first, load.location, bounds()) == 1) {
        fetch.fetched = true;
        return fetch;
    }
    fetch.firstFailedUrl = first;
    if (scope.Over()) return fetch;
    fetch.fetched = web.GetInternetDownloadFile(WithRandomNumber(load.url), load.location, bounds()) == 1;
    return fetch;
}

int CZorvanDlg::FinishSentence(SentenceLoad& load, const SentenceFetch& fetch) {
    if (load.needDownload) {
        OnPrivateCommand(CMD_DOWNLOAD_CURSOR_END, 0);
        if (m_objWebManager.DownloadsStopped()) {
            // The window closes: nothing more to tell.
            std::remove(load.location.GetString());
            m_objFileManager.ForgetCurrent();
            return -1;
        }
        // The first try's failure is told as it always was, before the second try's outcome.
        if (!fetch.firstFailedUrl.IsEmpty())
            platform::MessageBox(m_objWebManager.DownloadFailureText(fetch.firstFailedUrl), "Kelo",
                                 MB_OK | MB_ICONSTOP);
        if (!fetch.fetched) {
            ShowMsgDlg(WithCode(FileNotFoundText(), load.code));
            std::remove(load.location.GetString());
            m_objFileManager.ForgetCurrent();
            WebLog(1, "Download error !");
            return -1;
        }
        OnPrivateCommand(CMD_ANALYSIS_CURSOR, 0);
        WaitForEngineData(kEngineDataPollMs);
        if (OpenTeacher(load.location) != 1) {
            OnPrivateCommand(CMD_ANALYSIS_CURSOR_END, 0);
            // The file came but does not open: not a missing file, a broken one.
            ShowMsgDlg(WithCode(String(1015, "Invalid audio file.  Please contact Kelo's technical support."), -1));
            m_objFileManager.ForgetCurrent();
            WebLog(1, "Fetal error !");
            return -1;
        }
    }
    if (!load.local) {
        OnPrivateCommand(CMD_ANALYSIS_CURSOR_END, 0);
        if (load.location != load.cacheName) {
            if (std::rename(load.location.GetString(), load.cacheName.GetString()) != 0)
                WebLog(1, "<DownloadOWVFile:URL> MoveFile (%s) failed", load.cacheName.GetString());
            else
                WebLog(5, "MoveFile : Sentence [%s]", load.cacheName.GetString());
        }
        if (m_objFileManager.AddToCache(load.cacheName) == 1)
            WebLog(5, "AddToCache: Sentence [%s]", load.cacheName.GetString());
    }
    WebLog(3, "<DownloadOWVFile:URL> OK");
    return 1;
}

void CZorvanDlg::DownloadOWVFile(const CString& strURL) {
    m_strPendingURL = strURL;
    StartDownloadThread();
}

void CZorvanDlg::StartDownloadThread() {
    if (m_bDownloadThreadBusy) return;
    m_bDownloadThreadBusy = 1;
    OnPrivateCommand(CMD_BUSY_START, 0);
    m_bDownloading = 1;
    WebLog(3, "<DownloadOWVFile:URL> Begin, url=%s", m_strPendingURL.GetString());
    SentenceLoad load;
    if (m_bAutoRec || !BeginSentence(m_strPendingURL, load)) {
        FinishDownloadThread(m_bAutoRec ? 1 : load.result);
        return;
    }
    OnPrivateCommand(CMD_DOWNLOAD_CURSOR, 0);
    // The transfer runs beside the window; the window opens the file once it is posted back.
    CWebManager& web = m_objWebManager;
    web.Transfers().Run<SentenceFetch>(
        "DownloadOWVFile", kSentenceDownloadMs,
        [&web, load](const web::TransferScope& scope) { return FetchSentence(web, load, scope); },
        [this, load](SentenceFetch fetch) {
            SentenceLoad finished = load;
            FinishDownloadThread(FinishSentence(finished, fetch));
        });
}

void CZorvanDlg::FinishDownloadThread(int result) {
    OnPrivateCommand(CMD_BUSY_END, 0);
    m_bDownloading = 0;
    AfterSentenceLoaded(result);
    m_bDownloadThreadBusy = 0;
}
