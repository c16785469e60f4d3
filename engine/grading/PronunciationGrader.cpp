/*
 * Grades a learner's aligned speech against a reference recording of the same phonemes. The two
 * public forms of ComputePronunciationGrade pack their arguments into a WordGroup and a
 * SentenceRun, and one shared loop walks the entries, phonemes and HMM states; passing a free
 * learner utterance switches that loop to its vocabulary rules. Frame scores are averaged into
 * state scores, state scores into a phoneme score, and penalties and a length check turn that into
 * the grade stored in CWordGrade. The peak count and the feature buffer travel through
 * SentenceRun, so words have to be graded in sentence order. The functions at the end read the
 * stored grades back and add them into weighted sums, so they must run after grading.
 */
#include "engine/grading/PronunciationGrader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/ErrorReport.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/HMMDef.h"
#include "engine/frontend/HMMState.h"
#include "engine/frontend/VamloEngine.h"
#include "engine/grading/EnergyContourPenalty.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"

namespace {

constexpr unsigned kF = CPronunciationGrader::kFeatures;
// Consonants scored for their formants besides the vowels.
constexpr const char* kFormantConsonants = "Njlmnrw";
// Frame diagnostics: distance, distance to the reference mean, weighted distance, correlation,
// correlation with the reference mean, distance score; then the 39 per-dimension distances.
enum Diagnostic {
    // These values index one buffer of doubles. A new scalar has to go before kDims, because the
    // per-dimension distances start at kDims and run on from there.
    kDistance,
    kDistanceVsRef,
    kWeightedDistance,
    kCorrelation,
    kCorrelationVsRef,
    kDistanceScore,
    kDims
};
constexpr unsigned kDiagnostics = kDims + kF;

int RoundedSqrt(double n) { return static_cast<int>(std::sqrt(n) + 0.5); }

// The vocabulary form's trace of an entry: phonemes so far and the mean of min(R, L) / max(R, L).
void TraceEntry(unsigned phonemeCount, double lengthRatioSum, DWORD entryPhonemes) {
    // The divisor is at least 1, so an entry without phonemes does not divide by zero.
    dLog(CErrorReport::LOG_DEBUG, "phonemes %u, length ratio %.3f", phonemeCount,
         lengthRatioSum / std::max<DWORD>(1, entryPhonemes));
}

}  // namespace

// Counts the phonemes of the whole learner array, not only of the word group being graded. Below
// the limit for the set, the duration penalty is left out of the state scores.
bool CPronunciationGrader::EnoughPhonemes(const CWordAlignInfoArray& learner, PhonemeSetType setType) {
    DWORD phonemes = 0;
    for (DWORD e = 0; e < learner.GetNumWordAlignInfo(); ++e) phonemes += learner[e].GetNumPhonemes();
    const DWORD needed = setType == CPhonemeSet::PS_QCP ? 3 : setType == CPhonemeSet::PS_QJP ? 1 : 6;
    return phonemes >= needed;
}

// Tells whether each frame in the range holds at least kF features, so that callers may read
// dimensions 0 to kF - 1 without checking. An empty range gives true. The range is not clipped
// here: callers must keep end within the frames held.
bool CPronunciationGrader::HasFeatures(const CUtterance& utt, DWORD first, DWORD end) {
    for (DWORD f = first; f < end; ++f)
        if (!utt.GetWaveFrame(f).GetFeatures() || utt.GetWaveFrame(f).GetNumOfFeatures() < kF) return false;
    return true;
}

// Longest expected length in frames for each phoneme symbol. Symbols are case sensitive ('i' has
// 28, 'I' has 34), and a symbol left out of the table has no length limit.
CPronunciationGrader::CPronunciationGrader()
    : m_MaxPhonemeFrames{{'i', 28}, {'I', 34}, {'E', 34}, {'{', 44}, {'A', 26}, {'O', 34}, {'u', 44},
                         {'V', 24}, {'@', 32}, {'3', 26}, {'R', 72}, {'e', 34}, {'o', 44}, {'Y', 50},
                         {'W', 32}, {'p', 36}, {'b', 18}, {'t', 56}, {'d', 54}, {'k', 88}, {'g', 34},
                         {'m', 32}, {'n', 60}, {'l', 50}, {'f', 22}, {'v', 10}, {'s', 50}, {'z', 36},
                         {'S', 38}, {'r', 24}, {'c', 36}, {'h', 24}, {'C', 46}, {'j', 24}, {'w', 28}} {}

// Poor frames weigh more, so a short bad stretch is not averaged away. With 9 frames k is 3: a
// negative score weighs 3, a score from 0 up to 40 weighs 2 (1.5 + 0.5), and anything higher
// weighs 1.
int CPronunciationGrader::GetFramePronunciationWeight(double frameScore, unsigned numFrames) {
    const int k = RoundedSqrt(numFrames);
    if (frameScore < 0.0) return k;
    if (frameScore < 40.0) return static_cast<int>(0.5 * k + 0.5);
    return 1;
}

