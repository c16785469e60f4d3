/*
 * Tests the design of recursive filters and the loop that runs them over 16-bit samples. Designs
 * are judged by their frequency response, worked out from the coefficients, and by whether each
 * section's impulse response dies away. The running loop is held sample for sample against
 * PlainRun, a simple cascade of the same sections, through a loud burst, long silence and calls
 * that split the signal. Running a filter changes the memories inside it, so each run in a
 * comparison gets a freshly designed filter. The elliptic prototype is checked apart from these,
 * as a function of s.
 */
#include "engine/frontend/IIRFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "platform/Saturate.h"

namespace {

// Puts z = exp(j 2 pi hz / fs) into the transfer function: each section is a ratio of two
// polynomials in z^-1, p steps through the powers, and the cascade's response is the product of
// the ratios. At 0 Hz p stays 1, so the result is the gain for a constant input.
double Magnitude(const FILTER* f, double hz, double fs) {
    std::complex<double> h = 1.0;
    const std::complex<double> zi = std::polar(1.0, -2.0 * std::numbers::pi * hz / fs);
    for (int s = 0; s < f->nsections; ++s) {
        std::complex<double> num = 0.0, den = 0.0, p = 1.0;
        for (int i = 0; i < f->sections[s].ncoeff; ++i, p *= zi) {
            num += double(f->sections[s].feedForward[i]) * p;
            den += double(f->sections[s].feedBack[i]) * p;
        }
        h *= num / den;
    }
    return std::abs(h);
}

// A stable cascade's impulse response dies away.
bool ImpulseResponseDecays(const FILTER* f) {
    // Just the feedback part is run, with its leading coefficient taken as 1, because the
    // feed-forward part adds no poles. By the last sample a pole of magnitude 0.99 has shrunk to
    // about 3e-18, far under the limit, while one on or outside the unit circle does not die away.
    for (int s = 0; s < f->nsections; ++s) {
        const FILTER_SECTION& sec = f->sections[s];
        std::vector<double> y(4000, 0.0);
        for (int t = 0; t < 4000; ++t) {
            double v = (t == 0) ? 1.0 : 0.0;
            for (int i = 1; i < sec.ncoeff && i <= t; ++i) v -= double(sec.feedBack[i]) * y[t - i];
            y[t] = v;
        }
        if (std::fabs(y[3999]) > 1e-6) return false;
    }
    return true;
}

// Owns one filter and releases it at the end of the scope, also when an ASSERT leaves the test
// early. A refused design arrives as null and goes to ReleaseFilter as such. Do not copy it: both
// copies would release the same filter.
struct FilterPtr {
    FILTER* f;
    explicit FilterPtr(FILTER* p) : f(p) {}
    ~FilterPtr() { ReleaseFilter(f); }
};

}  // namespace

