#include "engine/prosody/ToneMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/frontend/WaveFrame.h"
#include "engine/records/WordGrade.h"

namespace {

using W = CWordGrade;

// One straight pitch piece of a synthetic tone track: frames, first and last pitch.
struct Piece {
    unsigned frames;
    unsigned from;
    unsigned to;
};

// A syllable whose final is the pieces in a row, each piece one pitch segment.
CToneInformation Syllable(const std::vector<Piece>& pieces, double curToPrev = 1.0, double curToNext = 1.0) {
    std::vector<CWaveFrame> frames;
    std::vector<CToneSegmentRange> ranges;
    for (const Piece& piece : pieces) {
        const auto start = static_cast<std::uint32_t>(frames.size());
        for (unsigned k = 0; k < piece.frames; ++k) {
            const double t = piece.frames > 1 ? static_cast<double>(k) / (piece.frames - 1) : 0.0;
            CWaveFrame frame;
            frame.SetTonePitch(
                static_cast<DWORD>(piece.from + (static_cast<double>(piece.to) - piece.from) * t + 0.5));
            frames.push_back(frame);
        }
        ranges.emplace_back(start, static_cast<std::uint32_t>(frames.size()));
    }
    CToneInformation info;
    info.SetSylStartFrame(0);
    info.SetSylEndFrame(static_cast<std::uint32_t>(frames.size()));
    info.SetNumFinalFrames(static_cast<std::uint32_t>(frames.size()));
    info.SetCurToPrevDurRatio(curToPrev);
    info.SetCurToNextDurRatio(curToNext);
    for (const CToneSegmentRange& range : ranges) {
        CToneSegmentInformation seg;
        seg.ComputeInformation(frames.data(), range, frames.size(), 0);
        info.GetSegmentInfoVector().push_back(seg);
    }
    return info;
}

// Matches a syllable against all five tones with itself as the reference and no neighbours (with
// `followed`, a syllable of the same word follows it).
// `alignedFinalStart` frames of the pieces lie in the voiced onset before the aligned final.
CToneInformation MatchAlone(const std::vector<Piece>& pieces, double curToPrev = 1.0,
                            double curToNext = 1.0, bool followed = false, unsigned alignedFinalStart = 0) {
    CToneInformation info = Syllable(pieces, curToPrev, curToNext);
    info.SetAlignedFinalStartFrame(alignedFinalStart);
    const CToneInformation next = Syllable({{20, 60, 60}});
    CMatchPitchWithTone matcher;
    CNeighborSyllableToneInfo none, right;
    if (followed) {
        right.m_pTone = &next;
        right.m_nGapFrames = 0;
        right.m_nNumFrames = 20;
    }
    matcher.MatchPitchWithTargetTone(info, 1, CPitchLevelInspector(), info, none, none, none, right, nullptr);
    return info;
}

struct ToneCase {
    std::string name;
    std::vector<Piece> pieces;
    int tone;
    int score;
    int result;
    int remark;
    double curToPrev = 1.0;
    bool followed = false;  // another syllable follows at once (else the syllable ends the phrase)
    unsigned alignedFinalStart = 0;  // frames of voiced onset before the aligned final
};

class ToneShapes : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneShapes, ScoreResultAndRemark) {
    const ToneCase& c = GetParam();
    const CToneInformation info = MatchAlone(c.pieces, c.curToPrev, 1.0, c.followed, c.alignedFinalStart);
    const CMatchPitchWithToneInfo& m = *info.GetMatchToneInfo(c.tone);
    EXPECT_EQ(m.m_nScore, c.score);
    EXPECT_EQ(m.m_nReason, c.result);
    EXPECT_EQ(m.m_nRemark, c.remark);
}

