// The sound check's player, recorder and mixer utility on the fake device and
// mixer, and the mixer on the PulseAudio null sink of the test command.
#include "app/performers/AudioPlayer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/audio/Mixer.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using audiotest::FakeAudioTest;
using audiotest::MakePcmWave;
using audiotest::Samples16;
using audiotest::WaitUntil;

// The fake mixer is a single shared instance, so it is restored both before and after each test.
// Otherwise an element list or a missing mixer set by one test would carry over into the next. The
// base fixture is set up first and torn down last.
class AudioPlayerTest : public FakeAudioTest {
protected:
    void SetUp() override {
        FakeAudioTest::SetUp();
        platform::FakeMixer::Instance().Restore();
    }
    void TearDown() override {
        platform::FakeMixer::Instance().Restore();
        FakeAudioTest::TearDown();
    }
    testsupport::TempFolder folder_;
};

// A start of -1 selects the whole recording and makes the end irrelevant, while a start of 0 or
// more, here 100, is taken with its end as a frame range.
TEST_F(AudioPlayerTest, PlayWithAnOpenEndPlaysTheWholeRecording) {
    const std::vector<BYTE> bytes = Samples16(12000, -3000, 7);
    CWave wave = MakePcmWave(1, 22050, 16, bytes);
    const std::string path = folder_.file("whole.wav");
    wave.Save(path.c_str());

    COAudioPlayer player;
    ASSERT_EQ(player.Open(path.c_str()), 1);
    ASSERT_EQ(player.Play(-1, 5000), 1);
    // 1 MiB is far more than the 24,000 bytes of the recording, so the device never stops short of
    // the end. The player's state is then polled, since it need not change before Consume returns.
    fake().Consume(1 << 20);
    ASSERT_TRUE(WaitUntil([&] { return player.GetWaveOut().myIsPlaying() == 0; }));
    EXPECT_EQ(fake().Played(), bytes) << "all 12,000 frames, not the first 5,000";

    // Played() accumulates, so it is emptied first to let the second comparison see the range
    // alone.
    fake().ClearPlayed();
    ASSERT_EQ(player.Play(100, 200), 1);
    fake().Consume(1 << 20);
    ASSERT_TRUE(WaitUntil([&] { return player.GetWaveOut().myIsPlaying() == 0; }));
    // A mono 16-bit frame takes 2 bytes, so frames 100 up to but not including 200 are bytes 200
    // to 399.
    EXPECT_EQ(fake().Played(), std::vector<BYTE>(bytes.begin() + 200, bytes.begin() + 400));
    EXPECT_EQ(player.Close(), 1);
}

TEST_F(AudioPlayerTest, OpenOfAMissingFileFailsWithTheLoadersCode) {
    COAudioPlayer player;
    // Only the sign is checked: a negative result is a failure, and the exact code is left to the
    // loader.
    EXPECT_LT(player.Open(folder_.file("none.owv").c_str()), 0);
    EXPECT_EQ(player.IsLoaded(), 0);
}

TEST_F(AudioPlayerTest, TwoSecondsRecordedFromTheSourceEqualTheSource) {
    // Two seconds at 22,050 frames a second are 44,100 mono samples, or 88,200 bytes.
    const std::size_t frames = 2 * 22050;
    const std::vector<BYTE> source = Samples16(frames, 5, 13);
    fake().SetCaptureSource(source);
    COAudioRecorder recorder;
    ASSERT_EQ(recorder.RecordStart(), 1);
    EXPECT_EQ(recorder.IsRecording(), 1);
    // Capture keeps whole blocks: the source fills 21.5 blocks, the fake's
    // silence after it completes the 22nd.
    const std::size_t blocks = (source.size() + COAudioRecorder::kCaptureBlockBytes - 1) /
                               COAudioRecorder::kCaptureBlockBytes;
    for (std::size_t b = 0; b < blocks; ++b) {
        // A block is delivered only once the recorder has a buffer waiting for it. The count
        // Deliver returns must be a full block, or the size expected below would not hold.
        ASSERT_TRUE(fake().WaitForCaptureRoom());
        ASSERT_EQ(fake().Deliver(COAudioRecorder::kCaptureBlockBytes), COAudioRecorder::kCaptureBlockBytes);
    }
    ASSERT_EQ(recorder.RecordStop(), 1);
    EXPECT_EQ(recorder.IsLoaded(), 1);
    const COWave* wave = recorder.GetCOWave();
    ASSERT_EQ(wave->GetBufferSize(), blocks * COAudioRecorder::kCaptureBlockBytes);
    const BYTE* recorded = wave->GetBuffer();
    // The recording is compared in two parts, the source and then the silence that fills the last
    // block. With 4096-byte blocks, 22 blocks hold 90,112 bytes, so 1,912 zero bytes follow the
    // 88,200 of the source.
    EXPECT_EQ(std::vector<BYTE>(recorded, recorded + source.size()), source);
    EXPECT_EQ(std::vector<BYTE>(recorded + source.size(), recorded + wave->GetBufferSize()),
              std::vector<BYTE>(wave->GetBufferSize() - source.size(), 0));
    EXPECT_EQ(wave->GetFormat().nSamplesPerSec, 22050u);
    EXPECT_EQ(wave->GetFormat().nChannels, 1);
}

