/*
 * Checks the steps that turn a frame-by-frame pitch track into Mandarin tone records, first one by
 * one on hand-made tracks and then together on whole utterances. Raw pitch is filtered for
 * reliability and cleared of outliers, gaps are held low or bridged, and each final is then cut
 * into pieces that carry slopes and a rule number. The step tests write frames directly and
 * compare complete results, while the later ones go through an utterance and its aligned words.
 * Frame ranges are half-open throughout, so one piece's end is the next one's start, and a pitch
 * of 0 means unvoiced.
 */
#include "engine/analysis/ToneRecog.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/engine/analysis/HandFilledWords.h"

namespace {

// The recogniser's steps, opened for the tests.
struct Recog : CToneRecog {
    using CToneRecog::FillPitchGapsLow;
    using CToneRecog::FindSegments;
    using CToneRecog::GetContinousWordDurationRatios;
    using CToneRecog::GetSyllableFrames;
    using CToneRecog::HoldCreakyFinalsLow;
    using CToneRecog::InterpolatePitchGaps;
    using CToneRecog::RemoveTonePitchOutliers;
    using CToneRecog::SetReliableTonePitch;
    using CToneRecog::SSyllableFrames;
    using CToneRecog::VoicedFinalStart;
};

// Frames whose perceived pitch and tone pitch are the track.
std::vector<CWaveFrame> Track(const std::vector<unsigned>& pitch) {
    // Both pitches are set because the steps read different ones: the preparation step starts from
    // the perceived pitch, the later ones work on the tone pitch.
    std::vector<CWaveFrame> frames(pitch.size());
    for (size_t k = 0; k < pitch.size(); ++k) {
        frames[k].SetPerceptedPitch(pitch[k]);
        frames[k].SetTonePitch(pitch[k]);
    }
    return frames;
}

std::vector<unsigned> TonePitch(const std::vector<CWaveFrame>& frames) {
    std::vector<unsigned> pitch;
    for (const CWaveFrame& f : frames) pitch.push_back(f.GetTonePitch());
    return pitch;
}

// n frames from `from`, `step` apart.
std::vector<unsigned> Line(unsigned n, int from, int step) {
    // The sum is taken as int so that a negative step counts down, and it has to stay at 0 or
    // above before the cast to unsigned. Line(10, 124, -3) runs from 124 to 124 - 9 * 3 = 97.
    std::vector<unsigned> pitch;
    for (unsigned k = 0; k < n; ++k) pitch.push_back(static_cast<unsigned>(from + step * static_cast<int>(k)));
    return pitch;
}

std::vector<unsigned> Join(std::vector<unsigned> a, const std::vector<unsigned>& b) {
    // The first vector is taken by value, so appending to it leaves the caller's own vector as it
    // was and calls can be nested.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One expected piece: frames start up to but not including end, and the number of the rule that
// cut it off. In the rows below, the last piece of a voiced stretch has rule 0 and a piece cut off
// before it a nonzero rule.
struct Piece {
    unsigned start, end;
    int rule;
    bool operator==(const Piece& o) const { return start == o.start && end == o.end && rule == o.rule; }
};

// GoogleTest finds this by argument-dependent lookup and uses it to print mismatching pieces;
// without it a failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Piece& p) {
    return out << '(' << p.start << ", " << p.end << ", rule " << p.rule << ')';
}

// A Mandarin word of two syllables (ni3 hao3) for the duration-ratio records.
const CWord& TwoSyllableWord() {
    // Built once and kept for the whole run, so the address handed to CWordAlignInfo::Init stays
    // valid however long the word infos live.
    static const CWord word = [] {
        CWord w;
        std::istringstream in("NIHAO 1 ? 2 33 0 2 nihW");
        // This has to be EXPECT: the ASSERT macros return without a value, which a lambda
        // returning a CWord can't do.
        EXPECT_EQ(w.LoadFromFile_v1(in), 0);
        return w;
    }();
    return word;
}

}  // namespace

