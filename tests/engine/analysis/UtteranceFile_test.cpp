// ".utt" files: round trip of an analysed utterance, the strings' protection, the reader's bounds;
// and the timing statistics before any analysis.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/VamloEngine.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// The process id keeps test processes that run at the same time from using each other's files.
// Within one process the same name gives the same path.
std::string TempFilePath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("kelo-utt-") + std::to_string(::getpid()) + name))
        .string();
}

TEST(UtteranceFile, RoundTripKeepsEveryStringAndFrame) {
    const char* sentence = "The weather is very nice today.";
    const std::vector<short>& speech = Speech(kEnglish, sentence, 170);
    CUtterance utt;
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    options.bAssignEqually = true;
    ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, Database(kEnglish),
                                   sentence, Dictionary(kEnglish), options),
              0);
    // The strings stand in a text file whose fields are separated by blanks. A blank or tab inside
    // one, or an empty one, would shift the fields after it unless the writer protects it.
    struct Case {
        const char* name;
        const char* file;
        const char* teacher;
        const char* accent;
    } cases[] = {
        {"blanks everywhere, empty teacher id", "my voice file.owv", "", "north  east\tcoast"},
        {"teacher id with a blank", "a.owv", "Mary Lee", ""},
        {"one-token teacher id", "a.owv", "T0042", "US"},
    };
    // One analysed utterance serves all cases; the setters replace its strings, while the frames
    // and labels stay the same.
    for (const Case& c : cases) {
        utt.SetOWaveFilename(c.file);
        utt.SetTeacherID(c.teacher);
        utt.SetAccent(c.accent);
        utt.SetTeacherAge(37);
        const std::string path = TempFilePath("round.utt");
        ASSERT_EQ(utt.SaveToFile(path.c_str()), 0) << c.name;
        CUtterance loaded;
        ASSERT_EQ(loaded.LoadFromFile(path.c_str()), 0) << c.name;
        // The file goes before the comparisons, so a failed one leaves nothing behind.
        std::filesystem::remove(path);
        EXPECT_EQ(loaded.GetOWaveFilename(), c.file) << c.name;
        EXPECT_EQ(loaded.GetTeacherID(), c.teacher) << c.name;
        EXPECT_EQ(loaded.GetAccent(), c.accent) << c.name;
        EXPECT_EQ(loaded.GetSentence(), sentence) << c.name;
        EXPECT_EQ(loaded.GetTeacherAge(), 37u) << c.name;
        ASSERT_EQ(loaded.GetNumFrames(), utt.GetNumFrames()) << c.name;
        EXPECT_EQ(loaded.GetFirstFrame(), utt.GetFirstFrame()) << c.name;
        EXPECT_EQ(loaded.GetLastFrame(), utt.GetLastFrame()) << c.name;
        EXPECT_TRUE(loaded.GetWaveFrameDef() == utt.GetWaveFrameDef()) << c.name;
        EXPECT_EQ(loaded.GetPhonemes(), utt.GetPhonemes()) << c.name;
        EXPECT_EQ(loaded.GetPrettyPhonemes(), utt.GetPrettyPhonemes()) << c.name;
        // The bound is inclusive because the labelling has a closing entry after the last phoneme.
        for (DWORD i = 0; i <= utt.GetPhonemeLabeling().GetNumPhonemes(); ++i)
            EXPECT_EQ(loaded.GetPhonemeLabeling().GetPhonemeStartFrame(i), utt.GetPhonemeLabeling().GetPhonemeStartFrame(i));
        // Every seventh frame is enough of a sample. Energies and features pass through decimal
        // text and are compared with a small tolerance; pitches are whole numbers and must match
        // exactly.
        for (DWORD i = 0; i < utt.GetNumFrames(); i += 7) {
            const CWaveFrame &a = utt.GetWaveFrame(i), &b = loaded.GetWaveFrame(i);
            EXPECT_FLOAT_EQ(a.GetEnergy(), b.GetEnergy()) << i;
            EXPECT_FLOAT_EQ(a.GetPerceptedEnergy(), b.GetPerceptedEnergy()) << i;
            EXPECT_EQ(a.GetPitch(), b.GetPitch()) << i;
            EXPECT_EQ(a.GetPerceptedPitch(), b.GetPerceptedPitch()) << i;
            for (DWORD k = 0; k < 39; ++k) EXPECT_FLOAT_EQ(a.GetFeature(k), b.GetFeature(k)) << i << ' ' << k;
        }
    }
}