INSTANTIATE_TEST_SUITE_P(
    Matchers, ToneShapes,
    ::testing::Values(
        // Tone 1: high level, relaxed (low level, single segment) at most 80, failing by a fall.
        ToneCase{"HighLevelIsTone1", {{20, 70, 71}}, 1, 100, 0, W::PR_Ok},
        ToneCase{"LowLevelIsRelaxedTone1", {{20, 30, 30}}, 1, 80, 0, W::PR_ShouldFlat},
        ToneCase{"FallingIsNotTone1", {{20, 80, 40}}, 1, 0, 114, W::PR_ShouldFlat},
        ToneCase{"RisingIsNotTone1", {{20, 40, 60}}, 1, 0, 115, W::PR_ShouldFlat},
        ToneCase{"SteepFallHasNoTone1", {{20, 90, 10}}, 1, 0, 1, W::PR_ShouldFlat},
        // ... nor a low held at the bottom of the voice (a creaky final held there), which the third
        // tone takes.
        ToneCase{"LowHeldAtTheBottomIsNotTone1", {{18, 20, 20}}, 1, 0, 124, W::PR_Low},
        ToneCase{"LowHeldAtTheBottomIsTone3", {{18, 20, 20}}, 3, 100, 0, W::PR_Ok},
        // ... nor the top of a rise, nor the start of a fall at the end of a phrase (before another
        // syllable the pitch may fall towards it).
        ToneCase{"RiseThenLevelIsNotTone1", {{10, 40, 80}, {12, 80, 81}}, 1, 0, 118, W::PR_ShouldFlat},
        ToneCase{"LevelThenFallAtPhraseEndIsNotTone1", {{10, 100, 101}, {10, 99, 60}}, 1, 0, 119,
                 W::PR_ShouldFlat},
        ToneCase{"LevelThenFallBeforeAnotherSyllableIsTone1", {{10, 100, 101}, {10, 99, 60}}, 1, 100, 0, W::PR_Ok,
                 1.0, true},
        // A fall on through the level part and after it at the end of a phrase is a falling tone, though
        // neither part falls by a quarter; a level tone sinking a little as the phrase ends stays level.
        ToneCase{"FallThroughLevelPartAtPhraseEndIsNotTone1", {{11, 90, 72}, {5, 69, 58}}, 1, 0, 123,
                 W::PR_ShouldFlat},
        ToneCase{"LevelSinkingThenALittleMoreAtPhraseEndIsTone1", {{14, 86, 76}, {5, 74, 68}}, 1, 100, 0, W::PR_Ok},
        // A dip followed by a rise of 15 or more is a third tone, even when each part stays under the
        // shares of the tests before (a third tone said in a narrow range); a small waver of a high
        // level tone stays level.
        ToneCase{"ShallowDipThenRiseIsNotTone1", {{9, 79, 68}, {14, 68, 90}}, 1, 0, 121, W::PR_ShouldFlat},
        ToneCase{"ShallowDipThenRiseBeforeAnotherSyllableIsNotTone1", {{9, 79, 68}, {14, 68, 90}}, 1, 0, 121,
                 W::PR_ShouldFlat, 1.0, true},
        ToneCase{"HighLevelWithASmallWaverIsTone1", {{10, 100, 96}, {10, 96, 106}}, 1, 100, 0, W::PR_Ok},
        // ... also when the fall to the low is too small to show (a third tone said alone whose fall lies
        // in the vowel's onset); a level tone drifting up a little stays level.
        ToneCase{"TinyDipThenRiseIsNotTone1", {{12, 76, 73}, {14, 73, 91}}, 1, 0, 121, W::PR_ShouldFlat},
        ToneCase{"LevelThenSmallDriftUpIsTone1", {{16, 80, 80}, {8, 80, 88}}, 1, 100, 0, W::PR_Ok},
        // A level tone whose voice sets out from below: the rise into the level part is weighed as a
        // rise before it (under its share here), not as a dip and a rise.
        ToneCase{"RiseOf15IntoTheLevelPartIsTone1", {{8, 66, 81}, {20, 81, 82}}, 1, 100, 0, W::PR_Ok},
        // The voiced onset before the aligned final (the voice setting out from the initial, from
        // above or from below) is no part of the level tone; the same pieces inside the final are a
        // falling or a rising tone's.
        ToneCase{"FallingOnsetIntoTheLevelIsTone1", {{8, 105, 80}, {20, 80, 80}}, 1, 100, 0, W::PR_Ok, 1.0,
                 false, 8},
        ToneCase{"FallIntoTheLevelInsideTheFinalIsNotTone1", {{8, 105, 80}, {20, 80, 80}}, 1, 0, 112, W::PR_Low},
        ToneCase{"RisingOnsetIntoTheLevelIsTone1", {{8, 56, 80}, {20, 80, 81}}, 1, 100, 0, W::PR_Ok, 1.0, false,
                 8},
        ToneCase{"RiseIntoTheLevelInsideTheFinalIsNotTone1", {{8, 56, 80}, {20, 80, 81}}, 1, 0, 118,
                 W::PR_ShouldFlat},
        // ... but a falling tone's fall or a third tone's dip and rise before the aligned final (a
        // large or a long movement) is the tone's own.
        ToneCase{"FallOfAToneBeforeTheAlignedFinalIsNotTone1", {{8, 110, 62}, {20, 60, 60}}, 1, 0, 112, W::PR_Low,
                 1.0, false, 8},
        ToneCase{"LongRiseBeforeTheAlignedFinalIsNotTone1", {{14, 56, 80}, {20, 80, 81}}, 1, 0, 118,
                 W::PR_ShouldFlat, 1.0, false, 14},
        // Before another syllable a slow fall from mid height is the half third tone, not a level tone
        // (though it stays under the quarter of 114); a level tone at the top may sink a little
        // towards the next syllable, one below the top may hold its pitch, and at the end of a
        // phrase a level tone may sink as the phrase ends.
        ToneCase{"SlowFallFromMidHeightBeforeAnotherSyllableIsNotTone1", {{20, 84, 68}}, 1, 0, 122,
                 W::PR_ShouldFlat, 1.0, true},
        ToneCase{"SlowFallFromMidHeightBeforeAnotherSyllableIsTone3", {{20, 84, 68}}, 3, 100, 0, W::PR_Ok, 1.0,
                 true},
        ToneCase{"TopLevelSinkingBeforeAnotherSyllableIsTone1", {{20, 120, 104}}, 1, 100, 0, W::PR_Ok, 1.0, true},
        ToneCase{"MidLevelBeforeAnotherSyllableIsTone1", {{20, 80, 83}}, 1, 100, 0, W::PR_Ok, 1.0, true},
        ToneCase{"LevelSinkingAtPhraseEndIsTone1", {{20, 85, 70}}, 1, 100, 0, W::PR_Ok},
        // Tone 2: a clean rise; a fall has no rising segment; a rise late after a long fall.
        ToneCase{"RisingIsTone2", {{20, 30, 70}}, 2, 100, 0, W::PR_Ok},
        ToneCase{"SlightRiseIsNotTone2", {{4, 30, 31}}, 2, 0, 218, W::PR_RiseLittle},
        ToneCase{"FallingIsNotTone2", {{20, 80, 30}}, 2, 0, 1, W::PR_ShouldRise},
        ToneCase{"RiseAfterLongFallIsNotTone2", {{16, 90, 30}, {6, 30, 45}}, 2, 0, 215, W::PR_RiseLate},
        // A dip before the rise costs the rising tone 2 per unit of fall above 10 (at most 60) when
        // the rise leaves the low point at 45% of the final or later; a rise turning up at once from
        // an early low point costs nothing, a low held from early on until the middle does.
        ToneCase{"DeepDipBeforeRiseLosesTone2", {{14, 80, 40}, {14, 40, 90}}, 2, 40, 217, W::PR_RiseLate},
        ToneCase{"SmallDipBeforeRiseKeepsMostOfTone2", {{12, 60, 45}, {14, 45, 95}}, 2, 90, 217, W::PR_RiseLate},
        ToneCase{"EarlyLowPointKeepsTone2", {{5, 60, 40}, {20, 40, 100}}, 2, 100, 0, W::PR_Ok},
        ToneCase{"LowHeldBeforeRiseLosesTone2", {{16, 82, 51}, {8, 51, 54}, {18, 54, 96}}, 2, 58, 217,
                 W::PR_RiseLate},
        // A level pitch drifting up by less than 6 is no rise.
        ToneCase{"LevelWithSlightDriftIsNotTone2", {{20, 80, 85}}, 2, 0, 218, W::PR_RiseLittle},
        // Tone 3: a dip; a fall starting after half the syllable; a high dip is not low.
        ToneCase{"DipIsTone3", {{12, 50, 20}, {8, 20, 45}}, 3, 100, 0, W::PR_Ok},
        ToneCase{"FallStartingLateIsNotTone3", {{12, 30, 60}, {10, 60, 20}}, 3, 0, 313, W::PR_FallLate},
        ToneCase{"HighFlatIsNotLowTone3", {{20, 98, 98}}, 3, 0, 312, W::PR_High},
        ToneCase{"RiseOnlyHasNoTone3Run", {{20, 30, 70}}, 3, 0, 1, W::PR_ShouldFall},
        // ... and a third tone dips: a fall from high that stays low is the falling tone, a level
        // contour at 75 the high level tone (both low by the drop and mean tests alone); at the end
        // of a phrase a fall from mid range to the bottom, also with a small tail, is the falling
        // tone too. A dip from high that comes back up, a shallow dip before a rise, a low
        // half-third fall before another syllable and a small fall at the end of a phrase stay third
        // tones.
        ToneCase{"PlainFallIsNotTone3", {{20, 100, 25}}, 3, 0, 316, W::PR_ShouldFallAndRise},
        ToneCase{"FallWithSmallTailIsNotTone3", {{16, 110, 20}, {4, 21, 30}}, 3, 0, 316, W::PR_ShouldFallAndRise},
        ToneCase{"LevelHighIsNotTone3", {{20, 75, 74}}, 3, 0, 317, W::PR_High},
        ToneCase{"HighDipRisingAgainIsTone3", {{12, 90, 30}, {10, 30, 80}}, 3, 100, 0, W::PR_Ok},
        ToneCase{"LowHalfThirdIsTone3", {{15, 45, 22}}, 3, 100, 0, W::PR_Ok, 1.0, true},
        // Before another syllable a half third tone may start at mid height; a fall from the top
        // stays the falling tone there, and the same mid fall ending the phrase too.
        ToneCase{"MidHalfThirdIsTone3", {{15, 75, 30}}, 3, 100, 0, W::PR_Ok, 1.0, true},
        ToneCase{"FallFromTheTopBeforeAnotherSyllableIsNotTone3", {{15, 100, 25}}, 3, 0, 316,
                 W::PR_ShouldFallAndRise, 1.0, true},
        ToneCase{"MidFallEndingThePhraseIsNotTone3", {{15, 75, 30}}, 3, 0, 316, W::PR_ShouldFallAndRise},
        ToneCase{"MidFallAtPhraseEndIsNotTone3", {{15, 45, 22}}, 3, 0, 318, W::PR_ShouldFallAndRise},
        ToneCase{"MidFallWithTailAtPhraseEndIsNotTone3", {{12, 60, 20}, {5, 21, 30}}, 3, 0, 318,
                 W::PR_ShouldFallAndRise},
        ToneCase{"FallAndRiseAtPhraseEndIsTone3", {{10, 45, 20}, {10, 21, 40}}, 3, 100, 0, W::PR_Ok},
        ToneCase{"SmallFallAtPhraseEndIsTone3", {{15, 35, 20}}, 3, 100, 0, W::PR_Ok},
        ToneCase{"ShallowDipThenRiseIsTone3", {{4, 75, 72}, {12, 72, 92}}, 3, 100, 0, W::PR_Ok},
        // The rise of a third tone counts to the syllable's end, past a short level piece after it.
        ToneCase{"DipRisingOnPastALevelPieceIsTone3", {{20, 75, 53}, {4, 53, 59}, {3, 58, 58}, {14, 58, 99}}, 3, 100, 0,
                 W::PR_Ok},
        // The rise out of a third tone's low is the voice rising: a fall to the bottom whose pitch then
        // jumps up by more than the voice moves in one frame (the tracker catching an octave or the
        // next voice) is a falling tone, at the end of a phrase and before another syllable alike.
        // A low that the tracker reached by a jump down (creak an octave down) keeps its rise, and a
        // real rise after a glitch down in its middle still counts.
        ToneCase{"FallThenJumpUpIsNotTone3", {{14, 100, 20}, {3, 67, 70}}, 3, 0, 316, W::PR_ShouldFallAndRise},
        ToneCase{"FallThenJumpUpBeforeAnotherSyllableIsNotTone3", {{14, 100, 20}, {2, 20, 21}, {4, 40, 55}}, 3, 0,
                 316, W::PR_ShouldFallAndRise, 1.0, true},
        ToneCase{"MidFallThenJumpUpAtPhraseEndIsNotTone3", {{12, 60, 20}, {4, 45, 50}}, 3, 0, 318,
                 W::PR_ShouldFallAndRise},
        ToneCase{"CreakyLowThenRiseIsTone3", {{10, 90, 50}, {6, 20, 24}, {10, 45, 75}}, 3, 100, 0, W::PR_Ok},
        ToneCase{"RiseWithAGlitchDownIsTone3", {{8, 75, 20}, {6, 20, 42}, {6, 24, 60}}, 3, 100, 0, W::PR_Ok},
        // A third tone's low is held: a jump down to the bottom of the voice (creak) that stays there for
        // most of the syllable is a third tone said without its rise, however steep the way down; a
        // fall that only touches the bottom, or holds a mid pitch, is still a falling tone.
        ToneCase{"JumpDownIntoAHeldLowIsTone3", {{3, 75, 55}, {15, 22, 20}}, 3, 100, 0, W::PR_Ok},
        ToneCase{"MidFallIntoAHeldLowAtPhraseEndIsTone3", {{4, 45, 35}, {14, 21, 20}}, 3, 100, 0, W::PR_Ok},
        ToneCase{"FallWithAShortStayAtTheBottomIsNotTone3", {{12, 100, 22}, {6, 21, 20}}, 3, 0, 316,
                 W::PR_ShouldFallAndRise},
        ToneCase{"FallToAHeldMidPitchIsNotTone3", {{3, 100, 80}, {15, 62, 60}}, 3, 0, 316,
                 W::PR_ShouldFallAndRise},
        // Tone 4: a clean fall; a rise has none; a shallow short fall is not enough.
        ToneCase{"FallingIsTone4", {{20, 80, 30}}, 4, 100, 0, W::PR_Ok},
        ToneCase{"SlightFallIsRelaxedTone4", {{4, 31, 30}}, 4, 80, 0, W::PR_ShouldFall},
        ToneCase{"RisingIsNotTone4", {{20, 30, 70}}, 4, 0, 1, W::PR_ShouldFall},
        ToneCase{
            "FallRisingAgainIsNotTone4", {{12, 80, 30}, {10, 30, 75}}, 4, 0, 419, W::PR_ShouldAlwaysFall},
        // A wobble at the bottom of a large fall (a rise of at most a quarter of it) is no rise again.
        ToneCase{"FallWithAWobbleAtTheBottomIsTone4", {{14, 110, 20}, {8, 20, 35}, {6, 35, 22}}, 4, 100, 0, W::PR_Ok},
        // Tone 0 with the syllable as its own teacher: the slopes agree.
        ToneCase{"AnyShapeMatchesItsOwnTone0", {{20, 60, 40}}, 0, 100, 0, W::PR_Ok}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return info.param.name; });

