/*
 * Builds small artificial pitch inputs and checks the remarks, penalties and grades that
 * CPitchGrader returns for them. The lower-level tests pass hand-made contours or plain value
 * arrays to the static methods, so one rule can be exercised without a recording. The sentence
 * tests build a reference and a learner utterance with matching alignments, run the English or
 * Japanese grading over them, and then read the results from the learner's alignment and from the
 * grader's peak getters. Grading therefore has to run before any of those getters is read.
 */
#include "engine/grading/PitchGrader.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/analysis/Utterance.h"
#include "engine/records/WordGrade.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/engine/grading/GradingFixture.h"

using gradingfixture::MakeAlignment;
using gradingfixture::WordSpec;
using Contour = CPitchGrader::Contour;
using W = CWordGrade;

namespace {

const CPhonemeSet* EnglishPhonemeSet() { return CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4); }

// The contour runs over positions 0 to 10, which matches the syllable length of 10 passed in most
// tests. The type is taken as given and is not derived from the three values, so a test can pair a
// type with points that would not produce it. A middleIndex other than 5 moves the turning point
// in time and leaves its height alone.
Contour MakeContour(W::PitchContourType type, double a, double b, double c, int middleIndex = 5) {
    Contour contour;
    contour.type = type;
    contour.start = a, contour.middle = b, contour.end = c;
    contour.startIndex = 0, contour.middleIndex = middleIndex, contour.endIndex = 10;
    return contour;
}

// One-syllable words of one vowel each, 10 frames apiece, with raw pitch pitches[k] over word k
// (and the same perceived pitch); the utterance's labelling is the same vowels.
struct PitchSentence {
    CUtterance utt;
    CUtteranceAlignment alignment;
};

// Builds the utterance and its alignment from the same pitch list so that their frame numbers
// agree. A pitch of 0 stands for an unvoiced vowel. The caller owns the result and may alter
// frames or alignment before grading.
std::unique_ptr<PitchSentence> MakeSentence(const std::vector<unsigned>& pitches) {
    auto s = std::make_unique<PitchSentence>();
    std::vector<analysisfixture::FrameValues> frames;
    std::vector<WordSpec> words;
    std::vector<DWORD> starts;
    for (std::size_t k = 0; k < pitches.size(); ++k) {
        for (int i = 0; i < 10; ++i) frames.push_back({1.0f, pitches[k]});
        // Each word ends on the frame where the next one starts, so there are no gaps: word 2
        // covers frames 20 up to 30.
        words.push_back({"LA", {static_cast<DWORD>(10 * k), static_cast<DWORD>(10 * k + 10)}});
        starts.push_back(static_cast<DWORD>(10 * k));
    }
    // The labelling needs a closing boundary after the last vowel. Three pitches give the starts
    // 0, 10, 20 and 30 for three phonemes.
    starts.push_back(static_cast<DWORD>(10 * pitches.size()));
    analysisfixture::LoadFrames(s->utt, frames);
    // This must follow LoadFrames, because it copies the raw pitch already stored in each frame. A
    // later SetPitch call in a test changes the raw pitch and leaves this copy as it was.
    for (DWORD i = 0; i < s->utt.GetNumFrames(); ++i) s->utt.GetWaveFrame(i).SetPerceptedPitch(s->utt.GetWaveFrame(i).GetPitch());
    // The phoneme string has one 'i' per pitch, so its length stays one less than the number of
    // starts.
    s->utt.GetPhonemeLabeling().SetPhonemesAndPhonemeStartFrames(std::string(pitches.size(), 'i').c_str(), starts, "",
                                                                 "", true);
    s->alignment = MakeAlignment(words, EnglishPhonemeSet(), 'i');
    return s;
}

}  // namespace

// Guards an assumption of the sentence tests: their words contain nothing but 'i', so they would
// have no vowel to grade if the set classed it otherwise.
TEST(PitchGrader, TheTestSyllablesAreVowels) { EXPECT_TRUE(EnglishPhonemeSet()->IsVowel('i')); }

