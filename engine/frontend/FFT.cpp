#include "engine/frontend/FFT.h"

#include "engine/frontend/DoubleLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/CString.h"
#include "platform/Fatal.h"
#include "platform/MessageBox.h"

namespace {

// The shared sine table: kTableSize + 1 values over one period.
std::mutex g_tableLock;
std::vector<double> g_sine;
int g_sineOrder = -1;

// The twiddles of the wide butterflies, per butterfly length 2^order (filled on first use, under
// g_tableLock, freed with the sine table): for each group of four butterflies j..j+3, cos and sin
// of 2 pi j' / 2^order and of three times that angle, copied from the sine table, each four in the
// lane order j, j+2, j+1, j+3 of LoadFour.
std::vector<std::vector<double>> g_wideTwiddles;

// The inverse transform's work buffer (complex values).
std::mutex g_workLock;
std::vector<double> g_work;

}  // namespace

int log2ch(int n) {
    int p = 2;
    int m = 1;
    while (p < n && p < (1 << 30)) {
        p <<= 1;
        ++m;
    }
    if (p != n) {
        CString text;
        text.Format("%s: len (= %d) not a power of 2", "log2ch", n);
        platform::MessageBox(text, text, MB_OK);
    }
    return m;
}

namespace {

// Makes the table cover 2^order points. The caller holds g_tableLock.
void GrowSineTable(int order) {
    if (g_sineOrder >= order) return;
    const int newOrder = order < 3 ? 3 : order;
    const size_t size = size_t{1} << newOrder;
    try {
        std::vector<double> grown(size + 1);
        // Values already computed move to their places at the new spacing.
        if (g_sineOrder >= 0) {
            const size_t spread = size_t{1} << (newOrder - g_sineOrder);
            for (size_t k = 0; k < g_sine.size(); ++k) grown[k * spread] = g_sine[k];
            for (size_t k = 0; k <= size; ++k)
                if (k % spread != 0) grown[k] = std::sin(2.0 * std::numbers::pi * double(k) / double(size));
        } else {
            for (size_t k = 0; k <= size; ++k)
                grown[k] = std::sin(2.0 * std::numbers::pi * double(k) / double(size));
        }
        // Exact values at the quadrant points.
        grown[0] = grown[size / 2] = grown[size] = 0.0;
        grown[size / 4] = 1.0;
        grown[3 * size / 4] = -1.0;
        g_sine.swap(grown);
    } catch (const std::bad_alloc&) {
        platform::Fatal("sintable: cannot allocate memory");
    }
    g_sineOrder = newOrder;
}

int SineStride(int order) { return 1 << (g_sineOrder - (order < 0 ? 0 : order)); }

// Four butterflies can run side by side from this length on (four points a quarter apart).
constexpr int kWideOrder = 4;

// The real parts of the complex values p[0..3] in one value, their imaginary parts in the other,
// in the lane order 0, 2, 1, 3 (what one in-lane unpack of two AVX loads gives); StoreFour writes
// them back in that layout.
KELO_WIDE_LANES __attribute__((always_inline)) inline void LoadFour(const double* p, WideLanes& re,
                                                                    WideLanes& im) {
    WideLanes first, second;
    std::memcpy(&first, p, sizeof first);
    std::memcpy(&second, p + 4, sizeof second);
    re = __builtin_shufflevector(first, second, 0, 4, 2, 6);
    im = __builtin_shufflevector(first, second, 1, 5, 3, 7);
}

KELO_WIDE_LANES __attribute__((always_inline)) inline void StoreFour(double* p, WideLanes re, WideLanes im) {
    const WideLanes first = __builtin_shufflevector(re, im, 0, 4, 2, 6);
    const WideLanes second = __builtin_shufflevector(re, im, 1, 5, 3, 7);
    std::memcpy(p, &first, sizeof first);
    std::memcpy(p + 4, &second, sizeof second);
}

// The wide twiddles of butterfly length 2^order (>= 2^kWideOrder). The caller holds g_tableLock and
// the table covers that length.
const double* WideTwiddles(int order) {
    if (g_wideTwiddles.size() <= static_cast<size_t>(order))
        g_wideTwiddles.resize(static_cast<size_t>(order) + 1);
    std::vector<double>& twiddles = g_wideTwiddles[static_cast<size_t>(order)];
    if (twiddles.empty()) {
        const int n4 = 1 << (order - 2);
        const int step = 1 << (g_sineOrder - order);
        const int quarter = (1 << g_sineOrder) / 4;
        const int laneOrder[4] = {0, 2, 1, 3};
        try {
            twiddles.resize(static_cast<size_t>(4 * n4));
        } catch (const std::bad_alloc&) {
            platform::Fatal("sintable: cannot allocate memory");
        }
        for (int group = 0; group < n4; group += 4) {
            double* w = twiddles.data() + 4 * group;
            for (int lane = 0; lane < 4; ++lane) {
                const int j = group + laneOrder[lane], t1 = j * step, t3 = 3 * j * step;
                w[lane] = g_sine[static_cast<size_t>(t1 + quarter)];
                w[4 + lane] = g_sine[static_cast<size_t>(t1)];
                w[8 + lane] = g_sine[static_cast<size_t>(t3 + quarter)];
                w[12 + lane] = g_sine[static_cast<size_t>(t3)];
            }
        }
    }
    return twiddles.data();
}

// One L-shaped butterfly on the points a, b, c, d (real and imaginary parts) with the twiddles
// cos and sin of one and of three times its angle; V is double, or DoublePair for two butterflies, or
// WideLanes for four.
template <class V>
__attribute__((always_inline)) inline void Butterfly(V& ar, V& ai, V& br, V& bi, V& cr, V& ci, V& dr, V& di,
                                                     const V& cc1, const V& ss1, const V& cc3, const V& ss3) {
    V r1 = ar - cr;
    ar += cr;
    V r2 = br - dr;
    br += dr;
    const V s1 = ai - ci;
    ai += ci;
    V s2 = bi - di;
    bi += di;
    const V s3 = r1 - s2;
    r1 += s2;
    s2 = r2 - s1;
    r2 += s1;
    cr = r1 * cc1 - s2 * ss1;
    ci = -s2 * cc1 - r1 * ss1;
    dr = s3 * cc3 + r2 * ss3;
    di = r2 * cc3 - s3 * ss3;
}

// The butterflies of one block of length 2^order (>= 2^kWideOrder) at x, four at a time with the
// twiddles of WideTwiddles; each lane does the very operations of one butterfly of NarrowBlock.
// ZeroTail: the block's last quarter, and its third quarter from butterfly cRead on (a multiple of
// four), are zeros that are not read (the butterflies take +0 for them, as they would read it).
template <bool ZeroTail>
KELO_WIDE_LANES void WideBlock(double* x, int order, const double* twiddles, int cRead) {
    const int n4 = (1 << order) / 4;
    double* a = x;
    double* b = x + 2 * n4;
    double* c = x + 4 * n4;
    double* d = x + 6 * n4;
    for (int j = 0; j < n4; j += 4) {
        WideLanes cc1, ss1, cc3, ss3;
        const double* w = twiddles + 4 * j;
        std::memcpy(&cc1, w, sizeof cc1);
        std::memcpy(&ss1, w + 4, sizeof ss1);
        std::memcpy(&cc3, w + 8, sizeof cc3);
        std::memcpy(&ss3, w + 12, sizeof ss3);
        WideLanes ar, ai, br, bi, cr = {}, ci = {}, dr = {}, di = {};
        LoadFour(a + 2 * j, ar, ai);
        LoadFour(b + 2 * j, br, bi);
        if (!ZeroTail || j < cRead) LoadFour(c + 2 * j, cr, ci);
        if (!ZeroTail) LoadFour(d + 2 * j, dr, di);
        Butterfly(ar, ai, br, bi, cr, ci, dr, di, cc1, ss1, cc3, ss3);
        StoreFour(a + 2 * j, ar, ai);
        StoreFour(b + 2 * j, br, bi);
        StoreFour(c + 2 * j, cr, ci);
        StoreFour(d + 2 * j, dr, di);
    }
}

// What one transform reads: the sine table, the wide twiddles of its lengths and the twiddles of
// the two smallest lengths.
struct TransformTables {
    const double* sine;
    int tableOrder;                  // the table holds 2^tableOrder + 1 values
    int quarter;                     // offset of cos in the table
    bool wide;                       // WideBlock for the lengths it serves
    const double* wideTwiddles[31];  // per order from kWideOrder up to the transform's, when wide
    double cos0, sin0;               // angle 0, the twiddles of length 4
    DoublePair cc1, ss1, cc3, ss3;   // length 8: butterflies 0 and 1
};

// The butterflies of one block of length 2^order (>= 4) at x, two at a time where there are two.
// ZeroTail as for WideBlock (cRead even; the block holds 16 points or more).
template <bool ZeroTail>
void NarrowBlock(double* x, int order, const TransformTables& t, int cRead) {
    const int n4 = (1 << order) / 4, step = 1 << (t.tableOrder - order), quarter = t.quarter;
    const double* sine = t.sine;
    double* a = x;
    double* b = x + 2 * n4;
    double* c = x + 4 * n4;
    double* d = x + 6 * n4;
    int j = 0;
    for (; j + 1 < n4; j += 2) {
        const int t1 = j * step, t3 = 3 * j * step, u1 = t1 + step, u3 = t3 + 3 * step;
        DoublePair ar, ai, br, bi, cr = {}, ci = {}, dr = {}, di = {};
        LoadTwo(a + 2 * j, ar, ai);
        LoadTwo(b + 2 * j, br, bi);
        if (!ZeroTail || j < cRead) LoadTwo(c + 2 * j, cr, ci);
        if (!ZeroTail) LoadTwo(d + 2 * j, dr, di);
        Butterfly(ar, ai, br, bi, cr, ci, dr, di, DoublePair{sine[t1 + quarter], sine[u1 + quarter]},
                  DoublePair{sine[t1], sine[u1]}, DoublePair{sine[t3 + quarter], sine[u3 + quarter]},
                  DoublePair{sine[t3], sine[u3]});
        StoreTwo(a + 2 * j, ar, ai);
        StoreTwo(b + 2 * j, br, bi);
        StoreTwo(c + 2 * j, cr, ci);
        StoreTwo(d + 2 * j, dr, di);
    }
    if (ZeroTail) return;  // n4 is even
    for (; j < n4; ++j) {
        const int t1 = j * step, t3 = 3 * j * step;
        double* p[4] = {a + 2 * j, b + 2 * j, c + 2 * j, d + 2 * j};
        Butterfly(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], p[3][0], p[3][1], sine[t1 + quarter],
                  sine[t1], sine[t3 + quarter], sine[t3]);
    }
}