// Starts from 100, takes off the penalties and then the points the state score lacks; a vowel
// loses only half of those but also pays for its formants. With a state score of 60, a log
// probability penalty of 10 and a formant penalty of 20, a vowel gets (100 - 8 - 10) - 20 = 62 and
// a consonant (100 - 8) - 40 = 52. The result can be negative; the length checks below clamp it.
double CPronunciationGrader::ComputeGradeDifference(bool vowel, double stateScore, int logProbPenalty,
                                                    int formantPenalty) {
    const double x =
        vowel ? 100.0 - 0.8 * logProbPenalty - 0.5 * formantPenalty : 100.0 - 0.8 * logProbPenalty;
    const double y = vowel ? 0.5 * (100.0 - stateScore) : 100.0 - stateScore;
    return x - y;
}

// Zero stands for "no limit", which is why both length checks test m != 0 first.
unsigned CPronunciationGrader::GetMaxPhonemeFrames(char phoneme) const {
    auto it = m_MaxPhonemeFrames.find(phoneme);
    return it == m_MaxPhonemeFrames.end() ? 0 : it->second;
}

// Too long a phoneme loses its whole grade, unless the reference is about as long. For 'b' the
// limit is 18: 20 learner frames against 19 reference frames pass, since 20 is not above 20.9,
// while 22 against 19, or 20 against 17, give 0. Otherwise the grade is cut to a whole number from
// 0 to 100.
int CPronunciationGrader::ComputeGradeWithLengthCheck(char phoneme, DWORD learnerFrames,
                                                      DWORD referenceFrames, double maxRange,
                                                      double difference) const {
    const unsigned m = GetMaxPhonemeFrames(phoneme);
    if (m != 0 && learnerFrames > m && (referenceFrames < m || learnerFrames > 1.1 * referenceFrames))
        return 0;
    const double grade = difference > 0.0 ? maxRange * difference : 0.0;
    return static_cast<int>(std::min(grade, 100.0));
}

int CPronunciationGrader::ComputeVocabGradeWithLengthCheck(char phoneme, DWORD learnerFrames,
                                                           DWORD referenceFrames, double maxRange,
                                                           double difference) const {
    const unsigned m = GetMaxPhonemeFrames(phoneme);
    if (m != 0 && learnerFrames > m) {
        // The division cannot fail, as learnerFrames is above a nonzero m here. A learner longer
        // than the reference gets quotient 0 and so grade 0; 20 frames against a reference of 40
        // give 2, which multiplies the difference by 4 before the cap at 100.
        const double quotient = referenceFrames / learnerFrames;  // integer quotient
        difference *= quotient * quotient;
    }
    const double grade = difference > 0.0 ? maxRange * difference : 0.0;
    return static_cast<int>(std::min(grade, 100.0));
}

int CPronunciationGrader::ComputeFormantPenalty(char phoneme, const CUtterance& referenceUtt, DWORD refFirst,
                                                DWORD refEnd, const CUtterance& learnerUtt, DWORD first,
                                                DWORD end) const {
    // Both penalties are cut to whole numbers before the subtraction, so 30.9 against 10.2 gives
    // 20. The result is never negative.
    const int reference =
        static_cast<int>(m_FormantGrader.GetPenalty(referenceUtt, phoneme, refFirst, refEnd));
    const int learner = static_cast<int>(m_FormantGrader.GetPenalty(learnerUtt, phoneme, first, end));
    return std::max(0, reference - learner);
}

int CPronunciationGrader::ComputeFormantPenalty(char phoneme, const CUtterance& referenceUtt, DWORD refFirst,
                                                DWORD refEnd, const CUtterance& learnerUtt, DWORD first, DWORD end,
                                                FormantCompanions& companions) const {
    companions = FormantCompanions{};
    return ComputeFormantPenalty(phoneme, referenceUtt, refFirst, refEnd, learnerUtt, first, end);
}

double CPronunciationGrader::ComputePronunciationScoreUsingDistance(char, double distance, const float*,
                                                                    const float*) {
    // Flat at both ends: 20 points up to a distance of 6, none from 12 on, interpolated between.
    // The frame scorer below only records this value as a diagnostic; the score it returns comes
    // from the correlation.
    if (distance <= 6.0) return 20.0;
    if (distance >= 12.0) return 0.0;
    return CVamloEngine::Interpolate(6.0, 20.0, 12.0, 0.0, distance);
}

int CPronunciationGrader::PointsDeductedUsingDistance(double distance, const float* frame) {
    constexpr unsigned kBurstFeature = 12;
    // Feature 12 is read without a length check, so a non-null frame must hold at least 13 values.
    // The limits below are strict: a distance of exactly 10 costs 10 points, and exactly 9 costs
    // nothing.
    if (!frame || frame[kBurstFeature] >= 0.9f) return 0;
    return distance > 10.0 ? 20 : distance > 9.0 ? 10 : 0;
}

namespace {

// Falls back to the PS_QEP4 set when the utterance has no phoneme database or the database has no
// set, the same default the grading loop uses.
const CPhonemeSet& SetOf(const CUtterance& utt) {
    const CPhonemeDB* db = utt.GetPhonemeDB();
    const CPhonemeSet* set = db ? db->GetPhonemeSet() : nullptr;
    return set ? *set : *CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4);
}

// The smallest feature 12 over [first, end), starting from 100.
double SmallestBurstFeature(const CUtterance& utt, DWORD first, DWORD end) {
    // If no frame in the range has the feature, 100 is returned unchanged. Two such ranges compare
    // as equal, while one such range against a normal one shows a large difference.
    double smallest = 100.0;
    for (DWORD f = first; f < std::min(end, utt.GetNumFrames()); ++f) {
        const CWaveFrame& frame = utt.GetWaveFrame(f);
        if (frame.GetFeatures() && frame.GetNumOfFeatures() > 12)
            smallest = std::min<double>(smallest, frame.GetFeature(12));
    }
    return smallest;
}

}  // namespace