// The middle point sits halfway at index 5, so the straight line from a to c passes it at (a + c)
// / 2. For 0.9, 0.3, 0.25 that is 0.575, well above b, yet a falling line is expected because c is
// just 0.05 below b. For 0.2, 0.8, 0.3 it is 0.25, and b lies 0.55 above it, which makes a peak.
TEST(PitchGrader, ContourTypesFromThreePoints) {
    struct Case {
        double a, b, c;
        W::PitchContourType type;
    } cases[] = {
        {0.5, 0.5, 0.52, W::PC_FlatLine},   {0.2, 0.5, 0.8, W::PC_RisingLine}, {0.8, 0.5, 0.2, W::PC_FallingLine},
        {0.2, 0.8, 0.3, W::PC_UpperTriangle}, {0.8, 0.2, 0.7, W::PC_LowerTriangle},
        {0.9, 0.3, 0.25, W::PC_FallingLine},  // end close to the middle: a line
        {0.9, 0.5, 0.2, W::PC_FallingLine},   // a > b > c away from the line
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPitchGrader::DeterminePitchContourType(c.a, c.b, c.c, 0, 5, 10), c.type)
            << c.a << " " << c.b << " " << c.c;
}

TEST(PitchGrader, ApproximatedContoursFollowThePitch) {
    std::vector<double> rising, peak;
    // The peak has two equal tops: index 9 gives 0.3 + 0.45 and index 10 gives 1.25 - 0.5, both
    // 0.75. The expected middleIndex of 9 pins the choice to the first of them.
    for (int i = 0; i < 20; ++i) rising.push_back(0.3 + 0.03 * i), peak.push_back(i < 10 ? 0.3 + 0.05 * i : 1.25 - 0.05 * i);
    EXPECT_EQ(CPitchGrader::ApproximatePitchContour(rising.data(), 20).type, W::PC_RisingLine);
    const Contour p = CPitchGrader::ApproximatePitchContour(peak.data(), 20);
    EXPECT_EQ(p.type, W::PC_UpperTriangle);
    EXPECT_EQ(p.middleIndex, 9);
    EXPECT_DOUBLE_EQ(p.middle, 0.75);
    // A null pointer with a count of 0 is accepted input and must give a flat contour at 0, not a
    // failure.
    const Contour none = CPitchGrader::ApproximatePitchContour(nullptr, 0);
    EXPECT_EQ(none.type, W::PC_FlatLine);
    EXPECT_EQ(none.middle, 0.0);
    // Unvoiced edges are cut off: the contour runs over the longest voiced stretch, up to the first
    // unvoiced value after it.
    std::vector<double> edged = {0, 0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0, 0};
    const Contour e = CPitchGrader::ApproximatePitchContour(edged.data(), 10);
    // The voiced values occupy indices 2 to 7, so the end index of 8 is exclusive.
    EXPECT_EQ(e.startIndex, 2);
    EXPECT_EQ(e.endIndex, 8);
    EXPECT_DOUBLE_EQ(e.start, 0.5);
}

