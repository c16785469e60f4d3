// Word-alignment records on a real English lookup and the shipped English models.
#include "engine/records/WordAlignInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// Looks up one short English sentence for each test and gives the tests a way to lay out a word's
// states at chosen frames.
class WordAlignInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_words = LookupHelloHappyWorld(m_lookup);
        // A fatal failure here keeps the test body from running, so the tests can index m_words
        // from 0 to 2 without checking.
        ASSERT_EQ(m_words.size(), 3u);
    }

    // Selects pronunciation 0 of word k and lays its states out from frame `start`, `perState`
    // frames each.
    void Align(CWordAlignInfoArray& array, size_t k, DWORD start, DWORD perState) {
        CWordAlignInfo& entry = array[m_words[k]];
        const CPWord& word = m_lookup[m_words[k]];
        // Init has to come first, because the number of states is known only once a pronunciation
        // and its models are chosen.
        entry.Init(word.GetWordPointer(), 0, Database(kEnglish), false, 0);
        // There is one more slot than there are states: the last one holds the frame where the
        // word ends. With start 10 and 2 frames per state, the slots are 10, 12, 14 and so on, and
        // n states end at 10 + 2n.
        for (int s = 0; s <= entry.GetNumStates(); ++s) entry.SetStateStartFrame(s, start + s * perState);
    }

    CWordsLookedup m_lookup;
    std::vector<unsigned> m_words;  // entries of the three words
};

TEST_F(WordAlignInfoTest, LookupEntriesStartWithoutPronunciation) {
    CWordAlignInfoArray array;
    array.Init(m_lookup);
    // The array runs parallel to the lookup, so one index serves both; entries that are not known
    // words are kept, with a null word.
    ASSERT_EQ(array.GetNumWordAlignInfo(), m_lookup.GetNumWordsLookedup());
    for (DWORD i = 0; i < array.GetNumWordAlignInfo(); ++i) {
        const bool known = m_lookup.GetWordType(i) == CWordsLookedup::WORD_KNOWN;
        EXPECT_EQ(array[i].GetWord() != nullptr, known) << i;
        // -1 means that no pronunciation is chosen; 0 would already be the first one.
        EXPECT_EQ(array[i].GetPronunciationSelected(), -1) << i;
        EXPECT_EQ(array[i].GetNumPhonemes(), 0u) << i;
        EXPECT_EQ(array[i].GetWordStartFrame(), CWordAlignInfo::kUnsetFrame) << i;
    }
    EXPECT_EQ(array.GetNumActualWords(), 0u);
    // Before any alignment this range reads 1, not 0.
    EXPECT_EQ(array.GetMinOfMaxPronunciationRange(), 1.0);
    EXPECT_EQ(array.GetAvgSilenceFrameNormalizedEnergy(), 0.0f);
}

