/*
 * Checks the XML statistics that the diagnosis builds from a reference and a learner. The
 * alignments are built by hand with chosen grades, stresses and pause scores, and the learner's
 * frames carry a fixed pitch step, so no audio or model is needed and each count in the output can
 * be traced to an input. Whole fragments are compared as text for English and Mandarin; further
 * tests cover markup characters, the global locale, silent input and unequal word counts.
 */
#include "engine/grading/Diagnosis.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <locale>
#include <string>
#include <vector>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/analysis/Utterance.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/WordGrade.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

// Each character of the phoneme string is one phoneme. The grades may be left empty, in which case
// the builder sets none for that word.
struct DiagnosisWord {
    const char* phonemes;
    std::vector<DWORD> syllableStarts;  // phoneme index of each syllable
    const char* stress;                 // one digit per syllable (the tone for Mandarin)
    DWORD start, end;                   // frames
    std::vector<int> grades;            // per phoneme
    int pauseScore;
};

// Builds an alignment in two passes: words, phonemes and syllables first, then the grades. The
// words must be non-empty and in time order, because the last one's end is used as the frame
// count. The stress flags may be null; otherwise there must be one for each word.
CUtteranceAlignment DiagnosedAlignment(PhonemeSetType type, const std::vector<DiagnosisWord>& words,
                                       const bool* sentenceStress) {
    CUtteranceAlignment alignment;
    CWaveFrameDef def;
    def.SetNumSamplesPerSecond(22050);
    def.SetNumSamplesBetweenFrames(220);
    alignment.Init(static_cast<DWORD>(words.size()), CPhonemeSet::GetPhonemeSet(type), words.back().end, def,
                   sentenceStress);
    for (DWORD w = 0; w < words.size(); ++w) {
        const DiagnosisWord& wanted = words[w];
        CWordAlignment& word = alignment[w];
        word.SetWord("w");
        // This allocates the start-frame array that the loop below fills, so it must come first.
        word.SetPhonemesAndAllocPhonemeStartFrameArray(wanted.phonemes);
        const DWORD n = word.GetNumPhonemes();
        // Runs to n inclusive, since the extra entry marks the end of the last phoneme. Two
        // phonemes over frames 0 to 20 get the boundaries 0, 10 and 20.
        for (DWORD i = 0; i <= n; ++i)
            word.SetPhonemeStartFrame(i, wanted.start + (wanted.end - wanted.start) * i / n);
        word.IncreaseNumSyllables(
            static_cast<DWORD>(wanted.syllableStarts.size()), wanted.syllableStarts.data(),
            std::vector<bool>(wanted.syllableStarts.size(), false), n, 0, wanted.stress);
    }
    // Called once all words have their phonemes and before the second pass writes the chosen
    // grades.
    alignment.InitGrade();
    for (DWORD w = 0; w < words.size(); ++w) {
        CWordGrade& grade = alignment[w].GetWordGrade();
        for (unsigned i = 0; i < words[w].grades.size(); ++i)
            grade.SetPronunciationGrade(i, words[w].grades[i]);
        grade.SetPauseScore(words[w].pauseScore);
    }
    return alignment;
}

// 40 frames: perceived pitch 100 over the first 20 and 50 over the rest (contrast 0.250), no energy.
void LoadLearner(CUtterance& learner) {
    // Default frames are created first, then given their pitch and energy one by one.
    analysisfixture::LoadFrames(learner, std::vector<analysisfixture::FrameValues>(40));
    for (DWORD f = 0; f < 40; ++f) {
        learner.GetWaveFrame(f).SetPerceptedPitch(f < 20 ? 100 : 50);
        learner.GetWaveFrame(f).SetPerceptedEnergy(0.0f);
    }
}

// GoogleTest makes a new fixture object for each test, so changes to the learner do not carry
// over. The reference utterance is left as constructed; the expected values come from the
// alignments and the learner's frames.
class DiagnosisTest : public ::testing::Test {
protected:
    void SetUp() override { LoadLearner(learner); }
    CUtterance reference, learner;
    CDiagnosis diagnosis;
};

