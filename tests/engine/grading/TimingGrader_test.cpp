#include "engine/grading/TimingGrader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/grading/BreakpointCurve.h"
#include "engine/records/WordGrade.h"
#include "tests/engine/grading/GradingFixture.h"

using gradingfixture::MakeAlignment;
using gradingfixture::Pearson;
using gradingfixture::WordSpec;

namespace {

CWaveFrameDef FrameDef(DWORD samplesPerSecond, DWORD samplesBetweenFrames) {
    CWaveFrameDef def;
    def.SetNumSamplesPerSecond(samplesPerSecond);
    def.SetNumSamplesBetweenFrames(samplesBetweenFrames);
    return def;
}

const CWaveFrameDef kDef = FrameDef(22050, 220);


}  // namespace

TEST(BreakpointCurve, FirstIndexRuleAndEnds) {
    const double x[] = {1.0, 0.5, 0.5, 0.0};
    const double y[] = {100, 50, 30, 0};
    EXPECT_EQ(InterpolateBreakpoints(4, x, y, 1.0, 111, -1), 111);             // first index 0: above score
    EXPECT_DOUBLE_EQ(InterpolateBreakpoints(4, x, y, 0.75, 111, -1), 75);      // between 1.0 and 0.5
    EXPECT_DOUBLE_EQ(InterpolateBreakpoints(4, x, y, 0.5, 111, -1), 50);       // reaches 0.5 at index 1
    EXPECT_DOUBLE_EQ(InterpolateBreakpoints(4, x, y, 0.25, 111, -1), 15);      // (0, 0)-(0.5, 30)
    EXPECT_EQ(InterpolateBreakpoints(4, x, y, -0.1, 111, -1), -1);             // none: below score
    EXPECT_DOUBLE_EQ(InterpolateBreakpoints(4, x, y, 0.5, 111, -1, BreakpointAbove), 30);  // strict: index 3
}

TEST(TimingGrader, SpeechRateCountsSyllablesOverWordFramesAndLeavesOutTheLastWordFromThree) {
    // Word frames exclude the gaps: 20 + 30 (+ 40) frames, 1 + 2 (+ 3) syllables.
    const auto three = MakeAlignment({{"A", {0, 20}}, {"BB", {25, 40, 55}}, {"CCC", {60, 70, 80, 100}}});
    unsigned frames = 0, syllables = 0;
    EXPECT_DOUBLE_EQ(CTimingGrader::ComputeSpeechRate(22050, 220, three, false, frames, syllables),
                     3.0 * 22050 / (50.0 * 220));
    EXPECT_EQ(frames, 50u);
    EXPECT_EQ(syllables, 3u);
    EXPECT_DOUBLE_EQ(CTimingGrader::ComputeSpeechRate(22050, 220, three, true, frames, syllables),
                     6.0 * 22050 / (90.0 * 220));
    EXPECT_EQ(CTimingGrader::ComputeSpeechRate(0, 220, three, true, frames, syllables), 0.0);
    EXPECT_EQ(CTimingGrader::ComputeSpeechRate(22050, 0, three, true, frames, syllables), 0.0);
    EXPECT_EQ(CTimingGrader::ComputeSpeechRate(22050, 220, MakeAlignment({}), true, frames, syllables), 0.0);
}