// The leaves and blocks below take EveryFourth: when true, only the outputs at positions that are
// multiples of four are wanted, and the operations that feed none of them are left out (those that
// remain are the very ones of the whole transform). A block of 2^k points always starts at a multiple
// of 2^k.

// The two-point transform of x[0..1].
template <bool EveryFourth>
inline void TwoPoints(double* x) {
    const double r = x[0], s = x[1];
    x[0] = r + x[2];
    x[1] = s + x[3];
    if (EveryFourth) return;
    x[2] = r - x[2];
    x[3] = s - x[3];
}

// The four-point transform of x[0..3]: its butterfly, then the two-point transform of its first half
// (the quarters are single points).
template <bool EveryFourth>
inline void FourPoints(double* x, const TransformTables& t) {
    if (EveryFourth) {  // only point 0: the sums of the butterfly's first half, then their sum
        x[0] += x[4];
        x[1] += x[5];
        x[2] += x[6];
        x[3] += x[7];
    } else {
        Butterfly(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], t.cos0, t.sin0, t.cos0, t.sin0);
    }
    TwoPoints<EveryFourth>(x);
}

// The eight-point transform of x[0..7]: its two butterflies side by side, then the first half and the
// quarters.
template <bool EveryFourth>
inline void EightPoints(double* x, const TransformTables& t) {
    DoublePair ar, ai, br, bi, cr, ci, dr, di;
    LoadTwo(x, ar, ai);
    LoadTwo(x + 4, br, bi);
    LoadTwo(x + 8, cr, ci);
    LoadTwo(x + 12, dr, di);
    Butterfly(ar, ai, br, bi, cr, ci, dr, di, t.cc1, t.ss1, t.cc3, t.ss3);
    StoreTwo(x, ar, ai);
    StoreTwo(x + 4, br, bi);
    StoreTwo(x + 8, cr, ci);
    FourPoints<EveryFourth>(x, t);
    TwoPoints<EveryFourth>(x + 8);
    if (EveryFourth) return;  // points 6 and 7 are not wanted
    StoreTwo(x + 12, dr, di);
    TwoPoints<false>(x + 12);
}