int CPronunciationGrader::ComputePenaltyForPlosiveConsonant(char phoneme, const CUtterance& referenceUtt,
                                                            DWORD refFirst, DWORD refEnd,
                                                            const CUtterance& learnerUtt, DWORD first,
                                                            DWORD end) const {
    if (!SetOf(learnerUtt).IsPlosiveConsonant(phoneme) || refFirst >= refEnd || first >= end) return 0;
    // The absolute difference is looked up, so a learner above the reference is treated like one
    // equally far below it.
    const double difference = std::fabs(SmallestBurstFeature(referenceUtt, refFirst, refEnd) -
                                        SmallestBurstFeature(learnerUtt, first, end));
    return static_cast<int>(m_PlosiveTable.LookupPenalty(difference));
}

bool CPronunciationGrader::IfPenaltyForPlosiveConsonant(char phoneme, const CUtterance&, DWORD, DWORD,
                                                        const CUtterance& learnerUtt, DWORD first,
                                                        DWORD end) const {
    // Clipping comes before the empty test, so a range that starts past the last frame held
    // returns false instead of being read.
    end = std::min(end, learnerUtt.GetNumFrames());
    if (!SetOf(learnerUtt).IsPlosiveConsonant(phoneme) || first >= end) return false;
    // Finds the loudest frame, the earliest one on a tie because the comparison is strict.
    DWORD peak = first;
    for (DWORD f = first; f < end; ++f)
        if (learnerUtt.GetWaveFrame(f).GetPerceptedEnergy() >
            learnerUtt.GetWaveFrame(peak).GetPerceptedEnergy())
            peak = f;
    // Walks back from the peak while the energy stays at half the peak or more, to see how long
    // the rise takes.
    const float half = 0.5f * learnerUtt.GetWaveFrame(peak).GetPerceptedEnergy();
    DWORD quiet = peak;
    while (quiet > first && learnerUtt.GetWaveFrame(quiet - 1).GetPerceptedEnergy() >= half) --quiet;
    if (quiet == first) return true;  // no earlier frame of less than half the peak
    // Steps onto the last frame below half the peak. With the peak at frame 20 and frames 14 to 20
    // at half or more, quiet becomes 13 and 20 - 13 = 7 calls for a penalty; if the loud stretch
    // starts at 15, the gap is 6 and does not.
    --quiet;
    if (peak - first <= 3) return false;
    return peak - quiet > 6;
}

void CPronunciationGrader::ComputeMeanFrame(const CUtterance& utt, DWORD first, DWORD end, float* mean) {
    // The output is zeroed first, so an empty range, or one frame without features, leaves a mean
    // of all zeros rather than old values. The buffer must have room for kF floats.
    std::fill(mean, mean + kF, 0.0f);
    end = std::min(end, utt.GetNumFrames());
    if (first >= end || !HasFeatures(utt, first, end)) return;
    // Summed in double and narrowed only at the end, which keeps rounding errors from building up
    // over long ranges.
    double sums[kF] = {};
    for (DWORD f = first; f < end; ++f)
        for (unsigned d = 0; d < kF; ++d) sums[d] += utt.GetWaveFrame(f).GetFeature(d);
    for (unsigned d = 0; d < kF; ++d) mean[d] = static_cast<float>(sums[d] / (end - first));
}

// Returns the correlation score of one frame and fills the whole diagnostics buffer, which needs
// room for kDiagnostics doubles. The frame is used unchecked: the grading loop calls HasFeatures
// on the range before any frame gets here.
double CPronunciationGrader::ComputeFramePronunciationScore(const CHMMState& state, char phoneme,
                                                            const float* referenceMean, const float* frame,
                                                            double* diagnostics) const {
    const double correlation = state.ComputeMaxCorrelationByMixture(frame);
    const double distance = std::sqrt(state.GetDistanceSquare(frame));
    diagnostics[kDistance] = distance;
    diagnostics[kDistanceVsRef] = std::sqrt(state.GetDistanceSquare(frame, referenceMean));
    // Without a covariance the plain distance is recorded instead, so this slot always holds a
    // value.
    diagnostics[kWeightedDistance] =
        state.HasCovar() ? std::sqrt(state.ComputeMahalanobisDistanceSquare(frame)) : distance;
    diagnostics[kCorrelation] = correlation;
    diagnostics[kCorrelationVsRef] = CHMMState::ComputeCorrelation(frame, referenceMean, kF);
    diagnostics[kDistanceScore] = ComputePronunciationScoreUsingDistance(phoneme, distance);
    state.GetDistanceForAllDimensions(frame, diagnostics + kDims);
    return m_CorrelationGrader.ComputePronunciationScoreUsingCorrelation(phoneme, correlation, nullptr,
                                                                         nullptr, false);
}

