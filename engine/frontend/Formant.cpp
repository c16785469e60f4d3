#include "engine/frontend/Formant.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <numbers>
#include <vector>

#include "engine/frontend/DoubleLanes.h"
#include "engine/frontend/Window.h"
#include "platform/Saturate.h"
#include "platform/htk/Random.h"

namespace {

std::atomic<int16_t> g_previousPitch{0};

const int kMaxIterations = 100;
const double kRootEpsilon = 6e-8;

}  // namespace

void ResetFilterHistory(ALLPOLE_FILTER& filter) { std::fill(filter.w, filter.w + kMaxFilterOrder + 1, 0.0); }

double FilterSample(ALLPOLE_FILTER& filter, double x) {
    const int n = std::min(std::max(filter.nb, filter.na), kMaxFilterOrder);
    for (int k = n; k >= 1; --k) filter.w[k] = filter.w[k - 1];
    double w0 = x;
    for (int k = 1; k <= filter.na; ++k) w0 -= filter.a[k] * filter.w[k];
    filter.w[0] = w0;
    double y = 0.0;
    for (int k = 0; k <= filter.nb; ++k) y += filter.b[k] * filter.w[k];
    return y;
}

double FilterResponse(const ALLPOLE_FILTER& filter, double frequency) {
    const double omega = 2.0 * std::numbers::pi * frequency;
    COMPLEX num = CMake(0, 0), den = CMake(1, 0);
    for (int k = 0; k <= filter.nb; ++k)
        num = CAdd(num, CScale(CMake(std::cos(k * omega), -std::sin(k * omega)), filter.b[k]));
    for (int k = 1; k <= filter.na; ++k)
        den = CAdd(den, CScale(CMake(std::cos(k * omega), -std::sin(k * omega)), filter.a[k]));
    const double d = CAbs(den);
    return d > 0.0 ? CAbs(num) / d : 0.0;
}

void ResetVoicingState() { g_previousPitch = 0; }

namespace {

// Scratch values of one frame: on the stack up to Room of them, on the heap beyond.
template <class T, size_t Room>
class Scratch {
public:
    explicit Scratch(size_t count) : heap_(count > Room ? count : 0) {}
    T* data() { return heap_.empty() ? stack_ : heap_.data(); }

private:
    T stack_[Room];
    std::vector<T> heap_;
};

using FrameScratch = Scratch<double, 1024>;
using Coefficients = Scratch<COMPLEX, kMaxPredictionOrder + 1>;

// Sorts a[0..n) by less keeping the order of equals (as std::stable_sort, without its buffer).
template <class Less>
void StableSort(FORMANT_ENTRY* a, size_t n, Less less) {
    for (size_t j = 1; j < n; ++j) {
        const FORMANT_ENTRY v = a[j];
        size_t i = j;
        for (; i > 0 && less(v, a[i - 1]); --i) a[i] = a[i - 1];
        a[i] = v;
    }
}

// The Hamming weights of an n-sample frame, kept while frames keep their length.
const double* HammingTable(int n) {
    thread_local std::vector<double> weights;
    thread_local int length = -1;
    if (length != n) {
        weights.resize(size_t(std::max(n, 0)));
        for (int i = 0; i < n; ++i) weights[size_t(i)] = HammingWeight(i, n);
        length = n;
    }
    return weights.data();
}

// std::sqrt's value without its errno check, which would keep the root finder's pairs in memory.
double SquareRoot(double v) { return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_set_sd(v), _mm_set_sd(v))); }

DoublePair Pair(COMPLEX z) { return DoublePair{z.re, z.im}; }
COMPLEX Complex(DoublePair v) {
    COMPLEX z;
    std::memcpy(&z, &v, sizeof z);
    return z;
}

// CMul(x, z) as one pair: {x.re z.re, x.im z.re} + {-x.im z.im, x.re z.im}. Adding the negated
// product is the subtraction of CMul to the bit, so both parts keep their bits.
class Multiplier {
public:
    explicit Multiplier(COMPLEX x) : x_{x.re, x.im}, turned_{-x.im, x.re} {}
    DoublePair Times(DoublePair z) const {
        return x_ * __builtin_shufflevector(z, z, 0, 0) + turned_ * __builtin_shufflevector(z, z, 1, 1);
    }

private:
    DoublePair x_, turned_;
};

