/*
 * Checks the MFCC front end, from frame counts and the coder record through features to raw energy
 * and volume. CodeRecording turns samples into a flat array of 39-column rows, which the tests
 * compare with an independent double-precision computation, with a regression over the rows
 * themselves, or with a second run under other options. The process may create a single front end,
 * so the tests share the one from TestFrontEnd; those that Reset it successfully finish with
 * Complete. The two death tests at the end check that limit in child processes.
 */
#include "engine/frontend/SignalProcessing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <vector>

#include "tests/engine/frontend/FrontEndFixture.h"

namespace {

// Columns 0 to 11 are the cepstra and 12 the log energy; 13 to 25 are the deltas of those 13
// values and 26 to 38 their accelerations, in the same order.
constexpr int kCols = 39;

float At(const std::vector<float>& rows, std::size_t frame, int col) { return rows[frame * kCols + col]; }

// The 13 static values of one frame computed directly in double precision, step by step:
// raw energy, pre-emphasis 0.95, Hamming window, DFT power spectrum, 26 triangular mel
// channels over the full band, log (floored at 1), DCT to 12 cepstra and lifter 22.
// The coder works at the sample period in whole 100 ns units (453 for 22050 Hz).
std::array<double, 13> DirectStatics(const short* x, int n, long samplePeriod) {
    // A period of 453 units makes this about 22075 Hz, not 22050. The mel scale below has to use
    // this rounded rate to agree with the coder.
    const double rate = 1.0e7 / static_cast<double>(samplePeriod);
    std::vector<double> s(x, x + n);
    // Taken before pre-emphasis and windowing change the samples.
    const double energy = std::inner_product(s.begin(), s.end(), s.begin(), 0.0);
    // Runs from the end so that s[i - 1] is still the unfiltered sample when it is used. The first
    // sample has no predecessor and is treated as if it followed itself: s - 0.95 s is 0.05 s.
    for (int i = n - 1; i >= 1; --i) s[i] -= 0.95 * s[i - 1];
    s[0] *= 0.05;
    for (int i = 0; i < n; ++i) s[i] *= 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
    // The smallest power of two that holds the window, 1024 for 551 samples. The DFT sum below
    // stops at n, which equals padding the rest with zeros.
    int fftN = 1;
    while (fftN < n) fftN *= 2;
    auto mel = [](double f) { return 1127.0 * std::log(1.0 + f / 700.0); };
    const int chans = 26;
    std::vector<double> centre(chans + 2);
    // Centres are evenly spaced in mel. Entries 0 and 27 are the band edges, 0 Hz and half the
    // rate, which serve as the outer feet of the first and last triangles.
    for (int j = 0; j <= chans + 1; ++j) centre[j] = j * mel(rate / 2.0) / (chans + 1);
    std::vector<double> fbank(chans + 1, 0.0);
    // The bins at 0 Hz and at half the rate are left out, so 1024 points give bins 1 to 511.
    for (int k = 1; k < fftN / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (int i = 0; i < n; ++i) sum += s[i] * std::polar(1.0, -2.0 * std::numbers::pi * k * i / fftN);
        const double power = std::norm(sum);
        const double m = mel(k * rate / fftN);
        for (int j = 1; j <= chans; ++j) {
            double w = 0.0;
            // Rising side of the triangle, with the falling side on the next line. A bin halfway
            // between two centres gives half its power to each of the two channels; one exactly on
            // a centre gives it all to that channel.
            if (m > centre[j - 1] && m <= centre[j]) w = (m - centre[j - 1]) / (centre[j] - centre[j - 1]);
            if (m > centre[j] && m < centre[j + 1]) w = (centre[j + 1] - m) / (centre[j + 1] - centre[j]);
            fbank[j] += w * power;
        }
    }
    // The floor keeps the logarithm finite: a channel without power contributes log 1 = 0.
    for (int j = 1; j <= chans; ++j) fbank[j] = std::log(std::max(fbank[j], 1.0));
    std::array<double, 13> out{};
    for (int c = 1; c <= 12; ++c) {
        double sum = 0.0;
        for (int j = 1; j <= chans; ++j) sum += fbank[j] * std::cos(c * std::numbers::pi * (j - 0.5) / chans);
        // The lifter factor grows from c = 1 to 12 at c = 11, then falls slightly. Cepstrum c is
        // stored at c - 1, because the zeroth one is not computed.
        out[c - 1] = std::sqrt(2.0 / chans) * sum * (1.0 + 11.0 * std::sin(c * std::numbers::pi / 22.0));
    }
    // No floor is applied here, so an all-zero window would give minus infinity; the silence test
    // therefore states its expected values directly.
    out[12] = std::log(energy);
    return out;
}

// d_t = sum_{th=1..2} th (x_{t+th} - x_{t-th}) / 10, rows clamped at both ends.
double Regression(const std::vector<float>& rows, std::size_t frames, std::size_t t, int col) {
    auto x = [&](long r) {
        // Frames before the first or past the last repeat the edge row. The index is signed
        // because t - 2 goes below zero for the first two frames.
        r = std::clamp(r, 0L, static_cast<long>(frames) - 1);
        return static_cast<double>(At(rows, static_cast<std::size_t>(r), col));
    };
    const long tt = static_cast<long>(t);
    // The divisor is twice 1 + 4, the squares of the two distances, so the result is a slope per
    // frame: on a ramp rising by 1 it is (2 + 2 * 4) / 10 = 1.
    return (1.0 * (x(tt + 1) - x(tt - 1)) + 2.0 * (x(tt + 2) - x(tt - 2))) / 10.0;
}

TEST(SignalProcessing, FrameCountsAtTheStandardDefinition) {
    struct Case {
        DWORD samples, frames;
    };
    // Whole windows of 551 samples every 220: 22050 samples give (22050 - 551) / 220 = 97 steps
    // after the first frame, so 98. The other cases sit on the edges, 771 being the first length
    // with room for a second frame. Too few samples is not an error: Reset succeeds with 0 frames.
    for (Case c : {Case{22050, 98}, Case{551, 1}, Case{550, 0}, Case{0, 0}, Case{771, 2}, Case{770, 1}}) {
        IOConfigRec rec;
        ASSERT_TRUE(TestFrontEnd().Reset(rec, c.samples, StandardFrameDef(), {}));
        EXPECT_EQ(TestFrontEnd().GetNumFrames(), c.frames) << c.samples;
        EXPECT_EQ(TestFrontEnd().GetNumComponents(), 39u);
        EXPECT_EQ(TestFrontEnd().GetNumSamplesPerFrame(), 551u);
        EXPECT_EQ(TestFrontEnd().GetNumSamplesBetweenFrames(), 220u);
        TestFrontEnd().Complete();
    }
}

TEST(SignalProcessing, CoderRecordFollowsTheOptions) {
    for (bool meanRemoval : {false, true}) {
        CSignalProcessingOption options;
        options.normalizeCepstralMean = meanRemoval;
        options.normalizeLogEnergy = true;
        options.zeroSampleMean = true;
        IOConfigRec rec;
        ASSERT_TRUE(TestFrontEnd().Reset(rec, 1000, StandardFrameDef(), options));
        char text[64];
        // Of the three options set here, mean removal is the one that shows in the kind, as _Z. It
        // adds no columns, so the component count stays 39.
        EXPECT_STREQ(FormatParmKind(rec.tgtPK, text), meanRemoval ? "MFCC_E_D_A_Z" : "MFCC_E_D_A");
        EXPECT_EQ(TestFrontEnd().GetNumComponents(), 39u);
        EXPECT_EQ(rec.nCvrt, 13);
        EXPECT_EQ(rec.tgtUsed, 39);
        EXPECT_TRUE(rec.eNormalise);
        EXPECT_TRUE(rec.zMeanSrc);
        EXPECT_EQ(rec.fbInfo.sampPeriod, 453);
        EXPECT_EQ(rec.fbInfo.numChans, 26);
        EXPECT_EQ(rec.nSamples, 1000);
        TestFrontEnd().Complete();
    }
}

TEST(SignalProcessing, StaticsMatchADirectComputation) {
    const std::vector<short> signal = SpeechLikeSignal(22050, 7);
    const std::vector<float> rows = CodeRecording(signal, {});
    ASSERT_EQ(rows.size(), 98u * kCols);
    // The first, a middle and the last frame; the last one covers samples 21340 to 21890.
    for (std::size_t frame : {std::size_t{0}, std::size_t{37}, std::size_t{97}}) {
        const auto expected = DirectStatics(signal.data() + frame * 220, 551, 453);
        for (int c = 0; c < 13; ++c)
            EXPECT_NEAR(At(rows, frame, c), expected[c], 1e-4 * (1.0 + std::fabs(expected[c])))
                << "frame " << frame << " column " << c;
    }
}

TEST(SignalProcessing, DeltasAndAccelerationsFollowTheRegression) {
    const std::vector<float> rows = CodeRecording(SpeechLikeSignal(5000, 3), {});
    const std::size_t frames = rows.size() / kCols;
    ASSERT_EQ(frames, 21u);
    for (std::size_t t = 0; t < frames; ++t)
        for (int c = 0; c < 13; ++c) {
            // The deltas are checked against the coded statics, and the accelerations against the
            // coded deltas, by the same regression 13 columns further on.
            const double delta = Regression(rows, frames, t, c);
            EXPECT_NEAR(At(rows, t, 13 + c), delta, 1e-4 * (1.0 + std::fabs(delta))) << t << " " << c;
            const double acc = Regression(rows, frames, t, 13 + c);
            EXPECT_NEAR(At(rows, t, 26 + c), acc, 1e-4 * (1.0 + std::fabs(acc))) << t << " " << c;
        }
}

TEST(SignalProcessing, SilenceGivesZeroCepstraAndTheEnergyFloor) {
    const std::vector<float> rows = CodeRecording(std::vector<short>(1500, 0), {});
    ASSERT_EQ(rows.size(), 5u * kCols);
    // Zero power in each channel is floored to 1, whose log is 0, so the cepstra vanish exactly.
    // The energy has no logarithm at zero and gets -1e10 instead; being equal in all frames, it
    // leaves the dynamic columns at 0.
    for (std::size_t t = 0; t < 5; ++t)
        for (int c = 0; c < kCols; ++c) EXPECT_EQ(At(rows, t, c), c == 12 ? -1.0e10f : 0.0f) << t << " " << c;
}

TEST(SignalProcessing, SingleFrameHasNoDynamics) {
    const std::vector<float> rows = CodeRecording(SpeechLikeSignal(600, 5), {});
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCols));
    EXPECT_NE(rows[0], 0.0f);
    // With one row both neighbours clamp to that same row, so the differences are exactly zero.
    for (int c = 13; c < kCols; ++c) EXPECT_EQ(rows[c], 0.0f) << c;
}

