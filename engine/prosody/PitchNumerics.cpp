#include "engine/prosody/PitchNumerics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>
#include <type_traits>

#include "engine/frontend/DoubleLanes.h"
#include "engine/frontend/FFT.h"

// LAPACK's machine parameters (gfortran passes the string's length hidden, by value).
extern "C" double dlamch_(const char* cmach, std::size_t cmachLength);

namespace {

// The left and the right side of the sinc sum as the two lanes of one register.
using SidePair = DoublePair;

// The sums of InterpolateSinc's loop with four lanes: left even, right even, left odd, right odd
// terms, each lane doing the very operations of its chain in the two-lane loop.
template <typename T>
KELO_WIDE_LANES SidePair WideSincSums(const T* leftFirst, const T* rightFirst, long count,
                                                      SidePair aEven, SidePair aOdd, SidePair cosEven,
                                                      SidePair sinEven, SidePair cosOdd, SidePair sinOdd,
                                                      SidePair cos2d, SidePair sin2d) {
    WideLanes a = {aEven[0], aEven[1], aOdd[0], aOdd[1]};
    WideLanes cosine = {cosEven[0], cosEven[1], cosOdd[0], cosOdd[1]};
    WideLanes sine = {sinEven[0], sinEven[1], sinOdd[0], sinOdd[1]};
    const WideLanes cos2 = {cos2d[0], cos2d[1], cos2d[0], cos2d[1]};
    const WideLanes sin2 = {sin2d[0], sin2d[1], sin2d[0], sin2d[1]};
    WideLanes sum = {0.0, 0.0, 0.0, 0.0};
    long k = 0;
    for (; k + 1 < count; k += 2) {
        WideLanes terms;
        if constexpr (std::is_same_v<T, double>) {  // two pair loads: left k + 1, k and right k, k + 1
            SidePair left, right;
            std::memcpy(&left, leftFirst - (k + 1), sizeof left);
            std::memcpy(&right, rightFirst + k, sizeof right);
            terms = __builtin_shufflevector(left, right, 1, 2, 0, 3);
        } else {
            terms =
                WideLanes{static_cast<double>(leftFirst[-k]), static_cast<double>(rightFirst[k]),
                          static_cast<double>(leftFirst[-(k + 1)]), static_cast<double>(rightFirst[k + 1])};
        }
        sum += terms * (1.0 + cosine) / a;
        a += 2 * std::numbers::pi;
        const WideLanes c = cosine * cos2 - sine * sin2;
        sine = sine * cos2 + cosine * sin2;
        cosine = c;
    }
    SidePair sumEven = {sum[0], sum[1]};
    const SidePair sumOdd = {sum[2], sum[3]};
    if (k < count) {
        const SidePair even = {static_cast<double>(leftFirst[-k]), static_cast<double>(rightFirst[k])};
        const SidePair lastCos = {cosine[0], cosine[1]}, lastA = {a[0], a[1]};
        sumEven += even * (1.0 + lastCos) / lastA;
    }
    return sumEven - sumOdd;
}

// The sines and cosines one sinc interpolation of depth 3 or more needs. Its angles depend only on
// the depth and on the position's fraction x - floor(x) (every difference of x and a whole number
// that forms them is exact), so an interpolation at another x of the same fraction and depth needs
// the very same values.
struct SincPhase {
    double fraction = -1.0;  // the key: no interpolation has a negative fraction
    long depth = 0;
    SidePair cosd, sind, cosAa, sinAa, sinA;
};

// memo (may be null): the phase of an earlier interpolation, used when its fraction and depth are
// this one's, else filled with this one's.
template <typename T>
double InterpolateSinc(const T y[], long nx, double x, long maxDepth, bool wide, SincPhase* memo = nullptr) {
    if (nx < 1) return std::numeric_limits<double>::infinity();
    if (x > nx) return y[nx];
    if (x < 1) return y[1];
    const long midleft = static_cast<long>(std::floor(x));
    const long midright = midleft + 1;
    if (x == midleft) return y[midleft];
    long depth = maxDepth;
    if (depth > midright - 1) depth = midright - 1;
    if (depth > nx - midleft) depth = nx - midleft;
    if (depth <= 0) return y[static_cast<long>(std::floor(x + 0.5))];
    if (depth == 1) return y[midleft] + (x - midleft) * (y[midright] - y[midleft]);
    if (depth == 2) {
        const double yl = y[midleft], yr = y[midright];
        const double dyl = 0.5 * (yr - y[midleft - 1]), dyr = 0.5 * (y[midright + 1] - yl);
        const double fil = x - midleft, fir = midright - x;
        return yl * fir + yr * fil -
               fil * fir * (0.5 * (dyr - dyl) + (fil - 0.5) * (dyl + dyr - 2 * (yr - yl)));
    }
    const long left = midright - depth, right = midleft + depth;
    // Each side: sin(a)/a times a raised cosine 0.5 (1 + cos aa) that reaches 0 one sample past
    // the last term. a grows by pi per term (so sin a only changes sign) and aa by daa. Even and
    // odd terms run as two chains (a and aa growing by 2 pi and 2 daa) whose cos aa and sin aa
    // advance by rotation instead of a cosine per term. Both sides hold depth terms; they run
    // side by side as the two lanes of one register (left, right), each lane doing the very
    // operations of a side alone.
    const SidePair a = {std::numbers::pi * (x - midleft), std::numbers::pi * (midright - x)};
    SincPhase computed;
    SincPhase& phase = memo != nullptr ? *memo : computed;
    const double fraction = x - midleft;
    if (memo == nullptr || memo->fraction != fraction || memo->depth != depth) {
        const SidePair windowSpan = {x - left + 1, right - x + 1};
        const SidePair daa = std::numbers::pi / windowSpan, aa = a / windowSpan;
        phase.fraction = fraction;
        phase.depth = depth;
        phase.cosd = SidePair{std::cos(daa[0]), std::cos(daa[1])};
        phase.sind = SidePair{std::sin(daa[0]), std::sin(daa[1])};
        phase.cosAa = SidePair{std::cos(aa[0]), std::cos(aa[1])};
        phase.sinAa = SidePair{std::sin(aa[0]), std::sin(aa[1])};
        phase.sinA = SidePair{std::sin(a[0]), std::sin(a[1])};
    }
    const SidePair cosd = phase.cosd, sind = phase.sind;
    const SidePair cos2d = cosd * cosd - sind * sind, sin2d = 2 * sind * cosd;
    SidePair cosEven = phase.cosAa, sinEven = phase.sinAa;
    SidePair cosOdd = cosEven * cosd - sinEven * sind, sinOdd = sinEven * cosd + cosEven * sind;
    SidePair aEven = a, aOdd = a + std::numbers::pi, sumEven = {0.0, 0.0}, sumOdd = {0.0, 0.0};
    const T* leftFirst = y + midleft;    // the left side runs down from midleft
    const T* rightFirst = y + midright;  // the right side up from midright
    const long count = depth;
    if (wide) {
        const SidePair difference =
            WideSincSums(leftFirst, rightFirst, count, aEven, aOdd, cosEven, sinEven, cosOdd, sinOdd, cos2d, sin2d);
        return 0.5 * phase.sinA[0] * difference[0] + 0.5 * phase.sinA[1] * difference[1];
    }
    long k = 0;
    for (; k + 1 < count; k += 2) {
        const SidePair even = {static_cast<double>(leftFirst[-k]), static_cast<double>(rightFirst[k])};
        const SidePair odd = {static_cast<double>(leftFirst[-(k + 1)]),
                              static_cast<double>(rightFirst[k + 1])};
        sumEven += even * (1.0 + cosEven) / aEven;
        sumOdd += odd * (1.0 + cosOdd) / aOdd;
        aEven += 2 * std::numbers::pi;
        aOdd += 2 * std::numbers::pi;
        const SidePair ce = cosEven * cos2d - sinEven * sin2d, co = cosOdd * cos2d - sinOdd * sin2d;
        sinEven = sinEven * cos2d + cosEven * sin2d;
        sinOdd = sinOdd * cos2d + cosOdd * sin2d;
        cosEven = ce;
        cosOdd = co;
    }
    if (k < count) {
        const SidePair even = {static_cast<double>(leftFirst[-k]), static_cast<double>(rightFirst[k])};
        sumEven += even * (1.0 + cosEven) / aEven;
    }
    const SidePair difference = sumEven - sumOdd;
    return 0.5 * phase.sinA[0] * difference[0] + 0.5 * phase.sinA[1] * difference[1];
}

struct RefineClosure {
    const double* y;
    long nx;
    long depth;
    bool maximum;
    int evaluations = 0;
};

// Brent's first three positions follow from the interval alone (the third also from whether the
// second was lower): around every ixmid of one binade they have the same few fractions, so the
// phases of the first three evaluations are kept, a few per evaluation (placed by their fraction),
// for the next refinements on this thread.
constexpr int kKeptEvaluations = 3, kKeptPerEvaluation = 8;
thread_local SincPhase t_keptPhases[kKeptEvaluations][kKeptPerEvaluation];

double RefineEvaluate(double x, void* closure) {
    auto* c = static_cast<RefineClosure*>(closure);
    SincPhase* memo = nullptr;
    if (c->evaluations < kKeptEvaluations) {
        std::uint64_t bits = 0;
        const double fraction = x - std::floor(x);
        std::memcpy(&bits, &fraction, sizeof bits);
        const auto place = static_cast<size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 61);  // 0..7
        memo = &t_keptPhases[c->evaluations][place];
    }
    ++c->evaluations;
    const double value = InterpolateSinc(c->y, c->nx, x, c->depth, HasWideLanes(), memo);
    return c->maximum ? -value : value;
}

