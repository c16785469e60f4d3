/*
 * Drives the pitch interpolation as a whole and its stages one by one: spike removal, target
 * search, target reduction, the spline and the band-splitting filter. Fit owns the output arrays
 * and calls interpolation with default arguments that ask for no commands, so a test can look at
 * the smoothed contour alone. Contours are in Hz at 10 ms a frame with 0 for unvoiced, target
 * positions are in milliseconds, and Fit's qsp array holds natural logs. Other tests pin the
 * limits, the error codes and independence from earlier calls.
 */
#include "engine/prosody/Interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/prosody/CommandFit.h"
#include "engine/prosody/PitchTargets.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// All arrays of one call of the fit.
struct Fit {
    // The outputs are sized from the contour, one value per frame, except accents and phrases,
    // which have their fixed maximum. A frame with a pitch above 0 counts as voiced.
    explicit Fit(const std::vector<float>& hz)
        : frames(hz.size()),
          n(static_cast<int>(hz.size())),
          pitch(hz.size()),
          qsp(hz.size()),
          high(hz.size()),
          low(hz.size()),
          est(hz.size()),
          xRed(hz.size()),
          yRed(hz.size()),
          accCmd(hz.size()),
          accEst(hz.size()),
          phrCmd(hz.size()),
          phrEst(hz.size()),
          accents(kMaxAccents),
          phrases(kMaxPhrases) {
        for (size_t i = 0; i < hz.size(); ++i)
            frames[i] = Prosody{hz[i], hz[i] > 0 ? 1.0f : 0.0f, 1000.0f, 1.0f};
    }
    // Returns interpolation's own code, 0 on success. The defaults ask for no command extraction,
    // which is why the estimates, the commands and their counts are expected to stay 0.
    int Run(const char* mode = "0", const char* subMode = "0", const char* threshold = "1e-0006",
            const char* base = "auto") {
        std::vector<std::string> args = {"interpolation", "", mode, subMode, threshold, base, "2.0"};
        std::vector<char*> argv;
        // Pointers are taken after args is complete, since growing the vector or its strings would
        // invalidate them.
        for (auto& a : args) argv.push_back(a.data());
        argv[1] = nullptr;  // the engine passes no file name
        return interpolation(7, argv.data(), frames.data(), n, -1, -1, pitch.data(), qsp.data(), high.data(),
                             low.data(), est.data(), xRed.data(), yRed.data(), nTargets, accents.data(),
                             nAccents, accCmd.data(), accEst.data(), phrases.data(), nPhrases, phrCmd.data(),
                             phrEst.data(), lnFb);
    }
    std::vector<Prosody> frames;
    int n;
    std::vector<float> pitch, qsp, high, low, est, xRed, yRed, accCmd, accEst, phrCmd, phrEst;
    int nTargets = 0, nAccents = 0, nPhrases = 0;
    std::vector<ACCENT> accents;
    std::vector<PHRASE> phrases;
    float lnFb = 0.0f;
};

// A contour of n frames rising and falling between 110 and 190 Hz every 0.6 s, unvoiced for the
// first and last `edge` frames.
std::vector<float> RiseFall(int n, int edge = 10) {
    std::vector<float> hz(static_cast<size_t>(n), 0.0f);
    for (int t = edge; t < n - edge; ++t)
        hz[static_cast<size_t>(t)] =
            static_cast<float>(150.0 + 40.0 * std::sin(2 * std::numbers::pi * t / 60.0));
    return hz;
}

TEST(Interpolation, SplineFollowsAContourAndIsZeroOutsideTheVoicedRange) {
    Fit fit(RiseFall(200));
    ASSERT_EQ(fit.Run(), 0);
    EXPECT_GE(fit.nTargets, 4);  // reduced targets and the two edge targets
    EXPECT_EQ(fit.xRed[0], 0.0f);
    EXPECT_EQ(fit.xRed[fit.nTargets - 1], 2000.0f);
    for (int t = 0; t < 200; ++t) {
        if (t < 10 || t >= 190) {
            EXPECT_EQ(fit.qsp[t], 0.0f) << t;  // perceived pitch exp(0) = 1 there
            EXPECT_EQ(fit.high[t], 0.0f);
            EXPECT_EQ(fit.low[t], 0.0f);
        } else if (t >= 30 && t < 170) {
            EXPECT_LT(std::fabs(fit.qsp[t] - std::log(fit.pitch[t])), std::log(2.0) / 12) << t;  // a semitone
            EXPECT_NEAR(fit.high[t] + fit.low[t], fit.qsp[t], 1e-4) << t;
        }
        EXPECT_EQ(fit.est[t], 0.0f);
        EXPECT_EQ(fit.accCmd[t], 0.0f);
        EXPECT_EQ(fit.phrEst[t], 0.0f);
    }
    EXPECT_EQ(fit.nAccents, 0);
    EXPECT_EQ(fit.nPhrases, 0);
    // The base frequency's one search step (downwards from 0) raises the error, so it is undone.
    EXPECT_EQ(fit.lnFb, 0.0f);
}