// Stop keeps the samples captured last: the block being filled when Stop comes
// is in the recording once RecordStop returns, with no wait for more blocks.
TEST_F(AudioPlayerTest, RecordStopKeepsThePartBlockCapturedLast) {
    const std::size_t blocks = 3;
    const std::size_t tail = 1000;  // bytes of a fourth block
    // The byte count is halved because Samples16 takes a number of 2-byte samples; tail must
    // therefore stay even, with a block size that is even too.
    const std::vector<BYTE> source = Samples16((blocks * COAudioRecorder::kCaptureBlockBytes + tail) / 2, -700, 11);
    fake().SetCaptureSource(source);
    COAudioRecorder recorder;
    ASSERT_EQ(recorder.RecordStart(), 1);
    for (std::size_t b = 0; b < blocks; ++b) {
        ASSERT_TRUE(fake().WaitForCaptureRoom());
        ASSERT_EQ(fake().Deliver(COAudioRecorder::kCaptureBlockBytes), COAudioRecorder::kCaptureBlockBytes);
    }
    // The fourth buffer must be queued before the part block arrives, or there would be nowhere to
    // put it.
    ASSERT_TRUE(fake().WaitForCaptureRoom());
    ASSERT_EQ(fake().Deliver(tail), tail);
    ASSERT_EQ(recorder.RecordStop(), 1);
    const COWave* wave = recorder.GetCOWave();
    // The size must match to the byte: a part block is kept at its captured length, not padded to
    // a whole block.
    ASSERT_EQ(wave->GetBufferSize(), source.size());
    EXPECT_EQ(std::vector<BYTE>(wave->GetBuffer(), wave->GetBuffer() + source.size()), source);
}

TEST_F(AudioPlayerTest, RecordStartFailsWhenTheDeviceRefusesTheFormat) {
    // The filter refuses just the rate the recorder asks for, so the failure comes from the format
    // and not from a device that accepts nothing.
    fake().SetFormatFilter([](const platform::PcmFormat& f) { return f.samplesPerSec != 22050; });
    COAudioRecorder recorder;
    EXPECT_EQ(recorder.RecordStart(), COAudioRecorder::ERR_REC_FORMAT);
    EXPECT_EQ(recorder.IsRecording(), 0);
}

// A start that fails leaves no recording: the Stop after it fails too, and
// the take before it is neither the recording nor played as one.
TEST_F(AudioPlayerTest, AStopAfterAFailedStartGivesNoRecording) {
    struct Case {
        const char* what;
        // Held as a function so that the failure can be set up after a good take has been recorded
        // on the same recorder.
        std::function<void()> fail;
        int started;
    };
    const Case cases[] = {
        {"the device is busy", [] { fake().FailNextOpen(platform::kMmAllocated); }, COAudioRecorder::ERR_REC_OPEN},
        {"the device refuses the format",
         [] { fake().SetFormatFilter([](const platform::PcmFormat&) { return false; }); },
         COAudioRecorder::ERR_REC_FORMAT},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left on the device; a format filter still in place would
        // make the first RecordStart fail.
        fake().Restore();
        // Exactly three blocks of bytes, so the take has no silence added and its size can be
        // compared directly.
        const std::vector<BYTE> take = Samples16(3 * COAudioRecorder::kCaptureBlockBytes / 2, 900, 17);
        fake().SetCaptureSource(take);
        COAudioRecorder recorder;
        ASSERT_EQ(recorder.RecordStart(), 1) << c.what;
        for (std::size_t b = 0; b < 3; ++b) {
            ASSERT_TRUE(fake().WaitForCaptureRoom()) << c.what;
            ASSERT_EQ(fake().Deliver(COAudioRecorder::kCaptureBlockBytes), COAudioRecorder::kCaptureBlockBytes);
        }
        ASSERT_EQ(recorder.RecordStop(), 1) << c.what;
        ASSERT_EQ(recorder.GetCOWave()->GetBufferSize(), take.size()) << c.what;

        c.fail();
        EXPECT_EQ(recorder.RecordStart(), c.started) << c.what;
        EXPECT_EQ(recorder.RecordStop(), COAudioRecorder::ERR_REC_NOT_RECORDING) << c.what;
        EXPECT_EQ(recorder.IsLoaded(), 0) << c.what;
        EXPECT_EQ(recorder.GetCOWave()->GetBufferSize(), 0u) << c.what << ": the earlier take is gone";
        fake().ClearPlayed();
        // The result of Play is not checked; what matters is that no bytes reach the device, even
        // after it has been given the chance to consume them.
        recorder.Play(-1, -1);
        fake().Consume(1 << 20);
        EXPECT_TRUE(WaitUntil([&] { return recorder.GetWaveOut().myIsPlaying() == 0; })) << c.what;
        EXPECT_TRUE(fake().Played().empty()) << c.what << ": nothing of the earlier take is played";
    }
}