// The longEnough flag selects the table, and the same pair of types can score differently in each:
// an unknown teacher contour against a flat student one gives 20 in the long table and 40 in the
// short one. Swapping the flag in a case therefore changes its expected base.
TEST(PitchGrader, BaseScoresFromTheLongAndShortTables) {
    struct Case {
        W::PitchContourType teacher, student;
        bool longEnough;
        int base;
    } cases[] = {
        {W::PC_RisingLine, W::PC_RisingLine, true, 100}, {W::PC_RisingLine, W::PC_LowerTriangle, true, 60},
        {W::PC_UpperTriangle, W::PC_LowerTriangle, true, 40}, {W::PC_Unknown, W::PC_FlatLine, true, 20},
        {W::PC_FallingLine, W::PC_LowerTriangle, true, 70}, {W::PC_RisingLine, W::PC_UpperTriangle, false, 90},
        {W::PC_Unknown, W::PC_FlatLine, false, 40}, {W::PC_UpperTriangle, W::PC_FlatLine, false, 70},
        {W::PC_LowerTriangle, W::PC_FallingLine, false, 90},
    };
    for (const Case& c : cases) {
        // Fresh details for each case keep the numbers of an earlier case from satisfying the
        // checks below.
        CPerSyllablePitchDetails details;
        W::PitchRemarkType remark = W::PR_None;
        // Equal points: no slope, position or neighbour penalty, so the grade is the base.
        const int grade = CPitchGrader::ComputeSyllablePitchGrade(
            MakeContour(c.teacher, 0.5, 0.5, 0.5), MakeContour(c.student, 0.5, 0.5, 0.5), 10, 10, 0.5, 0.5,
            c.longEnough, details, remark);
        EXPECT_EQ(grade, c.base) << c.teacher << "/" << c.student << " long " << c.longEnough;
        EXPECT_EQ(details.m_nBaseScore, c.base);
        EXPECT_EQ(details.m_dSlopePenalty + details.m_dPositionPenalty + details.m_dNeighbourPenalty, 0.0);
    }
}

TEST(PitchGrader, PenaltiesAndZeroLengthSyllables) {
    CPerSyllablePitchDetails details;
    W::PitchRemarkType remark = W::PR_None;
    // First-half slope difference 0.4: f1 (0.4) = 24, halved with the second half's 0: grade
    // 100 - 0.3 x 12 = 96.4.
    EXPECT_EQ(CPitchGrader::ComputeSyllablePitchGrade(MakeContour(W::PC_FlatLine, 0.5, 0.5, 0.5),
                                                      MakeContour(W::PC_FlatLine, 0.1, 0.5, 0.5), 10, 10, 0,
                                                      0, true, details, remark),
              96);
    // The difference is teacher minus student: the teacher's first half changes by 0 and the
    // student's by 0.5 - 0.1 = 0.4, hence the negative sign. The penalty still comes out positive.
    EXPECT_DOUBLE_EQ(details.m_dFirstHalfSlopeDiff, -0.4);
    // The mean of the two halves, (24 + 0) / 2, before the weight of 0.3 is applied to the grade.
    EXPECT_DOUBLE_EQ(details.m_dSlopePenalty, 12.0);
    // A syllable of no frames on one side: 0 and "different"; on both: 100 and "ok".
    EXPECT_EQ(CPitchGrader::ComputeSyllablePitchGrade(MakeContour(W::PC_FlatLine, 0.5, 0.5, 0.5),
                                                      MakeContour(W::PC_FlatLine, 0.5, 0.5, 0.5), 0, 10, 0, 0,
                                                      true, details, remark),
              0);
    EXPECT_EQ(remark, W::PR_Different);
    EXPECT_EQ(CPitchGrader::ComputeSyllablePitchGrade(MakeContour(W::PC_FlatLine, 0.5, 0.5, 0.5),
                                                      MakeContour(W::PC_FlatLine, 0.5, 0.5, 0.5), 0, 0, 0, 0,
                                                      true, details, remark),
              100);
    // The remark variable still held PR_Different from the call before, so this also shows that
    // the call writes the remark itself.
    EXPECT_EQ(remark, W::PR_Ok);
}

