/*
 * Checks the penalty for a phoneme whose energy contour has dips, bursts or peaks that do not suit
 * it: 100 when it fails and 0 when it passes. Frames are written by hand with an energy and a
 * contour mark, and small alignments place the phonemes over them. The peak count is passed by
 * reference and links successive phonemes, because it enters with the previous phoneme's count and
 * leaves with the current one's. The last two tests call the burst and next-phoneme helpers
 * directly.
 */
#include "engine/grading/EnergyContourPenalty.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/records/AlignmentResult.h"

namespace {

constexpr auto P = CWaveFrame::ContourPeak;
constexpr auto R = CWaveFrame::ContourRiseEnd;
constexpr auto N = CWaveFrame::ContourNone;

struct F {
    float energy;
    CWaveFrame::EnergyContourType type;
};

std::vector<CWaveFrame> ContourFrames(std::initializer_list<F> list) {
    std::vector<CWaveFrame> frames;
    for (const F& f : list) {
        frames.emplace_back();
        frames.back().SetEnergy(f.energy);
        frames.back().SetEnergyContourType(f.type);
    }
    return frames;
}

// One word whose phonemes start at the given frames (the last entry ends the word).
CUtteranceAlignment OneWord(const char* phonemes, std::initializer_list<DWORD> starts) {
    CUtteranceAlignment alignment;
    alignment.Init(1, CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4), 0, CWaveFrameDef(), nullptr);
    alignment[0].SetPhonemesAndAllocPhonemeStartFrameArray(phonemes);
    DWORD i = 0;
    for (DWORD s : starts) alignment[0].SetPhonemeStartFrame(i++, s);
    return alignment;
}

const CPhonemeSet& EnglishPhonemes() { return *CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QEP4); }

// The caller's peak count is both input and output, so a test must set it again before each call
// that depends on the previous phoneme.
int Penalty(char prev, char c, char next, DWORD start, DWORD end, const std::vector<CWaveFrame>& frames,
            const CUtteranceAlignment& alignment, unsigned& peaks, DWORD position = 0) {
    CEnergyContourPhoneme ph{prev, c, next, start, end, 0, position};
    return ComputeEnergyContourPenalty(ph, frames.data(), static_cast<DWORD>(frames.size()), alignment,
                                       EnglishPhonemes(), peaks);
}

}  // namespace

TEST(EnergyContourPenalty, ShortPhonemesPassAndClearThePeakCount) {
    const auto frames = ContourFrames({{0.5, P}, {0.1, N}, {0.5, P}});
    const auto alignment = OneWord("ka", {0, 2, 3});
    unsigned peaks = 7;
    // Two frames are too few to judge: the phoneme passes even though frame 0 is a peak, and the
    // old count of 7 is cleared to 0, not kept.
    EXPECT_EQ(Penalty('_', 'k', 'a', 0, 2, frames, alignment, peaks), 0);
    EXPECT_EQ(peaks, 0u);
}

TEST(EnergyContourPenalty, DipsBurstsAndPeakCounts) {
    // Frames 3 and 4 fall to 0.02 and 0.03 between neighbours of 0.5, with no marked peak.
    const auto dip =
        ContourFrames({{0.6, N}, {0.5, N}, {0.5, N}, {0.02, N}, {0.03, N}, {0.5, N}, {0.5, N}, {0.6, N}});
    // The energy stays at 0.06 or more from frame 1 to frame 5, around the peak on frame 2. In the
    // next contour only the peak frame itself is that loud.
    const auto burst =
        ContourFrames({{0.01, N}, {0.06, N}, {0.2, P}, {0.08, N}, {0.07, N}, {0.06, N}, {0.01, N}});
    const auto quietAround =
        ContourFrames({{0.01, N}, {0.01, N}, {0.2, P}, {0.02, N}, {0.01, N}, {0.01, N}, {0.01, N}});
    // A rise end counts as a peak too: three peaks and one rise end make four.
    const auto fourPeaks =
        ContourFrames({{0.5, P}, {0.2, N}, {0.5, R}, {0.2, N}, {0.5, P}, {0.2, N}, {0.5, P}, {0.2, N}});
    const auto twoPeaksWithDip = ContourFrames({{0.5, P}, {0.01, N}, {0.01, N}, {0.5, P}, {0.4, N}});
    struct Case {
        const char* what;
        char prev, c, next;
        const std::vector<CWaveFrame>* frames;
        int expected;
        unsigned peaksOut;
    } cases[] = {
        {"no peak, a dip inside a vowel", 'k', 'V', 't', &dip, 100, 0},
        {"no peak, r never fails", 'k', 'r', 't', &dip, 0, 0},
        {"no peak, s before t has no dip", 'k', 's', 't', &dip, 0, 0},
        {"b with one wide burst", '_', 'b', 'V', &burst, 100, 1},
        {"a vowel with the same burst is no consonant", '_', 'V', 't', &burst, 0, 1},
        {"b whose burst is narrow", '_', 'b', 'V', &quietAround, 0, 1},
        {"four peaks", 'k', 'V', 't', &fourPeaks, 100, 4},
        {"two peaks with a dip between", 'k', 'i', 't', &twoPeaksWithDip, 100, 2},
    };
    for (const Case& c : cases) {
        // The middle phoneme, at position 1, spans all the frames and its neighbours are empty.
        // The letters here differ from the case's phonemes, which reach the function through their
        // own arguments.
        const auto alignment = OneWord(
            "xyz", {0, 0, static_cast<DWORD>(c.frames->size()), static_cast<DWORD>(c.frames->size())});
        unsigned peaks = 0;
        EXPECT_EQ(Penalty(c.prev, c.c, c.next, 0, static_cast<DWORD>(c.frames->size()), *c.frames, alignment,
                          peaks, 1),
                  c.expected)
            << c.what;
        EXPECT_EQ(peaks, c.peaksOut) << c.what;
    }
}