// The tone a Mandarin listener hears in a syllable said alone scores strictly higher than the other
// three (no tie for a rule of thumb to break).
TEST(ToneMatcher, HeardToneMatchesBest) {
    const struct {
        const char* name;
        std::vector<Piece> pieces;
        int tone;
    } cases[] = {
        {"high level", {{20, 100, 101}}, 1},
        {"rise", {{20, 30, 90}}, 2},
        {"dip then rise", {{14, 80, 40}, {14, 40, 90}}, 3},
        {"fall, low held, rise", {{16, 82, 51}, {8, 51, 54}, {18, 54, 96}}, 3},
        {"plain fall", {{20, 110, 25}}, 4},
        {"level start then fall", {{10, 110, 110}, {10, 108, 40}}, 4},
        {"fall, then the pitch jumps up", {{14, 110, 20}, {4, 62, 66}}, 4},
        {"fall with a wobble at the bottom", {{14, 110, 20}, {8, 20, 35}, {6, 35, 22}}, 4},
        {"creak held at the bottom of the voice", {{18, 20, 20}}, 3},
    };
    for (const auto& c : cases) {
        const CToneInformation info = MatchAlone(c.pieces);
        for (int other = 1; other <= 4; ++other) {
            if (other == c.tone) continue;
            EXPECT_GT(info.GetMatchToneInfo(c.tone)->m_nScore, info.GetMatchToneInfo(other)->m_nScore)
                << c.name << ": tone " << c.tone << " against " << other;
        }
    }
}

