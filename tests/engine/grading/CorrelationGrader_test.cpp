/*
 * Checks how the correlation grader turns a phoneme and its correlation into a score from 0 to 120
 * by straight lines between breakpoints. One constant grader serves all tests through a small
 * helper for each language. English scores are tested against known points first; the Japanese
 * ones are then tested against the English ones, and the Mandarin ones against two sets of rows
 * chosen by a flag.
 */
#include "engine/grading/CorrelationGrader.h"

#include <gtest/gtest.h>

namespace {

const CCorrelationGrader kGrader;

double EnglishScore(char phoneme, double c) {
    return kGrader.ComputePronunciationScoreUsingCorrelation(phoneme, c, nullptr, nullptr, true);
}
double MandarinScore(char phoneme, double c, bool flag) {
    return kGrader.ComputePronunciationScoreUsingCorrelationQCP(phoneme, c, nullptr, nullptr, flag);
}
double JapaneseScore(char phoneme, double c) {
    return kGrader.ComputePronunciationScoreUsingCorrelationQJP(phoneme, c, nullptr, nullptr, true);
}

TEST(CorrelationGrader, EnglishScoresLieOnThePhonemesBreakpointLines) {
    // A correlation below the row's first breakpoint scores 0 and one above its last scores 120.
    // At exactly -1 a listed phoneme may give 0, while the default row gives 5 because its first
    // two breakpoints coincide.
    const struct {
        const char* what;
        char phoneme;
        double correlation;
        double score;
    } cases[] = {
        {"'k' on its x5 breakpoint", 'k', 0.08, 100.0},
        {"'k' between x6 and x7", 'k', 0.15, 107.5},
        {"'k' on its x3 breakpoint", 'k', -0.33, 50.0},
        {"'k' just below -1", 'k', -1.0001, 0.0},
        {"'k' at exactly -1", 'k', -1.0, 0.0},
        {"'k' at 1", 'k', 1.0, 120.0},
        {"'k' above 1", 'k', 1.7, 120.0},
        // Default row: x0 = x1 = -1.0, so the segment scored 0..5 is never used.
        {"unlisted at -1", 'F', -1.0, 5.0},
        {"unlisted between x4 and x5", 'F', 0.175, 95.0},
        {"unlisted at the x8 breakpoint", '#', 1.0, 120.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(EnglishScore(c.phoneme, c.correlation), c.score, 1e-9) << c.what;
}

TEST(CorrelationGrader, ScoresRiseWithCorrelationForEveryLanguage) {
    for (char p : {'k', 'A', 'i', 'F', 's', '{'}) {
        // Starts below the lowest score so that the first comparison passes, and starts again for
        // each phoneme. The sweep runs past -1 and 1 to cover both clamped ends. Rising order is
        // checked on the English score, the range on all three.
        double previous = -1.0;
        for (double c = -1.2; c <= 1.2; c += 0.01) {
            const double e = EnglishScore(p, c), m = MandarinScore(p, c, true), j = JapaneseScore(p, c);
            EXPECT_GE(e, previous) << p << " at " << c;
            previous = e;
            for (double s : {e, m, j}) {
                EXPECT_GE(s, 0.0);
                EXPECT_LE(s, 120.0);
            }
        }
    }
}

TEST(CorrelationGrader, MandarinFlagSelectsTheSecondRows) {
    // 'A' with the flag set: -0.25, -0.03, 0.19, 0.63 score 10, 80, 100, 110.
    EXPECT_NEAR(MandarinScore('A', -0.25, true), 10.0, 1e-9);
    EXPECT_NEAR(MandarinScore('A', 0.19, true), 100.0, 1e-9);
    EXPECT_NEAR(MandarinScore('A', 0.63, true), 110.0, 1e-9);
    // With the flag clear: -0.26, -0.03, 0.2, 0.66.
    EXPECT_NEAR(MandarinScore('A', -0.26, false), 10.0, 1e-9);
    EXPECT_NEAR(MandarinScore('A', 0.2, false), 100.0, 1e-9);
    EXPECT_NEAR(MandarinScore('A', 0.66, false), 110.0, 1e-9);
    // A phoneme only in the first table keeps its row with the flag clear ('#').
    EXPECT_NEAR(MandarinScore('#', 0.21, false), 100.0, 1e-9);
    // Rows shared by several phonemes: ')', 'r' and '}' with the flag set.
    EXPECT_NEAR(MandarinScore('r', 0.25, true), 100.0, 1e-9);
    EXPECT_NEAR(MandarinScore('}', 0.25, true), 100.0, 1e-9);
    // Default row: -0.5, -0.1, 0.0, 0.5.
    EXPECT_NEAR(MandarinScore('E', 0.0, true), 100.0, 1e-9);
    // Below the first breakpoint the default row also gives 0.
    EXPECT_NEAR(MandarinScore('E', -1.5, false), 0.0, 1e-9);
}

TEST(CorrelationGrader, JapanesePhonemesBorrowEnglishRows) {
    // Borrowed rows give exactly the same arithmetic, hence the equality without a chosen
    // tolerance.
    for (double c : {-0.9, -0.3, 0.0, 0.2, 0.45, 0.9}) {
        EXPECT_DOUBLE_EQ(JapaneseScore('C', c), EnglishScore('S', c)) << c;
        EXPECT_DOUBLE_EQ(JapaneseScore('r', c), EnglishScore('l', c)) << c;
        EXPECT_DOUBLE_EQ(JapaneseScore('u', c), EnglishScore('U', c)) << c;
        EXPECT_DOUBLE_EQ(JapaneseScore('k', c), EnglishScore('k', c)) << c;
        EXPECT_DOUBLE_EQ(JapaneseScore('X', c), EnglishScore('X', c)) << c;  // both default rows
    }
    // Shows that the borrowing is real: Japanese 'C' follows the English 'S' row, which differs
    // from the English 'C' row here.
    EXPECT_NE(JapaneseScore('C', 0.2), EnglishScore('C', 0.2));
}

}  // namespace
