/*
 * Listens for a learner's utterances on a worker thread and grades each against the closest
 * sentence of a candidate set. StartAlignment prepares the detector and starts DoAlignment, which
 * takes a segment, copies it, has DoMultiUttAlignment choose and grade the best candidate,
 * publishes the outcome with SetOutputUtterance and then calls the post-processing hook.
 * SetSources has to come before the start, as the pool and the candidate set are read from there
 * on. Three locks divide the work: the capture lock is held through a detection pass, m_ResultLock
 * guards the published result, and m_StopLock settles who writes the recording at the end.
 */
#include "app/performers/RTMultiUttAlignment.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "audio/ClippedRuns.h"
#include "audio/ErrorReport.h"
#include "engine/VessaEngine.h"
#include "engine/grading/AttemptGrading.h"
#include "platform/Paths.h"

namespace {

constexpr int kDcBlock = int(kStandardFrameSamples);  // one analysis frame
constexpr int kLoudLevel = 800;
constexpr int kPopReach = 100;
constexpr int kPopSpread = 200;
constexpr int kPopRun = 90;
constexpr int kPopNoticeAbove = 300;

}  // namespace

// Each block loses its own mean, so a slowly drifting offset is followed too; the last block may
// be shorter. A null buffer or a count of 0 leaves everything as it is.
int _RemoveDC(short* buffer, int num_sample) {
    for (int at = 0; buffer != nullptr && at < num_sample; at += kDcBlock) {
        const int end = std::min(num_sample, at + kDcBlock);
        double sum = 0.0;
        for (int i = at; i < end; ++i) sum += buffer[i];
        const double mean = sum / (end - at);
        for (int i = at; i < end; ++i) buffer[i] = static_cast<short>(buffer[i] - mean);
    }
    return 0;
}

int _CheckPopSound(const short* buffer, int num_sample) {
    const int clips = num_sample > 0 ? CountClippedRuns(buffer, static_cast<std::size_t>(num_sample)) : 0;
    int pops = 0;
    int popRun = 0;
    // The starting reference of value 0 matches no loud sample, since those differ from it by at
    // least 800, more than the allowed 200. The first loud sample therefore becomes the reference.
    int refIndex = 0;
    int refValue = 0;
    for (int i = 0; buffer != nullptr && i < num_sample; ++i) {
        const int v = buffer[i];
        if (v >= kLoudLevel || v <= -kLoudLevel) {
            // A pop is a loud level that hardly changes: 90 further loud samples within 100
            // positions and 200 units of the reference. If samples 1000 to 1090 all hold 5000,
            // sample 1000 is the reference and 1090 completes the run and becomes the next
            // reference. Quieter samples in between neither count nor break the run.
            if (i == refIndex || i > refIndex + kPopReach || std::abs(v - refValue) > kPopSpread) {
                popRun = 0;
                refIndex = i;
                refValue = v;
            } else if (++popRun == kPopRun) {
                ++pops;
                popRun = 0;
                refIndex = i;
                refValue = v;
            }
        }
    }
    // One to ten pops give 310, more give 410; the clipping result is compared on the same scale
    // and the larger one is returned.
    const int code = pops > 10 ? 410 : pops > 0 ? 310 : 0;
    return std::max(code, clips);
}

void CRTMultiUttAlignment::SetSources(CPerformerLanguage* language, CFlashOwvPool* pool, CFlashRCSet* candidates,
                                      DWORD rate, unsigned bits, CAutoRecSink* sink) {
    m_pLanguageOption = language;
    m_pOwvPool = pool;
    m_pRCSet = candidates;
    m_nSamplesPerSec = rate;
    m_nBitsPerSample = bits;
    m_pSink = sink;
}

bool CRTMultiUttAlignment::AllocateMyUtterances() {
    m_MyUtterances.clear();
    const int n = m_pOwvPool != nullptr ? m_pOwvPool->GetNumUtterances() : 0;
    try {
        // One pair per pool utterance, so a pool index is also the index into m_MyUtterances and
        // m_Rejected.
        for (int i = 0; i < n; ++i) m_MyUtterances.push_back(std::make_unique<CUttAlignmentPair>());
        m_Rejected.assign(std::size_t(n), false);
    } catch (const std::bad_alloc&) {
        m_MyUtterances.clear();
        return false;
    }
    return true;
}

