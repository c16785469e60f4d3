// Clipped-sample runs of 16-bit PCM, the measure of a crackling recording. A sample at or beyond
// +-30,000 whose index follows the previous clipped sample's (index 0 before the first) continues a
// run; every seventh continuation counts one run and starts the count again, so 8 clipped samples
// in a row are one run and 15 are two. A gap of one unclipped sample ends a run.
#pragma once

#include <cstddef>

inline constexpr int kClippedSampleLevel = 30000;

// 0 without samples.
int CountClippedRuns(const short* samples, std::size_t numSamples);
