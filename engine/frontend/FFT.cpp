#include "engine/frontend/FFT.h"

#include <cmath>
#include <cstdlib>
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
            for (size_t k = 0; k <= size; ++k) grown[k] = std::sin(2.0 * std::numbers::pi * double(k) / double(size));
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
    g_sineOrder = -1;
}

void SplitRadixFFT(double* x, int n, int m) {
    if (n < 2 || m < 1 || m > 30 || n != (1 << m)) return;  // only whole powers of two
    // The table is held for the whole transform: a release or a growth waits for it.
    std::lock_guard<std::mutex> guard(g_tableLock);
    GrowSineTable(m);
    const double* sine = g_sine.data();
    const int stride = SineStride(m);
    const int quarter = (n * stride) / 4;  // offset of cos in the table

    // L-shaped butterflies at the lengths n, n/2, ..., 4. The butterflies of one length touch
    // disjoint points, so each block of that length runs all its butterflies in turn.
    for (int n2 = n, step = stride; n2 >= 4; n2 >>= 1, step <<= 1) {
        const int n4 = n2 / 4;
        int is = 0, id = 2 * n2;
        do {
            for (int block = is; block + 3 * n4 < n; block += id) {
                double* a = x + 2 * block;
                double* b = x + 2 * (block + n4);
                double* c = x + 2 * (block + 2 * n4);
                double* d = x + 2 * (block + 3 * n4);
                for (int j = 0; j < n4; ++j, a += 2, b += 2, c += 2, d += 2) {
                    const int t1 = j * step, t3 = 3 * j * step;
                    const double cc1 = sine[t1 + quarter], ss1 = sine[t1];
                    const double cc3 = sine[t3 + quarter], ss3 = sine[t3];
                    double r1 = a[0] - c[0];
                    a[0] += c[0];
                    double r2 = b[0] - d[0];
                    b[0] += d[0];
                    double s1 = a[1] - c[1];
                    a[1] += c[1];
                    double s2 = b[1] - d[1];
                    b[1] += d[1];
                    const double s3 = r1 - s2;
                    r1 += s2;
                    s2 = r2 - s1;
                    r2 += s1;
                    c[0] = r1 * cc1 - s2 * ss1;
                    c[1] = -s2 * cc1 - r1 * ss1;
                    d[0] = s3 * cc3 + r2 * ss3;
                    d[1] = r2 * cc3 - s3 * ss3;
                }
            }
            is = 2 * id - n2;
            id *= 4;
        } while (is < n);
    }
    // Length-2 butterflies over the blocks the split indexing leaves.
    int is = 0, id = 4;
    do {
        for (int i0 = is; i0 + 1 < n; i0 += id) {
            double* a = x + 2 * i0;
            double* b = a + 2;
            const double r = a[0], s = a[1];
            a[0] = r + b[0];
            a[1] = s + b[1];
            b[0] = r - b[0];
            b[1] = s - b[1];
        }
        is = 2 * id - 2;
        id *= 4;
    } while (is < n);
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
