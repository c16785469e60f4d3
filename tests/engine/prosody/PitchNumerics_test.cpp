#include "engine/prosody/PitchNumerics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// y[1..n] of a slow sine plus a far-away bump; y[0] unused.
std::vector<double> Sequence(long n) {
    std::vector<double> y(static_cast<size_t>(n) + 1, 0.0);
    for (long i = 1; i <= n; ++i) y[static_cast<size_t>(i)] = std::sin(2 * std::numbers::pi * i / 40.0);
    return y;
}

TEST(SincInterpolation, IntegerPositionsAndEndsGiveSamples) {
    const std::vector<double> y = Sequence(200);
    for (long i : {1L, 2L, 57L, 199L, 200L})
        EXPECT_EQ(NUM_interpolate_sinc_d(y.data(), 200, static_cast<double>(i), 70),
                  y[static_cast<size_t>(i)]);
    EXPECT_EQ(NUM_interpolate_sinc_d(y.data(), 200, 0.3, 70), y[1]);
    EXPECT_EQ(NUM_interpolate_sinc_d(y.data(), 200, 200.7, 70), y[200]);
    EXPECT_EQ(NUM_interpolate_sinc_d(y.data(), 0, 1.5, 70), std::numeric_limits<double>::infinity());
}

TEST(SincInterpolation, FollowsABandLimitedSignalBetweenSamples) {
    const std::vector<double> y = Sequence(400);
    std::vector<float> yf(y.begin(), y.end());
    for (double x : {100.25, 200.5, 301.75}) {
        const double truth = std::sin(2 * std::numbers::pi * x / 40.0);
        EXPECT_NEAR(NUM_interpolate_sinc_d(y.data(), 400, x, 70), truth, 2e-3) << x;
        EXPECT_NEAR(NUM_interpolate_sinc_f(yf.data(), 400, x, 70), truth, 2e-3) << x;
    }
    // Depths 1 and 2 near the ends: linear, then cubic through the neighbours.
    EXPECT_NEAR(NUM_interpolate_sinc_d(y.data(), 400, 1.5, 70), 0.5 * (y[1] + y[2]), 1e-12);
}

TEST(SincInterpolation, FourLanesKeepTheBitsOfTwo) {
    // A correlation-like sequence, read at the positions the pitch refinement tries: full depth
    // (even and odd term counts) and the shallower depths near the ends.
    std::vector<double> y(882, 0.0);
    for (std::size_t i = 1; i < y.size(); ++i)
        y[i] = std::cos(2 * std::numbers::pi * i / 147.3) * std::exp(-0.002 * i) + 0.01 * std::sin(0.91 * i);
    const long nx = static_cast<long>(y.size()) - 1;
    for (long depth : {70L, 69L, 30L, 3L})
        for (double x = 1.1; x < nx; x += 6.371)
            EXPECT_EQ(NUM_interpolate_sinc_d(y.data(), nx, x, depth), NUM_interpolate_sinc_d_narrow(y.data(), nx, x, depth))
                << depth << " " << x;
}

TEST(RefineMaximum, RefinementCodesUseDepth70And700) {
    // A peak at 300.3 plus a ripple that only a 700-deep interpolation sees.
    const long n = 2000;
    std::vector<double> y(static_cast<size_t>(n) + 1, 0.0);
    for (long i = 1; i <= n; ++i) {
        const double d = i - 300.3;
        y[static_cast<size_t>(i)] =
            std::exp(-d * d / 200.0) + (i > 420 && i < 900 ? 0.2 * ((i % 2) ? 1 : -1) : 0.0);
    }
    double at3 = 0, at2 = 0, at4 = 0;
    const double v3 = NUM_refine_maximum(y.data(), n, 300, 3, &at3);
    const double v2 = NUM_refine_maximum(y.data(), n, 300, 2, &at2);
    const double v4 = NUM_refine_maximum(y.data(), n, 300, 4, &at4);
    EXPECT_NEAR(at3, 300.3, 0.02);
    EXPECT_DOUBLE_EQ(v3, NUM_interpolate_sinc_d(y.data(), n, at3, 70));
    EXPECT_DOUBLE_EQ(v2, NUM_interpolate_sinc_d(y.data(), n, at2, 700));
    EXPECT_DOUBLE_EQ(at2, at4);
    EXPECT_DOUBLE_EQ(v2, v4);
    EXPECT_NE(v3, v2);  // the far ripple reaches the 700-deep value only
}

// The refinement with the phases it keeps between refinements gives the bits of Brent's search over
// the plain interpolation: peaks at every lag of the tracker's correlations (both binades of the
// positions, lower and higher second tries), depth 70 and 700 interleaved, so kept phases are met
// with the same fraction and another depth too.
struct PlainSinc {
    const std::vector<double>* y;
    long depth;
};

double MinusPlainSinc(double x, void* closure) {
    const auto* c = static_cast<const PlainSinc*>(closure);
    return -NUM_interpolate_sinc_d(c->y->data(), static_cast<long>(c->y->size()) - 1, x, c->depth);
}