// The wide blocks up to this length run as one function each, their sub-blocks inlined.
constexpr int kWideLeafOrder = 6;

// The transform of a block of 2^Order points (1 <= Order <= kWideLeafOrder) as SplitRadixBlock does
// it with wide lanes: the very butterflies in the same order, without its calls.
template <bool EveryFourth, int Order>
KELO_WIDE_LANES __attribute__((always_inline)) inline void WideLeaf(double* x, const TransformTables& t) {
    if constexpr (Order == 3) {
        EightPoints<EveryFourth>(x, t);
    } else if constexpr (Order == 2) {
        FourPoints<EveryFourth>(x, t);
    } else if constexpr (Order == 1) {
        TwoPoints<EveryFourth>(x);
    } else {
        static_assert(Order >= kWideOrder && Order <= kWideLeafOrder);
        constexpr int n = 1 << Order;
        WideBlock<false>(x, Order, t.wideTwiddles[Order], 0);
        WideLeaf<EveryFourth, Order - 1>(x, t);
        WideLeaf<EveryFourth, Order - 2>(x + 2 * (n / 2), t);
        WideLeaf<EveryFourth, Order - 2>(x + 2 * (3 * n / 4), t);
    }
}

template <bool EveryFourth, int Order>
KELO_WIDE_LANES __attribute__((flatten)) void WideLeafBlock(double* x, const TransformTables& t) {
    WideLeaf<EveryFourth, Order>(x, t);
}

