#include "engine/frontend/Enhance.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/SignalTestUtil.h"

TEST(CEnhance, LowersStationaryNoiseAndKeepsTone) {
    const int rate = 16000;
    std::vector<short> x = sigtest::Noise(2 * rate, 1500.0);
    const auto tone = sigtest::Tone(1000.0, rate, rate, 8000.0);
    for (int i = 0; i < rate; ++i) x[rate / 2 + i] = short(x[rate / 2 + i] + tone[i]);
    std::vector<short> out(x.size());
    CEnhance enhance;
    EXPECT_EQ(enhance.DoEnhance(x.data(), x.size(), 1.0 / rate, out.data()), 0);
    // Noise alone (away from the tone and the half-frame ends): clearly lower. The
    // estimate is the minimum of the smoothed power, below its mean, so white noise
    // loses about 7 dB.
    const double noiseIn = sigtest::Rms(x, 2000, 4000), noiseOut = sigtest::Rms(out, 2000, 4000);
    EXPECT_LT(noiseOut, noiseIn * 0.6) << noiseIn << " -> " << noiseOut;
    const double late = sigtest::Rms(out, 26000, 4000);
    EXPECT_LT(late, sigtest::Rms(x, 26000, 4000) * 0.6);
    // The tone keeps its amplitude within about 1 dB.
    const double toneOut = sigtest::Amplitude(out, 1000.0, rate, rate / 2 + 2000, rate - 4000);
    EXPECT_NEAR(toneOut, 8000.0, 900.0);
}

TEST(CEnhance, FrameLengthFollowsTheRate) {
    // With degree 0 the output is the overlap-add of Hann-windowed frames, so the
    // first half-frame rises from 0 and passes half the input a quarter-frame in.
    struct Case {
        int rate;
        int frame;
    };
    // 8540 Hz holds 256.2 samples in 30 ms: the whole count 256 is not above the first frame length.
    for (Case c : {Case{22050, 1024}, Case{16000, 512}, Case{8000, 256}, Case{44100, 1024}, Case{8540, 256},
                   Case{8560, 256}, Case{8570, 512}}) {
        std::vector<short> x(4 * c.frame, 10000), out(x.size());
        CEnhance enhance;
        enhance.EnableSpectralSubtraction(0.0);
        EXPECT_EQ(enhance.GetSubtractionDegree(), 0.0);
        enhance.DoEnhance(x.data(), x.size(), 1.0 / c.rate, out.data());
        EXPECT_EQ(out[0], 0) << c.rate;
        EXPECT_NEAR(out[c.frame / 4], 5000, 60) << c.rate;
        EXPECT_NEAR(out[c.frame], 10000, 10) << c.rate;
        EXPECT_EQ(out.back(), 10000) << c.rate;  // the unprocessed end keeps the input
    }
}

TEST(CEnhance, ShortOrDisabledOrSilentInputPassesThrough) {
    const auto x = sigtest::Noise(513, 3000.0);
    std::vector<short> out(x.size());
    CEnhance enhance;
    enhance.DoEnhance(x.data(), 512, 1.0 / 16000, out.data());  // no frame of 512 + 1
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 512, x.begin()));
    enhance.DisableSpectralSubtraction();
    std::vector<short> y = sigtest::Noise(5000, 3000.0), copy = y;
    enhance.DoEnhance(y.data(), y.size(), 1.0 / 16000, y.data());  // in place
    EXPECT_EQ(y, copy);
    enhance.EnableSpectralSubtraction();
    EXPECT_EQ(enhance.GetSubtractionDegree(), 100.0);
    std::vector<short> silent(5000, 0);
    enhance.DoEnhance(silent.data(), silent.size(), 1.0 / 16000, silent.data());
    EXPECT_EQ(silent, std::vector<short>(5000, 0));
    enhance.DoEnhance(copy.data(), copy.size(), 0.0, copy.data());  // no sample period: unchanged
    EXPECT_EQ(copy, y);
}

TEST(CEnhance, OverlapAddHoldsAtFullScale) {
    // A full-scale square wave over a quiet floor: the subtraction trims the
    // spectrum between its harmonics, the waveform overshoots, and the overlap
    // sum must hold at the 16-bit limits instead of wrapping to the other sign.
    auto x = sigtest::Noise(16000, 300.0, 2);
    for (int i = 4000; i < 12000; ++i) x[i] = ((i / 40) % 2) ? 32767 : -32768;
    std::vector<short> out(x.size());
    CEnhance enhance;
    enhance.DoEnhance(x.data(), x.size(), 1.0 / 16000, out.data());
    int flips = 0;
    for (int i = 4500; i < 11500; ++i)
        if (i % 40 > 5 && i % 40 < 35 && (x[i] > 0) != (out[i] > 0)) ++flips;
    EXPECT_EQ(flips, 0);
}
