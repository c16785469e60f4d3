// CWebManager: the program's client of the learning server. It sends GET and
// POST requests and reads the Success/Fault replies (keeping the update offers
// in the attached request-action array), classifies lesson URLs and downloads
// voice files. The main dialog owns one and attaches its objects; the manager
// never owns or frees them.
//
// Threads: no transfer runs on the window's thread: the window's requests and
// downloads run on the manager's transfer runner (Transfers()), under the stop
// StopDownloads raises. A worker sends with SendHTTPRequestFor (its own reply
// message and actions) or posts without reading the reply; SendHTTPRequest and
// the synchronous POST fill the attached request-action array and serve the
// tests of this class. ParseURL and the downloads run on whichever thread calls
// them and touch only the URL members.
//
// Results: 16 Success, 32 Fault, or a code of app/web/WebErrors.h. Retries
// pause 0, 500, 1000, 2000 and 4000 ms before attempts 1 to 5 through the
// sleep seam (tests record the pauses instead of waiting). Each request has an
// overall deadline (RequestLimits, kRequestDeadlineMs by default): an attempt
// gets what is left of it, and no pause or attempt starts past it, so a
// silent server holds the caller that long at most. A request given a cancel
// flag stops within about a second once the flag is set (a pause at once).
// SendHTTPRequestFor reads the reply into the caller's own message and
// actions: a worker sends that way while the UI thread owns the attached ones.
//
// The page's bytes come from the main window's content browser
// (app/shell/LessonWebBrowser.h hands over the loaded document in UTF-8);
// ParseHTMLDocument takes them and the page's content type.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "app/web/IslandParser.h"
#include "app/web/RequestAction.h"
#include "app/web/TransferRunner.h"
#include "platform/CString.h"

namespace web {

// What one download (CWebManager::GetDownloadFile) may take beyond the defaults.
struct DownloadBounds {
    std::size_t maxBytes = 0;  // 0: CWebManager::MaxDownloadBytes(); never more than that
    long maxSec = 0;           // 0: CWebManager::kDownloadMaxSec; never more than that
};

// A request's overall deadline, pauses and attempts included: long enough for a
// server that answers, short enough that a window waiting for a silent one answers again.
inline constexpr int kRequestDeadlineMs = 10000;

struct RequestLimits {
    int deadlineMs = kRequestDeadlineMs;
    const std::atomic<bool>* cancel = nullptr;  // set: the request stops
};

}  // namespace web

class CWebManager {
public:
    using RequestLimits = web::RequestLimits;

public:
    // URL types of ParseURL.
    enum URLType { URL_NONE = 0, URL_HTTP_OWV = 1, URL_NOT_OWV = 2, URL_LOCAL_OWV = 4 };

    CWebManager();
    virtual ~CWebManager();

    void SetRequestActionArray(CRequestActionArray* actions) { m_pRequestActionArray = actions; }
    void SetSystemProfile(CSystemProfile* p) { m_island.system = p; }
    void SetStudentProfile(CStudentProfile* p) { m_island.student = p; }
    void SetTeacherProfile(CTeacherProfile* p) { m_island.teacher = p; }
    void SetWebActionList(std::list<CWebAction>* p) { m_island.webActions = p; }
    void SetClientActionList(std::list<CClientAction>* p) { m_island.clientActions = p; }
    void SetOralContestStore(COralContestStore* p) { m_island.oralContest = p; }
    void SetIslandDialogValues(web::IslandDialogValues* p) { m_island.dialog = p; }
    void SetWebServer(const CString& server) { m_strWebServer = server; }
    // The demo folders that local lesson URLs map into (the settings' demo data
    // and demo Flash folders, each ending in a separator).
    void SetDemoFolders(const CString& dataFolder, const CString& flashFolder) {
        m_strDemoDataFolder = dataFolder;
        m_strDemoFlashFolder = flashFolder;
    }
    // Where the download error message asks the learner to send it (configuration).
    void SetSupportAddress(const CString& address) { m_strSupportAddress = address; }
    // The pause before a retry; the default sleeps the calling thread.
    void SetSleep(std::function<void(int ms)> sleep) { m_sleep = std::move(sleep); }

    int SendHTTPRequest(const CString& strRequestString, const RequestLimits& limits = {});
    // A GET from any thread: the reply's message and actions go to the caller's.
    int SendHTTPRequestFor(const CString& strRequestString, const RequestLimits& limits, CString& message,
                           CRequestActionArray& actions) const;
    // strRequestString: URL, "?" and the form body. bAsyncCall: one attempt,
    // reply not read (16 once sent).
    int SendHTTPRequest_Post(const CString& strRequestString, bool bAsyncCall, const RequestLimits& limits = {});
    CString GetHTTPRequestMessage() const { return m_strHTTPRequestMessage; }
    // The statistics worker's body: posts its own copy of the request without
    // reading the reply; 0xFFFFFFFF for an empty request.
    int DoSendXmlScore(CString strRequest, const RequestLimits& limits = {});