// The polynomial c of degree m at x (b) and its first two derivatives (d, f, in the scaling the
// root finder takes), each complex value one pair; returns the rounding bound of b's sum. Apart
// from the root finder's other work so that the pairs stay in registers.
__attribute__((always_inline)) inline double HornerSteps(const COMPLEX* c, int m, COMPLEX x, COMPLEX& b, COMPLEX& d,
                                                         COMPLEX& f) {
    double err = CAbs(c[m]);
    const double ax = CAbs(x);
    const Multiplier byX(x);
    DoublePair bv = Pair(c[m]), dv = {0.0, 0.0}, fv = {0.0, 0.0};
    for (int j = m - 1; j >= 0; --j) {
        fv = byX.Times(fv) + dv;
        dv = byX.Times(dv) + bv;
        bv = byX.Times(bv) + Pair(c[j]);
        const DoublePair squares = bv * bv;
        err = SquareRoot(squares[0] + squares[1]) + ax * err;  // CAbs(b)
    }
    b = Complex(bv);
    d = Complex(dv);
    f = Complex(fv);
    return err;
}

__attribute__((noinline)) double Horner(const COMPLEX* c, int m, COMPLEX x, COMPLEX& b, COMPLEX& d, COMPLEX& f) {
    return HornerSteps(c, m, x, b, d, f);
}

// The same pair operations in the AVX encoding, whose three operands spare the register copies.
KELO_WIDE_LANES __attribute__((noinline)) double WideHorner(const COMPLEX* c, int m, COMPLEX x, COMPLEX& b,
                                                           COMPLEX& d, COMPLEX& f) {
    return HornerSteps(c, m, x, b, d, f);
}

double MeanSquare(const double* x, unsigned n) {
    double e = 0.0;
    for (unsigned i = 0; i < n; ++i) e += x[i] * x[i];
    return n > 0 ? e / n : 0.0;
}

// The lane sums below each hold one lag and add its products in the order i = 0, 1, ..., as the
// single-lag loop does. x is followed by kLagPadding zeros, so a block of lags [lag, lag + B) runs
// over the whole overlap of its first lag: the products that reach into the zeros are zeros, and
// adding a zero leaves a sum as it is (a sum that starts at +0 never becomes -0). Every sum keeps
// its bits. The last block may reach past lagEnd; its extra lanes are not kept.
constexpr unsigned kLagPadding = 16;

template <class Lanes, int Width, int Vectors>
__attribute__((always_inline)) inline void LagBlocks(const double* x, unsigned n, unsigned& lag, unsigned lagEnd,
                                                     unsigned lastBlockAbove, double* s) {
    constexpr unsigned kBlock = Width * Vectors;
    static_assert(kBlock <= kLagPadding + 1);
    for (; lag < lagEnd && lagEnd - lag > lastBlockAbove; lag += kBlock) {
        Lanes acc[Vectors] = {};
        for (unsigned i = 0; i + lag < n; ++i) {
            Lanes xi;
            for (int d = 0; d < Width; ++d) xi[d] = x[i];
            const double* y = x + i + lag;
#pragma GCC unroll 4
            for (int v = 0; v < Vectors; ++v) {
                Lanes yv;
                std::memcpy(&yv, y + Width * v, sizeof yv);
                acc[v] += xi * yv;
            }
        }
        double sums[kBlock];
        std::memcpy(sums, acc, sizeof sums);
        std::copy(sums, sums + std::min(kBlock, lagEnd - lag), s + lag);
    }
}

// Blocks of sixteen lags while more than twelve are left, then of four.
KELO_WIDE_LANES void WideLagSums(const double* x, unsigned n, unsigned lag, unsigned lagEnd,
                                                  double* s) {
    LagBlocks<WideLanes, 4, 4>(x, n, lag, lagEnd, 12, s);
    LagBlocks<WideLanes, 4, 1>(x, n, lag, lagEnd, 0, s);
}

// Blocks of eight lags while more than six are left, then of two.
void PairLagSums(const double* x, unsigned n, unsigned lag, unsigned lagEnd, double* s) {
    LagBlocks<DoublePair, 2, 4>(x, n, lag, lagEnd, 6, s);
    LagBlocks<DoublePair, 2, 1>(x, n, lag, lagEnd, 0, s);
}

void PaddedLagSums(const double* padded, unsigned n, int lagMin, int lagMax, double* s, bool wide) {
    const unsigned lag = unsigned(std::max(lagMin, 0));
    const unsigned lagEnd = unsigned(std::max(lagMax, 0));
    if (lag >= lagEnd) return;
    if (wide)
        WideLagSums(padded, n, lag, lagEnd, s);
    else
        PairLagSums(padded, n, lag, lagEnd, s);
}

