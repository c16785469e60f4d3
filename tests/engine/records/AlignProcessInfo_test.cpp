/*
 * Checks that freshly constructed process-info records report zero counts and ratios, that their
 * report text comes out exactly, and that the feature-sum helper and the file overload of the
 * writer give their expected results.
 */
#include "engine/records/AlignProcessInfo.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(AlignProcessInfo, FreshRecordsAreEmptyAndWriteTheirLines) {
    CAlignProcessInfo info;
    EXPECT_EQ(info.GetNumSegments(), 0u);
    const CAlignSegmentInfo& u = info.GetUtteranceInfo();
    EXPECT_EQ(u.GetNumWords(), 0u);
    EXPECT_EQ(u.GetNumPhonemes(), 0u);
    EXPECT_EQ(u.GetNumFrames(), 0u);
    EXPECT_EQ(u.GetAvgVowelCorrelation(), 0.0);
    EXPECT_EQ(u.GetAvgConsonantCorrelation(), 0.0);
    EXPECT_EQ(u.GetRatioOfVowelStatesWithBadCorrelations(), 0.0);
    EXPECT_EQ(u.GetRatioOfConsonantStatesWithBadCorrelations(), 0.0);
    std::ostringstream out;
    info.Write(out);
    EXPECT_EQ(out.str(),
              "Utterance alignment process info:\n"
              "  Num words= 0, vowels= 0, conso= 0, vowel-phoneme-states= 0, conso-phoneme-states= 0, "
              "vowel-frames= 0, conso-frames= 0\n"
              "  Num vowel-states-with-bad-corr= 0 ratio= 0,  conso-states-with-bad-corr= 0, ratio= 0, "
              "3-frame-phonemes= 0, vowel-corr= 0 conso-corr= 0\n");
    // The sum keeps signs: 1.5 - 0.5 + 2.0 = 3.0, where summing magnitudes would give 4.0.
    const float features[] = {1.5f, -0.5f, 2.0f};
    EXPECT_EQ(CWaveFrameInfo::ComputeFeatureSum(features, 3), 3.0);
    EXPECT_EQ(CWaveFrameInfo().GetPitch2(), 0.0);
    // The file overload reports a path it cannot open through its return value, -1.
    EXPECT_EQ(info.Write("/nonexistent/dir/info.txt"), -1);
}
