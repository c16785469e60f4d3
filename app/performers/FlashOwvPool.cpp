/*
 * Takes a batch of voice files from loading to analysed, aligned sentences and answers questions
 * about the result. PreLoad builds parallel arrays that share one index, AfterLoad runs Analyze
 * over them, first in the caller and then on a thread, and the query methods read an alignment
 * only after OwvIsAnalyzed confirms it. The flag m_bLoaded both admits work and tells the thread
 * to stop, while m_evtAfterLoad marks the thread's end. AfterLoad must follow a PreLoad, because
 * ClearData joins the previous thread and assigning over a joinable std::thread terminates the
 * program.
 */
#include "app/performers/FlashOwvPool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <locale>

#include "audio/ErrorReport.h"
#include "engine/Dictionary/WordsLookedup.h"
#include "engine/VessaEngine.h"
#include "platform/MessageBox.h"

namespace {

// The priority step of the background analysis (below normal).
constexpr int kBackgroundNiceStep = 5;

}  // namespace

CFlashOwvPool::CFlashOwvPool() = default;

CFlashOwvPool::~CFlashOwvPool() { ClearData(); }

int CFlashOwvPool::AnalyzeReference(CUtterance& utterance, const COAudioWave& audio, CPhonemeDB& db,
                                    CDictionary& dict, CUtteranceAlignment& alignment, bool& aligned) {
    const WAVEFORMATEX format = audio.GetWave().GetFormat();
    const CString sentence = audio.GetSentence();
    const DWORD frames = audio.GetWave().GetNumOWVWaveSamples();
    const int result = utterance.AnalyzeUtterance(reinterpret_cast<const short*>(audio.GetWave().GetBuffer()), frames,
                                                  format.nSamplesPerSec, format.wBitsPerSample, db, sentence, dict,
                                                  false, false, false);
    // The alignment is asked for only after a successful analysis, so a negative result always
    // leaves aligned false.
    aligned = result >= 0 && utterance.GetAlignment(alignment);
    return result;
}

int CFlashOwvPool::PreLoad(const std::vector<CString>& strPaths, CPhonemeDB* PhonemeDB, CDictionary* Dictionary) {
    ClearData();
    m_nErrorType = ERR_NONE;
    m_nErrorIndex = -1;
    const auto n = strPaths.size();
    if (n == 0) return 0;
    m_pAudio.assign(n, COAudioWave());
    m_pUtterances.clear();
    for (std::size_t i = 0; i < n; ++i) m_pUtterances.push_back(std::make_unique<CUtterance>());
    m_pAlignments.assign(n, CUtteranceAlignment());
    m_pbAnalyzed = std::make_unique<bool[]>(n);
    m_pEvents.clear();
    // Each event starts set, meaning free, so the first Wait on a sentence gets through at once.
    for (std::size_t i = 0; i < n; ++i) m_pEvents.push_back(std::make_unique<platform::Event>(false, true));
    m_pPhonemeDB = PhonemeDB;
    m_pDictionary = Dictionary;
    for (std::size_t i = 0; i < n; ++i) {
        m_pbAnalyzed[i] = false;
        const bool loaded = m_pAudio[i].Load(strPaths[i]) >= 0;
        // The analysis takes one channel: other channel counts are refused as the teacher's are.
        const int channels = loaded ? m_pAudio[i].GetWave().GetFormat().nChannels : 0;
        if (loaded && channels != 1)
            dLog(1, "The channel count of [%s] is wrong: [%d]", strPaths[i].GetString(), channels);
        if (!loaded || channels != 1) {
            CString text;
            text.Format("The voice file cannot be loaded:\n%s", strPaths[i].GetString());
            platform::MessageBox(text, "Kelo", MB_OK | MB_ICONSTOP);
            m_nErrorType = ERR_LOAD;
            m_nErrorIndex = static_cast<int>(i);
            break;
        }
    }
    // One bad file rejects the whole batch. The count is still 0 and m_bLoaded still false from
    // ClearData, so only the arrays need emptying.
    if (m_nErrorType != ERR_NONE) {
        m_pAudio.clear();
        m_pUtterances.clear();
        m_pAlignments.clear();
        m_pbAnalyzed.reset();
        m_pEvents.clear();
        return m_nErrorType;
    }
    // The count and the flag are published only once every array is filled, because Analyze tests
    // them before it touches an element.
    m_nNumUtterances = static_cast<int>(n);
    m_bLoaded = true;
    return m_nErrorType;
}