int CRTMultiUttAlignment::DoMultiUttAlignment(const short* pnSamples, unsigned long nNumSamples,
                                              int& nBestTeacherUttIndex) {
    // Stays -1 unless a candidate is matched. Failures return -1 without candidates, -5 when a
    // reference cannot be analysed, -2 when no candidate gives a usable match, and -3 or -4 from
    // Grade.
    nBestTeacherUttIndex = -1;
    int candidates[kMaxCandidates];
    const int count = m_pRCSet != nullptr && m_pOwvPool != nullptr ? m_pRCSet->GetAllIndexes(candidates, kMaxCandidates) : 0;
    dLog(3, "DoMultiUttAlignment: candidate set size = %d", count);
    if (count <= 0) return -1;
    double best = -10000000.0;
    std::vector<FrontEnd> frontEnds;  // the learner's frames, one per model database and language
    for (int k = 0; k < count; ++k) {
        const int c = candidates[k];
        dLog(3, "DoMultiUttAlignment: analyzing teacher utt %d", c);
        const int analyzed = m_pOwvPool->Analyze(c);
        if (analyzed != 0) {
            dLog(1, "DoMultiUttAlignment: analyzing teacher utt %d fails and returns %d", c, analyzed);
            return -5;
        }
        // The pairs were made for the pool's size at the start; a candidate beyond them has no
        // place for its analysis and is passed over.
        if (std::size_t(c) >= m_MyUtterances.size()) continue;
        // Short sentences have a length limit: 2 s per syllable (Mandarin) or 1 s, plus 2 s.
        const unsigned syllables = m_pOwvPool->GetAlignment(c).GetTotalNumSyllables();
        if (syllables < 5) {
            const int sub = m_pOwvPool->GetAudio(c).GetSubL2Type();
            const unsigned perSyllable = sub == 1 || sub == 2 ? 2000 : 1000;
            // At 22,050 Hz three syllables allow 8 s or 176,400 samples for sub types 1 and 2, and
            // 5 s or 110,250 samples for the others. A recording of exactly the limit is already
            // too long.
            const unsigned long limit = (unsigned long)m_nSamplesPerSec * (perSyllable * syllables + 2000) / 1000;
            if (nNumSamples >= limit) {
                dLog(3,
                     "CRTMultiUttAlignment::DoMultiUttAlignment skips comparison because too many samples %d, max=%d, "
                     "#-syllables=%d",
                     int(nNumSamples), int(limit), int(syllables));
                continue;
            }
        }
        CUttAlignmentPair& pair = *m_MyUtterances[std::size_t(c)];
        CUtterance& reference = m_pOwvPool->GetUtterance(c);
        // This reference is good only until the next FrontEndFor call, which may grow the vector
        // and move its elements.
        const FrontEnd& frontEnd = FrontEndFor(frontEnds, reference, pnSamples, nNumSamples);
        bool rejected = false;
        int result = frontEnd.result;
        if (result == 0) {
            // FrontEndFor takes the same engine lock and has released it by now. It is held for
            // one analysis at a time, not across the whole candidate loop.
            std::lock_guard engine(VessaEngineLock());
            result = pair.m_Utterance.AnalyzeUtterance(*frontEnd.frames, rejected, reference);
        }
        // Stored per candidate, because the best one is known only after the loop and its flag
        // then decides whether the grades are lowered.
        m_Rejected[std::size_t(c)] = rejected;
        const double logProb = pair.m_Utterance.GetViterbiSummary().GetLogProbSum();
        dLog(3, "analyze returns %d, log-prob = %f, max log-prob = %f", result, logProb, best);
        // A failed analysis can never win, and on equal log-probabilities the earlier candidate
        // stays.
        if (result == 0 && logProb > best) {
            best = logProb;
            nBestTeacherUttIndex = c;
        }
    }
    const int b = nBestTeacherUttIndex;
    dLog(3, "DoMultiUttAlignment: after alignment, nBestTeacher = %d (%s)", b,
         b >= 0 ? m_pOwvPool->GetAudio(b).GetSentence().GetString() : "");
    if (b < 0) return -2;
    CUttAlignmentPair& pair = *m_MyUtterances[std::size_t(b)];
    if (const int failed = Grade(b, pnSamples, nNumSamples, pair)) return failed;
    // A rejected analysis of the matched sentence scales its grades down.
    CUtteranceGrade& grade = pair.m_Alignment.GetUtteranceGrade();
    // Has to follow Grade, which fills in the grades being scaled. A grade of 83 becomes 16, since
    // 16.6 is cut to a whole number.
    if (m_Rejected[std::size_t(b)]) {
        grade.SetOverallGrade(int(grade.GetOverallGrade() * 0.2));
        grade.SetPronunciationGrade(int(grade.GetPronunciationGrade() * 0.2));
        grade.SetPitchGrade(int(grade.GetPitchGrade() * 0.2));
        grade.SetTimingGrade(int(grade.GetTimingGrade() * 0.2));
        grade.SetIntensityGrade(int(grade.GetIntensityGrade() * 0.2));
    }
    dLog(3, "alignment scores = %d %d %d %d %d", grade.GetOverallGrade(), grade.GetPronunciationGrade(),
         grade.GetPitchGrade(), grade.GetTimingGrade(), grade.GetIntensityGrade());
    // Worked on as a copy, because the unchanged samples are still needed for the contest entry
    // below and for the published output.
    std::vector<short> copy(pnSamples, pnSamples + nNumSamples);
    _RemoveDC(copy.data(), int(copy.size()));
    // Above 300 means that any pop is enough (310 or 410), as is a clipping result over 300.
    if (_CheckPopSound(copy.data(), int(copy.size())) > kPopNoticeAbove && m_pSink != nullptr)
        m_pSink->Post(CAutoRecSink::SHOW_POP_NOTICE);
    if (m_pOralContest != nullptr && m_inContest && m_inContest())
        m_pOralContest->Append(ORALCONTEST{std::vector<std::int16_t>(pnSamples, pnSamples + nNumSamples), b});
    return 0;
}

