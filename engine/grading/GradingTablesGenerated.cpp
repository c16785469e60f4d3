// GENERATED SOURCE: do not edit by hand.
//
// PLACEHOLDER: the derivation from our own speech has not been run yet. This file holds only the
// rows that are given (Japanese 'C'; Mandarin 'A' in both sets; the English limits L of '3' and
// 'k'); every other phoneme takes its grader's default (no ratio penalty; K 20, L 2.0). The
// derivation will replace this file as a whole.
#include "engine/grading/GradingTables.h"

namespace grading {
namespace {

constexpr PhonemeRow<RatioThresholdRow> kJapanese[] = {
    {"C", {0.01, {0.7, 0.8, 0.85, 0.9}}},
};

constexpr PhonemeRow<RatioThresholdRow> kMandarin[] = {
    {"A", {0.000227, {0.12564, 0.25128, 0.35169, 0.37693}}},
};

constexpr PhonemeRow<RatioThresholdRow> kMandarinFlagClear[] = {
    {"A", {0.000227, {0.18472, 0.36944, 0.49949, 0.55416}}},
};

// L by state x 3 + position.
constexpr PhonemeRow<StateDurationRow> kEnglishDurations[] = {
    {"3", {{20, 20, 20, 20, 20, 20, 20, 20, 20}, {2.0, 3.25, 1.91, 2.0, 11.92, 6.49, 2.0, 3.1, 2.65}}},
    {"k", {{20, 20, 20, 20, 20, 20, 20, 20, 20}, {2.05, 2.78, 1.96, 3.09, 7.87, 3.94, 5.37, 6.66, 9.93}}},
};

}  // namespace

std::span<const PhonemeRow<RatioThresholdRow>> JapaneseRatioRows() { return kJapanese; }
std::span<const PhonemeRow<RatioThresholdRow>> MandarinRatioRows() { return kMandarin; }
std::span<const PhonemeRow<RatioThresholdRow>> MandarinRatioRowsFlagClear() { return kMandarinFlagClear; }
std::span<const PhonemeRow<StateDurationRow>> EnglishStateDurationRows() { return kEnglishDurations; }

}  // namespace grading
