// Helpers for the tests of capture and playback: a fixture that switches the
// audio layer to the fake device, a fixture for the real-time tests against
// the test command's PulseAudio null devices, and small wave builders.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "audio/Wave.h"
#include "platform/audio/FakeAudio.h"

namespace audiotest {

// The audio layer runs on the fake device for the test's duration.
class FakeAudioTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static platform::FakeAudio& fake() { return platform::FakeAudio::Instance(); }
};

// Skips unless the PulseAudio test server runs (KELO_TEST_PULSE); uses ALSA.
class RealTimeAudioTest : public ::testing::Test {
protected:
    void SetUp() override;
};

// The standard output of one of the test's own fixed shell commands.
std::string CommandOutput(const char* command);

// The raw volume (0..65536 is 0..100 %) of the first channel of the default
// PulseAudio sink (playback) or source (capture), as pactl reports it; -1
// when pactl gives none.
long PulseVolume(bool capture);

// Polls a condition that a device worker makes true, as the program's timers
// do; false when it does not hold within testsupport::WaitCeiling(limit).
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

// 16-bit little-endian bytes of the samples first, first + step, ... (wrapping).
std::vector<BYTE> Samples16(std::size_t count, int first = 0, int step = 1);

// A PCM wave holding the bytes.
CWave MakePcmWave(WORD channels, DWORD rate, WORD bits, const std::vector<BYTE>& bytes);

std::vector<BYTE> WaveBytes(const CWave& wave);

}  // namespace audiotest
