/*
 * Checks the texts and the reply that CSendScoresFunc makes from scores, then its behaviour as the
 * callback after an utterance. The reply tests call static functions with alignments from
 * GradedWords, whose grades are set by hand, so exact strings can be expected. The callback tests
 * use an object, with either a recording window or a temporary folder attached, and look at the
 * calls or files it leaves behind.
 */
#include "app/movie/SendScoresFunc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "tests/app/movie/RecordingWindow.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// An alignment of words with the given phonemes' pronunciation scores.
CUtteranceAlignment GradedWords(const std::vector<std::vector<int>>& words) {
    // Built in a fixed order: the words, then the phonemes and syllables of each word, then
    // InitGrade over the finished layout, and last the single grades by word and phoneme position.
    CUtteranceAlignment alignment;
    CWaveFrameDef def;
    alignment.Init(DWORD(words.size()), CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_KK), 100, def, nullptr);
    for (DWORD w = 0; w < words.size(); ++w) {
        // One letter stands for each score, so {100, 80, 91} becomes the word "aaa". Here it is
        // the number of phonemes that matters.
        alignment[w].SetPhonemesAndAllocPhonemeStartFrameArray(std::string(words[w].size(), 'a').c_str());
        // One syllable over the whole word.
        const DWORD starts[2] = {0, DWORD(words[w].size())};
        // One syllable takes two entries, its start and the end of the word. A word without
        // phonemes gets no syllable, as the range would be empty.
        if (!words[w].empty()) alignment[w].AllocAndSetSyllableStartPhonemeArray(1, starts, nullptr);
    }
    alignment.InitGrade();
    for (DWORD w = 0; w < words.size(); ++w) {
        for (unsigned p = 0; p < words[w].size(); ++p) alignment[w].GetWordGrade().SetPronunciationGrade(p, words[w][p]);
    }
    return alignment;
}

// A file that cannot be opened gives an empty vector, which the last test uses to show that a file
// was not written.
std::vector<char> FileChars(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(ScoreTexts, RightAlignedToThreeCharacters) {
    const struct {
        int score;
        // The row for -1 is four characters wide: it gets the two spaces of a one-digit score in
        // front of its sign.
        const char* text;
    } rows[] = {{7, "  7"}, {42, " 42"}, {100, "100"}, {-1, "  -1"}, {0, "  0"}};
    for (const auto& row : rows) EXPECT_EQ(CSendScoresFunc::ShowScoreIntegerFlash(row.score), row.text) << row.score;
}

TEST(ScoreReply, KnownGradesGiveTheExactReply) {
    // Word means: (100 + 80 + 91) / 3 = 90, (50 + 51) / 2 = 50; a word without phonemes gives 0.
    EXPECT_EQ(CSendScoresFunc::WordScores(GradedWords({{100, 80, 91}, {50, 51}})), "90,50");
    EXPECT_EQ(CSendScoresFunc::WordScores(GradedWords({{70}, {}})), "70,0");

    // Session 12 and pool index 3 give k = 123 (not 15): 123 × 80 = 9840, × 70 = 8610, × 60 = 7380,
    // × 90 = 11070, × 100 = 12300, written together without their zeros.
    EXPECT_EQ(CSendScoresFunc::ScoreReply(3, {80, 70, 60, 90, 100}, GradedWords({{100, 80, 91}, {50, 51}}), "12"),
              "<FlashGame APReturn=\"SCORE\" SentenceIdx=\"3\" Score=\"80,70,60,90,100\" WordNum=\"2\" "
              "WScores=\"90,50\" VData=\"984861738117123\" />");
}

TEST(ScoreReply, VDataByTable) {
    // k is the session number with the pool index written behind it, and each product k × score
    // loses every zero digit, inner ones too. Session -5 and index 1 give k = -51, so a score of 2
    // gives -102, written "-12". A product of 0 leaves nothing, and without a session number k is
    // the index alone: 7, 14, 21, 28, 35.
    const struct {
        const char* what;
        const char* session;
        int pool;
        std::array<int, 5> scores;
        const char* vdata;
    } rows[] = {
        {"a score of 0 contributes nothing", "12", 3, {0, 0, 10, 0, 0}, "123"},
        {"a negative session number", "-5", 1, {2, 1, 1, 1, 1}, "-12-51-51-51-51"},
        // k saturates at 2147483647; × 100 wraps in 32 bits to -100.
        {"a huge k wraps as 32-bit arithmetic", "2147483647", 5, {100, 100, 100, 100, 100}, "-1-1-1-1-1"},
        {"no session number", "", 7, {1, 2, 3, 4, 5}, "714212835"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(CSendScoresFunc::VData(row.session, row.pool, row.scores), row.vdata) << row.what;
    }
}

TEST(ScoreCallback, TheCounterCyclesAfterAHundredUtterances) {
    RecordingWindow window;
    CSendScoresFunc scores;
    scores.SetView(&window);
    scores.SetDBug(true);
    // The null alignment with a negative result stands for an utterance that failed. Failures
    // count too, so the counter reaches 100 here and the next call brings it back to 0.
    for (int i = 0; i < 100; ++i) scores.PostProcess(nullptr, -2);
    EXPECT_EQ(scores.GetCount(), 100);
    scores.PostProcess(nullptr, -2);
    EXPECT_EQ(scores.GetCount(), 0) << "the debug file names repeat";
    EXPECT_EQ(scores.GetPoolIndex(), -1);
    // A failed utterance: the fields cleared, the counter shown in the overall field in debug mode.
    const auto calls = window.Calls();
    // Guards the index size() - 2 below.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "ClearScores");
    EXPECT_EQ(calls.back(), "ShowScores [0] [] [] [] []");
}

TEST(ScoreCallback, SavedUtterancesOverwriteTheSameSentence) {
    testsupport::TempFolder folder;
    CSendScoresFunc scores;
    scores.SetSaveUserWavFolder(folder.path().c_str());
    for (const short value : {100, 200}) {
        COAudioWave owv;
        owv.SetOriginalAudioType(COAudio::AUDIO_WAVE);
        owv.GetWave().BuildFormat(1, 22050, 16);
        std::vector<short> samples(300, value);
        owv.GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(samples.data()), DWORD(samples.size()), true);
        // Index 3 is saved as "004.wav", since the file number starts at 1 and has three digits.
        // The check on "003.wav" below would catch a file named by the bare index.
        scores.SaveUtterance(owv, 3);
    }
    const std::vector<char> bytes = FileChars(folder.file("004.wav"));
    // 44 bytes of header and 300 samples of 2 bytes each.
    ASSERT_EQ(bytes.size(), 44u + 600u) << "a plain WAV file named by the sentence number";
    // The first data byte is the low byte of the first sample: 200 after the second attempt, where
    // the first had written 100.
    EXPECT_EQ(bytes[44], char(200)) << "the second attempt replaced the first";
    EXPECT_EQ(FileChars(folder.file("003.wav")).size(), 0u);
}