TEST(ButterworthDesign, EdgesAreThreeDecibelsDown) {
    const double fs = 22050.0, half = std::sqrt(0.5);
    {
        FilterPtr lp(DesignFilter(FILTER_LOWPASS, 4, 1000, 1000, fs));
        ASSERT_NE(lp.f, nullptr);
        EXPECT_EQ(lp.f->nsections, 2);
        EXPECT_NEAR(Magnitude(lp.f, 0, fs), 1.0, 1e-5);
        EXPECT_NEAR(Magnitude(lp.f, 1000, fs), half, 1e-3);
        // 4000 Hz lies two octaves above the edge, where a fourth-order Butterworth passes about 1
        // / sqrt(1 + 4^8) = 0.004.
        EXPECT_LT(Magnitude(lp.f, 4000, fs), 0.01);
        EXPECT_TRUE(ImpulseResponseDecays(lp.f));
    }
    {
        FilterPtr hp(DesignFilter(FILTER_HIGHPASS, 4, 200, 200, fs));
        ASSERT_NE(hp.f, nullptr);
        EXPECT_NEAR(Magnitude(hp.f, 200, fs), half, 1e-3);
        EXPECT_NEAR(Magnitude(hp.f, 11000, fs), 1.0, 1e-3);
        EXPECT_LT(Magnitude(hp.f, 50, fs), 0.01);
        EXPECT_TRUE(ImpulseResponseDecays(hp.f));
    }
    {
        FilterPtr bs(DesignFilter(FILTER_BANDSTOP, 4, 1000, 2000, fs));
        ASSERT_NE(bs.f, nullptr);
        EXPECT_EQ(bs.f->sections[0].ncoeff, 5);
        EXPECT_NEAR(Magnitude(bs.f, 1000, fs), half, 1e-3);
        EXPECT_NEAR(Magnitude(bs.f, 2000, fs), half, 1e-3);
        // The deepest point lies near the geometric mean of the edges, sqrt(1000 * 2000) = 1414
        // Hz. The band-pass below is checked at its own centre, sqrt(500 * 3000) = 1225 Hz.
        EXPECT_LT(Magnitude(bs.f, 1414, fs), 0.02);
        EXPECT_TRUE(ImpulseResponseDecays(bs.f));
    }
    {
        FilterPtr bp(DesignFilter(FILTER_BANDPASS, 6, 500, 3000, fs));
        ASSERT_NE(bp.f, nullptr);
        EXPECT_NEAR(Magnitude(bp.f, 500, fs), half, 1e-3);
        EXPECT_NEAR(Magnitude(bp.f, 3000, fs), half, 1e-3);
        EXPECT_NEAR(Magnitude(bp.f, 1225, fs), 1.0, 1e-3);
        EXPECT_TRUE(ImpulseResponseDecays(bp.f));
    }
}

TEST(ButterworthDesign, RefusesBadArguments) {
    // The order has to be even and at most 20: 22 and 3 are refused here, and 20 is accepted at
    // the end.
    EXPECT_EQ(DesignFilter(FILTER_LOWPASS, 22, 1000, 1000, 22050), nullptr);
    EXPECT_EQ(DesignFilter(FILTER_LOWPASS, 3, 1000, 1000, 22050), nullptr);
    EXPECT_EQ(DesignFilter(5, 4, 1000, 1000, 22050), nullptr);
    EXPECT_EQ(DesignFilter(0, 4, 1000, 1000, 22050), nullptr);
    EXPECT_EQ(DesignFilter(FILTER_LOWPASS, 4, 1000, 1000, 0), nullptr);
    FilterPtr ok(DesignFilter(FILTER_LOWPASS, 20, 1000, 1000, 22050));
    EXPECT_NE(ok.f, nullptr);
}

// Edges must lie strictly between 0 Hz and half the sampling rate: beyond it
// the prewarped cut-off leaves the unit circle (a 15 kHz low-pass at 22,050 Hz
// has poles of magnitude 3.35) and at 0 Hz a high-pass has no finite design.
TEST(ButterworthDesign, RefusesEdgesOutsideTheBand) {
    struct Case {
        const char* what;
        int type;
        double f1, f2;
    } const cases[] = {
        {"low-pass above half the rate", FILTER_LOWPASS, 15000, 15000},
        {"low-pass at half the rate", FILTER_LOWPASS, 11025, 11025},
        {"low-pass at 0 Hz", FILTER_LOWPASS, 0, 0},
        {"low-pass below 0 Hz", FILTER_LOWPASS, -100, -100},
        {"high-pass at 0 Hz", FILTER_HIGHPASS, 0, 0},
        {"high-pass above half the rate", FILTER_HIGHPASS, 12000, 12000},
        {"high-pass of NaN", FILTER_HIGHPASS, std::nan(""), std::nan("")},
        {"band-pass reaching past half the rate", FILTER_BANDPASS, 1000, 11025},
        {"band-pass from 0 Hz", FILTER_BANDPASS, 0, 1000},
        {"band-pass with its edges swapped", FILTER_BANDPASS, 2000, 1000},
        {"band-stop above half the rate", FILTER_BANDSTOP, 12000, 13000},
    };
    for (const Case& c : cases) {
        FilterPtr f(DesignFilter(c.type, 4, c.f1, c.f2, 22050));
        EXPECT_EQ(f.f, nullptr) << c.what;
    }
    // Edges near the ends of the band still design stable filters.
    FilterPtr lp(DesignFilter(FILTER_LOWPASS, 4, 10000, 10000, 22050));
    ASSERT_NE(lp.f, nullptr);
    EXPECT_TRUE(ImpulseResponseDecays(lp.f));
    FilterPtr hp(DesignFilter(FILTER_HIGHPASS, 4, 100, 100, 22050));
    ASSERT_NE(hp.f, nullptr);
    EXPECT_TRUE(ImpulseResponseDecays(hp.f));
}

