/*
 * Runs CIntensityGrader on utterances with hand-set frame energies, so that the expected grades
 * can be worked out in the test itself. Levels lays out the energies, MakeUtterance writes them
 * into frames, and GradeIntensity grades them against alignments from MakeAlignment. Only the
 * frame index links the two sides, so word bounds and energy spans must be written to match. The
 * results land in the learner's alignment: a word grade is negative when the learner is quieter,
 * while the sentence grade carries no sign.
 */
#include "engine/grading/IntensityGrader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/records/WordGrade.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/engine/grading/GradingFixture.h"

using gradingfixture::MakeAlignment;
using gradingfixture::Pearson;
using gradingfixture::WordSpec;

namespace {

// An utterance whose frame i has perceived energy energies[i].
void MakeUtterance(CUtterance& utt, const std::vector<float>& energies) {
    // The frames must be loaded before an energy can be set on them. They start with default
    // values, and only the perceived energy is then overwritten.
    analysisfixture::LoadFrames(utt, std::vector<analysisfixture::FrameValues>(energies.size()));
    for (DWORD i = 0; i < energies.size(); ++i) utt.GetWaveFrame(i).SetPerceptedEnergy(energies[i]);
}

// Constant energy per span: (frames, energy) pairs laid end to end.
std::vector<float> Levels(const std::vector<std::pair<int, float>>& spans) {
    // {10, 0.8f} and {10, 0.4f} give 20 energies: frames 0 to 9 at 0.8 and frames 10 to 19 at 0.4.
    std::vector<float> energies;
    for (const auto& [frames, energy] : spans) energies.insert(energies.end(), frames, energy);
    return energies;
}

// result is the grader's return code: 0 when it graded, -1 when the word counts differ.
struct IntensityGrades {
    CUtteranceAlignment learner;
    int result = 0;
};

// Builds both sides, grades once and returns the learner's alignment with the grades in it. The
// utterances are local and gone afterwards, so tests that must change an utterance or an alignment
// before grading, such as marking a word silent, do these steps themselves.
IntensityGrades GradeIntensity(const std::vector<WordSpec>& referenceWords,
                               const std::vector<float>& referenceEnergies,
                               const std::vector<WordSpec>& learnerWords,
                               const std::vector<float>& learnerEnergies) {
    CUtterance reference, learner;
    MakeUtterance(reference, referenceEnergies);
    MakeUtterance(learner, learnerEnergies);
    const auto referenceAlignment = MakeAlignment(referenceWords);
    IntensityGrades out{MakeAlignment(learnerWords)};
    out.result = CIntensityGrader().ComputeIntensityGrade(reference, learner, referenceAlignment, out.learner);
    return out;
}

}  // namespace

TEST(IntensityGrader, SameLevelsGiveFullGradesAndEqualPercents) {
    const std::vector<WordSpec> words = {{"HELLO", {0, 10, 20}, "10"}, {"WORLD", {20, 30}, "1"}};
    // HELLO averages (10 x 0.8 + 10 x 0.4) / 20 = 0.6 and WORLD is 0.6 throughout, so both words
    // read 60 percent. Syllable 1 of HELLO sums to 10 x 0.4 = 4.0.
    const auto energies = Levels({{10, 0.8f}, {10, 0.4f}, {10, 0.6f}});
    IntensityGrades g = GradeIntensity(words, energies, words, energies);
    ASSERT_EQ(g.result, 0);
    EXPECT_EQ(g.learner[0].GetWordGrade().GetIntensityGrade(), 100);
    EXPECT_EQ(g.learner[1].GetWordGrade().GetIntensityGrade(), 100);
    // Constant levels: the percent is 100 x the frame-weighted mean level.
    EXPECT_EQ(g.learner[0].GetWordGrade().GetTeacherIntensityPercent(), 60);
    EXPECT_EQ(g.learner[0].GetWordGrade().GetStudentIntensityPercent(), 60);
    EXPECT_EQ(g.learner[1].GetWordGrade().GetTeacherIntensityPercent(), 60);
    EXPECT_EQ(g.learner.GetUtteranceGrade().GetIntensityGrade(), 100);
    const auto& details = g.learner[0].GetWordGrade().GetPerSyllableScoreDetails(1).m_Intensity;
    EXPECT_NEAR(details.m_dTeacherEnergySum, 4.0, 1e-5);
    EXPECT_NEAR(details.m_dStudentEnergySum, 4.0, 1e-5);
}

