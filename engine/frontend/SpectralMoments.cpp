#include "engine/frontend/SpectralMoments.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "audio/VoiceWave.h"

namespace {
const double kTwoPi = 6.28318530718;
}

CMoments::CMoments() { SetFourierTable(kLog2Points); }

void CMoments::SetFourierTable(int log2Size) {
    const int half = TwoTo(log2Size) / 2;
    for (int k = 0; k < kPoints; ++k) m_table[k] = complex_rec{0.0, 0.0};
    for (int k = 0; k < half && k < kPoints; ++k) {
        const double a = M_PI * k / half;
        m_table[k] = complex_rec{std::cos(a), -std::sin(a)};
    }
}

void CMoments::GetSampLst(COWave& wave, double* destination, int start, int count) {
    const WAVEFORMATEX format = wave.GetFormat();
    const short* samples = reinterpret_cast<const short*>(wave.GetBuffer());
    long available = 0;
    if (format.wBitsPerSample == 16 && format.nChannels == 1 && samples != nullptr)
        available = long(wave.GetBufferSize() / sizeof(short));
    for (int i = 0; i < count; ++i) {
        const long at = long(start) + i;
        const int x = (at >= 0 && at < available) ? samples[at] : 0;
        destination[i] = double(x / 2) * 0.0006103515625;
    }
}

int CMoments::LoadFourierSignal(double* buffer, COWave& wave, double coefficient, int log2Length, int start,
                                int end) {
    const int length = TwoTo(log2Length);
    const int n = end > start ? std::min(end - start, length) : 0;
    std::vector<double> s(size_t(n) + 1);
    GetSampLst(wave, s.data(), start, n + 1);
    const double g = std::sqrt(2.0) / (10.0 * (0.54 * n - 0.46));
    for (int i = 0; i < length; ++i) buffer[i] = 0.0;
    for (int i = 0; i < n; ++i) {
        const double w = (n < 2) ? 0.08 : 0.54 - 0.46 * std::cos(kTwoPi * i / (n - 1));
        buffer[i] = w * g * (i == 0 ? s[0] : s[i] - coefficient * s[i - 1]);
    }
    return n;
}

void CMoments::ComplexFourierTransform(complex_rec* x, int log2Length) const {
    const int n = TwoTo(log2Length);
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    // The table holds e^(-2 pi i k / 1024) for k < 512: a span of len reads it at stride 1024 / len.
    for (int len = 2, stride = kPoints / 2; len <= n; len <<= 1, stride >>= 1) {
        for (int s = 0; s < n; s += len) {
            for (int k = 0; k < len / 2; ++k) {
                const complex_rec w = m_table[k * stride];
                complex_rec& a = x[s + k];
                complex_rec& b = x[s + k + len / 2];
                const complex_rec t{b.re * w.re - b.im * w.im, b.re * w.im + b.im * w.re};
                b = complex_rec{a.re - t.re, a.im - t.im};
                a = complex_rec{a.re + t.re, a.im + t.im};
            }
        }
    }
}

// buffer: 2^log2Length real values in, the bins 0..N/2 (twice the transform) out as N/2 + 1 complex values.
void CMoments::RealFourierTransform(double* buffer, int log2Length) const {
    const int n = TwoTo(log2Length), half = n / 2;
    std::vector<complex_rec> z(size_t(half) + 1);
    for (int k = 0; k < half; ++k) z[k] = complex_rec{buffer[2 * k], buffer[2 * k + 1]};
    ComplexFourierTransform(z.data(), log2Length - 1);
    std::vector<complex_rec> X(size_t(half) + 1);
    X[0] = complex_rec{2.0 * (z[0].re + z[0].im), 0.0};
    X[half] = complex_rec{2.0 * (z[0].re - z[0].im), 0.0};
    const int stride = kPoints / n;
    for (int k = 1; k <= half / 2; ++k) {
        const complex_rec a = z[k], b = z[half - k];
        // Even and odd parts, each doubled.
        const complex_rec e{a.re + b.re, a.im - b.im};
        const complex_rec o{a.im + b.im, b.re - a.re};
        const complex_rec w = m_table[k * stride];
        const complex_rec wo{w.re * o.re - w.im * o.im, w.re * o.im + w.im * o.re};
        X[k] = complex_rec{e.re + wo.re, e.im + wo.im};
        // Bin half - k: conjugate even part, twiddle -conj(w).
        const complex_rec e2{e.re, -e.im};
        const complex_rec o2{o.re, -o.im};
        const complex_rec w2{-w.re, w.im};
        const complex_rec wo2{w2.re * o2.re - w2.im * o2.im, w2.re * o2.im + w2.im * o2.re};
        X[half - k] = complex_rec{e2.re + wo2.re, e2.im + wo2.im};
    }
    for (int k = 0; k <= half; ++k) {
        buffer[2 * k] = X[k].re;
        buffer[2 * k + 1] = X[k].im;
    }
}

void CMoments::ComputeMoments(const double* power, int bins, double periodMs, double& total, double& mean,
                              double& deviation, double& skewness, double& kurtosis) {
    const double spacing = 0.5 / (bins * periodMs);
    total = 0.0;
    for (int k = 1; k < bins; ++k) total += power[k];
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
    std::vector<double> buffer(kPoints + 2);
    LoadFourierSignal(buffer.data(), wave, m_diffCoefficient, kLog2Points, start, end);
    RealFourierTransform(buffer.data(), kLog2Points);
    std::vector<double> power(kPoints / 2 + 1);
    for (int k = 0; k <= kPoints / 2; ++k)
        power[k] = buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1];
    // A wave without a rate has no frequency scale: its moments stay at the silent values.
    const double periodMs = rate > 0 ? 1000.0 / rate : 0.0;
    if (periodMs <= 0.0) std::fill(power.begin(), power.end(), 0.0);
    ComputeMoments(power.data(), kPoints / 2, periodMs > 0.0 ? periodMs : 1.0, m_totalPower, m_mean, m_stdv,
                   m_skew, m_kurt);
}