// A rise found only by the relaxed search (rising and flat steps 0.65 of the piece, below the strict
// 0.7) keeps 80 with the remark.
TEST(ToneMatcher, RelaxedRiseKeepsEighty) {
    CToneInformation info = Syllable({{10, 30, 50}});
    CToneSegmentInformation& seg = info.GetSegmentInfo(0);
    seg.SetRisingPercentage(0.35);
    seg.SetFlatPercentage(0.3);
    seg.SetFallingPercentage(0.35);
    CMatchPitchWithTone().MatchPitchWithTone2(info, info, CNeighborSyllableToneInfo(), CNeighborSyllableToneInfo());
    EXPECT_EQ(info.GetMatchTone2Info().m_nScore, 80);
    EXPECT_EQ(info.GetMatchTone2Info().m_nRemark, W::PR_ShouldRise);
    EXPECT_TRUE(info.GetMatchTone2Info().m_bRelaxed);
}

// After another syllable a rising tone may hold the low its fall from that syllable reached: there
// the first low point's position counts (early here), not where the rise leaves it.
TEST(ToneMatcher, LowHeldBeforeRiseAfterAnotherSyllableKeepsTone2) {
    const CToneInformation previous = Syllable({{20, 100, 100}});
    CNeighborSyllableToneInfo left;
    left.m_pTone = &previous;
    left.m_nGapFrames = 0;
    CToneInformation info = Syllable({{16, 82, 51}, {8, 51, 54}, {18, 54, 96}});
    CMatchPitchWithTone().MatchPitchWithTone2(info, info, left, CNeighborSyllableToneInfo());
    EXPECT_EQ(info.GetMatchTone2Info().m_nScore, 100);
    CMatchPitchWithTone().MatchPitchWithTone2(info, info, CNeighborSyllableToneInfo(), CNeighborSyllableToneInfo());
    EXPECT_EQ(info.GetMatchTone2Info().m_nScore, 58);
}

