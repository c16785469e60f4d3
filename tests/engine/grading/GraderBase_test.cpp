/*
 * Checks what the graders share: the magnitude of a grade, the clamping of word and sentence
 * grades, random grades, and the weight of weak words in a sentence score. BaseOnly makes the
 * abstract base usable and opens its clamp functions to the tests. Word grades are signed, from
 * -100 to 100, with -1000 as the mark for not graded; sentence grades end up between 0 and 100.
 * The random grades are written into an alignment that must already have its words, phonemes and
 * syllables, and the sentence grades are then averaged from the word grades.
 */
#include "engine/grading/GraderBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/analysis/Utterance.h"
#include "engine/grading/Grader.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/UtteranceGrade.h"
#include "engine/records/WordGrade.h"
#include "platform/htk/Random.h"

namespace {

// A grader with the English weights that grades nothing itself, for the base's own operations.
class BaseOnly : public CGraderBase {
public:
    using CGraderBase::CorrectUttGrade;
    using CGraderBase::CorrectUttVocabGrade;
    using CGraderBase::CorrectWordGrade;
    // The four weights add up to 1, so a mix of grades between 0 and 100 stays on that scale. The
    // random grade test repeats these numbers in its own formula, and both must change together.
    double GetPronunciationWeight() const override { return 0.5; }
    double GetTimingWeight() const override { return 0.2; }
    double GetPitchWeight() const override { return 0.2; }
    double GetIntensityWeight() const override { return 0.1; }
    // This and the overloads below are defined only so that the class can be instantiated; the
    // tests do not call them.
    bool ComputeGrades(COAudioWave&, const CUtterance&, const CUtteranceAlignment&, COAudioWave&, CUtterance&,
                       CUtteranceAlignment&) override {
        return false;
    }
    bool ComputeGrades(const CUtterance&, const CUtteranceAlignment&, CUtterance&, CUtteranceAlignment&) override {
        return false;
    }
    bool ComputeVocabGrades(COAudioWave&, const CUtterance&, const CUtteranceAlignment&, COAudioWave&, CUtterance&,
                            CUtteranceAlignment&, CUtterance&) override {
        return false;
    }
    bool ComputeVocabGrades(const CUtterance&, const CUtteranceAlignment&, CUtterance&, CUtteranceAlignment&,
                            CUtterance&) override {
        return false;
    }
};

TEST(GraderBase, ActualScoreIsTheMagnitudeAndZeroWhenNotGraded) {
    // The mark for not graded counts as 0, not as a magnitude of 1000. Other negative grades lose
    // only their sign.
    EXPECT_EQ(CGraderBase::GetActualScore(-1000), 0u);
    EXPECT_EQ(CGraderBase::GetActualScore(-35), 35u);
    EXPECT_EQ(CGraderBase::GetActualScore(35), 35u);
    EXPECT_EQ(CGraderBase::GetActualScore(0), 0u);
}

TEST(GraderBase, WordClampsKeepTheNotGradedMark) {
    CWordGrade grade;
    // Two phonemes and three syllables. The three values below are one per syllable, with the mark
    // in the middle, so the clamp must pass over it and not mistake it for a very low grade.
    grade.Init(2, 3);
    const int values[] = {-150, -1000, 130};
    for (unsigned s = 0; s < 3; ++s) {
        grade.SetTimingGrade(s, values[s]);
        grade.SetPitchGrade(s, values[s]);
    }
    grade.SetPronunciationGrade(0, 130);
    grade.SetIntensityGrade(-150);
    BaseOnly::CorrectWordGrade(grade, 2);  // only the first two syllables
    EXPECT_EQ(grade.GetTimingGrade(0), -100);
    EXPECT_EQ(grade.GetPitchGrade(0), -100);
    EXPECT_EQ(grade.GetTimingGrade(1), -1000);
    EXPECT_EQ(grade.GetPitchGrade(1), -1000);
    // Syllable 2 lies beyond the count of 2 that was passed, so its 130 is still there.
    EXPECT_EQ(grade.GetTimingGrade(2), 130);
    EXPECT_EQ(grade.GetIntensityGrade(), -100);
    EXPECT_EQ(grade.GetPronunciationGrade(0), 130);  // pronunciation is not clamped here
    grade.SetIntensityGrade(-1000);
    // The count is limited to the three syllables that exist. This time syllable 2 is reached, and
    // its 130 becomes 100.
    BaseOnly::CorrectWordGrade(grade, 9);  // more syllables than the word has
    EXPECT_EQ(grade.GetTimingGrade(2), 100);
    EXPECT_EQ(grade.GetIntensityGrade(), -1000);
}

// Sentence grades are held to 0 to 100. For vocabulary the floor is 20 for overall, pronunciation
// and pitch, while intensity and timing have an upper limit but no floor, so -5 stays.
TEST(GraderBase, SentenceClampsForSentencesAndVocabulary) {
    CUtteranceGrade grade;
    auto fill = [&](int v) {
        grade.SetOverallGrade(v);
        grade.SetPronunciationGrade(v);
        grade.SetPitchGrade(v);
        grade.SetIntensityGrade(v);
        grade.SetTimingGrade(v);
    };
    fill(-5);
    BaseOnly::CorrectUttGrade(grade);
    EXPECT_EQ(grade.GetOverallGrade(), 0);
    EXPECT_EQ(grade.GetTimingGrade(), 0);
    fill(130);
    BaseOnly::CorrectUttGrade(grade);
    EXPECT_EQ(grade.GetPronunciationGrade(), 100);
    EXPECT_EQ(grade.GetIntensityGrade(), 100);

    fill(-5);
    BaseOnly::CorrectUttVocabGrade(grade);
    EXPECT_EQ(grade.GetOverallGrade(), 20);
    EXPECT_EQ(grade.GetPronunciationGrade(), 20);
    EXPECT_EQ(grade.GetPitchGrade(), 20);
    EXPECT_EQ(grade.GetIntensityGrade(), -5);  // only capped
    EXPECT_EQ(grade.GetTimingGrade(), -5);
    fill(130);
    BaseOnly::CorrectUttVocabGrade(grade);
    EXPECT_EQ(grade.GetOverallGrade(), 100);
    EXPECT_EQ(grade.GetTimingGrade(), 100);
    EXPECT_EQ(grade.GetIntensityGrade(), 100);
    // A value between the limits must come through unchanged.
    fill(33);
    BaseOnly::CorrectUttVocabGrade(grade);
    EXPECT_EQ(grade.GetOverallGrade(), 33);
}

// Two words, "hElo" (2 syllables) and "w3ld" (1 syllable).
void TwoWords(CUtteranceAlignment& alignment) {
    // Init creates the two words, so it has to come before they are indexed.
    alignment.Init(2, CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4), 100, CWaveFrameDef(), nullptr);
    const char* phonemes[] = {"hElo", "w3ld"};
    // Each list has one element more than the word has syllables, and the last is the phoneme
    // count. {0, 2, 4} splits the first word into phonemes 0 to 1 and 2 to 3.
    const DWORD starts0[] = {0, 2, 4}, starts1[] = {0, 4};
    alignment[0].SetPhonemesAndAllocPhonemeStartFrameArray(phonemes[0]);
    alignment[0].AllocAndSetSyllableStartPhonemeArray(2, starts0, nullptr);
    alignment[1].SetPhonemesAndAllocPhonemeStartFrameArray(phonemes[1]);
    alignment[1].AllocAndSetSyllableStartPhonemeArray(1, starts1, nullptr);
}