TEST(SignalProcessing, EnergyNormalisationChangesOnlyTheEnergy) {
    const std::vector<short> signal = SpeechLikeSignal(22050, 11);
    const std::vector<float> plain = CodeRecording(signal, {});
    CSignalProcessingOption options;
    options.normalizeLogEnergy = true;
    const std::vector<float> rows = CodeRecording(signal, options);
    ASSERT_EQ(rows.size(), plain.size());
    const std::size_t frames = rows.size() / kCols;
    // Start values outside the normalised range, which runs from about -0.15 to 1, so the first
    // frame replaces both.
    float top = -1.0f, low = 2.0f;
    for (std::size_t t = 0; t < frames; ++t) {
        top = std::max(top, At(rows, t, 12));
        low = std::min(low, At(rows, t, 12));
        // The first and last cepstral columns of the statics, deltas and accelerations, among
        // others. Columns 12, 25 and 38 are left out, as they derive from the energy; 25 must
        // follow the normalised energy, as checked next.
        for (int c : {0, 5, 11, 13, 24, 26, 37}) EXPECT_EQ(At(rows, t, c), At(plain, t, c));
        EXPECT_NEAR(At(rows, t, 25), Regression(rows, frames, t, 12), 1e-5);
    }
    EXPECT_EQ(top, 1.0f);
    EXPECT_GE(low, 1.0f - 50.0f * std::log(10.0f) / 100.0f);
    EXPECT_LT(low, 1.0f);

    // A silent stretch sits on the floor 50 dB below the loudest frame.
    std::vector<short> withPause = signal;
    std::fill(withPause.begin() + 11000, withPause.begin() + 13000, 0);
    const std::vector<float> paused = CodeRecording(withPause, options);
    const float floorValue = 1.0f - 50.0f * std::log(10.0f) / 10.0f * 0.1f;
    // Frame 55 covers samples 12100 to 12650, wholly inside the silence. 50 dB is 5 ln 10 = 11.51
    // in natural log; scaled by 0.1 and taken from the top value of 1, that leaves about -0.151.
    EXPECT_NEAR(At(paused, 55, 12), floorValue, 1e-6);
}

