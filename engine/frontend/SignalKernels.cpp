// The signal kernels under the coder: windowing, FFT, mel filterbank, cepstra, liftering and
// the column operations over blocks of coded rows. Also the module's heap and cached windows.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <immintrin.h>

#include "engine/frontend/DoubleLanes.h"
#include "engine/frontend/FFT.h"
#include "engine/frontend/FeatureKernels.h"
#include "engine/frontend/Window.h"
#include "platform/htk/Shell.h"

namespace {

// Module state: the kernels' heap with the cached Hamming and lifter windows, and the cached
// cosine table of the cepstrum transform.
htk::MemHeap g_sigpHeap;
int g_trace = 0;
htk::Vector g_hamWin = nullptr;
int g_hamWinSize = 0;
htk::Vector g_cepWin = nullptr;
int g_cepWinL = 0;
int g_cepWinSize = 0;
std::vector<double> g_dctTable;  // cos(j pi (k - 0.5) / N) of the coefficient pairs, see FilterbankToCepstrum
int g_dctChans = 0;
int g_dctCoefs = 0;

// Work space of the engine's transform: complex values as double pairs, kept between frames so
// that coding a frame allocates nothing.
std::vector<double> g_fftWork;

inline FloatFour LoadFloats(const float* p) {
    FloatFour v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreFloats(float* p, FloatFour v) { std::memcpy(p, &v, sizeof v); }
inline FloatFour Reversed(FloatFour v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }
// The four floats of v as two pairs of doubles (each value widened exactly).
inline void Widen(FloatFour v, DoublePair& low, DoublePair& high) {
    const auto f = reinterpret_cast<__m128>(v);
    low = reinterpret_cast<DoublePair>(_mm_cvtps_pd(f));
    high = reinterpret_cast<DoublePair>(_mm_cvtps_pd(_mm_movehl_ps(f, f)));
}

// The spectrum of a real frame of n samples taken as m = n/2 complex values: the bit-reversed
// index of each of them (for the engine's transform, which leaves its output in that order), the
// float twiddles W^k (k = 1..m/2) that the split of the packed transform steps through (the very
// values of its rotation recurrence, so a table of them changes no bit), and the bins 0..m-1 as
// real and imaginary parts.
struct RealSpectrumPlan {
    int n = -1;
    std::vector<int> reversed;
    std::vector<float> twiddleRe, twiddleIm;
    std::vector<float> re, im;
    std::vector<float> lowerShare, upperShare;  // a filterbank's shares of each bin
};
RealSpectrumPlan g_spectrum;

void PrepareRealSpectrum(int n) {
    if (g_spectrum.n == n) return;
    const int m = n / 2;
    RealSpectrumPlan& plan = g_spectrum;
    plan.re.assign(static_cast<std::size_t>(m), 0.0f);
    plan.im.assign(static_cast<std::size_t>(m), 0.0f);
    plan.twiddleRe.assign(static_cast<std::size_t>(m / 2 + 1), 0.0f);
    plan.twiddleIm.assign(static_cast<std::size_t>(m / 2 + 1), 0.0f);
    const double theta = -2.0 * std::numbers::pi / n;
    const double sinHalf = std::sin(0.5 * theta);
    const double wpr = -2.0 * sinHalf * sinHalf, wpi = std::sin(theta);
    double wr = 1.0 + wpr, wi = wpi;
    for (int k = 1; k <= m / 2; ++k) {
        plan.twiddleRe[static_cast<std::size_t>(k)] = static_cast<float>(wr);
        plan.twiddleIm[static_cast<std::size_t>(k)] = static_cast<float>(wi);
        const double t = wr;
        wr += t * wpr - wi * wpi;
        wi += wi * wpr + t * wpi;
    }
    plan.reversed.clear();
    if (m >= 2 && std::has_single_bit(static_cast<unsigned>(m))) {
        const int bits = std::countr_zero(static_cast<unsigned>(m));
        plan.reversed.resize(static_cast<std::size_t>(m));
        for (int j = 0; j < m; ++j) {
            int r = 0;
            for (int b = 0; b < bits; ++b) r |= ((j >> b) & 1) << (bits - 1 - b);
            plan.reversed[static_cast<std::size_t>(j)] = r;
        }
    }
    plan.n = n;
}

// One bin pair of the split: with Z the transform of the packed pairs, bin k is E + W^k O where
// E = (Z[k] + conj Z[m-k]) / 2, O = -i (Z[k] - conj Z[m-k]) / 2; bin m-k is conj(E - W^k O).
// V is float, or FloatFour for four bins side by side.
template <typename V>
inline void SplitBins(V pr, V pi, V qr, V qi, V fr, V fi, V& outPr, V& outPi, V& outQr, V& outQi) {
    const V er = 0.5f * (pr + qr), ei = 0.5f * (pi - qi);
    const V orr = 0.5f * (pi + qi), oi = -0.5f * (pr - qr);
    const V tr = fr * orr - fi * oi, ti = fr * oi + fi * orr;
    outPr = er + tr;
    outPi = ei + ti;
    outQr = er - tr;
    outQi = -(ei - ti);
}

// The first n/2 bins of the spectrum of the n real samples z[0..used-1] followed by n - used zeros
// (used <= n) into g_spectrum.re and .im.
void ComputeRealSpectrum(const float* z, int n, int used) {
    PrepareRealSpectrum(n);
    const int m = n / 2;
    used = std::clamp(used, 0, 2 * m);
    float* re = g_spectrum.re.data();
    float* im = g_spectrum.im.data();
    if (!g_spectrum.reversed.empty()) {
        g_fftWork.resize(static_cast<std::size_t>(2 * m));
        double* w = g_fftWork.data();
        int j = 0;
        for (; j + 4 <= used; j += 4) {
            DoublePair pairs[2];
            Widen(LoadFloats(z + j), pairs[0], pairs[1]);
            std::memcpy(w + j, pairs, sizeof pairs);
        }
        for (; j < used; ++j) w[j] = z[j];
        if (used % 2 != 0) w[used] = 0.0;  // the last value's imaginary part
        // The transform neither reads nor needs the zero values past the samples.
        SplitRadixFFTZeroTail(w, m, std::countr_zero(static_cast<unsigned>(m)), (used + 1) / 2);
        // Natural order read straight from the transform's bit-reversed output. Four values j..j+3
        // (j a multiple of four) sit at rev[j] and m/2, m/4 and 3m/4 past it, their two lowest
        // bits being the two highest of the reversed index.
        const int* rev = g_spectrum.reversed.data();
        const std::ptrdiff_t toLane1 = m, toLane2 = m / 2, toLane3 = m + m / 2;  // in doubles
        j = 0;
        for (; m >= 4 && j + 4 <= m; j += 4) {  // four values at a time, each pair rounded to floats at once
            const double* at = w + 2 * rev[j];
            const __m128 f[4] = {_mm_cvtpd_ps(_mm_loadu_pd(at)), _mm_cvtpd_ps(_mm_loadu_pd(at + toLane1)),
                                 _mm_cvtpd_ps(_mm_loadu_pd(at + toLane2)),
                                 _mm_cvtpd_ps(_mm_loadu_pd(at + toLane3))};  // value j + lane in the low half
            const auto first = reinterpret_cast<FloatFour>(_mm_movelh_ps(f[0], f[1]));
            const auto second = reinterpret_cast<FloatFour>(_mm_movelh_ps(f[2], f[3]));
            StoreFloats(re + j, __builtin_shufflevector(first, second, 0, 2, 4, 6));
            StoreFloats(im + j, __builtin_shufflevector(first, second, 1, 3, 5, 7));
        }
        for (; j < m; ++j) {
            re[j] = static_cast<float>(w[2 * rev[j]]);
            im[j] = static_cast<float>(w[2 * rev[j] + 1]);
        }
    } else {  // no transform of this count: the split works on the values as they are
        for (int j = 0; j < m; ++j) {
            re[j] = 2 * j < used ? z[2 * j] : 0.0f;
            im[j] = 2 * j + 1 < used ? z[2 * j + 1] : 0.0f;
        }
    }
    if (m < 1) return;
    re[0] = re[0] + im[0];
    im[0] = 0.0f;
    const float* twRe = g_spectrum.twiddleRe.data();
    const float* twIm = g_spectrum.twiddleIm.data();
    int k = 1;
    // Four bins k..k+3 and their mirrors m-k-3..m-k at a time while the two groups stay apart.
    for (; 2 * k + 6 < m; k += 4) {
        const int q = m - k - 3;
        FloatFour pr, pi, qr, qi;
        SplitBins(LoadFloats(re + k), LoadFloats(im + k), Reversed(LoadFloats(re + q)), Reversed(LoadFloats(im + q)),
                  LoadFloats(twRe + k), LoadFloats(twIm + k), pr, pi, qr, qi);
        StoreFloats(re + k, pr);
        StoreFloats(im + k, pi);
        StoreFloats(re + q, Reversed(qr));
        StoreFloats(im + q, Reversed(qi));
    }
    for (; k <= m / 2; ++k) {
        const int q = m - k;
        float pr, pi, qr, qi;
        SplitBins(re[k], im[k], re[q], im[q], twRe[k], twIm[k], pr, pi, qr, qi);
        re[k] = pr;
        im[k] = pi;
        if (q != k) {
            re[q] = qr;
            im[q] = qi;
        }
    }
}

double Mel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }
double MelToHz(double m) { return 700.0 * (std::exp(m / 1127.0) - 1.0); }

// Piecewise-linear frequency warping of f (Hz) by factor alpha inside [lowCut, upCut].
double WarpFrequency(double lowCut, double upCut, double f, double fmin, double fmax, double alpha) {
    if (alpha == 1.0) return f;
    double a = 1.0 / alpha;
    double cu = upCut * 2.0 / (1.0 + a);
    double cl = lowCut * 2.0 / (1.0 + a);
    if (f > cu) return (fmax - a * cu) / (fmax - cu) * (f - cu) + a * cu;
    if (f < cl) return (a * cl - fmin) / (cl - fmin) * (f - fmin) + fmin;
    return a * f;
}

}  // namespace