TEST(GraderBase, RandomGradesStayOnTheScaleAndAverageUp) {
    BaseOnly grader;
    CUtterance reference, learner;
    CUtteranceAlignment alignment;
    TwoWords(alignment);
    // A fixed seed makes the 2000 draws the same in each run, so the range checks at the end
    // cannot fail by chance.
    platform::htk::EngineRandom().Seed(12345);
    // The two start at the opposite ends of the scale, so the first draw replaces them.
    int lowest = 100, highest = 0;
    for (int draw = 0; draw < 2000; ++draw) {
        ASSERT_TRUE(grader.ComputeRandomGrades(reference, learner, alignment));
        unsigned phonemeSum = 0, pitchSum = 0, intensitySum = 0, timingSum = 0;
        for (DWORD w = 0; w < 2; ++w) {
            const CWordGrade& g = alignment[w].GetWordGrade();
            ASSERT_EQ(g.GetNumPhonemes(), 4u);
            for (unsigned p = 0; p < 4; ++p) {
                const int v = g.GetPronunciationGrade(p);
                ASSERT_GE(v, 0);
                ASSERT_LE(v, 100);
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
                phonemeSum += v;
                // The comment of a phoneme carries its index as the type and its character code as
                // the first argument.
                EXPECT_EQ(g.GetPronunciationCommentArg(p).GetTypeID(), static_cast<int>(p));
                EXPECT_EQ(g.GetPronunciationCommentArg(p).GetNumericArgument(0),
                          static_cast<int>(alignment[w].GetPhonemes()[p]));
            }
            for (unsigned s = 0; s < g.GetNumSyllables(); ++s) {
                ASSERT_GE(g.GetPitchGrade(s), 0);
                ASSERT_LE(g.GetPitchGrade(s), 100);
                // Timing is drawn once per word and repeated for its syllables. That is why
                // timingSum takes syllable 0 and is divided by 2 words, while pitch is divided by
                // 3 syllables.
                EXPECT_EQ(g.GetTimingGrade(s), g.GetTimingGrade(0));
                pitchSum += g.GetPitchGrade(s);
            }
            ASSERT_GE(g.GetIntensityGrade(), 0);
            ASSERT_LE(g.GetIntensityGrade(), 100);
            intensitySum += g.GetIntensityGrade();
            timingSum += g.GetTimingGrade(0);
        }
        const CUtteranceGrade& s = alignment.GetUtteranceGrade();
        // The averages drop the fraction, but the overall grade is rounded. With 60, 40, 51 and 30
        // for pronunciation, pitch, intensity and timing, the mix is 30 + 8 + 5.1 + 6 = 49.1,
        // which gives 49.
        EXPECT_EQ(s.GetPronunciationGrade(), static_cast<int>(phonemeSum / 8));
        EXPECT_EQ(s.GetPitchGrade(), static_cast<int>(pitchSum / 3));
        EXPECT_EQ(s.GetIntensityGrade(), static_cast<int>(intensitySum / 2));
        EXPECT_EQ(s.GetTimingGrade(), static_cast<int>(timingSum / 2));
        const double mix = 0.5 * s.GetPronunciationGrade() + 0.2 * s.GetPitchGrade() + 0.1 * s.GetIntensityGrade() +
                           0.2 * s.GetTimingGrade();
        EXPECT_EQ(s.GetOverallGrade(), static_cast<int>(mix + 0.5));
        ASSERT_GE(s.GetOverallGrade(), 0);
        ASSERT_LE(s.GetOverallGrade(), 100);
    }
    // The draws cover the scale, not a corner of it.
    EXPECT_LE(lowest, 2);
    EXPECT_GE(highest, 98);
}