TEST(TimingGrader, SpeechRateGradeFollowsTheCurveBelowTheThreshold) {
    // Two one-syllable words: the threshold is min(2.5, 0.9 x teacher rate) = 2.5 for a quick
    // teacher; the learner says 2 syllables in 100 frames of 8 samples, so rate = P / 400 and the
    // ratio to 2.5 is P / 1000.
    const auto reference = MakeAlignment({{"GO", {0, 10}}, {"NOW", {10, 20}}});
    struct Case {
        DWORD samplesPerSecond;
        int grade;
    } cases[] = {{1200, 100}, {1000, 100}, {850, 80}, {775, 65}, {500, 18}};
    for (const Case& c : cases) {
        auto learner = MakeAlignment({{"GO", {0, 50}}, {"NOW", {50, 100}}});
        CTimingGrader grader;
        ASSERT_EQ(grader.ComputeTimingGrade(FrameDef(c.samplesPerSecond, 8), reference, learner), 0);
        const auto& details = learner.GetUtteranceGrade().GetTimingScoreDetails();
        EXPECT_EQ(details.GetSpeechRateGrade(), c.grade) << "ratio " << c.samplesPerSecond / 1000.0;
        EXPECT_DOUBLE_EQ(grader.GetStudentSpeechRate(), 2.0 * c.samplesPerSecond / (100 * 8));
        EXPECT_DOUBLE_EQ(grader.GetTeacherSpeechRate(), 2.0 * c.samplesPerSecond / (20 * 8));
        EXPECT_DOUBLE_EQ(details.GetSpeechRate(), grader.GetStudentSpeechRate());
        EXPECT_EQ(details.GetNumSyllables(), 2u);
        EXPECT_EQ(details.GetNumSpeechFrames(), 100u);
    }
}

TEST(TimingGrader, SlowTeacherSetsTheThresholdAndThreeWordsUseTheHigherCap) {
    // Teacher at 2 syllables per second (3 words, last left out): threshold 1.8; a learner at 0.9
    // per second has ratio 0.5 and grade 18.
    const auto reference = MakeAlignment({{"A", {0, 100}}, {"B", {100, 200}}, {"C", {200, 201}}});
    auto slow = MakeAlignment({{"A", {0, 222}}, {"B", {222, 444}}, {"C", {444, 445}}});
    CTimingGrader grader;
    grader.ComputeTimingGrade(FrameDef(200, 1), reference, slow);
    EXPECT_DOUBLE_EQ(grader.GetTeacherSpeechRate(), 2.0);
    EXPECT_EQ(slow.GetUtteranceGrade().GetTimingScoreDetails().GetSpeechRateGrade(),
              static_cast<int>(20.0 * (2.0 * 200 / 444 / 1.8) / 0.55 + 0.5));
    // A fast teacher (7.5 per second): the cap is 3.5 with three words, so a learner at 3.0 per
    // second (ratio 0.857) loses points that the two-word cap of 2.5 would not take.
    const auto fast = MakeAlignment({{"A", {0, 10}}, {"B", {10, 20}}, {"C", {20, 21}}});
    auto learner = MakeAlignment({{"A", {0, 25}}, {"B", {25, 50}}, {"C", {50, 51}}});
    grader.ComputeTimingGrade(FrameDef(75, 1), fast, learner);
    EXPECT_DOUBLE_EQ(grader.GetStudentSpeechRate(), 3.0);
    EXPECT_EQ(learner.GetUtteranceGrade().GetTimingScoreDetails().GetSpeechRateGrade(),
              static_cast<int>(80 + (3.0 / 3.5 - 0.85) / 0.15 * 20 + 0.5));
}