TEST(ToneRecog, SyntheticTracksGiveTheirPiecesRulesAndTurnPoints) {
    struct Row {
        const char* what;
        std::vector<unsigned> pitch;
        std::vector<Piece> pieces;
    };
    // The cut may fall beside the frame where the slope changes. In "rise and fall" the peak of
    // 127 is frame 9 and the cut comes after it, at 10. In "flat, then rising" the first raised
    // frame is 8 but the piece already ends at 6, and in "rise speeding up" the first fast step
    // leads into frame 7 and the cut is at 8. The step of 30 from 150 to 180 breaks the stretch
    // itself, so both sides end with rule 0.
    const std::vector<Row> rows{
        {"flat", Line(20, 200, 0), {{0, 20, 0}}},
        {"rising", Line(20, 100, 2), {{0, 20, 0}}},
        {"falling", Line(20, 200, -2), {{0, 20, 0}}},
        {"rise and fall: cut after the peak", Join(Line(10, 100, 3), Line(10, 124, -3)), {{0, 10, 8}, {10, 20, 0}}},
        {"dipping: cut at the valley", Join(Line(8, 200, -2), Line(8, 188, 2)), {{0, 8, 5}, {8, 16, 0}}},
        {"flat, then rising: turn point at the rise", Join(Line(8, 200, 0), Line(12, 203, 3)),
         {{0, 6, 6}, {6, 20, 0}}},
        {"early peak", {100, 105, 110, 115, 110, 105, 100, 95, 90, 85}, {{0, 4, 15}, {4, 10, 0}}},
        {"steep rise bending flat", {100, 108, 116, 124, 132, 133, 134, 135, 136, 137}, {{0, 5, 30}, {5, 10, 0}}},
        {"rise, then a drop", {100, 102, 104, 106, 98, 98, 98, 98, 98, 98}, {{0, 3, 20}, {3, 10, 0}}},
        {"rise speeding up", Join(Line(7, 100, 3), Line(5, 128, 10)), {{0, 8, 9}, {8, 12, 0}}},
        {"slow fall, then steep rise", Join(Line(7, 200, -1), Line(4, 198, 4)), {{0, 6, 7}, {6, 11, 0}}},
        {"flat, then a slow drifting rise", Join(Line(6, 200, 0), Line(14, 201, 1)), {{0, 6, 11}, {6, 20, 0}}},
        {"a gap of more than 15 breaks the stretch", Join(Line(5, 150, 0), Line(5, 180, 0)),
         {{0, 5, 0}, {5, 10, 0}}},
        {"short stretch: one piece", Line(5, 200, 2), {{0, 5, 0}}},
        {"unvoiced edges are left out", Join(Join({0, 0}, Line(8, 200, 0)), {0}), {{2, 10, 0}}},
    };
    for (const Row& row : rows) {
        const std::vector<CWaveFrame> frames = Track(row.pitch);
        CToneInformation info;
        // The range covers the whole track, unvoiced edges included, so it is FindSegments that
        // has to leave them out.
        const int added = Recog::FindSegments(frames.data(), 0, static_cast<DWORD>(frames.size()), info);
        std::vector<Piece> pieces;
        for (const CToneSegmentInformation& s : info.GetSegmentInfoVector())
            pieces.push_back({s.GetSegmentStartFrame(), s.GetSegmentEndFrame(), s.GetSegmentRange().GetSegmentationRule()});
        EXPECT_EQ(pieces, row.pieces) << row.what;
        // The return value is the number of pieces added, which equals the total here because info
        // starts empty.
        EXPECT_EQ(added, static_cast<int>(row.pieces.size())) << row.what;
        // The final's length runs from the first piece's start to the last piece's end, not over
        // the range passed in: with unvoiced edges the track has 11 frames but the final 10 - 2 =
        // 8.
        EXPECT_EQ(info.GetNumFinalFrames(), row.pieces.back().end - row.pieces.front().start) << row.what;
    }
}