// The n samples of x followed by kLagPadding zeros.
class PaddedFrame {
public:
    explicit PaddedFrame(unsigned n) : scratch_(size_t(n) + kLagPadding) {
        std::fill(data() + n, data() + n + kLagPadding, 0.0);
    }
    PaddedFrame(const double* x, unsigned n) : PaddedFrame(n) { std::copy(x, x + n, data()); }
    double* data() { return scratch_.data(); }

private:
    FrameScratch scratch_;
};

// r[k] for 1 <= first <= k < lagMax (see FrameAutocorrelation) of a padded frame.
void LagAutocorrelation(const double* padded, unsigned n, double* r, int first, int lagMax) {
    if (first >= lagMax) return;
    PaddedLagSums(padded, n, first, lagMax, r, HasWideLanes());
    for (int k = first; k < lagMax; ++k)
        r[k] = unsigned(k) < n ? r[k] / double(n - unsigned(k)) : 0.0;  // no overlap left past the frame
}

}  // namespace

// Eight samples a step.
void CubeSamples(const short* samples, unsigned n, double* y) {
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
        const __m128i halves[2] = {_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16),
                                   _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)};
        for (int h = 0; h < 2; ++h) {
            const __m128d pairs[2] = {_mm_cvtepi32_pd(halves[h]),
                                      _mm_cvtepi32_pd(_mm_unpackhi_epi64(halves[h], halves[h]))};
            for (int p = 0; p < 2; ++p) {
                const DoublePair d = reinterpret_cast<DoublePair>(pairs[p]);
                const DoublePair cube = d * d * d;
                std::memcpy(y + i + 4 * h + 2 * p, &cube, sizeof cube);
            }
        }
    }
    for (; i < n; ++i) y[i] = double(samples[i]) * samples[i] * samples[i];
}

void LagProductSums(const double* x, unsigned n, int lagMin, int lagMax, double* s, bool wide) {
    PaddedFrame padded(x, n);
    PaddedLagSums(padded.data(), n, lagMin, lagMax, s, wide);
}

void FrameAutocorrelation(const double* x, unsigned n, double* r, int lagMin, int lagMax) {
    r[0] = MeanSquare(x, n);
    PaddedFrame padded(x, n);
    LagAutocorrelation(padded.data(), n, r, std::max(lagMin, 1), lagMax);
}

bool DetectVoicing(const short* samples, unsigned n, double period) {
    const double rate = 1.0 / period;
    const int P = int(0.01 * rate + 0.5);
    const int lagMin = P / 4, lagMax = int(1.25 * P);
    int pitch = 0;
    if (lagMin >= 1 && lagMax > lagMin + 1 && n > 0) {
        PaddedFrame cubes(n);
        FrameScratch lags(size_t(lagMax) + 1);
        double* y = cubes.data();
        double* r = lags.data();
        CubeSamples(samples, n, y);
        // The frame's autocorrelation (FrameAutocorrelation); below this energy the frame is
        // unvoiced whatever its lags hold, so they are left out.
        r[0] = MeanSquare(y, n);
        if (r[0] < 100.0) {
            g_previousPitch = 0;
            return false;
        }
        LagAutocorrelation(y, n, r, lagMin, lagMax);
        int best = 0;
        double m = r[lagMin];
        for (int k = lagMin + 1; k < lagMax; ++k) {
            if (r[k] > m) {
                m = r[k];
                best = k;
            }
        }
        if (r[0] >= 100.0 && best != 0) {
            pitch = (100 * P) / best;
            const int previous = g_previousPitch;
            const double threshold = (previous != 0 && std::abs(previous - pitch) <= 50) ? 0.25 : 0.35;
            if (r[best] / r[0] < threshold) pitch = 0;
        }
    }
    g_previousPitch = SaturateToShort(pitch);
    return pitch != 0;
}

