/*
 * Checks the speech coder's numeric kernels in two ways: against values worked out by hand or from
 * a direct formula, and bit for bit against plain loops written out here. Coder tests follow the
 * coder's own order: Record fills a request, SetUpForCoding sizes the buffers and builds the
 * filterbank, ConvertFrame codes one window, and AppendQualifiers completes the columns over a
 * block of rows. Vectors count from 1, while output rows and blocks are ordinary arrays from 0, so
 * indices shift by one between the two. Settings that must be refused are run as death tests and
 * matched on their error text.
 */
#include "engine/frontend/FeatureKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <vector>

#include "engine/frontend/Window.h"
#include "tests/engine/frontend/FrontEndFixture.h"

namespace {

// Kernel tests take their vectors from a heap of their own; the front end starts the kernels.
class KernelTest : public testing::Test {
protected:
    // Each test gets a fresh heap, so the vectors of one test cannot carry over into the next.
    void SetUp() override {
        TestFrontEnd();
        htk::CreateHeap(heap, "test", htk::HeapKind::Stack, 1, 0.0f, 100000, 100000);
    }
    // Vectors and tables made in a test are not freed one by one; they go with the heap, so none
    // may be used after this.
    void TearDown() override { htk::DeleteHeap(heap); }

    // Copies values[0..n-1] into elements 1..n of a new vector. A kernel that works in place
    // changes the copy, and the caller's values stay available for comparison.
    htk::Vector VectorOf(const std::vector<float>& values) {
        htk::Vector v = htk::CreateVector(heap, static_cast<int>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i) v[i + 1] = values[i];
        return v;
    }

    // A coder record as the front end fills it, for the given target.
    IOConfigRec Record(const char* target) {
        IOConfigRec rec;
        rec.tgtPK = Str2ParmKind(target);
        // Sample period in units of 100 ns: 1.0e7 / 22050 is about 453.5.
        rec.srcSampRate = 1.0e7 / 22050;
        rec.useHam = true;
        rec.preEmph = 0.95f;
        rec.usePower = true;
        rec.numChans = 26;
        // Negative cut-offs mean that no band limit is asked for, so the filterbank runs from the
        // first bin above DC to half the sampling rate.
        rec.loFBankFreq = rec.hiFBankFreq = -1.0f;
        rec.warpFreq = 1.0f;
        rec.lpcOrder = 12;
        rec.cepLifter = 22;
        rec.numCepCoef = 12;
        rec.cepScale = 1.0f;
        // Energy is taken from the samples before pre-emphasis and windowing; the windowed energy
        // test turns this off.
        rec.rawEnergy = true;
        rec.delWin = rec.accWin = 2;
        return rec;
    }

