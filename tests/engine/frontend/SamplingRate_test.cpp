/*
 * Exercises ConvertSamplingRate on a raw sample array, a COWave and a COAudioWave. The array form
 * hands back a new array and its count, which the tests take over in a unique_ptr; the wave forms
 * replace the samples and the rate inside the object. Converted tones are judged by length,
 * amplitude and pitch rather than sample by sample. Refused waves must come back with their rate,
 * size and bytes unchanged.
 */
#include "engine/frontend/SamplingRate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/AudioWave.h"
#include "audio/VoiceWave.h"
#include "tests/support/SignalTestUtil.h"

TEST(ConvertSamplingRate, KeepsAOneKilohertzToneAndCountsSamples) {
    const auto x = sigtest::Tone(1000.0, 22050, 22050, 10000.0);
    short* out = nullptr;
    int n = 0;
    ASSERT_EQ(ConvertSamplingRate(x.data(), int(x.size()), 22050, out, n, 16000, 1, true, false, false), 0);
    std::unique_ptr<short[]> hold(out);
    ASSERT_EQ(n, 16000);
    const std::vector<short> y(out, out + n);
    EXPECT_NEAR(sigtest::Amplitude(y, 1000.0, 16000, 800, 14400), 10000.0, 100.0);
    EXPECT_EQ(sigtest::AutocorrelationPitch(y, 16000, 800, 4000, 500, 2000), 1000.0);
}

TEST(ConvertSamplingRate, CountsAndRefusals) {
    const std::vector<short> x = {100, 200, 300};
    short* out = nullptr;
    int n = -1;
    ASSERT_EQ(ConvertSamplingRate(x.data(), 3, 44100, out, n, 22050, 1, false, true, false), 0);
    std::unique_ptr<short[]> hold(out);
    EXPECT_EQ(n, 2);  // 1.5 rounds up
    // Starts as a non-null junk pointer, so the null check below proves that an empty input still
    // writes the output pointer.
    short* none = reinterpret_cast<short*>(&n);
    ASSERT_EQ(ConvertSamplingRate(x.data(), 0, 44100, none, n, 22050, 1, false, false, false), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ConvertSamplingRate(nullptr, 3, 44100, out, n, 22050, 1, false, false, false), -1);
    EXPECT_EQ(ConvertSamplingRate(x.data(), 3, 0, out, n, 22050, 1, false, false, false), -1);
    EXPECT_EQ(ConvertSamplingRate(x.data(), 3, 44100, out, n, 0, 1, false, false, false), -1);
    EXPECT_EQ(ConvertSamplingRate(x.data(), 3, 44100, out, n, 22050, 2, false, false, false), -1);
    // A factor the converter cannot serve: its negative result comes back, output released.
    out = hold.get();
    // On entry out aliases the array that hold owns. The call must null the pointer without
    // freeing what it pointed to, or hold would delete that array a second time.
    EXPECT_LT(ConvertSamplingRate(x.data(), 3, 44100, out, n, 44, 1, false, false, false), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0);
}

namespace {
// The format has to be built first, because its block size turns bytes into frames: 2000 shorts
// are 4000 bytes, which is 1000 frames in 16-bit stereo but 4000 in 8-bit mono.
void Fill(COWave& wave, WORD channels, DWORD rate, WORD bits, const std::vector<short>& samples) {
    wave.BuildFormat(channels, rate, bits);
    const DWORD bytes = DWORD(samples.size() * sizeof(short));
    wave.SetBufferFrames(reinterpret_cast<BYTE*>(const_cast<short*>(samples.data())),
                         bytes / wave.GetFormat().nBlockAlign, true);
}
}  // namespace

TEST(ConvertSamplingRate, ConvertsWavesInPlace) {
    const auto x = sigtest::Tone(440.0, 22050, 22050, 8000.0);
    COWave wave;
    Fill(wave, 1, 22050, 16, x);
    ASSERT_EQ(ConvertSamplingRate(wave, 8000, true, false, true), 0);
    EXPECT_EQ(wave.GetFormat().nSamplesPerSec, 8000u);
    EXPECT_EQ(wave.GetFormat().nChannels, 1);
    EXPECT_EQ(wave.GetFormat().wBitsPerSample, 16);
    EXPECT_EQ(wave.GetNumOWVWaveSamples(), 8000u);
    const short* s = reinterpret_cast<const short*>(wave.GetBuffer());
    const std::vector<short> y(s, s + 8000);
    EXPECT_NEAR(sigtest::Amplitude(y, 440.0, 8000, 400, 7200), 8000.0, 80.0);

    COAudioWave voice;
    // The tone is a temporary that dies with this statement, so the conversion below relies on the
    // wave holding its own samples. At 0.1 s it has 1600 samples here and 2205 at the new rate.
    Fill(voice.GetWave(), 1, 16000, 16, sigtest::Tone(440.0, 1600, 16000, 8000.0));
    ASSERT_EQ(ConvertSamplingRate(voice, 22050, false, true, false), 0);
    EXPECT_EQ(voice.GetWave().GetFormat().nSamplesPerSec, 22050u);
    EXPECT_EQ(voice.GetWave().GetNumOWVWaveSamples(), 2205u);
}

TEST(ConvertSamplingRate, RefusedWavesStayAsTheyWere) {
    const auto x = sigtest::Tone(440.0, 2000, 22050, 8000.0);
    struct Case {
        WORD channels;
        WORD bits;
    };
    for (Case c : {Case{2, 16}, Case{1, 8}}) {
        COWave wave;
        Fill(wave, c.channels, 22050, c.bits, x);
        const DWORD bytes = wave.GetBufferSize();
        EXPECT_EQ(ConvertSamplingRate(wave, 8000, true, false, false), -1) << c.channels << " " << c.bits;
        EXPECT_EQ(wave.GetFormat().nSamplesPerSec, 22050u);
        EXPECT_EQ(wave.GetBufferSize(), bytes);
        EXPECT_EQ(std::memcmp(wave.GetBuffer(), x.data(), bytes), 0);
    }
}
