#include "engine/frontend/IIRFilter.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <new>
#include <numbers>

#include "audio/ErrorReport.h"
#include "engine/frontend/Complex.h"
#include "platform/Saturate.h"

namespace {

const int kMaxOrder = 20;

// r = a * b for polynomials in z^-1 of na and nb coefficients; r has na + nb - 1.
void PolyMul(const double* a, int na, const double* b, int nb, double* r) {
    for (int i = 0; i < na + nb - 1; ++i) r[i] = 0.0;
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j) r[i + j] += a[i] * b[j];
}

// c0 + c1 u + c2 u^2 with u = P/Q, times Q^2: c0 Q^2 + c1 P Q + c2 P^2 (np coefficients in P and Q).
void Substitute(const double* c, const double* p, const double* q, int np, double* r) {
    double qq[5], pq[5], pp[5];
    PolyMul(q, np, q, np, qq);
    PolyMul(p, np, q, np, pq);
    PolyMul(p, np, p, np, pp);
    for (int i = 0; i < 2 * np - 1; ++i) r[i] = c[0] * qq[i] + c[1] * pq[i] + c[2] * pp[i];
}

FILTER* AllocateFilter(int nsections, int ncoeff) {
    FILTER* f = new (std::nothrow) FILTER{short(nsections), nullptr};
    if (f == nullptr) return nullptr;
    f->sections = new (std::nothrow) FILTER_SECTION[nsections];
    if (f->sections == nullptr) {
        delete f;
        return nullptr;
    }
    for (int s = 0; s < nsections; ++s)
        f->sections[s] = FILTER_SECTION{short(ncoeff), nullptr, nullptr, nullptr};
    for (int s = 0; s < nsections; ++s) {
        FILTER_SECTION& sec = f->sections[s];
        sec.feedForward = new (std::nothrow) float[ncoeff]();
        sec.feedBack = new (std::nothrow) float[ncoeff]();
        sec.memory = new (std::nothrow) float[ncoeff + 1]();
        if (!sec.feedForward || !sec.feedBack || !sec.memory) {
            ReleaseFilter(f);
            return nullptr;
        }
    }
    return f;
}

}  // namespace