double CPronunciationGrader::ComputeStatePronunciationScore(const CHMMState& state, const StateContext& ctx,
                                                            const CUtterance& learner, DWORD first, DWORD end,
                                                            const float* referenceMean,
                                                            const CHMMState* previousState,
                                                            double* previousFeatures,
                                                            CWordGrade& grade) const {
    // The caller must pass a range with at least one frame, since the diagnostic sums are divided
    // by n.
    const unsigned n = end - first;
    double weightedSum = 0.0, weights = 0.0;
    double sums[kDiagnostics] = {};
    double frameDiagnostics[kDiagnostics];
    for (DWORD f = first; f < end; ++f) {
        const double score = ComputeFramePronunciationScore(
            state, ctx.phoneme, referenceMean, learner.GetWaveFrame(f).GetFeatures(), frameDiagnostics);
        // The state's frame count sets the weights. With 9 frames, eight at 90 and one at 30, the
        // weak frame counts twice: (8 * 90 + 2 * 30) / 10 = 78, where a plain mean would give
        // 83.3.
        const int w = GetFramePronunciationWeight(score, n);
        weightedSum += w * score;
        weights += w;
        for (unsigned d = 0; d < kDiagnostics; ++d) sums[d] += frameDiagnostics[d];
    }
    double stateScore = weights > 0.0 ? weightedSum / weights : 0.0;
    // Only the larger of the two duration penalties is taken off, so one wrong length is not
    // charged twice. The state score may drop below zero here.
    if (ctx.enoughPhonemes)
        stateScore -= std::max(
            m_DurationGrader.ComputePenaltyUsingNumFramesInState(ctx.phoneme, ctx.state, n, ctx.position),
            m_DurationGrader.ComputePenaltyUsingNormalizedNumFramesInState(ctx.phoneme, ctx.state, n,
                                                                           ctx.position, ctx.statesPerFrame));

    // The learner's mean over the middle of the state against the change the models expect.
    float learnerMean[kF];
    // Leaves out a third of the frames at each end, where neighbouring sounds blend in. With 10
    // frames trim is 3 and frames 3 to 6 are averaged; with 1 or 2 frames trim is 0 and all are
    // used. At least one frame always remains.
    const DWORD trim = n / 3;
    ComputeMeanFrame(learner, first + trim, end - trim, learnerMean);
    // Zero distance and a cosine of 1 mean "no deviation". They stand when there is no earlier
    // state, and the cosine also stands when either change vector is zero, which avoids a division
    // by zero.
    double vectorDistance = 0.0, vectorCos = 1.0;
    if (previousState) {
        float expected[kF], observed[kF];
        double dot = 0.0, ee = 0.0, oo = 0.0;
        for (unsigned d = 0; d < kF; ++d) {
            expected[d] = static_cast<float>(state.GetWeightedMean(d) - previousState->GetWeightedMean(d));
            observed[d] = static_cast<float>(learnerMean[d] - previousFeatures[d]);
            dot += double(expected[d]) * observed[d];
            ee += double(expected[d]) * expected[d];
            oo += double(observed[d]) * observed[d];
        }
        vectorDistance = std::sqrt(state.GetDistanceSquare(expected, observed));
        if (ee > 0.0 && oo > 0.0) vectorCos = dot / std::sqrt(ee * oo);
    }
    // Must follow the comparison above, which still needs the mean of the state before. The buffer
    // belongs to the caller and is written even when there is no previous state, so it must always
    // hold kF doubles.
    for (unsigned d = 0; d < kF; ++d) previousFeatures[d] = learnerMean[d];

    // A state past the slots kept per phoneme stores no diagnostics, yet its score is still
    // returned and counts towards the phoneme.
    if (ctx.state < CWordGrade::kSlotsPerPhoneme && ctx.slot < grade.GetNumPhonemes()) {
        const unsigned i = ctx.slot, s = ctx.state;
        grade.GetPronunciationDistance(i, s) = sums[kDistance] / n;
        grade.GetPronunciationDistanceVsTeacher(i, s) = sums[kDistanceVsRef] / n;
        grade.GetPronunciationWeightedDistance(i, s) = sums[kWeightedDistance] / n;
        grade.GetPronunciationCorrelation(i, s) = sums[kCorrelation] / n;
        grade.GetPronunciationCorrelationVsTeacher(i, s) = sums[kCorrelationVsRef] / n;
        // Unlike the plain averages around it, this is the weighted score after the duration
        // penalty.
        grade.GetPronunciationCorrelationScore(i, s) = stateScore;
        grade.GetPronunciationDistanceScore(i, s) = sums[kDistanceScore] / n;
        grade.GetPronunciationDistanceDiff(i, s) = 0.0;
        grade.GetPronunciationVectorDist(i, s) = vectorDistance;
        grade.GetPronunciationVectorCos(i, s) = vectorCos;
        double* dims = grade.GetPronunciationDistanceAllFeatureDimensions(i, s);
        for (unsigned d = 0; d < kF; ++d) dims[d] = sums[kDims + d] / n;
    }
    return stateScore;
}

void CPronunciationGrader::ComputePronunciationGrade(
    const CWordAlignInfoArray& reference, unsigned firstEntry, unsigned endEntry,
    const CUtterance& referenceUtt, DWORD referenceFrames, const CWordAlignInfoArray& learner,
    const CUtterance& learnerUtt, const CUtteranceAlignment& learnerAlignment, unsigned wordIndex,
    DWORD learnerFrames, double statesPerFrame, CWordGrade& grade, bool firstWord, bool lastWord, char, char,
    char previousEdge, char nextEdge, unsigned& peakCount, const CHMMState* silenceState,
    double* silenceFeatures) {
    // The values are matched by position, so their order must follow the members of WordGroup.
    const WordGroup group{reference,      firstEntry, endEntry,         referenceUtt, referenceFrames,
                          learner,        learnerUtt, learnerAlignment, wordIndex,    learnerFrames,
                          statesPerFrame, firstWord,  lastWord,         previousEdge, nextEdge};
    // The null pointer selects the sentence rules. The peak count goes in with the run and is
    // written back after the call, so that the next word carries on from it.
    SentenceRun run{peakCount, silenceState, silenceFeatures, nullptr};
    ComputePronunciationGrade(group, grade, run);
    peakCount = run.peakCount;
}