// Long sentences come back whole; a string past what the reader takes is not written.
TEST(UtteranceFile, LongSentencesComeBackWhole) {
    // Each round adds 30 bytes, so the loop ends at exactly 600. The sentence ends in a blank,
    // which has to survive the round trip too.
    std::string sentence;
    while (sentence.size() < 600) sentence += "and the long sentence goes on ";
    const std::string tooLong(CVamloEngine::kMaxTokenBytes + 1, 'x');
    const struct Case {
        const char* name;
        std::string sentence;
        int saved;
    } cases[] = {
        {"600 bytes", sentence, 0},
        {"at the bound", std::string(CVamloEngine::kMaxTokenBytes, 'y'), 0},
        {"past the bound", tooLong, -1},
    };
    for (const Case& c : cases) {
        CUtterance utt;
        LoadFrames(utt, {{0.5f, 100}, {1.0f, 120}});
        utt.SetSentence(c.sentence.c_str());
        std::stringstream file;
        ASSERT_EQ(utt.SaveToFile(file), c.saved) << c.name;
        // A refused save leaves nothing to read back, so the return code is the whole check for
        // that case.
        if (c.saved != 0) continue;
        CUtterance loaded;
        ASSERT_EQ(loaded.LoadFromFile(file), 0) << c.name;
        EXPECT_EQ(loaded.GetSentence(), c.sentence) << c.name;
        EXPECT_EQ(loaded.GetNumFrames(), 2u) << c.name;
    }
    // A file that holds such a string anyway is refused, not cut.
    CUtterance utt;
    // Three empty strings come first, then the long one as the fourth. A backslash and a blank
    // take two characters, so substr(8) drops four such pairs from the fixture's text and keeps
    // what follows its strings.
    std::istringstream in("\\ \\ \\ " + tooLong + " " + UttText({{0.5f, 100}}).substr(8));
    EXPECT_EQ(utt.LoadFromFile(in), -1);
    EXPECT_EQ(utt.GetSentence(), "");
}

TEST(UtteranceFile, ReaderRefusesWhatItCannotHold) {
    // An array rather than a pointer, so that sizeof counts the zero byte inside it. The table
    // passes that size less the terminator; a string built from the bare pointer would end after
    // the a.
    static const char kZeroInName[] = "\\ a\0b \\ \\ 0 0 4294967295 4294967295 22050 16 551 220 Ver 1 \\";
    const std::string good = UttText({{0.5f, 100}, {1.0f, 120}});
    // After the four strings come a number, the frame count, and the first and last frame. In "0 2
    // 0 7" there are two frames, 0 and 1, and the last is given as 7, so it is refused. The value
    // 4294967295 marks a first or last frame that is not set and is accepted.
    struct Case {
        const char* name;
        std::string text;
        int expected;
    } cases[] = {
        {"well formed", good, 0},
        {"CR LF line ends", good + "\r\n", 0},
        {"cleared first and last frame", "\\ \\ \\ \\ 0 1 4294967295 4294967295 0 1 0 0 90 0 22050 16 551 220 Ver 1 \\", 0},
        {"empty", "", -1},
        {"more than 100,000 frames", "\\ \\ \\ \\ 0 100001 0 0 ", -1},
        {"a count past 32 bits", "\\ \\ \\ \\ 0 4294967296 0 0 ", -1},
        {"a negative count", "\\ \\ \\ \\ 0 -2 0 0 ", -1},
        {"first frame past the frames", "\\ \\ \\ \\ 0 2 2 1 ", -1},
        {"last frame past the frames", "\\ \\ \\ \\ 0 2 0 7 ", -1},
        {"frames cut short", good.substr(0, 30), -1},
        {"a frame of 40 features", "\\ \\ \\ \\ 0 1 0 0 40 1 0 0 90 0 ", -1},
        {"a zero byte in a string", std::string(kZeroInName, sizeof kZeroInName - 1), -1},
        {"no labelling", "\\ \\ \\ \\ 0 1 0 0 0 1 0 0 90 0 22050 16 551 220", -1},
    };
    for (const Case& c : cases) {
        CUtterance utt;
        // Gives the utterance something to lose: a failed load must clear it, not leave the old
        // sentence or a half-read file.
        utt.SetSentence("before");
        std::istringstream in(c.text);
        EXPECT_EQ(utt.LoadFromFile(in), c.expected) << c.name;
        if (c.expected != 0) {
            EXPECT_EQ(utt.GetNumFrames(), 0u) << c.name;
            EXPECT_EQ(utt.GetSentence(), "") << c.name;
            EXPECT_EQ(utt.GetFirstFrame(), CUtterance::kNoFrame) << c.name;
        }
    }
    CUtterance utt;
    // The directory does not exist, so the file can be neither opened nor created, and both
    // directions report -1.
    EXPECT_EQ(utt.LoadFromFile("/nonexistent/kelo.utt"), -1);
    EXPECT_EQ(utt.SaveToFile("/nonexistent/kelo.utt"), -1);
    EXPECT_STREQ(CUtterance::GetFileExtension(), "utt");
}