void StartSignalKernels() {
    htk::CreateHeap(g_sigpHeap, "sigpHeap", htk::HeapKind::Stack, 1, 0.0f, 5000, 5000);
    g_trace = 0;
    htk::GetConfig("HSIGP", "TRACE", g_trace);
    g_hamWin = g_cepWin = nullptr;
    g_hamWinSize = g_cepWinL = g_cepWinSize = 0;
}

void ReleaseSignalKernels() {
    htk::DeleteHeap(g_sigpHeap);
    g_hamWin = g_cepWin = nullptr;
    g_hamWinSize = g_cepWinL = g_cepWinSize = 0;
    std::vector<double>().swap(g_dctTable);
    std::vector<double>().swap(g_fftWork);
    g_spectrum = RealSpectrumPlan();
    g_dctChans = g_dctCoefs = 0;
}

namespace {

// The values (or their squares) widened four at a time; the sum still adds them one by one, in order.
template <bool Squares>
double SumInOrderOf(const float* v, int n) {
    double sum = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        DoublePair a, b;
        Widen(LoadFloats(v + i), a, b);
        if constexpr (Squares) {
            a *= a;
            b *= b;
        }
        sum += a[0];
        sum += a[1];
        sum += b[0];
        sum += b[1];
    }
    for (; i < n; ++i) sum += Squares ? static_cast<double>(v[i]) * v[i] : static_cast<double>(v[i]);
    return sum;
}