TEST(SignalProcessing, CepstralMeanRemovalChangesOnlyTheCepstra) {
    const std::vector<short> signal = SpeechLikeSignal(22050, 13);
    const std::vector<float> plain = CodeRecording(signal, {});
    CSignalProcessingOption options;
    options.normalizeCepstralMean = true;
    const std::vector<float> rows = CodeRecording(signal, options);
    ASSERT_EQ(rows.size(), plain.size());
    const std::size_t frames = rows.size() / kCols;
    for (int c = 0; c < 12; ++c) {
        double sum = 0.0, plainSum = 0.0;
        for (std::size_t t = 0; t < frames; ++t) {
            sum += At(rows, t, c);
            plainSum += At(plain, t, c);
        }
        EXPECT_NEAR(sum, 0.0, 1e-3) << c;
        // The mean is taken per column over the whole recording, so any single frame shows the
        // same shift.
        EXPECT_NEAR(At(rows, 10, c), At(plain, 10, c) - plainSum / frames, 1e-4) << c;
    }
    for (std::size_t t = 0; t < frames; ++t)
        for (int c = 12; c < kCols; ++c) EXPECT_EQ(At(rows, t, c), At(plain, t, c)) << t << " " << c;
}

TEST(SignalProcessing, ZeroSampleMeanRemovesEachWindowsOffset) {
    const std::vector<short> signal = SpeechLikeSignal(3000, 17);
    std::vector<short> shifted(signal);
    // The sum has to stay within 16 bits, or it would wrap and the offset would no longer be
    // constant.
    for (short& v : shifted) v = static_cast<short>(v + 3000);
    CSignalProcessingOption options;
    options.zeroSampleMean = true;
    const std::vector<float> base = CodeRecording(signal, options);
    const std::vector<float> offset = CodeRecording(shifted, options);
    const std::vector<float> plainOffset = CodeRecording(shifted, {});
    ASSERT_EQ(base.size(), offset.size());
    for (std::size_t i = 0; i < base.size(); ++i)
        EXPECT_NEAR(offset[i], base[i], 2e-3 * (1 + std::fabs(base[i]))) << i;
    // Without the option the offset is coded as signal.
    EXPECT_GT(std::fabs(plainOffset[12] - base[12]), 0.5);
    // The energy is that of the window about its mean.
    double mean = 0.0, energy = 0.0;
    for (int i = 0; i < 551; ++i) mean += shifted[i];
    mean /= 551;
    // Window mean removed, but no pre-emphasis or Hamming weighting: column 12 is the log of this
    // plain sum of squares over the first frame.
    for (int i = 0; i < 551; ++i) energy += (shifted[i] - mean) * (shifted[i] - mean);
    EXPECT_NEAR(offset[12], std::log(energy), 1e-4);
}