TEST_F(DiagnosisTest, EnglishFragment) {
    // The flags differ at the second word only, which gives one sentence-stress error out of two
    // words.
    const bool referenceStress[] = {true, false};
    const bool learnerStress[] = {true, true};
    // 'a' is graded 74 in the first word and 80 in the second, so one of its two occurrences
    // counts as an error; 'b' at 80 does not. The pause score of 70 after the second word gives
    // the one unnecessary pause.
    const std::vector<DiagnosisWord> words = {{"ab", {0, 1}, "10", 0, 20, {74, 80}, 100},
                                              {"a", {0}, "1", 20, 40, {80}, 70}};
    const CUtteranceAlignment referenceAlignment =
        DiagnosedAlignment(CPhonemeSet::PS_QEP4, words, referenceStress);
    CUtteranceAlignment learnerAlignment = DiagnosedAlignment(CPhonemeSet::PS_QEP4, words, learnerStress);
    // The teacher stresses the first syllable of the first word, the learner the second.
    CWordGrade& first = learnerAlignment[0].GetWordGrade();
    first.GetPerSyllableScoreDetails(0).m_Intensity = {};
    // The teacher's energy peaks on syllable 0 (5 against 1) and the learner's on syllable 1, so
    // the word's stress is wrong. The one-syllable second word is not counted, hence a total of 1.
    first.GetPerSyllableScoreDetails(0).m_Intensity.m_dTeacherEnergySum = 5;
    first.GetPerSyllableScoreDetails(0).m_Intensity.m_dStudentEnergySum = 1;
    first.GetPerSyllableScoreDetails(1).m_Intensity.m_dTeacherEnergySum = 1;
    first.GetPerSyllableScoreDetails(1).m_Intensity.m_dStudentEnergySum = 5;
    auto& grade = learnerAlignment.GetUtteranceGrade();
    // No grader runs in this test, so the totals it would supply are set directly.
    grade.GetTimingScoreDetails().SetNumSyllables(3);
    grade.GetTimingScoreDetails().SetNumSpeechFrames(40);  // 40 x 220 / 22050 s = 399 ms
    grade.GetPitchScoreDetails().SetEndingPitch(42);

    // The text is compared exactly, so the space after "Total=" and the spelling "SentenseStress"
    // belong to the expected output.
    EXPECT_EQ(diagnosis.ReportStatisticsInXml(reference, referenceAlignment, learner, learnerAlignment),
              "<Statistics><Pronunciation PS=\"QEP4\"><Phoneme Name=\"a\" Err=\"1\" Total= \"2\"/>"
              "<Phoneme Name=\"b\" Err=\"0\" Total= \"1\"/></Pronunciation>"
              "<Timing><SpeechRate nNumSyllables=\"3\" MSec=\"399\"/><UnnecessaryPause Count=\"1\"/></Timing>"
              "<Pitch><WordStress Err=\"1\" Total=\"1\"/><SentenseStress Err=\"1\" Total=\"2\"/>"
              "<EndingPitch Score=\"42\"/><PitchContrast Ratio=\"0.250\"/></Pitch>"
              "<Intensity><IntensityContrast Ratio=\"1.000\"/></Intensity></Statistics>");
}

TEST_F(DiagnosisTest, ChineseFragmentCountsToneErrorsPerTone) {
    // The tones come in the order 4, 2 but are reported in the order 2, 4. For this phoneme set
    // the tone counts take the place of the stress and ending-pitch entries.
    const std::vector<DiagnosisWord> words = {{"a", {0}, "4", 0, 20, {60}, 100},
                                              {"a", {0}, "2", 20, 40, {90}, 100}};
    const CUtteranceAlignment referenceAlignment = DiagnosedAlignment(CPhonemeSet::PS_PINYIN, words, nullptr);
    CUtteranceAlignment learnerAlignment = DiagnosedAlignment(CPhonemeSet::PS_PINYIN, words, nullptr);
    // The tone is judged by the syllable's pitch grade: 60 makes tone 4 an error and 90 leaves
    // tone 2 correct. These grades are separate from the phoneme grades of the same values above.
    learnerAlignment[0].GetWordGrade().SetPitchGrade(0, 60);
    learnerAlignment[1].GetWordGrade().SetPitchGrade(0, 90);
    // The report writes the phoneme set's own name for the phoneme, so the expected text asks the
    // set instead of assuming "a".
    const std::string name =
        CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_PINYIN)->PhonemeToString('a').GetString();

    EXPECT_EQ(
        diagnosis.ReportStatisticsInXml(reference, referenceAlignment, learner, learnerAlignment),
        "<Statistics><Pronunciation PS=\"PINYIN\"><Phoneme Name=\"" + name +
            "\" Err=\"1\" Total= \"2\"/></Pronunciation>"
            "<Timing><SpeechRate nNumSyllables=\"0\" MSec=\"0\"/><UnnecessaryPause Count=\"0\"/></Timing>"
            "<Pitch><Tone Type=\"2\" Err=\"0\" Total=\"1\"/><Tone Type=\"4\" Err=\"1\" Total=\"1\"/>"
            "<PitchContrast Ratio=\"0.250\"/></Pitch>"
            "<Intensity><IntensityContrast Ratio=\"1.000\"/></Intensity></Statistics>");
}