// The squares four to a register in the AVX2 encoding, each lane widening and squaring one value;
// the sum adds them one by one, in order.
KELO_WIDE_LANES double WideSumOfSquares(const float* v, int n) {
    double sum = 0.0;
    int i = 0;
#if defined(__x86_64__)
    for (; i + 4 <= n; i += 4) {
        const WideLanes d = _mm256_cvtps_pd(_mm_loadu_ps(v + i));  // exact widening
        const WideLanes square = d * d;
        sum += square[0];
        sum += square[1];
        sum += square[2];
        sum += square[3];
    }
#endif
    for (; i < n; ++i) sum += static_cast<double>(v[i]) * v[i];
    return sum;
}

}  // namespace

double SumInOrder(const float* v, int n) { return SumInOrderOf<false>(v, n); }

double SumOfSquaresInOrder(const float* v, int n, bool wide) {
    return wide ? WideSumOfSquares(v, n) : SumInOrderOf<true>(v, n);
}

void RemoveVectorMean(htk::Vector v, const double* sum) {
    int n = htk::VectorSize(v);
    if (n <= 0) return;
    auto mean = static_cast<float>((sum != nullptr ? *sum : SumInOrder(v + 1, n)) / n);
    int i = 1;
    for (; i + 3 <= n; i += 4) StoreFloats(v + i, LoadFloats(v + i) - mean);
    for (; i <= n; ++i) v[i] -= mean;
}

