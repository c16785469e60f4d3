/*
 * These tests record from a fake input device and compare the captured samples with the source
 * given to it. The device fills queued blocks, the capture moves finished ones into a guarded
 * store, and iterators read from there, waiting until data arrives or the store has ended. Most
 * tests therefore follow one order: set the source, open, record, feed blocks, read, then stop or
 * drain. Stop keeps whole blocks only, while Drain also keeps the part already filled. Device
 * queries and a recording timed against the real clock complete the set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <utility>

#include "audio/VoiceWave.h"
#include "audio/WaveIn.h"
#include "platform/File.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/WaitCeiling.h"

using audiotest::FakeAudioTest;
using audiotest::Samples16;
using audiotest::WaveBytes;

namespace {

constexpr DWORD kBlock = 4096;  // bytes: 2,048 samples of 16-bit mono

WAVEFORMATEX Mono16() {
    CWave wave;
    wave.BuildFormat(1, 22050, 16);
    return wave.GetFormat();
}

// Reads `count` samples from the store (waiting for them), then drops the iterator.
std::vector<int> ReadSamples(CGuardedBufferVector& store, std::size_t count) {
    std::unique_ptr<CGuardedBufferVectorIterator> it(store.GetIterator());
    std::vector<int> read;
    // The count is checked first, so the loop doesn't wait for a sample beyond the last one
    // wanted. If the store ends early, the result is shorter than count, which is why callers
    // compare sizes.
    for (int v; read.size() < count && it->GetNextData(v);) read.push_back(v);
    return read;
}

// Joins two bytes, low byte first, into a signed sample: 48 F4 is 0xF448, which is -3000. A single
// byte left at the end is ignored.
std::vector<int> AsInts(const std::vector<BYTE>& bytes) {
    std::vector<int> values;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        values.push_back(std::int16_t(bytes[i] | bytes[i + 1] << 8));
    return values;
}

// Common ground for the capture tests: helpers to feed, record and read, and a mono capture that
// each test opens for itself.
class CaptureTest : public FakeAudioTest {
protected:
    // Feeds `blocks` blocks, each as soon as the capture has a block queued for it.
    void Feed(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            // Delivering before a block is queued would find no place for the data, so each
            // delivery waits for room first.
            ASSERT_TRUE(fake().WaitForCaptureRoom());
            ASSERT_EQ(fake().Deliver(kBlock), kBlock);
        }
    }
    // Records `source` (whole blocks) with `capture` and stops.
    void RecordAll(CWaveIn& capture, const std::vector<BYTE>& source) {
        fake().SetCaptureSource(source);
        ASSERT_EQ(capture.Open(), 0u);
        ASSERT_TRUE(capture.Record(kBlock));
        // Only whole blocks are fed: 3 * 2048 samples are 12288 bytes and make 3 blocks. A
        // remainder would stay unfed, and the read below would wait for it.
        Feed(int(source.size() / kBlock));
        // Reading everything before Stop makes sure that each block has reached the store, since
        // Stop keeps only completed ones.
        ASSERT_EQ(ReadSamples(capture.GetBufferVector(), source.size() / 2).size(), source.size() / 2);
        ASSERT_TRUE(capture.Stop());
    }
    // A reader waiting for the first block of the store of `in`; once released, whether it got one.
    std::future<bool> WaitingReader() {
        // The future of std::async waits for its thread when destroyed. The store therefore has to
        // end before the test returns, or the test hangs.
        return std::async(std::launch::async, [this] {
            std::unique_ptr<CGuardedBufferVectorIterator> it(in.GetBufferVector().GetIterator());
            return it->Valid();
        });
    }
    // An iterator on sample `sample` (counted over all channels) of the capture's store.
    static CGuardedBufferVectorIterator At(CWaveIn& capture, int sample) {
        CGuardedBufferVectorIterator it(&capture.GetBufferVector());
        // The loop reads sample + 1 times, so index 0 takes one read. The iterator then stands for
        // the sample it read last.
        for (int i = 0, v; i <= sample; ++i) it.GetNextData(v);
        return it;
    }
    CWaveIn in{Mono16(), CWaveDevice()};
};

}  // namespace

TEST_F(CaptureTest, RecordingComesBackSampleForSample) {
    // Five whole blocks and 50 more samples, which make the 100 bytes of an unfinished sixth
    // block.
    const std::vector<BYTE> source = Samples16(5 * 2048 + 50, -3000, 7);
    fake().SetCaptureSource(source);
    ASSERT_EQ(in.Open(), 0u);
    ASSERT_TRUE(in.Record(kBlock));
    // std::as_const selects the const overload, which returns the flag as a number. The plain call
    // below uses the other overload, which looks at the queued block.
    EXPECT_EQ(std::as_const(in).IsRecording(), 1) << "the recording flag";
    EXPECT_TRUE(in.IsRecording()) << "the last block queued is being filled";

    // A live reader follows the recording to its end.
    std::latch readerStarted(1);
    auto live = std::async(std::launch::async, [&] {
        std::unique_ptr<CGuardedBufferVectorIterator> it(in.GetBufferVector().GetIterator());
        // Counted down only once the iterator exists, so that Stop can't come before the reader
        // has attached to the store.
        readerStarted.count_down();
        std::vector<int> read;
        for (int v; it->GetNextData(v);) read.push_back(v);
        return read;
    });
    Feed(5);
    ASSERT_TRUE(fake().WaitForCaptureRoom());
    ASSERT_EQ(fake().Deliver(100), 100u) << "part of a sixth block";
    const std::vector<int> expected = AsInts(std::vector<BYTE>(source.begin(), source.begin() + 5 * kBlock));
    EXPECT_EQ(ReadSamples(in.GetBufferVector(), expected.size()), expected);
    // The position includes the unfinished block, 10240 + 50 samples, although those 50 aren't in
    // the store yet.
    EXPECT_EQ(in.GetPosition(tsSamples), 5u * 2048 + 50);
    EXPECT_EQ(in.GetPosition(tsSMPTE), 0xFFFFFFFFu) << "answered in another unit";

    readerStarted.wait();
    ASSERT_TRUE(in.Stop());
    EXPECT_EQ(std::as_const(in).IsRecording(), 0);
    // The live reader must get the five whole blocks and then see the end; the 50 extra samples
    // are not part of expected.
    EXPECT_EQ(live.get(), expected) << "the reader ends with the recording";

    const CWave wave = in.MakeWave();
    EXPECT_EQ(WaveBytes(wave), std::vector<BYTE>(source.begin(), source.begin() + 5 * kBlock))
        << "only whole blocks completed before Stop";
    EXPECT_EQ(wave.GetFormat().nChannels, 1);
    EXPECT_EQ(wave.GetFormat().nSamplesPerSec, 22050u);
    EXPECT_EQ(wave.GetFormat().wBitsPerSample, 16);
    EXPECT_TRUE(in.Close());
    EXPECT_EQ(fake().OpenInputs(), 0);
}

TEST_F(CaptureTest, ReaderWaitingForTheFirstBlockIsReleasedByStop) {
    ASSERT_EQ(in.Open(), 0u);
    ASSERT_TRUE(in.Record(kBlock));
    auto reader = WaitingReader();
    ASSERT_TRUE(in.Stop());
    // get() returns only when the reader has been released. Without the end set by Stop it would
    // wait for good.
    EXPECT_FALSE(reader.get());
    EXPECT_EQ(in.MakeWave().GetNumSamples(), 0u) << "less than a block recorded";
}

// Drain ends a recording with every captured sample in the store, in order: the
// block the device was filling (partly filled) and filled blocks the worker has
// not taken yet are there when Drain returns, and the store has ended.
TEST_F(CaptureTest, DrainKeepsTheLastBlocksInOrderBeforeItReturns) {
    struct Case {
        const char* what;
        int wholeBlocks;        // fed one at a time, each when a block has room
        std::size_t tailBytes;  // then delivered at once
    };
    const Case cases[] = {
        {"a part of the first block", 0, 100},
        {"a block and a part", 1, 3000},
        {"both queued blocks filled at once", 0, 2 * kBlock},
        {"several blocks and a part", 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In bytes: four blocks and a tail of 2 make 16386, or 8193 samples. The read after Drain
        // asks for this many samples, twice as many as exist, so it runs to the end of the store
        // and would also show surplus samples.
        const std::size_t total = c.wholeBlocks * kBlock + c.tailBytes;
        const std::vector<BYTE> source = Samples16(total / 2, -20000, 37);
        CWaveIn capture(Mono16(), CWaveDevice());
        fake().SetCaptureSource(source);
        ASSERT_EQ(capture.Open(), 0u);
        ASSERT_TRUE(capture.Record(kBlock));
        Feed(c.wholeBlocks);
        ASSERT_TRUE(fake().WaitForCaptureRoom());
        // The tail goes out in one delivery right before Drain, so the worker may not have taken
        // the filled blocks yet.
        ASSERT_EQ(fake().Deliver(c.tailBytes), c.tailBytes);
        ASSERT_TRUE(capture.Drain());
        EXPECT_EQ(std::as_const(capture).IsRecording(), 0);
        EXPECT_TRUE(capture.GetBufferVector().NoMoreBufferToAdd()) << "the store has ended";
        // Nothing more arrives after Drain: what the store holds is final.
        EXPECT_EQ(ReadSamples(capture.GetBufferVector(), total), AsInts(source));
        EXPECT_EQ(WaveBytes(capture.MakeWave()), source);
        EXPECT_TRUE(capture.Close());
        // A second Drain on a closed capture has to succeed without doing anything.
        EXPECT_TRUE(capture.Drain()) << "nothing left to drain";
    }
}

// A device that will not stop: DrainAndClose reports the failure, and the store has
// ended all the same, so a reader waiting on it is released and the device is closed.
TEST_F(CaptureTest, DrainAndCloseThatFailsStillEndsTheStore) {
    ASSERT_EQ(in.Open(), 0u);
    ASSERT_TRUE(in.Record(kBlock));
    auto reader = WaitingReader();
    // The failure is armed after Record, so that it hits the stop made by DrainAndClose.
    fake().FailNextInputStop(platform::kMmError);
    EXPECT_FALSE(in.DrainAndClose());
    EXPECT_TRUE(in.GetBufferVector().NoMoreBufferToAdd()) << "the store has ended";
    EXPECT_FALSE(reader.get());
    EXPECT_EQ(fake().OpenInputs(), 0);
}

TEST_F(CaptureTest, RecyclingReusesBlocksBelowTheLimit) {
    const std::vector<BYTE> source = Samples16(4 * 2048);
    fake().SetCaptureSource(source);
    ASSERT_EQ(in.Open(), 0u);
    ASSERT_TRUE(in.Record(kBlock));
    CGuardedBufferVector& store = in.GetBufferVector();
    Feed(2);
    // Waits until blocks 0 and 1 are in the store and have been read, because the next call gives
    // them up for reuse.
    ASSERT_EQ(ReadSamples(store, 2 * 2048).size(), 2u * 2048);
    // Blocks with an index below 2 may now be taken again for new data.
    store.SetRecycleEnd(0, 2);
    Feed(2);
    // The new blocks go on with indices 2 and 3, even if they use the memory of the old ones.
    for (DWORD next = 2; next < 4; ++next) ASSERT_NE(store.GetAt(next), nullptr) << next;
    ASSERT_TRUE(in.Stop());
    EXPECT_EQ(store.GetAt(0), nullptr);
    EXPECT_EQ(store.GetAt(1), nullptr);
    // Recycled blocks are left out, so the wave starts at sample 4096, the first one of block 2.
    EXPECT_EQ(WaveBytes(in.MakeWave()), std::vector<BYTE>(source.begin() + 2 * kBlock, source.end()));
}

TEST_F(CaptureTest, MakeWaveOfARangeEndsBeforeItsLastSample) {
    const std::vector<BYTE> source = Samples16(3 * 2048);
    RecordAll(in, source);
    // Turns sample positions into bytes, two per sample, with the end left out: 3 to 9 gives six
    // samples, or 12 bytes.
    auto bytes = [&](int from, int to) {
        return std::vector<BYTE>(source.begin() + 2 * from, source.begin() + 2 * to);
    };
    struct Case {
        int from, to;
    };
    // The first range starts in block 0 and ends five samples into block 2. The third holds just
    // the last sample of block 0, with its end on the next block, and the range from 100 to 100 is
    // a valid empty wave.
    for (Case c :
         {Case{10, 2 * 2048 + 5}, Case{3, 9}, Case{2047, 2048}, Case{100, 100}, Case{0, 3 * 2048 - 1}}) {
        CWave out;
        ASSERT_TRUE(in.MakeWave(At(in, c.from), At(in, c.to), out)) << c.from << ".." << c.to;
        EXPECT_EQ(WaveBytes(out), bytes(c.from, c.to)) << c.from << ".." << c.to;
        EXPECT_EQ(out.GetFormat().nBlockAlign, 2);
    }
    CWave out;
    EXPECT_FALSE(in.MakeWave(At(in, 50), At(in, 10), out)) << "an inverted range";
    CGuardedBufferVector other;
    // The other store is marked as ended, so an iterator on it has no reason to wait for a first
    // block.
    other.SetNoMoreBufferToAdd(true);
    // Both ends must belong to the store of this capture; an end from another store is refused.
    EXPECT_FALSE(in.MakeWave(At(in, 0), CGuardedBufferVectorIterator(&other), out));
}

TEST_F(CaptureTest, RangeIntoAVoiceWaveHoldsTheRangeAndSavesIt) {
    const std::vector<BYTE> source = Samples16(3 * 2048);
    RecordAll(in, source);
    COWave out;
    ASSERT_TRUE(in.MakeWave(At(in, 10), At(in, 4101), out));
    const std::vector<BYTE> expected(source.begin() + 2 * 10, source.begin() + 2 * 4101);
    EXPECT_EQ(WaveBytes(out), expected);
    // 4101 - 10 = 4091 mono samples, which are 8182 bytes; with the RIFF header the payload has
    // 8226.
    EXPECT_EQ(out.GetNumOWVWaveSamples(), 4091u);
    EXPECT_EQ(out.GetFileSize(), int(expected.size() + 44)) << "the payload is the RIFF image";
    // Without the voice header the saved file is the RIFF image alone.
    out.DisableHeader();
    CMemFile image;
    ASSERT_EQ(out.Save(&image), 1);
    EXPECT_EQ(image.GetLength(), 44 + expected.size());
}

TEST_F(CaptureTest, StereoRangesKeepWholeFramesInChannelOrder) {
    CWave stereo;
    stereo.BuildFormat(2, 22050, 16);
    CWaveIn capture(stereo.GetFormat(), CWaveDevice());
    // Sample k holds k: left samples are even, right samples odd.
    const std::vector<BYTE> source = Samples16(3 * 2048);
    RecordAll(capture, source);
    struct Case {
        int from, to;  // samples over both channels
        int firstFrame, endFrame;
    };
    // A range runs from the frame holding `from` up to, not including, the frame holding `to`.
    for (Case c : {Case{11, 2 * 2048 + 5, 5, 2048 + 2}, Case{3, 9, 1, 4}, Case{2047, 2048, 1023, 1024},
                   Case{4, 10, 2, 5}, Case{1, 1, 0, 0}, Case{0, 3 * 2048 - 1, 0, 3 * 1024 - 1}}) {
        COWave out;
        // The frame is the sample number divided by two and rounded down. Samples 11 to 4101
        // become frames 5 to 2050, which are bytes 20 to 8200 of the source, so a range that
        // starts on a right sample still begins with the left one.
        ASSERT_TRUE(capture.MakeWave(At(capture, c.from), At(capture, c.to), out)) << c.from << ".." << c.to;
        EXPECT_EQ(WaveBytes(out),
                  std::vector<BYTE>(source.begin() + 4 * c.firstFrame, source.begin() + 4 * c.endFrame))
            << c.from << ".." << c.to;
        EXPECT_EQ(out.GetFormat().nChannels, 2);
    }
}

TEST_F(CaptureTest, NothingOpen) {
    CWaveIn idle;
    EXPECT_EQ(idle.GetError(), "Unknown Error");
    // Stopping, pausing, continuing and closing count as done when no device is open, so cleanup
    // code can call them without a check.
    EXPECT_TRUE(idle.Stop());
    EXPECT_TRUE(idle.Pause());
    EXPECT_TRUE(idle.Continue());
    EXPECT_TRUE(idle.Close());
    EXPECT_EQ(idle.GetPosition(tsSamples), 0xFFFFFFFFu);
    EXPECT_FALSE(idle.Record(kBlock)) << "no device to queue on";
    EXPECT_NE(idle.GetError(), "Unknown Error");
    EXPECT_EQ(idle.GetBufferVector().GetNumBuffers(), 0u);
    // The failed Record leaves the store ended, so a reader that comes along later isn't kept
    // waiting for a block.
    EXPECT_TRUE(idle.GetBufferVector().NoMoreBufferToAdd());
}

TEST_F(CaptureTest, OpenTwiceKeepsTheDevice) {
    ASSERT_EQ(in.Open(), 0u);
    // A second Open succeeds without opening another device, and the count of open inputs stays at
    // 1.
    EXPECT_EQ(in.Open(), 0u);
    EXPECT_EQ(fake().OpenInputs(), 1);
    CWave wide;
    wide.BuildFormat(1, 22050, 24);
    CWaveIn odd(wide.GetFormat(), CWaveDevice());
    EXPECT_NE(odd.Open(), 0u) << "the device refuses the format";
    // Armed after the refused format, so that the failure is kept for the Open of busy, which must
    // pass the device's code on unchanged.
    fake().FailNextOpen(platform::kMmAllocated);
    CWaveIn busy(Mono16(), CWaveDevice());
    EXPECT_EQ(busy.Open(), DWORD(platform::kMmAllocated));
}

TEST_F(FakeAudioTest, DeviceQueries) {
    CWave mono = audiotest::MakePcmWave(1, 22050, 16, {});
    CWave wide = audiotest::MakePcmWave(1, 22050, 24, {});
    CWaveDevice mapper;
    // A default device is the wave mapper, whose identifier is -1 seen as an unsigned number.
    EXPECT_EQ(mapper.GetDevice(), 0xFFFFFFFFu);
    EXPECT_TRUE(mapper.IsInputFormat(mono));
    EXPECT_TRUE(mapper.IsOutputFormat(mono));
    EXPECT_FALSE(mapper.IsOutputFormat(wide));
    EXPECT_TRUE(mapper.CanChangePlaybackRate());
    EXPECT_FALSE(CWaveDevice(5).CanChangePlaybackRate()) << "no such device";

    fake().SetDeviceCounts(2, 3);
    EXPECT_EQ(CWaveInterface::GetWaveInCount(), 2u);
    EXPECT_EQ(CWaveInterface::GetWaveOutCount(), 3u);
    // Names are counted from 0, so index 2 is the last of the three outputs. An index out of range
    // gives an empty name.
    EXPECT_EQ(CWaveInterface::GetWaveOutName(2), "Fake Output 2");
    EXPECT_EQ(CWaveInterface::GetWaveInName(7), "");
    EXPECT_EQ(CWaveInterface::MostValuableDevice(), 0u) << "a tie goes to the first";
    fake().SetOutputSupport(1, 0xFF);
    fake().SetOutputSupport(2, 0xFF);
    // Outputs 1 and 2 now have equal support and beat output 0; the lower number wins the tie.
    EXPECT_EQ(CWaveInterface::MostValuableDevice(), 1u);
    fake().SetDeviceCounts(1, 0);
    // With no outputs the answer is 0 as well, so a result of 0 doesn't prove that a device
    // exists.
    EXPECT_EQ(CWaveInterface::MostValuableDevice(), 0u);
    EXPECT_FALSE(mapper.CanChangePlaybackRate());
}

// Uses the real-time fixture, because here the pace of the recording is tested and not its
// content.
class RealTimeCapture : public audiotest::RealTimeAudioTest {};

TEST_F(RealTimeCapture, OneSecondTakesASecond) {
    CWave format;
    format.BuildFormat(1, 22050, 16);
    CWaveDevice device;
    ASSERT_TRUE(device.IsInputFormat(format));
    CWaveIn in(format.GetFormat(), device);
    ASSERT_EQ(in.Open(), 0u) << in.GetError().GetString();
    // The clock starts after Open, so the time needed to open the device isn't counted.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(in.Record(4410));  // blocks of 100 ms
    // 22050 samples are exactly ten blocks of 2205, so the last one wanted arrives when a full
    // second has been recorded.
    EXPECT_EQ(ReadSamples(in.GetBufferVector(), 22050).size(), 22050u);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(in.Stop());
    EXPECT_TRUE(in.Close());
    // Data can't arrive much faster than it is recorded, so the lower limit is fixed. Only the
    // upper one is stretched for slow machines.
    EXPECT_GT(seconds, 0.9);
    EXPECT_LT(seconds, 1.8 * testsupport::TimeScale());
    const CWave wave = in.MakeWave();
    // GetNumSamples counts bytes, so it is halved for 16-bit mono. The block being filled when
    // Stop comes isn't part of the wave.
    EXPECT_EQ(wave.GetNumSamples() / 2, 22050u);
    EXPECT_EQ(wave.GetFormat().nChannels, 1);
    EXPECT_EQ(wave.GetFormat().wBitsPerSample, 16);
    EXPECT_EQ(wave.GetFormat().nSamplesPerSec, 22050u);
}