// Each case fixes one branch of the remark choice for a teacher and a student contour of equal
// length. The expected values include results that are easy to misread: two identical rising lines
// give PR_Low, and a falling line against a valley gives PR_None. In the turning cases, a peak of
// 0.5 against 0.8 also rises and falls by just 0.2 instead of 0.5, yet PR_Low is expected, so the
// height of the peak takes precedence over the slopes there.
TEST(PitchGrader, RemarksNameWhatTheLearnerDidDifferently) {
    struct Case {
        const char* name;
        Contour teacher, student;
        // The early and late cases keep all three heights equal to the teacher's and move the
        // turning point from 5 to 2 or 8, so timing alone decides their remark.
        W::PitchRemarkType remark;
    } cases[] = {
        {"flat lower", MakeContour(W::PC_FlatLine, 0.5, 0.5, 0.5), MakeContour(W::PC_FlatLine, 0.4, 0.4, 0.4),
         W::PR_Low},
        {"flat higher", MakeContour(W::PC_FlatLine, 0.5, 0.5, 0.5),
         MakeContour(W::PC_FlatLine, 0.6, 0.6, 0.6), W::PR_High},
        {"should be flat", MakeContour(W::PC_FlatLine, 0.5, 0.5, 0.5),
         MakeContour(W::PC_RisingLine, 0.2, 0.5, 0.8), W::PR_ShouldFlat},
        {"identical rising", MakeContour(W::PC_RisingLine, 0.2, 0.5, 0.8),
         MakeContour(W::PC_RisingLine, 0.2, 0.5, 0.8), W::PR_Low},
        {"rising higher", MakeContour(W::PC_RisingLine, 0.2, 0.5, 0.8),
         MakeContour(W::PC_RisingLine, 0.4, 0.7, 0.95), W::PR_High},
        {"should rise", MakeContour(W::PC_RisingLine, 0.2, 0.5, 0.8),
         MakeContour(W::PC_FallingLine, 0.8, 0.5, 0.2), W::PR_ShouldRise},
        {"rising flat at the top", MakeContour(W::PC_RisingLine, 0.2, 0.5, 0.8),
         MakeContour(W::PC_FlatLine, 0.75, 0.75, 0.75), W::PR_ShouldRise},
        {"rise peaks too high", MakeContour(W::PC_RisingLine, 0.2, 0.4, 0.5),
         MakeContour(W::PC_UpperTriangle, 0.2, 0.9, 0.3), W::PR_High},
        {"should keep rising", MakeContour(W::PC_RisingLine, 0.2, 0.5, 0.8),
         MakeContour(W::PC_LowerTriangle, 0.6, 0.2, 0.7), W::PR_ShouldAlwaysRise},
        {"should fall", MakeContour(W::PC_FallingLine, 0.8, 0.5, 0.2),
         MakeContour(W::PC_RisingLine, 0.2, 0.5, 0.8), W::PR_ShouldFall},
        {"should keep falling", MakeContour(W::PC_FallingLine, 0.8, 0.5, 0.2),
         MakeContour(W::PC_LowerTriangle, 0.8, 0.2, 0.7), W::PR_ShouldAlwaysFall},
        {"peak against valley", MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3),
         MakeContour(W::PC_LowerTriangle, 0.8, 0.3, 0.8), W::PR_ShouldRiseAndFall},
        {"peak then no fall", MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3),
         MakeContour(W::PC_RisingLine, 0.3, 0.6, 0.8), W::PR_ShouldFallAfterRise},
        {"valley against peak", MakeContour(W::PC_LowerTriangle, 0.8, 0.3, 0.8),
         MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3), W::PR_ShouldFallAndRise},
        {"valley falling only", MakeContour(W::PC_LowerTriangle, 0.8, 0.3, 0.8),
         MakeContour(W::PC_FallingLine, 0.8, 0.5, 0.3), W::PR_None},
        {"unknown", MakeContour(W::PC_Unknown, 0.5, 0.5, 0.5), MakeContour(W::PC_FlatLine, 0.5, 0.5, 0.5),
         W::PR_Different},
        // Turning rules.
        {"peak too low", MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3),
         MakeContour(W::PC_UpperTriangle, 0.3, 0.5, 0.3), W::PR_Low},
        {"peak all higher", MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3),
         MakeContour(W::PC_UpperTriangle, 0.45, 0.95, 0.45), W::PR_High},
        {"peak rises too little", MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3),
         MakeContour(W::PC_UpperTriangle, 0.6, 0.8, 0.3), W::PR_RiseLittle},
        {"peak falls too little", MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3),
         MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.6), W::PR_FallLittle},
        {"peak rises early", MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3),
         MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3, 2), W::PR_RiseEarly},
        {"peak rises late", MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3),
         MakeContour(W::PC_UpperTriangle, 0.3, 0.8, 0.3, 8), W::PR_RiseLate},
        {"valley rises too little", MakeContour(W::PC_LowerTriangle, 0.8, 0.3, 0.8),
         MakeContour(W::PC_LowerTriangle, 0.8, 0.3, 0.5), W::PR_RiseLittle},
        {"valley falls too little", MakeContour(W::PC_LowerTriangle, 0.8, 0.3, 0.8),
         MakeContour(W::PC_LowerTriangle, 0.5, 0.3, 0.8), W::PR_FallLittle},
        {"valley falls early", MakeContour(W::PC_LowerTriangle, 0.8, 0.3, 0.8),
         MakeContour(W::PC_LowerTriangle, 0.8, 0.3, 0.8, 2), W::PR_FallEarly},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPitchGrader::DetermineSyllablePitchRemark(c.teacher, c.student, 10, 10), c.remark) << c.name;
}

