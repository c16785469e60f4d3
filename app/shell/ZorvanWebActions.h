// CZorvanWebActions: the main window's web actions. What a completed lesson
// page asks the program to upload (settings, test score, statistics), the
// session record kept alive and removed, the teacher change told to the
// server, the update offers of the server's replies (the request actions) and
// the score file each uploaded score is written to.
//
// Uploads and session requests never stop the lesson: failures are logged.
// Each request is sent at most twice, a pause (the window's m_webSleep, a
// second) after a first failure. The keep-alive's renewals go out on the
// session worker, so a silent server never holds the window; the session's
// end at shutdown cuts a renewal in flight and takes 3 s at most. The
// statistics upload and the update download run on workers of their own,
// joined by JoinWorkers (which cuts their requests in flight) or at the end.
//
// Owned by CZorvanDlg, whose operations of the same names (DoWebAction,
// DoActionUploadTestScore, ...) forward here; UI thread only but the workers.
#pragma once

#include <atomic>
#include <thread>

#include "app/shell/ScoreFile.h"
#include "app/web/Profiles.h"
#include "app/web/RequestAction.h"
#include "app/web/SessionWorker.h"
#include "platform/CString.h"

class CZorvanDlg;

class CZorvanWebActions {
public:
    explicit CZorvanWebActions(CZorvanDlg& dialog) : m_dlg(dialog) {}
    ~CZorvanWebActions() { JoinWorkers(); }
    CZorvanWebActions(const CZorvanWebActions&) = delete;
    CZorvanWebActions& operator=(const CZorvanWebActions&) = delete;

    // The page's web actions in order; the number carried out, or the first failure.
    int DoWebAction();
    // The request actions the last reply carried (update offers); each is handled once.
    int DoRequestAction();
    int UploadKeloSettings(const CWebAction& action);
    int UploadTestScore(const CWebAction& action);
    int UploadStatisticInfo(const CWebAction& action);
    int RenewSessionTimeStamp();
    int RemoveRecordInSessionTimeStamp();
    int ChangeTeacherID();
    // An update offer: asks the learner and starts the update on a worker.
    int DownloadAutoUpdate(const CAutoUpdateInfo* pInfo);
    void JoinWorkers();

    // The request actions the web manager fills from replies.
    CRequestActionArray& RequestActions() { return m_requestActions; }
    CScoreFile& ScoreFile() { return m_scoreFile; }

private:
    // Twice at most within totalMs in all; cancel (may be null) cuts it.
    int SendSessionRequest(const char* name, const CString& request, int totalMs, const std::atomic<bool>* cancel);
    int SendUploadTwice(const char* caller, const CString& request);
    void StartUpdate(const CAutoUpdateInfo& info);
    void Pause(int ms);

    CZorvanDlg& m_dlg;
    CRequestActionArray m_requestActions;
    CScoreFile m_scoreFile;
    std::thread m_updateThread;
    std::thread m_statisticsThread;
    std::atomic<bool> m_bEnding{false};  // set as the program ends: requests in flight stop
    web::CSessionWorker m_sessionWorker;
};
