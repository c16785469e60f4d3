/*
 * Cleans a 16-bit recording in two passes over half-overlapping Hann-windowed frames. The first
 * pass finds a noise magnitude for each frequency bin; the second scales each bin down by its
 * share of noise and adds the inverse transforms back together. Both passes step through the same
 * frames, so the noise is known for the whole recording before any sample is changed. A recording
 * no longer than one frame comes out as a plain copy.
 */
#include "engine/frontend/Enhance.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/frontend/FFT.h"
#include "platform/Saturate.h"

namespace {

const double kGainFloor = 0.02;

// spectrum = FFT of x[0..N) times the window.
void WindowedSpectrum(const short* x, const std::vector<double>& window, std::vector<double>& frame,
                      std::vector<double>& spectrum) {
    const int n = int(window.size());
    for (int i = 0; i < n; ++i) frame[i] = x[i] * window[i];
    ForwardRealFFT(frame.data(), spectrum.data(), n);
}

}  // namespace

int CEnhance::DoEnhance(const short* in, unsigned long n, double period, short* out) {
    if (n == 0 || in == nullptr || out == nullptr) return 0;
    if (in != out) std::copy(in, in + n, out);
    // Without subtraction (or without a usable sample period) the recording passes unchanged.
    if (!m_subtract || !(period > 0.0) || !std::isfinite(period)) return 0;

    // Whole samples in 30 ms: the frame doubles only while it is shorter than that count.
    const double samplesIn30ms = std::floor(0.03 / period);
    // At 16000 Hz 30 ms is about 480 samples, so N becomes 512; at 8000 Hz about 240 samples keep
    // it at 256.
    int N = 256;
    while (N < 1024 && N < samplesIn30ms) N *= 2;
    const int H = N / 2;
    if (n <= static_cast<unsigned long>(N)) return 0;  // no whole frame to process

    std::vector<short> x(in, in + n);
    std::vector<short> acc(N, 0);
    std::vector<double> window(N), frame(N), power(N), smooth(N), noise(N), spectrum(2 * N);
    for (int i = 0; i < N; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (N - 1));
    const double lambdaNoise = std::exp(-H * period / 0.1);
    const double lambdaGain = std::exp(-H * period / 0.04);

    // Noise estimate: the minimum of the smoothed power over all processed frames.
    bool first = true;
    for (unsigned long s = 0; s + N < n; s += H) {
        WindowedSpectrum(x.data() + s, window, frame, spectrum);
        for (int k = 0; k < N; ++k) {
            const double p = spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1];
            if (first) {
                smooth[k] = noise[k] = p;
            } else {
                smooth[k] = lambdaNoise * smooth[k] + (1.0 - lambdaNoise) * p;
                noise[k] = std::min(noise[k], smooth[k]);
            }
        }
        first = false;
    }
    // The first pass tracked power; the second compares magnitudes, hence the root.
    for (int k = 0; k < N; ++k) noise[k] = std::sqrt(noise[k]);

    // Subtraction and overlap-add.
    first = true;
    unsigned long s = 0;
    for (; s + N < n; s += H) {
        WindowedSpectrum(x.data() + s, window, frame, spectrum);
        for (int k = 0; k < N; ++k) {
            const double mag = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
            smooth[k] = first ? mag : lambdaGain * smooth[k] + (1.0 - lambdaGain) * mag;
            double gain = kGainFloor;
            // A silent bin would divide by zero, so it keeps the floor. With smooth 100, noise 50
            // and degree 100 the gain is 0.5.
            if (smooth[k] > 0.0)
                gain = std::max(kGainFloor, (smooth[k] - noise[k] * m_degree / 100.0) / smooth[k]);
            spectrum[2 * k] *= gain;
            spectrum[2 * k + 1] *= gain;
        }
        first = false;
        InverseRealFFT(frame.data(), spectrum.data(), N);
        for (int i = 0; i < N; ++i) acc[i] = SaturateToShort(double(acc[i]) + frame[i]);
        // Overwriting x here is harmless to later frames: the next one starts at s + H. Samples
        // that no step reaches keep their input values.
        std::copy(acc.begin(), acc.begin() + H, x.begin() + long(s));
        std::copy(acc.begin() + H, acc.end(), acc.begin());
        std::fill(acc.begin() + H, acc.end(), 0);
    }
    std::copy(x.begin(), x.end(), out);
    return 0;
}
