// The main window's web actions (CZorvanWebActions): uploads, session
// requests, update offers and the score file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>
#include <thread>

#include "app/dialogs/MsgDlg.h"
#include "app/shell/AutoUpdate.h"
#include "app/shell/ZorvanDlg.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "app/shell/ZorvanWebActions.h"
#include "app/web/RequestFiller.h"
#include "app/web/WebLog.h"
#include "app/web/WebManager.h"
#include "engine/frontend/VamloEngine.h"
#include "engine/grading/Diagnosis.h"
#include "platform/MessageBox.h"

using web::WebLog;

namespace {

constexpr int kSuccess = 16;
constexpr int kSendFail = 32;
constexpr int kRetryPauseMs = 1000;
// A session request in all, both attempts and the pause between: while the program runs, and
// as it ends (the server forgetting the session must not keep a closed program).
constexpr int kSessionRequestMs = 2 * web::kRequestDeadlineMs + kRetryPauseMs;
// A second attempt fits only if the first one fails with more than kRetryPauseMs, 1000 of these
// 3000 ms, still left.
constexpr int kSessionEndMs = 3000;
// One procedure's upload in all: both attempts and the pause between.
constexpr int kUploadMs = 2 * web::kRequestDeadlineMs + kRetryPauseMs;
constexpr const char* kProgramVersion = "7.0.7018";
constexpr WORD kRunningVersion = 7018;  // the build number of kProgramVersion, as update offers count
constexpr std::size_t kStatisticsLogSliceBytes = 200;

CString Number(int value) {
    CString text;
    text.Format("%d", value);
    return text;
}

}  // namespace

