// CZorvanWebActions: the main window's web actions. What a completed lesson
// page asks the program to upload (settings, test score, statistics), the
// session record kept alive and removed, the teacher change told to the
// server, the update offers of the server's replies (the request actions) and
// the score file each uploaded score is written to.
//
// Uploads and session requests never stop the lesson: failures are logged.
// Each request is sent at most twice, a pause (the window's m_webSleep, a
// second) after a first failure. The statistics upload and the update
// download run on workers of their own, joined by JoinWorkers or at the end.
//
// Owned by CZorvanDlg, whose operations of the same names (DoWebAction,
// DoActionUploadTestScore, ...) forward here; UI thread only but the workers.
#pragma once

#include <thread>

#include "app/shell/ScoreFile.h"
#include "app/web/Profiles.h"
#include "app/web/RequestAction.h"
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
    int SendSessionRequest(const char* name, const CString& request);
    int SendUploadTwice(const char* caller, const CString& request);
    void StartUpdate(const CAutoUpdateInfo& info);
    void Pause(int ms);

    CZorvanDlg& m_dlg;
    CRequestActionArray m_requestActions;
    CScoreFile m_scoreFile;
    std::thread m_updateThread;
    std::thread m_statisticsThread;
};
