// The movie's commands on the command worker: recognising a message, its
// replies, and the checks of indexes before the sink does the work.
#include <cstdint>
#include <exception>
#include <system_error>
#include <vector>

#include "app/movie/FlashHandler.h"
#include "app/movie/FlashXmlParser.h"
#include "app/movie/MovieCommandSink.h"
#include "audio/ErrorReport.h"

namespace {

const char kPolicyRequest[] = "<policy-file-request/>";
const char kSentencesReady[] = "<FlashGame APReturn=\"SENTENCES_READY\" />";
const char kPlayOwvOk[] = "<FlashGame APReturn=\"PLAY_OWV_OK\" />";
const char kPermitAutoRedirect[] = "<FlashGame APReturn=\"PERMIT_AUTO_REDIRECT\"/>";
const char kPreloadLoopClose[] = "PreLoadSentenceLoopClose";
const char kDialogSyncEventName[] = "FlashPageAndApDialogSync";

constexpr int kPreloadFailed = -101;
// ErrCode of the SYS_ERROR that answers a command refused or failed inside.
constexpr int kCommandFailed = -102;
constexpr int kEmptyIndexList = -404;
// How often a waiting redirect-permission worker looks whether the bridge is closing.
constexpr DWORD kRedirectPollMs = 100;

enum EditType { kEditAdd = 1, kEditRemove = 2, kEditRenew = 3 };

}  // namespace

// Replies here are sent without looking at the result, so a reply that cannot be sent does not
// stop the command.
bool CFlashHandler::Reply(const CString& text) {
    return m_pFlashSender && m_pFlashSender->SendClientMsg(text);
}

void CFlashHandler::SendCommandFailed() {
    if (!m_bConnected) return;
    CString reply;
    reply.Format("<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"%d\" />", kCommandFailed);
    Reply(reply);
}

// An exception that left the worker's thread function would end the whole process. Standard
// exceptions therefore stop here, are logged with at most 200 characters of the message, and are
// answered with a SYS_ERROR of code -102.
int CFlashHandler::RunOneMessage(const CString& str) {
    try {
        return DoXmlParser(str);
    } catch (const std::exception& e) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - a command failed: %s - [%.200s]", e.what(),
             static_cast<const char*>(str));
    }
    SendCommandFailed();
    return kCommandFailed;
}

// Reads the action from the message, then hands the text to the sink or to a method here. An
// unknown action and a missing sink give 0, the same as a command that ran; a failed preload gives
// -101.
int CFlashHandler::DoXmlParser(const CString& str) {
    if (str == kPolicyRequest) {
        Reply(PolicyText());
        return 0;
    }
    const int action = CFlashXmlParser::GetFlashAction(str);
    CString message = str;
    // The action is read from the text as it came, because this one action passes its message to
    // the sink with the symbols still encoded.
    if (action != kFlashAnalyseKeepRecAudio) CFlashXmlParser::RestoreEncodedSymbols(message);
    dLog(CErrorReport::LOG_DEBUG, "CFlashHandler - DoXmlParser Action - [%d] - [%s]", action,
         static_cast<const char*>(message));
    if (action <= 0) {
        dLog(CErrorReport::LOG_WARNING, "CFlashHandler - DoXmlParser Action UnDefined");
        return 0;
    }
    if (!m_pSink) return 0;
    switch (action) {
        case kFlashStartRec:
            m_pSink->StartAutoRecord(m_bAutoRec);
            break;
        case kFlashStopRec:
            m_pSink->StopAutoRecord();
            break;
        case kFlashPreload:
        case kFlashPreloadLoop: {
            bool abandoned = false;
            const bool ok = action == kFlashPreload ? PreLoadSentence(message) : PreLoadSentenceLoop(abandoned);
            // A list whose movie has gone is answered to no one (the next movie did not ask).
            if (!abandoned) SendPreloadResult(ok);
            return ok ? 0 : kPreloadFailed;
        }
        case kFlashAdd:
            DoEditRCSet(kEditAdd, message);
            break;
        case kFlashRenew:
            DoEditRCSet(kEditRenew, message);
            break;
        case kFlashClear:
            DoEditRCSet(kEditRemove, message);
            break;
        case kFlashPlayOwv:
            Play(message);
            break;
        case kFlashUploadTestScore:
            m_pSink->UploadTestScore(message);
            break;
        case kFlashSetSentenceFormat:
            SetSentenceFormat(message);
            break;
        case kFlashSetPhonemeFormat:
            SetPhonemeFormat(message);
            break;
        case kFlashRequireAutoRedirect:
            RedirectPagePermission();
            break;
        case kFlashUploadStudentAudio:
            m_pSink->UploadStudentAudio(message);
            break;
        case kFlashStartKeepRecording:
            m_pSink->StartKeepRecord(message);
            break;
        case kFlashStopKeepRecording:
            m_pSink->StopKeepRecord(message);
            break;
        case kFlashAnalyseKeepRecAudio:
            m_pSink->AnalyseKeepRecordAudio(message);
            break;
        case kFlashGetProgress:
            GetProgressOfAnalyzingKeepRecAudio(message);
            break;
        default:
            break;
    }
    return 0;
}

