/*
 * Judges one phoneme by how many of its frames have an aligned state much less likely than the
 * best one, and turns that fraction into a penalty. Each public entry first resets its outputs,
 * then picks the phoneme's thresholds and penalties, and sends both speakers through the same
 * steps: ratios per frame, improbable fraction, interpolated penalty. The teacher's penalty is
 * finally taken off the learner's once it is large enough, so a weakness the reference shares is
 * not charged in full. The languages differ in their tables, edge rule, least teacher penalty and
 * phoneme-set check. No state is kept between calls.
 */
#include "engine/grading/LogProbRatioGrader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/VamloEngine.h"

namespace grading {
namespace {

// Lies outside the 0 to 1 range of real fractions, so a side that was not judged differs from one
// judged with no improbable frames.
constexpr double kNotJudgedFraction = 10.0;

// p2 and p3 are the penalties at the third and fourth thresholds; those at the first two are 0 and
// 10 for all phonemes.
struct EnglishRatioRow {
    RatioThresholdRow thresholds;
    int p2;
    int p3;
};

// Rows with p2, p3 = 20, 32 or 40, 80 are those whose pair 25, 40 or 50, 100 was scaled by 0.8
// because t0 is below 0.1.
constexpr PhonemeRow<EnglishRatioRow> kEnglishRatioRows[] = {
    {"3", {{0.14, {0.55, 0.64, 0.76, 0.96}}, 25, 40}},
    {"@", {{0.1, {0.65, 0.67, 0.71, 0.91}}, 25, 40}},
    {"A", {{0.034, {0.3, 0.4, 0.7, 0.8}}, 20, 32}},
    {"B", {{0.12, {0.47, 0.55, 0.66, 0.86}}, 25, 40}},
    {"C", {{0.015, {0.17, 0.25, 0.7, 0.8}}, 20, 32}},
    {"D", {{0.018, {0.2, 0.34, 0.7, 0.8}}, 20, 32}},
    {"E", {{0.016, {0.03, 0.1, 0.7, 0.8}}, 20, 32}},
    {"G", {{0.02, {0.43, 0.52, 0.63, 0.83}}, 20, 32}},
    {"I", {{0.005, {0.03, 0.04, 0.7, 0.8}}, 20, 32}},
    {"J", {{0.05, {0.4, 0.48, 0.63, 0.83}}, 20, 32}},
    {"K", {{0.04, {0.4, 0.51, 0.6, 0.8}}, 20, 32}},
    {"N", {{0.12, {0.37, 0.39, 0.58, 0.8}}, 25, 40}},
    {"O", {{0.9, {0.65, 0.65, 0.82, 1}}, 25, 40}},
    {"P", {{0.01, {0.23, 0.25, 0.35, 0.55}}, 40, 80}},
    {"Q", {{0.05, {0.51, 0.57, 0.65, 0.85}}, 20, 32}},
    {"R", {{0.04, {0.48, 0.5, 0.56, 0.8}}, 20, 32}},
    {"S", {{0.01, {0.7, 0.8, 0.85, 0.9}}, 20, 32}},
    {"T", {{0.04, {0.31, 0.42, 0.6, 0.89}}, 20, 32}},
    {"U", {{0.08, {0.55, 0.6, 0.66, 0.86}}, 20, 32}},
    {"V", {{0.14, {0.6, 0.66, 0.73, 0.93}}, 25, 40}},
    {"W", {{0.06, {0.32, 0.42, 0.5, 0.7}}, 40, 80}},
    {"Y", {{0.044, {0.35, 0.43, 0.7, 0.8}}, 20, 32}},
    {"Z", {{0.12, {0.5, 0.7, 0.79, 0.99}}, 25, 40}},
    {"b", {{0.12, {0.32, 0.59, 0.84, 1}}, 25, 40}},
    {"c", {{0.04, {0.51, 0.61, 0.68, 0.88}}, 20, 32}},
    {"d", {{0.03, {0.47, 0.51, 0.68, 0.88}}, 20, 32}},
    {"e", {{0.2, {0.46, 0.6, 0.75, 0.91}}, 25, 40}},
    {"f", {{0.06, {0.43, 0.59, 0.76, 0.96}}, 20, 32}},
    {"g", {{0.012, {0.03, 0.17, 0.7, 0.8}}, 20, 32}},
    {"h", {{0.051, {0.5, 0.66, 0.7, 0.8}}, 20, 32}},
    {"i", {{0.044, {0.15, 0.31, 0.7, 0.8}}, 20, 32}},
    {"j", {{0.051, {0.03, 0.17, 0.7, 0.8}}, 20, 32}},
    {"k", {{0.04, {0.4, 0.49, 0.58, 0.8}}, 20, 32}},
    {"l", {{0.009, {0.03, 0.04, 0.7, 0.8}}, 20, 32}},
    {"m", {{0.54, {0.51, 0.53, 0.71, 0.91}}, 25, 40}},
    {"n", {{0.13, {0.37, 0.4, 0.45, 0.85}}, 25, 40}},
    {"o", {{0.021, {0.25, 0.26, 0.7, 0.8}}, 20, 32}},
    {"p", {{0.023, {0.28, 0.28, 0.7, 0.8}}, 20, 32}},
    {"q", {{0.03, {0.44, 0.5, 0.6, 0.85}}, 20, 32}},
    {"r", {{0.003, {0.03, 0.04, 0.7, 0.8}}, 20, 32}},
    {"s", {{0.02, {0.7, 0.8, 0.85, 0.9}}, 20, 32}},
    {"t", {{0.01, {0.03, 0.04, 0.7, 0.8}}, 20, 32}},
    {"u", {{0.87, {0.76, 0.78, 0.83, 1}}, 25, 40}},
    {"v", {{0.1, {0.36, 0.51, 0.71, 0.91}}, 25, 40}},
    {"w", {{0.2, {0.35, 0.55, 0.79, 0.99}}, 25, 40}},
    {"y", {{0.11, {0.53, 0.63, 0.82, 1}}, 25, 40}},
    {"z", {{0.12, {0.5, 0.7, 0.79, 0.99}}, 25, 40}},
    {"{", {{0.028, {0.19, 0.32, 0.7, 0.8}}, 20, 32}},
};

// With t0 at 0 no ratio can be below it, so the fraction is 0, which meets the first threshold and
// gives penalty 0.
constexpr EnglishRatioRow kEnglishNoPenalty = {kNoRatioPenalty, 0, 0};

// Japanese and Mandarin: penalties 0, 10, 50, 100 (50 when t3 equals t4).
RatioPenaltyParams AsianParams(RatioThresholdRow row, bool sortThresholds) {
    // Works on the by-value copy, so the shared table stays as it is. Ascending order matters
    // because the penalty lookup stops at the first threshold that reaches the fraction.
    if (sortThresholds) std::sort(row.t.begin(), row.t.end());
    // With t3 equal to t4 there is no interval in which to climb from 50 to 100, so the top
    // penalty stays 50 instead of leaping at that one point.
    return {row, {0, 10, 50, row.t[2] == row.t[3] ? 50 : 100}};
}

// The result never exceeds a third of n, so the two edges cannot overlap. For 3 frames both rules
// give 1; for 7 frames English gives 1 and the other rule 2; below 3 frames there is no edge.
unsigned EdgeFrames(unsigned n, EdgeRule rule) {
    if (rule == EdgeRule::kEnglish) return n < 4 ? n / 3 : 1;
    return n < 8 ? n / 3 : 3;
}

// Frames [first, end) lie inside the summary with at least one frame.
bool HasFrames(const CUttViterbiSummary& summary, DWORD first, DWORD end) {
    // An empty summary, an empty range and a range starting past the last record all fail this one
    // test.
    return first < std::min<DWORD>(end, summary.GetNumFrames());
}

// One side's penalty and fraction, when the summary has the phoneme's frames.
void SidePenalty(const CUttViterbiSummary& summary, DWORD first, DWORD end, const RatioPenaltyParams& params,
                 EdgeRule edges, int& penalty, double& fraction) {
    // A side without frames keeps the starting values its caller set: penalty 0 and the unjudged
    // fraction.
    if (HasFrames(summary, first, end)) penalty = ComputeRatioPenalty(summary, first, end, params, edges, fraction);
}

// Both sides and the difference; penalties and fractions start at 0 and 10.0.
int BothSides(const CUttViterbiSummary& reference, DWORD refFirst, DWORD refEnd, const CUttViterbiSummary& learner,
              DWORD first, DWORD end, const RatioPenaltyParams& params, EdgeRule edges, int minTeacher,
              int& teacherPenalty, int& studentPenalty, double& teacherFraction, double& studentFraction) {
    SidePenalty(reference, refFirst, refEnd, params, edges, teacherPenalty, teacherFraction);
    SidePenalty(learner, first, end, params, edges, studentPenalty, studentFraction);
    // If only the learner could be judged, the teacher's penalty is still 0 and nothing is
    // subtracted.
    return SubtractTeacherPenalty(studentPenalty, teacherPenalty, minTeacher);
}

// Must run before any early return, since the callers' output references are otherwise left unset.
void StartUnjudged(int& teacherPenalty, int& studentPenalty, double& teacherFraction, double& studentFraction) {
    teacherPenalty = studentPenalty = 0;
    teacherFraction = studentFraction = kNotJudgedFraction;
}

// Only the learner's database is asked, not the reference's; a missing database or phoneme set
// counts as no match.
bool LearnerHasSet(const CUtterance& learner, CPhonemeSet::PhonemeSetType type) {
    const CPhonemeDB* db = learner.GetPhonemeDB();
    return db != nullptr && db->GetPhonemeSet() != nullptr && db->GetPhonemeSet()->GetPhonemeSetType() == type;
}

}  // namespace

double FrameRatio(const CUttViterbiSummary::CFrameViterbiSummary& record) {
    if (record.alignedModel == nullptr) return std::numeric_limits<double>::quiet_NaN();
    // The log difference is turned back into a likelihood ratio: an aligned state 5 below the best
    // gives about 0.0067, improbable for a t0 of 0.01. Rank 0 skips the power and gives exactly 1.
    return record.rank == 0 ? 1.0 : std::pow(kRatioBase, record.alignedLogProb - record.bestLogProb);
}

// Example with the English rule, t0 0.01 and six frames, of which the first and third are
// improbable: the first is an edge frame and is dropped, so 1 of 5 counted frames is improbable
// and the fraction is 0.2.
double ImprobableFraction(std::span<const double> ratios, double t0, EdgeRule edges) {
    const unsigned n = static_cast<unsigned>(ratios.size());
    const unsigned e = EdgeFrames(n, edges);
    unsigned total = 0, improbable = 0;
    for (unsigned i = 0; i < n; ++i) {
        // Must come before the comparison: NaN < t0 is false, so such a frame would be counted as
        // probable and lower the fraction. It still holds its position when the edges are worked
        // out.
        if (std::isnan(ratios[i])) continue;
        const bool isImprobable = ratios[i] < t0;
        const bool isEdge = i < e || i >= n - e;
        if (isEdge) {
            // An improbable edge frame enters neither count, so the ends of a phoneme can lower
            // the fraction but not raise it.
            if (!isImprobable) ++total;
        } else {
            ++total;
            if (isImprobable) ++improbable;
        }
    }
    return total > 0 ? static_cast<double>(improbable) / total : 0.0;
}

int PenaltyOfFraction(double fraction, unsigned numFrames, const RatioPenaltyParams& params) {
    const auto& t = params.thresholds.t;
    const auto& p = params.penalties;
    // Stands when the fraction is above all four thresholds.
    int penalty = p[3];
    for (size_t j = 0; j < t.size(); ++j) {
        // The first threshold reaching the fraction ends the search, so the one before it is
        // strictly smaller and the interval has a width even where a row repeats a threshold. With
        // thresholds 0.23, 0.25, 0.35, 0.55, a fraction of 0.30 stops at 0.35 and is interpolated
        // between the penalties of 0.25 and 0.35.
        if (t[j] >= fraction) {
            penalty = j == 0 ? 0 : static_cast<int>(CVamloEngine::Interpolate(t[j - 1], p[j - 1], t[j], p[j], fraction) + 0.5);
            break;
        }
    }
    // With three frames each end is an edge, so only the middle one can count as improbable. The
    // penalty is therefore shrunk by t0: 40 with t0 0.14 gives 5.6, rounded to 6.
    if (numFrames == 3) penalty = static_cast<int>(penalty * params.thresholds.t0 + 0.5);
    return penalty;
}

int ComputeRatioPenalty(const CUttViterbiSummary& summary, DWORD first, DWORD end, const RatioPenaltyParams& params,
                        EdgeRule edges, double& fraction) {
    // The cut comes first, so a phoneme running past the summary is judged by the frames left; if
    // three remain, the three-frame scaling applies. No frames at all give fraction 0.
    end = std::min<DWORD>(end, summary.GetNumFrames());
    std::vector<double> ratios;
    for (DWORD f = first; f < end; ++f) ratios.push_back(FrameRatio(summary.GetFrameViterbi(f)));
    fraction = ImprobableFraction(ratios, params.thresholds.t0, edges);
    return PenaltyOfFraction(fraction, static_cast<unsigned>(ratios.size()), params);
}

int SubtractTeacherPenalty(int student, int teacher, int minTeacher) {
    // With a minimum of 11, a learner's 40 against a teacher's 10 stays 40, against 15 becomes 25,
    // and against 50 stops at 0.
    return std::max(0, student - (teacher >= minTeacher ? teacher : 0));
}

bool EnglishRatioParams(char phoneme, RatioPenaltyParams& params) {
    // On false, params is left untouched and must not be used.
    if (phoneme == ' ' || phoneme == '=' || phoneme == '?' || phoneme == '_') return false;
    // An unlisted phoneme is still judged: its penalty is 0 but its fraction becomes a real 0,
    // unlike the characters refused above.
    const EnglishRatioRow& row = LookupPhonemeRow(kEnglishRatioRows, phoneme, kEnglishNoPenalty);
    params = {row.thresholds, {0, 10, row.p2, row.p3}};
    return true;
}

}  // namespace grading

