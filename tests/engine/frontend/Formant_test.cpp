#include "engine/frontend/Formant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/frontend/DoubleLanes.h"
#include "engine/frontend/Window.h"
#include "platform/htk/Random.h"
#include "tests/support/SignalTestUtil.h"

namespace {

// A vowel: a pulse train through two resonators (frequency, bandwidth in Hz).
std::vector<short> Vowel(double rate, int count, double pitch, double f1, double b1, double f2, double b2) {
    std::vector<double> x(count, 0.0);
    for (double t = 0.0; t < count; t += rate / pitch) x[int(t)] = 1.0;
    for (auto [f, b] : {std::pair{f1, b1}, std::pair{f2, b2}}) sigtest::Resonate(x, f, b, rate);
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    std::vector<short> s(count);
    for (int i = 0; i < count; ++i) s[i] = short(std::lround(x[i] / peak * 12000.0));
    return s;
}

// One pulse every `spacing` samples, alternating between two heights.
std::vector<short> Pulses(int count, int spacing, short h1, short h2) {
    std::vector<short> s(count, 0);
    for (int i = 0, k = 0; i < count; i += spacing, ++k) s[i] = (k % 2) ? h2 : h1;
    return s;
}

}  // namespace

TEST(Formants, TwoResonanceVowelLandsNearItsResonances) {
    // Back vowels: with only two resonances the prediction places a broad extra
    // root near 1.3 kHz, which the choice of the five sharpest keeps; both true
    // resonances lie below it here, so they are F1 and F2.
    struct Case {
        double rate, f1, f2;
    };
    for (Case c :
         {Case{11025, 700, 1200}, Case{11025, 500, 1000}, Case{8000, 600, 1000}, Case{8000, 400, 800}}) {
        platform::htk::EngineRandom().Seed(7);
        ResetVoicingState();
        const auto x = Vowel(c.rate, 4000, 120.0, c.f1, 70.0, c.f2, 100.0);
        double F1 = 0, F2 = 0, F3 = 0;
        bool voiced = false;
        EXPECT_EQ(ComputeFrameFormants(x.data() + 2000, unsigned(0.04 * c.rate), c.rate, F1, F2, F3, voiced),
                  0);
        EXPECT_TRUE(voiced);
        EXPECT_NEAR(F1, c.f1, 0.08 * c.f1) << c.rate << " " << c.f1;
        EXPECT_NEAR(F2, c.f2, 0.08 * c.f2) << c.rate << " " << c.f2;
    }
}

TEST(Formants, SilenceIsUnvoiced) {
    platform::htk::EngineRandom().Seed(1);
    ResetVoicingState();
    std::vector<short> silence(441, 0);
    double F1 = 1, F2 = 1, F3 = 1;
    bool voiced = true;
    EXPECT_EQ(ComputeFrameFormants(silence.data(), unsigned(silence.size()), 11025, F1, F2, F3, voiced), 0);
    EXPECT_FALSE(voiced);
    EXPECT_EQ(ComputeFrameFormants(nullptr, 0, 11025, F1, F2, F3, voiced), 0);
    EXPECT_EQ(F1, 0.0);
    EXPECT_FALSE(voiced);
}

TEST(Formants, VoicingHoldsNearThePreviousPitch) {
    const double period = 1.0 / 11025;
    // Alternating pulse heights give a correlation ratio of about 0.30 at the period:
    // enough after a voiced frame of that pitch (0.25), not for a first one (0.35).
    const auto weak = Pulses(700, 70, 10000, 5356);
    const auto strong = Pulses(700, 70, 10000, 10000);
    ResetVoicingState();
    EXPECT_FALSE(DetectVoicing(weak.data(), 700, period));
    EXPECT_TRUE(DetectVoicing(strong.data(), 700, period));
    EXPECT_TRUE(DetectVoicing(weak.data(), 700, period));
    EXPECT_TRUE(DetectVoicing(weak.data(), 700, period));
    ResetVoicingState();
    EXPECT_FALSE(DetectVoicing(weak.data(), 700, period));
    // A pitch far from the previous one needs the full ratio again.
    EXPECT_TRUE(DetectVoicing(strong.data(), 700, period));
    const auto otherWeak = Pulses(700, 120, 10000, 5356);  // 91 Hz
    EXPECT_FALSE(DetectVoicing(otherWeak.data(), 700, period));
}