int CFlashOwvPool::Analyze(int nIndex) {
    if (!m_bLoaded || !IndexInRange(nIndex)) {
        dLog(3, "Analyze [%d] dont need analyze", nIndex);
        return ERR_NOT_LOADED;
    }
    const auto i = static_cast<std::size_t>(nIndex);
    platform::Event& event = *m_pEvents[i];
    // The Wait takes the sentence for this thread. Each return below must Set the event again, or
    // the next unlimited Wait on this sentence would never end.
    if (!event.Wait()) return ERR_LOCK;
    m_nErrorType = ERR_NONE;
    if (m_pbAnalyzed[i]) {
        event.Set();
        return 0;
    }
    COAudioWave& audio = m_pAudio[i];
    CPhonemeDB* db = m_pPhonemeDB;
    CDictionary* dict = m_pDictionary;
    const int sub = audio.GetSubL2Type();
    static const char* const kNames[] = {"dict db - EN", "dict db - TW", "dict db - CN", "dict db - JP"};
    // Subtypes 0 to 3 use the language option's own database and dictionary; other values, or no
    // language option, keep the pair given to PreLoad.
    if (sub >= 0 && sub <= 3 && m_pLanguageOption != nullptr) {
        db = m_pLanguageOption->GetPhonemeDB(sub);
        dict = m_pLanguageOption->GetDictionary(sub);
        dLog(3, "%s", kNames[sub]);
    }
    int result = -1;
    bool aligned = false;
    // A missing database or dictionary leaves result at -1 and so ends as ERR_ANALYZE below.
    if (db != nullptr && dict != nullptr) {
        std::lock_guard engine(VessaEngineLock());
        result = AnalyzeReference(*m_pUtterances[i], audio, *db, *dict, m_pAlignments[i], aligned);
    }
    // The sentence stays marked as not analysed here and in the failure below, so a later call
    // runs the engine on it again.
    if (result >= 0 && !aligned) {
        m_nErrorType = ERR_ALIGNMENT;
        m_nErrorIndex = nIndex;
        event.Set();
        return ERR_ALIGNMENT;
    }
    if (result < 0) {
        CString text;
        text.Format("Sentence %d cannot be analysed:\n%s", nIndex + 1, audio.GetSentence().GetString());
        platform::MessageBox(text, "Kelo", MB_OK | MB_ICONSTOP);
        dLog(1, "AnalyzeUtterance Fail - [%d] - [%d]", nIndex, result);
        m_nErrorType = ERR_ANALYZE;
        m_nErrorIndex = nIndex;
        event.Set();
        return ERR_ANALYZE;
    }
    m_pbAnalyzed[i] = true;
    event.Set();
    dLog(3, "Analyze Succ - [%d]", nIndex);
    return 0;
}

bool CFlashOwvPool::OwvIsAnalyzed(int nIndex, DWORD nTimeOutMSec) {
    if (!IndexInRange(nIndex) || !m_pbAnalyzed) return false;
    const auto i = static_cast<std::size_t>(nIndex);
    if (!m_pEvents[i]->Wait(nTimeOutMSec)) return false;
    const bool analyzed = m_pbAnalyzed[i];
    // A successful Wait consumed the auto-reset event, so even this mere test has to hand it back.
    m_pEvents[i]->Set();
    return analyzed;
}

int CFlashOwvPool::AfterLoad(bool bCache) { return AfterLoad(bCache, {}, nullptr, nullptr); }

int CFlashOwvPool::AfterLoad(bool bCache, const std::vector<CString>& strPaths, ISentenceFiles* FileM,
                             CWebManager* WebM) {
    m_bMoveCache = bCache;
    m_strWebFiles = bCache ? strPaths : std::vector<CString>();
    m_pFileManager = FileM;
    m_pWebManager = WebM;
    // Reset comes before the thread exists, so a waiter cannot slip past on the old set state. If
    // the thread fails to start, the event is set again, since ClearData would otherwise wait
    // forever.
    m_evtAfterLoad.Reset();
    for (int i = 0; i < 3 && i < m_nNumUtterances; ++i) Analyze(i);
    try {
        m_pAfterLoadThread = std::thread([this] { DoAfterLoad(); });
    } catch (const std::system_error&) {
        m_evtAfterLoad.Set();
        return -1;
    }
    return 0;
}