void ApplyPreEmphasis(htk::Vector s, float k) {
    int n = htk::VectorSize(s);
    // Downwards, so that every sample is taken from its neighbour before that one changes; four at a
    // time, each read before its group is written.
    int i = n;
    for (; i - 3 >= 2; i -= 4) StoreFloats(s + i - 3, LoadFloats(s + i - 3) - k * LoadFloats(s + i - 4));
    for (; i >= 2; --i) s[i] -= k * s[i - 1];
    if (n >= 1) s[1] *= 1.0f - k;
}

void ApplyHammingWindow(htk::Vector s) {
    int n = htk::VectorSize(s);
    if (n != g_hamWinSize) {
        if (g_hamWin == nullptr || htk::VectorSize(g_hamWin) < n) g_hamWin = htk::CreateVector(g_sigpHeap, n);
        for (int i = 1; i <= n; ++i) g_hamWin[i] = static_cast<float>(HammingWeight(i - 1, n));
        g_hamWinSize = n;
    }
    int i = 1;
    for (; i + 3 <= n; i += 4) StoreFloats(s + i, LoadFloats(s + i) * LoadFloats(g_hamWin + i));
    for (; i <= n; ++i) s[i] *= g_hamWin[i];
}

void ComplexFFT(htk::Vector x, bool invert) {
    const int m = htk::VectorSize(x) / 2;  // complex values
    if (m < 2 || !std::has_single_bit(static_cast<unsigned>(m))) return;
    float* z = x + 1;  // z[2j], z[2j+1]: value j
    // The inverse is the conjugate of the forward transform of the conjugate, divided by m.
    const double sign = invert ? -1.0 : 1.0;
    const double scale = invert ? 1.0 / m : 1.0;
    g_fftWork.resize(static_cast<std::size_t>(2 * m));
    double* w = g_fftWork.data();
    for (int j = 0; j < m; ++j) {
        w[2 * j] = z[2 * j];
        w[2 * j + 1] = sign * z[2 * j + 1];
    }
    SplitRadixFFT(w, m, std::countr_zero(static_cast<unsigned>(m)));
    BitReverse(w, m);
    for (int j = 0; j < m; ++j) {
        z[2 * j] = static_cast<float>(scale * w[2 * j]);
        z[2 * j + 1] = static_cast<float>(sign * scale * w[2 * j + 1]);
    }
}

void RealSpectrum(htk::Vector x) {
    const int n = htk::VectorSize(x);
    ComputeRealSpectrum(x + 1, n, n);
    float* z = x + 1;
    for (int j = 0; j < n / 2; ++j) {
        z[2 * j] = g_spectrum.re[static_cast<std::size_t>(j)];
        z[2 * j + 1] = g_spectrum.im[static_cast<std::size_t>(j)];
    }
}