FILTER* DesignFilter(int type, int order, double f1, double f2, double fs) {
    if (type < FILTER_LOWPASS || type > FILTER_BANDSTOP) {
        dLog(CErrorReport::LOG_ERROR, "filter: unknown filter type: %d", type);
        return nullptr;
    }
    if (order > kMaxOrder) {
        dLog(CErrorReport::LOG_ERROR, "filter: order %d of filter too large (at most %d)", order, kMaxOrder);
        return nullptr;
    }
    if (order % 2 != 0) {
        dLog(CErrorReport::LOG_ERROR, "filter: filter order must be even");
        return nullptr;
    }
    if (order < 2 || !(fs > 0.0) || !std::isfinite(fs)) {
        dLog(CErrorReport::LOG_ERROR, "filter: order %d or sampling rate %g Hz out of range", order, fs);
        return nullptr;
    }
    // Every edge lies strictly inside 0 Hz to half the rate: outside it the
    // design's poles leave the unit circle or its coefficients are not finite.
    const bool band = (type == FILTER_BANDPASS || type == FILTER_BANDSTOP);
    const double low = f1, high = band ? f2 : f1;
    if (!(low > 0.0 && low <= high && high < fs / 2.0) || (band && !(low < high))) {
        dLog(CErrorReport::LOG_ERROR,
             "filter: cut-off %g to %g Hz outside 0 to %g Hz (half the sampling rate)", low, high, fs / 2.0);
        return nullptr;
    }
    double w;  // prototype bandwidth
    if (type == FILTER_LOWPASS)
        w = f1;
    else if (type == FILTER_HIGHPASS)
        w = fs - f1;
    else
        w = f2 - f1;
    const double wc = std::tan(std::numbers::pi * w / fs);
    const double c = w / fs, a = f1 / fs, b = f2 / fs;

    // The substitution z^-1 -> P/Q of the non-low-pass types.
    int np = 0;
    double p[3] = {0, 0, 0}, q[3] = {1, 0, 0};
    if (type == FILTER_HIGHPASS) {
        const double alpha = std::cos(std::numbers::pi * (c + a)) / std::cos(std::numbers::pi * (c - a));
        np = 2;
        p[0] = alpha;
        p[1] = -1.0;
        q[1] = -alpha;
    } else if (type == FILTER_BANDPASS || type == FILTER_BANDSTOP) {
        const double beta = std::cos(std::numbers::pi * (a + b)) / std::cos(std::numbers::pi * (b - a));
        np = 3;
        if (type == FILTER_BANDPASS) {
            const double kappa = std::tan(std::numbers::pi * c) / std::tan(std::numbers::pi * (b - a));
            p[0] = -(kappa - 1.0) / (kappa + 1.0);
            p[1] = 2.0 * beta * kappa / (kappa + 1.0);
            p[2] = -1.0;
            q[1] = -p[1];
            q[2] = -p[0];
        } else {
            const double kappa = std::tan(std::numbers::pi * c) * std::tan(std::numbers::pi * (b - a));
            p[0] = (1.0 - kappa) / (1.0 + kappa);
            p[1] = -2.0 * beta / (1.0 + kappa);
            p[2] = 1.0;
            q[1] = p[1];
            q[2] = p[0];
        }
    }
    const int ncoeff = (np == 3) ? 5 : 3;
    FILTER* filter = AllocateFilter(order / 2, ncoeff);
    if (filter == nullptr) {
        dLog(CErrorReport::LOG_ERROR, "filter: out of memory");
        return nullptr;
    }
    for (int k = 0; k < order / 2; ++k) {
        const double theta = (2 * k + 1) * std::numbers::pi / (2.0 * order);
        const COMPLEX s = CMake(-wc * std::cos(theta), wc * std::sin(theta));
        const COMPLEX z = CDiv(CAdd(CMake(1, 0), s), CSub(CMake(1, 0), s));
        const double mag2 = z.re * z.re + z.im * z.im;
        const double g = (1.0 - 2.0 * z.re + mag2) / 4.0;
        double fb[5] = {1.0, -2.0 * z.re, mag2, 0, 0};
        double ff[5] = {g, 2.0 * g, g, 0, 0};
        if (np != 0) {
            double nfb[5], nff[5];
            Substitute(fb, p, q, np, nfb);
            Substitute(ff, p, q, np, nff);
            const double lead = nfb[0];
            for (int i = 0; i < ncoeff; ++i) {
                fb[i] = nfb[i] / lead;
                ff[i] = nff[i] / lead;
            }
        }
        FILTER_SECTION& sec = filter->sections[k];
        for (int i = 0; i < ncoeff; ++i) {
            sec.feedForward[i] = float(ff[i]);
            sec.feedBack[i] = float(fb[i]);
        }
    }
    return filter;
}

namespace {

// Over digital silence the memories decay towards the subnormal range, and may cycle there for
// good, where every operation on them takes the processor many times its usual time. A memory
// below kTinyMemory (nonzero) is set to zero after each block of samples, long before it could get
// there. No output changes: a sum with an operand of 2^-34 or more rounds such a change away (it
// lies below half the operand's last place), so only values far below 1 change, and every one of
// them is stored as the sample 0 either way.
constexpr float kTinyMemory = 0x1p-60f;

float WithoutTinyValue(float v) { return v != 0.0f && std::fabs(v) < kTinyMemory ? 0.0f : v; }

// One three-coefficient section with its memories in registers: Step does the very operations of
// RunFilter's general loop, in the same order.
struct SectionRegisters {
    explicit SectionRegisters(const FILTER_SECTION& sec)
        : f0(sec.feedForward[0]), f1(sec.feedForward[1]), f2(sec.feedForward[2]), a1(sec.feedBack[1]),
          a2(sec.feedBack[2]), m0(sec.memory[0]), m1(sec.memory[1]), m2(sec.memory[2]) {}

    __attribute__((always_inline)) float Step(float x) {
        m2 = x;
        m2 -= m0 * a2;
        float y = 0.0f;
        y += f2 * m0;
        m0 = m1;
        m2 -= m1 * a1;
        y += f1 * m1;
        m1 = m2;
        y += f0 * m2;
        return y;
    }