int LevinsonLPC(const double* x, int n, int order, ALLPOLE_FILTER& filter, double& error) {
    int status = 0;
    int p = std::max(order, 0);
    if (p > kMaxPredictionOrder) {
        p = kMaxPredictionOrder;
        status = 2;
    }
    double r[kMaxPredictionOrder + 1];
    LagProductSums(x, unsigned(std::max(n, 0)), 0, p + 1, r, HasWideLanes());
    double a[kMaxPredictionOrder + 1] = {1.0};
    ResetFilterHistory(filter);
    std::fill(filter.b, filter.b + kMaxFilterOrder + 1, 0.0);
    std::fill(filter.a, filter.a + kMaxFilterOrder + 1, 0.0);
    filter.b[0] = 1.0;
    filter.nb = 0;
    filter.na = p;
    if (r[0] == 0.0) {
        error = 0.0;
        return 1;
    }
    double E = r[0];
    for (int i = 1; i <= p; ++i) {
        double s = 0.0;
        for (int j = 1; j <= i; ++j) s += r[j] * a[i - j];
        const double k = -s / E;
        a[i] = k;
        for (int j = 1; j <= i / 2; ++j) {
            const double aj = a[j], aij = a[i - j];
            a[j] = aj + k * aij;
            a[i - j] = aij + k * aj;
        }
        E = (1.0 - k * k) * E;
        if (E <= 0.0) {
            status = 2;
            break;  // a perfect prediction: the higher coefficients stay 0
        }
    }
    for (int i = 1; i <= p; ++i) filter.a[i] = a[i];
    error = E;
    return status;
}

void ComputeFrameLPC(const short* samples, int n, int flag, LPC_RECORD& record, int order) {
    FrameScratch dithered(size_t(std::max(n, 0)));
    double* x = dithered.data();
    // The dither from a copy of the engine generator, which is stored back after the frame.
    Scratch<int, 1024> draws(size_t(std::max(n, 0)));
    int* draw = draws.data();
    platform::htk::AdditiveRandom random = platform::htk::EngineRandom();
    random.Next(draw, n);
    platform::htk::EngineRandom() = random;
    // Four samples a step, each lane the very operations of the plain loop, which does the rest.
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128i bits = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(draw + k)),
                                           _mm_set1_epi32(0x7fff));
        const __m128i pcm = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + k));
        const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(pcm, pcm), 16);
        for (int h = 0; h < 2; ++h) {
            const __m128i d = h == 0 ? bits : _mm_unpackhi_epi64(bits, bits);
            const __m128i p = h == 0 ? wide : _mm_unpackhi_epi64(wide, wide);
            const DoublePair noise = reinterpret_cast<DoublePair>(_mm_cvtepi32_pd(d));
            const DoublePair sample = reinterpret_cast<DoublePair>(_mm_cvtepi32_pd(p));
            const DoublePair value = sample + noise / 32768.0 - 0.5;
            std::memcpy(x + k + 2 * h, &value, sizeof value);
        }
    }
    for (; k < n; ++k) x[k] = samples[k] + double(draw[k] & 0x7fff) / 32768.0 - 0.5;
    const double* w = HammingTable(n);
    // The pre-emphasis from the end backwards, so each sample's predecessor is still unchanged:
    // two samples a step, each lane the very operations of the plain loop, which does the rest.
    int i = n - 1;
    for (; i >= 2; i -= 2) {
        DoublePair current, previous, weights;
        std::memcpy(&current, x + i - 1, sizeof current);
        std::memcpy(&previous, x + i - 2, sizeof previous);
        std::memcpy(&weights, w + i - 1, sizeof weights);
        const DoublePair emphasised = (current - 0.95 * previous) * weights;
        std::memcpy(x + i - 1, &emphasised, sizeof emphasised);
    }
    for (; i >= 1; --i) x[i] = (x[i] - 0.95 * x[i - 1]) * w[i];
    if (n > 0) x[0] *= w[0];
    ALLPOLE_FILTER filter;
    double E = 0.0;
    LevinsonLPC(x, n, order, filter, E);
    record.nsamples = n;
    record.flag = flag;
    record.dflag = flag;
    record.gain = E > 0.0 ? std::sqrt(E) : 0.0;
    for (int i = 1; i <= order; ++i) record.coeff[i - 1] = (i <= filter.na) ? filter.a[i] : 0.0;
}

void LaguerreRoot(const COMPLEX* c, int m, COMPLEX& x, bool wide) {
    for (int iter = 0; iter < kMaxIterations; ++iter) {
        COMPLEX b, d, f;
        double err = wide ? WideHorner(c, m, x, b, d, f) : Horner(c, m, x, b, d, f);
        err *= kRootEpsilon;
        if (CAbs(b) <= err) return;
        const COMPLEX g = CDiv(d, b);
        const COMPLEX g2 = CMul(g, g);
        const COMPLEX h = CSub(g2, CScale(CDiv(f, b), 2.0));
        const COMPLEX sq = CSqrt(CScale(CSub(CScale(h, m), g2), m - 1));
        COMPLEX gp = CAdd(g, sq);
        const COMPLEX gm = CSub(g, sq);
        if (CAbs(gm) > CAbs(gp)) gp = gm;
        if (CAbs(gp) == 0.0) return;  // no direction to move in
        const COMPLEX next = CSub(x, CDiv(CMake(m, 0), gp));
        if (next.re == x.re && next.im == x.im) return;
        x = next;
    }
}

