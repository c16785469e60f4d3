// The numeric pieces under the autocorrelation pitch tracker: band-limited
// (sinc) interpolation of a sampled function, refinement of a local extremum
// by Brent's one-dimensional minimisation, a real FFT in the tracker's layout,
// and the machine-precision record.
//
// Arrays are 1-based: y[1..nx] (y[0] is never read). No function allocates
// anything that outlives it. The machine-precision record is process-wide and
// filled once, thread-safely, on first use. The sinc refinement keeps, per
// thread, the sines and cosines of its first few positions for the next
// refinement (a fixed-size table; used only where they are the very values).
#pragma once

#include <vector>

// Sinc interpolation of y[1..nx] at x with at most maxDepth samples on each side. +infinity for
// nx < 1; the end sample outside 1..nx; the sample itself at an integer x.
double NUM_interpolate_sinc_d(const double y[], long nx, double x, long maxDepth);
double NUM_interpolate_sinc_f(const float y[], long nx, double x, long maxDepth);
// The same with two lanes only, where the processor runs the four-lane loop too (the two give the
// same bits; tests compare them).
double NUM_interpolate_sinc_d_narrow(const double y[], long nx, double x, long maxDepth);

// Refines the extremum of y[1..nx] near the integer ixmid. interpolation: <= 0 none, 1 parabolic,
// 3 sinc of depth 70, any other value sinc of depth 700. Returns the value, writes the position.
double NUM_refine_extremum(const double y[], long nx, long ixmid, int interpolation, double* ixmid_real,
                           bool maximum);
double NUM_refine_maximum(const double y[], long nx, long ixmid, int interpolation, double* ixmid_real);
double NUM_refine_minimum(const double y[], long nx, long ixmid, int interpolation, double* ixmid_real);

// Brent's minimisation of f on [a, b] to tolerance tol (at most 60 iterations). Returns the
// position, writes the value into *fx.
double NUM_minimize_brent(double (*f)(double x, void* closure), double a, double b, void* closure, double tol,
                          double* fx);

// The machine-precision record (values of LAPACK's dlamch).
struct NUMmachar_Table {
    int base, t, emin, emax, rnd;
    double prec, eps, rmin, sfmin, rmax;
};
// Filled on first call (thread-safe), then kept.
const NUMmachar_Table& NUMmachar();

// A real FFT of length n on data[1..n] in place. Layout after the forward transform: data[1] the
// DC term, data[2k], data[2k+1] the real and imaginary parts of bin k (k = 1..n/2-1), data[n]
// the Nyquist term. The backward transform takes the same layout and does not divide by n, so
// forward then backward multiplies by n. n must be a power of two; n = 1 does nothing.
class NUMfft_Table {
public:
    NUMfft_Table() = default;
    NUMfft_Table(const NUMfft_Table&) = delete;
    NUMfft_Table& operator=(const NUMfft_Table&) = delete;
    virtual ~NUMfft_Table() = default;

    // Returns 0 when n is not a power of two or an allocation fails, else 1.
    int Init(long n);
    long Size() const { return m_n; }
    void Forward(double data[]);
    // The same when data[count+1..n] are zeros, which are then not read (their memory may hold
    // anything). Cheapest when count <= n/2.
    void Forward(double data[], long count);
    void Backward(double data[]);
    // The same, but writes only data[1..count] (count rounded up to even); the rest of data is left
    // with the spectrum's values.
    void Backward(double data[], long count);
    // The unscaled autocorrelation of data[1..count] zero-padded to n: data[1..lags] (lags rounded
    // up to even) become what Forward(data, count), NUM_power_spectrum(data, n) and
    // Backward(data, lags) give, to the bit; the rest of data is left undefined. wideLanes false
    // keeps to two lanes where the processor runs four (the two give the same bits; tests compare).
    void Autocorrelation(double data[], long count, long lags, bool wideLanes = true);

private:
    // m_work in place, bit-reversed order; firstQuarter: only the bins below points / 4 are wanted;
    // zeroFrom: the points from there on are zeros (points: none).
    void ComplexForward(long points, bool firstQuarter, long zeroFrom);

    // The complex transform of data[1..count] zero-padded to n in m_work; returns m_work.
    const double* TransformPadded(const double data[], long count);
    // The inverse transform of the joined values in m_work into data[1..count] (rounded up to even).
    void TransformJoined(double data[], long count);

    long m_n = 0;
    int m_order = 0;                   // log2(n / 2)
    std::vector<double> m_work;        // n/2 complex values
    std::vector<double> m_joined;      // as many: Autocorrelation's joined values
    std::vector<double> m_cos, m_sin;  // cos, sin of 2 pi k / n, k = 0..n/2
    std::vector<long> m_reversed;      // bit-reversed index of each of the n/2 complex bins
};

inline int NUM_real_fft_init(NUMfft_Table& table, long n) { return table.Init(n); }
inline void NUM_real_fft_forward(NUMfft_Table& table, double data[]) { table.Forward(data); }
inline void NUM_real_fft_backward(NUMfft_Table& table, double data[]) { table.Backward(data); }

// data[1..n] in the forward transform's layout becomes its power spectrum in the same layout (the
// imaginary parts 0). n as for the transform; n < 2 does nothing.
void NUM_power_spectrum(double data[], long n);
