/*
 * Checks the arithmetic of the pronunciation grader on hand-picked numbers, without any audio.
 * Some tests call single scoring steps directly, while others build a small alignment by hand
 * (phonemes, then syllable starts, then grades) and let the grader sum over it. One idea runs
 * through the frame, phoneme and syllable tests: a bad score counts several times, up to a weight
 * k that in these cases equals the rounded square root of the number of items. The summing steps
 * hand back a weighted sum and the total of the weights, so a mean is the first divided by the
 * second.
 */
#include "engine/grading/PronunciationGrader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/Dictionary/Word.h"
#include "engine/PhonemeSet/AlphabetPhonemeSets.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"

// The weight has three levels: a negative score gets k, a score from 0 to below 40 gets the middle
// value (k + 1) / 2 cut to a whole number, and 40 or more gets 1. With 9 frames these are 3, 2 and
// 1; with a single frame k is 1, so all levels coincide.
TEST(PronunciationGrader, FrameWeightsFavourBadFrames) {
    struct Case {
        double score;
        unsigned frames;
        int weight;
    } cases[] = {
        {-5, 4, 2}, {0, 4, 1},  {39.9, 4, 1}, {40, 4, 1},  // 4 frames: k = 2, round(1.5) truncates to 1
        {-1, 9, 3}, {20, 9, 2}, {80, 9, 1},                // 9 frames: k = 3
        {-1, 1, 1}, {10, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPronunciationGrader::GetFramePronunciationWeight(c.score, c.frames), c.weight)
            << c.score << " over " << c.frames;
}

TEST(PronunciationGrader, GradeDifferenceAndLengthChecks) {
    // A vowel with state score 60, Q 0 and F 20: X = 90, Y = 20.
    EXPECT_DOUBLE_EQ(CPronunciationGrader::ComputeGradeDifference(true, 60, 0, 20), 70.0);
    // The F value of 50 would pull the result down for a vowel; here the full state score comes
    // through untouched.
    EXPECT_DOUBLE_EQ(CPronunciationGrader::ComputeGradeDifference(false, 100, 0, 50),
                     100.0);  // F only for vowels
    EXPECT_DOUBLE_EQ(CPronunciationGrader::ComputeGradeDifference(false, 70, 10, 0), 62.0);
    const CPronunciationGrader grader;
    EXPECT_EQ(grader.GetMaxPhonemeFrames('k'), 88u);
    // A maximum of 0 means the phoneme has no limit, not that each length is too long; the 'x' row
    // below relies on this with 500 learner frames.
    EXPECT_EQ(grader.GetMaxPhonemeFrames('x'), 0u);
    // The learner and reference columns are lengths in frames. The length check comes into play
    // only when the learner exceeds the phoneme's maximum; otherwise the grade is difference times
    // range, limited to 0 to 100, as in 50 x 0.8 = 40. Above the maximum, the plain form gives 0
    // if the reference is within the maximum or the learner is longer than 1.1 times the
    // reference. The vocabulary form instead multiplies by the square of the whole-number quotient
    // reference / learner: 180 / 90 = 2 turns 20 into 80, and 85 / 90 = 0 wipes the grade out.
    struct Case {
        const char* what;
        bool vocabulary;
        char phoneme;
        DWORD learner, reference;
        double range, difference;
        int grade;
    } cases[] = {
        {"k 90 against 85: longer than 88 and the reference shorter", false, 'k', 90, 85, 1.0, 80, 0},
        {"k 90 against 90: the check passes", false, 'k', 90, 90, 1.0, 80, 80},
        {"k 90 against 80: more than 1.1 R", false, 'k', 90, 80, 1.0, 80, 0},
        {"k at its maximum", false, 'k', 88, 10, 1.0, 80, 80},
        {"consonant of full score, range 1.2: capped", false, 'k', 10, 10, 1.2, 100, 100},
        {"negative difference", false, 'k', 10, 10, 1.0, -5, 0},
        {"range scales", false, 'k', 10, 10, 0.8, 50, 40},
        {"vocabulary: k 90 against 85, quotient 0", true, 'k', 90, 85, 1.0, 80, 0},
        {"vocabulary: k 90 against 180, quotient 2, D x 4", true, 'k', 90, 180, 1.0, 20, 80},
        {"vocabulary: then capped", true, 'k', 90, 180, 1.0, 80, 100},
        {"vocabulary: no maximum for x", true, 'x', 500, 1, 1.0, 30, 30},
    };
    for (const Case& c : cases) {
        const int grade = c.vocabulary ? grader.ComputeVocabGradeWithLengthCheck(
                                             c.phoneme, c.learner, c.reference, c.range, c.difference)
                                       : grader.ComputeGradeWithLengthCheck(c.phoneme, c.learner, c.reference,
                                                                            c.range, c.difference);
        EXPECT_EQ(grade, c.grade) << c.what;
    }
}

// The nine-syllable row adds seven scores of 80 at weight 1 (560), 50 at weight 2 and 5 at weight
// 3, so the weights total 7 + 2 + 3 = 12. The count is therefore a sum of weights and can exceed
// the number of syllables.
TEST(PronunciationGrader, SentenceMeanWeighsLowSyllablesMore) {
    struct Case {
        const char* what;
        std::vector<float> scores;
        float sum;
        unsigned count;
    } cases[] = {
        {"80 and 40: k = 1, both weigh 1", {80, 40}, 120, 2},
        {"nine syllables: k = 3; 50 weighs 2, 5 weighs 3",
         {80, 80, 80, 80, 80, 80, 80, 50, 5},
         560 + 100 + 15,
         12},
        {"scores are truncated first", {70.9f}, 70 * 1, 1},
    };
    for (const Case& c : cases) {
        float sum = 0;
        unsigned count = 0;
        CPronunciationGrader::AddSyllableScores(c.scores, sum, count);
        EXPECT_FLOAT_EQ(sum, c.sum) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
    }
}

TEST(PronunciationGrader, SentenceMeanOverTheAlignmentsSyllables) {
    // "kVtV": syllables (k V) and (t V); grades 80, 80 then 40, 40: syllable scores 80 and 40.
    CUtteranceAlignment alignment;
    alignment.Init(1, CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4), 0, CWaveFrameDef(), nullptr);
    alignment[0].SetPhonemesAndAllocPhonemeStartFrameArray("kVtV");
    // Two syllables need three entries: the last one, 4, closes the second syllable and equals the
    // number of phonemes.
    const DWORD starts[] = {0, 2, 4};
    alignment[0].AllocAndSetSyllableStartPhonemeArray(2, starts, nullptr);
    alignment[0].InitGrade();
    const int grades[] = {80, 80, 40, 40};
    for (unsigned i = 0; i < 4; ++i) alignment[0].GetWordGrade().SetPronunciationGrade(i, grades[i]);
    const CPronunciationGrader grader;
    float sum = 0;
    unsigned count = 0;
    grader.ComputePhonemePronunciationScores(alignment, sum, count);
    ASSERT_EQ(count, 2u);
    // (80 + 40) / 2 = 60; adding 0.5 before the cast rounds to the nearest whole number.
    EXPECT_EQ(int(sum / count + 0.5), 60);

    // A consonant before the vowel weighs 2, the vowel 4, after it 1; below 70 doubles.
    alignment[0].GetWordGrade().SetPronunciationGrade(0, 100);  // k: weight 2
    // The grade of 40 is below 70, so the vowel's weight of 4 doubles to 8, while the k at 100
    // keeps its 2.
    alignment[0].GetWordGrade().SetPronunciationGrade(1, 40);   // V: weight 8
    // Both totals go back to zero so that the next check sees this call's result alone.
    sum = 0;
    count = 0;
    grader.ComputePhonemePronunciationScores(alignment, sum, count);
    // The first syllable's mean is (200 + 320) / 10 = 52. The second still has 40 on both
    // phonemes, so its mean is 40 whatever the weights, and the sum is 92.
    EXPECT_FLOAT_EQ(sum, int((2 * 100 + 8 * 40) / 10.0) + 40);  // 52 and 40, both weight 1 (k = 1)
}