TEST(Formants, LevinsonAndRoots) {
    // x[i] = 0.9^i is predicted exactly by one coefficient -0.9.
    std::vector<double> x(200);
    for (int i = 0; i < 200; ++i) x[i] = std::pow(0.9, i);
    ALLPOLE_FILTER f;
    double err = 0.0;
    EXPECT_EQ(LevinsonLPC(x.data(), 200, 1, f, err), 0);
    EXPECT_NEAR(f.a[1], -0.9, 1e-6);
    EXPECT_GT(err, 0.0);
    std::vector<double> zeros(50, 0.0);
    EXPECT_EQ(LevinsonLPC(zeros.data(), 50, 4, f, err), 1);
    EXPECT_EQ(f.a[1], 0.0);
    EXPECT_EQ(LevinsonLPC(x.data(), 200, 70, f, err), 2);
    EXPECT_EQ(f.na, 64);
    // (z - 1)(z - 2)(z^2 + 1) = z^4 - 3z^3 + 3z^2 - 3z + 2.
    const COMPLEX c[5] = {CMake(2, 0), CMake(-3, 0), CMake(3, 0), CMake(-3, 0), CMake(1, 0)};
    COMPLEX roots[5];
    FindPolynomialRoots(c, 4, roots);
    EXPECT_NEAR(roots[1].re, 0.0, 1e-9);
    EXPECT_NEAR(roots[2].re, 0.0, 1e-9);
    EXPECT_NEAR(std::fabs(roots[1].im), 1.0, 1e-9);
    EXPECT_NEAR(roots[3].re, 1.0, 1e-7);
    EXPECT_NEAR(roots[4].re, 2.0, 1e-7);
    EXPECT_EQ(roots[4].im, 0.0);
}

// A frame's prediction against its plain steps (the dither from the same seed, the pre-emphasis
// sample by sample from the end, the Hamming weights, Levinson), bit for bit, on frames of odd and
// even length, short ones and one longer than a block of the generator's draws.
TEST(Formants, FramePredictionEqualsItsPlainStepsBitForBit) {
    const std::vector<short> vowel = Vowel(11025.0, 1100, 120.0, 700.0, 80.0, 1200.0, 100.0);
    for (int n : {1, 2, 3, 4, 5, 7, 275, 276, 400, 1100}) {
        const int order = 13;
        std::srand(11);
        std::vector<double> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) x[size_t(i)] = vowel[size_t(i)] + double(std::rand() & 0x7fff) / 32768.0 - 0.5;
        for (int i = n - 1; i >= 1; --i)
            x[size_t(i)] = (x[size_t(i)] - 0.95 * x[size_t(i - 1)]) * HammingWeight(i, n);
        x[0] *= HammingWeight(0, n);
        ALLPOLE_FILTER plain;
        double error = 0.0;
        LevinsonLPC(x.data(), n, order, plain, error);

        platform::htk::EngineRandom().Seed(11);
        double coeff[kMaxPredictionOrder] = {};
        LPC_RECORD record{0, 0, 0.0, 0.0, coeff};
        ComputeFrameLPC(vowel.data(), n, 0, record, order);
        const double gain = error > 0.0 ? std::sqrt(error) : 0.0;
        EXPECT_EQ(std::memcmp(&record.gain, &gain, sizeof gain), 0) << n;
        for (int i = 1; i <= order; ++i)
            EXPECT_EQ(std::memcmp(&coeff[i - 1], &plain.a[i], sizeof(double)), 0) << n << " " << i;
    }
}

// The voicing signal: every 16-bit sample cubed as the plain products, over lengths that leave
// every tail, and nothing written past the end.
TEST(Formants, CubesAreThePlainProductsOfEverySample) {
    std::vector<short> every;
    for (int v = -32768; v <= 32767; ++v) every.push_back(short(v));
    std::vector<double> y(every.size() + 1);
    for (unsigned n : {0u, 1u, 7u, 8u, 9u, 15u, unsigned(every.size())}) {
        std::fill(y.begin(), y.end(), -1.0);
        CubeSamples(every.data(), n, y.data());
        for (unsigned i = 0; i < n; ++i) {
            const double plain = double(every[i]) * every[i] * every[i];
            ASSERT_EQ(std::memcmp(&y[i], &plain, sizeof plain), 0) << i;
        }
        EXPECT_EQ(y[n], -1.0);
    }
}