void CPronunciationGrader::ComputePronunciationGrade(
    const CWordAlignInfoArray& reference, unsigned firstEntry, unsigned endEntry,
    const CUtterance& referenceUtt, DWORD referenceFrames, const CWordAlignInfoArray& learner,
    const CUtterance& learnerUtt, const CUtteranceAlignment& learnerAlignment, unsigned wordIndex,
    DWORD learnerFrames, double statesPerFrame, CWordGrade& grade, bool firstWord, bool lastWord, char, char,
    char previousEdge, char nextEdge, unsigned& peakCount, const CUtterance& freeLearner,
    const CHMMState* silenceState, double* silenceFeatures) {
    const WordGroup group{reference,      firstEntry, endEntry,         referenceUtt, referenceFrames,
                          learner,        learnerUtt, learnerAlignment, wordIndex,    learnerFrames,
                          statesPerFrame, firstWord,  lastWord,         previousEdge, nextEdge};
    // The address of the free learner utterance is what turns the vocabulary rules on in the
    // shared loop.
    SentenceRun run{peakCount, silenceState, silenceFeatures, &freeLearner};
    ComputePronunciationGrade(group, grade, run);
    peakCount = run.peakCount;
}

// Grades each phoneme of the group in one pass. Reference and learner are read with the same
// entry, phoneme and state indexes, so both arrays must describe the same phonemes in the same
// order; only the frame ranges may differ.
void CPronunciationGrader::ComputePronunciationGrade(const WordGroup& g, CWordGrade& grade, SentenceRun& run) {
    const CUtterance* freeLearner = run.freeLearner;
    const CWordAlignInfoArray& reference = g.reference;
    const CWordAlignInfoArray& learner = g.learner;
    const CUtterance& referenceUtt = g.referenceUtt;
    const CUtterance& learnerUtt = g.learnerUtt;
    const CUtteranceAlignment& learnerAlignment = g.learnerAlignment;
    const unsigned firstEntry = g.firstEntry;
    const bool vocabulary = freeLearner != nullptr;
    // The vocabulary form's running state.
    unsigned formantCount = 0, lowScoreCount = 0, phonemeCount = 0;
    // A floor, not a score: it stays at exactly 80 until some phoneme scores higher, and the
    // end-of-entry test below relies on that.
    double bestPhonemeScore = 80.0;
    if (vocabulary) {
        // These members hold the totals of the latest vocabulary call. They start at zero in each
        // such call and are left alone by the sentence form.
        m_nVowelPenalty = m_nVocabFormantPenalty = m_nVocabStateScorePenalty = 0;
        m_nVocabLogProbPenalty = m_nVocabFormantStatePenalty = 0;
    }
    const CPhonemeSet* set = learnerAlignment.GetPhonemeSet();
    if (!set) set = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4);
    const PhonemeSetType setType = referenceUtt.GetPhonemeDB() && referenceUtt.GetPhonemeDB()->GetPhonemeSet()
                                       ? referenceUtt.GetPhonemeDB()->GetPhonemeSet()->GetPhonemeSetType()
                                       : CPhonemeSet::PS_QEP4;
    const bool enough = EnoughPhonemes(learner, setType);
    const unsigned endEntry = std::min<unsigned>(
        g.endEntry, std::min(reference.GetNumWordAlignInfo(), learner.GetNumWordAlignInfo()));
    // Frame ranges past the frames held are treated as empty. The frame counts handed in are the
    // words' frames (pauses and silent ends left out), not the frames held: they bound nothing.
    const DWORD referenceFrames = referenceUtt.GetNumFrames();
    const DWORD learnerFrames = learnerUtt.GetNumFrames();
    auto bounded = [](DWORD first, DWORD end, DWORD frames) { return first < end && end <= frames; };

    // The last state scored and the reference mean start afresh in every call.
    const CHMMState* previousState = run.silenceState;
    float referenceMean[kF] = {};
    unsigned slot = 0;
    for (unsigned e = firstEntry; e < endEntry; ++e) {
        const CWordAlignInfo& ref = reference[e];
        const CWordAlignInfo& lrn = learner[e];
        const CString& phonemes = ref.GetPhonemes();
        double lengthRatioSum = 0.0;
        // The slot advances in the loop header, so it stays in step with the phonemes when the
        // body is left early by continue.
        for (DWORD p = 0; p < ref.GetNumPhonemes(); ++p, ++slot) {
            const char c = phonemes[static_cast<int>(p)];
            const bool groupFirst = e == firstEntry && p == 0;
            const bool groupLast = e + 1 == endEntry && p + 1 == ref.GetNumPhonemes();
            // The neighbours come from the group where possible, across entry borders too: for
            // entries "ka" and "t", the 't' has 'a' before it. The caller's edge symbols serve at
            // the two ends of the group, and also where the adjoining entry has no phonemes.
            char previous = g.previousEdge, next = g.nextEdge;
            if (p > 0)
                previous = phonemes[static_cast<int>(p - 1)];
            else if (!groupFirst && reference[e - 1].GetNumPhonemes() > 0)
                previous =
                    reference[e - 1].GetPhonemes()[static_cast<int>(reference[e - 1].GetNumPhonemes() - 1)];
            if (p + 1 < ref.GetNumPhonemes())
                next = phonemes[static_cast<int>(p + 1)];
            else if (!groupLast && reference[e + 1].GetNumPhonemes() > 0)
                next = reference[e + 1].GetPhonemes()[0];

            // A phoneme ends where the next one starts, so the start frame is also asked for one
            // past the last phoneme.
            const DWORD refFirst = ref.GetPhonemeStartFrame(p), refEnd = ref.GetPhonemeStartFrame(p + 1);
            const DWORD first = lrn.GetPhonemeStartFrame(p), end = lrn.GetPhonemeStartFrame(p + 1);
            const DWORD R = bounded(refFirst, refEnd, referenceFrames) ? refEnd - refFirst : 0;
            const DWORD L = bounded(first, end, learnerFrames) ? end - first : 0;
            const CHMMDef* def = ref.GetHMMDef(p);
            const unsigned states = def ? def->GetNumEmittingStates() : 0;
            if (slot >= grade.GetNumPhonemes()) continue;
            // A phoneme absent from both recordings counts as a full match, and one absent only
            // from the learner gets 0. Leaving here also keeps L nonzero for the divisions further
            // down.
            if (L == 0) {
                grade.SetPronunciationGrade(slot, R == 0 ? 100 : 0);
                if (R == 0)
                    for (unsigned s = 0; s < std::min<unsigned>(states, CWordGrade::kSlotsPerPhoneme); ++s) {
                        grade.GetPronunciationCorrelation(slot, s) = 100.0;
                        grade.GetPronunciationCorrelationVsTeacher(slot, s) = 100.0;
                        grade.GetPronunciationCorrelationScore(slot, s) = 100.0;
                    }
                continue;
            }

            CEnergyContourPhoneme contour{previous, c, next, first, end, g.wordIndex, slot};
            const int contourPenalty = ComputeEnergyContourPenalty(
                contour, learnerUtt.GetWaveFrameArray(), learnerFrames, learnerAlignment, *set, run.peakCount);
            // Only stored here and not taken off the grade; AddPhonemePronunciationScores combines
            // it later.
            grade.GetPhonemeEnergyContourPenalty(slot) = contourPenalty;

            const bool vowel = set->IsVowel(c);
            int formantPenalty = 0;
            if (R > 0 && (vowel || std::strchr(kFormantConsonants, c))) {
                FormantCompanions companions;
                formantPenalty =
                    ComputeFormantPenalty(c, referenceUtt, refFirst, refEnd, learnerUtt, first, end, companions);
                // Halved as a whole number before it is stored and used, so 61 becomes 30 and
                // these four phonemes reach the limit of 60 below only from 120 on.
                if (vocabulary && std::strchr("juV@", c)) formantPenalty /= 2;
                grade.GetPhonemeFormantPenalty(slot) = formantPenalty;
                grade.GetTeacherPhonemeFormantPenalty(slot) = companions.teacherPhoneme;
                grade.GetStudentPhonemeFormantPenalty(slot) = companions.studentPhoneme;
                grade.GetTeacherFormantLinePenalty(slot) = companions.teacherLine;
                grade.GetTeacherFormantRangePenalty(slot) = companions.teacherRange;
                grade.GetStudentFormantLinePenalty(slot) = companions.studentLine;
                grade.GetStudentFormantRangePenalty(slot) = companions.studentRange;
            }

            // 0 marks the start of the sentence, 2 its end and 1 anything else. A lone phoneme
            // that is both first and last counts as the start.
            const unsigned position = (g.firstWord && groupFirst) ? 0 : (g.lastWord && groupLast) ? 2 : 1;
            float phonemeScore = 0.0f;
            for (unsigned s = 0; s < states; ++s) {
                // State indexes run through the whole entry, so the phoneme's first state is added
                // to s. As with phonemes, the start of state j + 1 is the end of state j.
                const int j = ref.GetHMMStartState(p) + static_cast<int>(s);
                const DWORD rs = ref.GetStateStartFrame(j), re = ref.GetStateStartFrame(j + 1);
                const DWORD ls = lrn.GetStateStartFrame(j), le = lrn.GetStateStartFrame(j + 1);
                const DWORD r = bounded(rs, re, referenceFrames) ? re - rs : 0;
                const DWORD l = bounded(ls, le, learnerFrames) ? le - ls : 0;
                if (s < CWordGrade::kSlotsPerPhoneme) grade.GetNumStateFrames(slot, s) = l;
                // A skipped state adds nothing, but its frames still count in R or L, so the
                // phoneme score drops. The previous state stays the last one really scored.
                if (l == 0 || !HasFeatures(learnerUtt, ls, le)) continue;
                // When the reference has no frames for this state, the mean of the last reference
                // state that had some is kept, or zeros if there was none yet.
                if (r > 0) ComputeMeanFrame(referenceUtt, rs, re, referenceMean);
                const CHMMState& state = def->GetEmittingState(s);
                const StateContext ctx{c, s, position, enough, g.statesPerFrame, slot};
                const double score = ComputeStatePronunciationScore(
                    state, ctx, learnerUtt, ls, le, referenceMean, previousState, run.silenceFeatures, grade);
                previousState = &state;
                // States are weighted by their share of the reference phoneme, not of the
                // learner's. With 5, 10 and 5 reference frames and scores 80, 60 and 40, the sum
                // is 20 + 30 + 10 = 60. Only without reference frames do the learner's own shares
                // apply.
                phonemeScore += R > 0 ? static_cast<float>(score) * r / R : static_cast<float>(score) * l / L;
            }

            int teacherPenalty = 0, studentPenalty = 0;
            double teacherFraction = 10.0, studentFraction = 10.0;
            const int logProbPenalty = m_LogProbRatioGrader.ComputePenaltyForLogProbRatio(
                c, referenceUtt, refFirst, refEnd, learnerUtt, first, end, teacherPenalty, studentPenalty,
                teacherFraction, studentFraction);
            // Every per-phoneme value goes to the phoneme's place in the group, as the grade does:
            // at its place within its own entry, a later entry's phoneme would overwrite it.
            grade.GetTeacherLogProbRatioPenalty(slot) = teacherPenalty;
            grade.GetStudentLogProbRatioPenalty(slot) = studentPenalty;
            grade.GetTeacherLogProbRatioFraction(slot) = teacherFraction;
            grade.GetStudentLogProbRatioFraction(slot) = studentFraction;
            grade.GetLogProbRatioPenalty(slot) = logProbPenalty;
            grade.GetPronunciationScore(slot) = phonemeScore;
            double difference = ComputeGradeDifference(vowel, phonemeScore, logProbPenalty, formantPenalty);
            // The sentence form ends here; everything below in the phoneme loop is for vocabulary
            // only.
            if (!vocabulary) {
                grade.SetPronunciationGrade(
                    slot, ComputeGradeWithLengthCheck(c, L, R, lrn.GetMaxPronunciationRange(), difference));
                continue;
            }
            ++phonemeCount;
            // Shorter length over longer, so 10 frames against 20 add 0.5 whichever side is short.
            // The sum is used only for the trace.
            lengthRatioSum += R > 0 ? double(std::min(R, L)) / std::max(R, L) : 0.0;
            // A fault is charged to the vowel penalty for a vowel, to the phoneme's difference otherwise.
            auto charge = [&](int& penalty, int amount) {
                // The named penalty grows in both cases, but a vowel's own grade is not lowered by
                // the charge; only the difference of a consonant is.
                penalty += amount;
                if (vowel)
                    m_nVowelPenalty += amount;
                else
                    difference -= amount;
            };
            // Handled without charge() because the amounts differ: 100 for a vowel, 50 for a
            // consonant.
            if (formantPenalty >= 100) {
                if (vowel) {
                    m_nVowelPenalty += 100;
                    m_nVocabFormantPenalty += 100;
                } else {
                    difference -= 50;
                    m_nVocabFormantPenalty += 50;
                }
            }
            // Both counters run over the whole group and are not reset per entry. From the second
            // fault of one kind on, each further phoneme that gets this far is charged 25, even a
            // good one.
            if (formantPenalty >= 60) ++formantCount;
            if (phonemeScore < 20.0f) charge(m_nVocabStateScorePenalty, 10);
            if (phonemeScore < 50.0f) ++lowScoreCount;
            bestPhonemeScore = std::max<double>(bestPhonemeScore, phonemeScore);
            if (formantCount >= 2 || lowScoreCount >= 2) charge(m_nVocabFormantStatePenalty, 25);
            const bool lastOfEntry = p + 1 == ref.GetNumPhonemes();
            // Charges the last phoneme of an entry of three or more phonemes when no phoneme
            // graded so far in this call scored above 80. The exact comparison works because max()
            // keeps the initial 80.0 unchanged until it is beaten.
            if (lastOfEntry && ref.GetNumPhonemes() > 2 && bestPhonemeScore == 80.0)
                charge(m_nVocabStateScorePenalty, 10);
            // Halves what 'b' has lost, so 60 becomes 80. It has to come after the charges, which
            // it softens too, and before the length check.
            if (c == 'b') difference = 100.0 - 0.5 * (100.0 - difference);
            grade.SetPronunciationGrade(
                slot, ComputeVocabGradeWithLengthCheck(c, L, R, lrn.GetMaxPronunciationRange(), difference));
            if (lastOfEntry) TraceEntry(phonemeCount, lengthRatioSum, ref.GetNumPhonemes());
        }
        if (vocabulary) {
            if (const CPhonemeDB* db = referenceUtt.GetPhonemeDB())
                m_nVocabLogProbPenalty +=
                    m_LogProbRatioGrader.DoComputeLogProbForAllFramesForAllStates(*freeLearner, *db);
            TraceEntry(phonemeCount, lengthRatioSum, ref.GetNumPhonemes());
        }
    }
}