    // Owns the memory behind the vectors and filterbank tables that the tests hold, so it has to
    // outlive the IOConfigRec and FBankInfo values pointing into it.
    htk::MemHeap heap;
};

TEST(ParmKindText, ParsesBaseNamesAndQualifiers) {
    struct Case {
        const char* text;
        ParmKind kind;
    };
    // The first kind is given as a plain number, which pins the bit values themselves and not just
    // the agreement between parser and constants. An unknown base name gives ANON and drops its
    // qualifiers, as XYZ_E shows, and so does an empty base in _E. LPDELCEP is a base name that
    // brings a delta qualifier with it.
    for (Case c :
         {Case{"MFCC_E_D_A_Z", 2886}, Case{"MFCC_E_D_A", MFCC | PK_E | PK_D | PK_A}, Case{"XYZ", ANON},
          Case{"XYZ_E", ANON}, Case{"WAVEFORM", WAVEFORM}, Case{"LPDELCEP", LPCEPSTRA | PK_D},
          Case{"FBANK_0_K_N_C_V", FBANK | PK_0 | PK_K | PK_N | PK_C | PK_V}, Case{"PLP", PLP},
          Case{"ANON", ANON}, Case{"_E", ANON}})
        EXPECT_EQ(Str2ParmKind(c.text), c.kind) << c.text;
}

TEST(ParmKindText, FormatsQualifiersInFixedOrder) {
    char text[64];
    EXPECT_STREQ(FormatParmKind(MFCC | PK_E | PK_D | PK_A, text), "MFCC_E_D_A");
    // 0x7fc0 sets bits 6 to 14, the nine qualifier bits, so the whole output order is visible at
    // once. It differs from the order in which a name may list them: the parser above takes 0
    // before K and N.
    EXPECT_STREQ(FormatParmKind(0x7fc0 | FBANK, text), "FBANK_E_D_N_A_C_K_Z_0_V");
    EXPECT_STREQ(FormatParmKind(DISCRETE, text), "DISCRETE");
    // 40 still fits in the six bits below the qualifiers, so it is read as a base kind out of
    // range and leaves the E qualifier intact.
    EXPECT_STREQ(FormatParmKind(40 | PK_E, text), "ANON_E");  // no such base kind
}

TEST(ParmKindTextDeathTest, UnknownQualifierIsFatal) {
    // An unknown qualifier stops the program, unlike an unknown base name, which quietly becomes
    // ANON. The child process of the death test takes the exit, so the remaining tests go on.
    EXPECT_DEATH(Str2ParmKind("MFCC_Q"), "\\+6370.*Str2ParmKind: unknown ParmKind qualifier MFCC_Q");
}

TEST(ColumnSpans, SplitsARowByItsKind) {
    // 39 columns are three groups of 13: twelve cepstra and energy, then their deltas, then their
    // accelerations. Bounds are inclusive and count from 0, and -1 marks a part the kind does not
    // have.
    ColumnSpans span = FindColumnSpans(MFCC | PK_E | PK_D | PK_A, 39);
    EXPECT_EQ(span.staticLo, 0);
    EXPECT_EQ(span.staticHi, 11);
    EXPECT_EQ(span.c0, -1);
    EXPECT_EQ(span.energy, 12);
    EXPECT_EQ(span.deltaLo, 13);
    EXPECT_EQ(span.deltaHi, 25);
    EXPECT_EQ(span.accLo, 26);
    EXPECT_EQ(span.accHi, 38);
    // With both C0 and energy, C0 comes first. The 28 columns are two groups of 14, so the deltas
    // start at column 14.
    span = FindColumnSpans(MFCC | PK_0 | PK_E | PK_D, 28);
    EXPECT_EQ(span.staticHi, 11);
    EXPECT_EQ(span.c0, 12);
    EXPECT_EQ(span.energy, 13);
    EXPECT_EQ(span.deltaLo, 14);
    EXPECT_EQ(span.deltaHi, 27);
    EXPECT_EQ(span.accLo, -1);
}

TEST_F(KernelTest, SetUpForMfccWithEnergyDeltasAndAccelerations) {
    IOConfigRec rec = Record("MFCC_E_D_A");
    SetUpForCoding(heap, rec, 551);
    EXPECT_EQ(rec.style, FBANK_STYLE);
    // The current kind stops at MFCC_E because one window cannot give deltas, which need
    // neighbouring rows. A coded frame therefore fills 13 values, while the row is already 39 wide
    // to leave room for AppendQualifiers.
    EXPECT_EQ(rec.curPK, MFCC | PK_E);
    EXPECT_EQ(rec.nUsed, 13);
    EXPECT_EQ(rec.nCvrt, 13);
    EXPECT_EQ(rec.tgtUsed, 39);
    EXPECT_EQ(rec.nCols, 39);
    EXPECT_EQ(htk::VectorSize(rec.s), 551);
    EXPECT_EQ(htk::ShortVecSize(rec.r), 551);
    EXPECT_EQ(htk::VectorSize(rec.fbank), 26);
    EXPECT_EQ(htk::VectorSize(rec.c), 12);
    EXPECT_EQ(rec.a, nullptr);
}

TEST_F(KernelTest, MelFilterbankOverTheFullBand) {
    FBankInfo fb = BuildMelFilterbank(heap, 551, 453, 26, -1.0f, -1.0f, true, true, false, 1.0f, 0.0f, 0.0f);
    // The transform length is the first power of two that holds the frame: 551 samples need 1024
    // points, and the 400-sample frame below needs 512.
    EXPECT_EQ(fb.fftN, 1024);
    // Bins count from 1 and bin 1 is DC, so the band starts at 2 and ends at fftN / 2.
    EXPECT_EQ(fb.klo, 2);
    EXPECT_EQ(fb.khi, 512);
    // The bin width divided by 700, ready for the mel formula 1127 * ln(1 + f / 700). With a
    // period of 453 a bin is about 21.6 Hz wide, so the value is about 0.031.
    EXPECT_FLOAT_EQ(fb.fres, static_cast<float>(1.0e7 / (453.0 * 1024 * 700)));
    // Centre numChans + 1 is the upper edge of the last channel, which puts cf[27] at half the
    // sampling rate for 26 channels.
    EXPECT_NEAR(fb.cf[27], 1127.0 * std::log(1.0 + 512 * (1.0e7 / (453.0 * 1024 * 700))), 1e-3);
    EXPECT_EQ(htk::VectorSize(fb.x), 1024);
    EXPECT_EQ(fb.loChan[1], -1);  // DC is outside the band
    int previous = 0;
    // loChan gives the channel centred at or below a bin, so it can only stay or rise with
    // frequency. 0 means the bin lies under the first centre, and 26 that it lies past the last
    // one. loWt is the share that goes to that lower channel and has to stay within 0 and 1 for
    // the rest to be a share too.
    for (int k = 2; k <= 512; ++k) {
        EXPECT_GE(fb.loChan[k], previous);
        EXPECT_LE(fb.loChan[k], 26);
        EXPECT_GE(fb.loWt[k], 0.0f);
        EXPECT_LE(fb.loWt[k], 1.0f);
        previous = fb.loChan[k];
    }
    EXPECT_EQ(fb.loChan[512], 26);
    // The third flag doubles the transform length, from 1024 to 2048 here.
    EXPECT_EQ(BuildMelFilterbank(heap, 551, 453, 26, -1.0f, -1.0f, true, true, true, 1.0f, 0, 0).fftN, 2048);
    // A pass band moves the first and last bins used.
    FBankInfo band = BuildMelFilterbank(heap, 400, 625, 20, 300.0f, 3400.0f, true, true, false, 1.0f, 0, 0);
    EXPECT_EQ(band.fftN, 512);
    // A bin is 31.25 Hz wide here. 300 Hz is 9.6 bins, and 9.6 + 2.5 cuts to 12; 3400 Hz is 108.8
    // bins, and 108.8 + 0.5 cuts to 109.
    EXPECT_EQ(band.klo, static_cast<int>(300 * 625e-7 * 512 + 2.5));
    EXPECT_EQ(band.khi, static_cast<int>(3400 * 625e-7 * 512 + 0.5));
    EXPECT_NEAR(band.cf[21], 1127.0 * std::log(1.0 + 3400.0 / 700.0), 1e-3);
}

TEST_F(KernelTest, WarpingScalesTheInnerCentres) {
    FBankInfo plain = BuildMelFilterbank(heap, 551, 453, 26, -1.0f, -1.0f, true, true, false, 1.0f, 0, 0);
    FBankInfo warped =
        BuildMelFilterbank(heap, 551, 453, 26, -1.0f, -1.0f, true, true, false, 1.1f, 300.0f, 5000.0f);
    // Turns mel back into Hz, since the warp is a plain division in Hz but not in mel. Centre 10
    // lies near 1289 Hz unwarped, well between the cut-offs of 300 and 5000 Hz, and moves to about
    // 1172 Hz.
    auto hz = [](double m) { return 700.0 * (std::exp(m / 1127.0) - 1.0); };
    // Between the cut-offs a centre at f moves to f / 1.1.
    EXPECT_NEAR(hz(warped.cf[10]), hz(plain.cf[10]) / 1.1, 0.05);
    EXPECT_NEAR(warped.cf[27], plain.cf[27], 1e-2);  // the band edge stays put
}

TEST_F(KernelTest, FftMatchesTheDirectTransform) {
    std::vector<float> values(32);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(std::sin(0.7 * i) + 0.1 * i);
    // Complex: 16 values packed as pairs.
    htk::Vector z = VectorOf(values);
    // Works in place on real and imaginary parts side by side: bin k counted from 0 sits at z[2k +
    // 1] and z[2k + 2].
    ComplexFFT(z, false);
    for (int k = 0; k < 16; ++k) {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < 16; ++n)
            sum += std::complex<double>(values[2 * n], values[2 * n + 1]) *
                   std::polar(1.0, -2.0 * std::numbers::pi * k * n / 16);
        EXPECT_NEAR(z[2 * k + 1], sum.real(), 1e-4) << k;
        EXPECT_NEAR(z[2 * k + 2], sum.imag(), 1e-4) << k;
    }
    // The inverse does its own scaling by the number of points, so the round trip gives the input
    // back without a division here.
    ComplexFFT(z, true);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(z[i + 1], values[i], 1e-5);
    // Real: 32 samples give bins 0..15.
    htk::Vector x = VectorOf(values);
    // 32 real samples are replaced by 16 complex bins in the same storage. There is no room for
    // the bin at half the sampling rate, and the imaginary part of DC is set to 0.
    RealSpectrum(x);
    for (int k = 0; k < 16; ++k) {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < 32; ++n)
            sum += static_cast<double>(values[n]) * std::polar(1.0, -2.0 * std::numbers::pi * k * n / 32);
        EXPECT_NEAR(x[2 * k + 1], sum.real(), 1e-4) << k;
        EXPECT_NEAR(x[2 * k + 2], k == 0 ? 0.0 : sum.imag(), 1e-4) << k;
    }
}