TEST(PitchGrader, EnglishPeaks) {
    // The order of the cases matters: the missed peaks entry is fetched again as cases[3] after
    // the loop, so a new case has to go after it or that index must change.
    struct Case {
        const char* name;
        std::vector<unsigned> reference, learner;
        int grade;
    } cases[] = {
        {"no voiced vowel", {0, 0, 0}, {0, 0, 0}, 100},
        {"same peaks", {200, 150, 120}, {200, 150, 120}, 100},
        // Reference peaks on levels 0..3, the learner's vowels all on one level.
        {"four levels against one", {200, 185, 170, 155}, {150, 150, 150, 150}, 50},
        // Each side's three highest peaks where the other has only low points (levels above 2).
        {"missed peaks", {200, 185, 170, 150, 140, 130}, {150, 140, 130, 200, 185, 170}, 5},
    };
    for (const Case& c : cases) {
        auto reference = MakeSentence(c.reference);
        auto learner = MakeSentence(c.learner);
        CPitchGrader grader;
        // The utterance grade is read from the learner's alignment, which the call fills in, so a
        // failed call has to end the test here.
        ASSERT_EQ(grader.ComputePitchGrades(reference->utt, reference->alignment, learner->utt, learner->alignment), 0);
        EXPECT_EQ(learner->alignment.GetUtteranceGrade().GetPitchGrade(), c.grade) << c.name;
    }
    // The missed peaks are marked: the reference's as too low, the learner's as too high.
    auto reference = MakeSentence(cases[3].reference);
    // A newly built pair is used, so the marks checked below come from a single grading run.
    auto learner = MakeSentence(cases[3].learner);
    CPitchGrader grader;
    grader.ComputePitchGrades(reference->utt, reference->alignment, learner->utt, learner->alignment);
    // Here k is the rank of a peak, highest first. The reference's 200, 185 and 170 lie on
    // syllables 0 to 2 and the learner's on 3 to 5. Both kinds of mark land on the learner's
    // words: words 0 to 2 lack the expected height and get -50, words 3 to 5 are raised without
    // reason and get 50.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(grader.GetReferencePeakSyllable(k), k);
        EXPECT_EQ(grader.GetLearnerPeakSyllable(k), k + 3);
        EXPECT_EQ(learner->alignment[k].GetWordGrade().GetPitchGrade(0), -50);
        EXPECT_EQ(learner->alignment[k].GetWordGrade().GetPitchRemark(0), W::PR_Low);
        EXPECT_EQ(learner->alignment[k + 3].GetWordGrade().GetPitchGrade(0), 50);
        EXPECT_EQ(learner->alignment[k + 3].GetWordGrade().GetPitchRemark(0), W::PR_High);
    }
    // The penalty shrinks with the rank of the peak, while the mark on the words stays at 50 in
    // size for all three. The penalties add up to 95, which is the distance from 100 to the grade
    // of 5 expected for this case.
    EXPECT_DOUBLE_EQ(grader.GetReferencePeakPenalty(0), -50);
    EXPECT_DOUBLE_EQ(grader.GetReferencePeakPenalty(1), -30);
    EXPECT_DOUBLE_EQ(grader.GetReferencePeakPenalty(2), -15);
}