TEST(AnalysisTiming, AveragesAreZeroBeforeAnyAnalysis) {
    CUtterance::ResetAnalyzeUtteranceTimingCount();
    EXPECT_EQ(CUtterance::GetAnalyzeUtteranceAvgTime(), 0.0);
    EXPECT_EQ(CUtterance::GetAnalyzeUtteranceAvgDictionaryLookupTime(), 0.0);
    EXPECT_EQ(CUtterance::GetAssignPhonemeTokenPassingTime(), 0.0);
    // The second argument is the count to divide by; 0 gives 0 instead of a division by zero.
    EXPECT_EQ(CUtterance::GetBreakdownTime(2, 0), 0.0);
    // Sums are averaged per analysis (buckets 0-4) and per alignment (6-12), in seconds.
    const DWORD analysis[6] = {100, 110, 130, 160, 200, 250};
    // The six values are time stamps in milliseconds, and the steps between them fill five
    // buckets: 10, 20, 30, 40 and 50. After two calls the sums are 20, 40, 60, 80 and 100.
    CUtterance::AddAnalyzeUtteranceTime(analysis, 6);
    CUtterance::AddAnalyzeUtteranceTime(analysis, 6);
    const DWORD alignment[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    // Eight stamps give seven steps, six of 1 ms and a last one of 2 ms, for buckets 6 to 12.
    CUtterance::AddAssignPhonemeTime(alignment, 8);
    EXPECT_EQ(CUtterance::GetAnalyzeUtteranceCount(), 2u);
    EXPECT_EQ(CUtterance::GetAssignPhonemeCount(), 1u);
    // 300 ms in total over two analyses. The perceived pitch is the last step, 100 ms over two,
    // and formant smoothing the last alignment step, 2 ms over one.
    EXPECT_DOUBLE_EQ(CUtterance::GetAnalyzeUtteranceAvgTime(), 0.15);
    EXPECT_DOUBLE_EQ(CUtterance::GetAnalyzeUtteranceAvgPerceptedPitchTime(), 0.05);
    EXPECT_DOUBLE_EQ(CUtterance::GetAssignPhonemeSmoothFormantTime(), 0.002);
    // The caller's count of 1 is used here, not the two analyses recorded, so the whole sum of the
    // 30 ms step comes back: 60 ms.
    EXPECT_DOUBLE_EQ(CUtterance::GetBreakdownTime(CUtterance::AU_Alignment, 1), 0.06);
    // Out of range or never filled: 0.
    EXPECT_EQ(CUtterance::GetAUBreakdownTime(7), 0.0);
    // The buckets end at 12, so 13 and 14 are outside. Index 7 above does exist, but it belongs to
    // the alignment and not to the analysis.
    EXPECT_EQ(CUtterance::GetVIBreakdownTime(13), 0.0);
    EXPECT_EQ(CUtterance::GetBreakdownTime(14, 1), 0.0);
    // Clears the shared counters again, so the invented times do not reach tests that run later in
    // this process.
    CUtterance::ResetAnalyzeUtteranceTimingCount();
    EXPECT_EQ(CUtterance::GetAnalyzeUtteranceCount(), 0u);
    EXPECT_EQ(CUtterance::GetAnalyzeUtteranceAvgTime(), 0.0);
}

}  // namespace
