/*
 * Checks the grades of one word, kept in arrays per phoneme and per syllable, and the grades of a
 * whole utterance. Init sizes a word's arrays, and a word without phonemes or syllables has none,
 * so its item getters throw. Most word tests start from one partly graded word and then zero it,
 * copy it into another size or change it after copying. The rest check the index limits, the
 * remark and contour texts, and the zeroing of an utterance.
 */
#include "engine/records/WordGrade.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/records/UtteranceGrade.h"

namespace {

// A word of 3 phonemes and 2 syllables with a few values set.
CWordGrade GradedWord() {
    CWordGrade grade;
    grade.Init(3, 2);
    // The grades are 60, 61 and 62, so a copy that mixes up phonemes is noticed.
    for (unsigned i = 0; i < 3; ++i) grade.SetPronunciationGrade(i, 60 + static_cast<int>(i));
    grade.SetPitchGrade(1, 75);
    grade.SetPitchRemark(1, CWordGrade::PR_ShouldRise);
    CWordGrade::PitchContourInfo rising;
    // This also sets the contour's type to the rising line, which the copy test reads back.
    rising.SetContourRisingLine(100.0, 120.0, 140.0, 3, 6, 9);
    grade.SetStudentApproximatedPitchContour(0, rising);
    grade.GetPronunciationCommentArg(2).SetTypeID(2);
    grade.GetPerSyllableScoreDetails(1).m_Pitch.m_nBaseScore = 88;
    return grade;
}

}  // namespace

TEST(WordGrade, WithoutSyllablesOrPhonemesHasNoArrays) {
    // One count of 0 is enough to leave the word without any arrays, even when the other is not 0.
    for (auto [phonemes, syllables] : {std::pair{0u, 2u}, std::pair{3u, 0u}, std::pair{0u, 0u}}) {
        CWordGrade grade;
        grade.Init(phonemes, syllables);
        EXPECT_FALSE(grade.HasGrades()) << phonemes << " phonemes, " << syllables << " syllables";
        // Without arrays the getters throw instead of returning a default, so callers need
        // HasGrades first.
        EXPECT_THROW(grade.GetPronunciationGrade(0), std::out_of_range);
        EXPECT_THROW(grade.GetPitchGrade(0), std::out_of_range);
    }
    CWordGrade grade = GradedWord();
    grade.Init(0, 0);  // a re-sized word frees what it had
    EXPECT_FALSE(grade.HasGrades());
}

TEST(WordGrade, InitStartsEveryItemUngradedButNotUnknown) {
    CWordGrade grade;
    grade.Init(2, 1);
    ASSERT_TRUE(grade.HasGrades());
    EXPECT_EQ(grade.GetPronunciationGrade(1), 0);
    // Phoneme 1, slot 3 and dimension 38 are the last valid indexes here, so this reads the very
    // end of the array.
    EXPECT_EQ(grade.GetPronunciationDistance(1, 3, 38), 0.0);
    EXPECT_EQ(grade.GetNumStateFrames(1, 3), 0u);
    EXPECT_EQ(grade.GetTeacherApproximatedPitchContourType(0), CWordGrade::PC_Unknown);
    // The pitch grader's values of a syllable it never reaches are 0, the others their marks.
    const CPerSyllablePitchDetails& pitch = grade.GetPerSyllableScoreDetails(0).m_Pitch;
    EXPECT_EQ(pitch.m_nBaseScore, 0);
    EXPECT_EQ(pitch.m_dSlopePenalty, 0.0);
    EXPECT_EQ(pitch.m_dPositionPenalty, 0.0);
    EXPECT_EQ(pitch.m_dNeighbourPenalty, 0.0);
    // These marks tell "not computed" apart from a real 0: all bits set for the unsigned type, -1
    // for the floating-point values.
    EXPECT_EQ(pitch.m_nTeacherContourType, 0xFFFFFFFFu);
    EXPECT_EQ(pitch.m_dFirstHalfSlopeDiff, -1.0);
    EXPECT_EQ(grade.GetPerSyllableScoreDetails(0).m_Intensity.m_dTeacherEnergySum, -1.0);
}

