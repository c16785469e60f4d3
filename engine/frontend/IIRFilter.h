// IIR filter design: Butterworth low-pass, high-pass, band-pass and band-stop
// cascades of even order up to 20, run over 16-bit samples, and the analog
// elliptic low-pass prototypes of the rational-factor resampler.
#pragma once

#include "engine/frontend/DoubleLanes.h"

enum FilterType { FILTER_LOWPASS = 1, FILTER_HIGHPASS = 2, FILTER_BANDPASS = 3, FILTER_BANDSTOP = 4 };

// One section: numerator and denominator in powers of z^-1, and its direct-form-II state.
struct FILTER_SECTION {
    short ncoeff;        // 3 (low-pass, high-pass) or 5 (band-pass, band-stop)
    float* feedForward;  // b0, b1, ...
    float* feedBack;     // 1, a1, a2, ...
    float* memory;       // ncoeff + 1 values; the first ncoeff are used
};

// A designed cascade, owned by its user (ReleaseFilter).
struct FILTER {
    short nsections;
    FILTER_SECTION* sections;
};

// Designs a Butterworth filter of the given type and even order (at most 20):
// f1 is the cut-off (low-pass, high-pass) or the lower band edge, f2 the upper
// band edge, fs the sampling rate, all in Hz. Null, with a message on standard
// error, for a bad type or order, or an edge outside 0 < f1 (< f2) < fs / 2.
FILTER* DesignFilter(int type, int order, double f1, double f2, double fs);

// Filters n samples; the state carries over from call to call. Outputs beyond
// the 16-bit range saturate. wide: the AVX2 encoding where the processor has it
// (HasWideLanes); the outputs are the same either way. The memories of low- and high-pass
// sections that decay below 2^-60 (digital silence) are set to zero, which changes no output.
void RunFilter(FILTER* filter, const short* in, short* out, unsigned long n, bool wide = HasWideLanes());

void ReleaseFilter(FILTER* filter);

// A separate copy of a cascade, coefficients and memory; null when out of memory.
FILTER* CopyFilter(const FILTER* filter);

// Analog elliptic low-pass prototype for selectivity k (0 < k < 1), pass-band
// ripple Ap and stop-band attenuation As (dB): the smallest even order with
// enough attenuation and order/2 sections of seven doubles each (numerator
// s^0, s^1, s^2, denominator s^0, s^1, s^2, spare). sections must hold room
// for order/2 * 7 doubles; maxSections bounds how many are written.
void DesignEllipticPrototype(double k, double Ap, double As, int* order, double* sections, int maxSections,
                             double* ApOut, double* AsOut);