const CRTMultiUttAlignment::FrontEnd& CRTMultiUttAlignment::FrontEndFor(std::vector<FrontEnd>& frontEnds,
                                                                           const CUtterance& reference,
                                                                           const short* pnSamples,
                                                                           unsigned long nNumSamples) {
    // Candidates that can share a front end reuse the learner's frames, so the costly step runs
    // once per group and not once per candidate.
    for (const FrontEnd& made : frontEnds)
        if (CUtterance::SharesFrontEnd(*made.madeFor, reference)) return made;
    // The entry stays even if the analysis fails, so later candidates of the same group get the
    // same error code without another try. madeFor points to the caller's reference utterance,
    // which must outlive the vector.
    FrontEnd& made = frontEnds.emplace_back();
    made.madeFor = &reference;
    made.frames = std::make_unique<CUtterance>();
    std::lock_guard engine(VessaEngineLock());
    made.result = made.frames->AnalyzeFrontEnd(pnSamples, DWORD(nNumSamples), m_nSamplesPerSec, m_nBitsPerSample,
                                               reference);
    if (made.result != 0) dLog(1, "DoMultiUttAlignment: the learner's frames failed with %d", made.result);
    return made;
}

int CRTMultiUttAlignment::Grade(int best, const short* pnSamples, unsigned long nNumSamples, CUttAlignmentPair& pair) {
    COAudioWave& referenceWave = m_pOwvPool->GetAudio(best);
    // The utterance as a voice file of the reference's format and sentence.
    COAudioWave learnerWave;
    // The learner's wave takes rate and sample width from the reference, while the attempt below
    // is given the rate and width set in SetSources.
    const WAVEFORMATEX format = referenceWave.GetWave().GetFormat();
    learnerWave.GetWave().BuildFormat(1, format.nSamplesPerSec, format.wBitsPerSample);
    learnerWave.GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(pnSamples)), DWORD(nNumSamples),
                                          true);
    learnerWave.SetCreator("TW0000000");
    learnerWave.SetSentence(referenceWave.GetSentence());
    // Analysed already (against every candidate); a single English word is graded in vocabulary
    // mode with this analysis as the one on its own.
    const int sub = referenceWave.GetSubL2Type();
    grading::AttemptInput attempt;
    attempt.teacher = {&referenceWave, &m_pOwvPool->GetUtterance(best), &m_pOwvPool->GetAlignment(best)};
    // The input only points to the samples and to the local learnerWave, so both have to live
    // until GradeAttempt has returned.
    attempt.learner = {pnSamples, DWORD(nNumSamples), m_nSamplesPerSec, m_nBitsPerSample, &learnerWave, true};
    attempt.grader = m_pLanguageOption != nullptr ? m_pLanguageOption->GetGraderOfSub(sub) : nullptr;
    attempt.vocabulary.enabled = sub == CPerformerLanguage::SUB_ENGLISH;
    attempt.vocabulary.ownAnalysis = true;
    // Built on the pair's own utterance and alignment, so the grades land in the pair, where
    // DoMultiUttAlignment reads and scales them.
    grading::AttemptResult graded(pair.m_Utterance, pair.m_Alignment);
    grading::GradeAttempt(attempt, graded);
    // Checked first to tell a failed alignment (-3) from a failure in the grading (-4).
    if (graded.step == grading::AttemptStep::Alignment) {
        dLog(1, "DoMultiUttAlignment: GetAlignment for best utt failed");
        return -3;
    }
    if (!graded.Graded()) {
        dLog(1, graded.vocabularyMode ? "DoMultiUttAlignment: ComputeVocabGrades failed"
                                      : "DoMultiUttAlignment: ComputeGrades failed");
        return -4;
    }
    if (graded.vocabularyMode)
        dLog(3, "<Vocab Grade Penalty> Formant: %d, FormantState: %d, State: %d, LogProb: %d", graded.penalties.formant,
             graded.penalties.formantState, graded.penalties.stateScore, graded.penalties.logProb);
    return 0;
}

