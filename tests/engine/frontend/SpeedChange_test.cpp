/*
 * Checks that AdjustSpeed changes the length of a recording by 1 / ratio while its pitch stays the
 * same. The sample form returns a new array and writes its length to the last argument; the CWave
 * and COWave forms fill an output wave and return whether they succeeded. Voice makes the periodic
 * input and Adjust wraps the sample form for the tests. The wave tests then hold the other forms
 * to the same lengths or, for COWave, to the very same samples.
 */
#include "engine/frontend/SpeedChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/VoiceWave.h"
#include "audio/Wave.h"
#include "tests/support/SignalTestUtil.h"

namespace {

// A vowel-like sound: a 150 Hz fundamental with two harmonics.
std::vector<short> Voice(int count, int rate) {
    // All three tones repeat every 1/150 s, so the sum has a clear period of 150 Hz. The peaks add
    // up to at most 11000, which fits in a short.
    const auto a = sigtest::Tone(150.0, count, rate, 6000.0);
    const auto b = sigtest::Tone(300.0, count, rate, 3000.0, 0.3);
    const auto c = sigtest::Tone(450.0, count, rate, 2000.0, 1.1);
    std::vector<short> x(count);
    for (int i = 0; i < count; ++i) x[i] = short(a[i] + b[i] + c[i]);
    return x;
}

// Takes ownership of the returned array, so it is freed with delete[] after the copy. A refusal
// (null) becomes an empty vector, which is why callers check for empty before they index the
// result.
std::vector<short> Adjust(const std::vector<short>& x, unsigned rate, double ratio) {
    unsigned long n = 0;
    std::unique_ptr<short[]> out(AdjustSpeed(x.data(), x.size(), rate, ratio, n));
    if (!out) return {};
    return std::vector<short>(out.get(), out.get() + n);
}

}  // namespace

TEST(AdjustSpeed, HalfSpeedDoublesLengthAndKeepsPitch) {
    for (unsigned rate : {22050u, 16000u}) {  // two rates in a row: the buffers are remade
        const auto x = Voice(int(rate), int(rate));
        const auto slow = Adjust(x, rate, 0.5);
        ASSERT_FALSE(slow.empty());
        // At 22050 Hz the input is one second long, so the output must have 44100 samples, give or
        // take 441.
        EXPECT_NEAR(double(slow.size()), 2.0 * x.size(), 0.02 * x.size()) << rate;
        for (size_t at : {slow.size() / 4, slow.size() / 2, 3 * slow.size() / 4}) {
            // Plain resampling to half speed would lower the pitch to 75 Hz. The value rate / 20
            // is 50 ms of samples, about seven periods at 150 Hz.
            const double pitch = sigtest::AutocorrelationPitch(slow, rate, at, rate / 20);
            EXPECT_NEAR(pitch, 150.0, 3.0) << rate << " at " << at;
        }
        // The fundamental keeps its strength (no cancellation between segments).
        EXPECT_GT(sigtest::Amplitude(slow, 150.0, rate, rate / 2, rate), 0.8 * 6000.0) << rate;
    }
}

TEST(AdjustSpeed, DoubleSpeedHalvesLengthAndKeepsPitch) {
    const unsigned rate = 22050;
    const auto x = Voice(2 * int(rate), int(rate));
    const auto fast = Adjust(x, rate, 2.0);
    ASSERT_FALSE(fast.empty());
    // Two seconds of input, 44100 samples, must give about 22050, within 1323.
    EXPECT_NEAR(double(fast.size()), x.size() / 2.0, 0.03 * x.size());
    // Plain resampling to double speed would raise the pitch to 300 Hz.
    EXPECT_NEAR(sigtest::AutocorrelationPitch(fast, rate, fast.size() / 2, rate / 20), 150.0, 3.0);
}

TEST(AdjustSpeed, StartCopiesTheInputAndRatioOneIsACopy) {
    const unsigned rate = 22050;
    const auto x = sigtest::Tone(150.0, 8000, rate, 9000.0);
    const auto slow = Adjust(x, rate, 0.7);
    // The loop below reads the first 352 samples of the output, so a shorter result must end the
    // test here.
    ASSERT_GT(slow.size(), 352u);
    // The start is the input under a fading window; the next segment overlaps it
    // where it matches best, so the first half segment stays close to the input.
    EXPECT_NEAR(slow[0], x[0], 1);
    std::vector<short> diff(352);
    for (int i = 0; i < 352; ++i) diff[i] = short(slow[i] - x[i]);
    // The difference may hold at most a tenth of the input's RMS level over the same 352 samples.
    EXPECT_LT(sigtest::Rms(diff), 0.1 * sigtest::Rms(x, 0, 352));
    // At ratio 1.0 every sample and the length must match exactly, with no tolerance for
    // windowing.
    EXPECT_EQ(Adjust(x, rate, 1.0), x);
}

