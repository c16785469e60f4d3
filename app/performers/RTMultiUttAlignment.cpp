#include "app/performers/RTMultiUttAlignment.h"

#include <algorithm>
#include <cstdlib>

#include "audio/ErrorReport.h"
#include "engine/VessaEngine.h"
#include "engine/grading/GraderBase.h"

namespace {

constexpr int kDcBlock = 551;
constexpr int kClipLevel = 30000;
constexpr int kClipRun = 7;
constexpr int kLoudLevel = 800;
constexpr int kPopReach = 100;
constexpr int kPopSpread = 200;
constexpr int kPopRun = 90;
constexpr int kPopNoticeAbove = 300;

int L2OfSub(int sub) {
    switch (sub) {
    case CPerformerLanguage::SUB_TAIWAN:
    case CPerformerLanguage::SUB_MAINLAND: return CPerformerLanguage::L2_CHINESE;
    case CPerformerLanguage::SUB_JAPANESE: return CPerformerLanguage::L2_JAPANESE;
    default: return CPerformerLanguage::L2_ENGLISH;
    }
}

}  // namespace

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
    int clips = 0;
    int clipRun = 0;
    int lastClip = 0;
    int pops = 0;
    int popRun = 0;
    int refIndex = 0;
    int refValue = 0;
    for (int i = 0; buffer != nullptr && i < num_sample; ++i) {
        const int v = buffer[i];
        if (v >= kClipLevel || v <= -kClipLevel) {
            if (i == lastClip + 1) {
                if (++clipRun == kClipRun) {
                    ++clips;
                    clipRun = 0;
                }
            } else {
                clipRun = 0;
            }
            lastClip = i;
        }
        if (v >= kLoudLevel || v <= -kLoudLevel) {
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
    nBestTeacherUttIndex = -1;
    int candidates[kMaxCandidates];
    const int count = m_pRCSet != nullptr && m_pOwvPool != nullptr ? m_pRCSet->GetAllIndexes(candidates, kMaxCandidates) : 0;
    dLog(3, "DoMultiUttAlignment: candidate set size = %d", count);
    if (count <= 0) return -1;
    double best = -10000000.0;
    for (int k = 0; k < count; ++k) {
        const int c = candidates[k];
        dLog(3, "DoMultiUttAlignment: analyzing teacher utt %d", c);
        const int analyzed = m_pOwvPool->Analyze(c);
        if (analyzed != 0) {
            dLog(1, "DoMultiUttAlignment: analyzing teacher utt %d fails and returns %d", c, analyzed);
            return -5;
        }
        if (std::size_t(c) >= m_MyUtterances.size()) continue;
        // Short sentences have a length limit: 2 s per syllable (Mandarin) or 1 s, plus 2 s.
        const unsigned syllables = m_pOwvPool->GetAlignment(c).GetTotalNumSyllables();
        if (syllables < 5) {
            const int sub = m_pOwvPool->GetAudio(c).GetSubL2Type();
            const unsigned perSyllable = sub == 1 || sub == 2 ? 2000 : 1000;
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
        bool rejected = false;
        int result = 0;
        {
            std::lock_guard engine(VessaEngineLock());
            result = pair.m_Utterance.AnalyzeUtterance(pnSamples, DWORD(nNumSamples), m_nSamplesPerSec,
                                                       m_nBitsPerSample, rejected, m_pOwvPool->GetUtterance(c));
        }
        m_Rejected[std::size_t(c)] = rejected;
        const double logProb = pair.m_Utterance.GetViterbiSummary().GetLogProbSum();
        dLog(3, "analyze returns %d, log-prob = %f, max log-prob = %f", result, logProb, best);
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
    if (!pair.m_Utterance.GetAlignment(pair.m_Alignment)) {
        dLog(1, "DoMultiUttAlignment: GetAlignment for best utt failed");
        return -3;
    }
    // The utterance as a voice file of the reference's format and sentence.
    COAudioWave learnerWave;
    const WAVEFORMATEX format = m_pOwvPool->GetAudio(b).GetWave().GetFormat();
    learnerWave.GetWave().BuildFormat(1, format.nSamplesPerSec, format.wBitsPerSample);
    learnerWave.GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(pnSamples)), DWORD(nNumSamples),
                                          true);
    learnerWave.SetCreator("TW0000000");
    learnerWave.SetSentence(m_pOwvPool->GetAudio(b).GetSentence());
    if (!Grade(b, learnerWave, pair)) return -4;
    // A rejected analysis of the matched sentence scales its grades down.
    CUtteranceGrade& grade = pair.m_Alignment.GetUtteranceGrade();
    if (m_Rejected[std::size_t(b)]) {
        grade.SetOverallGrade(int(grade.GetOverallGrade() * 0.2));
        grade.SetPronunciationGrade(int(grade.GetPronunciationGrade() * 0.2));
        grade.SetPitchGrade(int(grade.GetPitchGrade() * 0.2));
        grade.SetTimingGrade(int(grade.GetTimingGrade() * 0.2));
        grade.SetIntensityGrade(int(grade.GetIntensityGrade() * 0.2));
    }
    dLog(3, "alignment scores = %d %d %d %d %d", grade.GetOverallGrade(), grade.GetPronunciationGrade(),
         grade.GetPitchGrade(), grade.GetTimingGrade(), grade.GetIntensityGrade());
    std::vector<short> copy(pnSamples, pnSamples + nNumSamples);
    _RemoveDC(copy.data(), int(copy.size()));
    if (_CheckPopSound(copy.data(), int(copy.size())) > kPopNoticeAbove && m_pSink != nullptr)
        m_pSink->Post(CAutoRecSink::SHOW_POP_NOTICE);
    return 0;
}

bool CRTMultiUttAlignment::Grade(int best, COAudioWave& learnerWave, CUttAlignmentPair& pair) {
    if (m_pLanguageOption == nullptr) return false;
    COAudioWave& referenceWave = m_pOwvPool->GetAudio(best);
    const CUtterance& reference = m_pOwvPool->GetUtterance(best);
    const CUtteranceAlignment& referenceAlignment = m_pOwvPool->GetAlignment(best);
    const int sub = referenceWave.GetSubL2Type();
    CGraderBase* grader = m_pLanguageOption->GetGrader(L2OfSub(sub));
    if (grader == nullptr) return false;
    std::lock_guard engine(VessaEngineLock());
    bool ok = false;
    if (sub == CPerformerLanguage::SUB_ENGLISH && pair.m_Alignment.GetNumWordAlignments() == 1) {
        ok = grader->ComputeVocabGrades(referenceWave, reference, referenceAlignment, learnerWave, pair.m_Utterance,
                                        pair.m_Alignment, pair.m_Utterance);
        if (!ok) dLog(1, "DoMultiUttAlignment: ComputeVocabGrades failed");
    } else {
        ok = grader->ComputeGrades(referenceWave, reference, referenceAlignment, learnerWave, pair.m_Utterance,
                                   pair.m_Alignment);
        if (!ok) dLog(1, "DoMultiUttAlignment: ComputeGrades failed");
    }
    return ok;
}

void CRTMultiUttAlignment::SetOutputUtterance(int nIndex, const short* pnSamples, unsigned long nNumSamples) {
    platform::SingleLock lock(m_ResultLock);
    dLog(5, "SetOutputUtterance: setting output with %d", nIndex);
    m_nTeacherIndex = nIndex;
    if (nIndex >= 0 && std::size_t(nIndex) < m_MyUtterances.size()) std::swap(m_pOutputPair, m_MyUtterances[std::size_t(nIndex)]);
    m_OutputSamples.assign(pnSamples, pnSamples + nNumSamples);
}

void CRTMultiUttAlignment::ClearOutputResults() {
    platform::SingleLock lock(m_ResultLock);
    m_nTeacherIndex = -1;
    m_OutputSamples.clear();
}

bool CRTMultiUttAlignment::GetUtteranceScores(int& nIndexInPool, int& nTotalScore, int& nPronScore, int& nPitchScore,
                                              int& nTimingScore, int& nIntensityScore) {
    platform::SingleLock lock(m_ResultLock);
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

bool CRTMultiUttAlignment::GetOutputOwv(COAudioWave& owv) {
    platform::SingleLock lock(m_ResultLock);
    if (m_nTeacherIndex < 0 || m_OutputSamples.empty() || m_pOwvPool == nullptr) return false;
    if (owv.SetOriginalAudioType(COAudio::AUDIO_WAVE) < 0 || owv.SetCreator("RTMUA") < 0 ||
        owv.SetSentence(m_pOwvPool->GetAudio(m_nTeacherIndex).GetSentence()) < 0 || owv.SetDate(20050101) < 0)
        return false;
    owv.GetWave().BuildFormat(1, m_nSamplesPerSec, WORD(m_nBitsPerSample));
    owv.GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(m_OutputSamples.data()), DWORD(m_OutputSamples.size()), true);
    return true;
}