void CRTMultiUttAlignment::SetOutputUtterance(int nIndex, const short* pnSamples, unsigned long nNumSamples) {
    platform::SingleLock lock(m_ResultLock);
    dLog(5, "SetOutputUtterance: setting output with %d", nIndex);
    m_nTeacherIndex = nIndex;
    // The swap publishes the pair without a copy and puts the previous output pair into the slot,
    // to be filled again by a later utterance. m_pOutputPair must therefore already hold a pair.
    // An index of -1 swaps nothing and marks the result as absent, though the samples are stored
    // all the same.
    if (nIndex >= 0 && std::size_t(nIndex) < m_MyUtterances.size()) std::swap(m_pOutputPair, m_MyUtterances[std::size_t(nIndex)]);
    m_OutputSamples.assign(pnSamples, pnSamples + nNumSamples);
}

void CRTMultiUttAlignment::ClearOutputResults() {
    platform::SingleLock lock(m_ResultLock);
    // The index alone tells readers whether a result exists, so the old pair can stay where it is.
    m_nTeacherIndex = -1;
    m_OutputSamples.clear();
}

bool CRTMultiUttAlignment::GetUtteranceScores(int& nIndexInPool, int& nTotalScore, int& nPronScore, int& nPitchScore,
                                              int& nTimingScore, int& nIntensityScore) {
    platform::SingleLock lock(m_ResultLock);
    // Without the lock every output is set to -1; without a result, below, the outputs keep the
    // caller's values. Both cases return false.
    if (!lock.IsLocked()) {
        nIndexInPool = nTotalScore = nPronScore = nPitchScore = nTimingScore = nIntensityScore = -1;
        return false;
    }
    if (m_nTeacherIndex < 0) return false;
    const CUtteranceGrade& grade = m_pOutputPair->m_Alignment.GetUtteranceGrade();
    nIndexInPool = m_nTeacherIndex;
    nTotalScore = grade.GetOverallGrade();
    nPronScore = grade.GetPronunciationGrade();
    nPitchScore = grade.GetPitchGrade();
    nTimingScore = grade.GetTimingGrade();
    nIntensityScore = grade.GetIntensityGrade();
    return true;
}

bool CRTMultiUttAlignment::GetOutputResults(CUtterance& utterance, CUtteranceAlignment& alignment, COAudioWave& owv,
                                            int& nIndexInPool) {
    platform::SingleLock lock(m_ResultLock);
    if (m_nTeacherIndex < 0) {
        dLog(3, "CRTMultiUttAlignment::GetOutputResults returns false because m_nTeacherIndex=%d", m_nTeacherIndex);
        return false;
    }
    // Assigned under the lock, so the worker cannot swap the pair halfway through. These outputs
    // are already filled when BuildOutputOwv fails and makes the result false.
    utterance = m_pOutputPair->m_Utterance;
    alignment = m_pOutputPair->m_Alignment;
    nIndexInPool = m_nTeacherIndex;
    return BuildOutputOwv(owv);
}