// On failure ErrCode carries the index of the failing sentence and ErrType its kind. A list
// refused before the sink saw it gives -1 and 0, which both preload methods set at their start.
void CFlashHandler::SendPreloadResult(bool ok) {
    if (!m_bConnected) return;
    if (ok) {
        Reply(kSentencesReady);
        return;
    }
    CString reply;
    reply.Format("<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"%d\" ErrType=\"%d\"/>", m_nPreloadFailIndex,
                 m_nPreloadFailKind);
    Reply(reply);
}

// The highest index is one less than the list's size: 12 sentences give 11, and an empty list
// gives -1, which lets no index through in DoEditRCSet. The failure fields are kept for
// SendPreloadResult, which runs afterwards.
bool CFlashHandler::FinishPreload(const std::vector<CString>& list) {
    m_nMaxSentenceIndex = static_cast<int>(list.size()) - 1;
    const IMovieCommandSink::PreloadResult result = m_pSink->PreloadSentences(list);
    m_nPreloadFailIndex = result.ok ? -1 : result.failedIndex;
    m_nPreloadFailKind = result.ok ? 0 : result.failKind;
    return result.ok;
}

// Takes the whole list from one message. The old scores go first, even if the list then proves
// unusable. A count of zero is not refused here and goes on to FinishPreload.
bool CFlashHandler::PreLoadSentence(const CString& strXml) {
    m_pSink->ClearScores();
    m_nPreloadFailIndex = -1;
    m_nPreloadFailKind = 0;
    std::vector<CString> list;
    const int count = CFlashXmlParser::GetFlashDownLoadFile(strXml, list);
    if (count < 0) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - PreLoadSentence: the sentence list is unusable (%d)%s",
             count, count == kSentenceIndexOutOfRange ? ": an index lies outside 0 to 998" : "");
        RefuseList();
        return false;
    }
    return FinishPreload(list);
}

// Collects a list sent one sentence a message, taking the messages from the queue itself while it
// holds the worker. Only the closing word ends it well; another command, CLOSEAPP, an index out of
// range, a gone movie or the worker's end make it return false.
bool CFlashHandler::PreLoadSentenceLoop(bool& abandoned) {
    m_pSink->ClearScores();
    m_nPreloadFailIndex = -1;
    m_nPreloadFailKind = 0;
    // The epoch the worker noted before it took this command. Comparing with it, and not with the
    // present one, also catches a movie that left between the take and this line.
    const std::uint64_t epoch = m_nCommandEpoch;
    std::vector<CString> list;
    bool ok = false;
    for (;;) {
        // The next queued message, left queued until it is known to be a sentence.
        const std::uint64_t signals = m_evtQueue.SignalCount();
        CString message = m_XmlQue.Get();
        // Checked after Get: a message taken before the movie left is its own.
        if (m_nConnectionEpoch != epoch) {
            dLog(CErrorReport::LOG_WARNING, "CFlashHandler - PreLoadSentenceLoop: the movie disconnected; list dropped");
            abandoned = true;
            break;
        }
        if (m_XmlQue.IsEmpty()) {
            if (!m_bXmlProcRun) break;
            // The signal count was read before the queue was looked at, so a message that arrived
            // in between ends this wait at once instead of being slept through.
            m_evtQueue.WaitSince(signals);
            continue;
        }
        m_evtSuspend.Reset();
        m_bSuspended = true;
        CFlashXmlParser::RestoreEncodedSymbols(message);
        // Another command here means the list was never closed. It stays at the head of the queue,
        // and the worker runs it after this preload has been answered as failed.
        if (message == "CLOSEAPP" || (message != kPreloadLoopClose && message.Find("FlashGame Action") >= 0)) {
            break;  // left queued for the worker
        }
        if (message == kPreloadLoopClose) {
            m_XmlQue.Remove();
            ok = true;
            break;
        }
        bool indexOk = true;
        if (CFlashXmlParser::PlaceSentence(message, list, &indexOk)) {
            if (!indexOk) {
                dLog(CErrorReport::LOG_ERROR, "CFlashHandler - PreLoadSentenceLoop: index outside 0 to 998 in [%s]",
                     static_cast<const char*>(message));
                m_XmlQue.Remove();
                break;
            }
            dLog(CErrorReport::LOG_DEBUG, "CFlashHandler - PreLoadSentenceLoop Add [%s]",
                 static_cast<const char*>(message));
        }
        m_XmlQue.Remove();
    }
    // However the loop ended, the gate opens again.
    m_bSuspended = false;
    m_evtSuspend.Set();
    if (abandoned) return false;
    if (!ok) {
        if (m_bXmlProcRun) RefuseList();  // not while the worker ends
        return false;
    }
    return FinishPreload(list);
}