bool IsPowerOfTwo(long n) { return n >= 1 && (n & (n - 1)) == 0; }

// The real transform's bins k and j = half - k from the half-length complex transform Z of its even
// (real parts) and odd samples (imaginary parts): X[k] = E[k] + W^k O[k], E = (Z[k] + conj Z[j]) / 2,
// O = (Z[k] - conj Z[j]) / 2i, W = e^(-2 pi i / n), and X[j] = conj E[k] + W^j conj O[k]. c and s are
// cos and sin of 2 pi k / n. V is double, or two or four bins side by side, each lane doing the
// very operations of one bin.
template <typename V>
__attribute__((always_inline)) inline void SplitBin(const V& zkr, const V& zki, const V& zjr, const V& zji,
                                                    const V& c, const V& sine, V& xkr, V& xki, V& xjr, V& xji) {
    const V er = 0.5 * (zkr + zjr), ei = 0.5 * (zki - zji);    // E[k]; E[j] = conj E[k]
    const V or_ = 0.5 * (zki + zji), oi = -0.5 * (zkr - zjr);  // O[k]; O[j] = conj O[k]
    const V s = -sine;                                         // c, s: W^k
    const V cj = -c, sj = s;                                   // W^j = -conj W^k
    xkr = er + (c * or_ - s * oi);
    xki = ei + (c * oi + s * or_);
    xjr = er + (cj * or_ + sj * oi);
    xji = -ei + (sj * or_ - cj * oi);
}