TEST(SignalProcessing, CodingAgainGivesTheSameFeatures) {
    const std::vector<short> signal = SpeechLikeSignal(4000, 19);
    const std::vector<float> first = CodeRecording(signal, {});
    CWaveFrameDef other = StandardFrameDef();
    other.SetNumSamplesPerFrame(400);
    other.SetNumSamplesBetweenFrames(160);
    // A different window length and step force the front end to set up anew. The exact comparison
    // that follows would catch anything left over from this run.
    ASSERT_FALSE(CodeRecording(signal, {}, other).empty());  // other window sizes in between
    EXPECT_EQ(CodeRecording(signal, {}), first);
}

TEST(SignalProcessing, RawEnergyKeepsTheBitsOfThePlainSums) {
    // Speech, a tail past the groups of eight, and more full-scale samples than one 32-bit lane
    // of the sum could hold; the squares against the plain loop in the order of the samples.
    std::vector<short> loud(8 * 65536 * 2 + 5, -32768);
    // Mixes both signs at full scale. The length leaves 5 samples after the groups of eight.
    for (std::size_t i = 0; i < loud.size(); i += 3) loud[i] = 32767;
    const std::vector<short> speech = SpeechLikeSignal(3000, 9);
    struct Case {
        const short* samples;
        unsigned n;
    };
    for (const Case& c : {Case{speech.data(), 551}, Case{speech.data() + 17, 551}, Case{speech.data(), 13},
                          Case{speech.data(), 1}, Case{loud.data(), static_cast<unsigned>(loud.size())}}) {
        double sum = 0.0;
        for (unsigned i = 0; i < c.n; ++i) sum += c.samples[i];
        // Whole-number sums of this size are exact in a double, so the mean does not depend on the
        // order of adding.
        const double mean = sum / c.n;
        double squares = 0.0;
        // Squares about a fractional mean do round, so the exact comparison below holds only for
        // code that adds them in this same order.
        for (unsigned i = 0; i < c.n; ++i) squares += (c.samples[i] - mean) * (c.samples[i] - mean);
        // Both encodings, the wide one where the processor has it.
        for (bool wide : {false, HasWideLanes()}) {
            double variance = -1.0, gotMean = -1.0;
            CSignalProcessing::ComputeRawEnergy(c.samples, c.n, variance, gotMean, wide);
            EXPECT_EQ(gotMean, mean) << c.n << " wide " << wide;
            EXPECT_EQ(variance, squares / c.n) << c.n << " wide " << wide;
        }
    }
}

