/*
 * Turns one movie message into a posted statistics request. UpLoadTestScore cuts the movie's
 * element out of the message, takes the aligner's last result, has the engine diagnose it against
 * the pool's reference sentence, fills the page's template and hands the text to Post. Post only
 * queues; RunPosts, on its own thread, takes requests from the front and sends them with no lock
 * held. The queue and m_bPosting change together under m_lock, so a new request is either picked
 * up by the running worker or starts another one.
 */
#include "app/movie/TestScoreUpload.h"

#include <pugixml.hpp>

#include <system_error>

#include "app/performers/FlashOwvPool.h"
#include "app/performers/RTMultiUttAlignment.h"
#include "app/web/RequestFiller.h"
#include "app/web/WebManager.h"
#include "audio/ErrorReport.h"
#include "engine/VessaEngine.h"
#include "engine/grading/Diagnosis.h"
#include "platform/Url.h"

namespace {

// Both markers are searched for as plain text before any XML is parsed, so the opening tag must
// stand in the message exactly like this, without attributes.
const char kDocOpen[] = "<Doc>";
const char kMessageClose[] = "</FlashGame>";
// The statistics go to the log in pieces of this length: 450 characters give lines of 200, 200 and
// 50.
constexpr int kLogPieceChars = 200;

// The set the statistics are written in for a phoneme display code.
CPhonemeSet::PhonemeSetType StatisticsSet(int display) {
    if (display == 1) return CPhonemeSet::PS_DJ;
    if (display == 2 || display == 3) return CPhonemeSet::PS_PINYIN;
    // Every other code ends here, including the 4 that m_displays holds by default for its third
    // language.
    return CPhonemeSet::PS_KK;
}

}  // namespace

// m_worker must not be joinable when the members are destroyed, or the std::thread destructor ends
// the program.
CTestScoreUpload::~CTestScoreUpload() { Join(); }

void CTestScoreUpload::SetWebAction(const CString& autoData, const CString& webServiceUrl) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_strWebActionAutoData = autoData;
    m_strWebServiceURL = webServiceUrl;
}

// The thread is moved out under the lock but waited for without it: RunPosts needs the same lock
// to take its next request and to finish, so waiting with it held would deadlock.
void CTestScoreUpload::Join() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        worker.swap(m_worker);
    }
    if (worker.joinable()) worker.join();  // it ends once nothing waits
}

void CTestScoreUpload::RunPosts() {
    for (;;) {
        std::pair<CWebManager*, CString> next;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_waiting.empty()) {
                // Cleared in the same locked step that saw the empty queue. With a gap between the
                // two, Post could add a request, still read true, start no thread and leave the
                // request lying.
                m_bPosting = false;
                return;
            }
            next = std::move(m_waiting.front());
            m_waiting.pop_front();
            // Tested after the pop, so the request in next is given up with the rest: with three
            // left in the queue the log reports 4.
            if (next.first->DownloadsStopped()) {
                // Closing: what still waits is not sent.
                dLog(CErrorReport::LOG_ERROR, "CFlashHandler - UpLoadTestScore: closing; %zu uploads are dropped",
                     m_waiting.size() + 1);
                m_waiting.clear();
                m_bPosting = false;
                return;
            }
        }
        CWebManager::RequestLimits limits;
        limits.deadlineMs = kPostDeadlineMs;
        limits.cancel = next.first->DownloadStopFlag();
        next.first->DoSendXmlScore(next.second, limits);
    }
}

bool CTestScoreUpload::Post(CWebManager& web, const CString& request) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (web.DownloadsStopped()) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - UpLoadTestScore: closing; the upload is not sent");
        return false;
    }
    if (m_waiting.size() >= kMaxWaitingPosts) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - UpLoadTestScore: %zu uploads already wait; this one is dropped",
             m_waiting.size());
        return false;
    }
    m_waiting.emplace_back(&web, request);
    if (m_bPosting) return true;
    // The last worker has ended or is about to: it takes the lock no more.
    if (m_worker.joinable()) m_worker.join();
    try {
        m_worker = std::thread(&CTestScoreUpload::RunPosts, this);
    } catch (const std::system_error&) {
        // The lock has been held since the request was added, so the last entry is still this one.
        m_waiting.pop_back();
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - UpLoadTestScore: the upload worker does not start");
        return false;
    }
    // The new thread is still waiting for m_lock here, so it cannot clear the flag before it is
    // set.
    m_bPosting = true;
    return true;
}