using grading::EdgeRule;
using grading::RatioPenaltyParams;

int CLogProbRatioGrader::ComputePenaltyForLogProbRatio(char phoneme, const CUttViterbiSummary& reference, DWORD refFirst,
                                                       DWORD refEnd, const CUttViterbiSummary& learner, DWORD first,
                                                       DWORD end, int& teacherPenalty, int& studentPenalty,
                                                       double& teacherFraction, double& studentFraction) const {
    grading::StartUnjudged(teacherPenalty, studentPenalty, teacherFraction, studentFraction);
    RatioPenaltyParams params;
    if (!grading::EnglishRatioParams(phoneme, params)) return 0;
    return grading::BothSides(reference, refFirst, refEnd, learner, first, end, params, EdgeRule::kEnglish, 11,
                              teacherPenalty, studentPenalty, teacherFraction, studentFraction);
}

int CLogProbRatioGrader::ComputePenaltyForLogProbRatio(char phoneme, const CUtterance& reference, DWORD refFirst,
                                                       DWORD refEnd, const CUtterance& learner, DWORD first, DWORD end,
                                                       int& teacherPenalty, int& studentPenalty,
                                                       double& teacherFraction, double& studentFraction) const {
    // Picks the overload taking summaries, which does all the work, so both forms give the same
    // result.
    return ComputePenaltyForLogProbRatio(phoneme, reference.GetViterbiSummary(), refFirst, refEnd,
                                         learner.GetViterbiSummary(), first, end, teacherPenalty, studentPenalty,
                                         teacherFraction, studentFraction);
}