bool CRTMultiUttAlignment::GetOutputOwv(COAudioWave& owv) {
    platform::SingleLock lock(m_ResultLock);
    return BuildOutputOwv(owv);
}

// Takes no lock itself; both callers hold m_ResultLock, which keeps the index and the samples from
// changing during the build.
bool CRTMultiUttAlignment::BuildOutputOwv(COAudioWave& owv) {
    if (m_nTeacherIndex < 0 || m_OutputSamples.empty() || m_pOwvPool == nullptr ||
        m_nTeacherIndex >= m_pOwvPool->GetNumUtterances())
        return false;
    // The setters run in order up to the first failure, so a false result can leave owv partly
    // filled.
    if (owv.SetOriginalAudioType(COAudio::AUDIO_WAVE) < 0 || owv.SetCreator(kLiveCreator) < 0 ||
        owv.SetSentence(m_pOwvPool->GetAudio(m_nTeacherIndex).GetSentence()) < 0 || owv.SetDate(20050101) < 0)
        return false;
    owv.GetWave().BuildFormat(1, m_nSamplesPerSec, WORD(m_nBitsPerSample));
    owv.GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(m_OutputSamples.data()), DWORD(m_OutputSamples.size()), true);
    return true;
}

CRTMultiUttAlignment::~CRTMultiUttAlignment() {
    // A worker may still be alive after an earlier stop, as stopping does not wait. The flags are
    // therefore set again before the event wakes it, and the join must come last, because
    // destroying a joinable std::thread ends the program.
    if (m_bRunning) StopRealTimeAlignment();
    m_bTerminateThread = true;
    m_Detector.SetStop(true);
    m_NotSuspendedEvent.Set();
    if (m_Worker.joinable()) m_Worker.join();
}

CString CRTMultiUttAlignment::GetCurrentAutoRecWavePath(const CString& path) {
    // Shared by all objects and counted only for .wav paths. The number runs from 1 to 9 and
    // starts over: "talk.WAV" becomes "talk_1.WAV" on the first call, "talk_9.WAV" on the ninth
    // and "talk_1.WAV" again on the tenth. The extension keeps its spelling.
    static std::atomic<int> counter{0};
    if (path.IsEmpty()) return platform::HomeFolder() + "/Auto_Record.wav";
    const std::string text = path.GetString();
    if (text.size() < 4) return path;
    std::string ext = text.substr(text.size() - 4);
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (ext != ".wav") return path;
    const int n = counter.fetch_add(1) % 9 + 1;
    CString unique;
    unique.Format("%s_%d%s", text.substr(0, text.size() - 4).c_str(), n, text.substr(text.size() - 4).c_str());
    return unique;
}

bool CRTMultiUttAlignment::AdjustMaxiPauseBasedOnRCSet() {
    if (m_pOwvPool == nullptr || m_pRCSet == nullptr) return true;
    int indexes[kMaxCandidates];
    const int count = std::max(0, m_pRCSet->GetAllIndexes(indexes, kMaxCandidates));
    const unsigned words = m_pOwvPool->GetMaxNumWordsPerOwv(indexes, count);
    const unsigned pause = m_pOwvPool->GetTwicePauaseDurationFromTuttor(indexes, count);
    // Two words with a pause value of 500 give type 0 and 600 ms; five words with 1200 give type 1
    // and 1200 ms. Types 1 and 2 share the same 900 ms base in AdjustMaxiPause.
    const int type = words < 3 ? 0 : words < 8 ? 1 : 2;
    return m_Detector.AdjustMaxiPause(type, int(pause));
}

