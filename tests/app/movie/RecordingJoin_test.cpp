/*
 * Fills small in-memory pools with PCM recordings and checks what JoinRecordings makes of a list
 * of indexes. JoinRecordings reaches a recording through a lookup callback, here Pool::Of, and
 * asks a second callback whether the device can play a format. In the first test the recordings
 * have different fill bytes, so single bytes of the joined sound reveal the order. The other tests
 * cover the choice of format, the refusal of lists that are too long, and the length arithmetic.
 */
#include "app/movie/RecordingJoin.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The block size and byte rate are derived from the other values and must agree with them: 22,050
// Hz mono gives 2 bytes a frame and 44,100 bytes a second, 48,000 Hz stereo gives 4 and 192,000.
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
    // The recording points into the vector kept under the same index in bytes. Map entries stay
    // where they are when others are added, so earlier pointers stay valid. A copy of the Pool
    // would still point into the original's bytes.
    void Put(std::int32_t index, WAVEFORMATEX format, std::size_t sizeBytes, BYTE fill) {
        bytes[index] = std::vector<BYTE>(sizeBytes, fill);
        recordings[index] = {format, bytes[index].data(), sizeBytes};
    }
    // Null stands for an index with no recording, such as 7 or -1 in the first test.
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
    // Recording 2 comes first and sets 22,050 Hz mono, so 3 with its 16,000 Hz is skipped, as are
    // 7 and -1, which the pool does not have. The list has six entries, exactly the given pool
    // count, so it is not refused for its length.
    const JoinedSound sound = JoinRecordings({2, 0, 3, 1, 7, -1}, 6, [&](std::int32_t i) { return pool.Of(i); }, all);
    EXPECT_EQ(sound.played, (std::vector<std::int32_t>{2, 0, 1}));
    EXPECT_EQ(sound.skipped, (std::vector<std::int32_t>{3, 7, -1}));
    ASSERT_EQ(sound.samples.size(), 4410u + 4410u + 8820u);
    EXPECT_EQ(sound.samples.front(), 0xC2);
    // Recording 2 fills bytes 0 to 4409, so byte 4410 is the first one of recording 0.
    EXPECT_EQ(sound.samples[4410], 0xA0);
    EXPECT_EQ(sound.samples.back(), 0xB1);
    EXPECT_EQ(sound.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(sound.FrameCount(), 8820u);
    // 17,640 bytes at 2 bytes a frame are 8,820 frames, and 8,820 × 1,000 / 22,050 = 400 ms.
    EXPECT_EQ(sound.LengthMs(), 400u);
}

TEST(RecordingJoin, TheFirstPlayableRecordingFixesTheFormat) {
    Pool pool;
    pool.Put(0, Pcm(48000, 2), 1000, 1);
    pool.Put(1, Pcm(22050, 1), 4410, 2);
    const JoinedSound sound = JoinRecordings(
        {0, 1}, 2, [&](std::int32_t i) { return pool.Of(i); },
        [](const WAVEFORMATEX& f) { return f.nChannels == 1; });  // the device plays mono only
    // Stereo recording 0 is turned down by the device check, so it does not fix the format and
    // mono recording 1 does.
    EXPECT_EQ(sound.played, std::vector<std::int32_t>{1});
    EXPECT_EQ(sound.format.nSamplesPerSec, 22050u);
}

TEST(RecordingJoin, RefusesAListLongerThanThePoolAndHoursOfSound) {
    Pool pool;
    pool.Put(0, Pcm(22050, 1), 22050 * 2 * 2, 1);  // 2 s
    pool.Put(1, Pcm(22050, 1), 22050 * 2 * 2, 2);
    const auto all = [](const WAVEFORMATEX&) { return true; };
    const auto of = [&](std::int32_t i) { return pool.Of(i); };
    // ",0" 20,000 times: the message is 40 KB, the sound would be 11 hours.
    const JoinedSound flood = JoinRecordings(std::vector<std::int32_t>(20000, 0), 2, of, all);
    EXPECT_TRUE(flood.refused);
    EXPECT_TRUE(flood.samples.empty());
    // Within the pool's count but past 5 minutes of sound: refused whole.
    Pool big;
    big.Put(0, Pcm(8000, 1), 8000 * 2 * 200, 1);  // 200 s
    big.Put(1, Pcm(8000, 1), 8000 * 2 * 200, 2);
    // Two entries pass the count check, but 200 s + 200 s = 400 s is more than the 300 s limit.
    const JoinedSound tooLong = JoinRecordings({0, 1}, 2, [&](std::int32_t i) { return big.Of(i); }, all);
    EXPECT_TRUE(tooLong.refused);
    EXPECT_TRUE(tooLong.samples.empty());
    // A list as long as the pool, repeats included, is played.
    const JoinedSound repeated = JoinRecordings({1, 1}, 2, of, all);
    EXPECT_FALSE(repeated.refused);
    EXPECT_EQ(repeated.LengthMs(), 4000u);
    // An empty pool (a failed preload): the sentences are missing, skipped as such, not refused.
    const JoinedSound none = JoinRecordings({0, 1}, 0, of, all);
    EXPECT_FALSE(none.refused);
    EXPECT_TRUE(none.samples.empty());
    EXPECT_EQ(none.skipped, (std::vector<std::int32_t>{0, 1}));
}

TEST(RecordingJoin, LengthCountsFramesInSixtyFourBits) {
    JoinedSound sound;
    sound.format = Pcm(8000, 1);
    // 5,000,000 frames (625 s at 8 kHz): times 1,000 passes 2^32.
    sound.samples.resize(std::size_t{10000000});
    EXPECT_EQ(sound.FrameCount(), 5000000u);
    // 5,000,000 × 1,000 in 32 bits would wrap to 705,032,704 and give 88,129 ms instead of
    // 625,000.
    EXPECT_EQ(sound.LengthMs(), 625000u);
}

}  // namespace