TEST(IntensityGrader, SilentPairScoresFullAndTheNextWordStartsAfresh) {
    // The word after a silent pair grades as if it opened the sentence.
    std::vector<WordSpec> reference = {{"A", {0, 10}}, {"PAUSE", {10, 20}}, {"B", {20, 30}}};
    std::vector<WordSpec> learner = reference;
    reference[1].text = learner[1].text = "PAUSE";
    const auto referenceEnergies = Levels({{10, 0.9f}, {10, 0.0f}, {10, 0.5f}});
    const auto learnerEnergies = Levels({{10, 0.2f}, {10, 0.0f}, {10, 0.3f}});
    CUtterance r, l;
    MakeUtterance(r, referenceEnergies);
    MakeUtterance(l, learnerEnergies);
    auto referenceAlignment = MakeAlignment(reference);
    auto learnerAlignment = MakeAlignment(learner);
    // The silent mark is set on both sides, and only after MakeAlignment, which has no parameter
    // for it.
    referenceAlignment[1].SetSilentWord(true);
    learnerAlignment[1].SetSilentWord(true);
    CIntensityGrader().ComputeIntensityGrade(r, l, referenceAlignment, learnerAlignment);
    EXPECT_EQ(learnerAlignment[1].GetWordGrade().GetIntensityGrade(), 100);
    EXPECT_EQ(learnerAlignment[1].GetWordGrade().GetTeacherIntensityPercent(), 0);
    EXPECT_EQ(learnerAlignment[1].GetWordGrade().GetStudentIntensityPercent(), 0);
    // The same levels for B, 0.5 against 0.3, but with no word before it. Equal grades show that
    // the 0.9 against 0.2 of word A does not carry over the pause.
    const IntensityGrades alone =
        GradeIntensity({{"B", {0, 10}}}, Levels({{10, 0.5f}}), {{"B", {0, 10}}}, Levels({{10, 0.3f}}));
    EXPECT_EQ(learnerAlignment[2].GetWordGrade().GetIntensityGrade(), alone.learner[0].GetWordGrade().GetIntensityGrade());
}

TEST(IntensityGrader, OneSyllableComparesAbsoluteLogLevels) {
    // |ln 0.5| = 0.693 against |ln 0.25| = 1.386: forward factor 0.15 (not both above 1), so
    // 100 x (1 - 0.693 x 0.15) = 89; backward ratios are 0 on both sides. Quieter: -89.
    const IntensityGrades g =
        GradeIntensity({{"ONE", {0, 10}}}, Levels({{10, 0.5f}}), {{"ONE", {0, 10}}}, Levels({{10, 0.25f}}));
    // The value before the cast is 89.6, and the cast cuts it to 89. The levels 0.5 and 0.25 are
    // exact as floats, so no rounding of the input can shift the result.
    const int expected = static_cast<int>(100 * (1 - std::fabs(std::log(0.25) - std::log(0.5)) * 0.15));
    EXPECT_EQ(g.learner[0].GetWordGrade().GetIntensityGrade(), -expected);
    EXPECT_EQ(g.learner.GetUtteranceGrade().GetIntensityGrade(), expected);
}

TEST(IntensityGrader, LoudestSyllableElsewhereCostsAFifthUnlessItIsStressed) {
    // The reference is loudest on the first syllable, the learner on the second.
    const auto referenceEnergies = Levels({{10, 0.8f}, {10, 0.6f}});
    // With stress "01" the learner's loudest syllable is the stressed one and nothing is taken
    // off. With "10" it is neither the reference's loudest nor the stressed one, and the grade is
    // multiplied by 0.8.
    const auto learnerEnergies = Levels({{10, 0.6f}, {10, 0.8f}});
    const IntensityGrades stressed = GradeIntensity({{"AGO", {0, 10, 20}, "01"}}, referenceEnergies,
                                                    {{"AGO", {0, 10, 20}, "01"}}, learnerEnergies);
    const IntensityGrades unstressed = GradeIntensity({{"AGO", {0, 10, 20}, "10"}}, referenceEnergies,
                                                      {{"AGO", {0, 10, 20}, "10"}}, learnerEnergies);
    const int full = stressed.learner[0].GetWordGrade().GetIntensityGrade();
    // A full grade of 0 would make the comparison below hold without any deduction. As an example,
    // 90 must become 72.
    EXPECT_GT(full, 0);
    EXPECT_EQ(unstressed.learner[0].GetWordGrade().GetIntensityGrade(), static_cast<int>(0.8 * full));
}

