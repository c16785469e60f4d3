// Piecewise-linear score curves over breakpoints, shared by the timing, pitch and intensity
// graders. The breakpoints x[0..count-1] descend with their scores y[]; the curve takes the first
// index i whose breakpoint the value reaches (the rule decides what "reaches" means), answers the
// above score when that is i = 0, the below score when no index qualifies, and otherwise the line
// through (x[i], y[i]) and (x[i-1], y[i-1]) at the value (y[i] when the two x are equal).
// Stateless; any thread.
#pragma once

// True when value reaches breakpoint x under a curve's rule.
using BreakpointRule = bool (*)(double value, double x);

inline bool BreakpointAtOrAbove(double value, double x) { return value >= x; }
inline bool BreakpointAbove(double value, double x) { return value > x; }

double InterpolateBreakpoints(unsigned count, const double* x, const double* y, double value, double above,
                              double below, BreakpointRule reaches = BreakpointAtOrAbove);