TEST(PitchGrader, APeakSyllablePastTheLearnersSyllablesMarksNothing) {
    // The reference peaks on syllables 3, 4 and 5; the learner's last word has no syllable.
    auto reference = MakeSentence({150, 140, 130, 200, 185, 170});
    auto learner = MakeSentence({200, 185, 170, 150, 140, 130});
    std::vector<WordSpec> words;
    // The last word gets a start frame of 50 and no end, which leaves it without a syllable. The
    // other five keep their usual 10 frames.
    for (DWORD k = 0; k < 6; ++k) words.push_back({"LA", k < 5 ? std::vector<DWORD>{10 * k, 10 * k + 10} : std::vector<DWORD>{50}});
    // Replaces the alignment alone; the learner's utterance still holds six labelled vowels and
    // their pitch, so the two now disagree in number.
    learner->alignment = MakeAlignment(words, EnglishPhonemeSet(), 'i');
    CPitchGrader grader;
    ASSERT_EQ(grader.ComputePitchGrades(reference->utt, reference->alignment, learner->utt, learner->alignment), 0);
    // The third peak is still recorded at syllable 5 on the reference side. What is dropped is the
    // mark, since the learner has no syllable to carry it, and the marks on words 3 and 4 must not
    // suffer from that.
    EXPECT_EQ(grader.GetReferencePeakSyllable(2), 5);
    EXPECT_EQ(learner->alignment[3].GetWordGrade().GetPitchGrade(0), -50);
    EXPECT_EQ(learner->alignment[4].GetWordGrade().GetPitchGrade(0), -50);
}

// The curve is limited at both ends, with 0 for a clearly negative correlation and 100 already at
// 0.9. At 0.0 the formula gives about 20.17, which becomes 20.
TEST(PitchGrader, GlobalCorrelationScoreCurve) {
    EXPECT_EQ(CPitchGrader::ComputeGlobalCorrScoreBasedOnNormRawPitch(-0.5), 0u);
    EXPECT_EQ(CPitchGrader::ComputeGlobalCorrScoreBasedOnNormRawPitch(0.43), 80u);
    EXPECT_EQ(CPitchGrader::ComputeGlobalCorrScoreBasedOnNormRawPitch(0.9), 100u);
    EXPECT_EQ(CPitchGrader::ComputeGlobalCorrScoreBasedOnNormRawPitch(0.0), 20u);  // 31 x 0.229 / 0.352
    std::vector<double> without;
    // With three points a side, the expected result is a single 0.0 and not one value per omitted
    // syllable, even though the two series are identical.
    CPitchGrader::ComputeCorrWithoutOneSyllable({1, 2, 3}, {1, 2, 3}, without);
    EXPECT_EQ(without, std::vector<double>{0.0});
}