TEST_F(WordAlignInfoTest, ModelsGiveTheStatesAndFramesStartUnset) {
    CWordAlignInfo entry;
    const CWord* hello = m_lookup[m_words[0]].GetWordPointer();
    // The fourth argument comes back as ShowFirstPhonemeInUpperCase, which is checked below.
    entry.Init(hello, 0, Database(kEnglish), true, 0);
    const CString phonemes = hello->GetPhonemes(0);
    ASSERT_EQ(entry.GetPhonemes(), phonemes);
    int states = 0;
    for (DWORD p = 0; p < entry.GetNumPhonemes(); ++p) {
        ASSERT_NE(entry.GetHMMDef(p), nullptr) << p;
        // A phoneme's first state is the sum of the emitting states of the phonemes before it.
        // With 3 states each, the phonemes would start at states 0, 3 and 6.
        EXPECT_EQ(entry.GetHMMStartState(p), states);
        states += static_cast<int>(entry.GetHMMDef(p)->GetNumEmittingStates());
    }
    EXPECT_EQ(entry.GetNumStates(), states);
    // The index equal to the number of states is valid: it is the end slot, still unset because
    // Init sets no frames.
    EXPECT_EQ(entry.GetStateStartFrame(static_cast<DWORD>(states)), CWordAlignInfo::kUnsetFrame);
    EXPECT_EQ(entry.GetWordStress().size(), hello->GetWordInfo(0).GetNumSyllables());
    EXPECT_TRUE(entry.ShowFirstPhonemeInUpperCase());

    // A copy for a learner keeps the choice and the models, not the frames.
    entry.SetStateStartFrame(0, 7);
    CWordAlignInfo learner;
    learner.Init(entry);
    EXPECT_EQ(learner.GetPronunciationSelected(), 0);
    // Both records point to the same model object; the model itself is not duplicated.
    EXPECT_EQ(learner.GetHMMDef(0), entry.GetHMMDef(0));
    EXPECT_EQ(learner.GetWordStartFrame(), CWordAlignInfo::kUnsetFrame);
    // Assigning a record without a pronunciation leaves the target alone.
    learner = CWordAlignInfo();
    // Assigning an empty record therefore cannot be used to clear one.
    EXPECT_EQ(learner.GetPronunciationSelected(), 0);
}

TEST_F(WordAlignInfoTest, SkippedWordTakesTheNextWordsStart) {
    CWordAlignInfoArray array;
    array.Init(m_lookup);
    Align(array, 0, 10, 2);
    Align(array, 2, 50, 3);  // "happy" was skipped by the path
    // The skipped word has neither a pronunciation nor models, so the call needs the databases to
    // choose pronunciation 0 and find its states before it can set any frame.
    array.SetStartFramesOfSkippedPhonemes(Database(kEnglish));
    const CWordAlignInfo& skipped = array[m_words[1]];
    EXPECT_EQ(skipped.GetPronunciationSelected(), 0);
    ASSERT_GT(skipped.GetNumStates(), 0);
    for (DWORD p = 0; p < skipped.GetNumPhonemes(); ++p) EXPECT_NE(skipped.GetHMMDef(p), nullptr);
    // The end slot is included: start and end are both 50, so the word has states but lasts no
    // frames.
    for (DWORD s = 0; s <= static_cast<DWORD>(skipped.GetNumStates()); ++s)
        EXPECT_EQ(skipped.GetStateStartFrame(s), 50u) << s;
    // Markers stay what they were.
    for (DWORD i = 0; i < array.GetNumWordAlignInfo(); ++i)
        if (m_lookup.GetWordType(i) != CWordsLookedup::WORD_KNOWN) {
            EXPECT_FALSE(array[i].IsActualWord()) << i;
        }
    // Counting comes after the filling, since "happy" counts as an actual word only once it has a
    // pronunciation.
    array.CountActualWordsAndPhonemes();
    EXPECT_EQ(array.GetNumActualWords(), 3u);
    // Pauses: before "hello" (starts at 10) and before "happy" (hello ends before 50); "happy"
    // now ends where "world" starts.
    const CString hello = array[m_words[0]].GetPhonemes(), happy = skipped.GetPhonemes(),
                  world = array[m_words[2]].GetPhonemes();
    // With false the phonemes are simply joined and the pause character is not used.
    EXPECT_EQ(array.GetPhonemes(false, '_'), hello + happy + world);
    EXPECT_EQ(array.GetPhonemes(true, '_'), "_" + hello + "_" + happy + world);
}

