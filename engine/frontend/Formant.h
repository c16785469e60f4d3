// Formant analysis of one frame: a voicing decision from the autocorrelation
// of the cubed signal, linear prediction of an order set by the sampling rate,
// the roots of the prediction polynomial (Laguerre's method with deflation)
// and a choice of the sharpest resonances.
//
// Process-wide state: the voicing detector remembers the previous frame's
// pitch (ResetVoicingState clears it), and the dither added before the
// prediction comes from the C library's generator (srand seeds it). Frames are
// analysed one at a time.
#pragma once

#include "engine/frontend/Complex.h"
#include "engine/frontend/DoubleLanes.h"

const int kMaxFilterOrder = 100;
const int kMaxPredictionOrder = 64;

// An all-pole (or pole-zero) filter holding prediction coefficients.
struct ALLPOLE_FILTER {
    double b[kMaxFilterOrder + 1];  // numerator
    int nb;                         // numerator order
    double a[kMaxFilterOrder + 1];  // denominator; a[0] is not used
    int na;                         // denominator order
    double w[kMaxFilterOrder + 1];  // history
};

void ResetFilterHistory(ALLPOLE_FILTER& filter);
double FilterSample(ALLPOLE_FILTER& filter, double x);
// Magnitude of the frequency response at a frequency given as a fraction of the sampling rate.
double FilterResponse(const ALLPOLE_FILTER& filter, double frequency);

struct LPC_RECORD {
    int nsamples;
    int flag;
    double dflag;
    double gain;    // sqrt of the prediction error
    double* coeff;  // a1..ap, owned by the caller
};

struct FORMANT_ENTRY {
    double frequency;  // Hz
    double spare;
    double bandwidth;
};

struct FORMANT_RECORD {
    int nsamples;
    int flag;
    double gain;
    int nformants;  // at most 5
    FORMANT_ENTRY formant[5];
};

// F1..F3 of the frame (0 where fewer were found) and its voicing. Always 0.
int ComputeFrameFormants(const short* samples, unsigned n, double rate, double& F1, double& F2, double& F3,
                         bool& voiced);

// Voicing by the autocorrelation of the cubed signal over the lags of 80 to
// 400 Hz pitches (at 22,050 Hz); remembers the pitch for the next frame.
bool DetectVoicing(const short* samples, unsigned n, double period);
// Forgets the previous frame's pitch.
void ResetVoicingState();

// s[k] = x[0] x[k] + x[1] x[k + 1] + ..., added in that order, for lagMin <= k < lagMax (0 where k
// reaches n), for finite x. wide: four lags to a register where the processor has them
// (HasWideLanes); the sums are the same either way.
void LagProductSums(const double* x, unsigned n, int lagMin, int lagMax, double* s, bool wide);

// y[i] = samples[i]^3 for i < n, each the plain double products (s * s) * s: the voicing
// detector's signal.
void CubeSamples(const short* samples, unsigned n, double* y);

// r[0] = sum x^2 / n; r[k] = sum x[i] x[i+k] / (n - k) for lagMin <= k < lagMax.
void FrameAutocorrelation(const double* x, unsigned n, double* r, int lagMin, int lagMax);

// Dithered, pre-emphasised, Hamming-windowed prediction of the given order.
void ComputeFrameLPC(const short* samples, int n, int flag, LPC_RECORD& record, int order);

// Autocorrelation method; status 0 ok, 1 zero energy, 2 order limited to 64 or
// the error reached 0 (the recursion stops there).
int LevinsonLPC(const double* x, int n, int order, ALLPOLE_FILTER& filter, double& error);

// Roots of c[0] + c[1] z + ... + c[m] z^m into roots[1..m], sorted by real part.
// wide: the AVX2 encoding where the processor has it (HasWideLanes); the roots are the same.
void FindPolynomialRoots(const COMPLEX* c, int m, COMPLEX* roots, bool wide = HasWideLanes());
// Polishes the root estimate x of the degree-m polynomial c.
void LaguerreRoot(const COMPLEX* c, int m, COMPLEX& x, bool wide = HasWideLanes());

// The sharpest resonances of the prediction polynomial, by frequency.
void SelectFormants(const LPC_RECORD& record, int order, FORMANT_RECORD& formants, double period);
