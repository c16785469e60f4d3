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

// seconds of speech-like sound: voiced stretches of 0.6 s with an F0 rising and falling between
// 110 and 220 Hz and three harmonics, separated by 0.2 s of quiet noise (fixed seed).
inline std::vector<short> SpeechLike(int seconds) {
    const int rate = static_cast<int>(kRate);
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> noise(-200.0, 200.0);
    std::vector<short> v(static_cast<size_t>(rate) * static_cast<size_t>(seconds));
    double phase = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = double(i) / rate;
        const double inStretch = std::fmod(t, 0.8);
        double value = noise(gen);
        if (inStretch < 0.6) {
            const double f0 = 165 + 55 * std::sin(2 * std::numbers::pi * t / 1.7);
            phase += 2 * std::numbers::pi * f0 / rate;
            value += 5000 * std::sin(phase) + 2500 * std::sin(2 * phase + 0.3) + 1200 * std::sin(5 * phase);
        }
        v[i] = short(value);
    }
    return v;
}

inline std::function<double(double)> Constant(double hz) {
    return [hz](double) { return hz; };
}

}  // namespace pitchtest
