/*
 * Checks the formant graders, which compare the F1 to F3 of a stretch of wave frames with what a
 * phoneme should have. Frames are set by hand in Hz or measured from a synthesised vowel, then
 * passed to a grader with a phoneme and a half-open range of frame indices. CFormantGrader looks
 * them up in a shared database; the JP and TW graders find a box of bounds by phoneme, state and
 * flag, and deduct for frames outside it. GetPenalty returns a score with 100 as the best, while
 * GetPenaltyA and GetDiphthongPenalty return deductions with 0 as the best.
 */
#include "engine/grading/FormantGrader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>
#include <tuple>
#include <vector>

#include "engine/frontend/Formant.h"
#include "engine/frontend/WaveFrame.h"
#include "platform/htk/Random.h"
#include "tests/support/SignalTestUtil.h"

namespace {

struct Hz {
    double f1, f2, f3;
};

std::vector<CWaveFrame> FormantFrames(std::initializer_list<Hz> formants) {
    std::vector<CWaveFrame> frames;
    for (const Hz& f : formants) {
        frames.emplace_back();
        frames.back().SetF1(f.f1);
        frames.back().SetF2(f.f2);
        frames.back().SetF3(f.f3);
    }
    return frames;
}

std::vector<CWaveFrame> RepeatedFrames(Hz f, int count) {
    std::vector<CWaveFrame> frames(static_cast<size_t>(count));
    for (CWaveFrame& frame : frames) {
        frame.SetF1(f.f1);
        frame.SetF2(f.f2);
        frame.SetF3(f.f3);
    }
    return frames;
}

// A vowel with known formants: a 120 Hz pulse train through three resonators (bandwidths 80, 100,
// 150 Hz) at the formant analysis rate, cut into the analysis frames, each frame's F1-F3 measured
// by the engine's own formant tracker.
std::vector<CWaveFrame> SynthesisedVowel(Hz formants) {
    const double rate = 11025.0;
    // Integer division gives 5512 samples, half a second. With frames of 275 samples every 110,
    // the last start that fits is 5170, so a vowel yields 48 frames.
    const int count = 11025 / 2;
    std::vector<double> x(count, 0.0);
    // The pulse period is 91.875 samples, so t stays a double and is truncated only for the index.
    // Pulses then fall 91 or 92 samples apart and average 120 Hz; a whole-number step would shift
    // the pitch.
    for (double t = 0.0; t < count; t += rate / 120.0) x[static_cast<size_t>(t)] = 1.0;
    // A glottal pulse's falling spectrum (two poles near 0 Hz), then the resonances; the fourth and
    // fifth are where a voice has them, so the tracker needs no stray root to fill the spectrum.
    for (int pass = 0; pass < 2; ++pass) {
        double y1 = 0.0;
        // A one-pole filter run in place: v is replaced by its own output, and y1 carries that
        // output to the next sample. The outer loop runs it twice to get the two poles, with y1
        // cleared between the passes.
        for (double& v : x) v = y1 = v + 0.95 * y1;
    }
    for (auto [f, b] : {std::pair{formants.f1, 80.0}, std::pair{formants.f2, 100.0},
                        std::pair{formants.f3, 150.0}, std::pair{3600.0, 200.0}, std::pair{4500.0, 250.0}})
        sigtest::Resonate(x, f, b, rate);
    // The filters change the level by an amount that depends on the formants, so the signal is
    // scaled by its own peak. The largest sample becomes 12000 in magnitude, well inside the 32767
    // a short can hold.
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    std::vector<short> samples(count);
    for (int i = 0; i < count; ++i) samples[i] = static_cast<short>(std::lround(x[i] / peak * 12000.0));
    const unsigned frameSamples = 275, shiftSamples = 110;
    // The random generator and the voicing state are shared by the whole process. Both are set to
    // a known start once per vowel, before the first frame, so the result does not depend on which
    // tests ran earlier.
    platform::htk::EngineRandom().Seed(1);
    ResetVoicingState();
    std::vector<CWaveFrame> frames;
    for (size_t start = 0; start + frameSamples <= samples.size(); start += shiftSamples) {
        double f1 = 0, f2 = 0, f3 = 0;
        bool voiced = false;
        // The voiced result is not looked at: each frame is stored with whatever formants come
        // back, so the vowel keeps one entry per analysis step.
        ComputeFrameFormants(samples.data() + start, frameSamples, rate, f1, f2, f3, voiced);
        frames.emplace_back();
        frames.back().SetF1(f1);
        frames.back().SetF2(f2);
        frames.back().SetF3(f3);
    }
    return frames;
}

}  // namespace