void FindPolynomialRoots(const COMPLEX* c, int m, COMPLEX* roots, bool wide) {
    Coefficients deflated(size_t(m) + 1);
    COMPLEX* poly = deflated.data();
    std::copy(c, c + m + 1, poly);
    for (int j = m; j >= 1; --j) {
        COMPLEX x = CMake(0, 0);
        LaguerreRoot(poly, j, x, wide);
        if (std::fabs(x.im) <= 1e-6 * std::fabs(x.re)) x.im = 0.0;
        roots[j] = x;
        // Divide out (z - x).
        const Multiplier byX(x);
        DoublePair b = Pair(poly[j]);
        for (int k = j - 1; k >= 0; --k) {
            const DoublePair t = Pair(poly[k]);
            poly[k] = Complex(b);
            b = byX.Times(b) + t;
        }
    }
    for (int j = 2; j <= m; ++j) {
        const COMPLEX v = roots[j];
        int i = j - 1;
        for (; i >= 1 && roots[i].re > v.re; --i) roots[i + 1] = roots[i];
        roots[i + 1] = v;
    }
}

void SelectFormants(const LPC_RECORD& record, int order, FORMANT_RECORD& formants, double period) {
    formants.nsamples = record.nsamples;
    formants.flag = record.flag;
    formants.gain = record.gain;
    formants.nformants = 0;
    for (FORMANT_ENTRY& e : formants.formant) e = FORMANT_ENTRY{0.0, 0.0, 0.0};
    if (order < 1 || !(period > 0.0)) return;
    Coefficients polynomial(size_t(order) + 1), rootSpace(size_t(order) + 1);
    COMPLEX* c = polynomial.data();
    COMPLEX* roots = rootSpace.data();
    c[0] = CMake(1.0, 0.0);
    for (int j = 1; j <= order; ++j) c[j] = CMake(record.coeff[j - 1], 0.0);
    FindPolynomialRoots(c, order, roots);
    const double twoPi = 2.0 * std::numbers::pi;
    Scratch<FORMANT_ENTRY, kMaxPredictionOrder> entries{size_t(order)};
    FORMANT_ENTRY* candidates = entries.data();
    size_t found = 0;
    for (int j = 1; j <= order; ++j) {
        const COMPLEX z = roots[j];
        if (z.im <= 1e-10) continue;
        const double F = std::fabs(std::atan2(z.im, z.re)) / (twoPi * period);
        const double B = std::fabs(std::log(z.re * z.re + z.im * z.im)) / (2.0 * twoPi * period);
        if (F > 100.0 && B < 3000.0) candidates[found++] = FORMANT_ENTRY{F, 0.0, B};
    }
    StableSort(candidates, found,
               [](const FORMANT_ENTRY& a, const FORMANT_ENTRY& b) { return a.bandwidth < b.bandwidth; });
    const size_t count = std::min<size_t>(5, found);
    StableSort(candidates, count,
               [](const FORMANT_ENTRY& a, const FORMANT_ENTRY& b) { return a.frequency < b.frequency; });
    for (size_t i = 0; i < count; ++i) formants.formant[i] = candidates[i];
    formants.nformants = int(count);
}

int ComputeFrameFormants(const short* samples, unsigned n, double rate, double& F1, double& F2, double& F3,
                         bool& voiced) {
    F1 = F2 = F3 = 0.0;
    voiced = false;
    if (samples == nullptr || n == 0 || !(rate > 0.0) || rate > 1e6) return 0;
    const double period = 1.0 / rate;
    voiced = DetectVoicing(samples, n, period);
    int order = int(rate / 1000.0 + 2.0);
    if (!voiced) order /= 2;
    order = std::clamp(order, 1, kMaxPredictionOrder);
    double coeff[kMaxPredictionOrder] = {};
    LPC_RECORD record{0, 0, 0.0, 0.0, coeff};
    ComputeFrameLPC(samples, int(std::min<unsigned>(n, 1u << 30)), 0, record, order);
    FORMANT_RECORD formants;
    SelectFormants(record, order, formants, period);
    F1 = formants.formant[0].frequency;
    F2 = formants.formant[1].frequency;
    F3 = formants.formant[2].frequency;
    return 0;
}
