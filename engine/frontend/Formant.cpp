#include "engine/frontend/Formant.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "engine/frontend/Window.h"
#include "platform/Saturate.h"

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

void FrameAutocorrelation(const double* x, unsigned n, double* r, int lagMin, int lagMax) {
    double e = 0.0;
    for (unsigned i = 0; i < n; ++i) e += x[i] * x[i];
    r[0] = n > 0 ? e / n : 0.0;
    int k = std::max(lagMin, 1);
    // Eight lags at a time share the loads of x[i] and keep their sums in registers; each lag still
    // adds its products in the order i = 0, 1, ..., so every sum is the one the single-lag loop
    // below gives.
    constexpr int kLagBlock = 8;
    for (; k + kLagBlock <= lagMax && unsigned(k + kLagBlock - 1) < n; k += kLagBlock) {
        const unsigned lag = unsigned(k);
        double s[kLagBlock] = {};
        unsigned i = 0;
        for (const unsigned overlap = n - lag - (kLagBlock - 1); i < overlap; ++i) {
            const double xi = x[i];
            const double* y = x + i + lag;
#pragma GCC unroll 8
            for (unsigned d = 0; d < kLagBlock; ++d) s[d] += xi * y[d];
        }
        for (unsigned d = 0; d + 1 < kLagBlock; ++d)
            for (unsigned t = i; t + lag + d < n; ++t) s[d] += x[t] * x[t + lag + d];
        for (unsigned d = 0; d < kLagBlock; ++d) r[k + int(d)] = s[d] / double(n - (lag + d));
    }
    for (; k < lagMax; ++k) {
        if (unsigned(k) >= n) {
            r[k] = 0.0;  // no overlap left at this lag
            continue;
        }
        double s = 0.0;
        for (unsigned i = 0; i + unsigned(k) < n; ++i) s += x[i] * x[i + k];
        r[k] = s / double(n - unsigned(k));
    }
}

bool DetectVoicing(const short* samples, unsigned n, double period) {
    const double rate = 1.0 / period;
    const int P = int(0.01 * rate + 0.5);
    const int lagMin = P / 4, lagMax = int(1.25 * P);
    int pitch = 0;
    if (lagMin >= 1 && lagMax > lagMin + 1 && n > 0) {
        std::vector<double> y(n), r(size_t(lagMax) + 1, 0.0);
        for (unsigned i = 0; i < n; ++i) y[i] = double(samples[i]) * samples[i] * samples[i];
        FrameAutocorrelation(y.data(), n, r.data(), lagMin, lagMax);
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
    double r[kMaxPredictionOrder + 1] = {};
    for (int k = 0; k <= p; ++k)
        for (int i = 0; i + k < n; ++i) r[k] += x[i] * x[i + k];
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
    std::vector<double> x(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) x[i] = samples[i] + double(std::rand() & 0x7fff) / 32768.0 - 0.5;
    auto w = [n](int i) { return HammingWeight(i, n); };
    for (int i = n - 1; i >= 1; --i) x[i] = (x[i] - 0.95 * x[i - 1]) * w(i);
    if (n > 0) x[0] *= w(0);
    ALLPOLE_FILTER filter;
    double E = 0.0;
    LevinsonLPC(x.data(), n, order, filter, E);
    record.nsamples = n;
    record.flag = flag;
    record.dflag = flag;
    record.gain = E > 0.0 ? std::sqrt(E) : 0.0;
    for (int i = 1; i <= order; ++i) record.coeff[i - 1] = (i <= filter.na) ? filter.a[i] : 0.0;
}

void LaguerreRoot(const COMPLEX* c, int m, COMPLEX& x) {
    for (int iter = 0; iter < kMaxIterations; ++iter) {
        COMPLEX b = c[m], d = CMake(0, 0), f = CMake(0, 0);
        double err = CAbs(b);
        const double ax = CAbs(x);
        for (int j = m - 1; j >= 0; --j) {
            f = CAdd(CMul(x, f), d);
            d = CAdd(CMul(x, d), b);
            b = CAdd(CMul(x, b), c[j]);
            err = CAbs(b) + ax * err;
        }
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

void FindPolynomialRoots(const COMPLEX* c, int m, COMPLEX* roots) {
    std::vector<COMPLEX> poly(c, c + m + 1);
    for (int j = m; j >= 1; --j) {
        COMPLEX x = CMake(0, 0);
        LaguerreRoot(poly.data(), j, x);
        if (std::fabs(x.im) <= 1e-6 * std::fabs(x.re)) x.im = 0.0;
        roots[j] = x;
        // Divide out (z - x).
        COMPLEX b = poly[j];
        for (int k = j - 1; k >= 0; --k) {
            const COMPLEX t = poly[k];
            poly[k] = b;
            b = CAdd(CMul(x, b), t);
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
    std::vector<COMPLEX> c(size_t(order) + 1), roots(size_t(order) + 1);
    c[0] = CMake(1.0, 0.0);
    for (int j = 1; j <= order; ++j) c[j] = CMake(record.coeff[j - 1], 0.0);
    FindPolynomialRoots(c.data(), order, roots.data());
    const double twoPi = 2.0 * std::numbers::pi;
    std::vector<FORMANT_ENTRY> candidates;
    for (int j = 1; j <= order; ++j) {
        const COMPLEX z = roots[j];
        if (z.im <= 1e-10) continue;
        const double F = std::fabs(std::atan2(z.im, z.re)) / (twoPi * period);
        const double B = std::fabs(std::log(z.re * z.re + z.im * z.im)) / (2.0 * twoPi * period);
        if (F > 100.0 && B < 3000.0) candidates.push_back(FORMANT_ENTRY{F, 0.0, B});
    }
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const FORMANT_ENTRY& a, const FORMANT_ENTRY& b) { return a.bandwidth < b.bandwidth; });
    const size_t count = std::min<size_t>(5, candidates.size());
    std::stable_sort(
        candidates.begin(), candidates.begin() + long(count),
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
    std::vector<double> coeff(size_t(order), 0.0);
    LPC_RECORD record{0, 0, 0.0, 0.0, coeff.data()};
    ComputeFrameLPC(samples, int(std::min<unsigned>(n, 1u << 30)), 0, record, order);
    FORMANT_RECORD formants;
    SelectFormants(record, order, formants, period);
    F1 = formants.formant[0].frequency;
    F2 = formants.formant[1].frequency;
    F3 = formants.formant[2].frequency;
    return 0;
}
