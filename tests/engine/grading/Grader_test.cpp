// The language graders: the sentence and single-word rules on hand-set values, and whole gradings
// of espeak-ng speech (one voice as the reference, another as the learner).
#include "engine/grading/Grader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioWave.h"
#include "engine/analysis/Utterance.h"
#include "engine/grading/GraderJP.h"
#include "engine/grading/GraderTW.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/UtteranceGrade.h"
#include "engine/records/WordAlignInfo.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/engine/grading/GradingFixture.h"

using namespace analysisfixture;

namespace {

// The utterance sits behind a unique_ptr, so its address stays the same when an Analysed is
// returned or moved. A grading takes both parts of one speech: the utterance, and the alignment
// into which the graders write their results.
struct Analysed {
    std::unique_ptr<CUtterance> utt = std::make_unique<CUtterance>();
    CUtteranceAlignment alignment;
};

// Synthesises text with the default variant of Speech and analyses it against that same text and
// its dictionary, under the teacher options. The vocabulary tests also use it for the free
// learner, which is analysed without a reference utterance. The checks are EXPECT because gtest's
// ASSERT macros need a void function; after a failure here the test is marked failed but runs on.
Analysed Reference(const Language& language, const std::string& text) {
    const std::vector<short>& speech = Speech(language, text, 140);
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    options.bViterbiSummary = true;
    Analysed out;
    EXPECT_EQ(out.utt->AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                        Database(language), Sentence(language, text).GetString(),
                                        Dictionary(language), options),
              0)
        << text;
    EXPECT_TRUE(out.utt->GetAlignment(out.alignment));
    return out;
}

// Passes the reference utterance where Reference passes text and dictionary, so the learner is
// analysed against what the reference said, not against spoken. That is how a mispronunciation is
// made: spoken goes only to the synthesiser and the failure message. The reference must therefore
// have been analysed first.
Analysed Learner(const Language& language, CUtterance& reference, const std::string& spoken,
                 const std::string& variant = "+m3") {
    const std::vector<short>& speech = Speech(language, spoken, 140, variant);
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetStudentDefaultUttOptions(options);
    options.bViterbiSummary = true;
    Analysed out;
    EXPECT_EQ(out.utt->AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, reference,
                                        options, true),
              0)
        << spoken;
    EXPECT_TRUE(out.utt->GetAlignment(out.alignment));
    return out;
}

// The defaulted comparison lets one EXPECT_EQ cover all five grades. Grades fills the struct by
// position, so the order of these fields and of its return list must change together.
struct SentenceGrades {
    int overall, pronunciation, pitch, intensity, timing;
    bool operator==(const SentenceGrades&) const = default;
};

SentenceGrades Grades(const CUtteranceAlignment& alignment) {
    const CUtteranceGrade& g = alignment.GetUtteranceGrade();
    return {g.GetOverallGrade(), g.GetPronunciationGrade(), g.GetPitchGrade(), g.GetIntensityGrade(),
            g.GetTimingGrade()};
}

// Joins the phoneme grades of all words into one list in word order, so word borders are lost: for
// kSentence the last two entries belong to "tea".
std::vector<int> PhonemeGrades(const CUtteranceAlignment& alignment) {
    std::vector<int> out;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        const CWordGrade& grade = alignment[w].GetWordGrade();
        for (unsigned p = 0; p < grade.GetNumPhonemes(); ++p) out.push_back(grade.GetPronunciationGrade(p));
    }
    return out;
}

// The speech tests count on this text having seven words with "tea" last: they expect 7 word
// alignments and find "tea" at index 6.
const std::string kSentence = "I would like a cup of tea";

}  // namespace

