/*
 * Pins the arithmetic behind Mandarin and Japanese pronunciation grades to results worked out by
 * hand: a state score and its penalties become one phoneme grade, and phoneme grades become a
 * weighted sentence mean. The rules are static calls on plain numbers, so a case states its inputs
 * directly. Just the contour count and the sentence mean need built data: an utterance with tagged
 * frames and a one-word alignment.
 */
#include "engine/grading/PronunciationRulesTWJP.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/engine/grading/GradingFixture.h"

namespace {

using Rules = CPronunciationRulesTWJP;

TEST(PronunciationRulesTWJP, PhonemeGradesCombineTheStateScoreAndPenalties) {
    const struct {
        const char* what;
        Rules::Language language;
        bool enough;
        double a;
        int q;
        double f, m, d;
        int e;
        // In the first row Q costs a tenth of itself (90 - 2 = 88), in a short utterance 0.15 of
        // itself, and at 30 with enough phonemes half. M costs half of what it lacks to 100, so 68
        // takes 16 from 90. The other penalties count in full: 100 - 1 - 5 - 5 - 3 - 20 = 66.
        double grade;
    } cases[] = {
        {"Mandarin vowel, Q below 30, enough phonemes", Rules::Mandarin, true, 90, 20, 0, 100, 0, 0, 88},
        {"the same in a short utterance", Rules::Mandarin, false, 90, 20, 0, 100, 0, 0, 87},
        {"Mandarin, Q of 30 weighs 0.5", Rules::Mandarin, true, 90, 30, 0, 100, 0, 0, 75},
        {"Mandarin, not enough, Q of 40 weighs 0.8", Rules::Mandarin, false, 90, 40, 0, 100, 0, 0, 58},
        {"Japanese", Rules::Japanese, true, 90, 20, 0, 100, 0, 0, 75},
        {"Mandarin s with M = 68", Rules::Mandarin, true, 90, 0, 0, 68, 0, 0, 74},
        {"every penalty", Rules::Mandarin, true, 100, 10, 5, 90, 3, 20, 66},
        {"never below 0", Rules::Japanese, true, 10, 90, 30, 0, 10, 40, 0},
        {"never above 100", Rules::Japanese, true, 130, 0, 0, 100, 0, 0, 100},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Rules::CombineGrade(c.language, c.enough, c.a, c.q, c.f, c.m, c.d, c.e), c.grade) << c.what;
}

TEST(PronunciationRulesTWJP, WithoutRecordingsTheSimilarPhonemePenaltyCounts) {
    // The last argument is taken off in full: 20 there turns 70 into 50. The third case would come
    // to -10 and stops at 0.
    EXPECT_DOUBLE_EQ(Rules::CombineGradeWithoutRecordings(80, 10, 5, 20), 50);
    EXPECT_DOUBLE_EQ(Rules::CombineGradeWithoutRecordings(80, 10, 5, 0), 70);
    EXPECT_DOUBLE_EQ(Rules::CombineGradeWithoutRecordings(20, 10, 5, 20), 0);
}

TEST(PronunciationRulesTWJP, SpectralMomentScores) {
    // A Mandarin 's': the teacher's mean scores 100, the student's 40 -> M = 40; a teacher at 60 -> 68.
    const double student = Rules::MapMMTToScore(Rules::Mandarin, 's', 5.05);  // 40 on the 4.5 .. 5.6 slope
    EXPECT_NEAR(student, 40.0, 1e-9);
    EXPECT_DOUBLE_EQ(Rules::MapMMTToScore(Rules::Mandarin, 's', 7.0), 100.0);
    EXPECT_NEAR(Rules::CombineMMTScores(100.0, student), 40.0, 1e-9);
    EXPECT_NEAR(Rules::CombineMMTScores(60.0, student), 68.0, 1e-9);
    // A student at 100 keeps the full score even when the teacher's own mean scores 0.
    EXPECT_DOUBLE_EQ(Rules::CombineMMTScores(0.0, 100.0), 100.0);

    const struct {
        Rules::Language language;
        char phoneme;
        double mean, score;
    } curve[] = {
        {Rules::Japanese, 'a', 1.0, 0},   {Rules::Japanese, 'a', 2.4, 50}, {Rules::Japanese, 'a', 6.5, 90},
        {Rules::Japanese, 'a', 9.9, 0},   {Rules::Mandarin, 'a', 2.4, 50}, {Rules::Mandarin, 'S', 5.6, 90},
        {Rules::Mandarin, 'z', 6.3, 90},  {Rules::Mandarin, 'C', 20, 0},
    };
    for (const auto& c : curve)
        EXPECT_NEAR(Rules::MapMMTToScore(c.language, c.phoneme, c.mean), c.score, 1e-9) << c.phoneme << ' ' << c.mean;
    // Having a curve does not mean the check applies: Mandarin 'a' maps 2.4 to 50 above, yet has
    // no check.
    EXPECT_TRUE(Rules::HasMMTCheck(Rules::Mandarin, 'S'));
    EXPECT_FALSE(Rules::HasMMTCheck(Rules::Mandarin, 'a'));
    EXPECT_TRUE(Rules::HasMMTCheck(Rules::Japanese, 'a'));
}

TEST(PronunciationRulesTWJP, EnergyContourPenalty) {
    EXPECT_EQ(Rules::ComputeEnergyContourPenalty(1, 0, 4, 0), 20);
    // Two against four is free here, but the next call is also two apart in both pairs and costs
    // 10, so the penalty is not a plain sum over the gaps.
    EXPECT_EQ(Rules::ComputeEnergyContourPenalty(2, 0, 4, 0), 0);
    EXPECT_EQ(Rules::ComputeEnergyContourPenalty(0, 1, 2, 3), 10);
    EXPECT_EQ(Rules::ComputeEnergyContourPenalty(1, 1, 3, 5), 40);

    std::vector<analysisfixture::FrameValues> frames(8, {1.0f, 0});
    CUtterance utt;
    analysisfixture::LoadFrames(utt, frames);
    const CWaveFrame::EnergyContourType types[] = {CWaveFrame::ContourPeak,  CWaveFrame::ContourRiseEnd,
                                                   CWaveFrame::ContourValley, CWaveFrame::ContourFallEnd,
                                                   CWaveFrame::ContourPeak,  CWaveFrame::ContourNone,
                                                   CWaveFrame::ContourValley, CWaveFrame::ContourPeak};
    // Three frames are tagged ContourPeak but four peaks are expected, so one of the other tags
    // counts as a peak too. The two valleys are exactly the ContourValley frames.
    for (DWORD f = 0; f < 8; ++f) utt.GetWaveFrame(f).SetEnergyContourType(types[f]);
    unsigned peaks = 0, valleys = 0;
    Rules::CountPeaksAndValleys(utt, 0, 40, peaks, valleys);  // a range past the frames reads only the frames
    EXPECT_EQ(peaks, 4u);
    EXPECT_EQ(valleys, 2u);
}

TEST(PronunciationRulesTWJP, SentenceMeanWeighsPoorSyllablesMore) {
    // Four one-phoneme syllables graded 90, 60, 5 and 80: k = 2, so 60 weighs 1 (round(4/3)) and
    // 5 weighs 2: (90 + 60 + 2 x 5 + 80) / 5.
    CUtteranceAlignment alignment = gradingfixture::MakeAlignment({{"W", {0, 5, 10, 15, 20}}});
    const int grades[] = {90, 60, 5, 80};
    for (unsigned p = 0; p < 4; ++p) alignment[0].GetWordGrade().SetPronunciationGrade(p, grades[p]);
    float sum = 0.0f;
    unsigned count = 0;
    Rules::ComputePhonemePronunciationScores(alignment, sum, count);
    // The count is the total weight, not the number of phonemes: 240 / 5 = 48, where a plain mean
    // of the four grades would be 58.75.
    EXPECT_FLOAT_EQ(sum, 240.0f);
    EXPECT_EQ(count, 5u);
}

}  // namespace
