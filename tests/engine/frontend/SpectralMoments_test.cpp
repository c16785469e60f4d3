/*
 * Checks the spectral moments that DoMMT computes over a sample range of a 16-bit mono wave.
 * FillMono turns a vector of samples into such a wave, DoMMT takes the wave with a start and an
 * end index, and the getters then return the results, with the mean in kHz. Tones and noise test
 * the values themselves, while silence, an empty range and ranges that are too long or run past
 * the recording test the limits.
 */
#include "engine/frontend/SpectralMoments.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/VoiceWave.h"
#include "tests/support/SignalTestUtil.h"

namespace {
void FillMono(COWave& wave, DWORD rate, const std::vector<short>& samples) {
    // The wave is mono, so the frame count passed below equals the number of samples.
    wave.BuildFormat(1, rate, 16);
    wave.SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(samples.data())), DWORD(samples.size()),
                         true);
}
}  // namespace

TEST(CMoments, ToneMeanIsItsFrequency) {
    for (double hz : {2000.0, 500.0, 5000.0}) {
        COWave wave;
        FillMono(wave, 22050, sigtest::Tone(hz, 4000, 22050, 8000.0));
        CMoments m;
        // The range holds 1024 samples from the middle of the tone, so no padding enters. For 2000
        // Hz the mean must lie within 0.06 of 2.0.
        m.DoMMT(wave, 1000, 2024);
        EXPECT_NEAR(m.GetMean(), hz / 1000.0, 0.03 * hz / 1000.0) << hz;
        EXPECT_LT(m.GetStdv(), 0.25) << hz;
    }
}

TEST(CMoments, NoiseSpreadsOverTheBand) {
    COWave wave;
    FillMono(wave, 16000, sigtest::Noise(2000, 8000.0));
    CMoments m;
    m.DoMMT(wave, 0, 1024);
    // Differenced white noise leans to the top of the 0-8 kHz band.
    EXPECT_GT(m.GetMean(), 4.5);
    // A flat spectrum from 0 to 8 kHz would have its mean at 4.0, so the lower bound of 4.5 also
    // shows that the differencing took place. The skew is negative because the long tail points to
    // the low frequencies.
    EXPECT_LT(m.GetMean(), 6.0);
    EXPECT_GT(m.GetStdv(), 1.0);
    EXPECT_LT(m.GetSkew(), 0.0);
}

TEST(CMoments, SilenceLengthAndPadding) {
    COWave wave;
    FillMono(wave, 22050, std::vector<short>(3000, 0));
    CMoments m;
    m.DoMMT(wave, 0, 1024);
    // With no energy there is nothing to normalise by, so fixed values are expected instead of a
    // NaN.
    EXPECT_EQ(m.GetMean(), 0.0);
    EXPECT_EQ(m.GetStdv(), 1.0);
    EXPECT_EQ(m.GetSkew(), 0.0);
    EXPECT_EQ(m.GetKurt(), -3.0);
    // The end index 400 lies before the start index 500.
    m.DoMMT(wave, 500, 400);  // empty segment
    EXPECT_EQ(m.GetStdv(), 1.0);

    const auto x = sigtest::Noise(3000, 5000.0, 9);
    COWave noisy;
    FillMono(noisy, 22050, x);
    CMoments a, b;
    a.DoMMT(noisy, 100, 100 + 1024);
    // The range ends at 2600, inside the 3000 samples, so a difference could not come from
    // padding.
    b.DoMMT(noisy, 100, 100 + 2500);  // only the first 1024 count
    EXPECT_DOUBLE_EQ(a.GetMean(), b.GetMean());
    EXPECT_DOUBLE_EQ(a.GetKurt(), b.GetKurt());
    // Past the end of the recording: zeros, as if the wave were padded.
    std::vector<short> padded(x);
    padded.resize(4000, 0);
    COWave longer;
    FillMono(longer, 22050, padded);
    CMoments c, d;
    // Of these 1000 samples the first 500 are recorded and the other 500 lie past the end. The
    // longer wave holds real zeros there.
    c.DoMMT(noisy, 2500, 3500);
    d.DoMMT(longer, 2500, 3500);
    EXPECT_DOUBLE_EQ(c.GetMean(), d.GetMean());
    CMoments copy(c);
    EXPECT_EQ(copy.GetStdv(), c.GetStdv());
}
