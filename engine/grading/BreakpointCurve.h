// Piecewise-linear score curves over breakpoints, shared by the graders. The curve walks the
// breakpoints x[0..count-1] (with scores y[]) in order and takes the first index i that the rule
// accepts for the value; it answers firstScore when that is i = 0, noneScore when no index
// qualifies, and otherwise the line through (x[i], y[i]) and (x[i-1], y[i-1]) at the value (y[i]
// when the two x are equal). Descending breakpoints use "value at or above x"; ascending ones
// "x above value". Stateless; any thread.
#pragma once

// A non-negative grade value rounded half up to a whole grade.
inline int RoundHalfUp(double v) { return static_cast<int>(v + 0.5); }

// True when value reaches breakpoint x under a curve's rule.
using BreakpointRule = bool (*)(double value, double x);

inline bool BreakpointAtOrAbove(double value, double x) { return value >= x; }
inline bool BreakpointAbove(double value, double x) { return value > x; }
inline bool BreakpointBelow(double value, double x) { return value < x; }

double InterpolateBreakpoints(unsigned count, const double* x, const double* y, double value, double firstScore,
                              double noneScore, BreakpointRule reaches = BreakpointAtOrAbove);