// Blocks the calling thread, here a worker's, as SendTwice runs on workers. m_webSleep, when set,
// replaces the real wait and is called on those threads.
void CZorvanWebActions::Pause(int ms) const {
    if (m_dlg.m_webSleep)
        m_dlg.m_webSleep(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Sends once and, after anything but kSuccess, at most once more; returns the code of the last
// attempt made. The second attempt needs more time than the pause takes: with 1000 ms left there
// is none, with 1001 there is. A stop raised during the pause leaves the first code as the result.
int CZorvanWebActions::SendTwice(const CString& request, const web::TransferScope& scope, CString& message,
                                 CRequestActionArray& actions) const {
    const auto send = [&] {
        return m_dlg.m_objWebManager.SendHTTPRequestFor(request, scope.Limits(web::kRequestDeadlineMs), message,
                                                        actions);
    };
    int result = send();
    if (result != kSuccess && !scope.Stop().load() && scope.LeftMs() > kRetryPauseMs) {
        Pause(kRetryPauseMs);
        if (!scope.Stop().load()) result = send();
    }
    return result;
}

// Holds the calling thread while it sends and pauses, so window code hands it to a worker. The
// time limit starts here and covers both attempts. stop is used by reference and has to outlive
// the call.
int CZorvanWebActions::SendSessionRequest(const char* name, const CString& request, int totalMs,
                                          const std::atomic<bool>& stop) {
    // The message and actions of this thread's own: the keep-alive sends on its worker.
    CString message;
    CRequestActionArray actions;
    const web::TransferScope scope(stop, web::TransferScope::Clock::now() + std::chrono::milliseconds(totalMs));
    const int result = SendTwice(request, scope, message, actions);
    if (result != kSuccess)
        WebLog(1, "SendHTTPRequest fails in [%s] with error code[%d]. %s", name, result,
               result == kSendFail ? message.GetString() : "");
    return result;
}

// Puts the upload behind the waiting ones and starts it at once when none is on its way. Failures
// show only in the log, where caller is the name given; "DoActionTestScore" also picks the score's
// wording.
void CZorvanWebActions::QueueUpload(const char* caller, const CString& request) {
    m_uploads.push_back({caller, request});
    if (!m_bUploading) SendNextUpload();
}

// Takes the front upload off the queue before sending, so one that fails both attempts is dropped,
// not queued again. Its completion calls this method again, which carries the chain on until the
// queue is empty.
void CZorvanWebActions::SendNextUpload() {
    if (m_uploads.empty()) return;
    const Upload upload = m_uploads.front();
    m_uploads.pop_front();
    m_bUploading = true;
    // The action list lives only in the worker's lambda, so the offers travel to the completion as
    // copies, not as pointers into it.
    struct Reply {
        int result = 0;
        std::vector<std::pair<CString, CAutoUpdateInfo>> offers;
    };
    m_dlg.m_objWebManager.Transfers().Run<Reply>(
        upload.caller, kUploadMs,
        [this, upload](const web::TransferScope& scope) {
            CString message;
            CRequestActionArray actions;
            Reply reply;
            reply.result = SendTwice(upload.request, scope, message, actions);
            for (int i = 0; i < actions.GetActionCount(); ++i) {
                const CAutoUpdateInfo* offer = actions.GetActionParameter(i);
                // An action without a parameter still goes along, with a default offer, so that
                // its name reaches DoRequestAction.
                reply.offers.emplace_back(actions.GetActionName(i), offer ? *offer : CAutoUpdateInfo());
            }
            return reply;
        },
        [this, upload](Reply reply) {
            // Has to be cleared here, because SendNextUpload returns on an empty queue without
            // touching the flag; left set, it would keep QueueUpload from starting another upload.
            m_bUploading = false;
            const bool score = CString(upload.caller) == "DoActionTestScore";
            if (reply.result < 0)
                WebLog(1, "<%s> SendHTTPRequest Failed (Don't throw)", upload.caller);
            else if (reply.result == kSendFail)
                WebLog(1, score ? "<%s> SendHTTPRequest Failed SEND_FAIL (Don't throw)"
                                : "<%s> SendHTTPRequest Failed (SEND_FAIL) (Don't throw)",
                       upload.caller);
            // The reply's update offers are handled before the next procedure is sent, as they came.
            m_requestActions.Clear();
            m_requestActions.SetActionNum(static_cast<int>(reply.offers.size()));
            for (const auto& [name, offer] : reply.offers)
                m_requestActions.AddRequestAction(name, std::make_unique<CAutoUpdateInfo>(offer));
            // The result is not looked at: a failed offer does not hold up the uploads behind it.
            if (m_requestActions.GetActionCount() > 0) DoRequestAction();
            SendNextUpload();
        });
}

// Runs the page's actions in list order and returns how many were carried out, or the code of the
// first that failed. Uploads are only started here, so the count does not show that they arrived.
// With three actions and an unknown name second, the first is already started, the third is
// skipped and kUnknownWebAction comes back.
int CZorvanWebActions::DoWebAction() {
    int performed = 0;
    bool uploadedScore = false;
    // Used on each way out of the loop, also after a failure. The clearing waits until then
    // because UploadStatisticInfo, when it follows the score in the list, still needs the scored
    // flag and the displayed alignment.
    const auto finish = [&](int result) {
        // A score is uploaded once: the next page starts without one.
        if (uploadedScore) {
            m_dlg.m_objStudentPerformer.ResetDisplayedAlignment();
            m_dlg.m_objStudentPerformer.ClearScored();
        }
        return result;
    };
    // The movie's UPLOAD_TEST_SCORE uses this page's statistics action, or none: never an earlier page's.
    if (m_dlg.m_pMovie) m_dlg.m_pMovie->SetStatisticsAction(CString(), CString());
    // Likewise the learner's audio goes to this page's upload address, or to none.
    m_dlg.m_strUserOWVUploadURL.Empty();
    int index = 0;
    for (const CWebAction& action : m_dlg.m_objWebActionList) {
        const CString name = action.GetActionName();
        WebLog(3, "<DoWebAction> ActionName[%d] = %s", index++, name.GetString());
        // Stays 1 for APUploadUserOWV, which only notes an address and so counts as performed.
        int result = 1;
        if (name == "APUploadKeloSettings") {
            result = UploadKeloSettings(action);
        } else if (name == "APUploadTestScore") {
            result = UploadTestScore(action);
            uploadedScore = true;
        } else if (name == "APUploadStatisticInfo") {
            // The movie's UPLOAD_TEST_SCORE posts with the same action later.
            if (m_dlg.m_bAutoRec && m_dlg.m_pMovie)
                m_dlg.m_pMovie->SetStatisticsAction(action.GetActionAutoData(), action.GetWebServiceURL());
            result = UploadStatisticInfo(action);
        } else if (name == "APUploadUserOWV") {
            m_dlg.m_strUserOWVUploadURL = action.GetWebServiceURL();
        } else {
            WebLog(1, "<DoWebAction> Invalid action[%s]", name.GetString());
            return finish(CZorvanDlg::kUnknownWebAction);
        }
        if (result < 0) {
            WebLog(1, "<DoWebAction> Web Action[%s] fails with error code [%d].", name.GetString(), result);
            return finish(result);
        }
        ++performed;
    }
    return finish(performed);
}

// With no application object the resolution and culture go out empty. The version joins two
// numbers: "7.0.7018" and "20001.20001.20001" give "7.0.7018-20001.20001.20001".
int CZorvanWebActions::UploadKeloSettings(const CWebAction& action) {
    CString version;
    version.Format("%s-%s", kProgramVersion, m_dlg.m_objSetting.m_strORNUVer.GetString());
    const CString clientData = web::FillXmlText(
        "<ClientData><Version>#VERSION#</Version><Resolution>#RESOLUTION#</Resolution>"
        "<CultureName>#CULTURE_NAME#</CultureName><ContentProvider>#CONTENT_PROVIDER#</ContentProvider>"
        "</ClientData>",
        {{"#VERSION#", version},
         {"#RESOLUTION#", m_dlg.m_pApp ? m_dlg.m_pApp->GetResolutionString() : CString()},
         {"#CULTURE_NAME#", m_dlg.m_pApp ? m_dlg.m_pApp->GetResCulture() : CString()},
         {"#CONTENT_PROVIDER#", m_dlg.m_objSetting.m_strContentProvider}});
    WebLog(3, "<DoActionUploadKeloSettings> strClientData = %s", clientData.GetString());
    QueueUpload("DoActionUploadKeloSettings",
                web::FillRequestTemplate(action.GetWebServiceURL(), action.GetActionAutoData(), clientData));
    return 1;
}

// Sends the learner's five scores, or five zeros when nothing is scored, and returns 1 as soon as
// the request is queued.
int CZorvanWebActions::UploadTestScore(const CWebAction& action) {
    const CStudentPerformer& s = m_dlg.m_objStudentPerformer;
    const bool scored = s.GetScored() != 0;
    const int scores[5] = {scored ? s.GetAllScore() : 0, scored ? s.GetPronunciationScore() : 0,
                           scored ? s.GetTimingScore() : 0, scored ? s.GetPitchScore() : 0,
                           scored ? s.GetIntensityScore() : 0};
    const CString clientData = web::FillXmlText(
        "<ClientData><Score engine_version=\"#ENGINE_VERSION#\"><Total>#TOTAL#</Total>"
        "<Pronunciation>#PRONUNCIATION#</Pronunciation><Timing>#TIMING#</Timing><Pitch>#PITCH#</Pitch>"
        "<Intensity>#INTENSITY#</Intensity></Score></ClientData>",
        {{"#ENGINE_VERSION#", Number(CVamloEngine::GetVersion())},
         {"#TOTAL#", Number(scores[0])},
         {"#PRONUNCIATION#", Number(scores[1])},
         {"#TIMING#", Number(scores[2])},
         {"#PITCH#", Number(scores[3])},
         {"#INTENSITY#", Number(scores[4])}});
    const CString request =
        web::FillRequestTemplate(action.GetWebServiceURL(), action.GetActionAutoData(), clientData);
    WebLog(3, "<DoActionTestScore> %s", request.GetString());
    QueueUpload("DoActionTestScore", request);
    // The score is filed when the upload is queued, whether or not it arrives. The arguments run
    // total, pronunciation, pitch, timing, intensity, so index 3 stands before index 2.
    m_scoreFile.WriteToScoreFile(request, scores[0], scores[1], scores[3], scores[2], scores[4]);
    return 1;
}

// With DropDR set or nothing scored no report is made, and the 1 still counts the action as
// performed, so DoWebAction goes on with the list.
int CZorvanWebActions::UploadStatisticInfo(const CWebAction& action) {
    if (m_dlg.m_objSetting.m_dwDropDR != 0 || m_dlg.m_objStudentPerformer.GetScored() == 0) return 1;
    // With BPMF on display the analysed alignments hold the graded phonemes.
    const bool analysed =
        m_dlg.m_objStudentPerformer.GetDisplayedAlignment().GetPhonemeSetType() == CPhonemeSet::PS_BPMF;
    const CPerformer& t = m_dlg.m_objTeacherPerformer;
    const CPerformer& s = m_dlg.m_objStudentPerformer;
    // The learner's phoneme set decides for both sides, so that teacher and learner are reported
    // from the same kind of alignment.
    const std::string statistics = CDiagnosis().ReportStatisticsInXml(
        t.GetUtterance(), analysed ? t.GetAlignment() : t.GetDisplayedAlignment(), s.GetUtterance(),
        analysed ? s.GetAlignment() : s.GetDisplayedAlignment());
    // A report of 450 bytes gives lines of 200, 200 and 50; an empty one gives none.
    for (std::size_t at = 0; at < statistics.size(); at += kStatisticsLogSliceBytes)
        WebLog(5, "XmlDiagnosis -  [%s]", statistics.substr(at, kStatisticsLogSliceBytes).c_str());
    // The statistics are XML already: they go into the client data as they stand.
    CString clientData = "<ClientData>#STATISTICS#</ClientData>";
    clientData.Replace("#STATISTICS#", statistics.c_str());
    const CString request =
        web::FillRequestTemplate(action.GetWebServiceURL(), action.GetActionAutoData(), clientData);
    // Beside the window, never waiting for the one before.
    CWebManager& web = m_dlg.m_objWebManager;
    // Goes past the upload queue and SendTwice, so no second attempt is made from here. web is
    // held by reference and must outlive the transfer; the request is a copy.
    web.Transfers().Run("DoActionUploadStatisticInfo", web::kRequestDeadlineMs,
                        [&web, request](const web::TransferScope& scope) {
                            web.DoSendXmlScore(request, scope.Limits(web::kRequestDeadlineMs));
                        });
    // Cleared once the transfer is started, whatever comes of it, so this method does not report
    // the same score again for a later page.
    m_dlg.m_objStudentPerformer.ClearScored();
    return 1;
}

// The request is filled here, before it is posted, so the worker does not read the profiles while
// the window may change them. Returns 1 even when the renewal is skipped.
int CZorvanWebActions::RenewSessionTimeStamp() {
    const CString request = web::BuildSessionRequest(
        m_dlg.m_objSystemProfile.GetWebServiceURL(), web::kRenewSession, web::kRenewSessionData,
        {{"#SESSION_ID#", m_dlg.m_objSystemProfile.GetSessionID()},
         {"#ACCOUNT_ID#", m_dlg.m_objStudentProfile.GetStudentAccountID()},
         {"#TIME_INTERVAL#", Number(m_dlg.m_objSystemProfile.GetSessionControlTimeInterval())}});
    // On the session's worker: a silent server holds that thread, never the window.
    const bool posted = m_sessionWorker.Post([this, request](const std::atomic<bool>& stop) {
        SendSessionRequest("CZorvanDlg::DoActionAPRenewSessionTimeStamp", request, kSessionRequestMs, stop);
    });
    if (!posted) WebLog(3, "<RenewSessionTimeStamp> the last renewal is still on its way; this one is skipped");
    return 1;
}

int CZorvanWebActions::RemoveRecordInSessionTimeStamp() {
    const CString request = web::BuildSessionRequest(
        m_dlg.m_objSystemProfile.GetWebServiceURL(), web::kRemoveSessionRecord, web::kRemoveSessionRecordData,
        {{"#SESSION_ID#", m_dlg.m_objSystemProfile.GetSessionID()},
         {"#ACCOUNT_ID#", m_dlg.m_objStudentProfile.GetStudentAccountID()}});
    // Sent as the program ends: a renewal in flight is cut, and this one is bounded.
    m_sessionWorker.Stop();
    // Beside the window too, with a stop of its own: closing has raised the one of the transfers.
    m_dlg.m_objWebManager.Transfers().Run(
        "DoActionAPRemoveRecordInSessionTimeStamp", kSessionEndMs, [this, request](const web::TransferScope&) {
            // With the transfers' raised flag SendTwice would make no second attempt; with this
            // one, only kSessionEndMs limits the request.
            static const std::atomic<bool> kNeverStopped{false};
            SendSessionRequest("CZorvanDlg::DoActionAPRemoveRecordInSessionTimeStamp", request, kSessionEndMs,
                               kNeverStopped);
        });
    return 1;
}

// Sends the teacher selected at the moment of the call. then is called when the request has ended,
// also after a failure, since the code is ignored there; it may be empty.
void CZorvanWebActions::ChangeTeacherID(std::function<void()> then) {
    const CString request = web::BuildSessionRequest(
        m_dlg.m_objSystemProfile.GetWebServiceURL(), web::kChangeTeacher, web::kChangeTeacherData,
        {{"#SESSION_ID#", m_dlg.m_objSystemProfile.GetSessionID()},
         {"#TEACHER_ID#", m_dlg.m_objTeacherProfile.GetCurrentSelectedTeacherID()}});
    m_dlg.m_objWebManager.Transfers().Run<int>(
        "DoActionAPChangeTeacherID", kSessionRequestMs,
        [this, request](const web::TransferScope& scope) {
            return SendSessionRequest("CZorvanDlg::DoActionAPChangeTeacherID", request, kSessionRequestMs,
                                      scope.Stop());
        },
        [then = std::move(then)](int) {
            if (then) then();
        });
}

// Handles the offers in order until one gives a result other than 1; the ones after it are not
// looked at and are cleared with the rest.
int CZorvanWebActions::DoRequestAction() {
    const char* where = "CZorvanDlg::DoRequestAction";
    int result = 1;
    for (int i = 0; i < m_requestActions.GetActionCount() && result == 1; ++i) {
        const CString name = m_requestActions.GetActionName(i);
        if (name == "AutoUpdateInfo") {
            const int done = DownloadAutoUpdate(m_requestActions.GetActionParameter(i));
            if (done < 0) {
                WebLog(1, "Request action [%s] fails in [%s].", name.GetString(), where);
                result = done;
            }
        } else {
            WebLog(1, "Invalid request action name[%s] in [%s].", name.GetString(), where);
            result = -1;
        }
    }
    // Each offer is handled once.
    m_requestActions.Clear();
    return result;
}

// Asks the learner last, so the question appears only for an offer that passed the checks. An
// offer turned down, by a check or by the learner, still gives 1, and so does a null one, which
// lets DoRequestAction go on to the next.
int CZorvanWebActions::DownloadAutoUpdate(const CAutoUpdateInfo* pInfo) {
    if (!pInfo) return 1;
    WebLog(3, "<DoActionDownloadAutoUpdate> Flag[%s] URL[%s] Version[%d] Size[%d]",
           pInfo->strDownloadFlag.GetString(), pInfo->StrDownloadURL.GetString(), pInfo->nCurrentVersion,
           pInfo->FileSize);
    if (pInfo->strDownloadFlag == "none") {
        WebLog(3, "<DoActionDownloadAutoUpdate> No need to update (!none!) (%s : %d)", kProgramVersion,
               pInfo->nCurrentVersion);
        return 1;
    }
    // Sizes of 0 or less are no size.
    if (pInfo->StrDownloadURL.IsEmpty() || pInfo->nCurrentVersion == 0 || pInfo->FileSize <= 0 ||
        pInfo->nCurrentVersion < 0 || pInfo->nCurrentVersion > 0xFFFF) {
        WebLog(1, "<DoActionDownloadAutoUpdate> Invalid parameters, quit");
        return 1;
    }
    if (!update::OfferIsNewer(pInfo->nCurrentVersion, kRunningVersion)) return 1;
    // Nothing that could not be trusted or that is too large is offered to the learner.
    if (!update::UpdateKeyIsSet(CZorvanDlg::DeploymentValue("UpdatePublicKey", "")) ||
        !update::OfferSizeFits(pInfo->FileSize))
        return 1;
    const CString question = m_dlg.String(1018, "A new Kelo upgrade is now available.\nWould you like to upgrade?");
    if (platform::MessageBox(question, m_dlg.m_pApp ? m_dlg.m_pApp->GetMsgTitle() : CString("Kelo"),
                             MB_YESNO | MB_ICONQUESTION | MB_APPLOOK) == IDYES)
        StartUpdate(*pInfo);
    return 1;
}

// Gathers the job and the message texts on the calling thread, so the worker does not read them
// from the window. showNotice still uses this object, so the thread has to be joined before the
// object goes.
void CZorvanWebActions::StartUpdate(const CAutoUpdateInfo& info) {
    update::UpdateJob job;
    job.strURL = info.StrDownloadURL;
    job.strProgramFolder = m_dlg.m_strDataFolder;
    job.nVersion = static_cast<WORD>(info.nCurrentVersion);
    job.nRunningVersion = kRunningVersion;
    job.nFileSizeBytes = info.FileSize;
    job.strTempFolder = m_dlg.m_objFileManager.GetTempDirectory();
    job.strPublicKey = CZorvanDlg::DeploymentValue("UpdatePublicKey", "");
    job.stop = m_dlg.m_objWebManager.DownloadStopFlag();  // the window's closing ends it
    // The texts are taken here: the worker only shows them.
    const CString title = m_dlg.m_pApp ? m_dlg.m_pApp->GetMsgTitle() : CString("Kelo");
    const CString failed = m_dlg.String(update::kUpdateDownloadFailedString,
                                  "Files for update failed to download! Can't proceed to update Kelo.");
    const CString notStarted = m_dlg.String(update::kUpdaterNotStartedString, "Can't execute Kelo updater!");
    update::UpdateHooks hooks;
    // Posted as a command, so the worker does not open the notice itself.
    hooks.showNotice = [this] { m_dlg.PostCommand(CZorvanDlg::CMD_UPDATE_DOWNLOADING); };
    // The notice this routine opened: the question before it has closed and cleared the handle.
    hooks.noticeOpen = [] { return g_hMsgDlg.IsOpen(); };
    hooks.closeNotice = [] { g_hMsgDlg.Post(CMsgDlg::kComplete); };
    hooks.showError = [title, failed, notStarted](UINT id) {
        platform::MessageBox(id == update::kUpdaterNotStartedString ? notStarted : failed, title, MB_OK);
    };
    // Assigning to a std::thread that is still joinable ends the program, so the former one is
    // joined first; if it is still running, the caller waits here.
    if (m_updateThread.joinable()) m_updateThread.join();
    m_updateThread = std::thread([job, hooks] { update::AutoUpdateRoutine(job, hooks); });
}

// Must run before this object is destroyed: a std::thread destroyed while joinable ends the
// program, and the workers' lambdas use this object.
void CZorvanWebActions::JoinWorkers() {
    // The program ends: a renewal in flight is cut (the transfers end by the web manager's stop).
    m_sessionWorker.Stop();
    // Waits until the update routine returns, so the download stop flag should be raised before.
    // With no update started there is nothing to join.
    if (m_updateThread.joinable()) m_updateThread.join();
}