TEST(RunFilter, SettlesOnConstantAndCarriesState) {
    FilterPtr lp(DesignFilter(FILTER_LOWPASS, 4, 1000, 1000, 22050));
    std::vector<short> in(2000, 1000), out(2000);
    RunFilter(lp.f, in.data(), out.data(), 1000);
    RunFilter(lp.f, in.data() + 1000, out.data() + 1000, 1000);  // state carries over
    for (int i = 1500; i < 2000; ++i) EXPECT_NEAR(out[i], 1000, 1) << i;
}

// The cascade sample by sample, each section's memory shifted through its array.
std::vector<short> PlainRun(FILTER* filter, const std::vector<short>& in) {
    std::vector<short> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        float x = float(in[i]);
        for (int s = 0; s < filter->nsections; ++s) {
            FILTER_SECTION& sec = filter->sections[s];
            const int nc = sec.ncoeff;
            float* m = sec.memory;
            m[nc - 1] = x;
            float y = 0.0f;
            for (int j = 0; j <= nc - 2; ++j) {
                // m[0] is the oldest value and pairs with the highest coefficient index. Each pass
                // uses m[j] before overwriting it, and the last one copies m[nc - 1] after the
                // feedback has been taken off in full, which leaves the finished value as the
                // newest memory. The order of the float operations decides the bits, so keep it.
                m[nc - 1] -= m[j] * sec.feedBack[nc - 1 - j];
                y += sec.feedForward[nc - 1 - j] * m[j];
                m[j] = m[j + 1];
            }
            y += sec.feedForward[0] * m[nc - 1];
            x = y;
        }
        out[i] = SaturateToShort(x);
    }
    return out;
}

TEST(RunFilter, KeepsTheBitsOfThePlainCascade) {
    // The perceived-energy high-pass and low-passes, over speech with a loud burst that saturates,
    // run in pieces that end inside a block of the section-by-section loop.
    std::vector<short> speech(6000);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = static_cast<short>(9000.0 * std::sin(0.031 * i) * std::sin(0.0021 * i) +
                                       (i > 3000 && i < 3400 ? 30000.0 * std::sin(0.2 * i) : 0.0) +
                                       static_cast<double>((i * 7919) % 601) - 300.0);
    struct Case {
        int type, order, f1;
    };
    for (const Case& c : {Case{FILTER_HIGHPASS, 4, 200}, Case{FILTER_LOWPASS, 8, 1000}, Case{FILTER_HIGHPASS, 2, 80}}) {
        FilterPtr plain(DesignFilter(c.type, c.order, c.f1, c.f1, 22050));
        const std::vector<short> expected = PlainRun(plain.f, speech);
        for (bool wide : {false, HasWideLanes()}) {  // both encodings, the wide one where the processor has it
            FilterPtr fast(DesignFilter(c.type, c.order, c.f1, c.f1, 22050));
            ASSERT_NE(fast.f, nullptr);
            ASSERT_EQ(fast.f->sections[0].ncoeff, 3);
            std::vector<short> out(speech.size());
            RunFilter(fast.f, speech.data(), out.data(), 1000, wide);
            RunFilter(fast.f, speech.data() + 1000, out.data() + 1000, speech.size() - 1000, wide);
            EXPECT_EQ(out, expected) << c.order << " " << c.f1 << " wide " << wide;
        }
    }
}

