#include "engine/frontend/FFT.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "engine/VessaEngine.h"
#include "engine/frontend/Complex.h"
#include "platform/MessageBox.h"
#include "tests/engine/prosody/PitchSignals.h"

namespace {

// Records message boxes instead of showing them.
struct BoxRecorder {
    std::vector<CString> texts;
    platform::MessageBoxHandler previous;
    BoxRecorder() {
        previous = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT) {
            texts.push_back(text);
            return IDOK;
        });
    }
    ~BoxRecorder() { platform::SetMessageBoxHandler(previous); }
};

std::vector<std::complex<double>> NaiveDFT(const std::vector<double>& re, const std::vector<double>& im) {
    const size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t j = 0; j < n; ++j)
            out[k] +=
                std::complex<double>(re[j], im[j]) * std::polar(1.0, -2.0 * std::numbers::pi * double(j * k) / double(n));
    return out;
}

}  // namespace

TEST(ComplexArithmetic, DivisionAndRoots) {
    const COMPLEX q = CDiv(CMake(1, 1), CMake(0, 0));
    EXPECT_EQ(q.re, 0.0);
    EXPECT_EQ(q.im, 0.0);
    struct Case {
        double re, im;
    };
    for (Case c :
         {Case{-4, 0}, Case{4, 0}, Case{3, 4}, Case{-3, 4}, Case{-3, -4}, Case{0.5, -7}, Case{0, 0}}) {
        const COMPLEX r = CSqrt(CMake(c.re, c.im));
        const std::complex<double> expected = std::sqrt(std::complex<double>(c.re, c.im));
        EXPECT_NEAR(r.re, expected.real(), 1e-12) << c.re << "," << c.im;
        EXPECT_NEAR(r.im, expected.imag(), 1e-12) << c.re << "," << c.im;
    }
    const COMPLEX d = CDiv(CMul(CMake(2, 3), CMake(-1, 5)), CMake(-1, 5));
    EXPECT_NEAR(d.re, 2.0, 1e-12);
    EXPECT_NEAR(d.im, 3.0, 1e-12);
    EXPECT_EQ(CArg(CMake(0, 0)), 0.0);
    EXPECT_NEAR(CAbs(CExp(CMake(1.0, 2.0))), std::exp(1.0), 1e-12);
}

TEST(Log2Check, PowersAndOtherLengths) {
    BoxRecorder boxes;
    EXPECT_EQ(log2ch(1024), 10);
    EXPECT_EQ(log2ch(2), 1);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(log2ch(1000), 10);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "log2ch: len (= 1000) not a power of 2");
    EXPECT_EQ(log2ch(1), 1);
    EXPECT_EQ(log2ch(0), 1);
    EXPECT_EQ(boxes.texts.size(), 3u);
}

TEST(SineTable, GrowsAndServesSmallerTransformsByStride) {
    ReleaseSineTable();
    const double* table;
    int stride;
    GetSineTable(2, &table, &stride);
    EXPECT_EQ(stride, 2);  // an 8-point table (9 values)
    EXPECT_NEAR(table[2], 1.0, 1e-15);
    EXPECT_NEAR(table[1], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(table[8], 0.0, 1e-15);
    GetSineTable(10, &table, &stride);
    EXPECT_EQ(stride, 1);
    EXPECT_NEAR(table[256], 1.0, 1e-15);
    EXPECT_NEAR(table[512], 0.0, 1e-15);
    for (int k = 0; k <= 1024; k += 37) EXPECT_NEAR(table[k], std::sin(2 * std::numbers::pi * k / 1024), 1e-14) << k;
    GetSineTable(3, &table, &stride);
    EXPECT_EQ(stride, 128);
    ReleaseSineTable();
    GetSineTable(4, &table, &stride);
    EXPECT_EQ(stride, 1);
}

TEST(SplitRadixFFT, MatchesTheDiscreteTransform) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int m = 1; m <= 10; ++m) {
        const int n = 1 << m;
        std::vector<double> re(n), im(n), x(2 * n);
        for (int i = 0; i < n; ++i) {
            re[i] = x[2 * i] = dist(gen);
            im[i] = x[2 * i + 1] = dist(gen);
        }
        SplitRadixFFT(x.data(), n, m);
        BitReverse(x.data(), n);
        const auto expected = NaiveDFT(re, im);
        double err = 0.0;
        for (int k = 0; k < n; ++k)
            err = std::max(err, std::abs(std::complex<double>(x[2 * k], x[2 * k + 1]) - expected[k]));
        EXPECT_LT(err, 1e-10 * n) << "n=" << n;
    }
}