TEST(ToneRecog, PiecesCarryTheirSlopes) {
    // The track climbs from 100 to 127 over frames 0 to 9 and falls from 124 to 97 over frames 10
    // to 19, with the same step of 3 everywhere, so the slopes and shares come out exact.
    const std::vector<CWaveFrame> frames = Track(Join(Line(10, 100, 3), Line(10, 124, -3)));
    CToneInformation info;
    // An ASSERT, because the two lookups below need both pieces to exist.
    ASSERT_EQ(Recog::FindSegments(frames.data(), 0, 20, info), 2);
    const CToneSegmentInformation& rise = info.GetSegmentInfo(0);
    const CToneSegmentInformation& fall = info.GetSegmentInfo(1);
    EXPECT_DOUBLE_EQ(rise.GetAvgSlope(), 3.0);
    EXPECT_DOUBLE_EQ(rise.GetRisingPercentage(), 1.0);
    EXPECT_DOUBLE_EQ(fall.GetAvgSlope(), -3.0);
    EXPECT_DOUBLE_EQ(fall.GetFallingPercentage(), 1.0);
    // The percentages are fractions from 0 to 1 of the whole final: the fall lasts 10 of 20 frames
    // and starts after 10 of 20.
    EXPECT_DOUBLE_EQ(fall.GetDurationPercentage(), 0.5);
    EXPECT_DOUBLE_EQ(fall.GetStartPosPercent(), 0.5);
    EXPECT_EQ(fall.GetStartPitch(), 124u);
    // The last pitch is that of the piece's last frame, one before its end: 124 - 9 * 3 = 97.
    EXPECT_EQ(fall.GetLastPitch(), 97u);
    // A final without a voiced frame gets nothing.
    const std::vector<CWaveFrame> silent = Track({0, 0, 0});
    CToneInformation none;
    EXPECT_EQ(Recog::FindSegments(silent.data(), 0, 3, none), 0);
    EXPECT_EQ(none.GetNumSegments(), 0);
    EXPECT_EQ(none.GetNumFinalFrames(), 0u);
}