TEST(WordGrade, SlotsAndDimensionsAddressTheirOwnElements) {
    CWordGrade grade;
    grade.Init(2, 1);
    // The getters return references, so they also serve as setters. The form with two indexes and
    // the form with three address separate values: 5 and 9 are both kept for phoneme 1, slot 2.
    grade.GetPronunciationDistance(1, 2) = 5.0;
    grade.GetPronunciationDistance(1, 2, 7) = 9.0;
    grade.GetNumStateFrames(0, 3) = 4;
    EXPECT_EQ(grade.GetPronunciationDistance(1, 2), 5.0);
    EXPECT_EQ(grade.GetPronunciationDistance(1, 1), 0.0);
    EXPECT_EQ(grade.GetPronunciationDistance(0, 2), 0.0);
    // This gives all dimensions of one phoneme and slot in a row, so element 7 is the value
    // written above through the third index.
    EXPECT_EQ(grade.GetPronunciationDistanceAllFeatureDimensions(1, 2)[7], 9.0);
    EXPECT_EQ(grade.GetPronunciationDistance(1, 2, 6), 0.0);
    EXPECT_EQ(grade.GetNumStateFrames(0, 3), 4u);
    EXPECT_EQ(grade.GetNumStateFrames(1, 0), 0u);
    // Each phoneme has slots 0 to 3 and each slot has dimensions 0 to 38. Each index is checked on
    // its own, so one that is too large does not run on into the next slot or phoneme.
    EXPECT_THROW(grade.GetPronunciationDistance(0, 4), std::out_of_range);
    EXPECT_THROW(grade.GetPronunciationDistance(0, 0, 39), std::out_of_range);
    EXPECT_THROW(grade.GetPronunciationDistance(2, 0), std::out_of_range);
}

TEST(WordGrade, SetZeroScoresMarksTheWordUngraded) {
    CWordGrade grade = GradedWord();
    grade.SetIntensityGrade(70);
    grade.SetPauseScore(50);
    grade.GetPerSyllableScoreDetails(1).m_Pitch.m_nTeacherContourType = 2;
    // The counts match those of the graded word.
    grade.SetZeroScores(3, 2);
    // The intensity grade gets the negative-zero mark, while the pause, pronunciation and pitch
    // grades below read 0.
    EXPECT_TRUE(CWordGrade::IsNegativeZero(grade.GetIntensityGrade()));
    EXPECT_EQ(grade.GetIntensityGrade(), CWordGrade::GetNegativeZero());
    EXPECT_EQ(grade.GetPauseScore(), 0);
    EXPECT_EQ(grade.GetPronunciationGrade(2), 0);
    EXPECT_EQ(grade.GetPitchGrade(1), 0);
    // Zeroing gives both syllables the remark Low, unlike Init, which leaves PR_Ok.
    EXPECT_EQ(grade.GetPitchRemark(0), CWordGrade::PR_Low);
    EXPECT_EQ(grade.GetPitchRemark(1), CWordGrade::PR_Low);
    EXPECT_EQ(grade.GetStudentApproximatedPitchContourType(0), CWordGrade::PC_Unknown);
    // Syllable 0 had a rising line ending at 140; its values are cleared along with its type.
    EXPECT_EQ(grade.GetStudentApproximatedPitchContour(0).m_dEnd, 0.0);
    EXPECT_EQ(grade.GetPerSyllableScoreDetails(1).m_Pitch.m_nTeacherContourType, 0xFFFFFFFFu);
    // The pitch grader's own values stay.
    EXPECT_EQ(grade.GetPerSyllableScoreDetails(1).m_Pitch.m_nBaseScore, 88);
}

TEST(WordGrade, CopyFromAWordOfFewerSyllablesKeepsTheRestAsInit) {
    const CWordGrade source = GradedWord();  // 3 phonemes, 2 syllables
    CWordGrade target;
    // The target takes the requested size, 5 phonemes and 4 syllables. Only the 3 and 2 that the
    // source has are copied; the rest keep what Init gave them.
    target.CopyDataFrom(source, 5, 4);
    ASSERT_TRUE(target.HasGrades());
    EXPECT_EQ(target.GetNumPhonemes(), 5u);
    EXPECT_EQ(target.GetNumSyllables(), 4u);
    EXPECT_EQ(target.GetPronunciationGrade(2), 62);
    EXPECT_EQ(target.GetPronunciationGrade(3), 0);
    EXPECT_EQ(target.GetPronunciationCommentArg(2).GetTypeID(), 2);
    EXPECT_EQ(target.GetPitchGrade(1), 75);
    EXPECT_EQ(target.GetPitchRemark(1), CWordGrade::PR_ShouldRise);
    EXPECT_EQ(target.GetStudentApproximatedPitchContourType(0), CWordGrade::PC_RisingLine);
    EXPECT_EQ(target.GetPerSyllableScoreDetails(1).m_Pitch.m_nBaseScore, 88);
    EXPECT_EQ(target.GetPitchGrade(3), 0);
    EXPECT_EQ(target.GetPitchRemark(3), CWordGrade::PR_Ok);
    EXPECT_EQ(target.GetStudentApproximatedPitchContourType(3), CWordGrade::PC_Unknown);
    EXPECT_EQ(target.GetPerSyllableScoreDetails(3).m_Pitch.m_nBaseScore, 0);

    CWordGrade smaller;
    // A smaller request cuts the source down: phoneme 0 is copied and index 1 is already out of
    // range.
    smaller.CopyDataFrom(source, 1, 1);
    EXPECT_EQ(smaller.GetPronunciationGrade(0), 60);
    EXPECT_THROW(smaller.GetPronunciationGrade(1), std::out_of_range);

    CWordGrade ungraded;
    // A source without arrays also empties the target, whatever counts are passed.
    target.CopyDataFrom(ungraded, 5, 4);
    EXPECT_FALSE(target.HasGrades());
}