// The last syllable of a word after another syllable of it. A rising tone there climbs back towards
// the other syllable's height and ends at its top; a rise that stays at the bottom of the voice, two
// thirds of the range or more below it, is a third tone's end rise, and so is a rise out of the
// bottom that falls back by 15 or more as the voice lets go (the third tone's fall lying in the
// onset): the rising tone keeps 80 and the third tone, at 100, is heard. Before another syllable,
// after a syllable that is low itself, or with a small fall back, the rising tone keeps 100.
TEST(ToneMatcher, ThirdToneEndRisesAfterAnotherSyllableAreHeardAsTone3) {
    const struct {
        const char* name;
        std::vector<Piece> before;
        std::vector<Piece> pieces;
        bool followed;
        int tone2Score;
        int tone2Result;
    } cases[] = {
        {"low end rise after a high level syllable", {{20, 118, 120}}, {{10, 30, 20}, {16, 20, 48}}, false, 80, 219},
        {"low end rise after a high fall", {{20, 120, 30}}, {{10, 30, 20}, {16, 20, 48}}, false, 80, 219},
        {"rise back to the height of the syllable before", {{20, 118, 120}}, {{10, 30, 20}, {16, 20, 75}}, false,
         100, 0},
        {"low rise before another syllable", {{20, 118, 120}}, {{10, 30, 20}, {16, 20, 48}}, true, 100, 0},
        {"low rise after a low syllable", {{20, 60, 70}}, {{10, 30, 20}, {16, 20, 48}}, false, 100, 0},
        {"rise out of the bottom falling back", {{20, 118, 120}}, {{22, 16, 73}, {3, 72, 74}, {8, 66, 51}}, false,
         80, 220},
        {"rise out of the bottom falling back before another syllable", {{20, 118, 120}},
         {{22, 16, 73}, {3, 72, 74}, {8, 66, 51}}, true, 100, 0},
        {"rise falling back a little", {{20, 118, 120}}, {{22, 16, 73}, {3, 72, 74}, {8, 73, 66}}, false, 100, 0},
    };
    for (const auto& c : cases) {
        const CToneInformation previous = Syllable(c.before);
        const CToneInformation next = Syllable({{20, 60, 60}});
        CNeighborSyllableToneInfo none, left, right;
        left.m_pTone = &previous;
        left.m_nGapFrames = 0;
        left.m_nNumFrames = 20;
        if (c.followed) {
            right.m_pTone = &next;
            right.m_nGapFrames = 0;
            right.m_nNumFrames = 20;
        }
        CToneInformation info = Syllable(c.pieces);
        CMatchPitchWithTone().MatchPitchWithTargetTone(info, 2, CPitchLevelInspector(), info, left, right, left,
                                                       right, nullptr);
        EXPECT_EQ(info.GetMatchTone2Info().m_nScore, c.tone2Score) << c.name;
        EXPECT_EQ(info.GetMatchTone2Info().m_nReason, c.tone2Result) << c.name;
        if (c.tone2Result == 0) continue;
        EXPECT_EQ(info.GetMatchTone2Info().m_nRemark, c.tone2Result == 219 ? W::PR_RiseLittle : W::PR_ShouldAlwaysRise)
            << c.name;
        EXPECT_EQ(info.GetMatchTone3Info().m_nScore, 100) << c.name;
    }
}