TEST(Grader, WeightsAsBuilt) {
    const CGrader en;
    const CGraderTW tw;
    const CGraderJP jp;
    const CGraderBase* graders[] = {&en, &tw, &jp};
    // Rows follow graders; columns are pronunciation, pitch, intensity and timing. Each row sums
    // to 1, so four grades of 100 make 100 overall. CGraderTW puts 0.1 more on pitch and 0.1 less
    // on timing than the other two.
    const double expected[3][4] = {{0.5, 0.2, 0.1, 0.2}, {0.5, 0.3, 0.1, 0.1}, {0.5, 0.2, 0.1, 0.2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(graders[i]->GetPronunciationWeight(), expected[i][0]) << i;
        EXPECT_EQ(graders[i]->GetPitchWeight(), expected[i][1]) << i;
        EXPECT_EQ(graders[i]->GetIntensityWeight(), expected[i][2]) << i;
        EXPECT_EQ(graders[i]->GetTimingWeight(), expected[i][3]) << i;
    }
    // The two maps are separate: 'i' has 21 in one and 16 in the other. A key that a map lacks
    // reads -1, which is a marker and not a limit.
    EXPECT_EQ(en.GetSentenceEnergyLimit('i'), 21);
    EXPECT_EQ(en.GetVocabEnergyLimit('i'), 16);
    EXPECT_EQ(en.GetSentenceEnergyLimit('N'), 7);
    EXPECT_EQ(en.GetVocabEnergyLimit('N'), -1);  // only the sentence map has it
}

TEST(Grader, NoLearnerWordsGradesAllZero) {
    CUtterance reference, learner, freeLearner;
    CUtteranceAlignment referenceAlignment, learnerAlignment;
    // Stale grades that the first call has to clear. With an untouched alignment, the zeros below
    // could not be told from grades that were never written.
    learnerAlignment.GetUtteranceGrade().SetOverallGrade(77);
    learnerAlignment.GetUtteranceGrade().SetPitchGrade(55);
    CGrader en;
    CGraderTW tw;
    CGraderJP jp;
    for (CGraderBase* grader : std::initializer_list<CGraderBase*>{&en, &tw, &jp}) {
        // A learner without words is not an error: the call returns true and reports the result as
        // five zeros.
        EXPECT_TRUE(grader->ComputeGrades(reference, referenceAlignment, learner, learnerAlignment));
        EXPECT_EQ(Grades(learnerAlignment), (SentenceGrades{0, 0, 0, 0, 0}));
        EXPECT_TRUE(
            grader->ComputeVocabGrades(reference, referenceAlignment, learner, learnerAlignment, freeLearner));
        EXPECT_EQ(Grades(learnerAlignment), (SentenceGrades{0, 0, 0, 0, 0}));
    }
}

// ApplyVocabRules is called directly, without speech. Vowel penalty: 30 x 2 / 4 = 15 at three
// syllables, so 80 becomes 65, and the overall is 65 x 0.8 + 0.4 x 0.5 x 80 = 68. The wrong-word
// cap also holds after mixing: at two syllables 33 x 0.9 + 0.1 x 100 = 39.7 would pass it, yet the
// overall is 33. The long words of 6 and 8 syllables are not capped; there the flag only stops the
// rounding up, and halving 45 gives 22.5, rounded to 23.
TEST(Grader, VocabularyRules) {
    struct Case {
        const char* what;
        int base, vowelPenalty, logProbPenalty;
        bool wrongWord;
        unsigned syllables;
        int others;  // the pitch, intensity and timing grades
        int pronunciation, overall;
    };
    // With n syllables the others weigh 0.2 (n - 1) x 0.5 x others and the pronunciation
    // 1 - 0.1 (n - 1) of itself; from 6 syllables on the pronunciation counts half.
    const Case cases[] = {
        {"one syllable: pronunciation alone", 83, 0, 0, false, 1, 50, 83, 83},
        {"45 rounds up to 50", 45, 0, 0, false, 1, 50, 50, 50},
        {"55 rounds up to 60", 55, 0, 0, false, 1, 50, 60, 60},
        {"39 stays", 39, 0, 0, false, 1, 50, 39, 39},
        {"45 rounds up in a long word", 45, 0, 0, false, 6, 0, 50, 25},
        {"45 stays with the wrong-word flag", 45, 0, 0, true, 6, 0, 45, 23},
        {"55 stays with the wrong-word flag", 55, 0, 0, true, 8, 0, 55, 28},
        {"wrong word caps at 33", 90, 0, 0, true, 1, 50, 33, 33},
        {"wrong word caps a long word too", 55, 0, 0, true, 2, 100, 33, 33},
        {"log-prob penalty below 20 gives 20", 50, 0, 40, false, 1, 50, 20, 20},
        {"log-prob penalty, no rounding up", 70, 0, 15, false, 1, 50, 55, 55},
        {"vowel penalty weighs 2 / (n + 1)", 80, 30, 0, false, 3, 80, 65, 68},
        {"two syllables mix the other grades", 90, 0, 0, false, 2, 80, 90, 89},
    };
    const CGrader grader;
    for (const Case& c : cases) {
        CUtteranceGrade sentence;
        // The pitch, intensity and timing grades are input to the rules and must be in place
        // before the call; pronunciation and overall are output and start at 0.
        sentence.SetZeroScores();
        sentence.SetPitchGrade(c.others);
        sentence.SetIntensityGrade(c.others);
        sentence.SetTimingGrade(c.others);
        grader.ApplyVocabRules(c.base, c.vowelPenalty, c.logProbPenalty, c.wrongWord, c.syllables, sentence);
        EXPECT_EQ(sentence.GetPronunciationGrade(), c.pronunciation) << c.what;
        EXPECT_EQ(sentence.GetOverallGrade(), c.overall) << c.what;
        // With one syllable the rules replace the three grades by 100, although 50 went in. With
        // more syllables they leave them as they were.
        const int others = c.syllables == 1 ? 100 : c.others;
        EXPECT_EQ(sentence.GetPitchGrade(), others) << c.what;
        EXPECT_EQ(sentence.GetIntensityGrade(), others) << c.what;
        EXPECT_EQ(sentence.GetTimingGrade(), others) << c.what;
    }
}

// The return codes tell the failures apart: -1 for a null path, -2 for a file that is not there,
// -3 for content without four finite numbers, and 0 for success.
TEST(Grader, InitReadsFourFiniteWeightsOrKeepsThem) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kelo-grader-init";
    std::filesystem::create_directories(dir);
    // The ofstream is a temporary, so its destructor has flushed and closed the file before the
    // path is returned and Init reads it.
    auto write = [&](const char* name, const char* text) {
        std::ofstream((dir / name).string()) << text;
        return (dir / name).string();
    };
    CGrader grader;
    EXPECT_EQ(grader.Init(nullptr), -1);
    EXPECT_EQ(grader.Init((dir / "missing").string().c_str()), -2);
    // A short file or a value that is not a finite number leaves every weight as it was.
    EXPECT_EQ(grader.Init(write("short", "0.9 0.05").c_str()), -3);
    // Both bad files start with a valid number other than the built-in 0.5. A reader that stored
    // each value as it came would leave 0.9 or 0.4 behind and fail the checks below, so all four
    // must be read before one is stored.
    EXPECT_EQ(grader.Init(write("nan", "0.4 nan 0.2 0.1").c_str()), -3);
    EXPECT_EQ(grader.GetPronunciationWeight(), 0.5);
    EXPECT_EQ(grader.GetPitchWeight(), 0.2);
    // Spaces and CRLF line ends both separate the numbers. Their order is pronunciation, pitch,
    // intensity, timing.
    EXPECT_EQ(grader.Init(write("ok", "0.4 0.3\r\n0.2 0.1\r\n").c_str()), 0);
    EXPECT_EQ(grader.GetPronunciationWeight(), 0.4);
    EXPECT_EQ(grader.GetPitchWeight(), 0.3);
    EXPECT_EQ(grader.GetIntensityWeight(), 0.2);
    EXPECT_EQ(grader.GetTimingWeight(), 0.1);
    std::filesystem::remove_all(dir);
}