// The same sentence said at another tempo, every syllable stretched alike (so the rhythm is the
// teacher's): brisk speech keeps its grade, speech half as fast again as the teacher's or slower
// than 90 % of it loses timing grade, and the further off the tempo the more it loses.
TEST(TimingGrader, SentenceSaidFarOffTheTeachersTempoLosesTimingGrade) {
    // Four words of two syllables, 60 frames each for the teacher; the last word is not counted.
    auto sentence = [](DWORD syllableFrames) {
        std::vector<WordSpec> words;
        DWORD at = 0;
        for (const char* text : {"OPEN", "WINDOW", "ORANGE", "TABLE"}) {
            words.push_back({text, {at, at + syllableFrames, at + 2 * syllableFrames}});
            at += 2 * syllableFrames + 5;
        }
        return MakeAlignment(words);
    };
    const auto reference = sentence(60);
    struct Case {
        DWORD syllableFrames;
        const char* tempo;  // the learner's rate against the teacher's
        int speechRateGrade;
        int timingGrade;
    } cases[] = {
        {60, "the teacher's", 100, 100},
        {48, "x1.25", 100, 100},
        {43, "x1.4", 100, 100},
        {40, "x1.5", 96, 98},   // 1.45 / 1.5 = 0.967
        {30, "x2", 55, 70},     // 1.45 / 2 = 0.725
        {86, "x0.7", 65, 77},   // 0.698 / 0.9 = 0.775
    };
    int previousTiming = 101;
    for (const Case& c : cases) {
        auto learner = sentence(c.syllableFrames);
        CTimingGrader grader;
        ASSERT_EQ(grader.ComputeTimingGrade(kDef, reference, learner), 0);
        const auto& grade = learner.GetUtteranceGrade();
        EXPECT_EQ(grade.GetTimingScoreDetails().GetRhythmGrade(), 100) << c.tempo;
        EXPECT_EQ(grade.GetTimingScoreDetails().GetSpeechRateGrade(), c.speechRateGrade) << c.tempo;
        EXPECT_EQ(grade.GetTimingGrade(), c.timingGrade) << c.tempo;
        if (c.syllableFrames <= 60) {  // ever faster: never a better grade
            EXPECT_LE(grade.GetTimingGrade(), previousTiming) << c.tempo;
            previousTiming = grade.GetTimingGrade();
        }
    }
}

TEST(TimingGrader, PausesAreCountedOnlyWhereTheReferenceHasNoReasonToPause) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        DWORD referenceGap, learnerGap;
        int pauseScore, pauseGrade;
        CTimingGrader::PauseType_t teacher, student;
    } cases[] = {
        {"short unnecessary", "CAT", "DOG", 7, 20, 90, 90, CTimingGrader::PT_None, CTimingGrader::PT_Short},
        {"long unnecessary", "CAT", "DOG", 7, 35, 70, 70, CTimingGrader::PT_None, CTimingGrader::PT_Long},
        {"under 20 frames", "CAT", "DOG", 0, 19, 100, 100, CTimingGrader::PT_None, CTimingGrader::PT_None},
        {"before WHICH", "CAT", "WHICH", 7, 20, 100, 100, CTimingGrader::PT_None, CTimingGrader::PT_Short},
        {"after a comma", "CAT,", "DOG", 7, 20, 100, 100, CTimingGrader::PT_None, CTimingGrader::PT_Short},
        {"before a quote", "CAT", "\"DOG", 7, 20, 100, 100, CTimingGrader::PT_None, CTimingGrader::PT_Short},
        {"lower-case which", "CAT", "which", 7, 20, 90, 90, CTimingGrader::PT_None, CTimingGrader::PT_Short},
        {"teacher pauses too", "CAT", "DOG", 8, 20, 100, 100, CTimingGrader::PT_Short, CTimingGrader::PT_Short},
        {"teacher long pause", "CAT", "DOG", 15, 40, 100, 100, CTimingGrader::PT_Long, CTimingGrader::PT_Long},
    };
    for (const Case& c : cases) {
        const auto reference = MakeAlignment({{c.first, {0, 30}}, {c.second, {30 + c.referenceGap, 60 + c.referenceGap}}});
        auto learner = MakeAlignment({{c.first, {0, 30}}, {c.second, {30 + c.learnerGap, 60 + c.learnerGap}}});
        CTimingGrader grader;
        grader.ComputeTimingGrade(kDef, reference, learner);
        EXPECT_EQ(learner[0].GetWordGrade().GetPauseScore(), c.pauseScore) << c.name;
        EXPECT_EQ(learner[1].GetWordGrade().GetPauseScore(), 100) << c.name;
        EXPECT_EQ(learner.GetUtteranceGrade().GetTimingScoreDetails().GetPauseGrade(), c.pauseGrade) << c.name;
        EXPECT_EQ(grader.GetTeacherPauseType(0), c.teacher) << c.name;
        EXPECT_EQ(grader.GetStudentPauseType(0), c.student) << c.name;
        EXPECT_EQ(grader.GetTeacherPauseType(1), CTimingGrader::PT_None) << c.name;
    }
}

