// CPronunciationGrader: the English pronunciation grades per phoneme. For each phoneme of a word
// group it scores the learner's frames state by state against the phoneme's models (frame scores
// from correlation, weighted towards bad frames, less the state-length penalties), then corrects
// the phoneme score with the log-probability-ratio, formant and length checks; the energy-contour
// check is kept as a diagnostic. ComputePhonemePronunciationScores turns the phoneme grades of a
// sentence into the sum and weight of its pronunciation mean.
//
// Inputs: the reference and learner utterances with their word-align-info arrays; the learner is
// aligned on the reference's pronunciations, so entry, phoneme and state mean the same unit on both
// sides. Frames have 39 features. Results go to the caller's word grade. The grader keeps no state
// between calls but the five vocabulary penalties. One thread at a time, under the engine lock.
#pragma once

#include <map>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/grading/CorrelationGrader.h"
#include "engine/grading/FormantGrader.h"
#include "engine/grading/LogProbRatioGrader.h"
#include "engine/grading/PenaltyTable.h"
#include "engine/grading/PhStateDurationGrader.h"
#include "engine/records/WordGrade.h"
#include "platform/Types.h"

class CHMMState;
class CUtterance;
class CUtteranceAlignment;
class CWordAlignInfo;
class CWordAlignInfoArray;

// The arguments of one word group's grading: entries [firstEntry, endEntry) of the reference and
// learner entry arrays, graded into learner word `wordIndex`; the frame counts, the states per
// frame, the first- and last-word flags and the phonemes around the group ('_' for none).
struct CPronunciationWordGroup {
    const CWordAlignInfoArray& reference;
    unsigned firstEntry, endEntry;
    const CUtterance& referenceUtt;
    DWORD referenceFrames;
    const CWordAlignInfoArray& learner;
    const CUtterance& learnerUtt;
    const CUtteranceAlignment& learnerAlignment;
    unsigned wordIndex;
    DWORD learnerFrames;
    double statesPerFrame;
    bool firstWord, lastWord;
    char previousEdge, nextEdge;
};

class CPronunciationGrader {
public:
    static constexpr unsigned kFeatures = CWordGrade::kFeatureDimensions;

    CPronunciationGrader();
    virtual ~CPronunciationGrader() = default;
    CPronunciationGrader(const CPronunciationGrader&) = default;
    CPronunciationGrader& operator=(const CPronunciationGrader&) = default;

    // Grades the phonemes of entries [firstEntry, endEntry) into `grade` (phoneme positions counted
    // through the group). `previousEdge`/`nextEdge` are the phonemes around the group; `peakCount`
    // carries the energy-contour peak count from group to group; `silenceFeatures` (39 values)
    // carries the last scored state's learner mean into the next call.
    void ComputePronunciationGrade(const CWordAlignInfoArray& reference, unsigned firstEntry,
                                   unsigned endEntry, const CUtterance& referenceUtt, DWORD referenceFrames,
                                   const CWordAlignInfoArray& learner, const CUtterance& learnerUtt,
                                   const CUtteranceAlignment& learnerAlignment, unsigned wordIndex,
                                   DWORD learnerFrames, double statesPerFrame, CWordGrade& grade,
                                   bool firstWord, bool lastWord, char, char, char previousEdge,
                                   char nextEdge, unsigned& peakCount, const CHMMState* silenceState,
                                   double* silenceFeatures);
    // Vocabulary form: as above with the vocabulary corrections; the five penalties are reset at the
    // start and summed over the group. `freeLearner` is the learner recording analysed on its own:
    // its log-probabilities add to the vocabulary log-prob penalty after each entry. Writes a trace
    // line per entry to the standard output.
    void ComputePronunciationGrade(const CWordAlignInfoArray& reference, unsigned firstEntry,
                                   unsigned endEntry, const CUtterance& referenceUtt, DWORD referenceFrames,
                                   const CWordAlignInfoArray& learner, const CUtterance& learnerUtt,
                                   const CUtteranceAlignment& learnerAlignment, unsigned wordIndex,
                                   DWORD learnerFrames, double statesPerFrame, CWordGrade& grade,
                                   bool firstWord, bool lastWord, char, char, char previousEdge,
                                   char nextEdge, unsigned& peakCount, const CUtterance& freeLearner,
                                   const CHMMState* silenceState, double* silenceFeatures);
    // What one sentence's word-group gradings share and hand on from call to call.
    struct SentenceRun {
        unsigned peakCount = 0;                    // energy-contour peaks so far; starts at 0
        const CHMMState* silenceState = nullptr;   // the silence model's last emitting state
        double* silenceFeatures = nullptr;         // 39 values: the last scored state's learner mean
        const CUtterance* freeLearner = nullptr;   // set: the vocabulary form, with this recording
    };
    // Both forms above with their arguments named: the group, the word grade it fills, and the run.
    void ComputePronunciationGrade(const CPronunciationWordGroup& group, CWordGrade& grade, SentenceRun& run);
    // The sentence pronunciation mean's numerator and denominator over the learner alignment's
    // syllables; the grade is int(sum / count + 0.5).
    void ComputePhonemePronunciationScores(const CUtteranceAlignment& alignment, float& sum,
                                           unsigned& count) const;

