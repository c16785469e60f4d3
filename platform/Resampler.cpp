#include "platform/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <vector>

#include "platform/Saturate.h"

namespace {

const int kTimeBits = 15;  // fractional bits of the time
const int64_t kTimeOne = int64_t{1} << kTimeBits;
const int kPhaseBits = 8;   // table entries per zero crossing: 2^kPhaseBits
const int kStepBits = 8;    // fractional bits of the table step
const int kCoeffBits = 14;  // the table's coefficients: 1.0 is 2^kCoeffBits
const int kSmallZeroCrossings = 13;
const int kLargeZeroCrossings = 65;

// One wing of a Kaiser-windowed sinc, with the differences of neighbouring
// entries for interpolation.
struct FilterTable {
    int zeroCrossings;
    std::vector<int32_t> coeff;
    std::vector<int32_t> delta;
};

double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

FilterTable MakeTable(int zeroCrossings, double rolloff, double beta) {
    FilterTable t;
    t.zeroCrossings = zeroCrossings;
    const int n = zeroCrossings << kPhaseBits;
    t.coeff.resize(n + 1);
    t.delta.resize(n + 1);
    const double i0beta = BesselI0(beta);
    for (int i = 0; i <= n; ++i) {
        const double x = double(i) / (1 << kPhaseBits);  // in zero crossings
        const double s = (i == 0) ? 1.0 : std::sin(std::numbers::pi * rolloff * x) / (std::numbers::pi * rolloff * x);
        const double r = x / zeroCrossings;
        const double w = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0beta;
        t.coeff[i] = int32_t(std::lround(rolloff * s * w * (1 << kCoeffBits)));
    }
    t.coeff[n] = 0;
    for (int i = 0; i < n; ++i) t.delta[i] = t.coeff[i + 1] - t.coeff[i];
    t.delta[n] = 0;
    return t;
}

const FilterTable& Table(bool large) {
    static std::once_flag once;
    static FilterTable small, big;
    std::call_once(once, [] {
        small = MakeTable(kSmallZeroCrossings, 0.90, 6.0);
        big = MakeTable(kLargeZeroCrossings, 0.95, 8.0);
    });
    return large ? big : small;
}

// One wing of the filter sum: input samples from index k stepping by dir,
// at distances (in Q15 input samples) starting at dist and growing by kTimeOne.
int64_t Wing(const FilterTable& t, const short* in, int inCount, int64_t k, int dir, int64_t dist,
             int64_t stepQ8, bool interpolate) {
    const int64_t last = int64_t(t.zeroCrossings) << kPhaseBits;
    int64_t acc = 0;
    for (;; k += dir, dist += kTimeOne) {
        const int64_t pos = dist * stepQ8;  // table position, Q(kTimeBits + kStepBits)
        const int64_t index = pos >> (kTimeBits + kStepBits);
        if (index >= last) break;
        if (k < 0 || k >= inCount) break;  // beyond the input: zeros
        int64_t c = t.coeff[size_t(index)];
        if (interpolate) {
            const int64_t frac = (pos >> kStepBits) & (kTimeOne - 1);
            c += (t.delta[size_t(index)] * frac) >> kTimeBits;
        }
        acc += c * in[k];
    }
    return acc;
}

}  // namespace

namespace platform {

int ResampleBandLimited(double factor, const short* in, int inCount, short* out, int outCount, int channels,
                        bool interpolateFilter, bool fast, bool largeFilter) {
    if (in == nullptr || out == nullptr || inCount < 0 || outCount < 0 || channels != 1) return -1;
    if (!(factor >= 1.0 / 256.0 && factor <= 256.0)) return -1;
    // Each output's time is taken from its index, so the rounding of the step never accumulates.
    const double step = double(kTimeOne) / factor;
    const int64_t end = int64_t(inCount) << kTimeBits;
    int produced = 0;
    int64_t time = 0;
    if (fast) {
        for (; produced < outCount && time < end; ++produced, time = std::llround(produced * step)) {
            const int64_t i = time >> kTimeBits;
            const int64_t frac = time & (kTimeOne - 1);
            const int64_t a = in[i];
            const int64_t b = (i + 1 < inCount) ? in[i + 1] : 0;
            out[produced] = SaturateToShort(static_cast<double>(a + (((b - a) * frac + (kTimeOne >> 1)) >> kTimeBits)));
        }
    } else {
        const FilterTable& t = Table(largeFilter);
        // Down-sampling widens the filter to the output's band and scales its gain.
        const double scale = factor < 1.0 ? factor : 1.0;
        const int64_t stepQ8 = std::llround(scale * (1 << kPhaseBits) * (1 << kStepBits));
        const int64_t gainQ15 = std::llround(scale * kTimeOne);
        for (; produced < outCount && time < end; ++produced, time = std::llround(produced * step)) {
            const int64_t i = time >> kTimeBits;
            const int64_t frac = time & (kTimeOne - 1);
            int64_t acc = Wing(t, in, inCount, i, -1, frac, stepQ8, interpolateFilter);
            acc += Wing(t, in, inCount, i + 1, +1, kTimeOne - frac, stepQ8, interpolateFilter);
            const int shift = kCoeffBits + kTimeBits;
            out[produced] = SaturateToShort(static_cast<double>((acc * gainQ15 + (int64_t{1} << (shift - 1))) >> shift));
        }
    }
    for (int j = produced; j < outCount; ++j) out[j] = 0;
    return produced;
}

}  // namespace platform