TEST(TimingGrader, OneWordHasNoBoundaryAndTheLastWordCounts) {
    const auto reference = MakeAlignment({{"HELLO", {0, 10, 30}}});
    auto learner = MakeAlignment({{"HELLO", {5, 15, 35}}});
    CTimingGrader grader;
    // The pause tables start as "no pause"; boundaries past the tables read "no pause".
    EXPECT_EQ(grader.GetTeacherPauseType(0), CTimingGrader::PT_None);
    EXPECT_EQ(grader.GetStudentPauseType(99), CTimingGrader::PT_None);
    EXPECT_EQ(grader.GetStudentPauseType(100), CTimingGrader::PT_None);
    ASSERT_EQ(grader.ComputeTimingGrade(kDef, reference, learner), 0);
    EXPECT_EQ(learner[0].GetWordGrade().GetPauseScore(), 100);
    EXPECT_EQ(learner.GetUtteranceGrade().GetTimingScoreDetails().GetPauseGrade(), 100);
    EXPECT_EQ(learner.GetUtteranceGrade().GetTimingScoreDetails().GetNumSyllables(), 2u);
    EXPECT_EQ(grader.GetNumWordsGraded(), 1u);
}

TEST(TimingGrader, IdenticalTimingGetsFullGrades) {
    const std::vector<WordSpec> words = {
        {"PLEASE", {0, 25}}, {"OPEN", {30, 42, 60}}, {"THE", {60, 68}}, {"WINDOW", {80, 95, 120}}};
    const auto reference = MakeAlignment(words);
    auto learner = MakeAlignment(words);
    CTimingGrader grader;
    ASSERT_EQ(grader.ComputeTimingGrade(kDef, reference, learner), 0);
    const auto& grade = learner.GetUtteranceGrade();
    EXPECT_EQ(grade.GetTimingGrade(), 100);
    EXPECT_EQ(grade.GetTimingScoreDetails().GetRhythmGrade(), 100);
    EXPECT_EQ(grade.GetTimingScoreDetails().GetSpeechRateGrade(), 100);
    EXPECT_EQ(grade.GetTimingScoreDetails().GetPauseGrade(), 100);
    EXPECT_DOUBLE_EQ(grade.GetTimingScoreDetails().GetCorrelation(), 1.0);
    EXPECT_DOUBLE_EQ(grade.GetTimingScoreDetails().GetDistance(), 0.0);
    ASSERT_EQ(grader.GetNumSyllableRhythmData(), 4u);
    EXPECT_EQ(grader.GetSyllableRhythmData(1).m_nNumSyllables, 2u);
    EXPECT_EQ(grader.GetSyllableRhythmData(3).m_nWordRhythmScore, 100);
    // The longest syllable (25 frames, PLEASE) is 100 %; OPEN's 12 frames 48 %.
    EXPECT_EQ(learner[0].GetWordGrade().GetTeacherTimingPercent(0), 100);
    EXPECT_EQ(learner[1].GetWordGrade().GetStudentTimingPercent(0), 48);
    for (DWORD w = 0; w < 4; ++w)
        for (unsigned s = 0; s < learner[w].GetNumSyllables(); ++s)
            EXPECT_EQ(learner[w].GetWordGrade().GetTimingGrade(s), 100) << w << "/" << s;
}

TEST(TimingGrader, SyllableScoresByDirectionAgreement) {
    // 50 % against 20 % (difference 30): 85 when both sides fall from the syllable before, 75 when
    // the teacher rises (30 -> 50) while the learner falls (30 -> 20). The learner's syllable is
    // relatively shorter, so the timing grade is negative.
    struct Case {
        const char* name;
        std::vector<DWORD> reference, learner;
        unsigned last;
        int score;
    } cases[] = {
        {"agrees", {0, 20, 30}, {0, 50, 60}, 1, 85},
        {"disagrees", {0, 20, 32, 38, 48}, {0, 10, 16, 19, 21}, 3, 75},
    };
    for (const Case& c : cases) {
        const auto reference = MakeAlignment({{"WORD", c.reference}});
        auto learner = MakeAlignment({{"WORD", c.learner}});
        CTimingGrader grader;
        grader.ComputeSyllableRhythmScore(reference, learner);
        const CWordGrade& grade = learner[0].GetWordGrade();
        EXPECT_EQ(grade.GetTeacherTimingPercent(c.last), 50) << c.name;
        EXPECT_EQ(grade.GetStudentTimingPercent(c.last), 20) << c.name;
        EXPECT_EQ(grade.GetTimingGrade(c.last), -c.score) << c.name;
        EXPECT_EQ(grader.GetSyllableRhythmData(0).m_RhythmScore[c.last], c.score) << c.name;
        EXPECT_EQ(grader.GetSyllableRhythmData(0).m_DirectionAgrees[c.last], c.score == 85) << c.name;
    }
}