// Alignments that end before the sentence does (a learner who stops early) or skip the last word:
// afterwards every word has set frames, in order, inside the recording.
TEST_F(WordAlignInfoTest, WordsAfterTheAlignmentsEndGetEmptySpansAtItsEnd) {
    // The limit every frame is checked against; the aligned words start at 0 and 30 with one frame
    // per state, so they have to fit below it.
    const DWORD recordingFrames = 60;
    // The layouts differ in what the path left behind: kSkipped has no pronunciation at all,
    // kChosenOnly has one without frames, kFirstStatesOnly sets states 0 and 1, and kEndOnly sets
    // just the end slot.
    enum Layout { kAligned, kChosenOnly, kSkipped, kFirstStatesOnly, kEndOnly };
    const struct Case {
        const char* name;
        Layout words[3];
        DWORD expectedEnd;  // where the words after the alignment's end lie (0: the last aligned word's end)
    } cases[] = {
        {"learner stops after the first word", {kAligned, kChosenOnly, kChosenOnly}, 0},
        {"path skips the last word", {kAligned, kAligned, kSkipped}, 0},
        {"alignment ends inside a word", {kAligned, kFirstStatesOnly, kChosenOnly}, 32},
        {"path ends on a word's end only", {kAligned, kEndOnly, kChosenOnly}, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWordAlignInfoArray array;
        array.Init(m_lookup);
        DWORD lastAlignedEnd = 0;
        for (size_t k = 0; k < 3; ++k) {
            CWordAlignInfo& entry = array[m_words[k]];
            // Align runs Init itself, and a skipped word must stay without a pronunciation, so
            // both are left out here.
            if (c.words[k] != kAligned && c.words[k] != kSkipped)  // the pronunciation is chosen, no frame set
                entry.Init(m_lookup[m_words[k]].GetWordPointer(), 0, Database(kEnglish), false, 0);
            switch (c.words[k]) {
                case kAligned:
                    Align(array, k, k == 0 ? 0 : 30, 1);
                    // Only fully aligned words move this value on. When the path stops after the
                    // first word it stays at that word's end, which is where the other two words
                    // must then lie.
                    lastAlignedEnd = entry.GetWordEndFrame();
                    break;
                case kChosenOnly:
                case kSkipped:
                    break;
                case kFirstStatesOnly:
                    entry.SetStateStartFrame(0, 30);
                    // State 1 starts at 32, the last frame that is set, so the rest of this word
                    // and the next word collapse onto 32.
                    entry.SetStateStartFrame(1, 32);
                    break;
                case kEndOnly:
                    // The end slot gets the recording's last frame, 60 - 1 = 59, while the states
                    // before it stay unset until the filling step.
                    entry.SetStateStartFrame(static_cast<DWORD>(entry.GetNumStates()), recordingFrames - 1);
                    break;
            }
        }
        array.SetStartFramesOfSkippedPhonemes(Database(kEnglish));
        array.CountActualWordsAndPhonemes();
        EXPECT_EQ(array.GetNumActualWords(), 3u);
        // This is not reset between words, so the frames have to be in order across the whole
        // sentence and not just inside each word. An unset frame left behind would fail one of the
        // two bounds.
        DWORD previous = 0;
        for (size_t k = 0; k < 3; ++k) {
            const CWordAlignInfo& entry = array[m_words[k]];
            ASSERT_TRUE(entry.IsActualWord()) << k;
            for (DWORD s = 0; s <= static_cast<DWORD>(entry.GetNumStates()); ++s) {
                const DWORD frame = entry.GetStateStartFrame(s);
                EXPECT_GE(frame, previous) << "word " << k << " state " << s;
                EXPECT_LE(frame, recordingFrames) << "word " << k << " state " << s;
                previous = frame;
            }
        }
        const DWORD end = c.expectedEnd != 0 ? c.expectedEnd : lastAlignedEnd;
        // Start and end are equal, so the last word is an empty span in each of the cases.
        EXPECT_EQ(array[m_words[2]].GetWordStartFrame(), end);
        EXPECT_EQ(array[m_words[2]].GetWordEndFrame(), end);
    }
}

TEST_F(WordAlignInfoTest, StressFromPerceivedPitch) {
    CWordAlignInfoArray array;
    array.Init(m_lookup);
    Align(array, 0, 0, 2);   // hello: frames 0 .. 2 x states
    Align(array, 1, 40, 2);  // happy
    Align(array, 2, 80, 2);  // world
    // Each word has a band of 40 frames; at 2 frames per state, a word of up to 20 states stays
    // inside its own band.
    const DWORD frames = 120;
    struct Case {
        const char* name;
        double hello, happy, world;
        bool stressed[3];
    } cases[] = {
        {"even pitch", 150, 150, 150, {false, false, false}},
        {"raised word", 120, 200, 120, {false, true, false}},
        {"no pitch", 0, 0, 0, {false, false, false}},
    };
    for (const Case& c : cases) {
        std::vector<double> pitch(frames, 0.0);
        // The pitch is constant within each band, so the words differ only in level. In the raised
        // case "happy" has 200 against 120 on both sides.
        for (DWORD f = 0; f < frames; ++f) pitch[f] = f < 40 ? c.hello : f < 80 ? c.happy : c.world;
        array.SetSentenceStress(pitch.data(), frames);
        // The stress flags are indexed by lookup entry, not by word number, hence the step through
        // m_words.
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(array.GetSentenceStress()[m_words[k]], c.stressed[k]) << c.name << k;
        for (DWORD i = 0; i < array.GetNumWordAlignInfo(); ++i)
            if (!array[i].IsActualWord()) {
                EXPECT_FALSE(array.GetSentenceStress()[i]) << c.name;
            }
    }

    // Word stress: the second syllable of "hello" at twice the first's pitch (1.33 x the word's
    // mean when the syllables are equally long).
    CWordAlignInfo& hello = array[m_words[0]];
    ASSERT_EQ(hello.GetNumSyllables(), 2u);
    std::vector<double> pitch(frames, 100.0);
    for (DWORD f = hello.GetSyllableStartFrame(1); f < hello.GetWordEndFrame(); ++f) pitch[f] = 200.0;
    hello.SetWordStress(pitch.data(), frames);
    EXPECT_FALSE(hello.GetWordStress()[0]);
    EXPECT_TRUE(hello.GetWordStress()[1]);
    std::vector<double> silent(frames, 0.0);
    // The second syllable was marked just above; a recording without pitch has to clear that mark,
    // not leave it standing.
    hello.SetWordStress(silent.data(), frames);
    EXPECT_FALSE(hello.GetWordStress()[1]);
}

TEST_F(WordAlignInfoTest, TextDump) {
    CWordAlignInfoArray array;
    array.Init(m_lookup);
    CWordAlignInfo& hello = array[m_words[0]];
    // With 1 in place of the model databases, each of the four phonemes of "h@lo" gets one state,
    // so the expected text does not depend on the models.
    hello.Init(m_lookup[m_words[0]].GetWordPointer(), 0, 1, false, 0);
    // Five frames for four states, 10 to 30 in steps of 5; the fifth is the word's end.
    for (DWORD s = 0; s <= 4; ++s) hello.SetStateStartFrame(s, 10 + 5 * s);
    const std::string path = ::testing::TempDir() + "/kelo-word-align.txt";
    ASSERT_EQ(array.WriteToFile(path.c_str()), 0);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file is removed before the checks, so a failed expectation does not leave it behind.
    std::remove(path.c_str());
    EXPECT_EQ(text.substr(0, text.find('\n')), "CWordAlignInfoArray has 5 elements");
    // stress=01 belongs to the chosen pronunciation, while wordstress is still 00 because no pitch
    // has been given to SetWordStress.
    EXPECT_NE(text.find("word=HELLO pronun-selected=0, phonemes=h@lo, stress=01, # states=4, "
                        "ShowFirstPhonemeInUpperCase=0, EscapedType=0, wordstress= 00\n"
                        "state start frame= 10 15 20 25 30\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("word= [no pronunciation selected]\n"), std::string::npos);
    // The folder does not exist, so the file cannot be opened, and the call reports that with a
    // negative value instead of 0.
    EXPECT_LT(array.WriteToFile("/nonexistent/folder/dump.txt"), 0);
}

}  // namespace