// The rise after a level part: before another word the design's test (113), at the end of a phrase
// the same share (120); either way not a level tone.
TEST(ToneMatcher, LevelThenRiseIsNotTone1) {
    const std::vector<Piece> pieces{{12, 70, 71}, {10, 72, 100}};
    for (const auto& [curToNext, result] : {std::pair{1.0, 113}, std::pair{-1.0, 120}}) {
        const CToneInformation info = MatchAlone(pieces, 1.0, curToNext);
        EXPECT_EQ(info.GetMatchTone1Info().m_nScore, 0) << curToNext;
        EXPECT_EQ(info.GetMatchTone1Info().m_nReason, result) << curToNext;
    }
}

TEST(ToneMatcher, SyllableWithoutSegmentsScoresZeroForEveryTone) {
    const CToneInformation info = MatchAlone({});
    const int results[5] = {1, 2, 2, 1, 2};
    const int remarks[5] = {W::PR_Different, W::PR_Different, W::PR_Different, W::PR_ShouldFall,
                            W::PR_Different};
    for (int t = 0; t < 5; ++t) {
        EXPECT_EQ(info.GetMatchToneInfo(t)->m_nScore, 0) << t;
        EXPECT_EQ(info.GetMatchToneInfo(t)->m_nReason, results[t]) << t;
        EXPECT_EQ(info.GetMatchToneInfo(t)->m_nRemark, remarks[t]) << t;
    }
}