// Digital silence after speech takes the memories towards the subnormal range, where the block
// loop sets them to zero: every sample still comes out as the plain cascade's, after the silence
// and when speech comes back.
TEST(RunFilter, KeepsThePlainCascadesSamplesThroughLongSilence) {
    std::vector<short> speech;
    for (int burst = 0; burst < 2; ++burst) {
        for (int i = 0; i < 3000; ++i)
            speech.push_back(static_cast<short>(9000.0 * std::sin(0.031 * i) * std::sin(0.0021 * i)));
        speech.insert(speech.end(), 40000, 0);
    }
    FilterPtr plain(DesignFilter(FILTER_HIGHPASS, 4, 200, 200, 22050));
    const std::vector<short> expected = PlainRun(plain.f, speech);
    for (bool wide : {false, HasWideLanes()}) {
        FilterPtr fast(DesignFilter(FILTER_HIGHPASS, 4, 200, 200, 22050));
        std::vector<short> out(speech.size());
        RunFilter(fast.f, speech.data(), out.data(), speech.size(), wide);
        EXPECT_EQ(out, expected) << "wide " << wide;
        // Equal samples alone do not show this: tiny leftovers in the memories round to 0 in 16
        // bits as well, so the memory is checked directly.
        EXPECT_EQ(fast.f->sections[0].memory[0], 0.0f) << "the silence ends with the memories at zero";
    }
}

TEST(RunFilter, OutputSaturatesInsteadOfWrapping) {
    // A Butterworth low-pass overshoots a full-scale step by about 10 %: the
    // overshoot must hold at the limit, never wrap to the other sign.
    FilterPtr lp(DesignFilter(FILTER_LOWPASS, 8, 1000, 1000, 22050));
    std::vector<short> in(600, 32767), out(600);
    RunFilter(lp.f, in.data(), out.data(), in.size());
    // Both start at the opposite limit so that the first sample sets them. A wrapped overshoot
    // would show in the minimum: 36000 wrapped to 16 bits becomes -29536.
    int minOut = 32767, maxOut = -32768;
    for (int i = 0; i < 600; ++i) {
        minOut = std::min<int>(minOut, out[i]);
        maxOut = std::max<int>(maxOut, out[i]);
    }
    EXPECT_EQ(maxOut, 32767);
    EXPECT_GE(minOut, 0);
}

TEST(EllipticPrototype, OrderAndAttenuation) {
    // The ratio of the pass edge to the stop edge after prewarping with tan. As tan(pi / 4) is 1,
    // k is about 0.854, which puts the edges at about 0.924 and 1.082 in the scale used below.
    const double k = std::tan(0.225 * std::numbers::pi) / std::tan(0.25 * std::numbers::pi);
    int order = 0;
    double sections[7 * 32] = {};
    double ap = 0, as = 0;
    DesignEllipticPrototype(k, 0.2, 80.0, &order, sections, 32, &ap, &as);
    EXPECT_EQ(order % 2, 0);
    EXPECT_GE(order, 10);
    EXPECT_LE(order, 20);
    EXPECT_EQ(ap, 0.2);
    EXPECT_GE(as, 80.0);
    // In the prototype's scale the pass edge is sqrt(k) and the stop edge 1/sqrt(k).
    auto gain = [&](double w) {
        std::complex<double> h = 1.0, s(0.0, w);
        double dc = 1.0;
        for (int i = 0; i < order / 2; ++i) {
            // Each section takes seven doubles: three numerator and three denominator coefficients
            // in rising powers of s, and a seventh that this response leaves out. Dividing by the
            // gain at s = 0 removes the sections' overall scale.
            const double* c = sections + 7 * i;
            h *= (c[0] + c[1] * s + c[2] * s * s) / (c[3] + c[4] * s + c[5] * s * s);
            dc *= c[0] / c[3];
        }
        return std::abs(h) / dc;
    };
    EXPECT_GT(20 * std::log10(gain(std::sqrt(k) * 0.999)), -0.25);
    // Measuring against the gain at 0 moves the figure by no more than the 0.2 dB ripple, so an
    // attenuation of 80 dB may show as 79.8.
    EXPECT_LT(20 * std::log10(gain(1.0 / std::sqrt(k) * 1.001)), -79.0);
    EXPECT_LT(20 * std::log10(gain(3.0 / std::sqrt(k))), -79.0);
}
