/*
 * Grades a recorded request on a thread of its own and sends the result back as XML.
 * AnalyseKeepRecordAudio cuts the body out of the message and starts a worker. The worker runs
 * Analyse, which gathers the reference sentences, picks the part to grade, checks the recording
 * names and lets a fresh manager work on the parsed document. That document becomes the reply, and
 * a failure on the way becomes a Fault. The list of threads is guarded by m_lock, while the
 * progress values are globals.
 */
#include "app/movie/KeepRecAnalysis.h"

#include <ctime>

#include "app/movie/FlashSender.h"
#include "app/movie/KeepRecording.h"
#include "app/performers/FlashOwvPool.h"
#include "audio/ErrorReport.h"
#include "engine/analysis/Network.h"

namespace {

const char kReportOpen[] = "<FlashGame APReturn=\"ANALYSIS_REPORT\">";
const char kReportClose[] = "</FlashGame>";
const char kUnknownXml[] = "Unknow XML";
const char kAnalyseFailed[] = "Analyse failed";

std::string Trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // For "  a b \n" the first kept index is 2 and the last is 4, so 3 characters remain: "a b".
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

// Workers use this object's members, so they end before those go. The derived part is already
// destroyed here, so a subclass that overrides MakeManager or References has to call Join in its
// own destructor.
CKeepRecAnalysis::~CKeepRecAnalysis() { Join(); }

void CKeepRecAnalysis::Join() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Taking the list out under the lock and joining outside it lets a new request start
        // meanwhile; that one is left for the next Join.
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers) worker.join();
}

// One value per part serves the whole process, so a second request for the same part sets it back
// to 0 for both.
double CKeepRecAnalysis::Progress(int part) {
    switch (part) {
        case 0:
            return g_dPartAProgress;
        case 1:
            return g_dPartBProgress;
        case 2:
            return _progress_of_part_c;
        default:
            return 0.0;
    }
}

std::string CKeepRecAnalysis::FaultReply(const char* errMsg) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char text[512];
    // errMsg goes in without XML escaping, so it has to be plain text, and the reply is cut at 511
    // characters.
    std::snprintf(text, sizeof text,
                  "%s<Fault><DateTime>%04d-%02d-%02d %02d:%02d:%02d</DateTime><Action>ANALYSE_REC_AUDIO</Action>"
                  "<ErrMsg>%s</ErrMsg></Fault>%s",
                  kReportOpen, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, errMsg,
                  kReportClose);
    return text;
}

void CKeepRecAnalysis::AnalyseKeepRecordAudio(const CString& message) {
    const std::string& text = message.str();
    // The first ">" ends the opening tag and the last "<" begins the closing one:
    // "<FlashGame><PartA/></FlashGame>" gives "<PartA/>". Missing or reversed marks give an empty
    // request.
    const std::size_t open = text.find('>');
    const std::size_t close = text.rfind('<');
    // Each worker owns its copy, so a second request cannot change the first one's.
    std::string request = open != std::string::npos && close != std::string::npos && close > open
                              ? text.substr(open + 1, close - open - 1)
                              : std::string();
    std::lock_guard<std::mutex> hold(m_lock);
    try {
        m_workers.emplace_back([this, request = std::move(request)] {
            const std::string reply = Analyse(request);
            if (m_pSender) m_pSender->SendClientMsg(reply.c_str());
        });
    } catch (const std::system_error&) {
        // No worker exists to answer in this case, so the movie gets no reply.
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - Create Thread DoAnalyseKeepRecordAudio failed.");
    }
}

std::unique_ptr<VamloMgr> CKeepRecAnalysis::MakeManager() {
    return std::make_unique<VamloMgr>(m_pDictionary, m_pPhonemeDB, 3);
}

void CKeepRecAnalysis::References(VamloMgr::UttList& utts, VamloMgr::AlignList& aligns) {
    if (!m_pPool) return;
    // The wait comes before the count is read and pointers are taken. The lists point into the
    // pool, and entry i of one belongs to entry i of the other.
    m_pPool->WaitForAfterLoadToComplete();
    for (int i = 0; i < m_pPool->GetNumUtterances(); ++i) {
        utts.push_back(&m_pPool->GetUtterance(i));
        aligns.push_back(&m_pPool->GetAlignment(i));
    }
}

