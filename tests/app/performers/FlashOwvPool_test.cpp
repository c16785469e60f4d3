// The reference pool on flite teacher files: loading, the first three sentences analysed at once
// and the rest in the background, one engine run per sentence from two threads, failures, the
// pause bound, the sentence list file, and the candidate set.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/performers/FlashOwvPool.h"
#include "app/performers/FlashRCSet.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "platform/MessageBox.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using namespace performertest;

// Counts the engine runs; can hold every run until released.
class CountingPool : public CFlashOwvPool {
public:
    // Atomic because both the test's threads and the pool's background thread can run the override
    // that raises it, while the test thread polls it.
    std::atomic<int> runs{0};
    // While this is true a run stays inside the engine call. A test that sets it must clear it
    // before joining the thread it holds.
    std::atomic<bool> hold{false};

protected:
    // Stands in front of the real analysis, so the pool's own locking and bookkeeping stay under
    // test. The count goes up before the wait, which lets a test see that a run has begun although
    // it cannot finish yet.
    int AnalyzeReference(CUtterance& utterance, const COAudioWave& audio, CPhonemeDB& db, CDictionary& dict,
                         CUtteranceAlignment& alignment, bool& aligned) override {
        ++runs;
        while (hold) std::this_thread::yield();
        return CFlashOwvPool::AnalyzeReference(utterance, audio, db, dict, alignment, aligned);
    }
};

// Records the boxes instead of showing them.
class RecordedBoxes {
public:
    // The handler captures this object, so the object must stay where it was built until the
    // destructor puts the earlier handler back.
    RecordedBoxes() {
        previous_ = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT type) {
            texts.push_back(text.GetString());
            types.push_back(type);
            return IDOK;
        });
    }
    ~RecordedBoxes() { platform::SetMessageBoxHandler(previous_); }
    std::vector<std::string> texts;
    std::vector<UINT> types;

private:
    // Kept so that nested or successive recorders hand the message box back in the state they
    // found it.
    platform::MessageBoxHandler previous_;
};

// The tests rely on this order: entry 0 has three words and entry 1 has two, and the expected word
// counts follow from that.
const char* const kSentences[] = {"Hello, happy world.", "Good morning.", "I like green apples.",
                                  "The cat sat on the mat.", "Where is the station?", "Thank you very much."};

// Members are destroyed in reverse order, so the pool goes first, while the language it points to
// and the folder with its files still exist.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { pool_.SetLanguageOption(&language_); }
    // Makes one voice file for each of the first n sentences, so a pool index equals the
    // sentence's place in the table. n must not exceed six, the length of the table.
    std::vector<CString> Files(int n) {
        std::vector<CString> paths;
        for (int i = 0; i < n; ++i) paths.emplace_back(FliteVoiceFile(folder_.path(), kSentences[i], "EN").c_str());
        return paths;
    }
    int Load(const std::vector<CString>& paths) {
        return pool_.PreLoad(paths, language_.GetPhonemeDB(0), language_.GetDictionary(0));
    }

    testsupport::TempFolder folder_;
    TestLanguage language_;
    CountingPool pool_;
};

TEST_F(PoolTest, TwoSentencesAreBothAnalysedWhenAfterLoadReturns) {
    ASSERT_EQ(Load(Files(2)), 0);
    // PreLoad only reads the files. The engine has not run yet, which is why the sentence does not
    // count as analysed until AfterLoad.
    EXPECT_FALSE(pool_.OwvIsAnalyzed(0, 0));
    ASSERT_EQ(pool_.AfterLoad(false), 0);
    EXPECT_TRUE(pool_.OwvIsAnalyzed(0, 0));
    EXPECT_TRUE(pool_.OwvIsAnalyzed(1, 0));
    EXPECT_TRUE(pool_.WaitForAfterLoadToComplete());
    // Two, not four: a sentence analysed in the foreground is not run again by the background
    // pass.
    EXPECT_EQ(pool_.runs, 2);  // the background thread found nothing to do
    EXPECT_EQ(pool_.GetAlignment(0).GetNumWordAlignments(), 3u);
    EXPECT_EQ(pool_.GetMaxNumWordsPerOwv(), 3u);
    // With a list of indexes the maximum covers just those sentences: "Good morning." alone gives
    // 2, while the whole pool gives 3 from "Hello, happy world."
    const int second = 1;
    EXPECT_EQ(pool_.GetMaxNumWordsPerOwv(&second, 1), 2u);
}

