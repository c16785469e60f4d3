// Free phoneme-loop alignment and the vowel comparison.
#include "engine/analysis/PhonemeLoop.h"

#include <gtest/gtest.h>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// Each character becomes one five-frame segment whose end is the next one's start: "nYs" gives n
// over 0 to 5, Y over 5 to 10 and s over 10 to 15. An empty string gives an empty array.
CPhonemeFramesArray Recognised(const char* phonemes) {
    CPhonemeFramesArray out;
    for (DWORD i = 0; phonemes[i] != 0; ++i) {
        CPhonemeFrames segment(phonemes[i], i * 5, i * 5 + 5);
        out.Add(segment);
    }
    return out;
}

TEST(PhonemeLoop, BlanksOnlyInventoryIsRefusedWithoutReadingFrames) {
    CPhonemeFramesArray out;
    // The frame pointer is null although 100 frames are announced, so the inventory must be
    // refused before a frame is read. Blank and null inventories share -1, while the '#' beside a
    // phoneme gives -2.
    EXPECT_EQ(DoAllPhonemeAlignment("  \t ", Database(kEnglish), false, nullptr, 100, nullptr, CString(), out), -1);
    EXPECT_EQ(DoAllPhonemeAlignment(nullptr, Database(kEnglish), false, nullptr, 100, nullptr, CString(), out), -1);
    EXPECT_EQ(DoAllPhonemeAlignment("n#", Database(kEnglish), false, nullptr, 100, nullptr, CString(), out), -2);
}

TEST(PhonemeLoop, VowelSimilarity) {
    const CPhonemeSet& set = *Database(kEnglish).GetPhonemeSet();
    // Starts at a value no check below expects, so a call that left it unset would fail.
    double ratio = -1.0;
    CString a, b, c, d;
    // Every expected vowel in order, whatever consonants came with them.
    EXPECT_EQ(ComparePhonemeStringsSimilarity("sEt Iz", Recognised("_mEtnIk_"), set, ratio, a, b, c, d), 1.0);
    EXPECT_EQ(c, "EI");
    EXPECT_EQ(d, "EI");
    EXPECT_EQ(ratio, 1.0);
    // Half the vowels; twice as many recognised.
    EXPECT_EQ(ComparePhonemeStringsSimilarity("sEt Iz", Recognised("EAUo"), set, ratio, a, b, c, d), 0.5);
    EXPECT_EQ(ratio, 0.5);
    // Nothing recognised; nothing expected.
    EXPECT_EQ(ComparePhonemeStringsSimilarity("wEDR", Recognised(""), set, ratio, a, b, c, d), 0.0);
    EXPECT_EQ(ratio, 0.0);
    // With no expected vowel the similarity is 0, not a division by zero.
    EXPECT_EQ(ComparePhonemeStringsSimilarity("s t", Recognised("E"), set, ratio, a, b, c, d), 0.0);
    EXPECT_EQ(set.GetConsonants().Find('A'), -1);
    EXPECT_EQ(ExtractPhonemes(Recognised("nYs"), CString()), "nYs");
}

TEST(PhonemeLoop, LoopOverSpeechCoversTheRecording) {
    const char* sentence = "Nice weather today.";
    const std::vector<short>& speech = Speech(kEnglish, sentence);
    CUtterance utt;
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16, Database(kEnglish),
                                   sentence, Dictionary(kEnglish), options),
              0);
    CPhonemeFramesArray out;
    ASSERT_EQ(DoAllPhonemeAlignment("nYs wEDR t@de", Database(kEnglish), false, utt.GetWaveFrameArray(),
                                    utt.GetNumFrames(), nullptr, CString(), out),
              0);
    // One segment spanning the recording would pass the loop below, so at least four are required.
    ASSERT_GT(out.GetSize(), 3);
    // Segments follow each other without gaps, inside the recording.
    for (long i = 0; i < out.GetSize(); ++i) {
        EXPECT_LT(out[i].startFrame, out[i].endFrame);
        if (i > 0) {
            EXPECT_EQ(out[i].startFrame, out[i - 1].endFrame);
        }
        // The end is exclusive, so it may equal the frame count.
        EXPECT_LE(out[i].endFrame, utt.GetNumFrames());
        // '_' is accepted though the inventory passed above lacks it.
        EXPECT_NE(CString("nYswEDRt@de_").Find(out[i].phoneme), -1) << out[i].phoneme;
    }
    double ratio = 0.0;
    CString a, b, c, d;
    // Takes no segments from `out`; it works from what the utterance holds after AnalyzeUtterance.
    const double similarity = utt.CompareExpectedPhonemesAgainstAllPhonemeAlignment(ratio, a, b, c, d);
    EXPECT_GE(similarity, 0.5);
    EXPECT_LE(similarity, 1.0);
    EXPECT_GT(ratio, 0.0);
}

}  // namespace
