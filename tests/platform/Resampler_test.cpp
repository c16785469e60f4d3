#include "platform/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<short> Tone(double hz, int count, double rate, double amp) {
    std::vector<short> x(count);
    for (int i = 0; i < count; ++i) x[i] = short(std::lround(amp * std::sin(2 * std::numbers::pi * hz * i / rate)));
    return x;
}

// Largest deviation from amp*sin(2 pi hz t) over the middle of y.
double MaxError(const std::vector<short>& y, double hz, double rate, double amp, int margin) {
    double err = 0.0;
    for (int i = margin; i < int(y.size()) - margin; ++i)
        err = std::max(err, std::fabs(y[i] - amp * std::sin(2 * std::numbers::pi * hz * i / rate)));
    return err;
}

struct Mode {
    bool interpolate, fast, large;
    double tolerance;
};

}  // namespace

TEST(ResampleBandLimited, EveryModeKeepsAToneInPhase) {
    const auto x = Tone(1000.0, 22050, 22050, 10000.0);
    for (Mode m : {Mode{false, false, false, 100.0}, Mode{true, false, false, 40.0},
                   Mode{true, false, true, 30.0}, Mode{false, true, false, 300.0}}) {
        for (double outRate : {16000.0, 44100.0, 8000.0}) {
            const int n = int(22050 * outRate / 22050 + 0.5);
            std::vector<short> y(n, 1234);
            const int made = platform::ResampleBandLimited(outRate / 22050, x.data(), int(x.size()), y.data(),
                                                           n, 1, m.interpolate, m.fast, m.large);
            EXPECT_GE(made, n - 1);
            EXPECT_LE(made, n);
            EXPECT_LT(MaxError(y, 1000.0, outRate, 10000.0, int(outRate / 20)), m.tolerance)
                << m.interpolate << m.fast << m.large << " " << outRate;
        }
    }
}

TEST(ResampleBandLimited, RemovesWhatTheLowerRateCannotHold) {
    // 7 kHz cannot exist at 8 kHz: the filter must remove it instead of folding it to 1 kHz.
    const auto x = Tone(7000.0, 22050, 22050, 10000.0);
    std::vector<short> y(8000);
    platform::ResampleBandLimited(8000.0 / 22050, x.data(), int(x.size()), y.data(), int(y.size()), 1, true,
                                  false, false);
    double peak = 0.0;
    for (int i = 500; i < 7500; ++i) peak = std::max(peak, std::fabs(double(y[i])));
    EXPECT_LT(peak, 100.0);
}

TEST(ResampleBandLimited, ZeroesTheUnwrittenTailAndRefusesBadArguments) {
    const std::vector<short> x(100, 5000);
    std::vector<short> y(300, 777);
    const int made = platform::ResampleBandLimited(2.0, x.data(), 100, y.data(), 300, 1, false, false, false);
    EXPECT_EQ(made, 200);
    for (int i = 200; i < 300; ++i) ASSERT_EQ(y[i], 0) << i;
    EXPECT_NEAR(y[100], 5000, 50);
    // Full-scale input never wraps.
    const std::vector<short> loud = {32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768};
    std::vector<short> z(16);
    platform::ResampleBandLimited(2.0, loud.data(), 8, z.data(), 16, 1, true, false, false);
    for (int i = 0; i < 14; i += 2) EXPECT_EQ(z[i] >= 0, loud[i / 2] > 0) << i;
    EXPECT_LT(platform::ResampleBandLimited(1.0, nullptr, 1, y.data(), 1, 1, false, false, false), 0);
    EXPECT_LT(platform::ResampleBandLimited(1.0, x.data(), 1, y.data(), 1, 2, false, false, false), 0);
    EXPECT_LT(platform::ResampleBandLimited(0.0, x.data(), 1, y.data(), 1, 1, false, false, false), 0);
    EXPECT_LT(platform::ResampleBandLimited(1000.0, x.data(), 1, y.data(), 1, 1, false, false, false), 0);
}