TEST(ToneMatcher, Tone0FollowsTheTeachersSlope) {
    CMatchPitchWithTone matcher;
    CNeighborSyllableToneInfo none;
    CToneInformation teacher;
    CToneInformation learner = Syllable({{20, 50, 50}});  // level

    // An unmatched teacher (slope 1000) is not compared.
    matcher.MatchPitchWithTone0(learner, teacher, none, -1);
    EXPECT_EQ(learner.GetMatchTone0Info().m_nScore, 100);

    // A steep teacher slope and a level learner: the slopes do not share a sign.
    teacher.GetMatchTone0Info().m_dAvgSlope = -4.0;
    matcher.MatchPitchWithTone0(learner, teacher, none, -1);
    EXPECT_EQ(learner.GetMatchTone0Info().m_nScore, 0);
    EXPECT_EQ(learner.GetMatchTone0Info().m_nReason, 11);
    EXPECT_EQ(learner.GetMatchTone0Info().m_nRemark, W::PR_Different);

    // A gentle teacher slope 2.5 away from the learner's: (2.5 - 2) * 100 = 50 off.
    teacher.GetMatchTone0Info().m_dAvgSlope = 2.5;
    matcher.MatchPitchWithTone0(learner, teacher, none, -1);
    EXPECT_EQ(learner.GetMatchTone0Info().m_nScore, 50);
    EXPECT_EQ(learner.GetMatchTone0Info().m_dTeacherAvgSlope, 2.5);
}

