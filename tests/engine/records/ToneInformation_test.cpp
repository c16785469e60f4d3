/*
 * Checks the tone records from the bottom up: frame ranges and their merging, the pitch statistics
 * computed for one range, and the per-tone match records held together in one object. The
 * statistics tests build frames from a plain pitch list, run ComputeInformation on one range and
 * compare the averages and shares with values worked out by hand. The last tests cover copying,
 * resetting and the text line written for one tone.
 */
#include "engine/records/ToneInformation.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// Only the tone pitch is set; everything else in a frame keeps its constructed value.
std::vector<CWaveFrame> Frames(const std::vector<unsigned>& pitch) {
    std::vector<CWaveFrame> frames(pitch.size());
    for (size_t k = 0; k < pitch.size(); ++k) frames[k].SetTonePitch(pitch[k]);
    return frames;
}

}  // namespace

TEST(ToneSegmentRange, MergingAndComparing) {
    CToneSegmentRangeVector ranges{{0, 5}, {5, 9}};
    ranges[0].SetSegmentationRule(15);
    // The first segment has no predecessor and index 2 is past the end, so both calls are refused
    // and must leave the two ranges as they are for the merge below.
    EXPECT_FALSE(ranges.MergeWithPrevSegment(0));
    EXPECT_FALSE(ranges.MergeWithPrevSegment(2));
    ASSERT_TRUE(ranges.MergeWithPrevSegment(1));
    ASSERT_EQ(ranges.GetNumSegments(), 1);
    // {0, 5} and {5, 9} become {0, 9}; the earlier segment survives with its own rule 15 and takes
    // over the later end.
    EXPECT_EQ(ranges[0].GetEnd(), 9u);
    EXPECT_EQ(ranges[0].GetSegmentationRule(), 15);
    EXPECT_EQ(ranges.GetTotalNumFrames(), 9u);
    EXPECT_EQ(CToneSegmentRangeVector().GetTotalNumFrames(), 0u);

    CToneSegmentRange a(3, 8), b(3, 8);
    b.SetSegmentationRule(20);
    EXPECT_TRUE(a == b);  // the rule is not compared
    EXPECT_TRUE((CToneSegmentRangeVector{a}) == (CToneSegmentRangeVector{b}));
    EXPECT_FALSE((CToneSegmentRangeVector{a}) == (CToneSegmentRangeVector{a, b}));
}

TEST(ToneSegmentInformation, OneFrameAtTheStart) {
    const std::vector<CWaveFrame> frames = Frames({180, 0});
    CToneSegmentInformation segment;
    // The third argument is the total that durations and positions are measured against: 1 frame
    // of 4 gives 0.25. A single frame at index 0 has no step before or inside it, so rising,
    // falling and flat are all 0 instead of flat being 1.
    segment.ComputeInformation(frames.data(), CToneSegmentRange(0, 1), 4, 0);
    EXPECT_EQ(segment.GetAvgPitch(), 180.0);
    EXPECT_EQ(segment.GetAvgSlope(), 0.0);
    EXPECT_EQ(segment.GetRisingPercentage(), 0.0);
    EXPECT_EQ(segment.GetFallingPercentage(), 0.0);
    EXPECT_EQ(segment.GetFlatPercentage(), 0.0);
    EXPECT_EQ(segment.GetDurationPercentage(), 0.25);
    EXPECT_EQ(segment.GetStartPosPercent(), 0.0);
    EXPECT_EQ(segment.GetStartPitch(), 180u);
    // The pitch 0 of the second frame lies outside the range and must not become the last pitch.
    EXPECT_EQ(segment.GetLastPitch(), 180u);
}

TEST(ToneSegmentInformation, TheStepIntoThePieceIsCapped) {
    // From the frame before: +40 counts as +10, -30 as -10; steps inside the piece count whole.
    struct Row {
        std::vector<unsigned> pitch;
        double slope, rising, falling, flat;
    };
    // In the third row the frame before the piece has pitch 0, so the step into the piece is left
    // out altogether: only -20 and +1 remain, and the divisor is 2 instead of 3, giving -9.5.
    for (const Row& row : {Row{{100, 140, 142, 142}, (10 + 2 + 0) / 3.0, 2 / 3.0, 0.0, 1 / 3.0},
                           Row{{150, 120, 100, 101}, (-10 - 20 + 1) / 3.0, 1 / 3.0, 2 / 3.0, 0.0},
                           Row{{0, 120, 100, 101}, (-20 + 1) / 2.0, 0.5, 0.5, 0.0}}) {
        const std::vector<CWaveFrame> frames = Frames(row.pitch);
        CToneSegmentInformation segment;
        // The range covers frames 1 to 3, with the end exclusive; frame 0 is read only for the
        // step into the piece.
        segment.ComputeInformation(frames.data(), CToneSegmentRange(1, 4), 6, 0);
        EXPECT_DOUBLE_EQ(segment.GetAvgSlope(), row.slope) << row.pitch[0] << " before the piece";
        EXPECT_DOUBLE_EQ(segment.GetRisingPercentage(), row.rising) << row.pitch[0];
        EXPECT_DOUBLE_EQ(segment.GetFallingPercentage(), row.falling) << row.pitch[0];
        EXPECT_DOUBLE_EQ(segment.GetFlatPercentage(), row.flat) << row.pitch[0];
        EXPECT_DOUBLE_EQ(segment.GetAvgPitch(), (row.pitch[1] + row.pitch[2] + row.pitch[3]) / 3.0);
        EXPECT_DOUBLE_EQ(segment.GetDurationPercentage(), 0.5);
        EXPECT_DOUBLE_EQ(segment.GetStartPosPercent(), 1 / 6.0);
    }
}