    CFormantGrader& GetFormantGrader() { return m_FormantGrader; }
    const CFormantGrader& GetFormantGrader() const { return m_FormantGrader; }
    int GetVowelPenalty() const { return m_nVowelPenalty; }
    int GetVocabFormantPenalty() const { return m_nVocabFormantPenalty; }
    int GetVocabStateScorePenalty() const { return m_nVocabStateScorePenalty; }
    int GetVocabLogProbPenalty() const { return m_nVocabLogProbPenalty; }
    int GetVocabFormantStatePenalty() const { return m_nVocabFormantStatePenalty; }

    // ---- the steps, for the English grader and the tests ----
    // The enough-phonemes flag: the learner entry array holds at least 6 phonemes (3 for the
    // Mandarin set, 1 for the Japanese one), enough for the state-length checks.
    static bool EnoughPhonemes(const CWordAlignInfoArray& learner, PhonemeSetType setType);
    // Whether every frame of [first, end) has its 39 features.
    static bool HasFeatures(const CUtterance& utt, DWORD first, DWORD end);
    // Weight of a frame score in a state of n frames: k = round(sqrt(n)) for a negative score,
    // round(k / 2) below 40, else 1.
    static int GetFramePronunciationWeight(double frameScore, unsigned numFrames);
    // D of a phoneme: X - Y with X = 100 - 0.8 Q (- 0.5 F for a vowel) and Y = 100 - A (halved
    // for a vowel).
    static double ComputeGradeDifference(bool vowel, double stateScore, int logProbPenalty,
                                         int formantPenalty);
    // The maximal learner length of a phoneme in frames; 0 when it has none.
    unsigned GetMaxPhonemeFrames(char phoneme) const;
    // Word-group grade from D: 0 when the learner phoneme (L frames) is longer than its maximum M
    // and either the reference (R frames) is shorter than M or L > 1.1 R; else maxRange x D, cut to
    // 0..100 and truncated.
    int ComputeGradeWithLengthCheck(char phoneme, DWORD learnerFrames, DWORD referenceFrames, double maxRange,
                                    double difference) const;
    // Vocabulary form: above the maximum D is multiplied by the square of R / L (integer quotient).
    int ComputeVocabGradeWithLengthCheck(char phoneme, DWORD learnerFrames, DWORD referenceFrames,
                                         double maxRange, double difference) const;
    // Formant penalty: how far the learner's formant score falls below the reference's (>= 0).
    int ComputeFormantPenalty(char phoneme, const CUtterance& referenceUtt, DWORD refFirst, DWORD refEnd,
                              const CUtterance& learnerUtt, DWORD first, DWORD end) const;
    // The penalties a word grade keeps beside the formant penalty: the teacher's and the
    // learner's phoneme formant penalties and their formant line and range penalties.
    struct FormantCompanions {
        int teacherPhoneme = 0, studentPhoneme = 0;
        int teacherLine = 0, teacherRange = 0, studentLine = 0, studentRange = 0;
    };
    // The formant penalty as above, with the six companions set to 0 (as the word-group calls
    // store them).
    int ComputeFormantPenalty(char phoneme, const CUtterance& referenceUtt, DWORD refFirst, DWORD refEnd,
                              const CUtterance& learnerUtt, DWORD first, DWORD end,
                              FormantCompanions& companions) const;
    // Checks that no operation of the engine calls; kept for diagnosis.
    // 20 for a distance of at most 6, 0 from 12 on, linear between. The vectors are not read.
    static double ComputePronunciationScoreUsingDistance(char phoneme, double distance,
                                                         const float* = nullptr, const float* = nullptr);
    // With feature 12 of the frame below 0.9: 20 for a distance above 10, 10 above 9, else 0; else 0.
    static int PointsDeductedUsingDistance(double distance, const float* frame);
    // For a plosive: the plosive table's penalty for the difference of the smallest feature 12 over
    // the reference frames and over the learner frames; 0 for other phonemes or empty ranges.
    int ComputePenaltyForPlosiveConsonant(char phoneme, const CUtterance& referenceUtt, DWORD refFirst,
                                          DWORD refEnd, const CUtterance& learnerUtt, DWORD first,
                                          DWORD end) const;
    // For a plosive: whether the learner's burst (the frame of highest perceived energy) comes too
    // late after the last earlier frame of less than half its energy.
    bool IfPenaltyForPlosiveConsonant(char phoneme, const CUtterance& referenceUtt, DWORD refFirst,
                                      DWORD refEnd, const CUtterance& learnerUtt, DWORD first,
                                      DWORD end) const;
    // Mean of the 39 features over frames [first, end) into `mean`; zeros for an empty range.
    static void ComputeMeanFrame(const CUtterance& utt, DWORD first, DWORD end, float* mean);
    // Weighted sentence mean of syllable scores (step 2 of the sentence mean).
    static void AddSyllableScores(const std::vector<float>& syllableScores, float& sum, unsigned& count);
    // The running sums of AddPhonemePronunciationScores: weighted phoneme grades and weighted
    // grades by average, maximum and summed penalty, and the sum of the weights.
    struct PhonemeScoreSums {
        float grade = 0.0f, avgPenalty = 0.0f, maxPenalty = 0.0f, sumPenalty = 0.0f;
        unsigned weights = 0;
    };
    // Adds phoneme p of `grade` to the sums; nothing when p is not below the entry's or the grade's
    // phoneme count. With g its pronunciation grade, B = 100 - g, F = min(100, formant penalty) and
    // E its energy-contour penalty: A = 100 - (B + F + E) / 3, M = 100 - max(B, F, E) and
    // S = 100 - min(100, B + F + E), stored truncated in the grade's penalty-grade fields at p.
    // The weight grows for low grades with k = round(sqrt(N)), N the alignment's phoneme count:
    // 1 above 40, round(k / 3) above 20, round(2k / 3) above 10, else k (each at least 1).
    void AddPhonemePronunciationScores(const CWordAlignInfo& entry, unsigned p, const CUtteranceAlignment& alignment,
                                       CWordGrade& grade, PhonemeScoreSums& sums) const;

private:
    using WordGroup = CPronunciationWordGroup;
    struct StateContext {
        char phoneme;
        unsigned state;  // within the phoneme
        unsigned position;
        bool enoughPhonemes;
        double statesPerFrame;
        unsigned slot;  // the phoneme's position in the group
    };
    double ComputeStatePronunciationScore(const CHMMState& state, const StateContext& ctx,
                                          const CUtterance& learner, DWORD first, DWORD end,
                                          const float* referenceMean, const CHMMState* previousState,
                                          double* previousFeatures, CWordGrade& grade) const;
    double ComputeFramePronunciationScore(const CHMMState& state, char phoneme, const float* referenceMean,
                                          const float* frame, double* diagnostics) const;

    CWordGrade m_WordGrade;
    std::map<char, unsigned> m_MaxPhonemeFrames;
    CCorrelationGrader m_CorrelationGrader;
    CFormantGrader m_FormantGrader;
    CPhStateDurationGrader m_DurationGrader;
    CLogProbRatioGrader m_LogProbRatioGrader;
    CPlosiveConsonantPenaltyTable m_PlosiveTable;
    int m_nVowelPenalty = 0;
    int m_nVocabFormantPenalty = 0;
    int m_nVocabStateScorePenalty = 0;
    int m_nVocabLogProbPenalty = 0;
    int m_nVocabFormantStatePenalty = 0;
};
