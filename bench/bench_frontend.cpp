// Speed of the MFCC front end over 10 s of a speech-like recording at the standard frame
// definition (22,050 Hz, window 551, step 220), on one core, as a multiple of real time.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/engine/frontend/FrontEndFixture.h"

namespace {

void BM_FrontEndTenSeconds(benchmark::State& state) {
    constexpr double kSeconds = 10.0;
    const std::vector<short> signal = SpeechLikeSignal(static_cast<std::size_t>(22050 * kSeconds), 5);
    CSignalProcessingOption options;
    options.normalizeLogEnergy = state.range(0) != 0;
    options.normalizeCepstralMean = state.range(0) != 0;
    options.zeroSampleMean = state.range(0) != 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        std::vector<float> rows = CodeRecording(signal, options);
        frames = rows.size() / 39;
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FrontEndTenSeconds)->Arg(0)->Arg(1)->ArgName("all_options")->Unit(benchmark::kMillisecond);

}  // namespace