// Each phoneme has grade 90, so each syllable scores 90 at weight 1 and the count equals the
// number of syllables. A fixed-size score buffer or an early stop would show up as a count below
// 600.
TEST(PronunciationGrader, SentenceMeanHasNoSyllableLimit) {
    // 300 words of two syllables each: 600 syllable scores, all counted.
    CUtteranceAlignment alignment;
    alignment.Init(300, CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4), 0, CWaveFrameDef(), nullptr);
    const DWORD starts[] = {0, 2, 4};
    for (DWORD w = 0; w < 300; ++w) {
        alignment[w].SetPhonemesAndAllocPhonemeStartFrameArray("kVtV");
        alignment[w].AllocAndSetSyllableStartPhonemeArray(2, starts, nullptr);
        alignment[w].InitGrade();
        for (unsigned i = 0; i < 4; ++i) alignment[w].GetWordGrade().SetPronunciationGrade(i, 90);
    }
    float sum = 0;
    unsigned count = 0;
    CPronunciationGrader().ComputePhonemePronunciationScores(alignment, sum, count);
    EXPECT_EQ(count, 600u);
    EXPECT_FLOAT_EQ(sum, 600 * 90.0f);
}

// The score stays at 20 up to distance 6, then falls in a straight line to 0 at 12 and stays
// there: at 9.5 it is (12 - 9.5) x 20 / 6 = 25 / 3. The deduction moves in steps instead: nothing
// at 9, 10 points at 9.5, 20 points from 10.5 on.
TEST(PronunciationGrader, DistanceScoresAndDeductions) {
    struct Case {
        double distance;
        double score;
        int deducted;  // with feature 12 below 0.9
    } cases[] = {{0, 20, 0},    {6, 20, 0},  {9, 10, 0}, {9.5, 25.0 / 3, 10},
                 {10.5, 5, 20}, {12, 0, 20}, {30, 0, 20}};
    float frame[39] = {};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(CPronunciationGrader::ComputePronunciationScoreUsingDistance('k', c.distance),
                         c.score)
            << c.distance;
        frame[12] = 0.5f;
        EXPECT_EQ(CPronunciationGrader::PointsDeductedUsingDistance(c.distance, frame), c.deducted)
            << c.distance;
        // Exactly 0.9 already switches the deduction off, even at distance 30, so the comparison
        // must stay strict.
        frame[12] = 0.9f;
        EXPECT_EQ(CPronunciationGrader::PointsDeductedUsingDistance(c.distance, frame), 0) << c.distance;
    }
}