    // Reads the island of the page (its bytes in UTF-8) into the attached
    // objects: 1 or a code (IslandParser.h); 0xF00007DF while any is unattached.
    int ParseHTMLDocument(std::string_view pageUtf8, std::string_view contentType);

    int ParseURL(CString& strURL);
    bool RestoreDisguisedOwvUrl(CString strURL, CString& strOWVFile) const;
    static bool IsAllDigits(const CString& str);
    using DownloadBounds = web::DownloadBounds;
    // strDirectoryPath is the full path of the target file. 1, or 0xF00007DB
    // (also for a final status outside 200-299). A file longer than the
    // bound stops the download, is logged with the bound and is not kept;
    // *tooLarge (may be null) tells whether that happened. A slow download
    // gives up (kDownloadMinBytesPerSec, kDownloadMaxSec), and every download
    // ends once StopDownloads was called. Neither shows a box: the caller tells
    // the learner (DownloadFailureText) on the window's thread.
    int GetDownloadFile(const CString& strDownloadURL, const CString& strDirectoryPath,
                        const DownloadBounds& bounds = {}, bool* tooLarge = nullptr);
    int GetInternetDownloadFile(const CString& strDownloadURL, const CString& strDirectoryPath,
                                const DownloadBounds& bounds = {}, bool* tooLarge = nullptr);
    // Any thread: ends the downloads in flight (within a second or so) and
    // fails every later one at once, for the rest of the manager's life. The
    // program's closing calls it.
    void StopDownloads() { m_bDownloadsStopped = true; }
    bool DownloadsStopped() const { return m_bDownloadsStopped; }
    // Where the window's transfers run, under this manager's stop (app/web/TransferRunner.h).
    web::CTransferRunner& Transfers() { return m_transfers; }
    // The flag itself, for downloads made without the manager (the update).
    const std::atomic<bool>* DownloadStopFlag() const { return &m_bDownloadsStopped; }
    // The download error message: failedCount files of a list failed (1: only
    // firstUrl), firstUrl the first of them; the log names the others; whom to tell.
    CString DownloadFailureText(const CString& firstUrl, int failedCount = 1) const;
    // The machine-scope DWORD "MaxDownloadBytes" under the program's key; when
    // it is missing or 0, kDefaultMaxDownloadBytes (far above any lesson file).
    static std::size_t MaxDownloadBytes();
    static constexpr std::size_t kDefaultMaxDownloadBytes = 64u << 20;
    // A download gives up when it runs slower than kDownloadMinBytesPerSec for
    // kDownloadRateWindowSec, or after kDownloadMaxSec in all: a lesson file
    // (tens to hundreds of KiB) comes far faster even on a slow line.
    static constexpr long kDownloadMinBytesPerSec = 1024;
    static constexpr long kDownloadRateWindowSec = 20;
    static constexpr long kDownloadMaxSec = 300;

    static constexpr int kRetryPausesMs[5] = {0, 500, 1000, 2000, 4000};

    int m_nCurrentMode = 0;
    CString m_strDownloadFile;
    CString m_strDownloadServer;
    bool m_bFileLocationLocal = false;
    CString m_strPendingRequest;
    int m_bSingleTeacher = 0;
    CString m_strLastTeacherID;
    CString m_strSelectedTeacherID;
    CString m_strWebServer;

private:
    // Sends with retries and reads the reply into message and actions (untouched
    // when bAsyncCall is set); post and async as for the POST.
    int Send(const char* caller, const CString& url, const CString* body, bool bAsyncCall, const RequestLimits& limits,
             CString& message, CRequestActionArray& actions) const;
    // The pause before a retry, cut short by the cancel flag; false once it is set.
    bool Pause(int ms, const std::atomic<bool>* cancel) const;
    int Download(const CString& url, const CString& path, bool direct, const DownloadBounds& bounds, bool* tooLarge);

    web::IslandTargets m_island;
    CRequestActionArray* m_pRequestActionArray = nullptr;
    CRequestActionArray m_ownActions;  // used while none is attached
    CString m_strHTTPRequestMessage;
    CString m_strDemoDataFolder;
    CString m_strDemoFlashFolder;
    CString m_strSupportAddress;
    std::function<void(int ms)> m_sleep;
    std::atomic<bool> m_bDownloadsStopped{false};
    web::CTransferRunner m_transfers{m_bDownloadsStopped};  // after the flag it reads
};