bool CTestScoreUpload::MovieDoc(const CString& message, CString& doc) {
    const int start = message.Find(kDocOpen);
    const int end = message.Find(kMessageClose);
    // A missing closing marker is caught by the second test, since Find then gives -1, which is
    // below any valid start.
    if (start < 0 || end < start) return false;
    const CString text = message.Mid(start, end - start);
    pugi::xml_document parsed;
    // parse_fragment makes pugixml keep text at the top level, which lets the loop below notice
    // and refuse something like "<Doc>1</Doc>x".
    const pugi::xml_parse_result result =
        parsed.load_buffer(text.GetString(), static_cast<std::size_t>(text.GetLength()),
                           pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);
    // Exactly one element and nothing else but white space around it.
    int elements = 0;
    bool other = false;
    for (const pugi::xml_node node : parsed.children()) {
        if (node.type() == pugi::node_element) {
            ++elements;
        } else if (node.type() != pugi::node_pcdata || std::string(node.value()).find_first_not_of(" \t\r\n") !=
                                                            std::string::npos) {
            other = true;
        }
    }
    if (!result || elements != 1 || other) return false;
    doc = text;
    return true;
}

CString CTestScoreUpload::BuildRequest(const CString& webServiceUrl, const CString& autoData, const CString& doc,
                                       const CString& statistics) {
    CString filledAutoData = autoData;
    // The element goes in unencoded here because the filler encodes the whole AutoData value
    // later; encoding it twice would turn "%3C" into "%253C".
    filledAutoData.Replace("<Doc/>", doc);
    CString url = webServiceUrl;
    url.Replace("<Doc/>", platform::PercentEncode(doc));
    return web::FillRequestTemplate(url, filledAutoData, "<ClientData>" + statistics + "</ClientData>");
}

bool CTestScoreUpload::UpLoadTestScore(const CString& message, CRTMultiUttAlignment& aligner, CFlashOwvPool& pool,
                                       CWebManager& web) {
    CString doc;
    if (!MovieDoc(message, doc)) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - UpLoadTestScore: no single <Doc> element in the message");
        return false;
    }
    CUtterance learner;
    CUtteranceAlignment learnerAlignment;
    COAudioWave learnerWave;
    int poolIndex = -1;
    if (!aligner.GetOutputResults(learner, learnerAlignment, learnerWave, poolIndex)) return false;
    if (poolIndex < 0 || poolIndex >= pool.GetNumUtterances()) return false;

    const int language = pool.GetAudio(poolIndex).GetL2Type();
    // m_displays is ordered English, Chinese, Japanese, so language 1 reads entry 1, language 3
    // entry 2 and any other value entry 0.
    const int display = language == 1 ? m_displays[1] : language == 3 ? m_displays[2] : m_displays[0];
    const CPhonemeSet::PhonemeSetType set = StatisticsSet(display);
    CString statistics;
    {
        std::lock_guard<platform::Mutex> engine(VessaEngineLock());
        CUtteranceAlignment reference;
        CUtteranceAlignment learnerConverted;
        if (!pool.GetAlignment(poolIndex).ConvertPhonemeSet(set, reference) ||
            !learnerAlignment.ConvertPhonemeSet(set, learnerConverted)) {
            dLog(CErrorReport::LOG_ERROR, "CFlashHandler - UpLoadTestScore: ConvertPhonemeSet failed");
            return false;
        }
        statistics = CDiagnosis()
                         .ReportStatisticsInXml(pool.GetUtterance(poolIndex), reference, learner, learnerConverted)
                         .c_str();
    }
    for (int at = 0; at < statistics.GetLength(); at += kLogPieceChars) {
        dLog(CErrorReport::LOG_DEBUG, "XmlDiagnosis -  [%s]",
             static_cast<const char*>(statistics.Mid(at, kLogPieceChars)));
    }
    CString webServiceUrl, autoData;
    {
        // Copied in one locked step, so both texts come from the same SetWebAction call.
        std::lock_guard<std::mutex> hold(m_lock);
        webServiceUrl = m_strWebServiceURL;
        autoData = m_strWebActionAutoData;
    }
    if (webServiceUrl.IsEmpty()) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - UpLoadTestScore: the page gave no statistics action");
        return false;
    }
    const CString request = BuildRequest(webServiceUrl, autoData, doc, statistics);
    // Stored before queueing, so the manager keeps this text even when Post refuses it.
    web.m_strPendingRequest = request;
    return Post(web, request);
}