TEST(ToneSegmentInformation, AnEmptyPieceReadsNoFrame) {
    // The range sits past the last frame: nothing may be read (the sanitizer build checks it).
    const std::vector<CWaveFrame> frames = Frames({200});
    CToneSegmentInformation segment;
    // The total is 0 as well, so neither the averages nor the shares may divide by their counts:
    // the duration falls back to 0 and the start position to -1.
    segment.ComputeInformation(frames.data(), CToneSegmentRange(1, 1), 0, 0);
    EXPECT_EQ(segment.GetAvgPitch(), 0.0);
    EXPECT_EQ(segment.GetAvgSlope(), 0.0);
    EXPECT_EQ(segment.GetStartPitch(), 0u);
    EXPECT_EQ(segment.GetDurationPercentage(), 0.0);
    EXPECT_EQ(segment.GetStartPosPercent(), -1.0);
}

TEST(ToneInformation, MatchRecordsByTone) {
    CToneInformation info;
    // The lookup returns the address of the member record itself, so a change made through the
    // pointer shows up in the named getter.
    EXPECT_EQ(info.GetMatchToneInfo(0), &info.GetMatchTone0Info());
    EXPECT_EQ(info.GetMatchToneInfo(2), &info.GetMatchTone2Info());
    EXPECT_EQ(info.GetMatchToneInfo(4), &info.GetMatchTone4Info());
    // Tones run from 0 to 4; a number on either side gives null, which a caller has to check for.
    EXPECT_EQ(info.GetMatchToneInfo(5), nullptr);
    EXPECT_EQ(info.GetMatchToneInfo(-1), nullptr);
    EXPECT_EQ(info.GetMatchToneInfo(1)->m_nReason, 3);
    EXPECT_EQ(info.GetExpectedTone(), -1);
    EXPECT_EQ(info.GetCurToPrevDurRatio(), -1.0);
}

TEST(ToneInformation, CopiesAndResets) {
    CToneInformation info;
    info.GetMatchTone3Info().m_strPattern = "FR";
    info.GetMatchTone3Info().m_nScore = 70;
    info.GetMatchTone1Info().m_dSlope = 2.5;
    info.GetSegmentInfoVector().emplace_back();
    // The copy is taken while the pattern is still "FR", so the later "F" must not reach it.
    CToneInformation copy(info);
    info.GetMatchTone3Info().m_strPattern = "F";
    EXPECT_EQ(copy.GetMatchTone3Info().m_strPattern, "FR");
    EXPECT_EQ(copy.GetNumSegments(), 1);

    CMatchPitchWithToneInfo* three = copy.GetMatchToneInfo(3);
    // Resetting through the looked-up pointer changes the record inside the copy.
    three->Reset();
    EXPECT_TRUE(copy.GetMatchTone3Info().m_strPattern.IsEmpty());
    EXPECT_EQ(copy.GetMatchTone3Info().m_nScore, 0);
    // Reset goes back to the starting marks, which are not all 0: the reason is 3, and the pitch
    // drop and slope are 1000.
    EXPECT_EQ(copy.GetMatchTone3Info().m_nReason, 3);
    EXPECT_EQ(copy.GetMatchTone3Info().m_nPitchDrop, 1000);
    copy.GetMatchToneInfo(1)->Reset();
    EXPECT_EQ(copy.GetMatchTone1Info().m_dSlope, 1000.0);
}

TEST(ToneInformation, DiagnosticLineOfTheFallingTone) {
    CMatchPitchWithTone4Info four;
    four.m_nScore = 80;
    four.SetSegmentRange(0, 2);
    four.m_nLastPitch = 150;
    four.m_dTwoSegSlope1 = -2.0;
    four.m_dTwoSegSlope2 = -4.0;
    std::ostringstream out;
    // Values not set above are printed with their starting marks, -1 or 1000. The slope ratio is
    // derived from the two slopes, second over first: -4 / -2 = 2.
    four.WriteValues(out, "T4:", ",");
    EXPECT_EQ(out.str(),
              "T4:80,0,2,0,0,0,3,FlatSegFwd=,-1,FallFramesPcnt=,-1,RisingFramesPcnt=,-1,FramesAboveMedianPcnt=,-1,"
              "AC,BC,BCpcnt,DC=,1000,1000,1000,1000,BE,EC,BEpcnt,ECpcnt,FallAgain,GoodEndPitch=,1000,1000,1000,1000,"
              "1000,150,TwoSegSlope1,TwoSegSlope2,Ratio,TwoSegNumFrames1,TwoSegNumFrames2=,-2,-4,2,-1,-1,"
              "FallToRiseRatio=,-1\n");
}