TEST(GraderBase, RandomGradesOfNoWordsLeaveTheSentenceAtZero) {
    BaseOnly grader;
    CUtterance reference, learner;
    CUtteranceAlignment alignment;
    alignment.Init(0, nullptr, 0, CWaveFrameDef(), nullptr);
    // With no words the averages have nothing to divide by. The call must still succeed and give
    // 0.
    EXPECT_TRUE(grader.ComputeRandomGrades(reference, learner, alignment));
    EXPECT_EQ(alignment.GetUtteranceGrade().GetOverallGrade(), 0);
    EXPECT_EQ(alignment.GetUtteranceGrade().GetPronunciationGrade(), 0);
}

// The score picks the band, and in the two lower bands the word count can raise the weight, with
// integer division. For 11 words and a score of 59 it is max(3, 12 / 3) = 4; at 69 it is max(2, 12
// / 4) = 3. From 70 up it is 1 for any length.
TEST(Grader, WeakWordsWeighMoreInLongSentences) {
    const struct {
        unsigned words, score, weight;
    } cases[] = {
        {1, 50, 3}, {8, 59, 3}, {11, 59, 4}, {20, 0, 7},  // below 60: max(3, (N + 1) / 3)
        {1, 60, 2}, {11, 69, 3}, {3, 65, 2},              // 60 to 69: max(2, (N + 1) / 4)
        {20, 70, 1}, {20, 100, 1},
    };
    for (const auto& c : cases) {
        // The totals start at 10 and 1, not at zero, to show that the call adds to them. For 11
        // words at 59, the sum becomes 10 + 4 x 59 = 246 and the weights 5. A score of 0 adds
        // nothing to the sum but still adds its weight, which pulls the average down.
        float sum = 10.0f;
        unsigned weights = 1;
        CGrader::AddWordWeightedScore(c.words, c.score, sum, weights);
        EXPECT_EQ(weights, 1 + c.weight) << c.words << " words, score " << c.score;
        EXPECT_FLOAT_EQ(sum, 10.0f + c.weight * c.score) << c.words << " words, score " << c.score;
    }
}

}  // namespace
