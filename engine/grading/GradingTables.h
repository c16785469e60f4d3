// The per-phoneme tables of the log-probability-ratio and state-duration graders that are derived
// from our own speech rather than given: the Japanese and Mandarin ratio thresholds and the English
// state-length limits. They live in GradingTablesGenerated.cpp, a generated source (no hand edits);
// a phoneme it does not list takes the default row of its grader (no ratio penalty; K 20, L 2.0).
// Constants of the code: any thread may read them.
#pragma once

#include <array>
#include <span>

#include "engine/grading/PhonemeTable.h"

namespace grading {

// A ratio threshold t0 (a frame is improbable when its aligned state is less than t0 times as
// likely as the best state) and four ascending improbable-frame fractions t1..t4.
struct RatioThresholdRow {
    double t0;
    std::array<double, 4> t;
};

// Limits of one phoneme's model states, indexed state x 3 + position (state 0..2; position 0 the
// utterance's first phoneme, 1 any other, 2 the last): K in units of 3 frames, L in units of the
// learner's average state length.
struct StateDurationRow {
    std::array<int, 9> k;
    std::array<double, 9> l;
};

inline constexpr int kDefaultStateLimitK = 20;
inline constexpr double kDefaultStateLimitL = 2.0;
inline constexpr RatioThresholdRow kNoRatioPenalty = {0.0, {0.0, 0.0, 0.0, 0.0}};

// Japanese alphabet phonemes.
std::span<const PhonemeRow<RatioThresholdRow>> JapaneseRatioRows();
// Mandarin alphabet phonemes; the second set serves callers whose flag is false.
std::span<const PhonemeRow<RatioThresholdRow>> MandarinRatioRows();
std::span<const PhonemeRow<RatioThresholdRow>> MandarinRatioRowsFlagClear();
// English grading alphabet phonemes.
std::span<const PhonemeRow<StateDurationRow>> EnglishStateDurationRows();

}  // namespace grading