// Calls emit(k, j, X[k], X[j]) (real and imaginary parts) for k = first..half/2 (j = half - k, which
// is k at k = half/2), from the half-length complex transform z in bit-reversed order (bin k at
// rev[k]): bins k and k + 1 (mirrors j and j - 1) as the two lanes of SidePairs, the rest one at a
// time as doubles.
template <class Emit>
void SplitBins(const double* z, const long* rev, const double* cosine, const double* sine, long half,
               long first, Emit&& emit) {
    long k = first;
    for (; k + 1 < half / 2; k += 2) {
        const long j = half - k, rk0 = rev[k], rk1 = rev[k + 1], rj0 = rev[j], rj1 = rev[j - 1];
        SidePair c, s, xkr, xki, xjr, xji;
        std::memcpy(&c, cosine + k, sizeof c);
        std::memcpy(&s, sine + k, sizeof s);
        SplitBin(SidePair{z[2 * rk0], z[2 * rk1]}, SidePair{z[2 * rk0 + 1], z[2 * rk1 + 1]},
                 SidePair{z[2 * rj0], z[2 * rj1]}, SidePair{z[2 * rj0 + 1], z[2 * rj1 + 1]}, c, s, xkr, xki,
                 xjr, xji);
        emit(k, j, xkr, xki, xjr, xji);
    }
    for (; k <= half / 2; ++k) {
        const long j = half - k, rk = rev[k], rj = rev[j];
        double xkr, xki, xjr, xji;
        SplitBin(z[2 * rk], z[2 * rk + 1], z[2 * rj], z[2 * rj + 1], cosine[k], sine[k], xkr, xki, xjr, xji);
        emit(k, j, xkr, xki, xjr, xji);
    }
}

