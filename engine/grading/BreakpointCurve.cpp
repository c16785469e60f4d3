/*
 * Scans the breakpoints in order for the first one the value reaches and interpolates between it
 * and its predecessor.
 */
#include "engine/grading/BreakpointCurve.h"

#include "engine/frontend/VamloEngine.h"

double InterpolateBreakpoints(unsigned count, const double* x, const double* y, double value, double firstScore,
                              double noneScore, BreakpointRule reaches) {
    for (unsigned i = 0; i < count; ++i) {
        if (!reaches(value, x[i])) continue;
        // The first breakpoint has no predecessor to interpolate from.
        if (i == 0) return firstScore;
        return CVamloEngine::Interpolate(x[i], y[i], x[i - 1], y[i - 1], value);
    }
    return noneScore;
}
