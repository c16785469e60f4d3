// Speed of the pitch trackers and the intonation fit. x_realtime is seconds of
// audio per second of computing; cpu_per_audio_sec its inverse (the tracker's
// aim is about 0.0015 on one core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/prosody/PraAutoCorrPDA.h"

namespace {

constexpr int kRate = 22050;
constexpr int kSeconds = 10;

// Ten seconds of speech-like sound: voiced stretches of 0.6 s with a falling and rising F0
// between 110 and 220 Hz, separated by 0.2 s of quiet noise.
const std::vector<short>& Recording() {
    static const std::vector<short> x = [] {
        std::mt19937 gen(1);
        std::uniform_real_distribution<double> noise(-200.0, 200.0);
        std::vector<short> v(kRate * kSeconds);
        double phase = 0.0;
        for (size_t i = 0; i < v.size(); ++i) {
            const double t = double(i) / kRate;
            const double inStretch = std::fmod(t, 0.8);
            double value = noise(gen);
            if (inStretch < 0.6) {
                const double f0 = 165 + 55 * std::sin(2 * std::numbers::pi * t / 1.7);
                phase += 2 * std::numbers::pi * f0 / kRate;
                value +=
                    5000 * std::sin(phase) + 2500 * std::sin(2 * phase + 0.3) + 1200 * std::sin(5 * phase);
            }
            v[i] = short(value);
        }
        return v;
    }();
    return x;
}

void ReportRealTime(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cpu_per_audio_sec"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AutocorrelationTracker(benchmark::State& state) {
    const auto& x = Recording();
    CPraAutoCorrPDA pda;
    for (auto _ : state) {
        std::unique_ptr<CPraPitch> track(
            pda.Sound_to_Pitch(x.data(), long(x.size()), 1.0 / kRate, 0, 75, 450));
        benchmark::DoNotOptimize(track.get());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_AutocorrelationTracker)->Unit(benchmark::kMillisecond);

}  // namespace