int CLogProbRatioGraderJP::ComputePenaltyForLogProbRatio(char phoneme, const CUtterance& reference, DWORD refFirst,
                                                         DWORD refEnd, const CUtterance& learner, DWORD first,
                                                         DWORD end, int& teacherPenalty, int& studentPenalty,
                                                         double& teacherFraction, double& studentFraction,
                                                         bool) const {
    grading::StartUnjudged(teacherPenalty, studentPenalty, teacherFraction, studentFraction);
    // A learner analysed with another phoneme set returns with the reset outputs, before any table
    // is consulted.
    if (!grading::LearnerHasSet(learner, CPhonemeSet::PS_QJP)) return 0;
    // The row's thresholds are used in table order, so they must already ascend.
    const RatioPenaltyParams params = grading::AsianParams(
        grading::JapaneseRatioRow(phoneme), false);
    // The higher minimum means a teacher's penalty of 20 or less does not ease the learner's.
    return grading::BothSides(reference.GetViterbiSummary(), refFirst, refEnd, learner.GetViterbiSummary(), first,
                              end, params, EdgeRule::kAsian, 21, teacherPenalty, studentPenalty, teacherFraction,
                              studentFraction);
}

int CLogProbRatioGraderTW::ComputePenaltyForLogProbRatio(char phoneme, const CUtterance& reference, DWORD refFirst,
                                                         DWORD refEnd, const CUtterance& learner, DWORD first,
                                                         DWORD end, int& teacherPenalty, int& studentPenalty,
                                                         double& teacherFraction, double& studentFraction,
                                                         bool flag) const {
    grading::StartUnjudged(teacherPenalty, studentPenalty, teacherFraction, studentFraction);
    if (!grading::LearnerHasSet(learner, CPhonemeSet::PS_QCP)) return 0;
    // The flag affects only which row is looked up; the thresholds are then sorted, so this path
    // does not rely on the table's order.
    const RatioPenaltyParams params = grading::AsianParams(
        grading::MandarinRatioRow(phoneme, flag),
        true);
    return grading::BothSides(reference.GetViterbiSummary(), refFirst, refEnd, learner.GetViterbiSummary(), first,
                              end, params, EdgeRule::kAsian, 11, teacherPenalty, studentPenalty, teacherFraction,
                              studentFraction);
}