TEST(TimingGrader, PausePenaltyAndRhythmMakeTheSentenceGrade) {
    // One unnecessary long pause (40 frames) and one short (25): penalty 10 + 30 = 40. The learner
    // keeps the speech rate (grade 100) and the syllable percents 100, 60, 40 but makes the last
    // syllable 40 % where the teacher's is 76 %: 36 apart against the teacher's direction, score
    // 60, so the rhythm is (100 + 100 + 100 + 60) / 4 = 90 and the grade 90 - (2 x 40) / 3 = 64.
    const auto reference =
        MakeAlignment({{"ONE", {0, 50}}, {"TWO", {52, 82}}, {"THREE", {84, 104}}, {"FOUR", {106, 144}}});
    auto learner = MakeAlignment({{"ONE", {0, 50}}, {"TWO", {90, 120}}, {"THREE", {145, 165}}, {"FOUR", {167, 187}}});
    CTimingGrader grader;
    grader.ComputeTimingGrade(kDef, reference, learner);
    const auto& grade = learner.GetUtteranceGrade();
    EXPECT_EQ(grade.GetTimingScoreDetails().GetPauseGrade(), 60);
    EXPECT_EQ(grade.GetTimingScoreDetails().GetSpeechRateGrade(), 100);
    EXPECT_EQ(grade.GetTimingScoreDetails().GetRhythmGrade(), 90);
    EXPECT_EQ(learner[0].GetWordGrade().GetPauseScore(), 70);
    EXPECT_EQ(learner[1].GetWordGrade().GetPauseScore(), 90);
    EXPECT_EQ(learner[2].GetWordGrade().GetPauseScore(), 100);
    EXPECT_EQ(learner[3].GetWordGrade().GetTimingGrade(0), -60);
    EXPECT_EQ(grade.GetTimingGrade(), 64);
}

TEST(TimingGrader, LearnerWithoutSyllableLengthIsNotGraded) {
    const auto reference = MakeAlignment({{"HELLO", {0, 10, 30}}, {"THERE", {30, 50}}});
    auto learner = MakeAlignment({{"HELLO", {40, 40, 40}}, {"THERE", {40, 40}}});
    CTimingGrader grader;
    grader.ComputeTimingGrade(kDef, reference, learner);
    EXPECT_EQ(learner.GetUtteranceGrade().GetTimingScoreDetails().GetRhythmGrade(), -1000);
    EXPECT_EQ(learner.GetUtteranceGrade().GetTimingGrade(), 0);
    EXPECT_EQ(learner[0].GetWordGrade().GetTimingGrade(1), -1000);
    EXPECT_EQ(learner[1].GetWordGrade().GetTimingGrade(0), -1000);
    // Word-wise teacher percents: HELLO 30 frames over the longest syllable (20).
    EXPECT_EQ(learner[0].GetWordGrade().GetTeacherTimingPercent(0), 150);
    EXPECT_EQ(learner[0].GetWordGrade().GetStudentTimingPercent(0), 0);
}