TEST(AdjustSpeed, RefusesBadArguments) {
    const auto x = Voice(1000, 16000);
    // Starts at a nonzero value, so the zero checked below must have been written by the refusing
    // call.
    unsigned long n = 99;
    EXPECT_EQ(AdjustSpeed(x.data(), x.size(), 16000, 0.0, n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(AdjustSpeed(x.data(), x.size(), 16000, -1.0, n), nullptr);
    EXPECT_EQ(AdjustSpeed(nullptr, x.size(), 16000, 0.5, n), nullptr);
    EXPECT_EQ(AdjustSpeed(x.data(), 0, 16000, 0.5, n), nullptr);
    EXPECT_EQ(AdjustSpeed(x.data(), x.size(), 0, 0.5, n), nullptr);
    EXPECT_EQ(AdjustSpeed(x.data(), x.size(), 100, 0.5, n), nullptr);  // no room for a segment
    // The second call finds the buffers already released. The call to Adjust further down then
    // shows that processing still works afterwards.
    ReleaseSpeedBuffers();
    ReleaseSpeedBuffers();
    // Very short input still gives output (the segment is padded).
    std::vector<short> tiny = {100, 200, 300};
    const auto out = Adjust(tiny, 16000, 0.5);
    EXPECT_FALSE(out.empty());
    EXPECT_NEAR(out[0], 100, 1);
}

TEST(AdjustSpeed, WaveForm) {
    const auto x = Voice(16000, 16000);
    CWave in;
    in.BuildFormat(1, 16000, 16);
    // SetBufferBytes takes a length in bytes, hence two per sample; SetBufferFrames in the next
    // test takes the sample count.
    in.SetBufferBytes(reinterpret_cast<BYTE*>(const_cast<short*>(x.data())), DWORD(2 * x.size()), true);
    CWave out;
    ASSERT_TRUE(AdjustSpeed(in, 0.5, out));
    EXPECT_EQ(out.GetFormat().nChannels, 1);
    EXPECT_EQ(out.GetFormat().nSamplesPerSec, 16000u);
    EXPECT_EQ(out.GetFormat().wBitsPerSample, 16);
    // GetNumSamples counts bytes for these 16-bit waves. Half speed doubles the 16000 samples to
    // 32000, and two bytes each give 64000, hence the factor of 4.
    EXPECT_NEAR(double(out.GetNumSamples()), 4.0 * x.size(), 0.02 * 4.0 * x.size());
    CWave same;
    ASSERT_TRUE(AdjustSpeed(in, 1.0, same));
    EXPECT_EQ(same.GetNumSamples(), in.GetNumSamples());
    EXPECT_FALSE(AdjustSpeed(in, 0.0, out));
    CWave stereo;
    // The same bytes now describe 8000 stereo frames; only the channel count differs from the
    // accepted input.
    stereo.BuildFormat(2, 16000, 16);
    stereo.SetBufferBytes(reinterpret_cast<BYTE*>(const_cast<short*>(x.data())), DWORD(2 * x.size()), true);
    // Still the length of the half speed result, so a call that cleared or refilled the output
    // before refusing would show.
    const DWORD before = out.GetNumSamples();
    EXPECT_FALSE(AdjustSpeed(stereo, 0.5, out));
    EXPECT_EQ(out.GetNumSamples(), before);  // untouched
}

TEST(AdjustSpeed, VoiceFileWavesGetTheSamplesOfTheSampleForm) {
    // A voice-file wave must hold exactly the samples of the sample form.
    const auto x = Voice(8000, 16000);
    const auto expected = Adjust(x, 16000, 0.5);
    ASSERT_FALSE(expected.empty());
    COWave in;
    in.BuildFormat(1, 16000, 16);
    in.SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(x.data())), DWORD(x.size()), true);
    ASSERT_EQ(in.GetNumSamples(), 2 * x.size());
    COWave out;
    ASSERT_TRUE(AdjustSpeed(in, 0.5, out));
    // The byte count must match before std::equal runs below, since that reads expected.size()
    // samples from the wave's buffer. GetNumOWVWaveSamples gives the count in 16-bit samples
    // instead.
    ASSERT_EQ(out.GetNumSamples(), 2 * expected.size());
    EXPECT_EQ(out.GetNumOWVWaveSamples(), expected.size());
    const short* samples = reinterpret_cast<const short*>(out.GetBuffer());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), samples));
}