void CPronunciationGrader::AddSyllableScores(const std::vector<float>& syllableScores, float& sum,
                                             unsigned& count) {
    // The more syllables there are, the more a weak one weighs, so it still shows in a long
    // sentence. With 9 syllables k is 3: a score of 5 weighs 3, 50 weighs 2 and 80 weighs 1.
    const int k = RoundedSqrt(static_cast<double>(syllableScores.size()));
    for (float score : syllableScores) {
        const int g = static_cast<int>(score);
        unsigned weight = 1;
        if (g <= 10)
            weight = static_cast<unsigned>(std::max(1, k));
        else if (g <= 70)
            weight = static_cast<unsigned>(std::max(1, static_cast<int>(2.0 * k / 3.0 + 0.5)));
        // The score is added without its fraction. Both sum and count are added to, not set, so
        // the caller must start them at zero and divide one by the other.
        sum += static_cast<float>(weight) * g;
        count += weight;
    }
}

void CPronunciationGrader::ComputePhonemePronunciationScores(const CUtteranceAlignment& alignment, float& sum,
                                                             unsigned& count) const {
    // Vowels are told apart by the PS_QEP4 set here, whatever set the alignment itself uses.
    // Without that set no phoneme counts as a vowel.
    const CPhonemeSet* english = CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4);
    // One score per syllable of the sentence, however many there are.
    std::vector<float> syllableScores;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        const CWordAlignment& word = alignment[w];
        const CWordGrade& grade = word.GetWordGrade();
        for (DWORD s = 0; s < word.GetNumSyllables(); ++s) {
            const DWORD from = word.GetSyllableStartPhoneme(s);
            const DWORD to = std::min(word.GetSyllableStartPhoneme(s + 1), word.GetNumPhonemes());
            // A syllable with no start phoneme or an empty range is left out altogether rather
            // than counted as 0.
            if (from == CWordAlignment::kNoIndex || from >= to) continue;
            double weighted = 0.0, weights = 0.0;
            bool vowelSeen = false;
            for (DWORD p = from; p < to && p < grade.GetNumPhonemes(); ++p) {
                const char c = word.GetPhonemes()[static_cast<int>(p)];
                const bool vowel = english && english->IsVowel(c);
                // The first vowel weighs 4, phonemes before it 2 and those after it 1, later
                // vowels included; a grade below 70 then doubles the weight. For grades 90, 60 and
                // 80 on consonant, vowel, consonant, the weights are 2, 8 and 1, giving (180 + 480
                // + 80) / 11 = 67.3.
                double weight = vowel && !vowelSeen ? 4.0 : vowelSeen ? 1.0 : 2.0;
                if (vowel) vowelSeen = true;
                const int g = grade.GetPronunciationGrade(static_cast<unsigned>(p));
                if (g < 70) weight *= 2.0;
                weighted += weight * g;
                weights += weight;
            }
            // Weights stay at zero when the grade holds none of the syllable's phonemes, and then
            // no score is added.
            if (weights > 0.0) syllableScores.push_back(static_cast<float>(weighted / weights));
        }
    }
    AddSyllableScores(syllableScores, sum, count);
}