TEST(TimingGrader, ReferenceWithoutSyllableLengthGivesFullRhythm) {
    const auto reference = MakeAlignment({{"HELLO", {0, 0, 0}}});
    auto learner = MakeAlignment({{"HELLO", {0, 10, 30}}});
    CTimingGrader grader;
    EXPECT_EQ(grader.ComputeSyllableRhythmScore(reference, learner), 100);
    EXPECT_EQ(learner[0].GetWordGrade().GetTimingGrade(0), 100);
    EXPECT_EQ(learner[0].GetWordGrade().GetStudentTimingPercent(1), 150);
    EXPECT_EQ(grader.GetNumSyllableRhythmData(), 0u);
}

TEST(TimingGrader, AgreementDetailsMatchAnIndependentComputation) {
    const auto reference = MakeAlignment({{"A", {0, 20, 30}}, {"B", {30, 45}}, {"C", {50, 55, 70}}});
    auto learner = MakeAlignment({{"A", {0, 10, 30}}, {"B", {30, 50}}, {"C", {52, 60, 64}}});
    CTimingGrader grader;
    grader.ComputeTimingGrade(kDef, reference, learner);
    // Longest syllables: reference 20, learner 20 frames.
    const std::vector<double> teacher = {1.00, 0.50, 0.75, 0.25, 0.75};
    const std::vector<double> student = {0.50, 1.00, 1.00, 0.40, 0.20};
    double squares = 0;
    for (std::size_t i = 0; i < teacher.size(); ++i) squares += (teacher[i] - student[i]) * (teacher[i] - student[i]);
    const auto& details = learner.GetUtteranceGrade().GetTimingScoreDetails();
    EXPECT_NEAR(details.GetCorrelation(), Pearson(teacher, student), 1e-12);
    EXPECT_NEAR(details.GetDistance(), std::sqrt(squares) / 5, 1e-12);
}

TEST(TimingGrader, FaultyAlignmentsAreGradedWithoutFaults) {
    const auto reference = MakeAlignment({{"ONE", {0, 20}}, {"TWO", {22, 40, 60}}});
    // Different word counts: -1 and nothing written.
    auto fewer = MakeAlignment({{"ONE", {0, 20}}});
    CTimingGrader grader;
    EXPECT_EQ(grader.ComputeTimingGrade(kDef, reference, fewer), -1);
    EXPECT_EQ(fewer[0].GetWordGrade().GetPauseScore(), 0);
    EXPECT_EQ(grader.GetNumWordsGraded(), 0u);
    // Overlapping words: the gap is 0, not a wrapped long pause.
    auto overlapping = MakeAlignment({{"ONE", {0, 30}}, {"TWO", {10, 40, 60}}});
    EXPECT_EQ(grader.ComputeTimingGrade(kDef, reference, overlapping), 0);
    EXPECT_EQ(overlapping.GetUtteranceGrade().GetTimingScoreDetails().GetPauseGrade(), 100);
    EXPECT_EQ(grader.GetStudentPauseType(0), CTimingGrader::PT_None);
    // An unset syllable start: that syllable (and the one before it) lasts 0 frames.
    auto unset = MakeAlignment({{"ONE", {0, 20}}, {"TWO", {22, 40, 60}}});
    unset[1].SetSyllableStartPhoneme(1, CWordAlignment::kNoIndex);
    EXPECT_EQ(grader.ComputeTimingGrade(kDef, reference, unset), 0);
    EXPECT_EQ(unset[1].GetWordGrade().GetTimingGrade(1), -1000);
    // Reversed phoneme frames inside a word count as 0 frames.
    auto reversed = MakeAlignment({{"ONE", {20, 0}}, {"TWO", {22, 40, 60}}});
    EXPECT_EQ(grader.ComputeTimingGrade(kDef, reference, reversed), 0);
    EXPECT_EQ(reversed[0].GetWordGrade().GetTimingGrade(0), -1000);
    // A learner word grade without syllables is left alone.
    auto ungraded = MakeAlignment({{"ONE", {0, 20}}, {"TWO", {22, 40, 60}}});
    ungraded[1].GetWordGrade().Init(0, 0);
    EXPECT_EQ(grader.ComputeTimingGrade(kDef, reference, ungraded), 0);
    EXPECT_FALSE(ungraded[1].GetWordGrade().HasGrades());
}
