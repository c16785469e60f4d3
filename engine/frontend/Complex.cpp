#include "engine/frontend/Complex.h"

#include <cmath>

#include "audio/ErrorReport.h"

void ReportZeroDivisor() { dLog(CErrorReport::LOG_ERROR, "CDiv: division by zero"); }

double CArg(COMPLEX a) { return (a.re == 0.0 && a.im == 0.0) ? 0.0 : std::atan2(a.im, a.re); }

COMPLEX CExp(COMPLEX a) {
    const double m = std::exp(a.re);
    return COMPLEX{m * std::cos(a.im), m * std::sin(a.im)};
}

COMPLEX CSqrt(COMPLEX a) {
    const double x = a.re, y = a.im;
    if (x == 0.0 && y == 0.0) return COMPLEX{0.0, 0.0};
    double w;
    if (std::fabs(x) >= std::fabs(y)) {
        const double r = y / x;
        w = std::sqrt(std::fabs(x)) * std::sqrt((1.0 + std::sqrt(1.0 + r * r)) / 2.0);
    } else {
        const double r = x / y;
        w = std::sqrt(std::fabs(y)) * std::sqrt((std::fabs(r) + std::sqrt(1.0 + r * r)) / 2.0);
    }
    if (x >= 0.0) return COMPLEX{w, y / (2.0 * w)};
    const double v = (y >= 0.0) ? w : -w;
    return COMPLEX{y / (2.0 * v), v};
}