void CPronunciationGrader::AddPhonemePronunciationScores(const CWordAlignInfo& entry, unsigned p,
                                                         const CUtteranceAlignment& alignment, CWordGrade& grade,
                                                         PhonemeScoreSums& sums) const {
    if (p >= entry.GetNumPhonemes() || p >= grade.GetNumPhonemes()) return;
    const int g = grade.GetPronunciationGrade(p);
    const double lost = 100.0 - g;
    // Capped at 100 so that formants alone cannot weigh more than a wholly lost grade.
    const double formant = std::min(100, grade.GetPhonemeFormantPenalty(p));
    const double energy = grade.GetPhonemeEnergyContourPenalty(p);
    // Three ways to merge the same losses. With a grade of 70, a formant penalty of 20 and an
    // energy penalty of 10, the average gives 80, the largest 70 and the sum 40. The sum is
    // capped, so its result does not fall below 0.
    const double average = 100.0 - (lost + formant + energy) / 3.0;
    const double most = 100.0 - std::max({lost, formant, energy});
    const double summed = 100.0 - std::min(100.0, lost + formant + energy);
    grade.GetPronunciationGradeAvgPenalty(p) = static_cast<int>(average);
    grade.GetPronunciationGradeMaxPenalty(p) = static_cast<int>(most);
    grade.GetPronunciationGradeSumPenalty(p) = static_cast<int>(summed);

    // Weights follow the size of the whole utterance. With 25 phonemes k is 5, so a grade up to 10
    // weighs 5, up to 20 weighs 3, up to 40 weighs 2, and a higher one weighs 1.
    const int k = RoundedSqrt(static_cast<double>(alignment.GetTotalNumPhonemes(false)));
    int weight = 1;
    if (g <= 10)
        weight = std::max(1, k);
    else if (g <= 20)
        weight = std::max(1, static_cast<int>(2.0 * k / 3.0 + 0.5));
    else if (g <= 40)
        weight = std::max(1, static_cast<int>(k / 3.0 + 0.5));
    // One weight, chosen from the plain grade, serves all four sums, so a single weights total can
    // divide each of them. The sums take the merged scores with their fractions, while the grade
    // stores them cut to whole numbers.
    const auto w = static_cast<float>(weight);
    sums.grade += w * static_cast<float>(g);
    sums.avgPenalty += w * static_cast<float>(average);
    sums.maxPenalty += w * static_cast<float>(most);
    sums.sumPenalty += w * static_cast<float>(summed);
    sums.weights += static_cast<unsigned>(weight);
}