// The split-radix transform of the block of 2^order points at x, depth first: the block's L-shaped
// butterflies, then the transform of its first half and of each of its last two quarters. Each
// butterfly sees the very values the length-by-length order gives it.
// ZeroTail (order >= 4): the block's own butterflies take the zeros of WideBlock's ZeroTail unread.
template <bool EveryFourth, bool ZeroTail = false>
void SplitRadixBlock(double* x, int order, const TransformTables& t, int cRead = 0) {
    if (order == 3) return EightPoints<EveryFourth>(x, t);
    if (order == 2) return FourPoints<EveryFourth>(x, t);
    if (order == 1) return TwoPoints<EveryFourth>(x);
    if (!ZeroTail && t.wide) {
        if (order == 4) return WideLeafBlock<EveryFourth, 4>(x, t);
        if (order == 5) return WideLeafBlock<EveryFourth, 5>(x, t);
        if (order == 6) return WideLeafBlock<EveryFourth, 6>(x, t);
    }
    if (t.wide && order >= kWideOrder)
        WideBlock<ZeroTail>(x, order, t.wideTwiddles[order], cRead);
    else
        NarrowBlock<ZeroTail>(x, order, t, cRead);
    const int n = 1 << order;
    SplitRadixBlock<EveryFourth>(x, order - 1, t);
    SplitRadixBlock<EveryFourth>(x + 2 * (n / 2), order - 2, t);
    SplitRadixBlock<EveryFourth>(x + 2 * (3 * n / 4), order - 2, t);
}