// The coder's spectrum and filterbank as plainly written: the transform put in natural order, the
// split's twiddles stepped by their rotation recurrence, each bin added into its two channels.
void PlainRealSpectrum(htk::Vector x) {
    // The n real samples are read as m = n / 2 complex ones, even samples as real parts and odd
    // samples as imaginary parts. One half-length transform then holds both spectra, and the loop
    // below separates and joins them.
    const int n = htk::VectorSize(x), m = n / 2;
    ComplexFFT(x, false);
    float* z = x + 1;
    const float z0r = z[0], z0i = z[1];
    // DC is the sum of the even and odd halves. Their difference would be the bin at half the
    // sampling rate, which is not kept.
    z[0] = z0r + z0i;
    z[1] = 0.0f;
    const double theta = -2.0 * std::numbers::pi / n;
    const double sinHalf = std::sin(0.5 * theta);
    // The rotation step is held as cos(theta) - 1, worked out as -2 sin^2(theta / 2), because
    // subtracting 1 from a cosine close to 1 would lose digits.
    const double wpr = -2.0 * sinHalf * sinHalf, wpi = std::sin(theta);
    double wr = 1.0 + wpr, wi = wpi;
    for (int k = 1; k <= m / 2; ++k) {
        // Bins k and m - k are handled together because each needs the other's old value. For n =
        // 8, k = 1 pairs bins 1 and 3, and k = 2 stands alone.
        float* p = z + 2 * k;
        float* q = z + 2 * (m - k);
        // The even samples' spectrum is half the sum of bin k and the conjugate of bin m - k; the
        // odd samples' spectrum is half their difference turned by -i.
        const float er = 0.5f * (p[0] + q[0]), ei = 0.5f * (p[1] - q[1]);
        const float orr = 0.5f * (p[1] + q[1]), oi = -0.5f * (p[0] - q[0]);
        // The recurrence stays in double, and just the factor used is cut to float. Rounding
        // elsewhere would change the last bits that the tests compare.
        const auto fr = static_cast<float>(wr), fi = static_cast<float>(wi);
        const float tr = fr * orr - fi * oi, ti = fr * oi + fi * orr;
        p[0] = er + tr;
        p[1] = ei + ti;
        // At k = m / 2 both pointers name the same bin. It is written once, since a twiddle whose
        // real part is not exactly 0 could give the second write other bits.
        if (q != p) {
            q[0] = er - tr;
            q[1] = -(ei - ti);
        }
        // The old wr is kept because the update of wi needs it after wr has changed.
        const double t = wr;
        wr += t * wpr - wi * wpi;
        wi += wi * wpr + t * wpi;
    }
}