TEST(ToneRecog, PitchPreparation) {
    struct Row {
        const char* what;
        std::vector<unsigned> perceived;
        std::vector<unsigned> reliable;  // after step 1
        std::vector<unsigned> cleaned;   // after the outlier passes
    };
    // Step 1 keeps a frame only beside a close neighbour; the outlier passes then drop runs that
    // are too short. From 150 to 125 is a step of 25, so 150, 125, 124 survive as three frames.
    // From 150 to 124 is 26, so that 150 goes first and the remaining pair 124, 123 goes later.
    // The 240 spike passes step 1, as its frames are close to one another, and falls only because
    // the pitch returns to 200 after it. In the last row the pitch climbs on to 260, so the middle
    // run stays.
    const std::vector<Row> rows{
        {"a lone voiced frame", {0, 150, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"a jump that is not close", {0, 150, 200, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"two close frames", {0, 150, 152, 0}, {0, 150, 152, 0}, {0, 0, 0, 0}},
        {"three close frames", {0, 150, 152, 154, 0}, {0, 150, 152, 154, 0}, {0, 150, 152, 154, 0}},
        {"a falling step of 25 is close, one of 26 is not", {0, 150, 125, 124, 0, 150, 124, 123, 0},
         {0, 150, 125, 124, 0, 0, 124, 123, 0}, {0, 150, 125, 124, 0, 0, 0, 0, 0}},
        {"a three-frame spike", Join(Join(Line(5, 200, 0), Line(3, 240, 0)), Line(5, 200, 0)),
         Join(Join(Line(5, 200, 0), Line(3, 240, 0)), Line(5, 200, 0)),
         Join(Join(Line(5, 200, 0), Line(3, 0, 0)), Line(5, 200, 0))},
        {"the same spike ending the recording stays", Join(Line(5, 200, 0), Line(3, 240, 0)),
         Join(Line(5, 200, 0), Line(3, 240, 0)), Join(Line(5, 200, 0), Line(3, 240, 0))},
        {"a step down from a high run is no spike", Join(Join(Line(5, 200, 0), Line(3, 240, 0)), Line(5, 260, 0)),
         Join(Join(Line(5, 200, 0), Line(3, 240, 0)), Line(5, 260, 0)),
         Join(Join(Line(5, 200, 0), Line(3, 240, 0)), Line(5, 260, 0))},
    };
    for (const Row& row : rows) {
        std::vector<CWaveFrame> frames = Track(row.perceived);
        // Track has filled the tone pitch too. Clearing it makes sure that whatever is found after
        // step 1 was written by step 1.
        for (CWaveFrame& f : frames) f.SetTonePitch(0);
        Recog::SetReliableTonePitch(frames.data(), static_cast<DWORD>(frames.size()));
        EXPECT_EQ(TonePitch(frames), row.reliable) << row.what;
        // Works in place on what step 1 left in the same frames, so the order of the two calls
        // matters and a failure in the first comparison usually brings one in the second.
        Recog::RemoveTonePitchOutliers(frames.data(), static_cast<DWORD>(frames.size()));
        EXPECT_EQ(TonePitch(frames), row.cleaned) << row.what;
    }
}

TEST(ToneRecog, GapsInsideAFinalAreFilledLinearly) {
    // From 100 to 130 there are three steps of 10. From 130 to 101 there are four steps of -7.25,
    // giving 122.75, 115.5 and 108.25, whose fractions are dropped: 122, 115, 108.
    std::vector<CWaveFrame> frames = Track({0, 100, 0, 0, 130, 0, 0, 0, 101, 0});
    Recog::InterpolatePitchGaps(frames.data(), 0, 10);
    // Unvoiced edges stay; 100 .. 130 and 130 .. 101 are bridged.
    EXPECT_EQ(TonePitch(frames), (std::vector<unsigned>{0, 100, 110, 120, 130, 122, 115, 108, 101, 0}));
}

TEST(ToneRecog, VoicingLostBeforeTheAlignedFinalIsHeldAtTheLowerSide) {
    // The final's voiced start at frame 2, the aligned final at 8, the final's end at 14. A gap that
    // starts before the aligned final or at its first frame is creak at the bottom of a dip: it holds
    // the lower of the pitches around it, never a bridge rising or falling through it (and never
    // pitch 0).
    struct Row {
        const char* what;
        std::vector<unsigned> pitch, filled;
    };
    // In the first row the gap at frames 5 to 8 lies between 30 and 25 and takes 25. In the second
    // it starts at frame 9, after the aligned final's start at 8, so its zeros remain. In the
    // third only the gap between 50 and 48 is filled, with 48, since the zeros at either end have
    // voice on one side only. In the last it starts exactly at frame 8, which still counts, and
    // takes 20 rather than 30.
    for (const Row& row : {
             Row{"fall, creak, rise", {0, 0, 60, 45, 30, 0, 0, 0, 0, 25, 40, 55, 70, 0},
                 {0, 0, 60, 45, 30, 25, 25, 25, 25, 25, 40, 55, 70, 0}},
             Row{"a gap inside the aligned final is left to the linear bridge",
                 {0, 0, 60, 55, 50, 45, 40, 35, 30, 0, 0, 40, 50, 0},
                 {0, 0, 60, 55, 50, 45, 40, 35, 30, 0, 0, 40, 50, 0}},
             Row{"unvoiced edges stay", {0, 0, 0, 0, 50, 0, 0, 48, 46, 44, 0, 0, 0, 0},
                 {0, 0, 0, 0, 50, 48, 48, 48, 46, 44, 0, 0, 0, 0}},
             Row{"a gap from the aligned final's first frame, after voicing inside the initial",
                 {0, 0, 60, 45, 30, 25, 22, 20, 0, 0, 0, 30, 45, 0},
                 {0, 0, 60, 45, 30, 25, 22, 20, 20, 20, 20, 30, 45, 0}},
         }) {
        std::vector<CWaveFrame> frames = Track(row.pitch);
        Recog::FillPitchGapsLow(frames.data(), 2, 8, 14);
        EXPECT_EQ(TonePitch(frames), row.filled) << row.what;
    }
}

TEST(ToneRecog, AClearlySpokenFinalWithoutVoiceBesideAVoicedSyllableIsHeldAtTheBottomOfTheVoice) {
    // Two syllables: the first over frames 0 .. 20 (final from 5), the second over 20 .. 45 (final
    // from 28). The voiced one is at full energy; the other's final carries no pitch at all. Said
    // together, nearly as loud and for 10 frames or more, that final is a low gone creaky: held at
    // the bottom of the voice over its spoken frames. A whisper, a short final or a pause between
    // the two leaves it without pitch.
    struct Row {
        const char* what;
        bool firstVoiced;        // else the second
        float energy;            // of the unvoiced syllable, against the voiced one's 1.0
        DWORD spokenEnd;         // the unvoiced syllable's energy falls to a thousandth here
        bool together;           // said together
        DWORD heldFrom, heldTo;  // frames held at the bottom (none when equal)
    };
    // The unvoiced final's spoken length decides the close cases: 28 to 40 is 12 frames and is
    // held, 28 to 37 is 9 and is not. Held frames stop where the energy drops, so in the first row
    // frames 40 to 44 stay at 0 although they belong to the final.
    for (const Row& row : {
             Row{"creak after a voiced syllable", true, 0.5f, 40, true, 28, 40},
             Row{"creak before a voiced syllable", false, 0.5f, 20, true, 5, 20},
             Row{"a tenth of the voiced syllable's peak is still spoken", true, 0.1f, 45, true, 28, 45},
             Row{"a whisper (a twentieth)", true, 0.05f, 40, true, 0, 0},
             Row{"9 spoken frames", true, 0.5f, 37, true, 0, 0},
             Row{"a pause between the two", true, 0.5f, 40, false, 0, 0},
         }) {
        std::vector<CWaveFrame> frames(45);
        const DWORD voicedFrom = row.firstVoiced ? 5 : 28, voicedTo = row.firstVoiced ? 20 : 45;
        // Only the voiced syllable's final gets a pitch. The other frames keep the tone pitch they
        // are constructed with, which the check below expects to be 0.
        for (DWORD k = voicedFrom; k < voicedTo; ++k) frames[k].SetTonePitch(80);
        for (DWORD k = 0; k < 45; ++k) {
            const bool voicedSyllable = row.firstVoiced ? k < 20 : k >= 20;
            // Energy covers whole syllables, initials included, so the unvoiced initial at frames
            // 20 to 27 is as loud as its final and still must not be held. The 0.001 after
            // spokenEnd is far below a tenth of the voiced peak.
            frames[k].SetEnergy(voicedSyllable ? 1.0f : (k < row.spokenEnd ? row.energy : 0.001f));
        }
        // The flag on the second syllable says whether it is said together with the first; the
        // first has nothing before it and is false. The final's start is given twice, as the
        // voiced and the aligned start are the same here.
        Recog::HoldCreakyFinalsLow(frames.data(), {{0, 5, 5, 20, false}, {20, 28, 28, 45, row.together}});
        // Each frame is checked, so the step can neither touch the voiced syllable's 80 nor spill
        // outside the held range.
        for (DWORD k = 0; k < 45; ++k) {
            const bool voiced = k >= voicedFrom && k < voicedTo;
            const bool held = k >= row.heldFrom && k < row.heldTo;
            EXPECT_EQ(frames[k].GetTonePitch(), voiced ? 80u : held ? static_cast<DWORD>(kToneRangeBottom) : 0u)
                << row.what << ", frame " << k;
        }
    }
}

TEST(ToneRecog, SyllablesAreSaidTogetherAcrossWordsUnlessAPauseOfMoreThan20FramesParts) {
    // 我 十 二 歲, one syllable each; the last after a pause of 5 frames, then of 21.
    for (const DWORD pause : {5u, 21u}) {
        CUtterance utt;
        // The digits 12 are read as two words, which is why three written items need four spans.
        // The last span is 45 to 60 after the short pause and 61 to 76 after the long one.
        handfilled::AnalyseAndFill(utt, analysisfixture::kMandarin, "我12歲",
                                   {{5, 20}, {20, 30}, {30, 40}, {40 + pause, 55 + pause}});
        // The list runs through the words of the utterance in order, one entry per syllable, so
        // withPrevious can link syllables of different words.
        const std::vector<Recog::SSyllableFrames> syllables = Recog::GetSyllableFrames(utt);
        ASSERT_EQ(syllables.size(), 4u) << pause;
        EXPECT_FALSE(syllables[0].withPrevious);
        EXPECT_TRUE(syllables[1].withPrevious);
        EXPECT_TRUE(syllables[2].withPrevious);
        // Both sides of the limit are tried: 5 frames keep the syllables together, 21 part them.
        EXPECT_EQ(syllables[3].withPrevious, pause <= 20) << pause;
        EXPECT_EQ(syllables[1].start, 20u);
        EXPECT_EQ(syllables[3].end, 55 + pause);
        // The order that the later steps build on: the voiced start may move ahead of the aligned
        // one but not before the syllable, and the aligned final has at least one frame.
        for (const Recog::SSyllableFrames& syllable : syllables) {
            EXPECT_LE(syllable.start, syllable.finalStart);
            EXPECT_LE(syllable.finalStart, syllable.alignedFinalStart);
            EXPECT_LT(syllable.alignedFinalStart, syllable.end);
        }
    }
}

TEST(ToneRecog, AFinalStartsWhereTheVoicingAfterAVoicelessInitialStarts) {
    // One syllable over frames 0 .. 30, its initial aligned to 0 .. 20 and its final to 20 .. 30. After a
    // voiceless initial the final takes in the voiced frames that run into it or, when its first frame is
    // unvoiced, the last voiced stretch inside the initial, less the vowel's first 5; after
    // a voiced initial or none it starts at most 14 frames after the syllable (an earlier aligned
    // start stays).
    struct Row {
        const char* what;
        const char* entry;  // the dictionary line of the one-syllable word
        std::vector<unsigned> pitch;
        DWORD finalStart;
    };
    // Unvoiced for frames 0 to 3, then voiced to the end, falling from 120 to 45, so the voicing
    // runs across the aligned start at 20 without a break.
    const std::vector<unsigned> lateFinal = Join(std::vector<unsigned>(4, 0), Line(26, 120, -3));
    // After k the result is the stretch's first voiced frame plus 5: voiced from 4 gives 9, and
    // from 6, after an earlier stretch has ended, gives 11. Voiced from 17 would give 22, past the
    // aligned start, so 20 stays. Voicing that begins at frame 0 may belong to the syllable
    // before, so it leaves 20 as well, whether it runs on into the final or stops at frame 10.
    for (const Row& row : {
             Row{"k: the vowel voiced from frame 4", "KAN 1 ? 1 4 0 kA", lateFinal, 9},
             Row{"m: a voiced initial lasts at most 14 frames", "MAN 1 ? 1 4 0 mA", lateFinal, 14},
             Row{"zero initial: the same", "AN 1 ? 1 4 0 #A", lateFinal, 14},
             Row{"k: voiced from the syllable start, whose voicing is unclear", "KAN 1 ? 1 4 0 kA",
                 Line(30, 120, -3), 20},
             // A third tone's low gone creaky (unvoiced to the tracker) where the aligned final starts:
             // the vowel is the last voiced stretch inside the initial.
             Row{"k: the final's first frame unvoiced", "KAN 1 ? 1 4 0 kA",
                 Join(Join(std::vector<unsigned>(4, 0), Line(16, 120, -3)), Join({0, 0}, Line(8, 70, -3))),
                 9},
             Row{"k: voiced only inside the initial", "KAN 1 ? 1 4 0 kA",
                 Join(Join(std::vector<unsigned>(4, 0), Line(12, 60, -3)), std::vector<unsigned>(14, 0)), 9},
             Row{"k: only the previous syllable's voicing inside the initial", "KAN 1 ? 1 4 0 kA",
                 Join(Line(10, 120, -3), std::vector<unsigned>(20, 0)), 20},
             Row{"k: only the voicing that runs into the final", "KAN 1 ? 1 4 0 kA",
                 Join(Join(std::vector<unsigned>(2, 0), Line(3, 60, 1)), Join({0}, Line(24, 120, -3))), 11},
             Row{"k: voicing that starts 5 frames or less before the final", "KAN 1 ? 1 4 0 kA",
                 Join(std::vector<unsigned>(17, 0), Line(13, 120, -3)), 20},
         }) {
        CWord entry;
        std::istringstream in(row.entry);
        ASSERT_EQ(entry.LoadFromFile_v1(in), 0) << row.what;
        CWordAlignInfo word;
        word.Init(&entry, 0, 1, false, 0);
        // Two states need three start frames: the initial's, the final's and, last, the frame
        // where the word ends.
        const DWORD starts[] = {0, 20, 30};
        for (DWORD s = 0; s <= 2; ++s) word.SetStateStartFrame(s, starts[s]);
        ASSERT_EQ(row.pitch.size(), 30u) << row.what;
        std::vector<CWaveFrame> frames = Track(row.pitch);
        EXPECT_EQ(Recog::VoicedFinalStart(frames.data(), word, 0, 20), row.finalStart) << row.what;
        // For the rows limited to 14, an aligned start of 10 must come back unchanged: the limit
        // only moves a late start forward in time and never pushes an early one back.
        if (row.finalStart == 14) {
            EXPECT_EQ(Recog::VoicedFinalStart(frames.data(), word, 0, 10), 10u) << row.what;
        }
    }
}

TEST(ToneRecog, DurationRatiosOfAdjacentWords) {
    struct Row {
        const char* what;
        DWORD secondStart, secondEnd;
        double first[2], second[2];  // to previous, to next
    };
    // In the adjacent row the words last 30 and 60 frames, so the first is 30 / 60 = 0.5 of the
    // next and the second 60 / 30 = 2 of the previous. A ratio of -1 means there is no adjoining
    // word to compare with, as with the pause from 30 to 40. The empty second word gives 0 / 30 =
    // 0 towards the first, while the first gets -1 instead of a division by zero.
    for (const Row& row : {Row{"adjacent", 30, 90, {-1.0, 0.5}, {2.0, -1.0}},
                           Row{"with a pause", 40, 100, {-1.0, -1.0}, {-1.0, -1.0}},
                           Row{"second word empty", 30, 30, {-1.0, -1.0}, {0.0, 0.0}}}) {
        // The words are entries 0 and 2; entry 1 is a marker between them.
        CWordAlignInfoArray words;
        words.SetNumWordAlignInfo(3);
        const DWORD spans[2][2] = {{0, 30}, {row.secondStart, row.secondEnd}};
        for (int w = 0; w < 2; ++w) {
            CWordAlignInfo& word = words[static_cast<DWORD>(2 * w)];
            word.Init(&TwoSyllableWord(), 0, 1, false, 0);
            // Multiplying before dividing makes state 4 land exactly on the word's end: a span of
            // 0 to 30 gives 0, 7, 15, 22, 30. Dividing first would give 28 there, and the words
            // would no longer touch.
            for (DWORD s = 0; s <= 4; ++s) word.SetStateStartFrame(s, spans[w][0] + s * (spans[w][1] - spans[w][0]) / 4);
        }
        // The second call reuses these variables, which then hold the first call's results. In the
        // empty row those are both -1, so the expected zeros must have been written by the second
        // call.
        double toPrev = 0, toNext = 0;
        Recog::GetContinousWordDurationRatios(words, 0, toPrev, toNext);
        // Exact comparison of doubles is fine here, since -1, 0, 0.5 and 2 all have exact binary
        // forms.
        EXPECT_EQ(toPrev, row.first[0]) << row.what;
        EXPECT_EQ(toNext, row.first[1]) << row.what;
        Recog::GetContinousWordDurationRatios(words, 2, toPrev, toNext);
        EXPECT_EQ(toPrev, row.second[0]) << row.what;
        EXPECT_EQ(toNext, row.second[1]) << row.what;
    }
}

TEST(ToneRecog, AMandarinUtteranceGetsOneRecordPerSyllableAndASecondRunEqualsTheFirst) {
    CUtterance utt;
    handfilled::AnalyseAndFill(utt, analysisfixture::kMandarin, "我12歲", {{5, 20}, {20, 30}, {30, 40}, {45, 60}});
    const CWordAlignInfoArray& words = utt.GetWordAlignInfoArray();
    // Filling in the alignment by hand creates no tone records; they appear only once
    // ComputeToneInfo has run.
    EXPECT_FALSE(CToneRecog::WordToneInfoIsAvailable(words));
    CToneRecog recogniser;
    ASSERT_TRUE(recogniser.ComputeToneInfo(utt));
    EXPECT_TRUE(CToneRecog::WordToneInfoIsAvailable(words));
    std::ostringstream first;
    words.WriteWordToneInfoToFile(first);
    // This refers to a record inside the utterance, so it is read only before the second run,
    // which works on the same records.
    const CToneInformation& twelveFirst = words[2].GetWordToneInfo().at(0);
    EXPECT_EQ(twelveFirst.GetSylStartFrame(), 20u);
    EXPECT_EQ(twelveFirst.GetSylEndFrame(), 30u);  // 十: one syllable over the whole entry
    EXPECT_EQ(words[3].GetWordToneInfo().at(0).GetCurToPrevDurRatio(), 1.0);  // 十 and 2: 10 frames each
    EXPECT_EQ(words[5].GetWordToneInfo().at(0).GetCurToPrevDurRatio(), -1.0);  // a pause before 歲

    // The second run starts from frames and words that the first has already worked on, so it
    // shows that neither leftover pitch nor old records change the result.
    ASSERT_TRUE(recogniser.ComputeToneInfo(utt));
    std::ostringstream second;
    words.WriteWordToneInfoToFile(second);
    EXPECT_EQ(second.str(), first.str());
    int segments = 0;
    // These are the entries of the four spoken words; 1 and 4 are not words. A run that appended
    // its records instead of replacing them would leave two per word here.
    for (DWORD w : {0u, 2u, 3u, 5u}) {
        ASSERT_EQ(words[w].GetWordToneInfo().size(), 1u) << "entry " << w;
        segments += words[w].GetWordToneInfo()[0].GetNumSegments();
    }
    EXPECT_GT(segments, 0);  // the spoken finals have pitch
}

TEST(ToneRecog, OnlyMandarinAnalysesCarryTonePitch) {
    struct Row {
        const analysisfixture::Language& language;
        const char* sentence;
        bool tones;
    };
    for (const Row& row : {Row{analysisfixture::kMandarin, "我愛台灣", true}, Row{analysisfixture::kEnglish, "hello world", false}}) {
        CUtterance utt;
        const std::vector<short>& speech = analysisfixture::Speech(row.language, row.sentence);
        // The last flag is true here and false in the next test, which goes on to read tone
        // records from the aligned words.
        ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                       analysisfixture::Database(row.language),
                                       analysisfixture::Sentence(row.language, row.sentence).GetString(),
                                       analysisfixture::Dictionary(row.language), false, false, true),
                  0);
        DWORD voiced = 0, differing = 0;
        for (DWORD k = 0; k < utt.GetNumFrames(); ++k) {
            const CWaveFrame& f = utt.GetWaveFrame(k);
            if (f.GetTonePitch() == 0) continue;
            ++voiced;
            // Frames without tone pitch were skipped above, so a perceived pitch that the
            // preparation rejected doesn't count as a difference; only a changed or invented value
            // does.
            if (f.GetTonePitch() != f.GetPerceptedPitch()) ++differing;  // no final to fill without words
        }
        // For Mandarin one frame with tone pitch is enough, while for English there must be none
        // at all.
        EXPECT_EQ(voiced > 0, row.tones) << row.sentence;
        EXPECT_EQ(differing, 0u) << row.sentence;
        EXPECT_EQ(CToneRecog().ComputeToneInfo(utt), row.tones) << row.sentence;
    }
}