TEST(Interpolation, SpikesAreRemoved) {
    std::vector<float> f0 = {120, 120, 180, 120, 120, 20, 120, 150, 130, 120};
    // A value is compared with each neighbour plus 1, and must exceed 1.2 on both sides to go. 150
    // stands: 150 / 121 = 1.24 before it, but 150 / 131 = 1.15 after it. Removed values become 0,
    // that is unvoiced.
    pitchtargets::RemoveSpikes(f0.data(), static_cast<int>(f0.size()));
    // 180 / 121 > 1.2 on both sides; 20 Hz is below the floor; 150 / 131 does not exceed 1.2.
    EXPECT_EQ(f0, (std::vector<float>{120, 120, 0, 120, 120, 0, 120, 150, 130, 120}));

    auto hz = RiseFall(200);
    hz[100] *= 1.5f;
    Fit fit(hz);
    ASSERT_EQ(fit.Run(), 0);
    EXPECT_EQ(fit.pitch[100], hz[100]);
    EXPECT_NEAR(std::exp(fit.qsp[100]), hz[99], 0.05 * hz[99]);
}

TEST(Interpolation, OneStretchWithoutTwoTargetsUsesTheCleanedContour) {
    std::vector<float> hz(40, 0.0f);
    for (int t = 15; t < 25; ++t) hz[static_cast<size_t>(t)] = 140.0f;  // flat: no vertex, no target
    // 190 / 141 = 1.35 on both sides, so the spike is removed and frame 20 is 0 in the cleaned
    // contour, which is what qsp shows there.
    hz[20] = 190.0f;
    Fit fit(hz);
    ASSERT_EQ(fit.Run(), 0);
    EXPECT_LT(fit.nTargets, 2);
    for (int t = 15; t < 25; ++t) EXPECT_FLOAT_EQ(fit.qsp[t], t == 20 ? 0.0f : std::log(140.0f)) << t;
}

TEST(Interpolation, SplineBetweenTwoTargetsPassesTheirMeanHalfway) {
    const float x[] = {100, 300}, y[] = {120, 200};
    std::vector<float> out(40, -1.0f);
    // Targets at 100 and 300 ms are frames 10 and 30, so frame 20 is halfway. At frame 15, a
    // quarter of the way, the quadratic gives 120 + 80 * 2 * 0.25 * 0.25 = 130, below the 140 of a
    // straight line.
    ASSERT_EQ(pitchtargets::qsp(x, y, 2, 40, out.data()), 0);
    EXPECT_FLOAT_EQ(out[20], 160.0f);
    EXPECT_FLOAT_EQ(out[10], 120.0f);  // zero slope through each target
    EXPECT_FLOAT_EQ(out[30], 200.0f);
    EXPECT_LT(out[15], 140.0f);  // quadratic: slow near the target
    std::vector<float> many(4096, 100.0f), manyX(4096);
    for (int i = 0; i < 4096; ++i) manyX[static_cast<size_t>(i)] = 10.0f * i;
    // 4096 targets are refused. out has room for 40 frames while 5000 are asked for, so the
    // refusal must come before the first write.
    EXPECT_EQ(pitchtargets::qsp(manyX.data(), many.data(), 4096, 5000, out.data()), -1);
}

TEST(Interpolation, TenThousandFramesAreRefused) {
    Fit tooLong(std::vector<float>(10000, 150.0f));
    EXPECT_EQ(tooLong.Run(), -6);
    Fit longest(RiseFall(9999));
    EXPECT_EQ(longest.Run(), 0);
}

TEST(Interpolation, ArgumentVectorTooShort) {
    Fit fit(RiseFall(50));
    // argv holds a single entry, so the count of 6, one below the seven needed, must be checked
    // before argv[1] is read.
    char* argv[] = {nullptr};
    EXPECT_EQ(
        interpolation(6, argv, fit.frames.data(), fit.n, -1, -1, fit.pitch.data(), fit.qsp.data(),
                      fit.high.data(), fit.low.data(), fit.est.data(), fit.xRed.data(), fit.yRed.data(),
                      fit.nTargets, fit.accents.data(), fit.nAccents, fit.accCmd.data(), fit.accEst.data(),
                      fit.phrases.data(), fit.nPhrases, fit.phrCmd.data(), fit.phrEst.data(), fit.lnFb),
        -1);
}