    void Store(FILTER_SECTION& sec) const {
        sec.memory[0] = WithoutTinyValue(m0);
        sec.memory[1] = WithoutTinyValue(m1);
        sec.memory[2] = WithoutTinyValue(m2);
    }

    const float f0, f1, f2, a1, a2;
    float m0, m1, m2;
};

// Filters of three-coefficient sections (the low- and high-pass designs) run over blocks of
// samples, two sections at a time: the second takes each output of the first as it comes, so the
// two recurrences overlap.
__attribute__((always_inline)) inline void ThreeCoefficientSectionSteps(FILTER* filter, const short* in, short* out,
                                                                        unsigned long n) {
    constexpr unsigned long kBlockSamples = 256;
    float block[kBlockSamples];
    for (unsigned long start = 0; start < n; start += kBlockSamples) {
        const unsigned long count = std::min(kBlockSamples, n - start);
        unsigned long i = 0;
        for (; i + 8 <= count; i += 8) {  // eight samples widened exactly at a time
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + start + i));
            _mm_storeu_ps(block + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)));
            _mm_storeu_ps(block + i + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)));
        }
        for (; i < count; ++i) block[i] = float(in[start + i]);
        int s = 0;
        for (; s + 2 <= filter->nsections; s += 2) {
            SectionRegisters first(filter->sections[s]), second(filter->sections[s + 1]);
            for (i = 0; i < count; ++i) block[i] = second.Step(first.Step(block[i]));
            first.Store(filter->sections[s]);
            second.Store(filter->sections[s + 1]);
        }
        if (s < filter->nsections) {
            SectionRegisters last(filter->sections[s]);
            for (i = 0; i < count; ++i) block[i] = last.Step(block[i]);
            last.Store(filter->sections[s]);
        }
        // SaturateToShort of eight values at a time: NaN to 0, the rest clamped to the 16-bit range
        // (clamping first keeps every value where the truncation to an integer is exact).
        const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
        i = 0;
        for (; i + 8 <= count; i += 8) {
            __m128i halves[2];
            for (int h = 0; h < 2; ++h) {
                const __m128 y = _mm_loadu_ps(block + i + 4 * h);
                const __m128 clamped = _mm_min_ps(_mm_max_ps(y, low), high);  // a NaN becomes low here
                halves[h] = _mm_cvttps_epi32(_mm_and_ps(clamped, _mm_cmpord_ps(y, y)));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + start + i), _mm_packs_epi32(halves[0], halves[1]));
        }
        for (; i < count; ++i) out[start + i] = SaturateToShort(block[i]);
    }
}

void RunThreeCoefficientSections(FILTER* filter, const short* in, short* out, unsigned long n) {
    ThreeCoefficientSectionSteps(filter, in, out, n);
}

// The same operations in the AVX encoding, whose three operands spare the register copies.
KELO_WIDE_LANES void WideThreeCoefficientSections(FILTER* filter, const short* in, short* out, unsigned long n) {
    ThreeCoefficientSectionSteps(filter, in, out, n);
}

}  // namespace

void RunFilter(FILTER* filter, const short* in, short* out, unsigned long n, bool wide) {
    if (filter == nullptr) return;
    bool threeCoefficients = filter->nsections > 0;
    for (int s = 0; s < filter->nsections; ++s) threeCoefficients &= filter->sections[s].ncoeff == 3;
    if (threeCoefficients)
        return wide ? WideThreeCoefficientSections(filter, in, out, n) : RunThreeCoefficientSections(filter, in, out, n);
    for (unsigned long i = 0; i < n; ++i) {
        float x = float(in[i]);
        for (int s = 0; s < filter->nsections; ++s) {
            FILTER_SECTION& sec = filter->sections[s];
            const int nc = sec.ncoeff;
            const float* f = sec.feedForward;
            const float* a = sec.feedBack;
            float* m = sec.memory;
            m[nc - 1] = x;
            float y = 0.0f;
            for (int j = 0; j <= nc - 2; ++j) {
                m[nc - 1] -= m[j] * a[nc - 1 - j];
                y += f[nc - 1 - j] * m[j];
                m[j] = m[j + 1];
            }
            y += f[0] * m[nc - 1];
            x = y;
        }
        out[i] = SaturateToShort(x);
    }
}