TEST_F(PoolTest, SixSentencesAnalyseThreeAtOnceAndTheRestInTheBackground) {
    ASSERT_EQ(Load(Files(6)), 0);
    ASSERT_EQ(pool_.AfterLoad(true), 0);
    // The zero wait matters here: these three must be ready when AfterLoad returns, not after some
    // waiting. Nothing is asserted about the other three yet, since the background thread may or
    // may not have reached them.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool_.OwvIsAnalyzed(i, 0)) << i;
    EXPECT_TRUE(pool_.WaitForAfterLoadToComplete());
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(pool_.OwvIsAnalyzed(i, 0)) << i;
    EXPECT_EQ(pool_.runs, 6);
    EXPECT_EQ(pool_.GetErrorType(), 0);
    // A new preload waits for nothing and starts empty.
    ASSERT_EQ(Load(Files(1)), 0);
    // The second load replaces the six sentences instead of adding to them, and the analysed state
    // of the old sentence 0 does not carry over to the new one.
    EXPECT_EQ(pool_.GetNumUtterances(), 1);
    EXPECT_FALSE(pool_.OwvIsAnalyzed(0, 0));
}

TEST_F(PoolTest, TwoThreadsAskingForOneSentenceRunTheEngineOnce) {
    ASSERT_EQ(Load(Files(1)), 0);
    // Set before the first thread starts, otherwise its run could finish before the second thread
    // asks for the same sentence.
    pool_.hold = true;
    int first = -1;
    int second = -1;
    std::thread a([&] { first = pool_.Analyze(0); });
    while (pool_.runs == 0) std::this_thread::yield();
    // Started once the first run is known to be inside the engine. Whether this thread arrives
    // before or after the release, it must find the sentence taken or done and add no run of its
    // own.
    std::thread b([&] { second = pool_.Analyze(0); });
    // The running analysis holds the sentence: a non-blocking test does not wait for it.
    EXPECT_FALSE(pool_.OwvIsAnalyzed(0, 0));
    // Must come before the joins: the first thread spins on this flag, so joining it earlier would
    // hang the test.
    pool_.hold = false;
    a.join();
    b.join();
    // Both results are plain ints written by the threads; reading them is sound only after the
    // joins.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(pool_.runs, 1);
    EXPECT_TRUE(pool_.OwvIsAnalyzed(0, 1000));
}

TEST_F(PoolTest, IndexesOutsideThePoolAreRefused) {
    EXPECT_EQ(pool_.Analyze(0), -100);  // nothing loaded
    ASSERT_EQ(Load(Files(1)), 0);
    // With one sentence loaded the valid range is just 0, so -1 lies below it, 1 is the first
    // index past the end and 5 is well beyond.
    for (int index : {-1, 1, 5}) {
        EXPECT_EQ(pool_.Analyze(index), -100) << index;
        EXPECT_FALSE(pool_.OwvIsAnalyzed(index, 0)) << index;
    }
    // The index is refused before the engine is called, so not even a failed run is counted.
    EXPECT_EQ(pool_.runs, 0);
}

// A file the pool cannot use, among good ones: one that is no voice file, and a sentence
// recorded in stereo (its interleaved channels would be analysed as one signal twice as long).
TEST_F(PoolTest, AFileThePoolCannotUseEmptiesThePoolWithOneBox) {
    const std::string corrupt = folder_.file("corrupt.owv");
    std::ofstream(corrupt, std::ios::binary) << "not a voice file at all";
    const std::string stereo = folder_.file("stereo.owv");
    {
        COAudioWave voice;
        ASSERT_GE(voice.Load(FliteVoiceFile(folder_.path(), "Good morning.", "EN").c_str()), 0);
        const COWave& mono = voice.GetWave();
        std::vector<BYTE> both;
        // Copies each two-byte sample twice, once for the left and once for the right channel, so
        // the data doubles in size. The bound at + 2 keeps a lone last byte from being read as
        // half a sample.
        for (DWORD at = 0; at + 2 <= mono.GetBufferSize(); at += 2)
            both.insert(both.end(), {mono.GetBuffer()[at], mono.GetBuffer()[at + 1], mono.GetBuffer()[at],
                                     mono.GetBuffer()[at + 1]});
        voice.GetWave().SetWave(audiotest::MakePcmWave(2, 22050, 16, both));
        ASSERT_GE(voice.Save(stereo.c_str(), COAudio::AUDIO_WAVE, true), 0);
    }
    for (const std::string& bad : {corrupt, stereo}) {
        std::vector<CString> paths = Files(2);
        // Put between two good files, so the expected error index is 1 and a good file has already
        // been read when the bad one is met.
        paths.insert(paths.begin() + 1, CString(bad.c_str()));
        // Created anew for each bad file, so the count of one box applies to that load alone.
        RecordedBoxes boxes;
        EXPECT_EQ(Load(paths), -1) << bad;
        EXPECT_EQ(pool_.GetErrorType(), -1) << bad;
        EXPECT_EQ(pool_.GetErrorIndex(), 1) << bad;
        // The good files are dropped too: after a failed load no sentence is left, and index 0 is
        // refused like any other.
        EXPECT_EQ(pool_.GetNumUtterances(), 0) << bad;
        EXPECT_EQ(pool_.Analyze(0), -100) << bad;
        ASSERT_EQ(boxes.texts.size(), 1u) << bad;
        EXPECT_NE(boxes.texts[0].find(bad), std::string::npos) << bad;
        // The type also carries button flags, so only the icon bits are compared.
        EXPECT_EQ(boxes.types[0] & MB_ICONSTOP, MB_ICONSTOP) << bad;
    }
    EXPECT_EQ(pool_.runs, 0);
}

