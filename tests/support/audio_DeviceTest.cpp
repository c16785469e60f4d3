/*
 * Switches the audio layer to the fake device or away from it through the KELO_AUDIO environment
 * variable, and gives tests shell output, volume readings, polling and wave bytes. The fake device
 * is one shared instance, so its state is restored both before and after a test. Samples16 makes
 * bytes that MakePcmWave puts into a wave and WaveBytes copies out again.
 */
#include "tests/support/audio_DeviceTest.h"

#include "tests/support/WaitCeiling.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace audiotest {

void FakeAudioTest::SetUp() {
    setenv("KELO_AUDIO", "fake", 1);
    fake().Restore();
}

void FakeAudioTest::TearDown() {
    fake().Restore();
    unsetenv("KELO_AUDIO");
}

void RealTimeAudioTest::SetUp() {
    unsetenv("KELO_AUDIO");
    if (!std::getenv("KELO_TEST_PULSE")) GTEST_SKIP() << "no PulseAudio test server (KELO_TEST_PULSE)";
}

std::string CommandOutput(const char* command) {
    std::string out;
    if (FILE* pipe = ::popen(command, "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

long PulseVolume(bool capture) {
    // "Volume: mono: 32767 /  50% / -18.06 dB" (or "front-left: ..." per channel).
    const std::string out = CommandOutput(capture ? "pactl get-source-volume @DEFAULT_SOURCE@ 2>/dev/null"
                                                  : "pactl get-sink-volume @DEFAULT_SINK@ 2>/dev/null");
    const auto volume = out.find("Volume:");
    if (volume == std::string::npos) return -1;
    // Starting at volume + 7 skips the seven characters of "Volume:", so the colon found is the
    // one after the channel name; for "Volume: mono: 32767 /" strtol then reads 32767.
    const auto channel = out.find(':', volume + 7);
    if (channel == std::string::npos) return -1;
    char* end = nullptr;
    const long value = std::strtol(out.c_str() + channel + 1, &end, 10);
    // An end pointer that has not moved means no digits were read, which tells a missing number
    // from a real volume of 0.
    return end == out.c_str() + channel + 1 ? -1 : value;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitCeiling(int(limit.count()));
    // The condition is asked before the clock, so one that already holds succeeds without
    // sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<BYTE> Samples16(std::size_t count, int first, int step) {
    std::vector<BYTE> bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast wraps modulo 65536: -2 becomes 0xFFFE, stored as FE FF.
        const auto v = static_cast<std::uint16_t>(first + int(i) * step);
        bytes[2 * i] = BYTE(v & 0xFF);
        bytes[2 * i + 1] = BYTE(v >> 8);
    }
    return bytes;
}

CWave MakePcmWave(WORD channels, DWORD rate, WORD bits, const std::vector<BYTE>& bytes) {
    CWave wave;
    wave.BuildFormat(channels, rate, bits);
    wave.SetBufferBytes(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()), true);
    return wave;
}

std::vector<BYTE> WaveBytes(const CWave& wave) {
    const BYTE* p = wave.GetBuffer();
    return p ? std::vector<BYTE>(p, p + wave.GetBufferSize()) : std::vector<BYTE>();
}

}  // namespace audiotest