FBankInfo BuildMelFilterbank(htk::MemHeap& heap, int frameSize, long sampPeriod, int numChans, float lopass,
                             float hipass, bool usePower, bool takeLogs, bool doubleFFT, float alpha,
                             float warpLowCut, float warpUpCut) {
    FBankInfo fb;
    fb.frameSize = frameSize;
    fb.numChans = numChans;
    fb.sampPeriod = sampPeriod;
    fb.usePower = usePower;
    fb.takeLogs = takeLogs;
    fb.fftN = 2;
    while (fb.fftN < frameSize) fb.fftN *= 2;
    if (doubleFFT) fb.fftN *= 2;
    const int half = fb.fftN / 2;
    const double fres = 1.0e7 / (static_cast<double>(sampPeriod) * fb.fftN * 700.0);
    fb.fres = static_cast<float>(fres);
    fb.klo = 2;
    fb.khi = half;
    double mlo = 0.0, mhi = 1127.0 * std::log(1.0 + half * fres);
    double fmin = 0.0, fmax = 0.5e7 / static_cast<double>(sampPeriod);
    const double binsPerHz = static_cast<double>(sampPeriod) * 1.0e-7 * fb.fftN;
    if (lopass >= 0.0f) {
        mlo = Mel(lopass);
        fmin = lopass;
        fb.klo = std::max(2, static_cast<int>(lopass * binsPerHz + 2.5));
    }
    if (hipass >= 0.0f) {
        mhi = Mel(hipass);
        fmax = hipass;
        fb.khi = std::min(half, static_cast<int>(hipass * binsPerHz + 0.5));
    }

    const int maxChan = numChans + 1;
    fb.cf = htk::CreateVector(heap, maxChan);
    for (int c = 1; c <= maxChan; ++c) {
        double centre = static_cast<double>(c) / maxChan * (mhi - mlo) + mlo;
        if (alpha != 1.0f)
            centre = Mel(WarpFrequency(warpLowCut, warpUpCut, MelToHz(centre), fmin, fmax, alpha));
        fb.cf[c] = static_cast<float>(centre);
    }

    fb.loChan = htk::CreateShortVec(heap, half);
    fb.loWt = htk::CreateVector(heap, half);
    for (int k = 1, chan = 1; k <= half; ++k) {
        if (k < fb.klo || k > fb.khi) {
            fb.loChan[k] = -1;
            fb.loWt[k] = 0.0f;
            continue;
        }
        const double melk = 1127.0 * std::log(1.0 + (k - 1) * fres);
        while (chan <= maxChan && fb.cf[chan] < melk) ++chan;
        const int lo = chan - 1;
        fb.loChan[k] = static_cast<std::int16_t>(lo);
        fb.loWt[k] = lo > 0 ? static_cast<float>((fb.cf[lo + 1] - melk) / (fb.cf[lo + 1] - fb.cf[lo]))
                            : static_cast<float>((fb.cf[1] - melk) / (fb.cf[1] - mlo));
    }
    fb.firstBin.assign(static_cast<std::size_t>(numChans) + 2, fb.khi + 1);
    for (int k = fb.khi; k >= fb.klo; --k)
        for (int c = 0; c <= fb.loChan[k] && c <= numChans + 1; ++c) fb.firstBin[static_cast<std::size_t>(c)] = k;
    fb.x = htk::CreateVector(heap, fb.fftN);
    return fb;
}