// |ln 1e-6| is 13.8 against 0.693, so 1 - 13.1 x 0.15 falls below 0 and the score stops at 0. An
// integer 0 cannot carry the minus sign for quieter, so the word grade uses a marker value
// instead, while the sentence grade is a plain 0.
TEST(IntensityGrader, QuieterLearnerWithScoreZeroReadsNegativeZero) {
    const IntensityGrades g =
        GradeIntensity({{"ONE", {0, 10}}}, Levels({{10, 0.5f}}), {{"ONE", {0, 10}}}, Levels({{10, 1e-6f}}));
    EXPECT_EQ(g.learner[0].GetWordGrade().GetIntensityGrade(), CWordGrade::GetNegativeZero());
    EXPECT_EQ(g.learner.GetUtteranceGrade().GetIntensityGrade(), 0);
}

TEST(IntensityGrader, DetailsMatchAnIndependentComputation) {
    const std::vector<WordSpec> words = {{"A", {0, 10}}, {"B", {10, 20}}, {"C", {20, 30}}};
    const IntensityGrades g = GradeIntensity(words, Levels({{10, 0.5f}, {10, 0.8f}, {10, 0.3f}}), words,
                                             Levels({{10, 0.4f}, {10, 0.9f}, {10, 0.2f}}));
    // Each word has one syllable at a constant level, so these are the levels of the words and of
    // the syllables alike.
    const std::vector<double> teacher = {0.5, 0.8, 0.3}, student = {0.4, 0.9, 0.2};
    const auto& details = g.learner.GetUtteranceGrade().GetIntensityScoreDetails();
    EXPECT_NEAR(details.GetCorrelation(), Pearson(teacher, student), 1e-12);
    // The root of the summed squares is divided by the count, outside the root: sqrt(0.03) / 3 =
    // 0.058, where a root mean square would give 0.1.
    EXPECT_NEAR(details.GetDistance(), std::sqrt(0.01 + 0.01 + 0.01) / 3, 1e-12);
}

TEST(IntensityGrader, FaultyInputIsGradedWithoutFaults) {
    // Different word counts: -1, nothing written.
    IntensityGrades counts = GradeIntensity({{"A", {0, 10}}, {"B", {10, 20}}}, Levels({{20, 0.5f}}),
                                            {{"A", {0, 10}}}, Levels({{20, 0.5f}}));
    EXPECT_EQ(counts.result, -1);
    EXPECT_EQ(counts.learner[0].GetWordGrade().GetIntensityGrade(), 0);  // as sized, untouched
    // A silent learner syllable (level 0, so no logarithm): a finite grade, percents 0 for it.
    IntensityGrades silent =
        GradeIntensity({{"A", {0, 10}}}, Levels({{10, 0.5f}}), {{"A", {0, 10}}}, Levels({{10, 0.0f}}));
    EXPECT_EQ(silent.result, 0);
    EXPECT_EQ(silent.learner[0].GetWordGrade().GetStudentIntensityPercent(), 0);
    EXPECT_LE(silent.learner[0].GetWordGrade().GetIntensityGrade(), 0);
    // A single syllable has no variance, so a plain correlation would be 0 / 0, which is NaN.
    EXPECT_FALSE(std::isnan(silent.learner.GetUtteranceGrade().GetIntensityScoreDetails().GetCorrelation()));
    // Syllables past the recording's frames, an unset syllable start, and a reversed word.
    std::vector<WordSpec> odd = {{"A", {0, 10, 500}}, {"B", {40, 20}}};
    CUtterance r, l;
    MakeUtterance(r, Levels({{30, 0.5f}}));
    MakeUtterance(l, Levels({{30, 0.5f}}));
    auto referenceAlignment = MakeAlignment(odd);
    auto learnerAlignment = MakeAlignment(odd);
    // kNoIndex marks a syllable without a start phoneme. It must be recognised before it is used
    // to look up a start frame.
    learnerAlignment[0].SetSyllableStartPhoneme(1, CWordAlignment::kNoIndex);
    EXPECT_EQ(CIntensityGrader().ComputeIntensityGrade(r, l, referenceAlignment, learnerAlignment), 0);
    // A silent reference word against a learner word of 0 frames: percents 0, no division.
    std::vector<WordSpec> empty = {{"A", {5, 5}}};
    CUtteranceAlignment ref2 = MakeAlignment(empty), lrn2 = MakeAlignment(empty);
    // Only the reference word is marked silent, so this is not a silent pair. The learner word
    // still goes through with 5 to 5, no frames, where a mean level would divide by 0.
    ref2[0].SetSilentWord(true);
    EXPECT_EQ(CIntensityGrader().ComputeIntensityGrade(r, l, ref2, lrn2), 0);
    EXPECT_EQ(lrn2[0].GetWordGrade().GetStudentIntensityPercent(), 0);
    EXPECT_EQ(lrn2[0].GetWordGrade().GetTeacherIntensityPercent(), 0);
}
