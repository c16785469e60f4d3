// Log-probability-ratio graders: for one phoneme of an utterance, how often the aligned model state
// is far less likely than the best state of any model in the same frame (a learner saying another
// sound than the expected one). The per-frame facts come from the utterance's Viterbi summary; an
// utterance aligned without one gets no penalty. CLogProbRatioGrader serves English (and has the
// vocabulary check over a whole recording), CLogProbRatioGraderJP Japanese, CLogProbRatioGraderTW
// Mandarin.
//
// The graders hold no data. Call them under the engine lock, like the utterances they read. Frame
// records are read only within the summary's frame count; phoneme frames past it count as absent.
#pragma once

#include <span>
#include <vector>

#include "engine/grading/GradingTables.h"
#include "engine/records/UttViterbiSummary.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CUtterance;
class CPhonemeDB;
class CWaveFrame;

namespace grading {

// The base of the exponent of the ratios: e to the digits the thresholds were tuned with.
inline constexpr double kRatioBase = 2.718282;

// The parameters of one phoneme's ratio penalty: thresholds and the penalties at t1..t4.
struct RatioPenaltyParams {
    RatioThresholdRow thresholds;
    std::array<int, 4> penalties;  // 0, 10, p2, p3
};

// How many frames at each end of a phoneme count only when they are probable.
enum class EdgeRule {
    kEnglish,  // n / 3 when n < 4, else 1
    kAsian,    // n / 3 when n < 8, else 3
};

// The improbable fraction of a phoneme's frames, one ratio per frame (aligned state's likelihood
// over the best state's; NaN for a frame without an aligned model, which counts nowhere): the
// edge frames count only when probable; 0 when no frame counts.
double ImprobableFraction(std::span<const double> ratios, double t0, EdgeRule edges);
// The penalty of a fraction for a phoneme of numFrames frames.
int PenaltyOfFraction(double fraction, unsigned numFrames, const RatioPenaltyParams& params);
// A frame record's ratio (1 when the aligned state is the best; NaN without an aligned model).
double FrameRatio(const CUttViterbiSummary::CFrameViterbiSummary& record);

// The ratio penalty of frames [first, end) of `summary` (end bounded by its frame count) and the
// improbable fraction, 0 when no frame counts.
int ComputeRatioPenalty(const CUttViterbiSummary& summary, DWORD first, DWORD end, const RatioPenaltyParams& params,
                        EdgeRule edges, double& fraction);

// The learner's penalty less the teacher's when the teacher's reaches minTeacher; never below 0.
int SubtractTeacherPenalty(int student, int teacher, int minTeacher);

// The English parameters of a phoneme; false for the characters that are never judged (space,
// '=', '?', '_').
bool EnglishRatioParams(char phoneme, RatioPenaltyParams& params);

}  // namespace grading

// Runs of improbable frames found by the vocabulary check. A label is a model name followed by the
// decimal index of the state in its model; a value is the run's length in frames x 100 + its
// number (from 0).
class CLogProbFeature {
public:
    virtual ~CLogProbFeature() = default;
    std::vector<CString> m_StartLabels;
    std::vector<CString> m_EndLabels;
    std::vector<int> m_Values;
};

class CLogProbRatioGrader {
public:
    CLogProbRatioGrader() = default;
    CLogProbRatioGrader(const CLogProbRatioGrader&) = default;
    CLogProbRatioGrader& operator=(const CLogProbRatioGrader&) = default;
    virtual ~CLogProbRatioGrader() = default;

    // The learner's penalty less the teacher's when the teacher's is 11 or more (never below 0).
    // Frames run from the first to the end frame (end excluded). Fractions start at 10.0 and
    // penalties at 0; each side is computed only when its utterance has a Viterbi summary and the
    // phoneme has frames in it.
    int ComputePenaltyForLogProbRatio(char phoneme, const CUtterance& reference, DWORD refFirst, DWORD refEnd,
                                      const CUtterance& learner, DWORD first, DWORD end, int& teacherPenalty,
                                      int& studentPenalty, double& teacherFraction, double& studentFraction) const;
    // The same over the two Viterbi summaries themselves.
    int ComputePenaltyForLogProbRatio(char phoneme, const CUttViterbiSummary& reference, DWORD refFirst, DWORD refEnd,
                                      const CUttViterbiSummary& learner, DWORD first, DWORD end, int& teacherPenalty,
                                      int& studentPenalty, double& teacherFraction, double& studentFraction) const;

    // The vocabulary run penalty, 0 to 120: long runs of frames whose aligned state is less than
    // 1/10,000 as likely as the best emitting state of the database. Without a Viterbi summary, or
    // when the log-probability table cannot be made, a message box (through the non-blocking hook)
    // and a level-1 log line tell why and the result is 0; any other failure is logged and gives 0.
    int DoComputeLogProbForAllFramesForAllStates(const CUtterance& utterance, const CPhonemeDB& db) const;

    // The core of the run penalty. logProbs holds numFrames rows of every emitting state of db in
    // model order; frames are the utterance's frame records and summaries its Viterbi records
    // (numFrames of each). Returns the penalty, or -2 when the table's size does not fit db.
    int ComputeRatioBetweenExpectedAndMax(const std::vector<double>& logProbs, DWORD numFrames,
                                          const CWaveFrame* frames, const CPhonemeDB& db,
                                          const CUttViterbiSummary::CFrameViterbiSummary* summaries) const;
    int ComputeRatioBetweenExpectedAndMax(const std::vector<double>& logProbs, DWORD numFrames,
                                          const CWaveFrame* frames, const CPhonemeDB& db,
                                          const CUttViterbiSummary::CFrameViterbiSummary* summaries,
                                          CLogProbFeature& runs) const;
};

class CLogProbRatioGraderJP {
public:
    CLogProbRatioGraderJP() = default;
    CLogProbRatioGraderJP(const CLogProbRatioGraderJP&) = default;
    CLogProbRatioGraderJP& operator=(const CLogProbRatioGraderJP&) = default;
    virtual ~CLogProbRatioGraderJP() = default;

    // As the English form, for learners whose model database has the Japanese phoneme set (else
    // both penalties 0 and both fractions 10.0); the teacher's penalty counts from 21 up.
    int ComputePenaltyForLogProbRatio(char phoneme, const CUtterance& reference, DWORD refFirst, DWORD refEnd,
                                      const CUtterance& learner, DWORD first, DWORD end, int& teacherPenalty,
                                      int& studentPenalty, double& teacherFraction, double& studentFraction,
                                      bool flag) const;
};

class CLogProbRatioGraderTW {
public:
    CLogProbRatioGraderTW() = default;
    CLogProbRatioGraderTW(const CLogProbRatioGraderTW&) = default;
    CLogProbRatioGraderTW& operator=(const CLogProbRatioGraderTW&) = default;
    virtual ~CLogProbRatioGraderTW() = default;

    // As the English form, for learners whose model database has the Mandarin phoneme set; flag
    // false selects the second set of rows. The teacher's penalty counts from 11 up.
    int ComputePenaltyForLogProbRatio(char phoneme, const CUtterance& reference, DWORD refFirst, DWORD refEnd,
                                      const CUtterance& learner, DWORD first, DWORD end, int& teacherPenalty,
                                      int& studentPenalty, double& teacherFraction, double& studentFraction,
                                      bool flag) const;
};