void Wave2FBank(htk::Vector s, htk::Vector fbank, float* energy, FBankInfo& info) {
    const int frameSize = htk::VectorSize(s);
    if (frameSize != info.frameSize) htk::HError(5321, "Wave2FBank: frame size mismatch");
    if (htk::VectorSize(fbank) != info.numChans) htk::HError(5321, "Wave2FBank: num channels mismatch");
    if (info.firstBin.size() < static_cast<std::size_t>(info.numChans) + 2)
        htk::HError(5321, "Wave2FBank: filter bank without its channel ranges");
    if (energy != nullptr) *energy = static_cast<float>(SumOfSquaresInOrder(s + 1, frameSize));
    ComputeRealSpectrum(s + 1, info.fftN, frameSize);
    // The shares of every bin first (four bins at a time), then each channel's sum in the order
    // of the bins.
    const float* binRe = g_spectrum.re.data();  // bin k (1-based) at binRe[k - 1], binIm[k - 1]
    const float* binIm = g_spectrum.im.data();
    const auto shares = static_cast<std::size_t>(std::max(info.khi, 0)) + 1;
    g_spectrum.lowerShare.resize(shares);
    g_spectrum.upperShare.resize(shares);
    float* lower = g_spectrum.lowerShare.data();
    float* upper = g_spectrum.upperShare.data();
    int k = info.klo;
    if (info.usePower) {
        for (; k + 3 <= info.khi; k += 4) {
            const FloatFour re = LoadFloats(binRe + k - 1), im = LoadFloats(binIm + k - 1);
            const FloatFour e = re * re + im * im;
            const FloatFour t1 = LoadFloats(info.loWt + k) * e;
            StoreFloats(lower + k, t1);
            StoreFloats(upper + k, e - t1);
        }
    }
    for (; k <= info.khi; ++k) {
        const float re = binRe[k - 1], im = binIm[k - 1];
        float e = re * re + im * im;
        if (!info.usePower) e = std::sqrt(e);
        const float t1 = info.loWt[k] * e;
        lower[k] = t1;
        upper[k] = e - t1;
    }
    const int* first = info.firstBin.data();
    for (int c = 1; c <= info.numChans; ++c) {
        float sum = 0.0f;
#pragma GCC unroll 4
        for (int j = first[c - 1]; j < first[c]; ++j) sum += upper[j];
#pragma GCC unroll 4
        for (int j = first[c]; j < first[c + 1]; ++j) sum += lower[j];
        fbank[c] = sum;
    }
    if (info.takeLogs)
        for (int i = 1; i <= info.numChans; ++i) fbank[i] = std::log(std::max(fbank[i], 1.0f));
}

void FilterbankToCepstrum(htk::Vector fbank, htk::Vector c, int n) {
    const int chans = htk::VectorSize(fbank);
    const int pairs = (std::max(n, 0) + 1) / 2;
    if (chans != g_dctChans || n != g_dctCoefs) {
        // Coefficients j and j + 1 side by side (a last odd one beside zeros).
        g_dctTable.assign(static_cast<std::size_t>(chans) * 2 * static_cast<std::size_t>(pairs), 0.0);
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= chans; ++k)
                g_dctTable[static_cast<std::size_t>(((j - 1) / 2 * chans + k - 1) * 2 + (j - 1) % 2)] =
                    std::cos(j * std::numbers::pi * (k - 0.5) / chans);
        g_dctChans = chans;
        g_dctCoefs = n;
    }
    const double norm = std::sqrt(2.0 / chans);
    const double* table = g_dctTable.data();
    // Two coefficients at a time, each lane adding its products in the order of the channels.
    for (int p = 0; p < pairs; ++p, table += 2 * chans) {
        DoublePair sum = {0.0, 0.0};
        for (int k = 0; k < chans; ++k) {
            DoublePair row;
            std::memcpy(&row, table + 2 * k, sizeof row);
            sum += static_cast<double>(fbank[k + 1]) * row;
        }
        c[2 * p + 1] = static_cast<float>(sum[0] * norm);
        if (2 * p + 2 <= n) c[2 * p + 2] = static_cast<float>(sum[1] * norm);
    }
}

float FilterbankEnergyC0(htk::Vector fbank) {
    const int chans = htk::VectorSize(fbank);
    double sum = 0.0;
    for (int k = 1; k <= chans; ++k) sum += fbank[k];
    return static_cast<float>(sum * std::sqrt(2.0 / chans));
}