// The pruned transform gives the bins below n/4 (the positions that are multiples of four) to the
// bit; below four points it is the whole transform.
TEST(SplitRadixFFT, EveryFourthKeepsTheFirstQuarterOfTheBins) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int m = 1; m <= 11; ++m) {
        const int n = 1 << m;
        std::vector<double> x(2 * n);
        for (double& v : x) v = dist(gen);
        std::vector<double> whole = x;
        SplitRadixFFT(whole.data(), n, m);
        SplitRadixFFTEveryFourth(x.data(), n, m);
        for (int p = 0; p < n; ++p) {
            if (n >= 4 && p % 4 != 0) continue;
            EXPECT_EQ(x[2 * p], whole[2 * p]) << "n=" << n << " position " << p;
            EXPECT_EQ(x[2 * p + 1], whole[2 * p + 1]) << "n=" << n << " position " << p;
        }
    }
}

// A transform whose tail is zeros gives the bits of the whole transform without reading the tail
// (it holds NaNs here), with four lanes and with two, wherever the zeros start.
TEST(SplitRadixFFT, ZeroTailGivesTheWholeTransformsBits) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int m = 1; m <= 11; ++m) {
        const int n = 1 << m;
        for (int zeroFrom : {0, 1, n / 4, n / 2 - 1, n / 2, n / 2 + 1, 7 * n / 16, 5 * n / 8 + 1, 3 * n / 4,
                             3 * n / 4 + 1, n - 1, n}) {
            if (zeroFrom < 0 || zeroFrom > n) continue;
            std::vector<double> whole(2 * n, 0.0);
            for (int i = 0; i < 2 * zeroFrom; ++i) whole[i] = dist(gen);
            std::vector<double> wide = whole, narrow = whole;
            std::fill(wide.begin() + 2 * zeroFrom, wide.end(), std::nan(""));
            std::fill(narrow.begin() + 2 * zeroFrom, narrow.end(), std::nan(""));
            SplitRadixFFT(whole.data(), n, m);
            SplitRadixFFTZeroTail(wide.data(), n, m, zeroFrom);
            SplitRadixFFTZeroTail(narrow.data(), n, m, zeroFrom, false);
            for (int i = 0; i < 2 * n; ++i) {
                ASSERT_EQ(wide[i], whole[i]) << "n=" << n << " zeros from " << zeroFrom << " at " << i;
                ASSERT_EQ(narrow[i], whole[i]) << "n=" << n << " zeros from " << zeroFrom << " at " << i;
            }
        }
    }
}

// Windowed stretches of speech-like sound (voiced, and the quiet noise between) transformed whole
// and pruned: the wide path gives the two-lane path's bits, for lengths whose short blocks run
// inlined and for the pitch tracker's 1024 points.
TEST(SplitRadixFFT, SpeechFramesKeepTheTwoLanePathsBits) {
    const auto speech = pitchtest::SpeechLike(1);
    for (int m : {4, 5, 6, 7, 10}) {
        const int n = 1 << m;
        for (size_t start : {size_t{0}, size_t{3000}, size_t{14000}}) {
            std::vector<double> x(2 * static_cast<size_t>(n));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = speech[start + i] *
                       (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i + 1) / double(x.size() + 1)));
            std::vector<double> wide = x, narrow = x, pruned = x;
            SplitRadixFFT(wide.data(), n, m);
            SplitRadixFFTZeroTail(narrow.data(), n, m, n, false);
            SplitRadixFFTEveryFourth(pruned.data(), n, m);
            for (size_t i = 0; i < x.size(); ++i) {
                ASSERT_EQ(wide[i], narrow[i]) << "n=" << n << " from sample " << start << " at " << i;
                if ((i / 2) % 4 == 0) {
                    ASSERT_EQ(pruned[i], narrow[i]) << "n=" << n << " from sample " << start << " at " << i;
                }
            }
        }
    }
}

TEST(SplitRadixFFT, ImpulseAndCosine) {
    std::vector<double> x(16, 0.0);
    x[0] = 1.0;
    SplitRadixFFT(x.data(), 8, 3);
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(x[2 * k], 1.0, 1e-15);
        EXPECT_NEAR(x[2 * k + 1], 0.0, 1e-15);
    }
    const int n = 64;
    std::vector<double> c(2 * n, 0.0);
    for (int j = 0; j < n; ++j) c[2 * j] = std::cos(2 * std::numbers::pi * j / n);
    SplitRadixFFT(c.data(), n, 6);
    BitReverse(c.data(), n);
    for (int k = 0; k < n; ++k) {
        const double mag = std::hypot(c[2 * k], c[2 * k + 1]);
        EXPECT_NEAR(mag, (k == 1 || k == n - 1) ? n / 2.0 : 0.0, 1e-9) << k;
    }
}

