// Rational-factor resampling of float samples: the ratio of the rates is split
// into stages of small up and down factors, each filtered by an elliptic
// low-pass IIR filter run forwards and then backwards (zero phase). A ratio
// without a simple fraction, or a stage too narrow for the filter design,
// ends the process through the fatal-error hook.
#pragma once

// One stage: up by L, low-pass at cutoff (fraction of the high rate L x input
// rate, 0.5 / max(L, M)), down by M.
struct ResampleStage {
    int up;
    double cutoff;
    int down;
};

// Up to this many prime factors on each side of the ratio, and stages.
const int kMaxResampleFactors = 32;

// *out receives a new array (delete[]) of *outCount samples at outRate.
// 0 done; -1 for a null argument, a rate below 1 or memory that cannot be had.
int ResampleByRationalFactors(const float* in, unsigned n, int inRate, float** out, unsigned* outCount,
                              int outRate);

// Splits ratio = p/q into stages (at most kMaxResampleFactors + 1 of them).
void PlanResamplingStages(double ratio, int* stageCount, ResampleStage* stages);

// Groups the prime factors of p (up) and q (down) into stages.
void GroupResamplingFactors(const int* up, int nUp, const int* down, int nDown, int* stageCount,
                            ResampleStage* stages);

// Designs the stage's zero-phase low-pass: digital second-order sections of
// seven doubles (b0 b1 b2 1 a1 a2 spare), written to sections (room for
// maxSections); *order is twice the number of sections.
void DesignStageFilter(double cutoff, int* order, double* sections, int maxSections);

// Maps analog sections (s^0, s^1, s^2 coefficients) to digital ones by the
// bilinear transform with constant c, each with gain 1 at 0 Hz.
void BilinearSections(double c, int order, const double* analog, double* digital);

// How a stage runs its cascade of sections: one section after the other for every step, or as a
// pipeline of up to eight sections two to a register, or four to one where the processor has
// AVX2 (HasWideLanes). The outputs are the same every way, but that after long digital silence
// a zero may come out with the other sign (the pipelines set memories that have decayed below
// 2^-600 to zero; the section-by-section loop keeps them).
enum class CascadeRun { SectionBySection, Pairs, Widest };

// out[i] = in[i] for 16-bit samples taken to floats (exact), four at a time.
void ShortsToFloats(const short* in, unsigned count, float* out);

// out[i] = std::lround(in[i]) held at the 16-bit limits (halves away from zero; NaN and values
// from 2^63 give -32768, as lround's LONG_MIN for them clamped): the samples of a resampled
// recording stored back as 16 bits, without a library call a sample.
void RoundToShorts(const float* in, unsigned count, short* out);

// Runs one stage: *output receives a new array (delete[]) of *outCount samples.
// False when memory cannot be had.
bool RunResamplingStage(const float* input, unsigned n, float** output, unsigned* outCount,
                        const ResampleStage& stage, int order, const double* sections,
                        CascadeRun run = CascadeRun::Widest);