TEST_F(PoolTest, ASentenceMissingFromTheDictionaryFailsWithABoxAndIsRetried) {
    const std::string owv = FliteVoiceFile(folder_.path(), "Hello, happy world.", "EN");
    COAudioWave voice;
    ASSERT_GE(voice.Load(owv.c_str()), 0);
    // Only the text changes; the recording stays that of the original sentence. The second word is
    // made up so that the dictionary lacks it.
    voice.SetSentence("Hello zzqxv.");
    const std::string unknown = folder_.file("unknown.owv");
    ASSERT_GE(voice.Save(unknown.c_str(), COAudio::AUDIO_WAVE, true), 0);
    // Loading succeeds because a missing word shows up only when the sentence is analysed.
    ASSERT_EQ(Load({CString(unknown.c_str())}), 0);
    RecordedBoxes boxes;
    EXPECT_EQ(pool_.Analyze(0), -2);
    EXPECT_EQ(pool_.GetErrorType(), -2);
    EXPECT_EQ(pool_.GetErrorIndex(), 0);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_FALSE(pool_.OwvIsAnalyzed(0, 0));
    // A failed sentence is not marked as done, so asking again runs the engine again; that makes
    // two runs in all.
    EXPECT_EQ(pool_.Analyze(0), -2);
    EXPECT_EQ(pool_.runs, 2);
}

// Made-up alignments: every sentence gets the words and pauses of its row.
class MadeUpPool : public CFlashOwvPool {
public:
    // Per sentence: the phoneme string with pauses and the start frames (one more).
    std::vector<std::pair<std::vector<std::string>, std::vector<std::vector<DWORD>>>> words;

protected:
    // Builds the alignment from the row instead of running the engine, so pauses have exact, known
    // frames. It reports success with aligned set, and the pool then treats the sentence as
    // analysed.
    int AnalyzeReference(CUtterance&, const COAudioWave& audio, CPhonemeDB&, CDictionary&,
                         CUtteranceAlignment& alignment, bool& aligned) override {
        aligned = true;
        const auto& row = words.at(static_cast<std::size_t>(index(audio)));
        CWaveFrameDef def;
        def.SetNumSamplesPerSecond(22050);
        def.SetNumBitsPerSample(16);
        def.SetNumSamplesPerFrame(552);
        def.SetNumSamplesBetweenFrames(220);
        // The total length must reach past the last start frame: for row 0 that is 90 + 5 = 95
        // frames.
        alignment.Init(DWORD(row.first.size()), CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_KK),
                       row.second.back().back() + 5, def, nullptr);
        for (DWORD w = 0; w < row.first.size(); ++w) {
            // This call allocates the start frame array, so it has to come before the frames are
            // written.
            alignment[w].SetPhonemesAndAllocPhonemeStartFrameArray(row.first[w].c_str());
            // A word has one more start frame than phonemes, the extra one being its end: "ab"
            // with 10, 20, 40 starts at 10 and 20 and ends at 40.
            for (DWORD p = 0; p < row.second[w].size(); ++p) alignment[w].SetPhonemeStartFrame(p, row.second[w][p]);
        }
        return 0;
    }
    // Tells the sentences apart by their text, because the override is not given the pool index.
    // Any text but "Good morning." falls to row 0.
    int index(const COAudioWave& audio) const { return audio.GetSentence() == CString("Good morning.") ? 1 : 0; }
};