TEST(Formants, SelectionSkipsLowAndBroadResonances) {
    // Prediction polynomial 1 + a1 z + a2 z^2 + ... built from chosen roots:
    // its roots are the reciprocals of the filter's poles.
    const double rate = 10000.0, T = 1.0 / rate;
    auto pole = [&](double f, double b) {
        const double r = std::exp(-std::numbers::pi * b * T);
        return CMake(r * std::cos(2 * std::numbers::pi * f * T), r * std::sin(2 * std::numbers::pi * f * T));
    };
    // Poles: 50 Hz (too low), 1000 Hz narrow, 2000 Hz very broad (bandwidth value
    // 7000 / 2, above 3000), 3000 Hz narrow.
    const COMPLEX poles[4] = {pole(50, 50), pole(1000, 80), pole(2000, 7000), pole(3000, 120)};
    // A(z^-1) = prod (1 - p z^-1)(1 - conj(p) z^-1); coefficients of z^-k are a_k.
    std::vector<COMPLEX> a = {CMake(1, 0)};
    for (COMPLEX p : poles)
        for (COMPLEX q : {p, CMake(p.re, -p.im)}) {
            std::vector<COMPLEX> next(a.size() + 1, CMake(0, 0));
            for (size_t i = 0; i < a.size(); ++i) {
                next[i] = CAdd(next[i], a[i]);
                next[i + 1] = CSub(next[i + 1], CMul(q, a[i]));
            }
            a = next;
        }
    std::vector<double> coeff(8);
    for (int k = 1; k <= 8; ++k) coeff[k - 1] = a[k].re;
    LPC_RECORD record{100, 0, 0.0, 1.0, coeff.data()};
    FORMANT_RECORD formants;
    SelectFormants(record, 8, formants, T);
    ASSERT_EQ(formants.nformants, 2);
    EXPECT_NEAR(formants.formant[0].frequency, 1000.0, 1.0);
    EXPECT_NEAR(formants.formant[0].bandwidth, 80.0 / 2, 1.0);
    EXPECT_NEAR(formants.formant[1].frequency, 3000.0, 1.0);
    EXPECT_EQ(formants.formant[2].frequency, 0.0);
}

