/*
 * Measures the shape of a short stretch's power spectrum. DoMMT loads, differences and windows the
 * samples, transforms them, turns the bins into power and passes that to ComputeMoments, which
 * treats the power as a distribution over frequency. The results land in the object's members and
 * are replaced by the next call.
 */
#include "engine/frontend/SpectralMoments.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/VoiceWave.h"
#include "engine/frontend/FFT.h"
#include "engine/frontend/Window.h"

void CMoments::GetSampLst(COWave& wave, double* destination, int start, int count) {
    const WAVEFORMATEX format = wave.GetFormat();
    const short* samples = reinterpret_cast<const short*>(wave.GetBuffer());
    long available = 0;
    // Any other format leaves available at 0, so the stretch reads as silence.
    if (format.wBitsPerSample == 16 && format.nChannels == 1 && samples != nullptr)
        available = long(wave.GetBufferSize() / sizeof(short));
    for (int i = 0; i < count; ++i) {
        const long at = long(start) + i;
        const int x = (at >= 0 && at < available) ? samples[at] : 0;
        // The integer halving drops the lowest bit towards zero (3 and -3 become 1 and -1); the
        // factor then maps full scale to about 10.
        destination[i] = double(x / 2) * 0.0006103515625;
    }
}

int CMoments::LoadFourierSignal(double* buffer, COWave& wave, double coefficient, int log2Length, int start,
                                int end) {
    const int length = TwoTo(log2Length);
    const int n = end > start ? std::min(end - start, length) : 0;
    // The extra element keeps the buffer non-empty even when n is 0.
    std::vector<double> s(size_t(n) + 1);
    GetSampLst(wave, s.data(), start, n + 1);
    const double g = std::sqrt(2.0) / (10.0 * (0.54 * n - 0.46));
    for (int i = 0; i < length; ++i) buffer[i] = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = HammingWeight(i, n);
        // The first sample has no predecessor and enters undifferenced.
        buffer[i] = w * g * (i == 0 ? s[0] : s[i] - coefficient * s[i - 1]);
    }
    return n;
}

void CMoments::ComputeMoments(const double* power, int bins, double periodMs, double& total, double& mean,
                              double& deviation, double& skewness, double& kurtosis) {
    // Bin width in kHz: 512 bins at 16,000 Hz (0.0625 ms) give 0.015625.
    const double spacing = 0.5 / (bins * periodMs);
    total = 0.0;
    // Starts at 1 to leave the constant component out of every moment.
    for (int k = 1; k < bins; ++k) total += power[k];
    // Silence divides by 1 instead of 0 and ends with mean 0, deviation 1, skewness 0 and kurtosis
    // -3.
    if (total == 0.0) total = 1.0;
    mean = 0.0;
    for (int k = 1; k < bins; ++k) mean += k * spacing * power[k];
    mean /= total;
    double var = 0.0;
    for (int k = 1; k < bins; ++k) var += (k * spacing - mean) * (k * spacing - mean) * power[k];
    deviation = std::sqrt(var / total);
    if (deviation == 0.0) deviation = 1.0;
    skewness = kurtosis = 0.0;
    for (int k = 1; k < bins; ++k) {
        const double z = (k * spacing - mean) / deviation;
        skewness += z * z * z * power[k];
        kurtosis += z * z * z * z * power[k];
    }
    skewness /= total;
    kurtosis = kurtosis / total - 3.0;
}

void CMoments::DoMMT(COWave& wave, int start, int end) {
    const DWORD rate = wave.GetFormat().nSamplesPerSec;
    std::vector<double> signal(kPoints), spectrum(2 * kPoints);
    LoadFourierSignal(signal.data(), wave, m_diffCoefficient, kLog2Points, start, end);
    ForwardRealFFT(signal.data(), spectrum.data(), kPoints);
    // The power of twice the transform, the scale the stored total power has always had (the
    // moments themselves do not depend on it).
    std::vector<double> power(kPoints / 2 + 1);
    for (int k = 0; k <= kPoints / 2; ++k)
        power[k] = 4.0 * (spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);
    // A wave without a rate has no frequency scale: its moments stay at the silent values.
    const double periodMs = rate > 0 ? 1000.0 / rate : 0.0;
    if (periodMs <= 0.0) std::fill(power.begin(), power.end(), 0.0);
    // The substitute period of 1 only avoids a division by zero, since the power is all zero then.
    ComputeMoments(power.data(), kPoints / 2, periodMs > 0.0 ? periodMs : 1.0, m_totalPower, m_mean, m_stdv,
                   m_skew, m_kurt);
}