TEST(EnergyContourPenalty, TwoPeaksOnASinglePeakPhonemeLookAtItsNeighbours) {
    // 'V' with two peaks and no dip; the next phoneme 't' has one peak in frames 6..9.
    const auto frames = ContourFrames({{0.5, P},
                                       {0.45, N},
                                       {0.45, N},
                                       {0.5, P},
                                       {0.4, N},
                                       {0.4, N},
                                       {0.1, N},
                                       {0.3, P},
                                       {0.1, N},
                                       {0.05, N}});
    // 'k' is empty, 'V' has frames 0 to 5 and 't' frames 6 to 9, where frame 7 is the peak.
    const auto alignment = OneWord("kVt", {0, 0, 6, 10});
    unsigned peaks = 1;  // the previous 'k' showed its peak
    // With both neighbours showing what is expected of them, the extra peak is held against 'V'.
    // If either one is unsettled, 'V' passes, as the later calls show.
    EXPECT_EQ(Penalty('k', 'V', 't', 0, 6, frames, alignment, peaks, 1), 100);
    peaks = 0;  // the previous phoneme is not settled
    EXPECT_EQ(Penalty('k', 'V', 't', 0, 6, frames, alignment, peaks, 1), 0);
    peaks = 0;  // silence before counts as settled
    EXPECT_EQ(Penalty(EnglishPhonemes().GetSilence(), 'V', 't', 0, 6, frames, alignment, peaks, 1), 100);
    // A next phoneme without its peak.
    const auto flatNext = OneWord("kVt", {0, 0, 6, 10});
    auto quiet = frames;
    // Only the mark on frame 7 is taken away; its energy stays, so the result turns on the mark.
    quiet[7].SetEnergyContourType(N);
    peaks = 1;
    EXPECT_EQ(Penalty('k', 'V', 't', 0, 6, quiet, flatNext, peaks, 1), 0);
}

TEST(EnergyContourPenalty, BurstNeverReadsBeforeTheFirstFrame) {
    // Peak on frame 1: frame 0 is counted, then frames 1, 2, 3 forward.
    const auto frames = ContourFrames({{0.06, N}, {0.2, P}, {0.07, N}, {0.06, N}, {0.01, N}});
    EXPECT_FALSE(energycontour::HasBurst(frames.data(), 5, 1, 5, 1, 'b'));  // no quiet frame before the peak
    // Backwards stops at the quiet frame 0; forwards frames 1 to 4 make four.
    const auto quietFirst = ContourFrames({{0.01, N}, {0.2, P}, {0.07, N}, {0.06, N}, {0.06, N}, {0.01, N}});
    EXPECT_TRUE(energycontour::HasBurst(quietFirst.data(), 6, 0, 6, 1, 'b'));
    // Four loud frames are enough for 'b' but not for 'p', so the needed width depends on the
    // phoneme.
    EXPECT_FALSE(energycontour::HasBurst(quietFirst.data(), 6, 0, 6, 1, 'p'));
    auto shorter = quietFirst;
    // Quieting frame 4 leaves frames 1 to 3, one short of what 'b' needs.
    shorter[4].SetEnergy(0.01f);
    EXPECT_FALSE(energycontour::HasBurst(shorter.data(), 6, 0, 6, 1, 'b'));
}

TEST(EnergyContourPenalty, NextPhonemeAfterAPauseOrAGlideShowsItsPeaks) {
    const auto frames = ContourFrames({{0.5, P}, {0.1, N}, {0.1, N}, {0.1, N}, {0.1, N}, {0.1, N}});
    CUtteranceAlignment two;
    two.Init(2, &EnglishPhonemes(), 0, CWaveFrameDef(), nullptr);
    two[0].SetPhonemesAndAllocPhonemeStartFrameArray("ka");
    // 'k' has frame 0 and 'a' frames 1 and 2, so a next word starting at frame 3 follows without a
    // gap.
    two[0].SetPhonemeStartFrame(0, 0);
    two[0].SetPhonemeStartFrame(1, 1);
    two[0].SetPhonemeStartFrame(2, 3);
    two[1].SetPhonemesAndAllocPhonemeStartFrameArray("t");
    two[1].SetPhonemeStartFrame(0, 4);  // a pause of one frame
    two[1].SetPhonemeStartFrame(1, 6);
    // The last two arguments are the word and the phoneme: after 'a', the last of word 0, comes
    // 't' of word 1. The gap at frame 3 is enough for true, although 't' has no peak.
    EXPECT_TRUE(energycontour::NextPhonemeShowsPeaks(frames.data(), 6, two, 0, 1));
    two[1].SetPhonemeStartFrame(0, 3);  // no pause: 't' has no peak
    EXPECT_FALSE(energycontour::NextPhonemeShowsPeaks(frames.data(), 6, two, 0, 1));
    // Word 2 is past the end of this two-word alignment and gives false.
    EXPECT_FALSE(energycontour::NextPhonemeShowsPeaks(frames.data(), 6, two, 2, 0));
    const auto glide = OneWord("kj", {0, 1, 3});
    // 'j' has no peak in frames 1 and 2 but is a glide, so none is asked of it.
    EXPECT_TRUE(energycontour::NextPhonemeShowsPeaks(frames.data(), 6, glide, 0, 0));
}
