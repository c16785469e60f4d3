// Speed of scoring one frame against one emitting state (the inner loop of
// alignment): 39 features, 1, 4 and 8 mixtures, reported as evaluations per
// second on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/HMMState.h"

namespace {

constexpr int kFeatures = 39;
constexpr int kFrames = 1024;

// Writes the state in the text form LoadFromFile reads, so the benchmark needs no model file. The
// mixtures get equal shares as natural logs: with 4 mixtures each weight is log(0.25), about
// -1.386.
std::string StateText(int mixtures) {
    std::ostringstream s;
    s << "<NUMMIXES> " << mixtures << "\n";
    for (int m = 0; m < mixtures; ++m) {
        s << "<MIXTURE> " << m + 1 << " " << std::log(1.0 / mixtures) << "\n<MEAN> " << kFeatures << "\n";
        for (int d = 0; d < kFeatures; ++d) s << " " << std::sin(d * 0.7 + m);
        s << "\n<VARIANCE> " << kFeatures << "\n";
        // The cosine keeps each variance between 0.1 and 0.9, so none reaches zero.
        for (int d = 0; d < kFeatures; ++d) s << " " << 0.5 + 0.4 * std::cos(d * 1.3 + m);
        s << "\n<GCONST> " << 40.0 + m << "\n";
    }
    return s.str();
}

void BM_GetEmittingLogProb(benchmark::State& state) {
    const int mixtures = static_cast<int>(state.range(0));
    CHMMState hmmState;
    std::istringstream in(StateText(mixtures));
    if (hmmState.LoadFromFile(in) != 0) {
        state.SkipWithError("state did not load");
        return;
    }
    std::vector<float> frames(static_cast<size_t>(kFrames) * kFeatures);
    // A fixed formula gives the same features, within -2 to 2, on each run.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<float>(std::sin(i * 0.37) * 2.0);

    size_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hmmState.GetEmittingLogProb(&frames[frame * kFeatures]));
        // Wraps from frame 1023 to 0, so the pointer stays inside the 1024 * 39 floats and
        // successive calls score different frames.
        frame = (frame + 1) % kFrames;
    }
    state.counters["evals_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetEmittingLogProb)->Arg(1)->Arg(4)->Arg(8);

}  // namespace
