#include "app/movie/RecordingJoin.h"

#include <gtest/gtest.h>

#include <map>

namespace {

WAVEFORMATEX Pcm(DWORD rateHz, WORD channels) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rateHz;
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(channels * 2);
    f.nAvgBytesPerSec = rateHz * f.nBlockAlign;
    return f;
}

struct Pool {
    std::map<std::int32_t, std::vector<BYTE>> bytes;
    std::map<std::int32_t, PooledRecording> recordings;
    void Put(std::int32_t index, WAVEFORMATEX format, std::size_t sizeBytes, BYTE fill) {
        bytes[index] = std::vector<BYTE>(sizeBytes, fill);
        recordings[index] = {format, bytes[index].data(), sizeBytes};
    }
    const PooledRecording* Of(std::int32_t i) const {
        const auto it = recordings.find(i);
        return it == recordings.end() ? nullptr : &it->second;
    }
};

TEST(RecordingJoin, PlaysTheListBackToBackAndSkipsOtherFormats) {
    Pool pool;
    pool.Put(0, Pcm(22050, 1), 4410, 0xA0);    // 100 ms
    pool.Put(1, Pcm(22050, 1), 8820, 0xB1);    // 200 ms
    pool.Put(2, Pcm(22050, 1), 2205 * 2, 0xC2);
    pool.Put(3, Pcm(16000, 1), 3200, 0xD3);    // another rate: skipped
    const auto all = [](const WAVEFORMATEX&) { return true; };
    const JoinedSound sound = JoinRecordings({2, 0, 3, 1, 7, -1}, 4, [&](std::int32_t i) { return pool.Of(i); }, all);
    EXPECT_EQ(sound.played, (std::vector<std::int32_t>{2, 0, 1}));
    EXPECT_EQ(sound.skipped, (std::vector<std::int32_t>{3, 7, -1}));
    ASSERT_EQ(sound.samples.size(), 4410u + 4410u + 8820u);
    EXPECT_EQ(sound.samples.front(), 0xC2);
    EXPECT_EQ(sound.samples[4410], 0xA0);
    EXPECT_EQ(sound.samples.back(), 0xB1);
    EXPECT_EQ(sound.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(sound.FrameCount(), 8820u);
    EXPECT_EQ(sound.LengthMs(), 400u);
}

TEST(RecordingJoin, TheFirstPlayableRecordingFixesTheFormat) {
    Pool pool;
    pool.Put(0, Pcm(48000, 2), 1000, 1);
    pool.Put(1, Pcm(22050, 1), 4410, 2);
    const JoinedSound sound = JoinRecordings(
        {0, 1}, 2, [&](std::int32_t i) { return pool.Of(i); },
        [](const WAVEFORMATEX& f) { return f.nChannels == 1; });  // the device plays mono only
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{1});
    EXPECT_EQ(sound.format.nSamplesPerSec, 22050u);
}

TEST(RecordingJoin, LengthCountsFramesInSixtyFourBits) {
    JoinedSound sound;
    sound.format = Pcm(8000, 1);
    // 5,000,000 frames (625 s at 8 kHz): times 1,000 passes 2^32.
    sound.samples.resize(std::size_t{10000000});
    EXPECT_EQ(sound.FrameCount(), 5000000u);
    EXPECT_EQ(sound.LengthMs(), 625000u);
}

}  // namespace