// The transform of x as SplitRadixFFT, SplitRadixFFTEveryFourth and SplitRadixFFTZeroTail describe
// it; points zeroFrom..n-1 are zeros (zeroFrom = n: none).
template <bool EveryFourth>
void SplitRadix(double* x, int n, int m, int zeroFrom, bool wide) {
    if (n < 2 || m < 1 || m > 30 || n != (1 << m)) return;  // only whole powers of two
    if (EveryFourth && m < 2) return SplitRadix<false>(x, n, m, zeroFrom, wide);
    // The table is held for the whole transform: a release or a growth waits for it.
    std::lock_guard<std::mutex> guard(g_tableLock);
    GrowSineTable(m);  // a growth keeps every value at its angle, so the wide twiddles stay good
    TransformTables t;
    t.sine = g_sine.data();
    t.tableOrder = g_sineOrder;
    t.quarter = (1 << g_sineOrder) / 4;
    t.wide = wide;
    if (t.wide)
        for (int order = kWideOrder; order <= m; ++order) t.wideTwiddles[order] = WideTwiddles(order);
    t.cos0 = t.sine[t.quarter];
    t.sin0 = t.sine[0];
    const int step8 = 1 << (g_sineOrder - 3);
    t.cc1 = DoublePair{t.sine[t.quarter], t.sine[step8 + t.quarter]};
    t.ss1 = DoublePair{t.sine[0], t.sine[step8]};
    t.cc3 = DoublePair{t.sine[t.quarter], t.sine[3 * step8 + t.quarter]};
    t.ss3 = DoublePair{t.sine[0], t.sine[3 * step8]};
    zeroFrom = std::clamp(zeroFrom, 0, n);
    const int n4 = n / 4;
    if (zeroFrom > 3 * n4 || m < 4) {  // the zeros are read as any point (the first block needs 16 points)
        std::fill(x + 2 * zeroFrom, x + 2 * n, 0.0);
        return SplitRadixBlock<EveryFourth>(x, m, t);
    }
    // The first block's butterflies read the third quarter in groups of four up to the data's end;
    // the group's points past it are set to zero, those beyond are neither read nor set.
    const int cRead = std::min((std::max(zeroFrom - 2 * n4, 0) + 3) / 4 * 4, n4);
    if (zeroFrom < 2 * n4 + cRead) std::fill(x + 2 * zeroFrom, x + 2 * (2 * n4 + cRead), 0.0);
    SplitRadixBlock<EveryFourth, true>(x, m, t, cRead);
}

}  // namespace

void GetSineTable(int order, const double** table, int* stride) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    GrowSineTable(order);
    *table = g_sine.data();
    *stride = SineStride(order);
}

void ReleaseSineTable() {
    std::lock_guard<std::mutex> guard(g_tableLock);
    std::vector<double>().swap(g_sine);
    std::vector<std::vector<double>>().swap(g_wideTwiddles);
    g_sineOrder = -1;
}

void SplitRadixFFT(double* x, int n, int m) { SplitRadix<false>(x, n, m, n, HasWideLanes()); }

void SplitRadixFFTEveryFourth(double* x, int n, int m) { SplitRadix<true>(x, n, m, n, HasWideLanes()); }

void SplitRadixFFTZeroTail(double* x, int n, int m, int zeroFrom, bool wideLanes) {
    SplitRadix<false>(x, n, m, zeroFrom, wideLanes && HasWideLanes());
}

void BitReverse(double* x, int n) {
    int r = n / 2;
    for (int j = 1; j < n - 1; ++j) {
        if (j < r) {
            std::swap(x[2 * j], x[2 * r]);
            std::swap(x[2 * j + 1], x[2 * r + 1]);
        }
        int k = n / 2;
        while (k >= 1 && k <= r) {
            r -= k;
            k /= 2;
        }
        r += k;
    }
}

bool ForwardRealFFT(const double* x, double* spectrum, int n) {
    if (n <= 0) return false;
    const int m = log2ch(n);
    const bool power = (n == (1 << m));
    for (int i = 0; i < n; ++i) {
        spectrum[2 * i] = power ? x[i] : 0.0;
        spectrum[2 * i + 1] = 0.0;
    }
    if (!power) return false;
    SplitRadixFFT(spectrum, n, m);
    BitReverse(spectrum, n);
    return true;
}

bool InverseRealFFT(double* x, const double* spectrum, int n) {
    if (n <= 0) return false;
    const int m = log2ch(n);
    if (n != (1 << m)) {
        for (int i = 0; i < n; ++i) x[i] = 0.0;
        return false;
    }
    std::lock_guard<std::mutex> guard(g_workLock);
    if (g_work.size() < size_t(2) * size_t(n)) {
        try {
            std::vector<double>().swap(g_work);
            g_work.resize(size_t(2) * size_t(n));
        } catch (const std::bad_alloc&) {
            for (int i = 0; i < n; ++i) x[i] = 0.0;
            return false;
        }
    }
    double* w = g_work.data();
    for (int i = 0; i < n; ++i) {
        w[2 * i] = spectrum[2 * i] / n;
        w[2 * i + 1] = -spectrum[2 * i + 1] / n;
    }
    SplitRadixFFT(w, n, m);
    BitReverse(w, n);
    for (int i = 0; i < n; ++i) x[i] = w[2 * i];
    return true;
}

void ReleaseFFTWork() {
    std::lock_guard<std::mutex> guard(g_workLock);
    std::vector<double>().swap(g_work);
}