TEST(GraderSpeech, AnotherVoiceGradesWellAndAWrongVowelLower) {
    Analysed reference = Reference(kEnglish, kSentence);
    Analysed same = Learner(kEnglish, *reference.utt, kSentence);
    // espeak-ng reads text in double square brackets as phonemes, so only the last word changes:
    // the t is followed by another vowel than in "tea".
    Analysed wrong = Learner(kEnglish, *reference.utt, "I would like a cup of [[t'A:]]");
    CGrader grader;
    ASSERT_TRUE(grader.ComputeGrades(*reference.utt, reference.alignment, *same.utt, same.alignment));
    ASSERT_TRUE(grader.ComputeGrades(*reference.utt, reference.alignment, *wrong.utt, wrong.alignment));
    const SentenceGrades good = Grades(same.alignment), bad = Grades(wrong.alignment);
    EXPECT_GE(good.pronunciation, 70);
    EXPECT_GE(good.overall, 60);
    EXPECT_LT(bad.pronunciation, good.pronunciation);
    EXPECT_LT(bad.overall, good.overall);
    // Every word got its grades; "tea" (the last word) lost most.
    ASSERT_EQ(same.alignment.GetNumWordAlignments(), 7u);
    const CWordGrade& goodTea = same.alignment[6].GetWordGrade();
    const CWordGrade& badTea = wrong.alignment[6].GetWordGrade();
    ASSERT_EQ(goodTea.GetNumPhonemes(), 2u);
    // Phoneme 1 is the vowel, the sound that was changed. It must lose more than 20 points, for
    // example from 90 to 69 or less, so a small variation in the grade is not enough.
    EXPECT_LT(badTea.GetPronunciationGrade(1), goodTea.GetPronunciationGrade(1) - 20);
    // The overall grade is the weighted sum of the four.
    EXPECT_NEAR(good.overall, 0.5 * good.pronunciation + 0.2 * good.pitch + 0.1 * good.intensity + 0.2 * good.timing,
                0.51);
    // A copy grades alike, and the wave form grades as the plain form.
    CGrader copy(grader);
    // A fresh analysis of the same speech is needed, since same.alignment already holds its grades
    // and would match without being graded again.
    Analysed again = Learner(kEnglish, *reference.utt, kSentence);
    // Both waves stay as constructed, with no audio loaded, so the equal grades below come from
    // the utterances and alignments.
    COAudioWave referenceWave, learnerWave;
    ASSERT_TRUE(copy.ComputeGrades(referenceWave, *reference.utt, reference.alignment, learnerWave, *again.utt,
                                   again.alignment));
    EXPECT_EQ(Grades(again.alignment), good);
    EXPECT_EQ(PhonemeGrades(again.alignment), PhonemeGrades(same.alignment));
}