void ReleaseFilter(FILTER* filter) {
    if (filter == nullptr) return;
    if (filter->sections != nullptr) {
        for (int s = 0; s < filter->nsections; ++s) {
            delete[] filter->sections[s].feedForward;
            delete[] filter->sections[s].feedBack;
            delete[] filter->sections[s].memory;
        }
        delete[] filter->sections;
    }
    delete filter;
}

FILTER* CopyFilter(const FILTER* src) {
    if (src == nullptr || src->nsections < 1) return nullptr;
    const int nc = src->sections[0].ncoeff;
    FILTER* copy = AllocateFilter(src->nsections, nc);
    if (copy == nullptr) return nullptr;
    for (int s = 0; s < src->nsections; ++s) {
        const FILTER_SECTION& from = src->sections[s];
        FILTER_SECTION& to = copy->sections[s];
        std::copy(from.feedForward, from.feedForward + nc, to.feedForward);
        std::copy(from.feedBack, from.feedBack + nc, to.feedBack);
        std::copy(from.memory, from.memory + nc + 1, to.memory);
    }
    return copy;
}

namespace {

// 2 q^(1/4) sum (-1)^m q^(m(m+1)) f((2m+1) v) / (1 + 2 sum (-1)^m q^(m^2) g(2m v)): the
// theta-function quotient of the elliptic design, with f, g = sinh, cosh or sin, cos.
template <typename Odd, typename Even>
double ThetaQuotient(double q, double v, Odd odd, Even even) {
    double num = 0.0, den = 0.0;
    for (int m = 0; m <= 5; ++m)
        num += ((m & 1) ? -1.0 : 1.0) * std::pow(q, m * (m + 1)) * odd((2 * m + 1) * v);
    for (int m = 1; m <= 5; ++m) den += ((m & 1) ? -1.0 : 1.0) * std::pow(q, m * m) * even(2 * m * v);
    return 2.0 * std::pow(q, 0.25) * num / (1.0 + 2.0 * den);
}

}  // namespace

void DesignEllipticPrototype(double k, double Ap, double As, int* order, double* sections, int maxSections,
                             double* ApOut, double* AsOut) {
    const double kp = std::sqrt(1.0 - k * k);
    const double sk = std::sqrt(kp);
    const double q0 = (1.0 - sk) / (2.0 * (1.0 + sk));
    const double q = q0 + 2.0 * std::pow(q0, 5) + 15.0 * std::pow(q0, 9) + 150.0 * std::pow(q0, 13);
    const double ep = std::pow(10.0, Ap / 10.0) - 1.0;
    const double D = (std::pow(10.0, As / 10.0) - 1.0) / ep;
    int n = int(std::ceil(-std::log(16.0 * D) / std::log(q) - 1e-9));
    if (n < 2) n = 2;
    if (n % 2 != 0) ++n;
    *ApOut = Ap;
    *AsOut = 10.0 * std::log10(ep / (16.0 * std::pow(q, n)) + 1.0);
    const double r = std::pow(10.0, Ap / 20.0);
    const double V = std::log((r + 1.0) / (r - 1.0)) / (2.0 * n);
    const double p0 = std::fabs(ThetaQuotient(
        q, V, [](double x) { return std::sinh(x); }, [](double x) { return std::cosh(x); }));
    const double W = std::sqrt((1.0 + p0 * p0 / k) * (1.0 + k * p0 * p0));
    for (int i = 1; i <= n / 2 && i <= maxSections; ++i) {
        const double mu = i - 0.5;
        const double X = ThetaQuotient(
            q, std::numbers::pi * mu / n, [](double x) { return std::sin(x); }, [](double x) { return std::cos(x); });
        const double Y = std::sqrt((1.0 - k * X * X) * (1.0 - X * X / k));
        const double den = 1.0 + p0 * p0 * X * X;
        double* s = sections + 7 * (i - 1);
        s[0] = 1.0 / (X * X);
        s[1] = 0.0;
        s[2] = 1.0;
        s[3] = ((p0 * Y) * (p0 * Y) + (X * W) * (X * W)) / (den * den);
        s[4] = 2.0 * p0 * Y / den;
        s[5] = 1.0;
    }
    *order = n;
}