TEST(RefineMaximum, KeptPhasesGiveThePlainSearchsBits) {
    std::vector<double> y(882, 0.0);
    const long nx = static_cast<long>(y.size()) - 1;
    for (double period : {147.3, 61.9, 233.05}) {
        for (size_t i = 1; i < y.size(); ++i) {
            const double lag = static_cast<double>(i) - 441.0;
            y[i] = std::cos(2 * std::numbers::pi * lag / period) * std::exp(-0.002 * std::fabs(lag)) +
                   0.01 * std::sin(0.91 * static_cast<double>(i));
        }
        for (long ixmid = 443; ixmid < 740; ++ixmid) {
            for (int code : {3, 4}) {
                if (code == 4 && ixmid % 37 != 0) continue;
                double at = 0.0, plainAt = 0.0, plainValue = 0.0;
                const double value = NUM_refine_maximum(y.data(), nx, ixmid, code, &at);
                PlainSinc plain{&y, code == 3 ? 70L : 700L};
                plainAt = NUM_minimize_brent(MinusPlainSinc, static_cast<double>(ixmid - 1),
                                             static_cast<double>(ixmid + 1), &plain, 1e-10, &plainValue);
                ASSERT_EQ(at, plainAt) << period << " " << ixmid << " " << code;
                ASSERT_EQ(value, -plainValue) << period << " " << ixmid << " " << code;
            }
        }
    }
}

TEST(RefineMaximum, EdgesNoneAndParabolic) {
    const std::vector<double> y = {0, 1, 3, 4, 2, 1};
    double at = 0;
    EXPECT_EQ(NUM_refine_maximum(y.data(), 5, 1, 3, &at), 1);
    EXPECT_EQ(at, 1);
    EXPECT_EQ(NUM_refine_maximum(y.data(), 5, 7, 3, &at), 1);
    EXPECT_EQ(at, 5);
    EXPECT_EQ(NUM_refine_maximum(y.data(), 5, 3, 0, &at), 4);
    EXPECT_EQ(at, 3);
    // Parabola through 3, 4, 2: vertex at 3 - 1/6, height 4 + 1/24.
    EXPECT_DOUBLE_EQ(NUM_refine_maximum(y.data(), 5, 3, 1, &at), 4.0 + 1.0 / 24);
    EXPECT_DOUBLE_EQ(at, 3.0 - 1.0 / 6);
    EXPECT_DOUBLE_EQ(NUM_refine_minimum(y.data(), 5, 3, 0, &at), 4);
}

double Quartic(double x, void*) { return (x - 0.7) * (x - 0.7) * (1 + (x - 0.7) * (x - 0.7)) - 2.0; }

TEST(Brent, FindsAKnownMinimumWithinTolerance) {
    double fx = 0;
    const double x = NUM_minimize_brent(Quartic, -3.0, 2.0, nullptr, 1e-10, &fx);
    EXPECT_NEAR(x, 0.7, 1e-6);
    EXPECT_NEAR(fx, -2.0, 1e-12);
}

TEST(MachinePrecision, EpsilonIsHalfAnUlpOfOne) {
    EXPECT_EQ(NUMmachar().eps, std::ldexp(1.0, -53));
    EXPECT_EQ(NUMmachar().base, 2);
    EXPECT_EQ(NUMmachar().t, 53);
}

TEST(PitchRealFFT, LayoutAndForwardBackwardGivesNTimesInput) {
    for (long n : {2L, 4L, 16L, 512L}) {
        SCOPED_TRACE(n);
        NUMfft_Table fft;
        ASSERT_EQ(NUM_real_fft_init(fft, n), 1);
        std::vector<double> x(n + 1, 0.0), data(n + 1, 0.0);
        for (long i = 1; i <= n; ++i) x[static_cast<size_t>(i)] = std::cos(0.3 * i) + 0.1 * i;
        data = x;
        NUM_real_fft_forward(fft, data.data());
        // Against a naive DFT: bin k at data[2k], data[2k+1]; DC first, Nyquist last.
        for (long k = 0; k <= n / 2; ++k) {
            double re = 0, im = 0;
            for (long j = 0; j < n; ++j) {
                re += x[static_cast<size_t>(j) + 1] * std::cos(2 * std::numbers::pi * j * k / n);
                im -= x[static_cast<size_t>(j) + 1] * std::sin(2 * std::numbers::pi * j * k / n);
            }
            if (k == 0) {
                EXPECT_NEAR(data[1], re, 1e-8);
            } else if (k == n / 2) {
                EXPECT_NEAR(data[n], re, 1e-8);
            } else {
                EXPECT_NEAR(data[2 * k], re, 1e-9) << k;
                EXPECT_NEAR(data[2 * k + 1], im, 1e-9) << k;
            }
        }
        NUM_real_fft_backward(fft, data.data());
        for (long i = 1; i <= n; ++i)
            EXPECT_NEAR(data[static_cast<size_t>(i)], n * x[static_cast<size_t>(i)], 1e-8);
    }
    NUMfft_Table bad;
    EXPECT_EQ(bad.Init(12), 0);
}

