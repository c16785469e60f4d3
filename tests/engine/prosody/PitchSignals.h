// Test-made voiced signals of known F0 for the pitch trackers.
#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace pitchtest {

inline constexpr double kRate = 22050.0;

enum class Source { Pulses, Sawtooth };

// count samples whose F0 at time t (seconds) is f0(t); jitter is the relative spread of each
// period (0.01 = +-1%, uniform, fixed seed). Pulses pass through two resonances (600 and
// 1,300 Hz) so that they look like a vowel; the sawtooth is left as it is.
inline std::vector<short> Voiced(Source source, const std::function<double(double)>& f0, int count,
                                 double jitter = 0.0, double amplitude = 8000.0, double dc = 0.0) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    std::vector<double> raw(static_cast<size_t>(count), 0.0);
    double phase = 0.0, periodScale = 1.0 + jitter * spread(random);
    bool pulse = true;
    for (int k = 0; k < count; ++k) {
        const double hz = f0(k / kRate);
        raw[static_cast<size_t>(k)] = source == Source::Sawtooth ? 2.0 * phase - 1.0 : (pulse ? 1.0 : 0.0);
        phase += hz / kRate / periodScale;
        pulse = phase >= 1.0;
        if (pulse) {
            phase -= 1.0;
            periodScale = 1.0 + jitter * spread(random);
        }
    }
    if (source == Source::Pulses) {
        for (double formantHz : {600.0, 1300.0}) {
            const double radius = std::exp(-std::numbers::pi * 100.0 / kRate);
            const double a1 = 2 * radius * std::cos(2 * std::numbers::pi * formantHz / kRate),
                         a2 = -radius * radius;
            double y1 = 0, y2 = 0;
            for (double& x : raw) {
                const double y = x + a1 * y1 + a2 * y2;
                y2 = y1;
                y1 = y;
                x = y;
            }
        }
    }
    double peak = 0;
    for (double x : raw) peak = std::max(peak, std::fabs(x));
    std::vector<short> out(raw.size());
    for (size_t k = 0; k < raw.size(); ++k)
        out[k] = static_cast<short>(std::lround(raw[k] / peak * amplitude + dc));
    return out;
}

inline std::function<double(double)> Constant(double hz) {
    return [hz](double) { return hz; };
}

}  // namespace pitchtest