int CRTMultiUttAlignment::StartAlignment(CGuardedBufferVector* vecBuffers, platform::Mutex* captureLock,
                                         int nAvgSampleValue, int nEPSensitivity, CPostMUAFunc* pPostMUAFunc,
                                         bool bSaveAllSamples, const CString& strAutoRecWavFilename) {
    if (m_bRunning) return -1;
    if (m_Worker.joinable()) m_Worker.join();  // a worker that already ended
    m_pPostMUAFunc = pPostMUAFunc;
    m_pCaptureLock = captureLock;
    // Set this early because StopRealTimeAlignment, which cleans up after the failures below, does
    // nothing while the flag is false.
    m_bRunning = true;
    const unsigned words = m_pOwvPool != nullptr ? m_pOwvPool->GetMaxNumWordsPerOwv() : 0;
    const int type = words < 3 ? 0 : words < 8 ? 1 : 2;
    dLog(3, "<CRTMultiUttAlignment::StartAlignment> calling InitEndPointDetection, Sensitivity=%d, PauseType=%d "
            "(nMaxNumWordsPerOwv=%d)",
         nEPSensitivity, type, int(words));
    m_strAllSamplesFile = strAutoRecWavFilename;
    m_Detector.SetSink(m_pSink);
    // The detector keeps samples only under a non-empty name, so an empty one is replaced for it.
    // m_strAllSamplesFile stays empty, which later sends the file to the home folder.
    const int init = m_Detector.InitEndPointDetection(vecBuffers, nAvgSampleValue, nEPSensitivity, type,
                                                      bSaveAllSamples, strAutoRecWavFilename.IsEmpty() ? CString("Auto_Record.wav") : strAutoRecWavFilename);
    int result = 0;
    if (init == -1) result = -2;
    else if (init == -2) result = -3;
    else if (init != 0 || captureLock == nullptr) result = -100;
    else if (!AllocateMyUtterances()) result = -6;
    // The codes are -2 for the end-pointer, -3 for the reading position, -6 for memory and -100
    // for a missing capture lock or other failure.
    if (result != 0) {
        StopRealTimeAlignment();
        return result;
    }
    // Everything the worker reads is set before the thread exists. m_bWorkerAlive in particular
    // must be true by then, so that a stop right after the start leaves the writing to the worker.
    ClearOutputResults();
    m_bTerminateThread = false;
    m_bWriteOnExit = false;
    m_NotSuspendedEvent.Set();
    m_ThreadHasStoppedEvent.Reset();
    m_bWorkerAlive = true;
    try {
        m_Worker = std::thread([this] { DoAlignment(); });
    } catch (const std::system_error&) {
        // No worker will ever clear the flag or set the event, so both are done here; otherwise a
        // waiting caller would hang.
        m_bWorkerAlive = false;
        m_ThreadHasStoppedEvent.Set();
        StopRealTimeAlignment();
        return -4;
    }
    return 0;
}

int CRTMultiUttAlignment::SuspendRealTimeAlignment() {
    if (!m_bRunning) return -5;
    // Does not interrupt a pass in progress: the worker looks at this event only after its inner
    // loop has ended and the capture lock is released.
    m_NotSuspendedEvent.Reset();
    dLog(3, "<CRTMultiUttAlignment::SuspendRealTimeAlignment> called m_NotSuspendedEvent.ResetEvent");
    return 0;
}

int CRTMultiUttAlignment::ResumeRealTimeAlignment() {
    if (!m_bRunning) return -5;
    m_NotSuspendedEvent.Set();
    return 0;
}

int CRTMultiUttAlignment::StopRealTimeAlignment() {
    dLog(3, "<CRTMultiUttAlignment::StopRealTimeAlignment> enter");
    if (!m_bRunning) return -5;
    // The flags come before the event, so a worker woken by it already sees them. The call does
    // not wait for the thread to end; WaitForRealTimeAlignmentThreadToStop does that.
    m_bTerminateThread = true;
    m_Detector.SetStop(true);
    m_bRunning = false;
    m_NotSuspendedEvent.Set();  // a suspended worker must see the stop
    // Under this lock either the worker is still alive and gets the order to write, or it has
    // finished and the file is written here. The recording is thus neither written twice nor
    // forgotten.
    platform::SingleLock lock(m_StopLock);
    if (m_bWorkerAlive) {
        m_bWriteOnExit = true;  // the worker writes once it has stopped appending
    } else {
        m_Detector.WriteRecordedSamples(GetCurrentAutoRecWavePath(m_strAllSamplesFile));
    }
    return 0;
}

void CRTMultiUttAlignment::WaitForRealTimeAlignmentThreadToStop() {
    // The event is set as the last act of DoAlignment, so the join afterwards has little left to
    // wait for.
    m_ThreadHasStoppedEvent.Wait();
    if (m_Worker.joinable() && m_Worker.get_id() != std::this_thread::get_id()) m_Worker.join();
}