// Pads the frame with zeros in x, transforms it there and spreads each bin over two neighbouring
// channels. x must hold fftN values; s is left unchanged, so the same frame can serve both
// versions.
void PlainFilterbank(htk::Vector s, htk::Vector fbank, const FBankInfo& info, htk::Vector x) {
    const int frameSize = htk::VectorSize(s);
    for (int i = 1; i <= info.fftN; ++i) x[i] = i <= frameSize ? s[i] : 0.0f;
    PlainRealSpectrum(x);
    htk::ZeroVector(fbank);
    for (int k = info.klo; k <= info.khi; ++k) {
        const float re = x[2 * k - 1], im = x[2 * k];
        float e = re * re + im * im;
        if (!info.usePower) e = std::sqrt(e);
        // The lower channel takes loWt of the bin and the upper one the remainder, found by
        // subtraction. A bin under the first centre (bin = 0) feeds just channel 1, and one past
        // the last centre just the last channel.
        const int bin = info.loChan[k];
        const float t1 = info.loWt[k] * e;
        if (bin > 0) fbank[bin] += t1;
        if (bin < info.numChans) fbank[bin + 1] += e - t1;
    }
    // Energies under 1 are raised to 1 before the logarithm, so a silent channel gives 0 and not
    // minus infinity.
    if (info.takeLogs)
        for (int i = 1; i <= info.numChans; ++i) fbank[i] = std::log(std::max(fbank[i], 1.0f));
}

// Compares the stored bytes, which is stricter than ==: 0.0 and -0.0 count as different, and equal
// NaN patterns as the same.
bool SameBits(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * n) == 0; }

TEST_F(KernelTest, SpectrumKeepsTheBitsOfThePlainSplit) {
    // Transform lengths of the coder (1024 at 22.05 kHz, 512 at 16 kHz) and short ones whose bins
    // all go through the one-at-a-time tail.
    const std::vector<short> speech = SpeechLikeSignal(4096, 3);
    for (int n : {1024, 512, 64, 32, 16, 8, 4, 2}) {
        std::vector<float> values(speech.begin() + 700, speech.begin() + 700 + n);
        // Two copies are needed because both versions overwrite their input.
        htk::Vector fast = VectorOf(values), plain = VectorOf(values);
        RealSpectrum(fast);
        PlainRealSpectrum(plain);
        EXPECT_TRUE(SameBits(fast + 1, plain + 1, n)) << n;
    }
}