TEST_F(DiagnosisTest, PhonemeNamesWithMarkupCharactersStayWellFormed) {
    // Four phonemes in one syllable, each a character with a meaning in XML.
    const std::vector<DiagnosisWord> words = {{"&<\"'", {0}, "1", 0, 40, {10, 90, 90, 90}, 100}};
    const CUtteranceAlignment alignment = DiagnosedAlignment(CPhonemeSet::PS_DJ, words, nullptr);
    const std::string xml = diagnosis.ReportStatisticsInXml(reference, alignment, learner, alignment);
    pugi::xml_document doc;
    // Fatal, because names read from an unparsed document would say nothing.
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    std::vector<std::string> names;
    for (const auto& phoneme : doc.child("Statistics").child("Pronunciation").children("Phoneme"))
        names.push_back(phoneme.attribute("Name").value());
    // The parser has already decoded the entities, so "&" and "<" appear as themselves. The double
    // quote is reported as the word _QUOT_, and the names keep the order they have in the word.
    EXPECT_EQ(names, (std::vector<std::string>{"&", "<", "_QUOT_", "'"}));
    EXPECT_STREQ(doc.child("Statistics").child("Pronunciation").attribute("PS").value(), "DJ");
}

// A locale writing a decimal comma, as a window toolkit may install process-wide.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST_F(DiagnosisTest, RatiosIgnoreTheGlobalLocale) {
    const std::vector<DiagnosisWord> words = {{"a", {0}, "1", 0, 40, {90}, 100}};
    const CUtteranceAlignment alignment = DiagnosedAlignment(CPhonemeSet::PS_QEP4, words, nullptr);
    // The new locale takes ownership of the facet and deletes it with its last user, so no delete
    // is needed here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const std::string xml = diagnosis.ReportPitchContrastInXml(reference, alignment, learner, alignment);
    // Restored before the check, so that neither its output nor a later test runs under the
    // decimal comma.
    std::locale::global(previous);
    EXPECT_EQ(xml, "<PitchContrast Ratio=\"0.250\"/>");
}

TEST_F(DiagnosisTest, EmptyAndSilentAttemptsGiveZerosNotDivisions) {
    CUtterance silent;
    analysisfixture::LoadFrames(silent, std::vector<analysisfixture::FrameValues>(10));
    const std::vector<DiagnosisWord> words = {{"a", {0}, "1", 0, 10, {}, 100}};
    CUtteranceAlignment alignment = DiagnosedAlignment(CPhonemeSet::PS_QEP4, words, nullptr);
    // With no pitch or energy to compare, the contrast is the neutral ratio 1.0.
    EXPECT_EQ(CDiagnosis::GetPitchContrast(silent, alignment), 1.0);
    EXPECT_EQ(CDiagnosis::GetIntensityContrast(silent, alignment), 1.0);
    // A reference alignment without words carries no sentence-stress flags.
    const CUtteranceAlignment none;
    // Starting at -1 shows that the call really writes zeros and does not just leave the outputs
    // alone.
    int errors = -1, total = -1;
    CDiagnosis::GetSentenceStress(none, alignment, errors, total);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(diagnosis.ReportSentenceStressInXml(reference, none, silent, alignment),
              "<SentenseStress Err=\"0\" Total=\"0\"/>");
}

TEST_F(DiagnosisTest, SentenceStressOverTheSmallerWordCount) {
    const bool three[] = {true, false, true};
    const bool two[] = {false, false};
    const std::vector<DiagnosisWord> threeWords = {
        {"a", {0}, "1", 0, 10, {}, 100}, {"a", {0}, "1", 10, 20, {}, 100}, {"a", {0}, "1", 20, 30, {}, 100}};
    const std::vector<DiagnosisWord> twoWords = {threeWords[0], threeWords[1]};
    const CUtteranceAlignment reference3 = DiagnosedAlignment(CPhonemeSet::PS_QEP4, threeWords, three);
    const CUtteranceAlignment learner2 = DiagnosedAlignment(CPhonemeSet::PS_QEP4, twoWords, two);
    int errors = 0, total = 0;
    // Only the first two words are compared: true against false is an error, false against false
    // is not. The reference's third word is left out of the total.
    CDiagnosis::GetSentenceStress(reference3, learner2, errors, total);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(total, 2);
}

}  // namespace