TEST(Formants, FilterObjectRunsItsCoefficients) {
    ALLPOLE_FILTER f{};
    f.b[0] = 1.0;
    f.nb = 0;
    f.a[1] = -0.5;
    f.na = 1;
    ResetFilterHistory(f);
    EXPECT_DOUBLE_EQ(FilterSample(f, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(FilterSample(f, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(FilterSample(f, 0.0), 0.25);
    EXPECT_NEAR(FilterResponse(f, 0.0), 2.0, 1e-12);
    EXPECT_NEAR(FilterResponse(f, 0.5), 1.0 / 1.5, 1e-12);
}

// The lags against the definition summed term by term in order, so the sums must agree to the
// last bit; the rows put the lag range against the frame's end (lags at and past it hold 0).
TEST(Formants, AutocorrelationIsTheInOrderSumAtEveryLag) {
    struct Row {
        const char* what;
        unsigned n;
        int lagMin, lagMax;
    };
    const Row rows[] = {{"voicing range at 22,050 Hz", 551, 55, 276},
                        {"lags reach the frame's end", 40, 1, 45},
                        {"range narrower than a block", 100, 7, 9},
                        {"lag 0 asked", 30, 0, 29},
                        {"frame shorter than the first lag", 5, 8, 16}};
    std::srand(7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<double> x(row.n);
        for (double& v : x) v = double(std::rand() % 20001 - 10000) * 1.37e3;
        std::vector<double> r(size_t(row.lagMax) + 1, -1.0);
        FrameAutocorrelation(x.data(), row.n, r.data(), row.lagMin, row.lagMax);
        for (int k = std::max(row.lagMin, 1); k < row.lagMax; ++k) {
            double s = 0.0;
            for (unsigned i = 0; i + unsigned(k) < row.n; ++i) s += x[i] * x[i + unsigned(k)];
            EXPECT_EQ(r[size_t(k)], unsigned(k) < row.n ? s / double(row.n - unsigned(k)) : 0.0) << "lag " << k;
        }
        EXPECT_EQ(r[size_t(row.lagMax)], -1.0) << "wrote past the last lag";
    }
}

// The lag sums of the lane paths against the in-order sums, bit for bit, on the cubed samples of a
// voiced frame (as the voicing detector sums them) and on a prediction frame's lags 0 to 13; with
// four lags to a register (where the processor has them) and with pairs only.
TEST(Formants, LagSumsKeepTheirBitsOnEveryPath) {
    const auto vowel = Vowel(11025, 1200, 130.0, 600, 80.0, 1700, 120.0);
    std::vector<double> cubes(vowel.size()), plain(vowel.size());
    for (size_t i = 0; i < vowel.size(); ++i) {
        cubes[i] = double(vowel[i]) * vowel[i] * vowel[i];
        plain[i] = vowel[i];
    }
    struct Row {
        const char* what;
        const std::vector<double>* x;
        unsigned n;
        int lagMin, lagMax;
    };
    const Row rows[] = {{"voicing lags at 11,025 Hz", &cubes, 275, 27, 137},
                        {"voicing lags at 16,000 Hz", &cubes, 400, 40, 200},
                        {"prediction lags", &plain, 275, 0, 14},
                        {"lags past the frame's end", &plain, 30, 3, 40}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const double* x = row.x->data() + 300;
        for (bool wide : {false, true}) {
            if (wide && !HasWideLanes()) continue;
            std::vector<double> s(size_t(row.lagMax), -1.0);
            LagProductSums(x, row.n, row.lagMin, row.lagMax, s.data(), wide);
            for (int k = row.lagMin; k < row.lagMax; ++k) {
                double expected = 0.0;
                for (unsigned i = 0; i + unsigned(k) < row.n; ++i) expected += x[i] * x[i + unsigned(k)];
                ASSERT_EQ(std::memcmp(&s[size_t(k)], &expected, sizeof expected), 0)
                    << "lag " << k << (wide ? " wide" : " pairs");
            }
            for (int k = 0; k < row.lagMin; ++k) EXPECT_EQ(s[size_t(k)], -1.0) << "wrote below the first lag";
        }
    }
}

// A frame too quiet to be voiced is unvoiced without its lags and forgets the previous pitch: a weak
// frame after it needs the full ratio again.
TEST(Formants, QuietFrameEndsTheHeldPitch) {
    const double period = 1.0 / 11025;
    const auto weak = Pulses(700, 70, 10000, 5356);
    const auto strong = Pulses(700, 70, 10000, 10000);
    const auto quiet = Pulses(700, 70, 3, 3);  // mean square of the cubes below 100
    ResetVoicingState();
    EXPECT_TRUE(DetectVoicing(strong.data(), 700, period));
    EXPECT_FALSE(DetectVoicing(quiet.data(), 700, period));
    EXPECT_FALSE(DetectVoicing(weak.data(), 700, period));
}

// The root finder in the AVX2 encoding against the plain one, bit for bit, on the prediction
// polynomials of voiced and unvoiced orders (13 and 6 at 11,025 Hz) of a vowel and of noise.
TEST(Formants, RootsKeepTheirBitsInTheWideEncoding) {
    if (!HasWideLanes()) GTEST_SKIP() << "no AVX2 here";
    const auto vowel = Vowel(11025, 1200, 130.0, 600, 80.0, 1700, 120.0);
    const auto noise = sigtest::Noise(1200, 3000.0);
    for (const std::vector<short>* frame : {&vowel, &noise}) {
        for (int order : {13, 6}) {
            platform::htk::EngineRandom().Seed(3);
            std::vector<double> coeff(size_t(order), 0.0);
            LPC_RECORD record{0, 0, 0.0, 0.0, coeff.data()};
            ComputeFrameLPC(frame->data() + 400, 275, 0, record, order);
            std::vector<COMPLEX> c(size_t(order) + 1), plain(size_t(order) + 1), wide(size_t(order) + 1);
            c[0] = CMake(1.0, 0.0);
            for (int j = 1; j <= order; ++j) c[size_t(j)] = CMake(coeff[size_t(j) - 1], 0.0);
            FindPolynomialRoots(c.data(), order, plain.data(), false);
            FindPolynomialRoots(c.data(), order, wide.data(), true);
            EXPECT_EQ(std::memcmp(plain.data() + 1, wide.data() + 1, sizeof(COMPLEX) * size_t(order)), 0)
                << (frame == &vowel ? "vowel" : "noise") << ", order " << order;
        }
    }
}