// Frames shorter than their transform (the zeros past them are not read), odd and even, down to a
// transform of four points.
TEST_F(KernelTest, FilterbankKeepsTheBitsOfThePlainSums) {
    const std::vector<short> speech = SpeechLikeSignal(22050, 5);
    struct Case {
        int frameSize, rate, chans;
        float lo, hi;
        bool usePower;
    };
    for (const Case& c : {Case{551, 22050, 26, -1.0f, -1.0f, true}, Case{400, 16000, 26, -1.0f, -1.0f, true},
                          Case{551, 22050, 20, 300.0f, 6000.0f, true}, Case{551, 22050, 26, -1.0f, -1.0f, false},
                          Case{13, 16000, 4, -1.0f, -1.0f, true}, Case{3, 16000, 2, -1.0f, -1.0f, true}}) {
        // The sample period is rounded to whole units, 454 for 22050 Hz and 625 for 16000 Hz.
        FBankInfo info = BuildMelFilterbank(heap, c.frameSize, std::lround(1.0e7 / c.rate), c.chans, c.lo, c.hi,
                                            c.usePower, true, false, 1.0f, 0.0f, 0.0f);
        htk::Vector fast = htk::CreateVector(heap, c.chans), plain = htk::CreateVector(heap, c.chans);
        htk::Vector work = htk::CreateVector(heap, info.fftN);
        for (std::size_t start : {0u, 4400u, 13000u}) {  // a quiet edge, voiced stretches
            std::vector<float> frame(speech.begin() + start, speech.begin() + start + c.frameSize);
            htk::Vector s = VectorOf(frame);
            ApplyPreEmphasis(s, 0.97f);
            ApplyHammingWindow(s);
            Wave2FBank(s, fast, nullptr, info);
            PlainFilterbank(s, plain, info, work);
            EXPECT_TRUE(SameBits(fast + 1, plain + 1, c.chans)) << c.frameSize << " " << c.chans << " " << start;
        }
    }
}

TEST_F(KernelTest, WindowingKeepsTheBitsOfThePlainLoops) {
    const std::vector<short> speech = SpeechLikeSignal(2000, 7);
    for (int n : {551, 400, 11, 6, 3, 1}) {  // with and without a tail past the groups of four
        std::vector<float> values(speech.begin() + 300, speech.begin() + 300 + n);
        htk::Vector fast = VectorOf(values);
        std::vector<float> plain = values;
        // The samples' sum given as whole numbers add up (in any order) removes the same mean.
        htk::Vector given = VectorOf(values);
        // Adds the same samples from last to first. Sums of so few 16-bit whole numbers are exact
        // in double, so the order cannot change the total and the mean has to match to the bit.
        double wholeSum = 0.0;
        for (auto v = speech.rbegin() + static_cast<std::ptrdiff_t>(speech.size() - 300 - n);
             v != speech.rend() - 300; ++v)
            wholeSum += *v;
        RemoveVectorMean(given, &wholeSum);
        RemoveVectorMean(fast);
        EXPECT_TRUE(SameBits(fast + 1, given + 1, n)) << n;
        double sum = 0.0;
        for (float v : plain) sum += v;
        // The sum is kept in double, but the mean is cut to float before it is subtracted;
        // subtracting a double mean could round differently.
        const auto mean = static_cast<float>(sum / n);
        for (float& v : plain) v -= mean;
        ApplyPreEmphasis(fast, 0.95f);
        // Runs from the end so that each sample still sees its neighbour's original value. Sample
        // 0 has no neighbour and is scaled by 1 - 0.95, as if the one before it were equal.
        for (int i = n - 1; i >= 1; --i) plain[i] -= 0.95f * plain[i - 1];
        plain[0] *= 1.0f - 0.95f;
        ApplyHammingWindow(fast);
        for (int i = 0; i < n; ++i) plain[i] *= static_cast<float>(HammingWeight(i, n));
        EXPECT_TRUE(SameBits(fast + 1, plain.data(), n)) << n;
        double squares = 0.0;
        for (float v : plain) squares += static_cast<double>(v) * v;
        // Adding in order fixes the rounding, so both widths must give exactly the plain loop's
        // double. On a machine without wide lanes the two passes are the same.
        for (bool wide : {false, HasWideLanes()}) EXPECT_EQ(SumOfSquaresInOrder(fast + 1, n, wide), squares) << n;
    }
}

TEST_F(KernelTest, CepstrumKeepsTheBitsOfThePlainSums) {
    // Log channel energies of a voiced frame; an odd coefficient count leaves one without a partner.
    for (int chans : {26, 20})
        for (int n : {12, 13, 1}) {
            std::vector<float> energies(static_cast<std::size_t>(chans));
            for (int k = 0; k < chans; ++k) energies[k] = 9.0f + 3.0f * std::sin(0.37f * k) - 0.05f * k;
            htk::Vector fbank = VectorOf(energies);
            htk::Vector c = htk::CreateVector(heap, n);
            FilterbankToCepstrum(fbank, c, n);
            for (int j = 1; j <= n; ++j) {
                double sum = 0.0;
                // The sum runs over the channels in rising order in double, and the scale is
                // applied once at the end, before the cut to float. Exact equality relies on that
                // order.
                for (int k = 1; k <= chans; ++k) sum += fbank[k] * std::cos(j * std::numbers::pi * (k - 0.5) / chans);
                EXPECT_EQ(c[j], static_cast<float>(sum * std::sqrt(2.0 / chans))) << chans << " " << n << " " << j;
            }
        }
}