TEST(ToneMatcher, Tone1AfterATone3NeighbourMayRise) {
    CToneInformation previous;
    previous.SetExpectedTone(3);
    CNeighborSyllableToneInfo left;
    left.m_pTone = &previous;
    left.m_nGapFrames = 0;
    CToneInformation info = Syllable({{20, 40, 60}});
    CMatchPitchWithTone().MatchPitchWithTone1(info, left, CNeighborSyllableToneInfo());
    EXPECT_EQ(info.GetMatchTone1Info().m_nScore, 100);
}

TEST(ToneMatcher, LearnerFarAboveTheTeacherLosesForty) {
    CMatchPitchWithTone matcher;
    CToneInformation teacher = MatchAlone({{20, 25, 5}});  // teacher falls low
    CToneInformation learner = Syllable({{20, 100, 80}});
    matcher.MatchPitchWithTone4(learner, teacher, CNeighborSyllableToneInfo(), -1);
    EXPECT_EQ(learner.GetMatchTone4Info().m_nScore, 60);
    EXPECT_EQ(learner.GetMatchTone4Info().m_nReason, 420);
    EXPECT_EQ(learner.GetMatchTone4Info().m_nRemark, W::PR_High);
}

TEST(PitchLevelInspector, PresetsCutTheScaleIntoFiveLevels) {
    CPitchLevelInspector levels;
    EXPECT_EQ(levels.GetPitchLevel(29.9), CPitchLevelInspector::PL_0);
    EXPECT_EQ(levels.GetPitchLevel(30), CPitchLevelInspector::PL_1);
    EXPECT_EQ(levels.GetPitchLevel(70), CPitchLevelInspector::PL_4);
    levels.SetDefaultHighLevels();
    EXPECT_EQ(levels.GetPitchLevel(89), CPitchLevelInspector::PL_3);
    EXPECT_EQ(levels.GetLevelLowerBound(CPitchLevelInspector::PL_0), 0.0);
    EXPECT_EQ(levels.GetLevelLowerBound(CPitchLevelInspector::PL_2), 55.0);
    EXPECT_EQ(levels.GetLevelUpperBound(CPitchLevelInspector::PL_3), 90.0);
    EXPECT_GT(levels.GetLevelUpperBound(CPitchLevelInspector::PL_4), 1e9);
    levels.SetDefaultLevels(7);
    EXPECT_EQ(levels.GetLevelUpperBound(CPitchLevelInspector::PL_0), 30.0);
}

}  // namespace
