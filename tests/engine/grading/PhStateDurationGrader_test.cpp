/*
 * Pins the penalties for phoneme states, or whole phonemes, that last too many frames. The English
 * grader is checked in two ways: by a plain frame count against three times a table value K, and
 * by a count scaled by the speaking rate against an average length L. Some tests read the same row
 * tables as the grader and work out the limit themselves, so they follow changes to the table
 * values. The Japanese and Mandarin graders take a whole phoneme with the reference's frame count
 * and a flag that changes the table limit.
 */
#include "engine/grading/PhStateDurationGrader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/grading/GradingTables.h"

namespace {

TEST(PhStateDurationGrader, AbsoluteLimitIsThreeTimesK) {
    // The default K is 20, so the limit is 60 frames and each frame beyond it costs 15: 66 frames
    // give 6 x 15 = 90, and 67 would give 105 but are capped at 100. State 7 and position 9 lie
    // outside the table and must fall back to the same K.
    const CPhStateDurationGrader grader;
    const struct {
        char phoneme;
        unsigned state, frames, position;
        double penalty;
    } cases[] = {
        {'#', 1, 60, 1, 0.0},  {'#', 1, 61, 1, 15.0}, {'#', 1, 66, 1, 90.0},
        {'#', 1, 67, 1, 100.0}, {'a', 0, 0, 0, 0.0},  {'k', 7, 61, 9, 15.0},  // outside states: default K
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(grader.ComputePenaltyUsingNumFramesInState(c.phoneme, c.state, c.frames, c.position),
                         c.penalty)
            << c.phoneme << " " << c.frames;
}

TEST(PhStateDurationGrader, RelativeLimitComparesWithTheAverageStateLength) {
    // The scaled length is x = frames x states per frame. Up to T = 1.5 x L the penalty is 0;
    // above T it is 25 x (x - 3 x L), capped at 100. For L 9.93 and x = 20 that is 25 x (20 -
    // 29.79) = -244.75, so a result may be negative between T and 3 x L.
    const CPhStateDurationGrader grader;
    // 'k', state 2, last phoneme: L 9.93, T 14.895.
    EXPECT_NEAR(grader.ComputePenaltyUsingNormalizedNumFramesInState('k', 2, 20, 2, 1.0), -244.75, 1e-9);
    EXPECT_DOUBLE_EQ(grader.ComputePenaltyUsingNormalizedNumFramesInState('k', 2, 40, 2, 1.0), 100.0);
    EXPECT_DOUBLE_EQ(grader.ComputePenaltyUsingNormalizedNumFramesInState('k', 2, 14, 2, 1.0), 0.0);
    // 'k', state 0, first phoneme: L 2.05, T 3.075; 10 frames at 0.5 states per frame are x = 5.
    EXPECT_NEAR(grader.ComputePenaltyUsingNormalizedNumFramesInState('k', 0, 10, 0, 0.5), 25 * (5 - 6.15), 1e-9);
    // '3', state 1, middle: L 11.92.
    EXPECT_NEAR(grader.ComputePenaltyUsingNormalizedNumFramesInState('3', 1, 37, 1, 1.0), 25 * (37 - 35.76), 1e-9);
    // Unlisted phoneme: L 2.0, T 3.
    EXPECT_DOUBLE_EQ(grader.ComputePenaltyUsingNormalizedNumFramesInState('#', 1, 3, 1, 1.0), 0.0);
    // 25 x (10 - 6) reaches 100 exactly, without the cap.
    EXPECT_DOUBLE_EQ(grader.ComputePenaltyUsingNormalizedNumFramesInState('#', 1, 10, 1, 1.0), 100.0);
}

// '3' and 'k' are given their L only: their K is the derived one, as for every other phoneme.
TEST(PhStateDurationGrader, GivenRowsSetLAndKeepTheDerivedK) {
    const CPhStateDurationGrader grader;
    for (const auto& given : grading::GivenEnglishStateDurationRows()) {
        const char p = given.phonemes[0];
        // Kept as a reference because the next check compares addresses: the lookup hands back the
        // fallback row itself when the phoneme has no derived row.
        const grading::StateDurationRow& derived = grading::LookupPhonemeRow(
            grading::DerivedEnglishStateDurationRows(), p, grading::kDefaultStateDurationRow);
        ASSERT_NE(&derived, &grading::kDefaultStateDurationRow) << p;
        for (unsigned cell = 0; cell < 9; ++cell) {
            // Cells run by state, then by position: cell 5 is state 1, position 2.
            const unsigned state = cell / 3, position = cell % 3;
            // The least K is applied before the factor of three, so a small derived K is raised
            // first. One frame above the limit must then cost exactly 15.
            const unsigned limit = 3 * static_cast<unsigned>(std::max(derived.k[cell], grading::kMinDerivedStateLimitK));
            EXPECT_DOUBLE_EQ(grader.ComputePenaltyUsingNumFramesInState(p, state, limit, position), 0.0) << p << cell;
            EXPECT_DOUBLE_EQ(grader.ComputePenaltyUsingNumFramesInState(p, state, limit + 1, position), 15.0)
                << p << cell;
        }
    }
}

// No derived cell penalises a state of 15 frames, or of 3 average state lengths.
TEST(PhStateDurationGrader, DerivedLimitsNeverFallBelowTheLeastSpread) {
    const CPhStateDurationGrader grader;
    for (const auto& r : grading::DerivedEnglishStateDurationRows())
        for (unsigned cell = 0; cell < 9; ++cell) {
            const char p = r.phonemes[0];
            const unsigned state = cell / 3, position = cell % 3;
            EXPECT_DOUBLE_EQ(grader.ComputePenaltyUsingNumFramesInState(p, state, 15, position), 0.0) << p << cell;
            // At most 0 rather than equal to 0, since a value between T and 3 x L comes out
            // negative. With x = 3 the formula 25 x (3 - 3 x L) stays at or below 0 as long as L
            // is at least 1.
            EXPECT_LE(grader.ComputePenaltyUsingNormalizedNumFramesInState(p, state, 3, position, 1.0), 0.0)
                << p << cell;
        }
}

TEST(PhStateDurationGrader, JapaneseAndMandarinLimitsFollowTheFlag) {
    const CPhStateDurationGraderJP jp;
    const CPhStateDurationGraderTW tw;
    EXPECT_DOUBLE_EQ(jp.ComputePenaltyUsingNumFrames('o', 100, 300, 0, false), 10.0);  // limit 299
    EXPECT_DOUBLE_EQ(jp.ComputePenaltyUsingNumFrames('o', 100, 300, 0, true), 100.0);  // limit 78
    // Each frame over the limit costs 10, up to 100. A reference longer than the table limit
    // becomes the limit itself: 300 frames against 296 cost 40, and below, 35 against 30 cost 50
    // although the table gives 20.
    EXPECT_DOUBLE_EQ(jp.ComputePenaltyUsingNumFrames('o', 296, 300, 0, true), 40.0);   // the reference's 296
    EXPECT_DOUBLE_EQ(jp.ComputePenaltyUsingNumFrames('Y', 0, 27, 0, false), 20.0);     // one value, 25
    EXPECT_DOUBLE_EQ(jp.ComputePenaltyUsingNumFrames('z', 0, 31, 0, false), 10.0);     // shared row, 30
    EXPECT_DOUBLE_EQ(tw.ComputePenaltyUsingNumFrames('#', 30, 35, 0, true), 50.0);     // unlisted: 20
    EXPECT_DOUBLE_EQ(tw.ComputePenaltyUsingNumFrames('#', 10, 21, 0, false), 10.0);
    EXPECT_DOUBLE_EQ(tw.ComputePenaltyUsingNumFrames('o', 0, 299, 0, false), 0.0);
    EXPECT_DOUBLE_EQ(tw.ComputePenaltyUsingNumFrames('K', 0, 26, 0, true), 10.0);
    EXPECT_DOUBLE_EQ(tw.ComputePenaltyUsingNumFrames('K', 0, 26, 0, false), 0.0);
}

}  // namespace
