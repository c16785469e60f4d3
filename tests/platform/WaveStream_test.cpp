#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/audio/AlsaAudio.h"
#include "platform/audio/FakeAudio.h"
#include "platform/audio/WaveStream.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/WaitCeiling.h"

using namespace platform;

namespace {

const PcmFormat kMono16{1, 1, 22050, 16};

std::vector<BYTE> Ramp(std::size_t n, BYTE start = 0) {
    std::vector<BYTE> bytes(n);
    std::iota(bytes.begin(), bytes.end(), start);
    return bytes;
}

class FakeDevice : public audiotest::FakeAudioTest {};

}  // namespace

TEST_F(FakeDevice, ChosenByEnvironment) {
    EXPECT_EQ(&Audio(), static_cast<AudioBackend*>(&fake()));
    unsetenv("KELO_AUDIO");
    EXPECT_EQ(&Audio(), static_cast<AudioBackend*>(&AlsaAudio::Instance()));
}

TEST_F(FakeDevice, CaptureFillsQueuedBlocksInOrder) {
    std::unique_ptr<WaveInStream> in;
    ASSERT_EQ(Audio().OpenInput(kWaveMapper, kMono16, in), kMmOk);
    std::vector<BYTE> a(8), b(8);
    WaveHeader ha, hb;
    ha.data = a.data(), ha.bufferLength = 8;
    hb.data = b.data(), hb.bufferLength = 8;
    EXPECT_EQ(in->Queue(ha), kMmUnprepared);
    ASSERT_EQ(in->Prepare(ha), kMmOk);
    ASSERT_EQ(in->Prepare(hb), kMmOk);
    ASSERT_EQ(in->Queue(ha), kMmOk);
    ASSERT_EQ(in->Queue(hb), kMmOk);
    EXPECT_EQ(in->Unprepare(ha), kMmStillPlaying);

    fake().SetCaptureSource(Ramp(12, 1));
    EXPECT_EQ(fake().Deliver(4), 0u) << "nothing moves before Start";
    ASSERT_EQ(in->Start(), kMmOk);
    ASSERT_TRUE(fake().WaitForCaptureRoom(0));
    EXPECT_EQ(fake().Deliver(10), 10u);
    EXPECT_TRUE(ha.IsDone());
    EXPECT_FALSE(hb.IsDone());
    EXPECT_EQ(a, Ramp(8, 1));
    EXPECT_EQ(in->CheckClose(), kMmStillPlaying);

    // Stop hands back the partly filled block; the source continues, then silence.
    EXPECT_EQ(in->Stop(), kMmOk);
    ASSERT_TRUE(hb.IsDone());
    EXPECT_EQ(hb.bytesRecorded, 2u);
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(b[1], 10);

    TimeRecord time;
    time.unit = kTimeSamples;
    in->GetPosition(time);
    EXPECT_EQ(time.u.sample, 5u);
    time.unit = kTimeSmpte;
    in->GetPosition(time);
    EXPECT_EQ(time.unit, UINT(kTimeBytes)) << "units not kept are answered in bytes";
    EXPECT_EQ(time.u.cb, 10u);
    EXPECT_EQ(in->Unprepare(ha), kMmOk);
    EXPECT_EQ(in->CheckClose(), kMmOk);
}

TEST_F(FakeDevice, PlaybackHandsBlocksBackOnceConsumed) {
    std::unique_ptr<WaveOutStream> out;
    ASSERT_EQ(Audio().OpenOutput(0, kMono16, out), kMmOk);
    std::vector<BYTE> first = Ramp(6, 10), second = Ramp(4, 50);
    WaveHeader h1, h2;
    h1.data = first.data(), h1.bufferLength = 6;
    h2.data = second.data(), h2.bufferLength = 4;
    h2.flags = kHeaderBeginLoop | kHeaderEndLoop;
    h2.loops = 2;
    for (WaveHeader* h : {&h1, &h2}) {
        ASSERT_EQ(out->Prepare(*h), kMmOk);
        ASSERT_EQ(out->Queue(*h), kMmOk);
    }
    EXPECT_EQ(fake().Consume(5), 5u);
    EXPECT_FALSE(h1.IsDone());
    ASSERT_EQ(out->Pause(), kMmOk);
    EXPECT_EQ(fake().Consume(100), 0u) << "a paused device plays nothing";
    ASSERT_EQ(out->Restart(), kMmOk);
    EXPECT_EQ(fake().Consume(100), 9u);
    EXPECT_TRUE(h1.IsDone() && h2.IsDone());

    std::vector<BYTE> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(fake().Played(), expected) << "the loop block plays twice";

    TimeRecord time;
    time.unit = kTimeMs;
    out->GetPosition(time);
    EXPECT_EQ(time.u.ms, 14u * 1000 / 44100);
}

TEST_F(FakeDevice, ResetHandsEverythingBack) {
    std::unique_ptr<WaveOutStream> out;
    ASSERT_EQ(Audio().OpenOutput(kWaveMapper, kMono16, out), kMmOk);
    std::vector<BYTE> data = Ramp(100);
    WaveHeader h;
    h.data = data.data(), h.bufferLength = 100;
    out->Prepare(h);
    out->Queue(h);
    fake().Consume(10);
    EXPECT_EQ(out->Reset(), kMmOk);
    EXPECT_TRUE(h.IsDone());
    EXPECT_FALSE(h.HasFlag(kHeaderInQueue));
    TimeRecord time;
    time.unit = kTimeBytes;
    out->GetPosition(time);
    EXPECT_EQ(time.u.cb, 0u);
    EXPECT_EQ(fake().Consume(100), 0u);
}

