// The per-phoneme tables of the log-probability-ratio and state-duration graders that are mostly
// derived from our own speech: the Japanese and Mandarin ratio thresholds and the English
// state-length limits. The few given rows live in GradingTables.cpp; the derived rows in
// GradingTablesGenerated.cpp, a generated source (tools/grading/make-tables.sh; no hand edits).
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
// The least derived limits: a state of 15 frames, or of 3 average state lengths (the relative
// penalty starts at 2 x 1.5 x L), is never penalised for its length. A short state in the
// speech a cell is derived from (a plosive's closure at the start of an utterance, a cell of 20
// samples) would otherwise charge an ordinary learner's slightly longer one.
inline constexpr int kMinDerivedStateLimitK = 5;
inline constexpr double kMinDerivedStateLimitL = 1.0;
inline constexpr RatioThresholdRow kNoRatioPenalty = {0.0, {0.0, 0.0, 0.0, 0.0}};
inline constexpr StateDurationRow kDefaultStateDurationRow = {
    {kDefaultStateLimitK, kDefaultStateLimitK, kDefaultStateLimitK, kDefaultStateLimitK, kDefaultStateLimitK,
     kDefaultStateLimitK, kDefaultStateLimitK, kDefaultStateLimitK, kDefaultStateLimitK},
    {kDefaultStateLimitL, kDefaultStateLimitL, kDefaultStateLimitL, kDefaultStateLimitL, kDefaultStateLimitL,
     kDefaultStateLimitL, kDefaultStateLimitL, kDefaultStateLimitL, kDefaultStateLimitL}};

// The rows of a phoneme: the given row when there is one, else the derived row, else the default
// (no ratio penalty; K 20 and L 2.0 in every cell).
const RatioThresholdRow& JapaneseRatioRow(char phoneme);
// flag false: the rows for one-syllable words; a phoneme they do not list takes its flag-set row.
const RatioThresholdRow& MandarinRatioRow(char phoneme, bool flag);
// The English rows give L only: a given phoneme takes its given L beside its derived K. Derived
// cells are read no lower than the least limits below.
StateDurationRow EnglishStateDurationRow(char phoneme);

// The given rows (GradingTables.cpp) and the derived ones (GradingTablesGenerated.cpp).
std::span<const PhonemeRow<RatioThresholdRow>> GivenJapaneseRatioRows();
std::span<const PhonemeRow<RatioThresholdRow>> GivenMandarinRatioRows(bool flag);
std::span<const PhonemeRow<StateDurationRow>> GivenEnglishStateDurationRows();
std::span<const PhonemeRow<RatioThresholdRow>> DerivedJapaneseRatioRows();
std::span<const PhonemeRow<RatioThresholdRow>> DerivedMandarinRatioRows(bool flag);
std::span<const PhonemeRow<StateDurationRow>> DerivedEnglishStateDurationRows();

}  // namespace grading
