/*
 * Plays short waves through the playback classes and compares the bytes that reach a fake audio
 * device with the bytes of the wave. A test sets a wave, opens the player, starts a range and then
 * calls Consume, which stands for the device taking sound, while Played() keeps what was taken.
 * The playing flag may fall a little later, so tests poll for the end of a sound. The last two
 * tests use a real-time fixture and consume nothing by hand.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "audio/VoiceWave.h"
#include "audio/WaveOut.h"
#include "audio/WavePlayer.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"
#include "tests/support/WaitCeiling.h"

using audiotest::FakeAudioTest;
using audiotest::MakePcmWave;
using audiotest::Samples16;
using audiotest::WaitUntil;
using audiotest::WaveBytes;

namespace {

// A voice wave of `frames` frames whose bytes count up (mod 256).
COWave VoiceWave(WORD channels, DWORD frames) {
    COWave wave;
    wave.BuildFormat(channels, 22050, 16);
    std::vector<BYTE> bytes(frames * channels * 2);
    // Byte i is i * 7 + i / 256 cut to 8 bits: 0, 7, 14, and byte 256 is 1, not 0. The second term
    // makes neighbouring runs of 256 bytes differ, so a range taken 256 bytes off does not compare
    // equal.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = BYTE(i * 7 + i / 256);
    wave.SetBufferFrames(bytes.data(), frames, true);
    return wave;
}

// The bytes of frames [from, to) in reverse frame order.
std::vector<BYTE> ReversedFrames(const std::vector<BYTE>& bytes, DWORD align, DWORD from, DWORD to) {
    std::vector<BYTE> out;
    // The condition compares before it decrements, so for 0 to 64 the body sees 63 down to 0 and
    // unsigned f is not used after it wraps. Equal bounds add nothing.
    for (DWORD f = to; f-- > from;)
        out.insert(out.end(), bytes.begin() + f * align, bytes.begin() + (f + 1) * align);
    return out;
}

class PlaybackTest : public FakeAudioTest {
protected:
    bool Finished() {
        return WaitUntil([&] { return player.myIsPlaying() == 0; });
    }
    COWaveOut player;
};

}  // namespace

TEST_F(PlaybackTest, RangesForwardsAndBackwards) {
    struct Case {
        WORD channels;
        int direction;
        DWORD from, to;
    };
    // A frame is 2 bytes in mono and 4 in stereo. The range 63..64 is a single stereo frame, which
    // must come out unchanged when played backwards.
    for (Case c : {Case{1, 0, 10, 50}, Case{1, 1, 10, 50}, Case{2, 0, 0, 64}, Case{2, 1, 0, 64},
                   Case{2, 1, 63, 64}, Case{1, 1, 0, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, direction " << c.direction << ", frames "
                                        << c.from << ".." << c.to);
        const COWave wave = VoiceWave(c.channels, 1000);
        const std::vector<BYTE> original = WaveBytes(wave);
        const DWORD align = c.channels * 2;
        fake().ClearPlayed();
        player.SetOWVWave(wave);
        ASSERT_EQ(player.Open(), 0u);
        ASSERT_TRUE(player.PlayOWVWave(c.direction, c.from, c.to));
        EXPECT_EQ(player.myIsPlaying(), 1);
        // Asks for far more than a range holds, so the result is what the device was given: mono
        // frames 10 to 50 make 40 * 2 = 80 bytes.
        EXPECT_EQ(fake().Consume(1 << 20), (c.to - c.from) * align);
        ASSERT_TRUE(Finished());
        const std::vector<BYTE> expected =
            c.direction == 0
                ? std::vector<BYTE>(original.begin() + c.from * align, original.begin() + c.to * align)
                : ReversedFrames(original, align, c.from, c.to);
        EXPECT_EQ(fake().Played(), expected);
        // The position counts from the start of this play, not of the wave: 10..50 ends at 40.
        EXPECT_EQ(player.GetPosition(tsSamples), c.to - c.from);

        // The wave is back in its order: a forward play of all of it gives it unchanged.
        fake().ClearPlayed();
        ASSERT_TRUE(player.Play(0, 0, 0xFFFFFFFF));
        fake().Consume(1 << 20);
        ASSERT_TRUE(Finished());
        EXPECT_EQ(fake().Played(), original);
        ASSERT_TRUE(player.Close());
    }
}

TEST_F(PlaybackTest, EndBeyondTheWavePlaysToItsEnd) {
    const COWave wave = VoiceWave(1, 100);
    player.SetOWVWave(wave);
    ASSERT_EQ(player.Open(), 0u);
    // Play counts in bytes, where PlayOWVWave counts in frames. The wave is 200 bytes long, so the
    // end 100000 is cut to 200 and bytes 50 to 200 are played.
    ASSERT_TRUE(player.Play(0, 50, 100000));
    fake().Consume(1 << 20);
    ASSERT_TRUE(Finished());
    const std::vector<BYTE> original = WaveBytes(wave);
    EXPECT_EQ(fake().Played(), std::vector<BYTE>(original.begin() + 50, original.end()));
}

TEST_F(PlaybackTest, PauseContinueAndStop) {
    player.SetOWVWave(VoiceWave(1, 1000));
    ASSERT_EQ(player.Open(), 0u);
    ASSERT_TRUE(player.PlayOWVWave(0, 0, 1000));
    EXPECT_EQ(fake().Consume(100), 100u);
    ASSERT_TRUE(player.Pause());
    EXPECT_EQ(fake().Consume(100), 0u);
    EXPECT_EQ(player.myIsPlaying(), 1) << "a paused sound still counts as playing";
    EXPECT_EQ(player.GetPosition(tsBytes), 100u);
    ASSERT_TRUE(player.Continue());
    EXPECT_EQ(fake().Consume(100), 100u);
    // Two takes of 100 bytes make 200, or 100 mono frames; the pause between them added nothing.
    EXPECT_EQ(player.GetPosition(tsSamples), 100u);
    EXPECT_TRUE(player.EnableTimeSegment());
    ASSERT_TRUE(player.Stop());
    EXPECT_EQ(player.myIsPlaying(), 0);
    // At the stop 1800 of the 2000 bytes were unplayed, so 0 here cannot come from a sound that
    // had simply run out.
    EXPECT_EQ(fake().Consume(100), 0u) << "the device gave its block back";
    EXPECT_EQ(player.GetError(), "");
}

// A device that never plays the sound (the fake one, never consumed) loses its end: the
// playing flag still falls once the sound's length and the margin have passed, and the
// device has its block taken back, so a window waiting for the end is let go.
TEST_F(PlaybackTest, LostEndIsGivenUpAfterTheSoundsLengthAndMargin) {
    player.SetOWVWave(VoiceWave(1, 2205));  // 100 ms
    ASSERT_EQ(player.Open(), 0u);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.PlayOWVWave(0, 0, 2205));
    ASSERT_TRUE(WaitUntil([&] { return player.myIsPlaying() == 0; }, std::chrono::seconds(60)));
    // The clock is read before the play begins, so the measured time includes the player's whole
    // wait and a slow machine cannot break this lower bound.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100 + CWaveOut::kEndSlackMs))
        << "given up before the sound and its margin had passed";
    EXPECT_EQ(fake().Consume(1 << 20), 0u) << "the device still held the block";
    // The player works on: the next sound plays to its end.
    ASSERT_TRUE(player.PlayOWVWave(0, 0, 100));
    EXPECT_EQ(fake().Consume(1 << 20), 200u);
    EXPECT_TRUE(Finished());
}

TEST_F(PlaybackTest, LoopedBlockPlaysRepeatedly) {
    CWaveOut out(MakePcmWave(1, 22050, 16, Samples16(8)), CWaveDevice());
    ASSERT_EQ(out.Open(), 0u);
    // Plays bytes 4 to 12 three times, 24 bytes in all. They are samples 2 to 5 of the wave, built
    // again below as four samples from index 2.
    ASSERT_TRUE(out.FullPlay(0, 3, 4, 12));
    fake().Consume(1 << 10);
    ASSERT_TRUE(WaitUntil([&] { return out.myIsPlaying() == 0; }));
    std::vector<BYTE> once = Samples16(4, 2), thrice;  // bytes 4 to 12
    for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), once.begin(), once.end());
    EXPECT_EQ(fake().Played(), thrice);
    EXPECT_FALSE(out.FullPlay(0, 1, 8, 8)) << "an empty range";
}

TEST_F(PlaybackTest, BackwardRangesOutsideTheWaveAreRefused) {
    const COWave wave = VoiceWave(1, 100);
    player.SetOWVWave(wave);
    ASSERT_EQ(player.Open(), 0u);
    EXPECT_FALSE(player.PlayOWVWave(1, 60, 40));
    EXPECT_FALSE(player.Play(1, 400, 0xFFFFFFFF)) << "start past the wave";
    EXPECT_NE(player.GetError(), "");
    EXPECT_EQ(player.myIsPlaying(), 0);
    EXPECT_EQ(fake().Consume(1 << 20), 0u);
    ASSERT_TRUE(player.Play(0, 0, 0xFFFFFFFF));
    fake().Consume(1 << 20);
    EXPECT_EQ(fake().Played(), WaveBytes(wave)) << "the wave was not left reversed";
    // FullPlay returns false for an empty range, but here it counts as success and leaves the
    // player idle.
    EXPECT_TRUE(player.PlayOWVWave(0, 30, 30)) << "an empty range plays nothing";
    EXPECT_EQ(player.myIsPlaying(), 0);
}

TEST_F(PlaybackTest, SetWaveWhilePlayingStopsFirst) {
    player.SetOWVWave(VoiceWave(1, 1000));
    ASSERT_EQ(player.Open(), 0u);
    ASSERT_TRUE(player.PlayOWVWave(1, 0, 1000));
    fake().Consume(10);
    const COWave next = VoiceWave(1, 20);
    // Most of the old sound is still with the device, so its block must come back before the wave
    // is replaced. The device stays open: the play below needs no second Open.
    player.SetOWVWave(next);
    EXPECT_EQ(player.myIsPlaying(), 0);
    EXPECT_EQ(fake().Consume(1 << 20), 0u);
    fake().ClearPlayed();
    ASSERT_TRUE(player.PlayOWVWave(0, 0, 20));
    fake().Consume(1 << 20);
    EXPECT_EQ(fake().Played(), WaveBytes(next));
}

TEST_F(PlaybackTest, NothingOpen) {
    player.SetOWVWave(VoiceWave(1, 10));
    // With no device open, Pause, Continue and Close succeed, while playing, Stop and the rate
    // change fail. None of these calls leaves an error text, and the position is 0xFFFFFFFF
    // because 0 would be a valid one.
    EXPECT_FALSE(player.PlayOWVWave(0, 0, 10));
    EXPECT_TRUE(player.Pause());
    EXPECT_TRUE(player.Continue());
    EXPECT_TRUE(player.Close());
    EXPECT_FALSE(player.Stop());
    EXPECT_FALSE(player.SetPlaybackRate(128));
    EXPECT_EQ(player.GetPosition(tsMilliseconds), 0xFFFFFFFFu);
    EXPECT_EQ(player.GetError(), "");
    EXPECT_EQ(player.myIsPlaying(), 0);
}

TEST_F(PlaybackTest, PlaybackRate) {
    player.SetOWVWave(VoiceWave(1, 10));
    ASSERT_EQ(player.Open(), 0u);
    EXPECT_TRUE(player.SetPlaybackRate(128));
    // 128 becomes 128 * 256 = 0x8000 in the device's 16.16 fixed-point rate, where 0x10000 is
    // normal speed.
    EXPECT_EQ(fake().PlaybackRate(), 0x8000u) << "half speed";
    fake().SetOutputSupport(0);
    EXPECT_FALSE(player.SetPlaybackRate(128));
}

namespace {
// The using-declaration makes GetSizeInBytes public here, so the test can call it directly.
class TestPlayer : public CWavePlayer {
public:
    using CWavePlayer::GetSizeInBytes;
};
}  // namespace

TEST_F(FakeAudioTest, WavePlayerResults) {
    testsupport::TempFolder folder;
    TestPlayer player;
    EXPECT_EQ(player.Open(folder.file("missing.wav").c_str()), CWavePlayer::WP_FILE_ERROR);
    EXPECT_NE(player.GetError(), "");

    const std::string wide = folder.file("wide.wav");
    MakePcmWave(1, 22050, 24, std::vector<BYTE>(30)).Save(wide.c_str());
    EXPECT_EQ(player.Open(wide.c_str()), CWavePlayer::WP_UNSUPPORTED_FORMAT);
    EXPECT_EQ(player.GetError(), "Unsupported Format");

    const std::string good = folder.file("good.wav");
    const std::vector<BYTE> samples = Samples16(100);
    MakePcmWave(1, 22050, 16, samples).Save(good.c_str());
    // The failure applies to one open only: the same file opens on the next try, so a device error
    // must not leave the player unusable.
    fake().FailNextOpen(platform::kMmAllocated);
    EXPECT_EQ(player.Open(good.c_str()), CWavePlayer::WP_DEVICE_ERROR);
    EXPECT_NE(player.GetError(), "");
    ASSERT_EQ(player.Open(good.c_str()), CWavePlayer::WP_SUCCESS);
    // Counts sample data without the file header: 100 samples of 2 bytes.
    EXPECT_EQ(player.GetSizeInBytes(), 200);
    ASSERT_EQ(player.Play(CWavePlayer::dirForward, 128, 0, 0xFFFFFFFF), CWavePlayer::WP_SUCCESS);
    fake().Consume(1 << 10);
    EXPECT_EQ(fake().Played(), samples);
    EXPECT_EQ(player.Pause(), CWavePlayer::WP_SUCCESS);
    EXPECT_EQ(player.Close(), CWavePlayer::WP_SUCCESS);
    EXPECT_EQ(player.Stop(), CWavePlayer::WP_DEVICE_ERROR) << "nothing open to stop";
}

class RealTimePlayback : public audiotest::RealTimeAudioTest {};

TEST_F(RealTimePlayback, OneSecondEndsAfterASecond) {
    COWave wave = VoiceWave(1, 22050);
    COWaveOut player;
    player.SetOWVWave(wave);
    player.SetDevice(CWaveDevice());
    ASSERT_EQ(player.Open(), 0u);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.PlayOWVWave(0, 0, 22050));
    ASSERT_TRUE(WaitUntil([&] { return player.myIsPlaying() == 0; }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // 22050 frames at 22050 Hz last one second. The lower bound leaves a little room for timing,
    // and the upper one stretches with TimeScale() for slow runs.
    EXPECT_GT(seconds, 0.9);
    EXPECT_LT(seconds, 1.8 * testsupport::TimeScale());
    EXPECT_EQ(player.GetPosition(tsSamples), 22050u);
    EXPECT_TRUE(player.Close());
}

TEST_F(RealTimePlayback, StopEndsAtOnce) {
    COWaveOut player;
    player.SetOWVWave(VoiceWave(1, 22050 * 3));
    ASSERT_EQ(player.Open(), 0u);
    ASSERT_TRUE(player.PlayOWVWave(1, 0, 22050 * 3));
    ASSERT_TRUE(player.Pause());
    ASSERT_TRUE(player.Continue());
    ASSERT_TRUE(player.Stop());
    // Read without polling, so Stop must have cleared the flag by the time it returns, with nearly
    // three seconds of sound left.
    EXPECT_EQ(player.myIsPlaying(), 0);
    EXPECT_TRUE(player.Close());
}
