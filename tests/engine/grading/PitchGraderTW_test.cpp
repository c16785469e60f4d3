/*
 * Checks the tone grading of a learner's sentence against a teacher's, first in its separate steps
 * and then as a whole through GradeRecords. The step tests feed in made-up match scores, syllable
 * grades and word positions. The whole-sentence tests build pitch tracks of 20 frames, wrap each
 * in a tone record, and tie words to records by index. GradeRecords takes the expected tones from
 * the teacher, writes them into the learner's records, and puts grades into the learner's words
 * and utterance.
 */
#include "engine/grading/PitchGraderTW.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/frontend/WaveFrame.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordAlignInfo.h"
#include "engine/records/WordGrade.h"
#include "tests/engine/grading/GradingFixture.h"

using gradingfixture::MakeAlignment;
using W = CWordGrade;

namespace {

// A tone record whose five match records carry the given scores and remarks equal to the tone.
CToneInformation ToneScores(int t0, int t1, int t2, int t3, int t4) {
    CToneInformation info;
    const int scores[5] = {t0, t1, t2, t3, t4};
    for (int t = 0; t < 5; ++t) {
        info.GetMatchToneInfo(t)->m_nScore = scores[t];
        // The remark is the tone number plus ten, so a remark of 12 in a result shows that the
        // record of tone 2 was chosen.
        info.GetMatchToneInfo(t)->m_nRemark = t + 10;
    }
    return info;
}

TEST(PitchGraderTW, CompareToneInfoChoosesTheTone) {
    struct Case {
        const char* name;
        int target;
        CToneInformation reference, learner;
        int grade, remark;
    };
    // In the first case tone 0 differs, 0 against 90, and still the grade is full: only tones 1 to
    // 4 are compared. In the second the teacher has 60 for the target but 80 for tone 2, so the
    // learner's 90 there replaces the 30. With 76 for the target the teacher's tone holds and the
    // learner keeps the 30.
    const Case cases[] = {
        // Equal scores for tones 1-4: full grade whatever the target's score.
        {"equal scores", 3, ToneScores(0, 10, 20, 30, 40), ToneScores(90, 10, 20, 30, 40), 100, W::PR_Ok},
        // The teacher's own tone 3 is weak while tone 2 is strong: the learner's better tone 2 stands.
        {"weak teacher tone", 3, ToneScores(0, 0, 80, 60, 0), ToneScores(0, 0, 90, 30, 0), 90, 12},
        // A strong teacher tone is taken as it is.
        {"strong teacher tone", 3, ToneScores(0, 0, 80, 76, 0), ToneScores(0, 0, 90, 30, 0), 30, 13},
        // Without a better learner score the target stays.
        {"no better tone", 4, ToneScores(0, 0, 0, 0, 50), ToneScores(0, 0, 0, 0, 20), 20, 14},
    };
    for (const Case& c : cases) {
        W grade;
        grade.Init(1, 1);
        CPitchGraderTW::CompareToneInfo(c.target, grade, 0, c.reference, c.learner);
        EXPECT_EQ(grade.GetPitchGrade(0), c.grade) << c.name;
        EXPECT_EQ(grade.GetPitchRemark(0), c.remark) << c.name;
    }
}

TEST(PitchGraderTW, ExpectedToneOutsideTheFiveIndexesNothing) {
    // The learner's scores are 5 to 9, so a grade copied from any match record would differ from
    // the negative zero expected here. A target of -1 is also what the learner's records below
    // hold before grading.
    for (int target : {-1, 5, 9}) {
        W grade;
        grade.Init(1, 1);
        CPitchGraderTW::CompareToneInfo(target, grade, 0, ToneScores(0, 1, 2, 3, 4),
                                        ToneScores(5, 6, 7, 8, 9));
        EXPECT_EQ(grade.GetPitchGrade(0), W::GetNegativeZero()) << target;
    }
}

TEST(PitchGraderTW, SentenceDeductions) {
    struct Case {
        std::vector<int> grades;
        int words;
        int expected;
    };
    // The grade is the sum divided by the number of words, less a deduction for each weak
    // syllable. A 60 deducts 50 and a 40 deducts 100, each divided by twice the number of words:
    // with four grades of 100 and one of 40, the mean 88 loses 100 / 10. A grade of 90 deducts
    // nothing, so over two words it gives 90 / 2 = 45. No words at all must give 0 without
    // dividing.
    const Case cases[] = {
        {{60}, 1, 35},                      // one word: a 60 loses 50 / 2
        {{60, 60, 60, 60, 60}, 5, 35},      // five words weigh 10: 60 - 5 x 5
        {{100, 100, 100, 100, 40}, 5, 78},  // 88 - 10
        {{-1000, 100}, 2, 25},              // a missing grade counts 0 and deducts 25
        {{150}, 1, 100},                    // clamped to 100
        {{}, 0, 0},
        {{90}, 2, 45},  // a word without syllables adds nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPitchGraderTW::ComputeSentencePitchGrade(c.grades, c.words), c.expected) << c.expected;
}

TEST(PitchGraderTW, PitchLevelPresetsFavourEarlyWords) {
    const int expected[6] = {3, 3, 2, 1, 1, 0};
    for (int w = 0; w < 6; ++w) EXPECT_EQ(CPitchGraderTW::GetPitchLevelPreset(w, 6), expected[w]) << w;
    // The level depends on the sentence length as well as the position: index 5 gets 0 among six
    // words but 1 among eight.
    EXPECT_EQ(CPitchGraderTW::GetPitchLevelPreset(6, 8), 0);
    EXPECT_EQ(CPitchGraderTW::GetPitchLevelPreset(5, 8), 1);
}

// One word of one syllable per pitch track; the records carry the expected tones.
struct ToneSentence {
    CWordAlignInfoArray records;
    CUtteranceAlignment alignment;
};

CToneInformation Track(unsigned from, unsigned to, int expectedTone) {
    std::vector<CWaveFrame> frames(20);
    // The pitch runs in a straight line from the first value at frame 0 to the last at frame 19,
    // and adding 0.5 rounds it. The conversion to double comes before the subtraction because a
    // falling track such as 80 to 30 would wrap around in unsigned arithmetic.
    for (unsigned k = 0; k < 20; ++k)
        frames[k].SetTonePitch(static_cast<DWORD>(from + (static_cast<double>(to) - from) * k / 19.0 + 0.5));
    CToneSegmentInformation seg;
    // Has to run before the segment is added to the tone record, which receives a copy of it.
    seg.ComputeInformation(frames.data(), CToneSegmentRange(0, 20), 20, 0);
    CToneInformation info;
    info.SetNumFinalFrames(20);
    info.SetSylEndFrame(20);
    // Ratios of 1.0 make the syllable as long as its neighbours.
    info.SetCurToPrevDurRatio(1.0);
    info.SetCurToNextDurRatio(1.0);
    info.GetSegmentInfoVector().push_back(seg);
    info.SetExpectedTone(expectedTone);
    return info;
}

ToneSentence MakeToneSentence(const std::vector<CToneInformation>& syllables) {
    ToneSentence s;
    std::vector<gradingfixture::WordSpec> words;
    // Words follow each other without gaps: word 1 covers frames 20 to 40.
    for (DWORD w = 0; w < syllables.size(); ++w) words.push_back({"w", {w * 20, w * 20 + 20}});
    s.alignment = MakeAlignment(words);
    s.records.SetNumWordAlignInfo(static_cast<DWORD>(syllables.size()));
    for (DWORD w = 0; w < syllables.size(); ++w) {
        s.records[w].SetPronunciationSelected(0);
        s.records[w].GetWordToneInfo().push_back(syllables[w]);
        // The end index is one past the last record, so each word owns exactly one.
        s.alignment[w].SetWordAlignInfoStartIndex(static_cast<int>(w));
        s.alignment[w].SetWordAlignInfoEndIndex(static_cast<int>(w + 1));
    }
    return s;
}

TEST(PitchGraderTW, GradesTheLearnerAgainstAnUnmatchedReferenceWithoutTouchingIt) {
    const ToneSentence reference = MakeToneSentence({Track(80, 30, 4), Track(30, 70, 2)});
    // The learner's tones start at -1, so the values found after grading can only come from the
    // teacher's records.
    ToneSentence learner = MakeToneSentence({Track(85, 35, -1), Track(30, 75, -1)});
    CPitchGraderTW grader;
    ASSERT_EQ(grader.GradeRecords(reference.records, reference.alignment, learner.records, learner.alignment),
              0);

    // The reference's match records are still unmatched.
    EXPECT_EQ(reference.records[0].GetWordToneInfo()[0].GetMatchTone1Info().m_nReason, 3);
    // The learner's falls and rises carry the teacher's tones.
    EXPECT_EQ(learner.records[0].GetWordToneInfo()[0].GetExpectedTone(), 4);
    EXPECT_EQ(learner.records[1].GetWordToneInfo()[0].GetExpectedTone(), 2);
    // The fall from 85 to 35 lies 5 above the teacher's 80 to 30 and still earns full marks.
    EXPECT_EQ(learner.alignment[0].GetWordGrade().GetPitchGrade(0), 100);
    EXPECT_EQ(learner.alignment[1].GetWordGrade().GetPitchGrade(0), 100);
    EXPECT_EQ(learner.alignment.GetUtteranceGrade().GetPitchGrade(), 100);
}

TEST(PitchGraderTW, WrongToneScoresLow) {
    const ToneSentence reference = MakeToneSentence({Track(80, 30, 4)});
    ToneSentence learner = MakeToneSentence({Track(30, 75, -1)});  // rises where the teacher falls
    CPitchGraderTW grader;
    ASSERT_EQ(grader.GradeRecords(reference.records, reference.alignment, learner.records, learner.alignment),
              0);
    EXPECT_EQ(learner.alignment[0].GetWordGrade().GetPitchGrade(0), 0);
    EXPECT_EQ(learner.alignment[0].GetWordGrade().GetPitchRemark(0), W::PR_ShouldFall);
    // The mean is already 0; a deduction must not push the sentence grade below it.
    EXPECT_EQ(learner.alignment.GetUtteranceGrade().GetPitchGrade(), 0);
}

TEST(PitchGraderTW, DifferentWordCountsWriteNothing) {
    const ToneSentence reference = MakeToneSentence({Track(80, 30, 4), Track(30, 70, 2)});
    ToneSentence learner = MakeToneSentence({Track(85, 35, -1)});
    // A marker set before the call, so that any write to the grade would show.
    learner.alignment[0].GetWordGrade().SetPitchGrade(0, 42);
    CPitchGraderTW grader;
    EXPECT_EQ(grader.GradeRecords(reference.records, reference.alignment, learner.records, learner.alignment),
              -3);
    EXPECT_EQ(learner.alignment[0].GetWordGrade().GetPitchGrade(0), 42);
    // The tones are not copied either, so the word counts are compared before the learner's
    // records are changed.
    EXPECT_EQ(learner.records[0].GetWordToneInfo()[0].GetExpectedTone(), -1);
}

}  // namespace
