// Synthetic signals and measures for the signal-processing tests.
#pragma once

#include <cstddef>
#include <vector>

namespace sigtest {

// amplitude * sin(2 pi f t + phase), count samples at rate.
std::vector<short> Tone(double hz, int count, double rate, double amplitude, double phase = 0.0);

// Passes x through a two-pole resonator at hz with the given bandwidth (Hz), in place.
void Resonate(std::vector<double>& x, double hz, double bandwidthHz, double rate);

// Uniform white noise of the given peak, from a fixed seed.
std::vector<short> Noise(int count, double peak, unsigned seed = 1);

// Amplitude of the component at hz in x[start, start + count), by correlation
// with a sine and a cosine (count should hold whole periods or many of them).
double Amplitude(const std::vector<short>& x, double hz, double rate, size_t start = 0, size_t count = 0);

// Root mean square of x[start, start + count).
double Rms(const std::vector<short>& x, size_t start = 0, size_t count = 0);

// Pitch in Hz of x[start, start + count) by the highest normalised
// autocorrelation between lags for maxHz and minHz.
double AutocorrelationPitch(const std::vector<short>& x, double rate, size_t start, size_t count,
                            double minHz = 60.0, double maxHz = 1000.0);

}  // namespace sigtest
