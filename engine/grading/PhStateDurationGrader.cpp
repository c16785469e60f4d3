/*
 * Turns the length of a held sound into a penalty from 0 up to 100, using limits looked up by
 * phoneme. The English grader looks up a K or L limit by state and position and passes it to one
 * of two free formulas. The Japanese and Mandarin graders share one formula and differ in their
 * limit table. Nothing is stored between calls.
 */
#include "engine/grading/PhStateDurationGrader.h"

#include <algorithm>
#include <array>
#include <span>

#include "engine/grading/GradingTables.h"
#include "engine/grading/PhonemeTable.h"

namespace {

using grading::PhonemeRow;

// A phoneme's limit in frames: {with the flag set, with the flag clear}.
using PhonemeLimit = std::array<unsigned, 2>;
// Both entries are equal, so the flag makes no difference for a phoneme that has no row.
constexpr PhonemeLimit kDefaultPhonemeLimit = {20, 20};

// Keys are case sensitive: "M" and "m" are separate rows. With the flag clear, 'k' finds the
// "chkn" row and gets 45.
constexpr PhonemeRow<PhonemeLimit> kJapaneseLimits[] = {
    {"CZtz", {20, 30}},
    {"M", {97, 140}},
    {"N", {37, 97}},
    {"Xp", {15, 30}},
    {"Y", {25, 25}},
    {"a", {76, 102}},
    {"bf", {15, 20}},
    {"chkn", {20, 45}},
    {"dg", {15, 35}},
    {"e", {51, 98}},
    {"i", {68, 97}},
    {"j", {79, 101}},
    {"m", {15, 40}},
    {"o", {78, 299}},
    {"r", {30, 55}},
    {"s", {25, 35}},
    {"u", {45, 102}},
    {"w", {28, 84}},
};

// The same character can carry other limits than in the Japanese table: 'M' is {37, 97} here and
// {97, 140} there, so the tables can't be merged.
constexpr PhonemeRow<PhonemeLimit> kMandarinLimits[] = {
    {"(", {25, 43}},
    {")", {46, 49}},
    {"<", {47, 69}},
    {">", {30, 51}},
    {"@", {71, 92}},
    {"A", {54, 110}},
    {"B", {36, 86}},
    {"D", {30, 96}},
    {"F", {39, 51}},
    {"G", {43, 75}},
    {"H", {44, 90}},
    {"I", {35, 105}},
    {"J", {90, 148}},
    {"K", {25, 124}},
    {"L", {28, 84}},
    {"M", {37, 97}},
    {"N", {97, 140}},
    {"O", {87, 168}},
    {"P", {47, 99}},
    {"Q", {79, 101}},
    {"R", {26, 39}},
    {"T", {26, 77}},
    {"U", {57, 77}},
    {"V", {47, 70}},
    {"W", {81, 117}},
    {"X", {35, 61}},
    {"Y", {49, 49}},
    {"[", {45, 84}},
    {"]", {25, 25}},
    {"a", {76, 102}},
    {"e", {51, 98}},
    {"i", {68, 97}},
    {"o", {78, 299}},
    {"u", {45, 102}},
    {"v", {45, 90}},
    {"w", {33, 101}},
    {"y", {68, 114}},
    {"{", {32, 79}},
    {"}", {44, 66}},
};

// The cell of a state and position; the defaults for any outside 0..2.
int LimitK(char phoneme, unsigned state, unsigned position) {
    // The row is a flat 3 by 3 grid, so state 1 at position 2 reads cell 5. Without this check a
    // larger index would read a wrong cell or run past the row.
    if (state > 2 || position > 2) return grading::kDefaultStateLimitK;
    return grading::EnglishStateDurationRow(phoneme).k[state * 3 + position];
}

double LimitL(char phoneme, unsigned state, unsigned position) {
    if (state > 2 || position > 2) return grading::kDefaultStateLimitL;
    return grading::EnglishStateDurationRow(phoneme).l[state * 3 + position];
}

double PenaltyOverLimit(std::span<const PhonemeRow<PhonemeLimit>> limits, char phoneme, unsigned referenceFrames,
                        unsigned learnerFrames, bool flag) {
    // The result is a reference into a constant table or to the constant default, so it stays
    // valid. A temporary passed as the default would dangle.
    const PhonemeLimit& row = grading::LookupPhonemeRow(limits, phoneme, kDefaultPhonemeLimit);
    // A long reference raises the limit but a short one can't lower it. For Japanese 'r' with the
    // flag clear, 60 learner frames cost 50 against a 40-frame reference (limit 55), and 20
    // against a 58-frame one.
    const unsigned limit = std::max(referenceFrames, row[flag ? 0 : 1]);
    if (learnerFrames <= limit) return 0.0;
    return std::min(100.0, 10.0 * (static_cast<double>(learnerFrames) - limit));
}

}  // namespace

double grading::StatePenaltyOverFrames(unsigned numFrames, int k) {
    // With k = 20 the limit is 60 frames: 62 frames cost 30, and from 67 frames on the cap of 100
    // holds.
    const int limit = 3 * k;
    if (static_cast<int>(numFrames) <= limit) return 0.0;
    return std::min(100.0, 15.0 * (static_cast<double>(numFrames) - limit));
}

double grading::StatePenaltyOverAverage(unsigned numFrames, double statesPerFrame, double l) {
    // x is the state's length measured in average state lengths. With l = 2.0, t is 3: x = 7 gives
    // 25 and x = 10 reaches the cap.
    const double x = numFrames * statesPerFrame;
    const double t = 1.5 * l;
    if (x <= t) return 0.0;
    return std::min(100.0, 25.0 * (x - 2.0 * t));
}

double CPhStateDurationGrader::ComputePenaltyUsingNumFramesInState(char phoneme, unsigned state, unsigned numFrames,
                                                                   unsigned position) const {
    return grading::StatePenaltyOverFrames(numFrames, LimitK(phoneme, state, position));
}

double CPhStateDurationGrader::ComputePenaltyUsingNormalizedNumFramesInState(char phoneme, unsigned state,
                                                                             unsigned numFrames, unsigned position,
                                                                             double statesPerFrame) const {
    return grading::StatePenaltyOverAverage(numFrames, statesPerFrame, LimitL(phoneme, state, position));
}

double CPhStateDurationGraderJP::ComputePenaltyUsingNumFrames(char phoneme, unsigned referenceFrames,
                                                              unsigned learnerFrames, unsigned, bool flag) const {
    return PenaltyOverLimit(kJapaneseLimits, phoneme, referenceFrames, learnerFrames, flag);
}

double CPhStateDurationGraderTW::ComputePenaltyUsingNumFrames(char phoneme, unsigned referenceFrames,
                                                              unsigned learnerFrames, unsigned, bool flag) const {
    return PenaltyOverLimit(kMandarinLimits, phoneme, referenceFrames, learnerFrames, flag);
}