TEST(GraderSpeech, OneSyllableWordIsGradedByItsPronunciation) {
    Analysed reference = Reference(kEnglish, "cat");
    Analysed learner = Learner(kEnglish, *reference.utt, "cat");
    // Unlike learner, this one is analysed from the text alone, with no reference utterance to
    // lean on.
    Analysed freeLearner = Reference(kEnglish, "cat");
    CGrader grader;
    ASSERT_TRUE(grader.ComputeVocabGrades(*reference.utt, reference.alignment, *learner.utt, learner.alignment,
                                          *freeLearner.utt));
    const SentenceGrades g = Grades(learner.alignment);
    EXPECT_EQ(g.overall, g.pronunciation);
    EXPECT_EQ(g.pitch, 100);
    EXPECT_EQ(g.intensity, 100);
    EXPECT_EQ(g.timing, 100);
    EXPECT_GE(g.pronunciation, 20);
}

TEST(GraderSpeech, MandarinAndJapaneseVocabularyRequestsGradeAsSentences) {
    struct Case {
        const Language* language;
        const char* text;
    };
    const Case cases[] = {{&kMandarin, "今天天氣很好"}, {&kJapanese, "今日はいい天気です"}};
    for (const Case& c : cases) {
        Analysed reference = Reference(*c.language, c.text);
        Analysed plain = Learner(*c.language, *reference.utt, c.text);
        // The same speech is analysed a second time so that each grading writes into an alignment
        // of its own and the two results can be compared.
        Analysed vocab = Learner(*c.language, *reference.utt, c.text);
        Analysed freeLearner = Reference(*c.language, c.text);
        CGraderTW tw;
        CGraderJP jp;
        // The cast makes CGraderBase& the type of the whole conditional, so jp converts to its
        // base by reference and no grader is copied.
        CGraderBase& grader = c.language == &kMandarin ? static_cast<CGraderBase&>(tw) : jp;
        const bool plainOk = grader.ComputeGrades(*reference.utt, reference.alignment, *plain.utt, plain.alignment);
        COAudioWave referenceWave, learnerWave;
        const bool vocabOk = grader.ComputeVocabGrades(referenceWave, *reference.utt, reference.alignment, learnerWave,
                                                       *vocab.utt, vocab.alignment, *freeLearner.utt);
        EXPECT_EQ(plainOk, vocabOk) << c.text;
        EXPECT_EQ(Grades(plain.alignment), Grades(vocab.alignment)) << c.text;
        // Guards the comparison above: two alignments without words would agree as well, with all
        // grades 0.
        EXPECT_GT(plain.alignment.GetNumWordAlignments(), 0u) << c.text;
        // The same synthesiser's two voices: the pronunciation graders find them alike.
        EXPECT_GE(Grades(plain.alignment).pronunciation, 60) << c.text;
    }
}