TEST(RealFFT, RoundTrips) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> dist(-30000.0, 30000.0);
    for (int n : {8, 256, 1024, 4096}) {
        std::vector<double> x(n), back(n), spectrum(2 * n);
        for (double& v : x) v = dist(gen);
        ForwardRealFFT(x.data(), spectrum.data(), n);
        // A real signal has a conjugate-symmetric spectrum.
        EXPECT_NEAR(spectrum[2 * 1], spectrum[2 * (n - 1)], 1e-6);
        EXPECT_NEAR(spectrum[2 * 1 + 1], -spectrum[2 * (n - 1) + 1], 1e-6);
        ASSERT_TRUE(InverseRealFFT(back.data(), spectrum.data(), n));
        for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-7) << "n=" << n << " i=" << i;
    }
    {
        BoxRecorder boxes;
        std::vector<double> x(12, 1.0), back(12, 5.0), spectrum(24, 5.0);
        EXPECT_FALSE(ForwardRealFFT(x.data(), spectrum.data(), 12));
        EXPECT_EQ(spectrum, std::vector<double>(24, 0.0));
        EXPECT_FALSE(InverseRealFFT(back.data(), spectrum.data(), 12));
        EXPECT_EQ(back, std::vector<double>(12, 0.0));
        EXPECT_EQ(boxes.texts.size(), 2u);
    }
    ReleaseFFTWork();
    std::vector<double> x(8, 1.0), back(8), spectrum(16);
    ForwardRealFFT(x.data(), spectrum.data(), 8);
    EXPECT_NEAR(spectrum[0], 8.0, 1e-12);
    ASSERT_TRUE(InverseRealFFT(back.data(), spectrum.data(), 8));  // the buffer comes back after a release
    EXPECT_NEAR(back[5], 1.0, 1e-12);
}

TEST(SineTable, EngineShutdownReleasesTheSharedBuffers) {
    const double* table;
    int stride;
    GetSineTable(10, &table, &stride);
    VessaEngineShutdown();
    GetSineTable(2, &table, &stride);
    EXPECT_EQ(stride, 2);  // made again from scratch, at the smallest size
    std::vector<double> x(16, 1.0), back(16), spectrum(32);
    ForwardRealFFT(x.data(), spectrum.data(), 16);
    EXPECT_TRUE(InverseRealFFT(back.data(), spectrum.data(), 16));
    EXPECT_NEAR(back[3], 1.0, 1e-12);
}

// The sine table is held for the whole of a transform: releasing it or making it grow from
// another thread meanwhile must not pull it from under the transform (a use after free under
// AddressSanitizer, a race under ThreadSanitizer, wrong spectra otherwise).
TEST(SineTable, ReleaseAndGrowthWaitForRunningTransforms) {
    const int n = 1024;
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = std::sin(0.37 * i) + 0.25 * std::cos(1.91 * i);
    std::vector<double> expected(2 * n);
    ASSERT_TRUE(ForwardRealFFT(x.data(), expected.data(), n));

    std::atomic<bool> done{false};
    std::thread churn([&] {
        const double* table;
        int stride;
        for (int round = 0; !done.load(); ++round) {
            ReleaseSineTable();
            GetSineTable(3 + round % 10, &table, &stride);  // grows again step by step
        }
    });
    int wrong = 0;
    std::vector<double> spectrum(2 * n);
    for (int round = 0; round < 400; ++round) {
        ForwardRealFFT(x.data(), spectrum.data(), n);
        for (int i = 0; i < 2 * n; ++i)
            if (std::fabs(spectrum[i] - expected[i]) > 1e-9) {
                ++wrong;
                break;
            }
    }
    done = true;
    churn.join();
    EXPECT_EQ(wrong, 0);
}

// Transforms read twiddles picked out of the shared table once per length and kept: whatever order
// the table was made, grown and released in, a transform gives the same spectrum to the bit.
TEST(SineTable, SpectraKeepTheirBitsWhateverTheTableHistory) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 3000.0);
    for (int m : {3, 6, 10}) {
        const int n = 1 << m;
        std::vector<double> x(2 * static_cast<size_t>(n));
        for (double& v : x) v = noise(rng);
        auto transform = [&] {
            std::vector<double> y = x;
            SplitRadixFFT(y.data(), n, m);
            return y;
        };
        ReleaseSineTable();
        const std::vector<double> first = transform();
        const double* table;
        int stride;
        GetSineTable(14, &table, &stride);  // a larger table
        EXPECT_EQ(transform(), first) << n;
        ReleaseSineTable();
        GetSineTable(14, &table, &stride);  // made at the larger size from the start
        EXPECT_EQ(transform(), first) << n;
        ReleaseSineTable();
        GetSineTable(2, &table, &stride);  // the smallest, grown by the transform
        EXPECT_EQ(transform(), first) << n;
    }
}