bool CRTMultiUttAlignment::CopySegment(const CRTEndPointDetection::CBufSegment& segment, std::vector<short>& out) {
    const unsigned long n = segment.GetNumSamples();
    out.resize(n);
    CGuardedBufferVectorIterator at(segment.m_Start);
    short value = 0;
    // The first sample is read in place and the others by stepping, as GetNextData would skip the
    // start. On a false result out already has its full size but not all of its samples.
    if (n == 0 || !at.GetData(value)) return false;
    out[0] = value;
    for (unsigned long i = 1; i < n; ++i) {
        if (!at.GetNextData(value)) return false;
        out[i] = value;
    }
    return true;
}

void CRTMultiUttAlignment::DoAlignment() {
    dLog(3, "Starting real-time alignment");
    std::vector<short> buffer;
    while (true) {
        // Held for the whole pass, grading included, and given back before the wait below, so that
        // whoever needs the lock for capturing can get it between passes.
        platform::SingleLock capture(*m_pCaptureLock);
        if (m_bTerminateThread) break;
        while (!m_bTerminateThread) {
            dLog(5, "calling DoEndPointDetection");
            CRTEndPointDetection::CBufSegment segment;
            // False ends the pass: the store ran out, the detection was stopped or no speech was
            // found.
            if (!m_Detector.DoEndPointDetection(&segment)) break;
            if (m_pSink != nullptr) m_pSink->Post(CAutoRecSink::DISABLE_RIGHT_BUTTON);
            const unsigned long n = segment.GetNumSamples();
            // Too short to grade: the search goes on from the current reading position, and the
            // published result stays as it was.
            if (n < kMinSegmentSamples) {
                dLog(3, "DoAlignment: segment with %d samples is below threshold %d", int(n), int(kMinSegmentSamples));
                continue;
            }
            if (!CopySegment(segment, buffer)) continue;
            // A stop during detection can still deliver a segment; this check keeps it from being
            // graded.
            if (m_bTerminateThread) break;
            if (m_pSink != nullptr) m_pSink->Post(CAutoRecSink::POST_COMMAND, CAutoRecSink::CMD_ANALYSIS_CURSOR_ON);
            int best = -1;
            const int r = DoMultiUttAlignment(buffer.data(), buffer.size(), best);
            // Published before PostProcess runs, and with the result lock released again, so the
            // hook can fetch the scores. It runs on this worker thread, and for failed attempts
            // too, with their code in r.
            SetOutputUtterance(r == 0 ? best : -1, buffer.data(), buffer.size());
            if (r == 0 && m_pSink != nullptr) m_pSink->Post(CAutoRecSink::ENABLE_RIGHT_BUTTON);
            if (m_pPostMUAFunc != nullptr) m_pPostMUAFunc->PostProcess(this, r);
            if (m_pSink != nullptr) m_pSink->Post(CAutoRecSink::POST_COMMAND, CAutoRecSink::CMD_ANALYSIS_CURSOR_OFF);
            // Whatever was recorded while the analysis ran is skipped, so the next search begins
            // with new sound.
            m_Detector.SetBufferIteratorToLast();
        }
        capture.Unlock();
        dLog(3, "<CRTMultiUttAlignment::DoAlignment> leaves inner loop, m_bTerminateThread=%d", int(m_bTerminateThread));
        if (m_bTerminateThread) break;
        m_NotSuspendedEvent.Wait();
        // Stopping sets the same event as resuming, so the flag has to tell the two apart.
        if (m_bTerminateThread) break;
        // A resumed worker reads from the first block again, as for a new recording.
        m_Detector.GetNewIterator();
    }
    {
        // The alive flag falls and the order to write is read under one lock, matching
        // StopRealTimeAlignment. By now nothing is appended to the kept samples any more.
        platform::SingleLock lock(m_StopLock);
        m_bWorkerAlive = false;
        if (m_bWriteOnExit) m_Detector.WriteRecordedSamples(GetCurrentAutoRecWavePath(m_strAllSamplesFile));
        m_bWriteOnExit = false;
    }
    dLog(3, "thread for CRTMultiUttAlignment::DoAlignment is terminating");
    // Set after the file has been written, so a caller that waited for the stop finds the
    // recording finished.
    m_ThreadHasStoppedEvent.Set();
}