// Z[k] = A[k] + i B[k], A = X[k] + conj X[half-k], B = (X[k] - conj X[half-k]) W^-k, from bin k
// (x) and its mirror (y) of a real transform: the unscaled inverse of Z holds the even samples in
// its real parts and the odd ones in its imaginary parts. The inverse is taken as conj(FFT(conj Z)),
// so Z comes out conjugated. V is double, or two or four bins side by side.
template <typename V>
__attribute__((always_inline)) inline void JoinBins(const V& xr, const V& xi, const V& yr, const V& mirrorImag,
                                                    const V& c, const V& s, V& zr, V& zi) {
    const V yi = -mirrorImag;  // conj X[half-k]
    const V ar = xr + yr, ai = xi + yi;
    const V dr = xr - yr, di = xi - yi;
    const V br = dr * c - di * s, bi = dr * s + di * c;  // c, s: W^-k
    zr = ar - bi;
    zi = -(ai + br);
}

// The joined values of the power spectrum of a real transform: bin k's power with its mirror's
// into joined[2k], joined[2k+1], the mirror's with bin k's into its own place; the power spectrum's
// imaginary parts are the zeros it writes. V is double, SidePair or WideLanes (lanes k, k + 1, ...
// and their mirrors j, j - 1, ...); cj, sj the mirrors' cos and sin in that lane order.
template <typename V>
__attribute__((always_inline)) inline void JoinPowers(const V& xkr, const V& xki, const V& xjr, const V& xji,
                                                      const V& c, const V& s, const V& cj, const V& sj, V& zkr,
                                                      V& zki, V& zjr, V& zji) {
    const V pk = xkr * xkr + xki * xki, pj = xjr * xjr + xji * xji;
    JoinBins(pk, V{}, pj, V{}, c, s, zkr, zki);
    JoinBins(pj, V{}, pk, V{}, cj, sj, zjr, zji);
}

// Autocorrelation's joined values of bins k = 1, 5, 9, ... four at a time (k..k+3 and their mirrors
// j..j-3 as the lanes of WideLanes) while k + 3 < half / 2; returns the first bin not done.
KELO_WIDE_LANES long WideJoinedPowers(const double* z, const long* rev, const double* cosine,
                                      const double* sine, long half, double* joined) {
    long k = 1;
    for (; k + 3 < half / 2; k += 4) {
        const long j = half - k;
        const long rk[4] = {rev[k], rev[k + 1], rev[k + 2], rev[k + 3]};
        const long rj[4] = {rev[j], rev[j - 1], rev[j - 2], rev[j - 3]};
        const WideLanes zkr = {z[2 * rk[0]], z[2 * rk[1]], z[2 * rk[2]], z[2 * rk[3]]};
        const WideLanes zki = {z[2 * rk[0] + 1], z[2 * rk[1] + 1], z[2 * rk[2] + 1], z[2 * rk[3] + 1]};
        const WideLanes zjr = {z[2 * rj[0]], z[2 * rj[1]], z[2 * rj[2]], z[2 * rj[3]]};
        const WideLanes zji = {z[2 * rj[0] + 1], z[2 * rj[1] + 1], z[2 * rj[2] + 1], z[2 * rj[3] + 1]};
        WideLanes c, s, cj, sj, xkr, xki, xjr, xji, zr, zi, mr, mi;
        std::memcpy(&c, cosine + k, sizeof c);
        std::memcpy(&s, sine + k, sizeof s);
        std::memcpy(&cj, cosine + j - 3, sizeof cj);
        std::memcpy(&sj, sine + j - 3, sizeof sj);
        SplitBin(zkr, zki, zjr, zji, c, s, xkr, xki, xjr, xji);
        JoinPowers(xkr, xki, xjr, xji, c, s, __builtin_shufflevector(cj, cj, 3, 2, 1, 0),
                   __builtin_shufflevector(sj, sj, 3, 2, 1, 0), zr, zi, mr, mi);
        const WideLanes first = __builtin_shufflevector(zr, zi, 0, 4, 1, 5);
        const WideLanes second = __builtin_shufflevector(zr, zi, 2, 6, 3, 7);
        std::memcpy(joined + 2 * k, &first, sizeof first);
        std::memcpy(joined + 2 * k + 4, &second, sizeof second);
        // Lanes j, j - 1, j - 2, j - 3: stored the other way round.
        const WideLanes low = __builtin_shufflevector(mr, mi, 3, 7, 2, 6);
        const WideLanes high = __builtin_shufflevector(mr, mi, 1, 5, 0, 4);
        std::memcpy(joined + 2 * (j - 3), &low, sizeof low);
        std::memcpy(joined + 2 * (j - 3) + 4, &high, sizeof high);
    }
    return k;
}

}  // namespace