// The expected scores fit straight lines between breakpoints: 0 at x1, 80 at x2 and 100 at x3,
// with the fraction dropped. For r over 25 frames, 80 + 20 x (0.1 - 0.01) / (0.165 - 0.01) is
// 91.6, giving 91. At 19 frames the upper point is 0.19 and the same mean gives 90, so the frame
// count chooses the row.
TEST(FormantGrader, MeanRatioMapsThroughTheBreakpoints) {
    struct Case {
        const char* what;
        char phoneme;
        double mean;
        DWORD frames;
        int expected;
    } cases[] = {
        {"r, 25 frames, mean 0.1: between 0.01 and 0.165", 'r', 0.1, 25, 91},
        {"r below its limit: between 0.01 and 0.19", 'r', 0.1, 19, 90},
        {"mean 0.5 is full marks", 'i', 0.5, 12, 100},
        {"above 0.5", 'A', 0.9, 3, 100},
        {"i at x2 of the long row", 'i', 0.074, 10, 80},
        {"no row: 0.001, 0.01, 0.015", 'm', 0.0125, 5, 90},
        {"3 at its limit: between x1 = 0.003 and x2 = 0.046", '3', 0.04, 15, 68},
        {"3 at its limit above x2: x3 = 0.038 is not above it, x4 = 0.5 is", '3', 0.047, 15, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFormantGrader::ScoreOfMeanRatio(c.phoneme, c.mean, c.frames), c.expected) << c.what;
    // The ends of the scale hold for each of these phonemes whichever row the length selects,
    // hence one short and one long stretch for the zero mean. The m at the end stands for phonemes
    // without a row of their own.
    for (char p : std::string("3@AEIORUVWYceijlorsuwy{m")) {
        EXPECT_EQ(CFormantGrader::ScoreOfMeanRatio(p, 0.0, 5), 0) << p;
        EXPECT_EQ(CFormantGrader::ScoreOfMeanRatio(p, 0.0, 50), 0) << p;
        EXPECT_EQ(CFormantGrader::ScoreOfMeanRatio(p, 0.5, 50), 100) << p;
    }
}

TEST(FormantGrader, ScoresStretchesAgainstTheDatabase) {
    const CFormantGrader grader;
    EXPECT_EQ(grader.GetRangeCount(), 25);
    // At 30 Hz per cell, 390 and 3100 Hz are cells 13 and 103, where the entry for i holds 1.0.
    // The mean ratio is then 1, above the 0.5 that gives full marks.
    const auto i = RepeatedFrames({390, 3100, 3400}, 12);
    EXPECT_EQ(grader.GetPenalty(i.data(), 12, 'i', 0, 12), 100.0);
    EXPECT_EQ(grader.GetPenalty(i.data(), 12, 'i', 5, 5), 0.0);    // empty stretch
    EXPECT_EQ(grader.GetPenalty(i.data(), 12, 'i', 12, 40), 0.0);  // past the frames
    EXPECT_EQ(grader.GetPenalty(i.data(), 12, 'm', 0, 12), 0.0);   // no entry
    EXPECT_EQ(grader.GetPenalty(i.data(), 12, 'A', 0, 12), 0.0);   // far from A
    // 3 is looked up over F2 and F3 and its F3 bounds are 0 to 0.
    const auto er = RepeatedFrames({500, 1400, 2400}, 20);
    // The F3 of 2400 Hz is far above bounds of 0 to 0, so the result is 0 even though F1 and F2
    // are plausible for this vowel.
    EXPECT_EQ(grader.GetPenalty(er.data(), 20, '3', 0, 20), 0.0);
    // Ratios are capped at 1 before the mean; frames after the stretch do not count.
    const auto mixed = FormantFrames({{390, 3100, 3400}, {800, 1100, 2500}, {390, 3100, 3400}});
    EXPECT_EQ(grader.GetPenalty(mixed.data(), 3, 'i', 0, 1), 100.0);
    EXPECT_EQ(grader.GetPenalty(mixed.data(), 3, 'i', 0, 3), 100.0);  // mean 2/3
    // The end index is exclusive, so this stretch is the middle frame alone. Its F1 of 800 Hz is
    // cell 26, above the highest F1 cell of i, which is 24.
    EXPECT_EQ(grader.GetPenalty(mixed.data(), 3, 'i', 1, 2), 0.0);
}

// The formants pass through the real tracker and are not exact, so the test compares scores
// between two entries instead of expecting fixed numbers.
TEST(FormantGrader, SynthesisedVowelsScoreHigherForTheirOwnEntry) {
    const CFormantGrader grader;
    const CFormantRange& range = CFormantGrader::GetFormantRange();
    const auto iy = SynthesisedVowel({280, 2300, 3000});
    const auto aa = SynthesisedVowel({750, 1150, 2500});
    const DWORD ni = static_cast<DWORD>(iy.size()), na = static_cast<DWORD>(aa.size());
    // Both vowels are made with the same number of samples and so have equally many frames;
    // checking one length covers the other.
    ASSERT_GT(ni, 20u);
    EXPECT_GT(grader.GetPenalty(iy.data(), ni, 'i', 0, ni), grader.GetPenalty(iy.data(), ni, 'A', 0, ni));
    EXPECT_GT(grader.GetPenalty(aa.data(), na, 'A', 0, na), grader.GetPenalty(aa.data(), na, 'i', 0, na));
    // The guess begins with the name of the best entry. The built-in names are one character long,
    // so the first character is enough to identify it below.
    const std::string guessI = range.GetGuessPhoneme(iy.data(), ni, 0, ni);
    const std::string guessA = range.GetGuessPhoneme(aa.data(), na, 0, na);
    ASSERT_FALSE(guessI.empty());
    ASSERT_FALSE(guessA.empty());
    // The best entry for each is a front-high or an open vowel respectively, never the other one.
    EXPECT_TRUE(std::set<char>({'i', 'I', 'e', 'j', 'y'}).count(guessI[0])) << guessI;
    EXPECT_TRUE(std::set<char>({'A', 'V', 'O', '{', 'W', 'Y', 'y'}).count(guessA[0])) << guessA;
}

// The new address is not compared with the old one after the release, because a rebuilt object may
// be placed at the same address. The entry count shows instead that a full database is back. A
// reference taken before a release must not be used after it.
TEST(FormantGrader, DatabaseIsSharedAndRebuiltAfterRelease) {
    CFormantRange* first = &CFormantGrader::GetFormantRange();
    EXPECT_EQ(first, &CFormantGrader::GetFormantRange());
    CFormantGrader::ReleaseFormantRange();
    EXPECT_EQ(CFormantGrader::GetFormantRange().GetEntryCount(), 22);
}

TEST(FormantGraderJP, DeductsByTheShareOfFramesOutsideTheBox) {
    const CFormantGraderJP grader;
    EXPECT_EQ(grader.GetRowCount(), 36);
    const Hz inside{500, 1200, 2500}, outside{1600, 1200, 2500};
    struct Case {
        const char* what;
        int outsideFrames;
        double expected;
    } cases[] = {
        {"none outside", 0, 100}, {"3 of 10 (q = 0.3)", 3, 100}, {"4 of 10", 4, 97.5},
        {"6 of 10", 6, 90},       {"9 of 10 (q = 0.9)", 9, 75},  {"all outside", 10, 50},
    };
    for (const Case& c : cases) {
        auto frames = RepeatedFrames(inside, 10);
        for (int k = 0; k < c.outsideFrames; ++k) {
            // Only F1 is moved, to 1600 Hz, while F2 and F3 stay inside. One formant out of bounds
            // is enough to count the frame as outside.
            frames[k].SetF1(outside.f1);
        }
        EXPECT_EQ(grader.GetPenalty(frames.data(), 10, 'a', 4, 0, 10, true), c.expected) << c.what;
    }
    const auto far = RepeatedFrames(outside, 10);
    // When no box matches the key there is nothing to deduct from, so even frames far off get 100.
    // An empty stretch is different and gets 0, as the check with frames 4 to 4 shows.
    EXPECT_EQ(grader.GetPenalty(far.data(), 10, 'a', 6, 0, 10, true), 100.0);   // no state 6
    EXPECT_EQ(grader.GetPenalty(far.data(), 10, 'a', 3, 0, 10, false), 100.0);  // flag clear: no row
    EXPECT_EQ(grader.GetPenalty(far.data(), 10, 'k', 3, 0, 10, true), 100.0);
    EXPECT_EQ(grader.GetPenalty(far.data(), 10, 'a', 3, 4, 4, true), 0.0);
    // A frame whose F3 truncates to 0 is never outside.
    const auto noF3 = RepeatedFrames({5000, 9000, 0.9}, 10);
    EXPECT_EQ(grader.GetPenalty(noF3.data(), 10, 'i', 5, 0, 10, true), 100.0);
    // Bounds are inclusive.
    const auto edge = RepeatedFrames({200, 800, 1400}, 4);
    EXPECT_EQ(grader.GetPenalty(edge.data(), 4, 'a', 3, 0, 4, true), 100.0);
    // A copy must answer lookups as the source does, so the row count and one box are read through
    // the copy.
    const CFormantGraderJP copy = grader;
    EXPECT_EQ(copy.GetRowCount(), 36);
    ASSERT_NE(copy.FindBox('M', 5, true), nullptr);
    EXPECT_EQ(copy.FindBox('M', 5, true)->f2f1Low, 1.5);  // ratios of English N
}

// The weight is a product of factors chosen by phoneme, flag and length. The factor 0.2 for two
// frames appears with the flag set but not with it clear, which is why o gets 0.08 in one case and
// 0.36 in the other.
TEST(FormantGraderTW, WeightsTheDeductionByPhonemeFlagAndLength) {
    struct Case {
        const char* what;
        char phoneme;
        DWORD frames;
        bool flag;
        double expected;
    } cases[] = {
        {"o, flag set, 2 frames: 0.2 x 0.5 x 0.8", 'o', 2, true, 0.08},
        {"o, flag clear, 2 frames: 0.5 x 0.8 x 0.9", 'o', 2, false, 0.36},
        {"i, 3 frames: no factor", 'i', 3, true, 1.0},
        {"a, flag set, 5 frames: second list", 'a', 5, true, 0.8},
        {"P, flag clear: first list", 'P', 5, false, 0.8},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CFormantGraderTW::DeductionWeight(c.phoneme, c.frames, c.flag), c.expected)
            << c.what;

    const CFormantGraderTW grader;
    EXPECT_LE(grader.GetRowCount(), CFormantGraderTW::kMaxRows);
    const auto far = RepeatedFrames({1600, 3500, 4500}, 10);
    // With every frame outside, the full 100 is deducted times the weight. For a over two frames
    // with the flag set that is 0.2 x 0.8 = 0.16, which leaves 84. The next two calls have weight
    // 1 and drop to 0.
    EXPECT_DOUBLE_EQ(grader.GetPenalty(far.data(), 10, 'a', 3, 0, 2, true), 100 - 100 * 0.16);
    EXPECT_DOUBLE_EQ(grader.GetPenalty(far.data(), 10, 'i', 3, 0, 10, true), 0.0);
    EXPECT_DOUBLE_EQ(grader.GetPenalty(far.data(), 10, '@', 3, 0, 10, false), 0.0);
    const auto a3 = RepeatedFrames({900, 1500, 2500}, 10);  // inside both a boxes of state 3
    EXPECT_DOUBLE_EQ(grader.GetPenalty(a3.data(), 10, 'a', 3, 0, 10, true), 100.0);
    EXPECT_DOUBLE_EQ(grader.GetPenalty(a3.data(), 10, 'a', 3, 0, 10, false), 100.0);
    EXPECT_DOUBLE_EQ(grader.GetPenalty(far.data(), 10, 'q', 3, 0, 10, true), 100.0);  // no box
    // Rows are unique per key.
    std::set<std::tuple<char, int, bool>> keys;
    for (char p : std::string("a@i"))
        for (int s = 3; s <= 7; ++s)
            for (bool f : {false, true})
                if (const CFormantBox* b = grader.FindBox(p, s, f)) {
                    // Each turn of the loops asks for a different key, so the insertion can fail
                    // only if FindBox hands back a box stored under another key than the one asked
                    // for.
                    EXPECT_TRUE(keys.emplace(b->phoneme, b->state, b->enoughPhonemes).second);
                }
    ASSERT_NE(grader.FindBox('i', 7, true), nullptr);
    EXPECT_EQ(grader.FindBox('i', 7, true)->f3High, 4400);
}

TEST(FormantGraderTW, CountedBoxesAreOnePerKeyAndKeepTheGivenRows) {
    const CFormantGraderTW grader;
    // Every row is found by its own key, so no two rows share one.
    int found = 0;
    // Scans the visible ASCII characters with states 0 to 9 and both flags. The final count must
    // equal the row count: two rows with one key would be found once, and a row with a key outside
    // these ranges not at all, and either makes the count fall short.
    for (int c = 0x21; c < 0x7f; ++c)
        for (int s = 0; s < 10; ++s)
            for (bool f : {false, true})
                if (const CFormantBox* b = grader.FindBox(static_cast<char>(c), s, f)) {
                    ++found;
                    EXPECT_TRUE(s >= 3 && s <= 7) << char(c) << s;
                    EXPECT_LE(b->f1Low, b->f1High) << char(c) << s;
                    EXPECT_LE(b->f2Low, b->f2High) << char(c) << s;
                    EXPECT_LE(b->f3Low, b->f3High) << char(c) << s;
                    EXPECT_LT(b->f1High, b->f2High) << char(c) << s;  // F1 lies below F2
                }
    EXPECT_EQ(found, grader.GetRowCount());
    // Every key the grader asks for has its box: (phoneme group, last state with the flag set, last
    // state with the flag clear; 0 none), states from 3; 287 keys in all.
    const struct {
        const char* phonemes;
        int lastWithFlag, lastWithout;
    } groups[] = {{"()>RX", 6, 0}, {"@[{}<AaeHIJKLMNOoTuWy", 6, 6}, {"BDFUVvw", 7, 6}, {"GiQ", 7, 7}, {"P", 5, 5}};
    int keys = 0;
    for (const auto& g : groups)
        for (const char* p = g.phonemes; *p; ++p)
            for (bool flag : {true, false})
                for (int s = 3; s <= (flag ? g.lastWithFlag : g.lastWithout); ++s, ++keys)
                    EXPECT_NE(grader.FindBox(*p, s, flag), nullptr) << *p << s << (flag ? "+" : "-");
    EXPECT_EQ(keys, 287);
    struct Given {
        char phoneme;
        int state;
        bool flag;
        int bounds[6];
    } given[] = {
        {'a', 3, true, {700, 1200, 1100, 1900, 1700, 3400}}, {'a', 3, false, {800, 1200, 1300, 1700, 2200, 3300}},
        {'a', 6, true, {600, 1500, 1300, 2500, 2300, 3800}}, {'i', 3, true, {100, 500, 2000, 2900, 2900, 3500}},
        {'i', 3, false, {200, 400, 2500, 3000, 3000, 3600}}, {'i', 7, true, {500, 1900, 2100, 3300, 3000, 4400}},
        {'@', 3, true, {400, 800, 1300, 2000, 2300, 3400}},  {'@', 3, false, {400, 700, 1000, 1800, 2500, 3500}},
    };
    for (const Given& g : given) {
        const CFormantBox* b = grader.FindBox(g.phoneme, g.state, g.flag);
        ASSERT_NE(b, nullptr) << g.phoneme << g.state;
        // The six bounds are compared as one list, low before high for F1, F2 and F3, so a
        // mismatch prints the whole row.
        EXPECT_EQ(std::vector<int>({b->f1Low, b->f1High, b->f2Low, b->f2High, b->f3Low, b->f3High}),
                  std::vector<int>(g.bounds, g.bounds + 6))
            << g.phoneme << g.state;
    }
    // A counted box holds a typical frame of its vowel: /i/ after an initial (state 4, flag set).
    const CFormantBox* i4 = grader.FindBox('i', 4, true);
    ASSERT_NE(i4, nullptr);
    const auto typical = RepeatedFrames({300, 2300, 3000}, 10);
    EXPECT_EQ(grader.GetPenalty(typical.data(), 10, 'i', 4, 0, 10, true), 100.0);
}

// GetPenaltyA returns a deduction and splits it into two outputs: extra for a line that is broken,
// too brief or too long, and range for formants that do not suit the phoneme. In these cases at
// most one of the two is non-zero, and the result equals it.
TEST(FormantGrader, RuleBasedCheckLooksForOneSteadyLineInRange) {
    const CFormantGrader grader;
    // noF1 differs from typicalI in F1 alone, and 1500 Hz there is enough to break the steady
    // line.
    const Hz typicalI{300, 2300, 3000}, openA{700, 1100, 2500}, noF1{1500, 2300, 3000};
    auto stretch = [](std::initializer_list<std::pair<Hz, int>> runs) {
        std::vector<CWaveFrame> frames;
        for (const auto& [hz, count] : runs) {
            const auto more = RepeatedFrames(hz, count);
            frames.insert(frames.end(), more.begin(), more.end());
        }
        return frames;
    };
    struct Case {
        const char* what;
        char previous, phoneme, next;
        std::vector<CWaveFrame> frames;
        int extra, range, result;
    } cases[] = {
        {"steady typical i", 'k', 'i', 't', stretch({{typicalI, 10}}), 0, 0, 0},
        {"i with the formants of A", 'k', 'i', 't', stretch({{openA, 10}}), 0, 100, 100},
        {"two lines with a gap of 5", 'k', 'i', 't', stretch({{typicalI, 5}, {noF1, 5}, {typicalI, 5}}), 20,
         0, 20},
        {"one line over 3 of 10 frames", 'k', 'i', 't', stretch({{typicalI, 3}, {noF1, 7}}), 40, 0, 40},
        {"a long schwa", 'k', '@', 't', stretch({{{500, 1500, 2500}, 30}}), 100, 0, 100},
        {"a short stretch counts less", 'k', 'i', 't', stretch({{openA, 3}}), 0, 50, 50},
        {"before a pause the first line is graded", 'k', 'i', '_',
         stretch({{typicalI, 6}, {noF1, 2}, {openA, 6}}), 0, 0, 0},
        {"after a pause the last line is graded", '_', 'i', 't',
         stretch({{typicalI, 6}, {noF1, 2}, {openA, 6}}), 0, 100, 100},
    };
    for (const Case& c : cases) {
        // Both outputs start at -1, so an expected 0 also proves that the call wrote them.
        int extra = -1, range = -1;
        const DWORD n = static_cast<DWORD>(c.frames.size());
        EXPECT_EQ(grader.GetPenaltyA(c.frames.data(), n, c.previous, c.phoneme, c.next, 0, n, extra, range),
                  c.result)
            << c.what;
        EXPECT_EQ(extra, c.extra) << c.what;
        EXPECT_EQ(range, c.range) << c.what;
    }
}

TEST(FormantGrader, DiphthongMovementAndTheBridgedF2Track) {
    const CFormantGrader grader;
    auto rising = FormantFrames({{400, 1000, 2500}, {400, 1000, 2500}, {400, 1500, 2500}, {400, 1500, 2500}});
    // The F2 track is passed separately from the frames and has one value per frame. It doubles as
    // the measure of movement: 1500 / 1000 is the 1.5 in the first check.
    std::vector<int> f2 = {1000, 1000, 1500, 1500};
    EXPECT_EQ(grader.GetDiphthongPenalty(rising.data(), f2, 'o', 0, 4), 60);  // (1.5 - 1.2) x 200
    EXPECT_EQ(grader.GetDiphthongPenalty(rising.data(), f2, 'y', 0, 4), 0);   // rising is right for y
    EXPECT_EQ(grader.GetDiphthongPenalty(rising.data(), f2, 'w', 0, 4), 0);
    // -1 means that the phoneme has no movement rule, which callers must tell apart from 0, a rule
    // that found nothing to deduct.
    EXPECT_EQ(grader.GetDiphthongPenalty(rising.data(), f2, 'A', 0, 4), -1);  // no rule
    EXPECT_EQ(grader.GetDiphthongPenalty(rising.data(), f2, 'o', 0, 3), 0);   // too short
    // An F2 that drops to the F1 region for one frame is bridged by the track.
    auto dropout = FormantFrames({{300, 2300, 3000},
                                  {300, 2320, 3000},
                                  {300, 600, 2300},
                                  {300, 2340, 3000},
                                  {300, 2330, 3000},
                                  {300, 2310, 3000},
                                  {300, 2300, 3000},
                                  {300, 2290, 3000}});
    std::vector<int> track;
    CFormantGrader::FindRealF2(dropout.data(), 0, 8, track);
    ASSERT_EQ(track.size(), 8u);
    // The neighbours 2320 and 2340 put the bridged value near 2330. The tolerance of 20 is tight
    // enough to refuse both the 600 in the F2 slot and the 2300 in the F3 slot of that frame.
    EXPECT_NEAR(track[2], 2330, 20);
    // An undisturbed frame keeps its measured F2 exactly; the track does not smooth it.
    EXPECT_EQ(track[5], 2310);
}