TEST_F(KernelTest, WindowsAndLifter) {
    htk::Vector s = VectorOf(std::vector<float>(551, 1.0f));
    ApplyHammingWindow(s);
    // The window is 0.54 - 0.46 * cos(2 * pi * i / (n - 1)): 0.08 at both ends and 1 in the
    // middle, which is element 276 of 551. For five samples, the second sits a quarter of the way
    // along, where the cosine is 0 and the weight 0.54.
    EXPECT_FLOAT_EQ(s[1], 0.08f);
    EXPECT_FLOAT_EQ(s[276], 1.0f);
    EXPECT_FLOAT_EQ(s[551], 0.08f);
    htk::Vector shorter = VectorOf(std::vector<float>(5, 2.0f));
    ApplyHammingWindow(shorter);  // rebuilt for the new length
    EXPECT_FLOAT_EQ(shorter[2], 2.0f * 0.54f);
    EXPECT_FLOAT_EQ(shorter[3], 2.0f);

    htk::Vector p = VectorOf({1.0f, 2.0f, 4.0f});
    ApplyPreEmphasis(p, 0.5f);
    EXPECT_FLOAT_EQ(p[1], 0.5f);
    // 2 - 0.5 * 1 = 1.5, using the first sample as it was. Had it already been scaled to 0.5, the
    // result would be 1.75.
    EXPECT_FLOAT_EQ(p[2], 1.5f);
    EXPECT_FLOAT_EQ(p[3], 3.0f);

    htk::Vector m = VectorOf({1.0f, 2.0f, 6.0f});
    RemoveVectorMean(m);
    EXPECT_FLOAT_EQ(m[1], -2.0f);
    EXPECT_FLOAT_EQ(m[3], 3.0f);

    htk::Vector c = VectorOf(std::vector<float>(12, 1.0f));
    LiftCepstrum(c, 22);
    for (int i = 1; i <= 12; ++i)
        EXPECT_FLOAT_EQ(c[i], static_cast<float>(1.0 + 11.0 * std::sin(i * std::numbers::pi / 22)));
    htk::Vector c2 = VectorOf(std::vector<float>(3, 1.0f));
    // The lifter weight is 1 + L / 2 * sin(i * pi / L), so L = 4 gives 1 + 2 * 1 = 3 for i = 2.
    // Weights kept from the call with 22 would give about 4.1 instead.
    LiftCepstrum(c2, 4);
    EXPECT_FLOAT_EQ(c2[2], 3.0f);
}

TEST_F(KernelTest, CepstrumOfFilterbank) {
    htk::Vector flat = VectorOf(std::vector<float>(26, 3.0f));
    htk::Vector c = htk::CreateVector(heap, 12);
    FilterbankToCepstrum(flat, c, 12);
    // Equal channels leave nothing for the cosines to pick up, since each cosine sums to 0 over
    // the channels. C0 has no cosine and keeps the total: 26 * 3 = 78, scaled by sqrt(2 / 26).
    for (int j = 1; j <= 12; ++j) EXPECT_NEAR(c[j], 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(FilterbankEnergyC0(flat), static_cast<float>(std::sqrt(2.0 / 26) * 78.0));
    htk::Vector ramp = htk::CreateVector(heap, 4);
    for (int k = 1; k <= 4; ++k) ramp[k] = static_cast<float>(k);
    htk::Vector c3 = htk::CreateVector(heap, 3);
    FilterbankToCepstrum(ramp, c3, 3);
    for (int j = 1; j <= 3; ++j) {
        double sum = 0.0;
        for (int k = 1; k <= 4; ++k) sum += k * std::cos(j * std::numbers::pi * (k - 0.5) / 4);
        EXPECT_NEAR(c3[j], std::sqrt(0.5) * sum, 1e-5) << j;
    }
}

TEST_F(KernelTest, SilentWindowCodesToZeroCepstraAndTheEnergyFloor) {
    IOConfigRec rec = Record("MFCC_E");
    SetUpForCoding(heap, rec, 551);
    htk::ZeroVector(rec.s);
    // Filled with 7 so that a value ConvertFrame leaves unwritten shows up.
    std::vector<float> out(13, 7.0f);
    ASSERT_EQ(ConvertFrame(rec, out.data()), 13);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], 0.0f);
    // A zero sum of squares has no logarithm, so a fixed, very low value stands in its place.
    EXPECT_EQ(out[12], -1.0e10f);
    for (int i = 1; i <= 26; ++i) EXPECT_EQ(rec.fbank[i], 0.0f);
    EXPECT_EQ(rec.curPK, MFCC | PK_E);
}

TEST_F(KernelTest, ZerothCoefficientAndWindowedEnergy) {
    IOConfigRec rec = Record("MFCC_0_E");
    rec.rawEnergy = false;
    rec.preEmph = 0.0f;
    rec.useHam = false;
    SetUpForCoding(heap, rec, 64);
    EXPECT_EQ(rec.nUsed, 14);
    // Alternating signs give a mean of 0 and a square of 10000 per sample. With pre-emphasis and
    // the Hamming window off, the energy after windowing is still ln(640000), about 13.37.
    for (int i = 1; i <= 64; ++i) rec.s[i] = (i % 2) ? 100.0f : -100.0f;
    std::vector<float> out(14);
    ASSERT_EQ(ConvertFrame(rec, out.data()), 14);
    EXPECT_FLOAT_EQ(out[12], FilterbankEnergyC0(rec.fbank));
    EXPECT_NEAR(out[13], std::log(64.0 * 100.0 * 100.0), 1e-5);  // energy of the samples as coded
}

