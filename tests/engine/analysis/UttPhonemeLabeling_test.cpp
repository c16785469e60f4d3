// ".plb" labelling files: round trip, the reader's codes, and an analysed utterance's own file.
#include "engine/analysis/UttPhonemeLabeling.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Seven phonemes with eight start frames: the last, 40, is where the final phoneme ends and has to
// equal the total number of frames. The three spaces before the sentence are there to show that
// the reader drops them.
const char kFile[] =
    "Filename= take1.wav\n"
    "ORNUVersion= 55  PhonemeDBVersion= 28  DictionaryVersion= 3\n"
    "WaveFrameDef= 22050 16 551 220   TotalNumberOfFrames= 40\n"
    "Sentence=   Nice day.\n"
    "Phonemes= _nYsde_\n"
    "StartFrames=  0 5 9 14 20 25 33 40\n";

TEST(UttPhonemeLabeling, RoundTrip) {
    CUttPhonemeLabeling labeling;
    std::istringstream in(kFile);
    ASSERT_EQ(labeling.LoadFromFile(in), 0);
    EXPECT_EQ(labeling.GetComment(), "Filename= take1.wav");
    EXPECT_EQ(labeling.GetSentence(), "Nice day.");
    EXPECT_EQ(labeling.GetPhonemes(), "_nYsde_");
    EXPECT_EQ(labeling.GetPhonemeDBVersion(), 28u);
    EXPECT_EQ(labeling.GetWaveFrameDef().GetNumSamplesBetweenFrames(), 220u);
    EXPECT_EQ(labeling.GetPhonemeStartFrame(3), 14u);
    EXPECT_EQ(labeling.GetPhonemeStartFrame(7), 40u);
    // One past the closing entry at index 7: reading out of range gives 0.
    EXPECT_EQ(labeling.GetPhonemeStartFrame(8), 0u);
    std::ostringstream out;
    ASSERT_EQ(labeling.WriteToFile(out), 0);
    // The written text matches the input except for the sentence line, where the writer puts a
    // single space after the key.
    EXPECT_EQ(out.str(), std::string(kFile).replace(std::string(kFile).find("=   Nice"), 4, "= "));

    // Start frames may not decrease; a labelling of no phonemes writes a total of 0.
    EXPECT_FALSE(labeling.SetPhonemeStartFrame(3, 8));
    // The frame before is 9, so 8 was refused above, while an equal start of 9 is accepted.
    EXPECT_TRUE(labeling.SetPhonemeStartFrame(3, 9));
    // Refused for its index, as the entries end at 7, although 50 would not be a decrease.
    EXPECT_FALSE(labeling.SetPhonemeStartFrame(9, 50));
    CUttPhonemeLabeling empty;
    std::ostringstream none;
    empty.WriteToFile(none);
    EXPECT_NE(none.str().find("   TotalNumberOfFrames= 0\n"), std::string::npos);
    EXPECT_NE(none.str().find("StartFrames=  0\n"), std::string::npos);
    // Even a labelling without phonemes must be readable again from its own output.
    std::istringstream back(none.str());
    EXPECT_EQ(CUttPhonemeLabeling().LoadFromFile(back), 0);
}

TEST(UttPhonemeLabeling, ReaderCodes) {
    // Replaces the first occurrence only. The text must occur in kFile, otherwise replace throws
    // std::out_of_range.
    auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = kFile;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The code tells which part failed: -1 the comment or the file itself, -2 the versions, -3 the
    // frame definition, -4 the sentence or phonemes, -5 the start frames. Strings holding a zero
    // byte are built with an explicit length, or they would end at that byte. The CRLF row steps
    // on by 2 after each insertion; a step of 1 would find the same line feed again and never
    // finish.
    const struct {
        const char* what;
        std::string text;
        int expected;
    } rows[] = {
        {"empty", "", -1},
        {"versions key", replaced("ORNUVersion=", "ORNU="), -2},
        {"version not a number", replaced("DictionaryVersion= 3", "DictionaryVersion= x"), -2},
        {"frame definition key", replaced("WaveFrameDef=", "Frames="), -3},
        {"frame definition short", replaced("22050 16 551 220", "22050 16"), -3},
        {"no sentence line is fine", replaced("Sentence=   Nice day.\n", ""), 0},
        {"phonemes key", replaced("Phonemes=", "Phones="), -4},
        {"zero byte in the sentence", replaced("Nice day.", std::string("Nice\0\r day.", 11)), -4},
        {"zero byte in the comment", replaced("take1", std::string("ta\0e1", 5)), -1},
        // A line ending in several CRs: the text would lose its last CR when written and read again.
        {"sentence ending in CRs", replaced("Nice day.\n", "Nice day.\r\r\n"), -4},
        {"comment ending in CRs", replaced("take1.wav\n", "take1.wav\r\r\n"), -1},
        {"start frames key", replaced("StartFrames=", "Starts="), -5},
        {"too few start frames", replaced(" 33 40", " 40"), -5},
        {"last start is not the total", replaced("33 40", "33 41"), -5},
        {"negative start frame", replaced(" 5 9", " -5 9"), -5},
        {"CRLF", [] { std::string t = kFile; for (size_t p = 0; (p = t.find('\n', p)) != std::string::npos; p += 2) t.insert(p, "\r"); return t; }(), 0},
    };
    for (const auto& row : rows) {
        CUttPhonemeLabeling labeling;
        std::istringstream in(row.text);
        EXPECT_EQ(labeling.LoadFromFile(in), row.expected) << row.what;
    }
    // The cast turns the null into a file path argument; a null path is answered with -1, just
    // like a file that can't be opened.
    EXPECT_EQ(CUttPhonemeLabeling().LoadFromFile(static_cast<const char*>(nullptr)), -1);
    EXPECT_EQ(CUttPhonemeLabeling().LoadFromFile("/nonexistent/x.plb"), -1);
    EXPECT_EQ(CUttPhonemeLabeling().WriteToFile("/nonexistent/x.plb"), -1);
}

}  // namespace
