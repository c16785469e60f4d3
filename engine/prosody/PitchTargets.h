// The stylisation steps of the intonation fit (Interpolation.h): pitch
// targets from local quadratic fits (cible), their reduction to one target per
// partition of the contour (reduc), the quadratic spline through the targets
// (qsp), and the fixed high-pass filter that splits the log spline.
//
// Frames are 10 ms. All arrays belong to the caller; nothing is kept between
// calls. Messages go to standard error, as the fit's do.
#pragma once

namespace pitchtargets {

inline constexpr int kMaxFrames = 10000;  // cible and reduc refuse n >= this
inline constexpr int kMaxSplineTargets = 4095;
inline constexpr int kMaxPartitions = 5000;
inline constexpr int kFilterTaps = 125;
inline constexpr int kFilterDelayFrames = 62;

// Removes frames below 30 Hz and single frames more than 1.2 times above both neighbours
// (f0 / (neighbour + 1)), for frames 1..n-2 in place: a removed frame counts as 0 for the next.
void RemoveSpikes(float* f0, int n);

// One target per frame x (xTarget[x] in frames, yTarget[x] in Hz; (0, 0) for none) from the
// vertex of a quadratic fitted to the f0 of frames x - 22 .. x + 23, outliers removed. Frames
// outside the contour read as unvoiced. Returns 0, or -1 when n >= kMaxFrames.
int cible(const float* f0, int n, float* xTarget, float* yTarget);

// Reduces the per-frame targets to one per partition of the contour, at least 5 frames apart.
// Writes xRed (ms), yRed (Hz) and their count (at most n). Returns 0, or -1 when n >= kMaxFrames
// or the contour splits into more than kMaxPartitions partitions (then nRed = 0).
int reduc(const float* xTarget, const float* yTarget, int n, float* xRed, float* yRed, int& nRed);

// Samples the quadratic spline through nTargets targets (xMs ascending, yHz) every 10 ms into
// out[0 .. n-1] (frames past the last target's region are left alone). Returns 0, or -1 for more
// than kMaxSplineTargets targets.
int qsp(const float* xMs, const float* yHz, int nTargets, int n, float* out);

// The filter's taps: 0.99 at the centre, negative elsewhere (a unit impulse minus a low-pass).
const double* FilterTaps();

// Filters spline[0 .. n-1], held constant before frame first and after frame last (500 frames of
// padding on each side), with the 125-tap filter: high = filtered - m, low = spline - filtered + m,
// m the smallest filtered value (at most 100).
void SplitHighLow(const float* spline, int n, int first, int last, float* high, float* low);

}  // namespace pitchtargets
