// The signal kernels under the coder: windowing, FFT, mel filterbank, cepstra, liftering and
// the column operations over blocks of coded rows. Also the module's heap and cached windows.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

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
std::vector<double> g_dctTable;  // cos(j pi (k - 0.5) / N), row j-1, column k-1
int g_dctChans = 0;
int g_dctCoefs = 0;

// Work space of the engine's transform: complex values as double pairs, kept between frames so
// that coding a frame allocates nothing.
std::vector<double> g_fftWork;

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
    g_dctChans = g_dctCoefs = 0;
}

void RemoveVectorMean(htk::Vector v) {
    int n = htk::VectorSize(v);
    if (n <= 0) return;
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += v[i];
    auto mean = static_cast<float>(sum / n);
    for (int i = 1; i <= n; ++i) v[i] -= mean;
}

void ApplyPreEmphasis(htk::Vector s, float k) {
    int n = htk::VectorSize(s);
    for (int i = n; i >= 2; --i) s[i] -= k * s[i - 1];
    if (n >= 1) s[1] *= 1.0f - k;
}

void ApplyHammingWindow(htk::Vector s) {
    int n = htk::VectorSize(s);
    if (n != g_hamWinSize) {
        if (g_hamWin == nullptr || htk::VectorSize(g_hamWin) < n) g_hamWin = htk::CreateVector(g_sigpHeap, n);
        for (int i = 1; i <= n; ++i) g_hamWin[i] = static_cast<float>(HammingWeight(i - 1, n));
        g_hamWinSize = n;
    }
    for (int i = 1; i <= n; ++i) s[i] *= g_hamWin[i];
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
    const int m = n / 2;
    ComplexFFT(x, false);
    float* z = x + 1;
    // With Z the transform of the packed pairs, bin k is E + W^k O where
    // E = (Z[k] + conj Z[m-k]) / 2, O = -i (Z[k] - conj Z[m-k]) / 2 and W = exp(-2 pi i / n);
    // bin m-k is conj(E - W^k O).
    float z0r = z[0], z0i = z[1];
    z[0] = z0r + z0i;
    z[1] = 0.0f;
    const double theta = -2.0 * std::numbers::pi / n;
    double sinHalf = std::sin(0.5 * theta);
    double wpr = -2.0 * sinHalf * sinHalf, wpi = std::sin(theta);
    double wr = 1.0 + wpr, wi = wpi;
    for (int k = 1; k <= m / 2; ++k) {
        float* p = z + 2 * k;
        float* q = z + 2 * (m - k);
        float er = 0.5f * (p[0] + q[0]), ei = 0.5f * (p[1] - q[1]);
        float orr = 0.5f * (p[1] + q[1]), oi = -0.5f * (p[0] - q[0]);
        auto fr = static_cast<float>(wr), fi = static_cast<float>(wi);
        float tr = fr * orr - fi * oi, ti = fr * oi + fi * orr;
        p[0] = er + tr;
        p[1] = ei + ti;
        if (q != p) {
            q[0] = er - tr;
            q[1] = -(ei - ti);
        }
        double t = wr;
        wr += t * wpr - wi * wpi;
        wi += wi * wpr + t * wpi;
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
    fb.x = htk::CreateVector(heap, fb.fftN);
    return fb;
}

void Wave2FBank(htk::Vector s, htk::Vector fbank, float* energy, FBankInfo& info) {
    const int frameSize = htk::VectorSize(s);
    if (frameSize != info.frameSize) htk::HError(5321, "Wave2FBank: frame size mismatch");
    if (htk::VectorSize(fbank) != info.numChans) htk::HError(5321, "Wave2FBank: num channels mismatch");
    if (energy != nullptr) {
        double sum = 0.0;
        for (int i = 1; i <= frameSize; ++i) sum += static_cast<double>(s[i]) * s[i];
        *energy = static_cast<float>(sum);
    }
    float* x = info.x;
    std::copy(s + 1, s + 1 + frameSize, x + 1);
    std::fill(x + 1 + frameSize, x + 1 + info.fftN, 0.0f);
    RealSpectrum(x);
    htk::ZeroVector(fbank);
    for (int k = info.klo; k <= info.khi; ++k) {
        float re = x[2 * k - 1], im = x[2 * k];
        float e = re * re + im * im;
        if (!info.usePower) e = std::sqrt(e);
        const int bin = info.loChan[k];
        const float t1 = info.loWt[k] * e;
        if (bin > 0) fbank[bin] += t1;
        if (bin < info.numChans) fbank[bin + 1] += e - t1;
    }
    if (info.takeLogs)
        for (int i = 1; i <= info.numChans; ++i) fbank[i] = std::log(std::max(fbank[i], 1.0f));
}

void FilterbankToCepstrum(htk::Vector fbank, htk::Vector c, int n) {
    const int chans = htk::VectorSize(fbank);
    if (chans != g_dctChans || n != g_dctCoefs) {
        g_dctTable.resize(static_cast<std::size_t>(chans) * static_cast<std::size_t>(std::max(n, 0)));
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= chans; ++k)
                g_dctTable[static_cast<std::size_t>((j - 1) * chans + k - 1)] =
                    std::cos(j * std::numbers::pi * (k - 0.5) / chans);
        g_dctChans = chans;
        g_dctCoefs = n;
    }
    const double norm = std::sqrt(2.0 / chans);
    const double* row = g_dctTable.data();
    for (int j = 1; j <= n; ++j, row += chans) {
        double sum = 0.0;
        for (int k = 0; k < chans; ++k) sum += fbank[k + 1] * row[k];
        c[j] = static_cast<float>(sum * norm);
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