TEST(GraderSpeech, FailingPitchGraderKeepsThePronunciationGrades) {
    Analysed reference = Reference(kEnglish, kSentence);
    Analysed learner = Learner(kEnglish, *reference.utt, kSentence);
    // A reference alignment of another word count: the pitch grader refuses it.
    const CUtteranceAlignment other = gradingfixture::MakeAlignment({{"one", {0, 10}}});
    CGrader grader;
    EXPECT_FALSE(grader.ComputeGrades(*reference.utt, other, *learner.utt, learner.alignment));
    // The phoneme grades are there although the call failed, so pronunciation is graded before
    // pitch and is not rolled back. Callers must go by the return value, because the alignment is
    // then only partly graded.
    const std::vector<int> grades = PhonemeGrades(learner.alignment);
    ASSERT_FALSE(grades.empty());
    int sum = 0;
    for (int g : grades) sum += g;
    EXPECT_GT(sum, 0);  // pronunciation was graded
    EXPECT_EQ(learner.alignment.GetUtteranceGrade().GetOverallGrade(), 0);
}

TEST(GraderSpeech, MoreGroupsThanLearnerWordsAndUnsetSpeechFrames) {
    Analysed reference = Reference(kEnglish, kSentence);
    Analysed learner = Learner(kEnglish, *reference.utt, kSentence);
    // A learner alignment of two words against seven groups, and no speech frames set: the walk
    // stops at the learner's last word and reads no frame out of range.
    CUtteranceAlignment two = gradingfixture::MakeAlignment({{"I", {0, 10}}, {"would", {10, 20}}});
    learner.utt->SetFirstLastNonSilenceFrames(CUtterance::kNoFrame, CUtterance::kNoFrame);
    CGrader grader;
    // The return value is left unchecked: what counts is that the walk ends in range and that word
    // 0 gets its phoneme entry. It has one because the fixture makes one phoneme per syllable.
    grader.ComputeGrades(*reference.utt, reference.alignment, *learner.utt, two);
    EXPECT_EQ(two[0].GetWordGrade().GetNumPhonemes(), 1u);
    // Never analysed, so the vocabulary grading also meets a free learner that has no speech in
    // it.
    CUtterance freeLearner;
    grader.ComputeVocabGrades(*reference.utt, reference.alignment, *learner.utt, two, freeLearner);
    // The same speech with the speech frames unset still grades in full.
    ASSERT_TRUE(grader.ComputeGrades(*reference.utt, reference.alignment, *learner.utt, learner.alignment));
    EXPECT_GT(learner.alignment.GetUtteranceGrade().GetPronunciationGrade(), 0);
}