double NUM_interpolate_sinc_d(const double y[], long nx, double x, long maxDepth) {
    return InterpolateSinc(y, nx, x, maxDepth, HasWideLanes());
}

double NUM_interpolate_sinc_f(const float y[], long nx, double x, long maxDepth) {
    return InterpolateSinc(y, nx, x, maxDepth, HasWideLanes());
}

double NUM_interpolate_sinc_d_narrow(const double y[], long nx, double x, long maxDepth) {
    return InterpolateSinc(y, nx, x, maxDepth, false);
}

double NUM_refine_extremum(const double y[], long nx, long ixmid, int interpolation, double* ixmid_real,
                           bool maximum) {
    if (ixmid <= 1) {
        *ixmid_real = 1;
        return y[1];
    }
    if (ixmid >= nx) {
        *ixmid_real = nx;
        return y[nx];
    }
    if (interpolation <= 0) {
        *ixmid_real = ixmid;
        return y[ixmid];
    }
    if (interpolation == 1) {
        const double dy = 0.5 * (y[ixmid + 1] - y[ixmid - 1]);
        const double d2y = 2 * y[ixmid] - y[ixmid - 1] - y[ixmid + 1];
        *ixmid_real = ixmid + dy / d2y;
        return y[ixmid] + 0.5 * dy * dy / d2y;
    }
    RefineClosure closure{y, nx, interpolation == 3 ? 70L : 700L, maximum, 0};
    double value = 0.0;
    *ixmid_real = NUM_minimize_brent(RefineEvaluate, ixmid - 1, ixmid + 1, &closure, 1e-10, &value);
    return maximum ? -value : value;
}

double NUM_refine_maximum(const double y[], long nx, long ixmid, int interpolation, double* ixmid_real) {
    return NUM_refine_extremum(y, nx, ixmid, interpolation, ixmid_real, true);
}

double NUM_refine_minimum(const double y[], long nx, long ixmid, int interpolation, double* ixmid_real) {
    return NUM_refine_extremum(y, nx, ixmid, interpolation, ixmid_real, false);
}