// The exact product for 30 frames is 448.98 ms, and the expected 448 shows that the fraction is
// dropped, not rounded.
TEST(PoolPause, TheLongestInnerPauseTimesOneAndAHalf) {
    testsupport::TempFolder folder;
    TestLanguage language;
    MadeUpPool pool;
    pool.SetLanguageOption(&language);
    // Sentence 0: a pause of 30 frames between its words (frames 40..70), and a leading and
    // trailing pause; sentence 1: only the leading and trailing pauses.
    pool.words = {{{"ab", "cd"}, {{10, 20, 40}, {70, 80, 90}}}, {{"ab"}, {{10, 20, 40}}}};
    ASSERT_EQ(pool.PreLoad({CString(FliteVoiceFile(folder.path(), "Hello, happy world.", "EN").c_str()),
                            CString(FliteVoiceFile(folder.path(), "Good morning.", "EN").c_str())},
                           language.GetPhonemeDB(0), language.GetDictionary(0)),
              0);
    const int both[] = {0, 1};
    EXPECT_EQ(pool.GetTwicePauaseDurationFromTuttor(both, 2), 0u);  // nothing analysed yet
    ASSERT_EQ(pool.Analyze(0), 0);
    ASSERT_EQ(pool.Analyze(1), 0);
    // 30 x 220 / 22,050 s = 299.3 ms; x 1.5 = 448.
    EXPECT_EQ(pool.GetTwicePauaseDurationFromTuttor(both, 2), 448u);
    // Passes sentence 1 alone. Its silence lies only before and after its single word, and such
    // silence is no inner pause.
    EXPECT_EQ(pool.GetTwicePauaseDurationFromTuttor(&both[1], 1), 0u);
    EXPECT_EQ(pool.GetMaxNumWordsPerOwv(both, 2), 2u);
}

TEST_F(PoolTest, TheSentenceListNamesTheRecordingsByNumber) {
    std::vector<CString> paths;
    // Twelve entries alternate between two sentences, which reaches two-digit numbers without
    // twelve different recordings.
    for (int i = 0; i < 12; ++i) paths.push_back(Files(2)[i % 2]);
    ASSERT_EQ(Load(paths), 0);
    const std::string list = folder_.file("Sentences.txt");
    ASSERT_TRUE(pool_.WriteSentencesFile(list.c_str()));
    // Binary mode keeps the carriage return on platforms that translate line ends. getline removes
    // just the newline, so the expected lines end in \r.
    std::ifstream in(list, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "001.wav\tHello, happy world.\r");
    // Index 11 is odd and so holds the second sentence; its number is the index plus one, padded
    // to three digits.
    EXPECT_EQ(lines[11], "012.wav\tGood morning.\r");
}

TEST(CandidateSet, KeepsDistinctIndexesInAscendingOrder) {
    CFlashRCSet set;
    const int added[] = {7, 3, 7, 1};
    EXPECT_TRUE(set.AddIndexes(added, 4));
    int got[10] = {};
    ASSERT_EQ(set.GetAllIndexes(got, 10), 3);
    EXPECT_EQ(std::vector<int>(got, got + 3), (std::vector<int>{1, 3, 7}));
    // 3 is removed once, 4 was never in the set and the second 3 is already gone, so the result
    // counts one real removal.
    const int removed[] = {3, 4, 3};
    EXPECT_EQ(set.RemoveIndexes(removed, 3), 1);
    EXPECT_EQ(set.GetAllIndexes(got, 10), 2);
    EXPECT_EQ(set.RemoveAll(), 0);
    EXPECT_EQ(set.GetAllIndexes(got, 10), 0);
}

TEST(CandidateSet, SixtyIndexesGiveTheFiftySmallest) {
    CFlashRCSet set;
    std::vector<int> indexes;
    // Adds 118 down to 0 in steps of two, so ascending output cannot be a leftover of the
    // insertion order. The fifty smallest are 0 to 98.
    for (int i = 59; i >= 0; --i) indexes.push_back(i * 2);
    ASSERT_TRUE(set.AddIndexes(indexes.data(), 60));
    int got[50] = {};
    ASSERT_EQ(set.GetAllIndexes(got, 50), 50);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i * 2);
}

}  // namespace
