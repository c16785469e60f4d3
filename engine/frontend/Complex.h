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
// The principal square root.
COMPLEX CSqrt(COMPLEX a);
