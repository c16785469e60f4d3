// MP3 encoding and decoding speed of the format converter, as multiples of
// real time (seconds of audio handled per second of work).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/VoiceMP3.h"
#include "audio/VoiceWave.h"

namespace {

constexpr DWORD kRate = 22050;
constexpr double kSeconds = 10.0;

// A speech-like test signal: a few harmonics under a slow amplitude swell.
void FillWave(COWave& wave, int channels) {
    // 22050 * 10 gives 220500 frames, which is 441000 bytes in mono and 882000 in stereo.
    const DWORD frames = static_cast<DWORD>(kRate * kSeconds);
    std::vector<BYTE> bytes(static_cast<size_t>(frames) * 2 * channels);
    for (DWORD i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // The swell runs from 0.2 to 1.0 three times a second and the harmonics add up to at most
        // 1.75, so the peak stays below 6000 * 1.75 = 10500 and fits 16 bits.
        const double v = 6000 * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t)) *
                         (std::sin(2 * std::numbers::pi * 180 * t) + 0.5 * std::sin(2 * std::numbers::pi * 360 * t) +
                          0.25 * std::sin(2 * std::numbers::pi * 1100 * t));
        const auto s = static_cast<int16_t>(v);
        for (int c = 0; c < channels; ++c) {
            // Samples are interleaved, low byte first: in stereo, frame 1 of channel 1 starts at
            // byte (1 * 2 + 1) * 2 = 6.
            bytes[(size_t(i) * channels + c) * 2] = static_cast<BYTE>(s);
            bytes[(size_t(i) * channels + c) * 2 + 1] = static_cast<BYTE>(static_cast<uint16_t>(s) >> 8);
        }
    }
    wave.BuildFormat(static_cast<WORD>(channels), kRate, 16);
    wave.SetBufferFrames(bytes.data(), frames, true);
}

void SetRealtime(benchmark::State& state) {
    // Each iteration handles 10 s of audio, so 20 iterations in one second of work report 200.
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Mp3Encode(benchmark::State& state) {
    COWave wave;
    FillWave(wave, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new target for each pass, so no encoded data is carried over from the one before.
        COMP3 mp3;
        if (wave.ConvertFormat(&mp3) != 1) state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(mp3.GetMP3DataBufferSize());
    }
    SetRealtime(state);
}

void BM_Mp3Decode(benchmark::State& state) {
    COWave wave;
    FillWave(wave, static_cast<int>(state.range(0)));
    COMP3 mp3;
    // Encoding happens once, ahead of the timed loop, so only decoding is measured.
    if (wave.ConvertFormat(&mp3) != 1) state.SkipWithError("encoding failed");
    for (auto _ : state) {
        COWave decoded;
        if (mp3.ConvertFormat(&decoded) != 1) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded.GetBufferSize());
    }
    SetRealtime(state);
}

}  // namespace

// The argument is the number of channels: 1 for mono, 2 for stereo.
BENCHMARK(BM_Mp3Encode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp3Decode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