bool CKeepRecAnalysis::RecordingPath(const CString& folder, pugi::xml_node sounds, CString& path) const {
    // A missing element or attribute reads as an empty name, which is then refused.
    const std::string name = sounds.attribute("FileName").value();
    if (!CKeepRecorder::IsBareFileName(name)) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - DoAnalyseKeepRecordAudio: [%s] is not a bare file name",
             name.c_str());
        return false;
    }
    path = folder + name.c_str();
    return true;
}

std::string CKeepRecAnalysis::Analyse(const std::string& requestUtf8) {
    const CString folder = CKeepRecorder::RecordingsFolder(m_window.HomeFolder(), m_window.UserName());
    // The old scores and student wave go before the request is parsed, so they are cleared even
    // when it ends in a Fault.
    m_window.ClearScores();
    m_window.ResetStudentWave();

    VamloMgr::UttList utts;
    VamloMgr::AlignList aligns;
    References(utts, aligns);

    XmlMgr xml;
    if (!xml.LoadXml(requestUtf8)) {
        dLog(CErrorReport::LOG_ERROR, "No Part ABC, what the XML is?");
        return FaultReply(kUnknownXml);
    }
    pugi::xml_document& doc = xml.GetDoc();
    std::unique_ptr<VamloMgr> manager = MakeManager();
    // Stays -1 when a recording name or sentence index is refused, which leads to the "Analyse
    // failed" reply.
    int result = -1;
    // The element counts at any depth, and with several parts present the first in the order A, B,
    // C is graded.
    if (doc.select_node("//PartA")) {
        CString path;
        if (RecordingPath(folder, doc.select_node("//Sounds").node(), path)) {
            manager->InitPronunceRecord();
            g_dPartAProgress = 0.0;
            double avg = 0.0;
            result = manager->PartA(utts, aligns, doc, path, avg);
            if (result == 0) manager->GetWorstPronunce(doc);
        }
    } else if (doc.select_node("//PartB")) {
        std::vector<CString> paths;
        bool ok = true;
        for (const pugi::xpath_node& sounds : doc.select_nodes("//PartB/Sounds")) {
            CString path;
            // After one bad name the later ones are not checked, and ok keeps the incomplete list
            // from being graded.
            ok = ok && RecordingPath(folder, sounds.node(), path);
            paths.push_back(path);
        }
        // The candidates' sentences, in document order: SentenceIndex, else the position.
        VamloMgr::UttList candidateUtts;
        VamloMgr::AlignList candidateAligns;
        std::size_t position = 0;
        for (const pugi::xpath_node& sound : doc.select_nodes("//PartB/Sounds/Sound")) {
            const pugi::xml_attribute index = sound.node().attribute("SentenceIndex");
            const long long i = index ? index.as_llong(-1) : static_cast<long long>(position);
            // Counts across all Sounds elements and also past a sound with its own index:
            // SentenceIndex 2 followed by a sound without one gives 2, then 1.
            ++position;
            // Compared as signed numbers, so a negative index is caught before the cast to size_t
            // would make it huge.
            if (i < 0 || i >= static_cast<long long>(utts.size())) {
                dLog(CErrorReport::LOG_ERROR, "CFlashHandler - DoAnalyseKeepRecordAudio: SentenceIndex %lld outside the %u sentences",
                     i, static_cast<unsigned>(utts.size()));
                ok = false;
                break;
            }
            candidateUtts.push_back(utts[std::size_t(i)]);
            candidateAligns.push_back(aligns[std::size_t(i)]);
        }
        if (ok) {
            manager->InitPronunceRecord();
            g_dPartBProgress = 0.0;
            int failed = -1;
            double avg = 0.0;
            result = manager->PartB(candidateUtts, candidateAligns, doc, paths, failed, avg);
            if (result == 0) manager->GetWorstPronunce(doc);
        }
        // Reached whether part B was graded, failed or was refused.
        m_window.EndAnalysisLook();
    } else if (doc.select_node("//PartC")) {
        CString path;
        if (RecordingPath(folder, doc.select_node("//Sounds").node(), path)) {
            _progress_of_part_c = 0.0;
            double avg = 0.0;
            result = manager->PartC(utts, aligns, doc, path, 0, avg);
        }
    } else {
        dLog(CErrorReport::LOG_ERROR, "No Part ABC, what the XML is?");
        return FaultReply(kUnknownXml);
    }
    if (result != 0) {
        dLog(CErrorReport::LOG_ERROR, "Analyse Part ABC failed.");
        return FaultReply(kAnalyseFailed);
    }
    return kReportOpen + Trimmed(xml.ToString()) + kReportClose;
}