double NUM_minimize_brent(double (*f)(double x, void* closure), double a, double b, void* closure, double tol,
                          double* fx) {
    constexpr double golden = 0.381966011250105;  // (3 - sqrt 5) / 2
    constexpr int maxIterations = 60;
    const double sqrtEpsilon = std::sqrt(NUMmachar().eps);
    double x = a + golden * (b - a), w = x, v = x;
    *fx = f(x, closure);
    double fw = *fx, fv = *fx;
    double d = 0.0;
    for (int iteration = 1; iteration <= maxIterations; ++iteration) {
        const double xm = 0.5 * (a + b);
        const double tol1 = sqrtEpsilon * std::fabs(x) + tol / 3;
        const double tol2 = 2 * tol1;
        if (std::fabs(x - xm) + 0.5 * (b - a) <= tol2) break;
        d = golden * ((x < xm ? b : a) - x);
        if (std::fabs(x - w) >= tol1) {
            double r = (x - w) * (*fx - fv);
            double q = (x - v) * (*fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0)
                p = -p;
            else
                q = -q;
            if (std::fabs(p) < std::fabs(q * d) && p > q * (a - x + tol2) && p < q * (b - x - tol2))
                d = p / q;
        }
        if (std::fabs(d) < tol1) d = d > 0 ? tol1 : -tol1;
        const double u = x + d;
        const double fu = f(u, closure);
        if (fu <= *fx) {
            if (u < x)
                b = x;
            else
                a = x;
            v = w;
            fv = fw;
            w = x;
            fw = *fx;
            x = u;
            *fx = fu;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    return x;
}

const NUMmachar_Table& NUMmachar() {
    static NUMmachar_Table table;
    static std::once_flag filled;
    std::call_once(filled, [] {
        table.base = static_cast<int>(dlamch_("Base", 4));
        table.t = static_cast<int>(dlamch_("Number of digits in mantissa", 28));
        table.emin = static_cast<int>(dlamch_("Minimum exponent", 16));
        table.emax = static_cast<int>(dlamch_("Largest exponent", 16));
        table.rnd = static_cast<int>(dlamch_("Rounding mode", 13));
        table.prec = dlamch_("Precision", 9);
        table.eps = dlamch_("Epsilon", 7);
        table.rmin = dlamch_("Underflow threshold", 19);
        table.sfmin = dlamch_("Safe minimum", 12);
        table.rmax = dlamch_("Overflow threshold", 18);
    });
    return table;
}

// Both directions run one complex transform of n/2 points: the real sequence's even and odd
// samples are the real and imaginary parts of one complex sequence, and the twiddles
// e^(-2 pi i k / n) separate (or join) their spectra.
int NUMfft_Table::Init(long n) {
    m_n = 0;
    if (!IsPowerOfTwo(n) || n > (1L << 30)) return 0;
    try {
        const size_t half = static_cast<size_t>(n / 2);
        m_work.assign(2 * std::max<size_t>(half, 1), 0.0);
        m_joined.assign(m_work.size(), 0.0);
        m_cos.assign(half + 1, 0.0);
        m_sin.assign(half + 1, 0.0);
        for (size_t k = 0; k <= half; ++k) {
            m_cos[k] = std::cos(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
            m_sin[k] = std::sin(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    m_n = n;
    m_order = 0;
    while ((1L << m_order) < n / 2) ++m_order;
    try {
        m_reversed.assign(static_cast<size_t>(std::max(n / 2, 1L)), 0);
    } catch (const std::bad_alloc&) {
        m_n = 0;
        return 0;
    }
    for (long k = 0; k < n / 2; ++k) {
        long r = 0;
        for (int b = 0; b < m_order; ++b) r |= ((k >> b) & 1L) << (m_order - 1 - b);
        m_reversed[static_cast<size_t>(k)] = r;
    }
    return 1;
}

// Leaves the transform in bit-reversed order: the callers read bin k at m_reversed[k].
void NUMfft_Table::ComplexForward(long points, bool firstQuarter, long zeroFrom) {
    if (points < 2) return;  // a one-point transform is the identity
    if (firstQuarter)
        SplitRadixFFTEveryFourth(m_work.data(), static_cast<int>(points), m_order);
    else if (zeroFrom < points)
        SplitRadixFFTZeroTail(m_work.data(), static_cast<int>(points), m_order, static_cast<int>(zeroFrom));
    else
        SplitRadixFFT(m_work.data(), static_cast<int>(points), m_order);
}

void NUMfft_Table::Forward(double data[]) { Forward(data, m_n); }

void NUMfft_Table::Forward(double data[], long count) {
    const long n = m_n;
    if (n < 2) return;
    const double* z = TransformPadded(data, count);
    SplitBins(z, m_reversed.data(), m_cos.data(), m_sin.data(), n / 2, 1,
              [data](long k, long j, auto xkr, auto xki, auto xjr, auto xji) {
                  if constexpr (std::is_same_v<decltype(xkr), SidePair>) {
                      StoreTwo(data + 2 * k, xkr, xki);
                      // Lane 0 is bin j, lane 1 bin j - 1: stored the other way round.
                      StoreTwo(data + 2 * (j - 1), Swapped(xjr), Swapped(xji));
                  } else {
                      data[2 * k] = xkr;
                      data[2 * k + 1] = xki;
                      if (j != k) {
                          data[2 * j] = xjr;
                          data[2 * j + 1] = xji;
                      }
                  }
              });
    data[1] = z[0] + z[1];  // DC
    data[n] = z[0] - z[1];  // Nyquist
}

void NUMfft_Table::Backward(double data[]) { Backward(data, m_n); }

void NUMfft_Table::Backward(double data[], long count) {
    const long n = m_n;
    if (n < 2) return;
    const long half = n / 2;
    double* z = m_work.data();
    const double* cosine = m_cos.data();
    const double* sine = m_sin.data();
    JoinBins(data[1], 0.0, data[n], 0.0, cosine[0], sine[0], z[0], z[1]);  // X[0] and X[half] are real
    long k = 1;
    for (; k + 1 < half; k += 2) {
        SidePair xr, xi, yr, yi, c, s, zr, zi;
        LoadTwo(data + 2 * k, xr, xi);
        LoadTwo(data + 2 * (half - k - 1), yr, yi);  // bins half-k-1 and half-k: swapped into lanes
        std::memcpy(&c, cosine + k, sizeof c);
        std::memcpy(&s, sine + k, sizeof s);
        JoinBins(xr, xi, Swapped(yr), Swapped(yi), c, s, zr, zi);
        StoreTwo(z + 2 * k, zr, zi);
    }
    for (; k < half; ++k)
        JoinBins(data[2 * k], data[2 * k + 1], data[2 * (half - k)], data[2 * (half - k) + 1], cosine[k],
                 sine[k], z[2 * k], z[2 * k + 1]);
    TransformJoined(data, count);
}

void NUMfft_Table::Autocorrelation(double data[], long count, long lags, bool wideLanes) {
    const long n = m_n;
    if (n < 4) {
        Forward(data, count);
        NUM_power_spectrum(data, n);
        Backward(data, lags);
        return;
    }
    const long half = n / 2;
    const double* z = TransformPadded(data, count);
    // Each bin's power goes straight into the joined values of its own bin and of its mirror, which
    // read the power spectrum's imaginary parts as the zeros it writes.
    double* joined = m_joined.data();
    const double* cosine = m_cos.data();
    const double* sine = m_sin.data();
    const long first =
        wideLanes && HasWideLanes() ? WideJoinedPowers(z, m_reversed.data(), cosine, sine, half, joined) : 1;
    SplitBins(z, m_reversed.data(), cosine, sine, half, first,
              [joined, cosine, sine](long k, long j, auto xkr, auto xki, auto xjr, auto xji) {
                  using V = decltype(xkr);
                  if constexpr (std::is_same_v<V, SidePair>) {
                      SidePair c, s, cj, sj, zr, zi, mr, mi;
                      std::memcpy(&c, cosine + k, sizeof c);
                      std::memcpy(&s, sine + k, sizeof s);
                      std::memcpy(&cj, cosine + j - 1, sizeof cj);
                      std::memcpy(&sj, sine + j - 1, sizeof sj);
                      JoinPowers(xkr, xki, xjr, xji, c, s, Swapped(cj), Swapped(sj), zr, zi, mr, mi);
                      StoreTwo(joined + 2 * k, zr, zi);
                      StoreTwo(joined + 2 * (j - 1), Swapped(mr), Swapped(mi));  // lanes j and j - 1
                  } else {
                      double mr, mi;
                      JoinPowers(xkr, xki, xjr, xji, cosine[k], sine[k], cosine[j], sine[j], joined[2 * k],
                                 joined[2 * k + 1], mr, mi);
                      if (j != k) {
                          joined[2 * j] = mr;
                          joined[2 * j + 1] = mi;
                      }
                  }
              });
    const double dc = z[0] + z[1], nyquist = z[0] - z[1];
    JoinBins(dc * dc, 0.0, nyquist * nyquist, 0.0, cosine[0], sine[0], joined[0], joined[1]);
    m_work.swap(m_joined);
    TransformJoined(data, lags);
}

const double* NUMfft_Table::TransformPadded(const double data[], long count) {
    const long n = m_n;
    double* z = m_work.data();
    // z[m] = x[2m] + i x[2m+1]; the complex points from zeroFrom on are zeros, which the transform
    // takes unread.
    count = std::clamp(count, 0L, n);
    std::memcpy(z, data + 1, static_cast<size_t>(count) * sizeof(double));
    if (count % 2 != 0) z[count] = 0.0;
    ComplexForward(n / 2, false, (count + 1) / 2);
    return z;
}

void NUMfft_Table::TransformJoined(double data[], long count) {
    const long n = m_n, half = n / 2;
    const long pairs = (std::clamp(count, 0L, n) + 1) / 2;  // complex values wanted
    ComplexForward(half, pairs <= half / 4, half);
    const double* z = m_work.data();
    const long* rev = m_reversed.data();
    for (long m = 0; m < pairs; ++m) {
        const long r = rev[m];
        data[2 * m + 1] = z[2 * r];
        data[2 * m + 2] = -z[2 * r + 1];
    }
}

void NUM_power_spectrum(double data[], long n) {
    if (n < 2) return;
    data[1] *= data[1];
    long i = 2;
    for (; i + 3 < n; i += 4) {  // two bins at a time
        DoublePair re, im;
        LoadTwo(data + i, re, im);
        StoreTwo(data + i, re * re + im * im, DoublePair{0.0, 0.0});
    }
    for (; i < n; i += 2) {
        data[i] = data[i] * data[i] + data[i + 1] * data[i + 1];
        data[i + 1] = 0.0;
    }
    data[n] *= data[n];
}