void CFlashHandler::RefuseList() {
    // As after a failed download, no sentence of the last lesson is left to show, play or grade
    // against, and no index is valid until the next preload.
    m_nMaxSentenceIndex = -1;
    m_pSink->DropSentences();
}

// One bad index does not stop the good ones: with a highest index of 9, the list 3, 12, 5 edits 3
// and 5 and reports 12.
int CFlashHandler::DoEditRCSet(int nType, const CString& strXml) {
    const CString indexText = CFlashXmlParser::GetSentenceIdxArray(strXml);
    const std::vector<std::int32_t> indexes = CFlashXmlParser::ParseIndexList(indexText, false);
    if (indexes.empty()) return kEmptyIndexList;
    if (nType != kEditAdd && nType != kEditRemove && nType != kEditRenew) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - DoEditRCSet Undefine Error");
        return -1;
    }
    const int maxIndex = m_nMaxSentenceIndex;
    std::vector<int> valid;
    for (const std::int32_t index : indexes) {
        if (index >= 0 && index <= maxIndex) {
            valid.push_back(index);
            continue;
        }
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - DoEditRCSet [%d] Size Over Bound  [%d]", index, maxIndex);
        // The code joins the bound and the index: a highest index of 9 and index 12 give 9 * 100 +
        // 12 = 912. After a refused list the bound is -1, and index 3 gives -97.
        if (m_bConnected) {
            // In 64 bits: an index near the 32-bit limit would overflow it.
            const long long code = static_cast<long long>(maxIndex) * 100 + index;
            CString reply;
            reply.Format("<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"%lld\" />", code);
            Reply(reply);
        }
    }
    // Shared by add and renew. A candidate that the sink refuses is logged and the rest still go
    // in; the pause is adjusted once, after the last of them.
    auto addAll = [&] {
        for (const int index : valid) {
            if (!m_pSink->AddCandidate(index)) {
                dLog(CErrorReport::LOG_ERROR, "CFlashHandler - DoEditRCSet Type[%d] - AddIndex Fail in [%d][%d]",
                     nType, index, maxIndex);
            }
        }
        m_pSink->AdjustMaxPauseToCandidates();
    };
    switch (nType) {
        case kEditAdd:
            addAll();
            break;
        case kEditRemove:
            for (const int index : valid) m_pSink->RemoveCandidate(index);
            break;
        case kEditRenew: {
            // The text must be exactly "0": a list such as "0,1" keeps the scores.
            if (indexText == "0") m_pSink->ClearScores();
            m_pSink->ClearCandidates();
            addAll();
            // The -1 stays when the message names no mode. "Both" is looked for first, so it wins
            // if several of the words occur.
            int mode = -1;
            if (strXml.Find("Both") >= 0) {
                mode = 0;
            } else if (strXml.Find("TextOnly") >= 0) {
                mode = 1;
            } else if (strXml.Find("AudioOnly") >= 0) {
                mode = 2;
            }
            // When no index was valid, the old candidates are gone all the same and nothing is
            // shown.
            if (!valid.empty()) m_pSink->ShowSentence(valid.front(), mode);
            break;
        }
    }
    return -1;
}