TEST(RegressionColumns, DenominatorEdgesAndConstants) {
    // Column 0: x_t = t^2 over 6 rows; column 1 constant; deltas go to columns 2 and 3.
    constexpr int step = 4, rows = 6;
    std::vector<float> block(rows * step, 0.0f);
    for (int t = 0; t < rows; ++t) {
        block[t * step] = static_cast<float>(t * t);
        block[t * step + 1] = 5.0f;
    }
    // Takes two columns from column 0, writes their deltas from column 2 on, and looks two rows to
    // each side. The divisor is 2 * (1 + 4) = 10.
    AddDifferenceColumns(block.data(), rows, step, 0, 2, 2, 2, 0, 0, false, false);
    // Rows past an end repeat the end row. At t = 0 this gives ((1 - 0) + 2 * (4 - 0)) / 10 = 0.9,
    // so the slope is not exact near the edges.
    auto x = [](int t) {
        return static_cast<double>(std::clamp(t, 0, rows - 1) * std::clamp(t, 0, rows - 1));
    };
    for (int t = 0; t < rows; ++t) {
        EXPECT_NEAR(block[t * step + 2], ((x(t + 1) - x(t - 1)) + 2 * (x(t + 2) - x(t - 2))) / 10.0, 1e-6)
            << t;
        EXPECT_EQ(block[t * step + 3], 0.0f);
    }
    EXPECT_FLOAT_EQ(block[2 * step + 2], 4.0f);  // interior: the true slope 2t

    std::vector<float> single = {3.0f, 0.0f};
    // A lone row is its own neighbour on both sides, so its delta is 0.
    AddDifferenceColumns(single.data(), 1, 2, 0, 1, 1, 2, 0, 0, false, false);
    EXPECT_EQ(single[1], 0.0f);

    // Simple differences and the old-style edges.
    std::vector<float> simple(rows * step, 0.0f);
    for (int t = 0; t < rows; ++t) simple[t * step] = static_cast<float>(t * t);
    // The last flag replaces the regression with the outer difference alone, (x4 - x0) / 4 at row
    // 2.
    AddDifferenceColumns(simple.data(), rows, step, 0, 1, 1, 2, 0, 0, false, true);
    EXPECT_FLOAT_EQ(simple[2 * step + 1], static_cast<float>((16 - 0) / 4.0));
    // The flag before it changes just the rows whose window runs over an end: they take the
    // difference to the next row at the start and from the previous row at the finish. The call
    // overwrites the column written above.
    AddDifferenceColumns(simple.data(), rows, step, 0, 1, 1, 2, 0, 0, true, false);
    EXPECT_FLOAT_EQ(simple[0 * step + 1], 1.0f);  // x1 - x0
    EXPECT_FLOAT_EQ(simple[1 * step + 1], 3.0f);  // x2 - x1
    EXPECT_FLOAT_EQ(simple[5 * step + 1], 9.0f);  // x5 - x4
    EXPECT_FLOAT_EQ(simple[2 * step + 1], 4.0f);  // regression in the middle
}

TEST(ColumnOperations, MeansAndEnergyNormalisation) {
    std::vector<float> block = {1.0f, 10.0f, 3.0f, 20.0f, 8.0f, 30.0f};
    // Column 0 holds 1, 3 and 8 with a mean of 4, so it becomes -3, -1 and 4.
    RemoveColumnMeans(block.data(), 3, 2, 0, 1);
    EXPECT_FLOAT_EQ(block[0], -3.0f);
    EXPECT_FLOAT_EQ(block[4], 4.0f);
    EXPECT_EQ(block[1], 10.0f);  // outside the columns asked for

    std::vector<float> energy = {10.0f, 0.0f, 20.0f, 0.0f, 5.0f, 0.0f, -1.0e10f, 0.0f};
    NormaliseEnergyColumn(energy.data(), 4, 2, 50.0f, 0.1f);
    // Energies become 1 - (top - e) * 0.1, after those more than 50 dB under the top are raised to
    // that limit. 50 dB is about 11.5 in natural logarithms, so the lowest result is about -0.15,
    // and 10 against a top of 20 gives 0.
    const float floor = 1.0f - static_cast<float>(50.0 * std::log(10.0) / 10.0) * 0.1f;
    EXPECT_EQ(energy[2], 1.0f);
    EXPECT_FLOAT_EQ(energy[0], 0.0f);
    EXPECT_FLOAT_EQ(energy[4], floor);  // 15 below the top is below the floor of about 11.5
    EXPECT_FLOAT_EQ(energy[6], floor);
    EXPECT_EQ(energy[1], 0.0f);
}