TEST(WordGrade, CopiesAreDeep) {
    CWordGrade original = GradedWord();
    CWordGrade copy(original);
    CWordGrade assigned;
    // Assignment goes to a word that has no arrays yet, so it has to create them as well as fill
    // them.
    assigned = original;
    original.SetPronunciationGrade(0, 5);
    // Written through the returned reference, so arrays shared with a copy would show 1.5 there
    // too.
    original.GetPronunciationDistance(0, 0, 0) = 1.5;
    original.GetPronunciationCommentArg(2).SetTypeID(7);
    for (const CWordGrade* other : {&copy, &assigned}) {
        EXPECT_EQ(other->GetPronunciationGrade(0), 60);
        EXPECT_EQ(other->GetPronunciationDistance(0, 0, 0), 0.0);
        EXPECT_EQ(other->GetPronunciationCommentArg(2).GetTypeID(), 2);
    }
}

TEST(WordGrade, RemarkAndContourTexts) {
    struct Row {
        int value;
        const char* brief;
        const char* full;
    };
    // A number without a text gives an empty string, not null: 12 lies inside the range, 23 and -1
    // outside it. EXPECT_STREQ would tell null from empty.
    for (const Row& row : {Row{0, "ok", "pitch ok"}, Row{12, "", ""}, Row{15, "should always rise",
                                                                        "pitch should rise all the way through syllable"},
                           Row{22, "different", "pitch is different from teacher's"}, Row{23, "", ""},
                           Row{-1, "", ""}}) {
        EXPECT_STREQ(CWordGrade::GetPitchRemarkString(row.value, true), row.brief) << "remark " << row.value;
        EXPECT_STREQ(CWordGrade::GetPitchRemarkString(row.value, false), row.full) << "remark " << row.value;
    }
    for (const Row& row : {Row{3, "upper-triangle", "upper-triangular contour"},
                           Row{5, "unknown", "unknown pitch contour"}, Row{6, "", ""}}) {
        EXPECT_STREQ(CWordGrade::GetPitchContourString(row.value, true), row.brief) << "contour " << row.value;
        EXPECT_STREQ(CWordGrade::GetPitchContourString(row.value, false), row.full) << "contour " << row.value;
    }
}

TEST(UtteranceGrade, SetZeroScoresClearsGradesAndDetails) {
    CUtteranceGrade grade;
    grade.SetOverallGrade(80);
    grade.SetTimingGrade(70);
    grade.GetPitchScoreDetails().SetEndingPitch(2);
    grade.GetTimingScoreDetails().SetSpeechRate(3.5);
    grade.GetIntensityScoreDetails().SetCorrelation(0.9);
    grade.SetPronunciationGradeSumPenalty(40);
    // Taken before the zeroing, so it must still hold 80 at the end.
    const CUtteranceGrade copy(grade);
    // The utterance's own getter reads the value that was set in the pitch details.
    EXPECT_EQ(copy.GetEndingPitch(), 2);
    // One call has to clear the grades, the nested details and the penalty sum.
    grade.SetZeroScores();
    EXPECT_EQ(grade.GetOverallGrade(), 0);
    EXPECT_EQ(grade.GetTimingGrade(), 0);
    EXPECT_EQ(grade.GetEndingPitch(), 0);
    EXPECT_EQ(grade.GetTimingScoreDetails().GetSpeechRate(), 0.0);
    EXPECT_EQ(grade.GetIntensityScoreDetails().GetCorrelation(), 0.0);
    EXPECT_EQ(grade.GetPronunciationGradeSumPenalty(), 0);
    EXPECT_EQ(copy.GetOverallGrade(), 80);
}
