// Storing a computed value as a 16-bit sample: truncated toward zero and held
// at the 16-bit limits instead of wrapping around (NaN gives 0). The one
// saturator of the system: filters, enhancement, volume, speed change,
// resampling and pitch values all store through it.
#pragma once

#include <cmath>

inline short SaturateToShort(double v) {
    if (!(v > -32768.0)) return std::isnan(v) ? 0 : -32768;
    if (v >= 32767.0) return 32767;
    return static_cast<short>(v);  // truncates toward zero
}
