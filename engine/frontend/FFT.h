// The engine's complex FFT, its shared sine table and the real-signal
// transforms built on it. Complex vectors are arrays of double pairs (real part
// first), n values for an n-point transform, n a power of two.
//
// The sine table and the inverse transform's work buffer are process-wide:
// they are created on first use under a lock, grow on demand, and are freed by
// the engine's shutdown (ReleaseSineTable, ReleaseFFTWork). A transform holds
// the table's lock from start to end, so transforms from several threads run
// one at a time and a release or growth waits for the running one.
#pragma once

// The exponent m with 2^m = n. For any other n (n < 2 included) a message box
// says so, and the exponent of the next larger power of two is returned.
int log2ch(int n);

// In place: X[k] = sum x[j] e^(-2 pi i jk / n), left in bit-reversed order.
// n = 2^m, n >= 2; any other n leaves x as it is.
void SplitRadixFFT(double* x, int n, int m);
// The same when only the bins k < n/4 are wanted: they come out right, at the positions that are
// multiples of four; the other positions hold partial results. For n < 4 the whole transform.
void SplitRadixFFTEveryFourth(double* x, int n, int m);

// The same as SplitRadixFFT when points zeroFrom..n-1 of x are zeros, which are then not read
// (their memory may hold anything on entry). Cheapest when zeroFrom <= n/2. wideLanes false keeps
// to two lanes where the processor runs four (the two give the same bits; tests compare them).
void SplitRadixFFTZeroTail(double* x, int n, int m, int zeroFrom, bool wideLanes = true);

// Swaps element j with element bitreverse(j): puts the FFT's output into natural order.
void BitReverse(double* x, int n);

// Makes sure the table covers 2^order points and gives the table, where
// table[k] = sin(2 pi k / N) for k = 0..N (N = 2^tableorder >= 2^order), and
// the stride 2^(tableorder - order) at which a 2^order-point transform reads it.
// The table stays valid until it grows or is released.
void GetSineTable(int order, const double** table, int* stride);

// spectrum = n-point FFT of the real signal x, in natural order. A length
// that is no power of two is reported (log2ch) and gives false and a zero
// spectrum.
bool ForwardRealFFT(const double* x, double* spectrum, int n);

// x = real part of the inverse FFT of the n-point spectrum. False (and x
// zeroed) for a length that is no power of two or when the work buffer cannot
// be allocated.
bool InverseRealFFT(double* x, const double* spectrum, int n);

// Frees the inverse transform's work buffer.
void ReleaseFFTWork();
// Frees the sine table.
void ReleaseSineTable();
