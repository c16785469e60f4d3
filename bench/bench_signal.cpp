// Speed of the signal front end, as multiples of real time: seconds of audio
// processed per second of computing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/frontend/Enhance.h"
#include "engine/frontend/RationalResample.h"
#include "engine/frontend/SamplingRate.h"
#include "engine/frontend/SpeedChange.h"

namespace {

const int kRate = 22050;
const int kSeconds = 5;

// Five seconds of a vowel-like sound in noise.
const std::vector<short>& Recording() {
    static const std::vector<short> x = [] {
        // The fixed seed gives the same noise on each run, so results can be compared.
        std::mt19937 gen(1);
        std::uniform_real_distribution<double> noise(-500.0, 500.0);
        std::vector<short> v(kRate * kSeconds);
        for (size_t i = 0; i < v.size(); ++i) {
            const double t = double(i) / kRate;
            // The parts add up to at most 4000 + 2000 + 1000 + 500 = 7500, well inside the range
            // of a short.
            v[i] = short(4000 * std::sin(2 * std::numbers::pi * 140 * t) + 2000 * std::sin(2 * std::numbers::pi * 280 * t + 0.4) +
                         1000 * std::sin(2 * std::numbers::pi * 1200 * t) + noise(gen));
        }
        return v;
    }();
    return x;
}

void ReportRealTime(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Enhance(benchmark::State& state) {
    const auto& x = Recording();
    // The output has the input's length and is allocated once, outside the timed loop.
    std::vector<short> out(x.size());
    CEnhance enhance;
    for (auto _ : state) {
        enhance.DoEnhance(x.data(), x.size(), 1.0 / kRate, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_Enhance)->Unit(benchmark::kMillisecond);

void BM_AdjustSpeed(benchmark::State& state) {
    const auto& x = Recording();
    // Benchmark arguments are whole numbers, so the ratio is passed in percent: 75 means 0.75.
    const double ratio = double(state.range(0)) / 100.0;
    for (auto _ : state) {
        unsigned long n = 0;
        // The returned array belongs to the caller and is released with delete[]; n receives its
        // length.
        std::unique_ptr<short[]> out(AdjustSpeed(x.data(), x.size(), kRate, ratio, n));
        benchmark::DoNotOptimize(out.get());
    }
    ReportRealTime(state);
}
BENCHMARK(BM_AdjustSpeed)->Arg(50)->Arg(75)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_RationalHalving(benchmark::State& state) {
    const auto& x = Recording();
    // Converted to float beforehand, so the conversion is not part of the measured time.
    const std::vector<float> f(x.begin(), x.end());
    for (auto _ : state) {
        float* out = nullptr;
        unsigned n = 0;
        // Goes from 22050 to 11025 Hz. The function allocates the output and the caller frees it,
        // so both allocation and release are timed.
        ResampleByRationalFactors(f.data(), unsigned(f.size()), kRate, &out, &n, kRate / 2);
        delete[] out;
    }
    ReportRealTime(state);
}
BENCHMARK(BM_RationalHalving)->Unit(benchmark::kMillisecond);

// Modes: 0 fast, 1 small filter, 2 small filter interpolated, 3 large filter interpolated.
void BM_ConvertSamplingRate(benchmark::State& state) {
    const auto& x = Recording();
    const int mode = int(state.range(0));
    for (auto _ : state) {
        short* out = nullptr;
        int n = 0;
        // The mode becomes the last three flags: 0 gives false, true, false; 1 gives all false; 2
        // gives true, false, false; and 3 gives true, false, true. Going to 16000 Hz turns 110250
        // samples into about 80000.
        ConvertSamplingRate(x.data(), int(x.size()), kRate, out, n, 16000, 1, mode >= 2, mode == 0,
                            mode == 3);
        delete[] out;
    }
    ReportRealTime(state);
}
// DenseRange includes both ends, so modes 0, 1, 2 and 3 are run.
BENCHMARK(BM_ConvertSamplingRate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
