// CPronunciationGraderTW (Mandarin) and CPronunciationGraderJP (Japanese): the pronunciation
// grade of every phoneme of a learner recording and the sentence pronunciation grade, for the
// Mandarin and Japanese language graders. The two are twins: the same walk over word groups and
// phonemes, the same state scores and penalties, with their language's tables (correlation,
// log-probability ratio, state duration, formant boxes, similar phonemes).
//
// Two utterance-level entries:
// - with both recordings: each phoneme's grade G = A - wQ Q - F - wM (100 - M) - D - E (state
//   score A, log-prob-ratio penalty Q, formant penalty F, spectral-moment score M, length penalty
//   D, energy-contour penalty E; see PronunciationRulesTWJP.h) and six sub-grades beside it;
// - without them: G = A - 0.5 Q - F - P with the similar-phoneme penalty P, the grade alone.
// Then the sentence mean of the syllable scores becomes the alignment's pronunciation grade.
//
// Inputs: the reference and learner utterances, analysed (the learner on the reference's
// pronunciations, so entry, phoneme and state mean the same unit on both sides), the reference
// alignment and the learner alignment, whose word grades receive the results; the waves are the
// recordings the utterances were analysed from (16-bit mono at the frame definition's rate).
// Frame ranges are read only within each utterance's frames, sample ranges only within its wave.
//
// The graders keep nothing between calls but the spectral-moment analyser's last result. They
// share the process-wide similar-phoneme grader of their language (SimilarPhonemeGrader.h), filled
// from the reference utterance's model database: one grading at a time per process, under the
// engine lock. Nothing fails: phonemes without frames are graded 0 (100 when the reference
// phoneme has none either).
#pragma once

#include "engine/frontend/SpectralMoments.h"
#include "engine/grading/CorrelationGrader.h"
#include "engine/grading/FormantGrader.h"
#include "engine/grading/LogProbRatioGrader.h"
#include "engine/grading/PhStateDurationGrader.h"
#include "engine/grading/PronunciationGrader.h"
#include "engine/grading/PronunciationRulesTWJP.h"
#include "platform/Types.h"

class CHMMState;
class COAudioWave;
class COWave;
class CSimiliarPhonemeGrader;
class CUtterance;
class CUtteranceAlignment;
class CWaveFrameDef;
class CWordAlignInfo;
class CWordAlignInfoArray;
class CWordGrade;

template <CPronunciationRulesTWJP::Language kLanguage, class FormantGraderT, class LogProbGraderT,
          class DurationGraderT>
class CPronunciationGraderTWJP {
public:
    CPronunciationGraderTWJP() = default;
    CPronunciationGraderTWJP(const CPronunciationGraderTWJP&) = default;
    CPronunciationGraderTWJP& operator=(const CPronunciationGraderTWJP&) = default;
    virtual ~CPronunciationGraderTWJP() = default;

    // Without the recordings: the pronunciation grade of every phoneme (similar-phoneme penalty
    // included) and the sentence grade.
    void ComputePronunciationGrade(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                   const CUtterance& learner, CUtteranceAlignment& learnerAlignment);
    // With both recordings: the grade and the six sub-grades of every phoneme, and the sentence grade.
    void ComputePronunciationGrade(COAudioWave& referenceWave, const CUtterance& reference,
                                   const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave,
                                   const CUtterance& learner, CUtteranceAlignment& learnerAlignment);

    FormantGraderT& GetFormantGrader() { return m_FormantGrader; }
    const FormantGraderT& GetFormantGrader() const { return m_FormantGrader; }