TEST(SignalProcessing, RefusesDefinitionsItCannotCode) {
    CSignalProcessing& fe = TestFrontEnd();
    // Each pass spoils one field of a valid definition. The last two values are not zero but far
    // too large: at 20,000,000 Hz a sample lasts half a 100 ns unit, which is 0 in whole units.
    for (int field = 0; field < 5; ++field) {
        CWaveFrameDef def = StandardFrameDef();
        if (field == 0) def.SetNumSamplesPerSecond(0);
        if (field == 1) def.SetNumSamplesPerFrame(0);
        if (field == 2) def.SetNumSamplesBetweenFrames(0);
        if (field == 3) def.SetNumSamplesPerSecond(20000000);
        if (field == 4) def.SetNumSamplesPerFrame(4000000);
        IOConfigRec rec;
        EXPECT_FALSE(fe.Reset(rec, 100000, def, {})) << field;
    }
    // A refused Reset must leave the shared front end usable for the tests after this one.
    EXPECT_TRUE(fe.IsActive());
}

TEST(SignalProcessing, ComputeMFCCReportsAValueCountMismatch) {
    CSignalProcessing& fe = TestFrontEnd();
    IOConfigRec rec;
    ASSERT_TRUE(fe.Reset(rec, 551, StandardFrameDef(), {}));
    std::vector<short> samples(551, 100);
    std::vector<float> row(kCols);
    // The window yields 13 statics, so a record that expects 12 has to be refused with false.
    rec.nCvrt = 12;  // as if set up for a different target
    EXPECT_FALSE(fe.ComputeMFCC(rec, samples.data(), row.data()));
    fe.Complete();
}

TEST(SignalProcessing, RawEnergyAndVolume) {
    const short constant[4] = {250, 250, 250, 250};
    double variance = -1.0, mean = -1.0;
    CSignalProcessing::ComputeRawEnergy(constant, 4, variance, mean);
    EXPECT_EQ(variance, 0.0);
    EXPECT_EQ(mean, 250.0);
    // Zero variance has no logarithm; the volume is defined as 0 there, and likewise for an empty
    // window below.
    EXPECT_EQ(CSignalProcessing::ComputeVolumedB(constant, 4), 0.0);

    const short mixed[4] = {-3, 5, -3, 5};
    CSignalProcessing::ComputeRawEnergy(mixed, 4, variance, mean);
    EXPECT_DOUBLE_EQ(mean, 1.0);
    // The deviations from the mean of 1 are -4 and 4, so their mean square is 16. The divisor is
    // the sample count, not one less.
    EXPECT_DOUBLE_EQ(variance, 16.0);
    EXPECT_NEAR(CSignalProcessing::ComputeVolumedB(mixed, 4), 10.0 * std::log10(16.0 / 0.32768), 1e-12);

    CSignalProcessing::ComputeRawEnergy(mixed, 0, variance, mean);
    EXPECT_EQ(variance, 0.0);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(CSignalProcessing::ComputeVolumedB(mixed, 0), 0.0);
}

TEST(SignalProcessingDeathTest, OnlyOneFrontEndPerProcess) {
    // The child makes sure the shared front end exists before it tries a second one, so the
    // outcome does not depend on which tests ran earlier.
    EXPECT_DEATH(
        {
            TestFrontEnd();
            CSignalProcessing second;
        },
        "front end can be created only once");
}

TEST(SignalProcessingDeathTest, NoFrontEndAfterTheFirstIsDestroyed) {
    // This style runs the test program afresh for the child, so a front end made by earlier tests
    // is not inherited. Deleting the first one does not lift the limit: it counts creations, not
    // living objects.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts without a front end
    EXPECT_DEATH(
        {
            delete new CSignalProcessing;
            CSignalProcessing again;
        },
        "front end can be created only once");
}

}  // namespace