TEST_F(FakeDevice, DevicesAndFormats) {
    PcmFormat odd = kMono16;
    odd.bitsPerSample = 24;
    EXPECT_EQ(Audio().QueryFormat(false, kWaveMapper, odd), kMmBadFormat);
    EXPECT_EQ(Audio().QueryFormat(true, 0, kMono16), kMmOk);
    EXPECT_EQ(Audio().QueryFormat(true, 1, kMono16), kMmBadDevice);
    fake().FailNextOpen(kMmAllocated);
    std::unique_ptr<WaveInStream> in;
    EXPECT_EQ(Audio().OpenInput(0, kMono16, in), kMmAllocated);
    EXPECT_EQ(Audio().OpenInput(0, kMono16, in), kMmOk);
    fake().SetDeviceCounts(0, 0);
    EXPECT_EQ(Audio().QueryFormat(false, kWaveMapper, kMono16), kMmNoDriver);
    DeviceCaps caps;
    EXPECT_EQ(Audio().OutputCaps(0, caps), kMmBadDevice);

    CString text;
    EXPECT_TRUE(AudioErrorText(kMmBadFormat, text));
    EXPECT_FALSE(text.IsEmpty());
    EXPECT_FALSE(AudioErrorText(9999, text));
}

// Real time, against the test command's PulseAudio server with null devices.
class AlsaDevice : public audiotest::RealTimeAudioTest {};

TEST_F(AlsaDevice, DefaultDeviceComesFirst) {
    AudioBackend& alsa = AlsaAudio::Instance();
    ASSERT_GE(alsa.OutputCount(), 1u);
    DeviceCaps caps;
    ASSERT_EQ(alsa.OutputCaps(0, caps), kMmOk);
    EXPECT_FALSE(caps.name.IsEmpty());
    EXPECT_EQ(alsa.QueryFormat(false, kWaveMapper, kMono16), kMmOk);
    EXPECT_EQ(alsa.QueryFormat(true, kWaveMapper, kMono16), kMmOk);
    EXPECT_EQ(alsa.QueryFormat(false, alsa.OutputCount(), kMono16), kMmBadDevice);
}

TEST_F(AlsaDevice, PlaybackEndsWhenHeard) {
    std::unique_ptr<WaveOutStream> out;
    ASSERT_EQ(AlsaAudio::Instance().OpenOutput(kWaveMapper, kMono16, out), kMmOk);
    std::vector<BYTE> data(22050 / 2 * 2);  // half a second
    WaveHeader h;
    h.data = data.data(), h.bufferLength = DWORD(data.size());
    ASSERT_EQ(out->Prepare(h), kMmOk);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(out->Queue(h), kMmOk);
    ASSERT_TRUE(audiotest::WaitUntil([&] { return h.IsDone(); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(seconds, 0.4);
    EXPECT_LT(seconds, 1.5 * testsupport::TimeScale());
    TimeRecord time;
    time.unit = kTimeSamples;
    out->GetPosition(time);
    EXPECT_NEAR(double(time.u.sample), 11025.0, 1.0);
    EXPECT_EQ(out->Reset(), kMmOk);
}

TEST_F(AlsaDevice, CaptureFillsBlocksAtTheDeviceRate) {
    std::unique_ptr<WaveInStream> in;
    ASSERT_EQ(AlsaAudio::Instance().OpenInput(kWaveMapper, kMono16, in), kMmOk);
    std::vector<BYTE> data(4410);  // 100 ms
    WaveHeader h;
    h.data = data.data(), h.bufferLength = DWORD(data.size());
    ASSERT_EQ(in->Prepare(h), kMmOk);
    ASSERT_EQ(in->Queue(h), kMmOk);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(in->Start(), kMmOk);
    ASSERT_TRUE(audiotest::WaitUntil([&] { return h.IsDone(); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(h.bytesRecorded, 4410u);
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, 1.0 * testsupport::TimeScale());
    EXPECT_EQ(in->Stop(), kMmOk);
    EXPECT_EQ(in->Reset(), kMmOk);
}

// An owner that queues its next block late (a busy machine) loses nothing: until a block has
// room the device keeps what it hears, and the next block starts where the last one ended.
TEST_F(AlsaDevice, CaptureWaitsForTheOwnersNextBlock) {
    std::unique_ptr<WaveInStream> in;
    ASSERT_EQ(AlsaAudio::Instance().OpenInput(kWaveMapper, kMono16, in), kMmOk);
    std::vector<BYTE> first(4410), second(4410);  // 100 ms each
    WaveHeader a, b;
    a.data = first.data(), a.bufferLength = DWORD(first.size());
    b.data = second.data(), b.bufferLength = DWORD(second.size());
    ASSERT_EQ(in->Prepare(a), kMmOk);
    ASSERT_EQ(in->Queue(a), kMmOk);
    ASSERT_EQ(in->Start(), kMmOk);
    ASSERT_TRUE(audiotest::WaitUntil([&] { return a.IsDone(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no block queued meanwhile
    ASSERT_EQ(in->Prepare(b), kMmOk);
    ASSERT_EQ(in->Queue(b), kMmOk);
    ASSERT_TRUE(audiotest::WaitUntil([&] { return b.IsDone(); }));
    // Every byte taken from the device went into a block.
    TimeRecord time;
    time.unit = kTimeBytes;
    ASSERT_EQ(in->GetPosition(time), kMmOk);
    EXPECT_EQ(time.u.cb, a.bytesRecorded + b.bytesRecorded);
    EXPECT_EQ(b.bytesRecorded, 4410u);
    EXPECT_EQ(in->Stop(), kMmOk);
    EXPECT_EQ(in->Reset(), kMmOk);
}