void LiftCepstrum(htk::Vector c, int cepLiftering) {
    const int n = htk::VectorSize(c);
    if (cepLiftering != g_cepWinL || n > g_cepWinSize) {
        if (g_cepWin == nullptr || htk::VectorSize(g_cepWin) < n) g_cepWin = htk::CreateVector(g_sigpHeap, n);
        const double halfL = cepLiftering / 2.0;
        for (int i = 1; i <= n; ++i)
            g_cepWin[i] = static_cast<float>(1.0 + halfL * std::sin(i * std::numbers::pi / cepLiftering));
        g_cepWinL = cepLiftering;
        g_cepWinSize = n;
    }
    for (int i = 1; i <= n; ++i) c[i] *= g_cepWin[i];
}

void RemoveColumnMeans(float* rows, int numRows, int step, int first, int count) {
    if (numRows <= 0) return;
    for (int col = first; col < first + count; ++col) {
        double sum = 0.0;
        for (int t = 0; t < numRows; ++t) sum += rows[t * step + col];
        auto mean = static_cast<float>(sum / numRows);
        for (int t = 0; t < numRows; ++t) rows[t * step + col] -= mean;
    }
}

void ComputeRegressionColumns(float* rows, int numRows, int step, int firstRow, int lastRow, int srcStart,
                              int tgtStart, int count, int winSize, bool simpleDiffs) {
    double denom = 0.0;
    if (simpleDiffs) {
        denom = 2.0 * winSize;
    } else {
        for (int th = 1; th <= winSize; ++th) denom += th * th;
        denom *= 2.0;
    }
    for (int t = firstRow; t <= lastRow; ++t) {
        float* out = rows + static_cast<std::ptrdiff_t>(t) * step + tgtStart;
        for (int col = 0; col < count; ++col) {
            auto at = [&](int row) {
                row = std::clamp(row, 0, numRows - 1);
                return static_cast<double>(rows[static_cast<std::ptrdiff_t>(row) * step + srcStart + col]);
            };
            double sum = 0.0;
            if (simpleDiffs) {
                sum = at(t + winSize) - at(t - winSize);
            } else {
                for (int th = 1; th <= winSize; ++th) sum += th * (at(t + th) - at(t - th));
            }
            out[col] = static_cast<float>(sum / denom);
        }
    }
}

void AddDifferenceColumns(float* rows, int numRows, int step, int srcStart, int tgtStart, int count,
                          int winSize, int head, int tail, bool v1Compat, bool simpleDiffs) {
    // head and tail are context rows before the first and after the last row that the
    // window may read but that get no new values.
    float* base = rows - static_cast<std::ptrdiff_t>(head) * step;
    const int total = head + numRows + tail;
    const int first = head, last = head + numRows - 1;
    if (numRows <= 0) return;
    if (!v1Compat || total <= 2 * winSize) {
        ComputeRegressionColumns(base, total, step, first, last, srcStart, tgtStart, count, winSize,
                                 simpleDiffs);
        return;
    }
    // Old-style edges: plain forward differences at the head, backward differences at the tail.
    auto plain = [&](int t, int a, int b) {
        float* out = base + static_cast<std::ptrdiff_t>(t) * step + tgtStart;
        const float* xa = base + static_cast<std::ptrdiff_t>(a) * step + srcStart;
        const float* xb = base + static_cast<std::ptrdiff_t>(b) * step + srcStart;
        for (int col = 0; col < count; ++col) out[col] = xb[col] - xa[col];
    };
    const int midFirst = std::max(first, winSize), midLast = std::min(last, total - 1 - winSize);
    for (int t = first; t < midFirst; ++t) plain(t, t, t + 1);
    if (midFirst <= midLast)
        ComputeRegressionColumns(base, total, step, midFirst, midLast, srcStart, tgtStart, count, winSize,
                                 simpleDiffs);
    for (int t = std::max(midLast + 1, midFirst); t <= last; ++t) plain(t, t - 1, t);
}