// The tracker's correlation: the power spectrum transformed back is n times the circular
// autocorrelation; taking back only the first lags gives those very values and leaves the rest.
TEST(PitchRealFFT, PowerSpectrumBackGivesTheAutocorrelation) {
    for (long n : {2L, 8L, 64L, 2048L}) {
        SCOPED_TRACE(n);
        NUMfft_Table fft;
        ASSERT_EQ(fft.Init(n), 1);
        std::vector<double> x(static_cast<size_t>(n) + 1, 0.0);
        for (long i = 1; i <= n / 2; ++i) x[static_cast<size_t>(i)] = std::sin(0.7 * i) + 0.05 * i;  // zero-padded
        std::vector<double> spectrum = x;
        fft.Forward(spectrum.data());
        NUM_power_spectrum(spectrum.data(), n);
        for (long k = 1; k < n / 2; ++k) EXPECT_EQ(spectrum[static_cast<size_t>(2 * k + 1)], 0.0) << k;
        std::vector<double> full = spectrum;
        fft.Backward(full.data());
        for (long lag = 0; lag < n; ++lag) {
            double sum = 0;
            for (long j = 0; j < n; ++j)
                sum += x[static_cast<size_t>(j) + 1] * x[static_cast<size_t>((j + lag) % n) + 1];
            EXPECT_NEAR(full[static_cast<size_t>(lag) + 1], n * sum, 1e-7 * n) << lag;
        }
        for (long count : {1L, 3L, n / 4, n / 4 + 2}) {
            std::vector<double> part = spectrum;
            fft.Backward(part.data(), count);
            const long written = std::min(n, (count + 1) / 2 * 2);
            for (long i = 1; i <= n; ++i) {
                const size_t at = static_cast<size_t>(i);
                EXPECT_EQ(part[at], i <= written ? full[at] : spectrum[at]) << count << " " << i;
            }
        }
    }
}

// A frame as the tracker makes it: speech-like samples less their mean, Hanning-windowed, in
// data[1..count]; data[count+1..n] hold what an earlier frame left there (not zeros).
std::vector<double> WindowedFrame(long n, long count) {
    std::vector<double> data(static_cast<size_t>(n) + 1, std::numeric_limits<double>::quiet_NaN());
    for (long i = 1; i <= count; ++i) {
        const double sample =
            std::round(8000 * std::sin(0.11 * i) + 3000 * std::sin(0.37 * i + 1) + 37 * (i % 7));
        data[static_cast<size_t>(i)] =
            (sample - 12.25) * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (count + 1.0)));
    }
    return data;
}

// The zero-padded transform and the one-pass autocorrelation (four lanes and two) give the bits of
// the transform of the padded frame and of forward, power spectrum and backward, for the tracker's
// sizes (a 22050 Hz and a 16 kHz frame of 75 Hz, and of a higher floor) and for odd, short, half
// and whole counts.
TEST(PitchRealFFT, PaddedTransformAndAutocorrelationKeepTheBitsOfTheFullPath) {
    struct Case {
        long n, count, lags;
    };
    const std::vector<Case> cases = {
        {2048, 880, 441},  {2048, 880, 2048}, {1024, 638, 320}, {1024, 548, 275},
        {1024, 398, 200},  {1024, 1024, 513}, {1024, 513, 100}, {1024, 767, 384},
        {1024, 769, 1024}, {256, 1, 128},     {256, 0, 10},     {64, 31, 17},
        {16, 9, 16},       {8, 5, 8},         {4, 3, 4},        {2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " count " << c.count << " lags " << c.lags);
        NUMfft_Table fft;
        ASSERT_EQ(fft.Init(c.n), 1);
        const std::vector<double> frame = WindowedFrame(c.n, c.count);
        std::vector<double> padded = frame;
        std::fill(padded.begin() + c.count + 1, padded.end(), 0.0);

        std::vector<double> plain = padded, fromPadded = frame;
        fft.Forward(plain.data());
        fft.Forward(fromPadded.data(), c.count);
        for (long i = 1; i <= c.n; ++i)
            ASSERT_EQ(fromPadded[static_cast<size_t>(i)], plain[static_cast<size_t>(i)]) << i;

        NUM_power_spectrum(plain.data(), c.n);
        fft.Backward(plain.data(), c.lags);
        for (bool wide : {true, false}) {
            std::vector<double> correlation = frame;
            fft.Autocorrelation(correlation.data(), c.count, c.lags, wide);
            for (long i = 1; i <= std::min(c.n, c.lags); ++i)
                ASSERT_EQ(correlation[static_cast<size_t>(i)], plain[static_cast<size_t>(i)])
                    << i << " " << wide;
        }
    }
}

}  // namespace
