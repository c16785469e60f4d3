// Storing a computed sample as 16 bits: truncated toward zero and held at the
// 16-bit limits instead of wrapping around.
#pragma once

#include <cmath>

inline short SaturateToShort(double v) {
    if (!(v > -32768.0)) return std::isnan(v) ? 0 : -32768;
    if (v >= 32767.0) return 32767;
    return static_cast<short>(v);  // truncates toward zero
}
