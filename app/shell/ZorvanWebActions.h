// CZorvanWebActions: the main window's web actions. What a completed lesson
// page asks the program to upload (settings, test score, statistics), the
// session record kept alive and removed, the teacher change told to the
// server, the update offers of the server's replies (the request actions) and
// the score file each uploaded score is written to.
//
// Uploads and session requests never stop the lesson: failures are logged.
// Each request is sent at most twice, a pause (the window's m_webSleep, a
// second) after a first failure. No request waits on the window's thread:
// the page's uploads, the teacher change, the statistics and the session's
// end run on the web manager's transfer runner (under the stop closing
// raises), the keep-alive's renewals on the session worker. A page's uploads
// go out one after another in the page's order, after those of the page
// before; each reply's update offers are handled on the window's thread
// before the next upload is sent. The session's end at shutdown takes 3 s at
// most. The update download runs on a worker of its own, joined by
// JoinWorkers or at the end.
//
// Owned by CZorvanDlg, whose operations of the same names (DoWebAction,
// DoActionUploadTestScore, ...) forward here; UI thread only but the workers.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "app/shell/ScoreFile.h"
#include "app/web/Profiles.h"
#include "app/web/RequestAction.h"
#include "app/web/SessionWorker.h"
#include "app/web/TransferRunner.h"
#include "platform/CString.h"

class CZorvanDlg;

class CZorvanWebActions {
public:
    explicit CZorvanWebActions(CZorvanDlg& dialog) : m_dlg(dialog) {}
    ~CZorvanWebActions() { JoinWorkers(); }
    CZorvanWebActions(const CZorvanWebActions&) = delete;
    CZorvanWebActions& operator=(const CZorvanWebActions&) = delete;

    // The page's web actions in order; the number carried out, or the first
    // failure. The uploads are queued: they are sent after this returns.
    int DoWebAction();
    // The request actions the last reply carried (update offers); each is handled once.
    int DoRequestAction();
    int UploadKeloSettings(const CWebAction& action);
    int UploadTestScore(const CWebAction& action);
    int UploadStatisticInfo(const CWebAction& action);
    int RenewSessionTimeStamp();
    int RemoveRecordInSessionTimeStamp();
    // Tells the server the selected teacher; then (on the window's thread) once that ended.
    void ChangeTeacherID(std::function<void()> then);
    // An update offer: asks the learner and starts the update on a worker.
    int DownloadAutoUpdate(const CAutoUpdateInfo* pInfo);
    void JoinWorkers();

    // The request actions the web manager fills from replies.
    CRequestActionArray& RequestActions() { return m_requestActions; }
    CScoreFile& ScoreFile() { return m_scoreFile; }

private:
    // A worker's request: twice at most within what is left of the scope, the reply into message and actions.
    int SendTwice(const CString& request, const web::TransferScope& scope, CString& message,
                  CRequestActionArray& actions) const;
    // Twice at most within totalMs in all; stop cuts it. Logs a failure.
    int SendSessionRequest(const char* name, const CString& request, int totalMs, const std::atomic<bool>& stop);
    // A procedure's upload, sent after the ones queued before it.
    void QueueUpload(const char* caller, const CString& request);
    void SendNextUpload();
    void StartUpdate(const CAutoUpdateInfo& info);
    void Pause(int ms) const;

    CZorvanDlg& m_dlg;
    CRequestActionArray m_requestActions;
    CScoreFile m_scoreFile;
    std::thread m_updateThread;
    struct Upload {
        const char* caller;
        CString request;
    };
    std::deque<Upload> m_uploads;  // waiting for the one on its way
    bool m_bUploading = false;
    web::CSessionWorker m_sessionWorker;
};