TEST(ToneRecog, EveryVoicedFinalOfARealAlignmentGetsPieces) {
    CUtterance utt;
    const char* text = "我愛台灣";
    const std::vector<short>& speech = analysisfixture::Speech(analysisfixture::kMandarin, text);
    ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                   analysisfixture::Database(analysisfixture::kMandarin),
                                   analysisfixture::Sentence(analysisfixture::kMandarin, text).GetString(),
                                   analysisfixture::Dictionary(analysisfixture::kMandarin), false, false, false),
              0);
    const CWordAlignInfoArray& words = utt.GetWordAlignInfoArray();
    // The test never calls ComputeToneInfo, so the records must come from the analysis itself.
    ASSERT_TRUE(CToneRecog::WordToneInfoIsAvailable(words));
    int finals = 0;
    for (DWORD w = 0; w < words.GetNumWordAlignInfo(); ++w) {
        const CWordAlignInfo& word = words[w];
        if (!word.IsActualWord()) continue;
        // An ASSERT, because the first record is taken right after it and an empty list would make
        // that access invalid.
        ASSERT_EQ(word.GetWordToneInfo().size(), word.GetNumSyllables()) << "entry " << w;
        // Only the first record is looked at, and it is compared with the bounds of the whole
        // word, which fits because each word of this sentence has one syllable.
        const CToneInformation& tone = word.GetWordToneInfo()[0];
        // Phoneme 0 is the initial, so the final starts with phoneme 1. A zero initial has a
        // phoneme of its own too, like the # in the entry for AN above.
        const DWORD finalStart = word.GetPhonemeStartFrame(1), finalEnd = word.GetWordEndFrame();
        bool voiced = false;
        for (DWORD k = finalStart; k < finalEnd && k < utt.GetNumFrames(); ++k)
            voiced = voiced || utt.GetWaveFrame(k).GetTonePitch() != 0;
        // Checked in both directions: a final with any tone pitch must have pieces, and one
        // without must have none.
        EXPECT_EQ(tone.GetNumSegments() > 0, voiced) << "entry " << w;
        EXPECT_EQ(tone.GetSylStartFrame(), word.GetWordStartFrame()) << "entry " << w;
        EXPECT_EQ(tone.GetSylEndFrame(), word.GetWordEndFrame()) << "entry " << w;
        finals += voiced ? 1 : 0;
    }
    // Without this the loop would also pass if no final had any pitch. One of the four syllables
    // may turn out unvoiced.
    EXPECT_GE(finals, 3);  // espeak-ng voices the finals
}