void CFlashHandler::Play(const CString& strXml) {
    const std::vector<std::int32_t> indexes =
        CFlashXmlParser::ParseIndexList(CFlashXmlParser::GetSentenceIdxArray(strXml), true);
    if (indexes.empty()) return;
    switch (m_pSink->PlayRecordings(indexes)) {
        case IMovieCommandSink::PlayResult::kPlayed:
            Reply(kPlayOwvOk);
            break;
        case IMovieCommandSink::PlayResult::kRefused:
            SendCommandFailed();
            break;
        case IMovieCommandSink::PlayResult::kNotPlayed:
            break;
    }
}

// The tests are independent, so one message can set both languages. If it names both Chinese
// scripts, the zh_CN call comes last.
void CFlashHandler::SetSentenceFormat(const CString& strXml) {
    if (strXml.Find("zh_TW") >= 0) m_pSink->SetChineseScript(1);
    if (strXml.Find("zh_CN") >= 0) m_pSink->SetChineseScript(2);
    if (strXml.Find("en_EN") >= 0) m_pSink->SetEnglishSentenceFormat(0);
}

// Order counts when a message names two notations of one language: en_KK is applied after en_DJ,
// and zh_PINYIN after zh_BPMF.
void CFlashHandler::SetPhonemeFormat(const CString& strXml) {
    if (strXml.Find("en_DJ") >= 0) m_pSink->SetEnglishPhonemeDisplay(1);
    if (strXml.Find("zh_BPMF") >= 0) m_pSink->SetChinesePhonemeDisplay(2);
    if (strXml.Find("zh_PINYIN") >= 0) m_pSink->SetChinesePhonemeDisplay(3);
    if (strXml.Find("en_KK") >= 0) m_pSink->SetEnglishPhonemeDisplay(0);
}

// The wait runs on a thread of its own, because the worker that calls this must stay free for
// further commands. The lock keeps the destructor from joining the thread while it is being
// replaced.
void CFlashHandler::RedirectPagePermission() {
    std::lock_guard<std::mutex> hold(m_redirectLock);
    // One waiter at a time: a request while it waits shares its grant.
    if (m_bRedirectWaiting.exchange(true)) {
        dLog(CErrorReport::LOG_DEBUG, "CFlashHandler - Redirect Page Permission already awaited; requests share it");
        return;
    }
    // The flag is cleared before the reply goes out, so the old thread may still be sending.
    // Assigning to a std::thread that is still joinable would end the process.
    if (m_redirectThread.joinable()) m_redirectThread.join();  // the last waiter, done or about to be
    auto grant = [this] {
        // Both events wait without limit, but the bridge's closing ends the wait.
        const auto dialogGate = platform::OpenNamedEvent(kDialogSyncEventName, true, true);
        const auto queueDrained = platform::OpenNamedEvent(kQueueSyncEventName, true, true);
        for (const auto& event : {dialogGate, queueDrained}) {
            while (!event->Wait(kRedirectPollMs)) {
                if (!m_bSocketLoop) return;
            }
        }
        m_bRedirectWaiting = false;  // a request from now on gets a grant of its own
        Reply(kPermitAutoRedirect);
    };
    try {
        m_redirectThread = std::thread(grant);
    } catch (const std::system_error&) {
        // No thread is there to clear the flag. Left set, it would make later requests count as
        // shared with a waiter that does not exist.
        m_bRedirectWaiting = false;
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - Grant Redirect Page Permission failed.");
    }
}

void CFlashHandler::GetProgressOfAnalyzingKeepRecAudio(const CString& strXml) {
    double progress = 0.0;
    if (strXml.Find("PartA") >= 0) {
        progress = m_pSink->AnalysisProgress(0);
    } else if (strXml.Find("PartB") >= 0) {
        progress = m_pSink->AnalysisProgress(1);
    } else if (strXml.Find("PartC") >= 0) {
        progress = m_pSink->AnalysisProgress(2);
    }
    // The negated test also turns NaN into 0, since a comparison with NaN is false; converting NaN
    // to int would be undefined.
    if (!(progress >= 0.0)) progress = 0.0;
    if (progress > 1.0) progress = 1.0;
    // The cast cuts the fraction off: 0.456 is sent as 45 and 0.999 as 99.
    CString reply;
    reply.Format("<FlashGame APReturn=\"PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO\" Percentage=\"%d\" />",
                 static_cast<int>(progress * 100.0));
    Reply(reply);
}
