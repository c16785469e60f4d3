/*
 * Checks the way from a recording to its features: reading the samples, coding them, and keeping
 * the result in a cache file. LoadFeatures fills the utterances and returns how many failed;
 * ComputeFeatures on the same samples gives the expected values. To prove where features came
 * from, the tests delete the recording and load again: success then means the cache answered, a
 * failure that it was passed over.
 */
#include "tools/train/Features.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "../../support/ModelsTempDir.h"
#include "engine/frontend/Enhance.h"

namespace {

using namespace train;

CWaveFrameDef Def() { return StandardFrameDef(); }

TEST(Features, ReadsOnlySixteenBitMonoAtTheRate) {
    ModelsTempDir dir;
    // Both ends of the 16-bit range and small negative values show that sign and byte order
    // survive.
    std::vector<short> samples = {1, -2, 300, -32768, 32767};
    std::vector<short> got;
    std::string error;
    ASSERT_TRUE(ReadWav16(dir.Write("ok.wav", WavBytes(22050, 1, 16, samples)), 22050, got, error)) << error;
    EXPECT_EQ(got, samples);
    // Another rate is refused, not resampled.
    EXPECT_FALSE(ReadWav16(dir.Write("rate.wav", WavBytes(16000, 1, 16, samples)), 22050, got, error));
    EXPECT_FALSE(ReadWav16(dir.Write("stereo.wav", WavBytes(22050, 2, 16, samples)), 22050, got, error));
    EXPECT_FALSE(ReadWav16(dir.Write("junk.wav", "RIFF\x10\0\0\0WAVEdata\xff\xff\xff\x7f"), 22050, got, error));
    EXPECT_FALSE(ReadWav16(dir.Path("missing.wav"), 22050, got, error));
}

// The cache gives back exactly what coding gave, and is not used for another option set.
TEST(Features, CacheMatchesCoding) {
    ModelsTempDir dir;
    std::vector<short> samples(22050);
    // The second tone rises in pitch, so the frames differ and a cache that mixed them up would be
    // noticed.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(3000 * std::sin(0.05 * i) + 500 * std::sin(0.31 * i * (1 + i / 30000.0)));
    std::vector<Utterance> utts(2);
    utts[0].wav = dir.Write("a.wav", WavBytes(22050, 1, 16, samples));
    utts[1].wav = dir.Path("missing.wav");
    CSignalProcessingOption opt;
    opt.normalizeLogEnergy = opt.normalizeCepstralMean = opt.zeroSampleMean = true;
    const std::string cache = dir.Path("cache.bin");
    // One missing recording is counted but does not stop the other from being coded and cached.
    EXPECT_EQ(LoadFeatures(utts, Def(), opt, cache), 1);
    EXPECT_EQ(utts[0].frames, 98);
    EXPECT_EQ(utts[0].features, ComputeFeatures(samples, Def(), opt));

    std::vector<Utterance> again(2);
    again[0].wav = utts[0].wav;
    again[1].wav = utts[1].wav;
    std::remove(utts[0].wav.c_str());  // only the cache can answer now
    // The result is 0 although neither recording exists now: failures of the first run are not
    // counted again.
    EXPECT_EQ(LoadFeatures(again, Def(), opt, cache), 0);
    EXPECT_EQ(again[0].features, utts[0].features);
    // One changed option is enough to pass the cache over. Both recordings are then looked for, so
    // the count is 2.
    opt.normalizeCepstralMean = false;
    EXPECT_EQ(LoadFeatures(again, Def(), opt, cache), 2);  // other options: coded again, file gone
}

// A database with the "se" option is analysed on enhanced samples, so its training features are
// coded from the enhanced recording too; the cache keeps the two apart.
TEST(Features, EnhancementCodesTheEnhancedRecording) {
    ModelsTempDir dir;
    std::vector<short> samples(22050);
    // A fixed seed and unsigned arithmetic, which wraps, give the same noise on every run. It
    // stays within 300 either way and is alone before and after the tone.
    uint32_t seed = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 16) / 65536.0 - 0.5;
        const double tone = i > 8000 && i < 16000 ? 4000 * std::sin(0.07 * i) : 0.0;
        samples[i] = static_cast<short>(tone + 600 * noise);
    }
    std::vector<short> enhanced = samples;
    CEnhance().DoEnhance(samples.data(), samples.size(), 1.0 / 22050, enhanced.data());
    // If enhancement changed nothing, the comparisons below could not tell the two codings apart.
    ASSERT_NE(enhanced, samples);
    CSignalProcessingOption opt;
    opt.normalizeLogEnergy = opt.normalizeCepstralMean = opt.zeroSampleMean = true;
    std::vector<Utterance> utts(1);
    utts[0].wav = dir.Write("a.wav", WavBytes(22050, 1, 16, samples));
    const std::string cache = dir.Path("cache.bin");
    EXPECT_EQ(LoadFeatures(utts, Def(), opt, cache, true), 0);
    EXPECT_EQ(utts[0].features, ComputeFeatures(enhanced, Def(), opt));
    EXPECT_NE(utts[0].features, ComputeFeatures(samples, Def(), opt));
    std::remove(utts[0].wav.c_str());
    // With the recording gone, using the enhanced cache would return 0; the 1 shows it was
    // refused.
    EXPECT_EQ(LoadFeatures(utts, Def(), opt, cache, false), 1);  // not from the enhanced cache
}

}  // namespace