TEST(PronunciationGrader, PhonemeScoresWithPenaltyGrades) {
    // A sentence of nine phonemes (k = 3); one word whose phonemes carry the rows' grades.
    const CPhonemeSetQEP4 qep4;
    CWord word;
    word.SetName("w");
    CWordInfo info;
    // The digits after the vowels are not phonemes, so this entry has the same nine phonemes as
    // the alignment string below. The two must agree, because one index p is used for the entry,
    // the alignment and the grade.
    ASSERT_TRUE(info.SetValues_v0("kV1tV0kV0tV0k", qep4));
    word.AddWordInfo(info);
    CWordAlignInfo entry;
    entry.Init(&word, 0, 3, false, 0);
    CUtteranceAlignment alignment;
    alignment.Init(1, CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4), 0, CWaveFrameDef(), nullptr);
    alignment[0].SetPhonemesAndAllocPhonemeStartFrameArray("kVtVkVtVk");
    const DWORD starts[] = {0, 9};
    alignment[0].AllocAndSetSyllableStartPhonemeArray(1, starts, nullptr);
    alignment[0].InitGrade();
    CWordGrade& grade = alignment[0].GetWordGrade();

    // Each row combines three penalties: 100 - g, the formant penalty and the energy penalty, each
    // counted as at most 100. The columns average, most and summed are 100 minus their mean, their
    // largest and their sum, the last not going below 0. For the fair grade the penalties are 70,
    // 50 and 0: 100 - 120 / 3 = 60, 100 - 70 = 30, and 100 - 120 becomes 0.
    const struct {
        const char* what;
        int g, formant, energy;
        unsigned weight;
        double average;
        int most, summed;
    } rows[] = {
        {"good phoneme", 80, 0, 0, 1, 280.0 / 3, 80, 80},
        {"fair grade, formant penalty", 30, 50, 0, 1, 60.0, 30, 0},
        {"poor grade", 15, 0, 0, 2, 100 - 85.0 / 3, 15, 15},
        {"bad grade, energy penalty", 5, 0, 100, 3, 35.0, 0, 0},
        {"formant penalty above 100 counts as 100", 60, 150, 0, 1, 100 - 140.0 / 3, 0, 0},
    };
    const CPronunciationGrader grader;
    for (unsigned p = 0; p < std::size(rows); ++p) {
        const auto& r = rows[p];
        grade.SetPronunciationGrade(p, r.g);
        // The penalty getters return references, so the test writes the penalties through them.
        grade.GetPhonemeFormantPenalty(p) = r.formant;
        grade.GetPhonemeEnergyContourPenalty(p) = r.energy;
        // Fresh sums for each row keep its figures apart from those of the rows before.
        CPronunciationGrader::PhonemeScoreSums sums;
        grader.AddPhonemePronunciationScores(entry, p, alignment, grade, sums);
        EXPECT_EQ(sums.weights, r.weight) << r.what;
        EXPECT_FLOAT_EQ(sums.grade, r.weight * r.g) << r.what;
        // The average can be a third, so it is compared within a tolerance.
        EXPECT_NEAR(sums.avgPenalty, r.weight * r.average, 1e-3) << r.what;
        EXPECT_FLOAT_EQ(sums.maxPenalty, r.weight * r.most) << r.what;
        EXPECT_FLOAT_EQ(sums.sumPenalty, r.weight * r.summed) << r.what;
        // The sums keep the fraction, but the grade stored per phoneme is cut to a whole number:
        // 280 / 3 is stored as 93.
        EXPECT_EQ(grade.GetPronunciationGradeAvgPenalty(p), int(r.average)) << r.what;
        EXPECT_EQ(grade.GetPronunciationGradeMaxPenalty(p), r.most) << r.what;
        EXPECT_EQ(grade.GetPronunciationGradeSumPenalty(p), r.summed) << r.what;
    }

    // The sums run on from phoneme to phoneme; a phoneme past the entry or the grade adds nothing.
    CPronunciationGrader::PhonemeScoreSums sums;
    // Phonemes 0 and 3 still hold the grades 80 and 5 written by the loop, with weights 1 and 3.
    // That gives total weight 4 and a grade sum of 80 + 15 = 95.
    grader.AddPhonemePronunciationScores(entry, 0, alignment, grade, sums);
    grader.AddPhonemePronunciationScores(entry, 3, alignment, grade, sums);
    EXPECT_EQ(sums.weights, 4u);
    EXPECT_FLOAT_EQ(sums.grade, 80 + 3 * 5);
    // Valid indices run from 0 to 8, so 9 is the first one past the end.
    grader.AddPhonemePronunciationScores(entry, 9, alignment, grade, sums);
    CWordAlignInfo shortEntry;
    CWord shortWord;
    shortWord.SetName("k");
    CWordInfo shortInfo;
    ASSERT_TRUE(shortInfo.SetValues_v0("kV1", qep4));
    shortWord.AddWordInfo(shortInfo);
    shortEntry.Init(&shortWord, 0, 3, false, 0);
    // This entry has only two phonemes while the grade has nine, so index 2 is out of range for
    // the entry alone. The unchanged totals below show that the entry's own length is checked too.
    grader.AddPhonemePronunciationScores(shortEntry, 2, alignment, grade, sums);
    EXPECT_EQ(sums.weights, 4u);
    EXPECT_FLOAT_EQ(sums.grade, 80 + 3 * 5);
}
