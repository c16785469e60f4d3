// Complex arithmetic on pairs of doubles, passed and returned by value. Used by
// the formant root finder and the small IIR filters of the analysis.
#pragma once

#include <cmath>

struct COMPLEX {
    double re;
    double im;
};

// The small operations are inline: the root finder calls them in its innermost loop.
inline COMPLEX CMake(double re, double im) { return COMPLEX{re, im}; }
inline COMPLEX CAdd(COMPLEX a, COMPLEX b) { return COMPLEX{a.re + b.re, a.im + b.im}; }
inline COMPLEX CSub(COMPLEX a, COMPLEX b) { return COMPLEX{a.re - b.re, a.im - b.im}; }
inline COMPLEX CMul(COMPLEX a, COMPLEX b) { return COMPLEX{a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im}; }
inline COMPLEX CScale(COMPLEX a, double r) { return COMPLEX{r * a.re, r * a.im}; }
// Logs the division of CDiv by 0 + 0i.
void ReportZeroDivisor();
// a / b; a zero divisor reports on standard error and gives 0 + 0i. Inline too: the root finder
// divides three times a step.
inline COMPLEX CDiv(COMPLEX a, COMPLEX b) {
    const double d = b.re * b.re + b.im * b.im;
    if (d == 0.0) {
        ReportZeroDivisor();
        return COMPLEX{0.0, 0.0};
    }
    return COMPLEX{(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
inline double CAbs(COMPLEX a) { return std::sqrt(a.re * a.re + a.im * a.im); }
// atan2(im, re); 0 for 0 + 0i.
double CArg(COMPLEX a);
COMPLEX CExp(COMPLEX a);
// The principal square root. Inline: the root finder takes one a step.
inline COMPLEX CSqrt(COMPLEX a) {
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
