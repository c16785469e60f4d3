// The Hamming window of the engine's analyses (MFCC coding, prediction,
// spectral moments): one formula for all of them.
#pragma once

#include <cmath>
#include <numbers>

// The weight of sample i (0 to n - 1) of an n-sample window:
// 0.54 - 0.46 cos(2 pi i / (n - 1)); a one-sample window weighs 0.08.
inline double HammingWeight(int i, int n) {
    if (n < 2) return 0.08;
    return 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
}
