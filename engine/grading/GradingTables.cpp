#include "engine/grading/GradingTables.h"

#include <algorithm>

namespace grading {
namespace {

constexpr PhonemeRow<RatioThresholdRow> kGivenJapanese[] = {
    {"C", {0.01, {0.7, 0.8, 0.85, 0.9}}},
};

constexpr PhonemeRow<RatioThresholdRow> kGivenMandarin[] = {
    {"A", {0.000227, {0.12564, 0.25128, 0.35169, 0.37693}}},
};

// The ratio threshold of this row is not given apart from the first set's; it keeps that one.
constexpr PhonemeRow<RatioThresholdRow> kGivenMandarinFlagClear[] = {
    {"A", {0.000227, {0.18472, 0.36944, 0.49949, 0.55416}}},
};

// L by state x 3 + position. K is not given for these phonemes: theirs is the derived one (the
// placeholders below are never read).
constexpr PhonemeRow<StateDurationRow> kGivenEnglishDurations[] = {
    {"3", {{20, 20, 20, 20, 20, 20, 20, 20, 20}, {2.0, 3.25, 1.91, 2.0, 11.92, 6.49, 2.0, 3.1, 2.65}}},
    {"k", {{20, 20, 20, 20, 20, 20, 20, 20, 20}, {2.05, 2.78, 1.96, 3.09, 7.87, 3.94, 5.37, 6.66, 9.93}}},
};

}  // namespace

std::span<const PhonemeRow<RatioThresholdRow>> GivenJapaneseRatioRows() { return kGivenJapanese; }
std::span<const PhonemeRow<RatioThresholdRow>> GivenMandarinRatioRows(bool flag) {
    if (flag) return kGivenMandarin;
    return kGivenMandarinFlagClear;
}
std::span<const PhonemeRow<StateDurationRow>> GivenEnglishStateDurationRows() { return kGivenEnglishDurations; }

const RatioThresholdRow& JapaneseRatioRow(char phoneme) {
    return LookupPhonemeRow(DerivedJapaneseRatioRows(), GivenJapaneseRatioRows(), true, phoneme, kNoRatioPenalty);
}

const RatioThresholdRow& MandarinRatioRow(char phoneme, bool flag) {
    const RatioThresholdRow& row = LookupPhonemeRow(DerivedMandarinRatioRows(flag), GivenMandarinRatioRows(flag),
                                                    true, phoneme, kNoRatioPenalty);
    // The one-syllable rows cover '<' to '}'; a character below them ('#', '(' and ')') and a
    // phoneme without a one-syllable row take their row of the first set.
    if (!flag && (phoneme < '<' || &row == &kNoRatioPenalty)) return MandarinRatioRow(phoneme, true);
    return row;
}

StateDurationRow EnglishStateDurationRow(char phoneme) {
    StateDurationRow row = LookupPhonemeRow(DerivedEnglishStateDurationRows(), phoneme, kDefaultStateDurationRow);
    // A derived cell never falls below the least limits, also in a table derived before they held.
    for (int& k : row.k) k = std::max(k, kMinDerivedStateLimitK);
    for (double& l : row.l) l = std::max(l, kMinDerivedStateLimitL);
    const StateDurationRow& given = LookupPhonemeRow(GivenEnglishStateDurationRows(), phoneme, kDefaultStateDurationRow);
    if (&given != &kDefaultStateDurationRow) row.l = given.l;
    return row;
}

}  // namespace grading
