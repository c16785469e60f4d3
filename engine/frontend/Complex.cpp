/*
 * Out-of-line complex helpers: logging a zero divisor, the argument, and the exponential, where re
 * sets the length and im the angle.
 */
#include "engine/frontend/Complex.h"

#include <cmath>

#include "audio/ErrorReport.h"

void ReportZeroDivisor() { dLog(CErrorReport::LOG_ERROR, "CDiv: division by zero"); }

double CArg(COMPLEX a) { return (a.re == 0.0 && a.im == 0.0) ? 0.0 : std::atan2(a.im, a.re); }

COMPLEX CExp(COMPLEX a) {
    const double m = std::exp(a.re);
    return COMPLEX{m * std::cos(a.im), m * std::sin(a.im)};
}