TEST(Interpolation, NothingVoicedGivesZeros) {
    Fit fit(std::vector<float>(60, 0.0f));
    ASSERT_EQ(fit.Run(), 0);
    for (int t = 0; t < 60; ++t) EXPECT_EQ(fit.qsp[t], 0.0f);
}

TEST(PitchTargets, WindowReadsZerosPastTheContour) {
    // The same 60 frames, once followed in memory by a higher contour: the targets must not see it.
    std::vector<float> longer(120, 0.0f);
    for (int t = 0; t < 120; ++t) longer[static_cast<size_t>(t)] = t < 60 ? 100.0f + t : 300.0f - t;
    // A separate vector that ends after 60 frames, so nothing follows the contour. Matching
    // targets show that the 240 Hz at frame 60 of the longer one had no influence.
    const std::vector<float> exact(longer.begin(), longer.begin() + 60);
    std::vector<float> x1(60), y1(60), x2(60), y2(60), xl(120), yl(120);
    ASSERT_EQ(pitchtargets::cible(longer.data(), 120, xl.data(), yl.data()), 0);  // an earlier, longer call
    ASSERT_EQ(pitchtargets::cible(longer.data(), 60, x1.data(), y1.data()), 0);
    ASSERT_EQ(pitchtargets::cible(exact.data(), 60, x2.data(), y2.data()), 0);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);

    // The same question for the whole fit: second runs right after a contour three times as long,
    // fresh after one of its own length, and exact equality rules out leftovers from the longer
    // call.
    Fit first(RiseFall(300)), second(RiseFall(100)), fresh(RiseFall(100));
    ASSERT_EQ(first.Run(), 0);
    ASSERT_EQ(second.Run(), 0);
    ASSERT_EQ(fresh.Run(), 0);
    EXPECT_EQ(second.qsp, fresh.qsp);
    EXPECT_EQ(second.high, fresh.high);
}

TEST(PitchTargets, FlatContourReducesToOneTargetWithoutNaN) {
    std::vector<float> x(50), y(50, 150.0f), xr(50), yr(50);
    for (int t = 0; t < 50; ++t) x[static_cast<size_t>(t)] = static_cast<float>(t);
    int count = -1;
    ASSERT_EQ(pitchtargets::reduc(x.data(), y.data(), 50, xr.data(), yr.data(), count), 0);
    // Every dy is 0: one partition, all targets within one deviation of their mean.
    ASSERT_EQ(count, 1);
    EXPECT_FLOAT_EQ(yr[0], 150.0f);
    EXPECT_TRUE(std::isfinite(xr[0]));
    std::vector<float> none(50, 0.0f);
    ASSERT_EQ(pitchtargets::reduc(none.data(), none.data(), 50, xr.data(), yr.data(), count), 0);
    EXPECT_EQ(count, 0);

    Fit fit(std::vector<float>(80, 150.0f));
    ASSERT_EQ(fit.Run(), 0);
    for (int t = 0; t < 80; ++t) {
        EXPECT_TRUE(std::isfinite(fit.qsp[t]) && std::isfinite(fit.high[t]) && std::isfinite(fit.low[t]))
            << t;
    }
}

TEST(PitchTargets, FilterIsSymmetricWithTheGivenTaps) {
    const double* taps = pitchtargets::FilterTaps();
    // 125 taps with the centre at index 62, the one positive tap. Symmetry about it keeps the
    // filter from shifting the contour in time.
    EXPECT_EQ(taps[62], 0.99);
    const double ends[] = {-0.0035376, -0.0036762, -0.0038161, -0.0039573, -0.0040997};
    const double centre[] = {-0.0099621, -0.0099787, -0.0099905, -0.0099976};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(taps[k], ends[k]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(taps[58 + k], centre[k]);
    for (int k = 0; k < 125; ++k) {
        EXPECT_EQ(taps[k], taps[124 - k]);
        if (k != 62) {
            EXPECT_LT(taps[k], 0.0);
        }
        if (k > 0 && k < 62) {
            EXPECT_LT(taps[k], taps[k - 1]);  // magnitude rises towards the centre
        }
    }
}

}  // namespace