TEST_F(AudioPlayerTest, VolumesReadBackAndOutOfRangeChangesNothing) {
    COAudioUtility mixer;
    ASSERT_EQ(mixer.SetSpeakerVolume(26214), 1);
    EXPECT_EQ(mixer.GetSpeakerVolume(), 26214);
    // The one value given is written to both channels of element 0.
    EXPECT_EQ(platform::FakeMixer::Instance().Values(0), (std::vector<long>{26214, 26214}));
    // 70000 is refused while 65536 is accepted below, so the top of the range itself is valid. The
    // refused call leaves the volume at 0.
    EXPECT_EQ(mixer.SetMicrophoneVolume(70000), -1);
    EXPECT_EQ(mixer.GetMicrophoneVolume(), 0);
    ASSERT_EQ(mixer.SetMicrophoneVolume(65536), 1);
    EXPECT_EQ(mixer.GetMicrophoneVolume(), 65536);
    EXPECT_EQ(mixer.GetSpeakerVolume(), 26214) << "the speaker is another element";
}

TEST_F(AudioPlayerTest, ElementChoice) {
    using E = platform::MixerElement;
    struct Case {
        const char* what;
        std::vector<E> elements;
        // Indexes refer to the position in elements, whose order matters: without a Master the
        // last playback element is chosen.
        int speaker;     // index of the element the speaker volume sets, -1 none
        int microphone;  // the same for the microphone
    };
    const Case cases[] = {
        {"no Master: the last playback element", {{"PCM", false, 0, 255, 2}, {"Speaker", false, 0, 31, 1},
                                                   {"Mic", true, 0, 31, 1}}, 1, 2},
        {"Master wins over later elements", {{"Master", false, 0, 100, 2}, {"PCM", false, 0, 100, 2}}, 0, -1},
        {"Capture before Mic", {{"Mic", true, 0, 50, 1}, {"Capture", true, 0, 50, 2}}, -1, 1},
        {"any capture element", {{"Line", true, 0, 50, 1}}, -1, 0},
    };
    for (const Case& c : cases) {
        // The elements are replaced before the utility is constructed, so it never sees the
        // previous case's list.
        platform::FakeMixer::Instance().SetElements(c.elements);
        COAudioUtility mixer;
        // The value 1 lies within the range of every element listed and differs from the 0 of an
        // untouched one, so it marks which element was set.
        const int speakerSet = mixer.SetSpeakerVolume(1);
        const int micSet = mixer.SetMicrophoneVolume(1);
        EXPECT_EQ(speakerSet, c.speaker >= 0 ? 1 : -1) << c.what;
        EXPECT_EQ(micSet, c.microphone >= 0 ? 1 : -1) << c.what;
        for (std::size_t i = 0; i < c.elements.size(); ++i) {
            const bool touched = int(i) == c.speaker || int(i) == c.microphone;
            // Every channel of every element is checked, which also catches a write to the wrong
            // one. In the first case PCM must stay {0, 0} while Speaker and Mic each become {1}.
            EXPECT_EQ(platform::FakeMixer::Instance().Values(i),
                      std::vector<long>(std::size_t(c.elements[i].channels), touched ? 1 : 0))
                << c.what << ", element " << i;
        }
    }
}

TEST_F(AudioPlayerTest, NoMixerGivesMinusOne) {
    // Without a mixer, reading and setting both give -1, so -1 from a getter is an error and not a
    // volume.
    platform::FakeMixer::Instance().SetMissing(true);
    COAudioUtility mixer;
    EXPECT_EQ(mixer.GetSpeakerVolume(), -1);
    EXPECT_EQ(mixer.SetMicrophoneVolume(3), -1);
}

// The real mixer: ALSA's "default" reaches the null sink through PulseAudio.
class PulseMixerTest : public audiotest::RealTimeAudioTest {};

TEST_F(PulseMixerTest, SpeakerVolumeOfFortyPercentReachesTheSink) {
    COAudioUtility mixer;
    ASSERT_EQ(mixer.VolumeInfoStart(COAudioUtility::VOLUME_SPEAKER), 1);
    const long range = mixer.GetMaximalVolume() - mixer.GetMinimalVolume();
    // Multiplying before dividing keeps the integer arithmetic from giving 0. For a range of 0 to
    // 65536 the result is 26214, which is rounded down but still shows as 40% after rounding.
    const long forty = mixer.GetMinimalVolume() + range * 40 / 100;
    ASSERT_EQ(mixer.SetSpeakerVolume(ULONG(forty)), 1);
    EXPECT_EQ(mixer.GetSpeakerVolume(), forty);
    // The volume is read by a separate program, so the check does not rest on the utility's own
    // getter. Error output is merged in so that it appears in the failure message.
    const std::string pactl = audiotest::CommandOutput("pactl get-sink-volume @DEFAULT_SINK@ 2>&1");
    EXPECT_NE(pactl.find("40%"), std::string::npos) << pactl;
    // One step above the maximum is refused, and the sink keeps the volume set before.
    EXPECT_EQ(mixer.SetSpeakerVolume(ULONG(mixer.GetMaximalVolume() + 1)), -1);
    EXPECT_EQ(mixer.GetSpeakerVolume(), forty);
}

}  // namespace