    // ---- single checks, each as the walk uses it ----
    // E of a phoneme: peaks and valleys of the energy contour over the reference frames
    // [refFirst, refEnd) and the learner frames [first, end).
    static int ComputeEnergyContourScore(const CUtterance& reference, DWORD refFirst, DWORD refEnd,
                                         const CUtterance& learner, DWORD first, DWORD end);
    // Peaks (contour types 1 and 6) and valleys (type 2) over frames [first, end).
    static void CountPeaksAndValleys(const CUtterance& utt, DWORD first, DWORD end, unsigned& peaks,
                                     unsigned& valleys) {
        CPronunciationRulesTWJP::CountPeaksAndValleys(utt, first, end, peaks, valleys);
    }
    // F of phoneme p of the entries: over the states with reference frames, the learner's
    // shortfall of the formant score weighted by the state's share of the reference phoneme.
    double ComputeFormantPenalty(const CWordAlignInfo& referenceEntry, const CUtterance& reference,
                                 const CWordAlignInfo& learnerEntry, const CUtterance& learner, DWORD p,
                                 bool enoughPhonemes) const;
    // The correlation table's score of a frame's largest mixture correlation with its state.
    double ComputeFramePronunciationScore(char phoneme, double correlation, bool enoughPhonemes) const;
    // Q of a phoneme over its reference frames [refFirst, refEnd) and learner frames [first, end).
    int ComputeLogProbScore(char phoneme, const CUtterance& reference, DWORD refFirst, DWORD refEnd,
                            const CUtterance& learner, DWORD first, DWORD end, bool enoughPhonemes) const;

protected:
    // One word group graded into `grade` at the phonemes' running positions. Frame counts are the
    // speech frames of each side (GetMaxValues); the waves are given together or not at all.
    using WordGroup = CPronunciationWordGroup;
    void ComputePronunciationGrade(const WordGroup& group, CWordGrade& grade);
    void ComputePronunciationGrade(COAudioWave& referenceWave, COAudioWave& learnerWave, const WordGroup& group,
                                   CWordGrade& grade);

    // The weighted mean of a state's frame scores over learner frames [first, end): the first and
    // last e frames (e = n / 3 below 8 frames, else 3) count only with a largest mixture
    // correlation of at least 0.2. The reference mean and the states per frame are not read.
    double ComputeStatePronunciationScore(char phoneme, unsigned state, const CHMMState& model,
                                          const float* referenceMean, const CUtterance& learner, DWORD first,
                                          DWORD end, double statesPerFrame, unsigned position,
                                          bool enoughPhonemes) const;
    // M of a phoneme: the spectral-moment means of the entries' first model state in both waves,
    // each mapped to a score, combined; 100 when either side's stretch is unset or empty.
    double ComputeMMTScore(char phoneme, COWave& referenceWave, const CWordAlignInfo& referenceEntry,
                           const CWaveFrameDef& referenceDef, COWave& learnerWave,
                           const CWordAlignInfo& learnerEntry, const CWaveFrameDef& learnerDef);
    // The samples [first, end) of an entry's first model state in a wave of `waveSamples` samples,
    // at the frame definition's samples between frames; false when unset or empty.
    static bool FirstStateSamples(const CWordAlignInfo& entry, const CWaveFrameDef& def, DWORD waveSamples,
                                  int& first, int& end);
    static double MapMMTToScore(char phoneme, double mean) {
        return CPronunciationRulesTWJP::MapMMTToScore(kLanguage, phoneme, mean);
    }
    // Frames from word start to word end of the entries whose pronunciation is selected, within
    // the utterance's frames.
    static DWORD GetMaxValues(const CUtterance& utt, const CWordAlignInfoArray& entries);
    static void ComputePhonemePronunciationScores(const CUtteranceAlignment& alignment, float& sum,
                                                  unsigned& count) {
        CPronunciationRulesTWJP::ComputePhonemePronunciationScores(alignment, sum, count);
    }

private:
    struct Recordings {
        COAudioWave& reference;
        COAudioWave& learner;
    };
    void GradeUtterance(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                        const CUtterance& learner, CUtteranceAlignment& learnerAlignment,
                        const Recordings* recordings);
    void GradeWordGroup(const WordGroup& group, CWordGrade& grade, const Recordings* recordings);
    static CSimiliarPhonemeGrader& SimilarPhonemeGrader();
    static const char* ClassName();

    CCorrelationGrader m_CorrelationGrader;
    FormantGraderT m_FormantGrader;
    LogProbGraderT m_LogProbRatioGrader;
    CMoments m_Moments;
    DurationGraderT m_DurationGrader;
};

class CPronunciationGraderTW
    : public CPronunciationGraderTWJP<CPronunciationRulesTWJP::Mandarin, CFormantGraderTW, CLogProbRatioGraderTW,
                                      CPhStateDurationGraderTW> {};

class CPronunciationGraderJP
    : public CPronunciationGraderTWJP<CPronunciationRulesTWJP::Japanese, CFormantGraderJP, CLogProbRatioGraderJP,
                                      CPhStateDurationGraderJP> {};