TEST(PitchGrader, JapaneseSentences) {
    // One syllable, the same pitch: grade and ending pitch 100 after the last-syllable bonus.
    {
        auto reference = MakeSentence({200});
        auto learner = MakeSentence({200});
        // Raises one raw value from 200 to 240 on both sides, so the raw pitch is not constant
        // within the syllable. The perceived pitch of that frame stays at 200, because it was
        // copied when the sentence was built.
        reference->utt.GetWaveFrame(3).SetPitch(240);
        learner->utt.GetWaveFrame(3).SetPitch(240);
        CPitchGrader grader;
        ASSERT_EQ(grader.ComputePitchGradesJP(reference->utt, reference->alignment, learner->utt, learner->alignment), 0);
        // The checks hold the word's grade within 0 to 100 and do not fix its exact value.
        EXPECT_GE(learner->alignment[0].GetWordGrade().GetPitchGrade(0), 0);
        EXPECT_LE(learner->alignment[0].GetWordGrade().GetPitchGrade(0), 100);
        // The only word is also the last one, so the ending pitch of the utterance must equal that
        // word's grade.
        EXPECT_EQ(learner->alignment.GetUtteranceGrade().GetPitchScoreDetails().GetEndingPitch(),
                  learner->alignment[0].GetWordGrade().GetPitchGrade(0));
    }
    // A learner word silent where the reference speaks: grade 0, remark "low".
    {
        auto reference = MakeSentence({200});
        auto learner = MakeSentence({0});
        // The silence is set as a flag on the learner's word, in addition to its pitch of 0, and
        // has to be in place before grading. The reference word is left unflagged.
        learner->alignment[0].SetSilentWord(true);
        CPitchGrader grader;
        grader.ComputePitchGradesJP(reference->utt, reference->alignment, learner->utt, learner->alignment);
        EXPECT_EQ(learner->alignment[0].GetWordGrade().GetPitchGrade(0), 0);
        EXPECT_EQ(learner->alignment[0].GetWordGrade().GetPitchRemark(0), W::PR_Low);
    }
}

TEST(PitchGrader, FaultyInputIsGradedWithoutFaults) {
    auto reference = MakeSentence({200, 180, 160});
    auto fewer = MakeSentence({200, 180});
    CPitchGrader grader;
    // Three words against two cannot be paired, and both gradings report this with -1. The same
    // grader is used again below, so a refused call must not spoil later ones.
    EXPECT_EQ(grader.ComputePitchGrades(reference->utt, reference->alignment, fewer->utt, fewer->alignment), -1);
    EXPECT_EQ(grader.ComputePitchGradesJP(reference->utt, reference->alignment, fewer->utt, fewer->alignment), -1);
    // Unset syllable starts, overlapping and reversed words, syllables past the recording.
    auto odd = MakeSentence({200, 180, 160});
    odd->alignment[0].SetSyllableStartPhoneme(0, CWordAlignment::kNoIndex);
    // Word 1 now starts at frame 5, inside word 0, which runs to frame 10. The next line moves the
    // end of word 2 to frame 900 in an utterance of 30 frames.
    odd->alignment[1].SetPhonemeStartFrame(0, 5);
    odd->alignment[2].SetPhonemeStartFrame(1, 900);
    EXPECT_EQ(grader.ComputePitchGrades(reference->utt, reference->alignment, odd->utt, odd->alignment), 0);
    EXPECT_EQ(grader.ComputePitchGradesJP(reference->utt, reference->alignment, odd->utt, odd->alignment), 0);
    // The damaged alignment is also passed as the reference, since the two sides are separate
    // inputs. In this part, the return value is what is checked, not the grades.
    EXPECT_EQ(grader.ComputePitchGradesJP(odd->utt, odd->alignment, reference->utt, reference->alignment), 0);
    // No words.
    auto none = MakeSentence({200});
    // The utterance keeps its one vowel while the alignment has no words. Equal word counts of
    // zero are accepted, so the result is 0 and not the -1 of a mismatch.
    none->alignment = MakeAlignment({}, EnglishPhonemeSet());
    EXPECT_EQ(grader.ComputePitchGrades(none->utt, none->alignment, none->utt, none->alignment), 0);
    EXPECT_EQ(grader.ComputePitchGradesJP(none->utt, none->alignment, none->utt, none->alignment), 0);
}
