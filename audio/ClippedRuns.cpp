/*
 * Counts bursts of clipping in one pass, keeping only the last clipped index and a continuation
 * count.
 */
#include "audio/ClippedRuns.h"

namespace {

constexpr int kContinuationsPerRun = 7;

}  // namespace

int CountClippedRuns(const short* samples, std::size_t numSamples) {
    if (samples == nullptr) return 0;
    int runs = 0;
    int continuations = 0;
    std::size_t previous = 0;
    for (std::size_t i = 0; i < numSamples; ++i) {
        if (samples[i] < kClippedSampleLevel && samples[i] > -kClippedSampleLevel) continue;
        // As previous starts at 0, clipped samples 1 to 7 alone already make one run.
        continuations = i == previous + 1 ? continuations + 1 : 0;
        previous = i;
        if (continuations == kContinuationsPerRun) {
            ++runs;
            continuations = 0;
        }
    }
    return runs;
}
