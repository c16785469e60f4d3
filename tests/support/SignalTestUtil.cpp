/*
 * Generates 16-bit test signals and measures them by direct summation. Amplitude, Rms and
 * AutocorrelationPitch first clip the requested range with Span, then work on the samples from
 * start on; Resonate filters a buffer of doubles in place.
 */
#include "tests/support/SignalTestUtil.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace sigtest {

namespace {

// Gives the number of samples usable from start: 0 when start is past the end, the whole rest when
// count is 0. With 100 samples, start 90 and count 20 give 10.
size_t Span(const std::vector<short>& x, size_t start, size_t count) {
    if (start >= x.size()) return 0;
    return (count == 0 || start + count > x.size()) ? x.size() - start : count;
}
}  // namespace

void Resonate(std::vector<double>& x, double hz, double bandwidthHz, double rate) {
    // The bandwidth sets the pole radius r, which stays below 1 for a positive bandwidth so that
    // the ringing dies away: 100 Hz at a rate of 16000 gives about 0.98.
    const double r = std::exp(-std::numbers::pi * bandwidthHz / rate), c = 2.0 * r * std::cos(2.0 * std::numbers::pi * hz / rate);
    double y1 = 0.0, y2 = 0.0;
    for (double& v : x) {
        const double y = v + c * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        v = y;
    }
}

std::vector<short> Tone(double hz, int count, double rate, double amplitude, double phase) {
    std::vector<short> x(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        x[i] = short(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate + phase)));
    return x;
}

std::vector<short> Noise(int count, double peak, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-peak, peak);
    std::vector<short> x(std::max(count, 0));
    for (short& v : x) v = short(std::lround(dist(gen)));
    return x;
}

double Amplitude(const std::vector<short>& x, double hz, double rate, size_t start, size_t count) {
    const size_t n = Span(x, start, count);
    if (n == 0) return 0.0;
    double s = 0.0, c = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * hz * double(i) / rate;
        s += x[start + i] * std::sin(a);
        c += x[start + i] * std::cos(a);
    }
    // Over whole periods a sine times itself averages half its amplitude, hence the factor 2;
    // hypot joins both parts so that the phase doesn't matter.
    return 2.0 * std::hypot(s, c) / double(n);
}

double Rms(const std::vector<short>& x, size_t start, size_t count) {
    const size_t n = Span(x, start, count);
    if (n == 0) return 0.0;
    double e = 0.0;
    for (size_t i = 0; i < n; ++i) e += double(x[start + i]) * x[start + i];
    return std::sqrt(e / double(n));
}

double AutocorrelationPitch(const std::vector<short>& x, double rate, size_t start, size_t count,
                            double minHz, double maxHz) {
    const size_t n = Span(x, start, count);
    // Short lags belong to high pitches: at 16000, limits of 60 and 1000 Hz give lags 16 to 266.
    const int lagMin = int(rate / maxHz), lagMax = int(rate / minHz);
    std::vector<double> norm;
    for (int lag = lagMin; lag <= lagMax && size_t(lag) < n; ++lag) {
        double r = 0.0, e0 = 0.0, e1 = 0.0;
        for (size_t i = 0; i + lag < n; ++i) {
            const double a = x[start + i], b = x[start + i + lag];
            r += a * b;
            e0 += a * a;
            e1 += b * b;
        }
        // Dividing by both energies makes the score independent of loudness; a part without energy
        // scores 0 instead of dividing by zero.
        norm.push_back((e0 > 0 && e1 > 0) ? r / std::sqrt(e0 * e1) : 0.0);
    }
    if (norm.size() < 3) return 0.0;
    const double best = *std::max_element(norm.begin(), norm.end());
    // The first peak nearly as high as the highest: multiples of the period are not the pitch.
    int bestLag = 0;
    // The end lags are skipped because a peak needs both neighbours. For 200 Hz at 16000, lags 80
    // and 160 score alike; the scan meets 80 first, and 16000 / 80 gives 200.
    for (size_t i = 1; i + 1 < norm.size(); ++i) {
        if (norm[i] >= 0.9 * best && norm[i] >= norm[i - 1] && norm[i] >= norm[i + 1]) {
            bestLag = lagMin + int(i);
            break;
        }
    }
    if (bestLag == 0) return 0.0;
    return rate / bestLag;
}

}  // namespace sigtest