void CFlashOwvPool::DoAfterLoad() {
    // Below normal: the learner works with the first sentences meanwhile.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // getpriority may return -1 as a valid priority, so errno is cleared first and decides whether
    // the call failed. A nice value of 0 becomes 5, and 16 is capped at 19, the lowest priority.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) setpriority(PRIO_PROCESS, tid, std::min(nice + kBackgroundNiceStep, 19));
    const int n = m_nNumUtterances;
    // The loop starts at 0 again: sentences AfterLoad already analysed return immediately, and
    // failed ones get a second try. Clearing m_bLoaded ends it after the sentence in progress.
    for (int i = 0; i < n && m_bLoaded; ++i) {
        dLog(5, "DoAfterLoad Analyze Begin [%d] out of [%d]", i, n);
        Analyze(i);
    }
    if (m_bMoveCache && m_bLoaded && m_pFileManager != nullptr && m_pWebManager != nullptr)
        MoveFiles(m_strWebFiles, *m_pFileManager, *m_pWebManager);
    if (m_bSaveSentences && m_bLoaded) {
        WriteSentencesFile(m_strSentencesFile);
        m_bSaveSentences = false;
    }
    m_evtAfterLoad.Set();
}

bool CFlashOwvPool::WaitForAfterLoadToComplete() {
    m_evtAfterLoad.Wait();
    return true;
}

bool CFlashOwvPool::WriteSentencesFile(const CString& strFile) const {
    std::ofstream out(strFile.GetString(), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.imbue(std::locale::classic());
    for (std::size_t i = 0; i < m_pAudio.size(); ++i) {
        char name[16];
        // Names count from 1 in three digits: index 0 gives 001.wav, index 998 gives 999.wav, and
        // index 999 wraps to 000.wav.
        std::snprintf(name, sizeof name, "%03u.wav", static_cast<unsigned>((i + 1) % 1000));
        out << name << '\t' << RemoveEscapedString(m_pAudio[i].GetSentence()).GetString() << "\r\n";
    }
    return static_cast<bool>(out);
}

// The zero timeout skips sentences still being analysed, so the result can grow while the
// background thread runs.
unsigned CFlashOwvPool::GetMaxNumWordsPerOwv() {
    unsigned most = 0;
    for (int i = 0; i < m_nNumUtterances; ++i)
        if (OwvIsAnalyzed(i, 0)) most = std::max<unsigned>(most, m_pAlignments[static_cast<std::size_t>(i)].GetNumWordAlignments());
    return most;
}

unsigned CFlashOwvPool::GetMaxNumWordsPerOwv(const int* pnIndexes, int nNumIndexes) {
    unsigned most = 0;
    for (int k = 0; k < nNumIndexes && pnIndexes != nullptr; ++k)
        if (OwvIsAnalyzed(pnIndexes[k], 0))
            most = std::max<unsigned>(most, m_pAlignments[static_cast<std::size_t>(pnIndexes[k])].GetNumWordAlignments());
    return most;
}

unsigned CFlashOwvPool::GetTwicePauaseDurationFromTuttor(const int* pnIndexes, int nNumIndexes) {
    double longest = 0.0;
    for (int k = 0; k < nNumIndexes && pnIndexes != nullptr; ++k) {
        if (!OwvIsAnalyzed(pnIndexes[k], 0)) continue;
        const CUtteranceAlignment& alignment = m_pAlignments[static_cast<std::size_t>(pnIndexes[k])];
        CString phonemes;
        DWORD* starts = nullptr;
        if (!alignment.GetAllPhonemesAndStartFrame(phonemes, starts, true)) continue;
        // The caller owns the array of start frames; the unique_ptr frees it on every path out of
        // this pass.
        const std::unique_ptr<DWORD[]> owned(starts);
        const CWaveFrameDef& def = alignment.GetWaveFrameDef();
        const int count = phonemes.GetLength();
        if (def.GetNumSamplesPerSecond() == 0) continue;
        // The first and last phonemes are left out, so silence at either end does not count. A
        // pause of 50 frames at 160 samples per frame and 16000 Hz lasts 500 ms and returns 750.
        for (int p = 1; p + 1 < count; ++p) {
            if (!alignment.IsSilence(phonemes.GetString()[p])) continue;
            const double ms = double(starts[p + 1] - starts[p]) * def.GetNumSamplesBetweenFrames() * 1000.0 /
                              def.GetNumSamplesPerSecond();
            longest = std::max(longest, ms);
        }
    }
    return static_cast<unsigned>(longest * 1.5);
}

void CFlashOwvPool::ClearData() {
    // The order matters: the flag stops the thread's loop, the wait and join let it finish, and
    // only then are the arrays it reads freed.
    m_bLoaded = false;
    m_evtAfterLoad.Wait();
    if (m_pAfterLoadThread.joinable()) m_pAfterLoadThread.join();
    m_nNumUtterances = 0;
    m_pAudio.clear();
    m_pUtterances.clear();
    m_pAlignments.clear();
    m_pbAnalyzed.reset();
    m_pEvents.clear();
}