TEST_F(KernelTest, AppendQualifiersWithMeanRemoval) {
    IOConfigRec rec = Record("MFCC_E_D_A_Z");
    SetUpForCoding(heap, rec, 551);
    constexpr int frames = 4;
    std::vector<float> rows(frames * 39, 0.0f);
    // Just the first 13 of the 39 columns are filled, as ConvertFrame would leave them; the rest
    // is for AppendQualifiers to write.
    for (int t = 0; t < frames; ++t)
        for (int c = 0; c < 13; ++c) rows[t * 39 + c] = static_cast<float>(t * (c + 1));
    AppendQualifiers(rows.data(), frames, rec);
    EXPECT_EQ(rec.curPK, rec.tgtPK);
    EXPECT_EQ(rec.nUsed, 39);
    // Column c holds 0, 1, 2 and 3 times c + 1, so its mean is 1.5 * (c + 1), and row 0 shows that
    // mean negated.
    for (int c = 0; c < 12; ++c) EXPECT_FLOAT_EQ(rows[0 * 39 + c], -1.5f * (c + 1)) << c;
    EXPECT_FLOAT_EQ(rows[0 * 39 + 12], 0.0f);  // energy keeps its values
    EXPECT_FLOAT_EQ(rows[3 * 39 + 12], 39.0f);
    // Deltas were taken before the means went.
    EXPECT_FLOAT_EQ(rows[0 * 39 + 13], (1.0f * 1 + 2.0f * 2) / 10.0f);
}

TEST_F(KernelTest, DumpsGoOnlyToTheNamedFolder) {
    const auto folder = std::filesystem::temp_directory_path() / "kelo-coder-dump";
    // Clears what an interrupted run may have left, as the emptiness check below would fail on it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    IOConfigRec rec = Record("MFCC_E_D_A");
    SetUpForCoding(heap, rec, 551);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    SetCoderDumpFolder(folder.c_str());
    SetUpForCoding(heap, rec, 551);
    // The folder setting is not part of rec and would apply to later set-ups as well, so it is
    // cleared here.
    SetCoderDumpFolder(nullptr);
    std::ifstream before(folder / "SetUpForCoding-begin.txt"), after(folder / "SetUpForCoding-end.txt");
    std::stringstream b, a;
    b << before.rdbuf();
    a << after.rdbuf();
    EXPECT_EQ(
        b.str().rfind("At the beginning of SetUpForCoding\nPrint IOConfigRec:\n\tParmKind srcPK= 0\n", 0),
        0u);
    EXPECT_NE(a.str().find("\tint nCols= 39\n"), std::string::npos);
    EXPECT_NE(a.str().find("\tVector s= Vector of size 551\n"), std::string::npos);
    EXPECT_NE(a.str().find("\tFBankInfo fbInfo:\nFBankInfo:\n\tframeSize= 551\n"), std::string::npos);
    EXPECT_NE(a.str().find("\tklo= 2, khi= 512\n"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST_F(KernelTest, MismatchedFilterbankIsFatal) {
    IOConfigRec rec = Record("MFCC_E");
    SetUpForCoding(heap, rec, 551);
    // One size is wrong at a time, 550 samples against 551 and then 20 channels against 26, so
    // each check is reached on its own.
    htk::Vector shortWindow = htk::CreateVector(heap, 550);
    htk::Vector fewChannels = htk::CreateVector(heap, 20);
    EXPECT_DEATH(Wave2FBank(shortWindow, rec.fbank, nullptr, rec.fbInfo), "\\+5321.*frame size mismatch");
    EXPECT_DEATH(Wave2FBank(rec.s, fewChannels, nullptr, rec.fbInfo), "\\+5321.*num channels mismatch");
}

TEST_F(KernelTest, TargetsThatCannotBeCodedAreFatal) {
    struct Case {
        const char* target;
        const char* message;
    };
    // The targets fail at different stages of the set-up: USER has no coding style, DISCRETE has
    // one but is not a parameterised form, MFCC_A asks for accelerations without deltas, and
    // MFCC_E_N has the N qualifier without deltas.
    for (Case c : {Case{"USER", "6321.*SetCodeStyle: Unknown style USER"},
                   Case{"DISCRETE", "6321.*SetUpForCoding: target DISCRETE is not a parameterised form"},
                   Case{"MFCC_A", "6322.*SetUpForCoding: cannot convert to MFCC_A"},
                   Case{"MFCC_E_N", "6322.*cannot convert to MFCC_E_N"}}) {
        IOConfigRec rec = Record(c.target);
        EXPECT_DEATH(SetUpForCoding(heap, rec, 551), c.message) << c.target;
    }
    IOConfigRec fbank = Record("FBANK_E");
    // FBANK_E passes the set-up and is refused when the first frame is converted, so a set-up that
    // succeeds does not prove that a target can be coded.
    SetUpForCoding(heap, fbank, 551);
    std::vector<float> out(27);
    EXPECT_DEATH(ConvertFrame(fbank, out.data()),
                 "6321.*ConvertFrame: target FBANK_E is not a parameterised form");
}

}  // namespace
