// Complex arithmetic on pairs of doubles, passed and returned by value. Used by
// the formant root finder and the small IIR filters of the analysis.
#pragma once

struct COMPLEX {
    double re;
    double im;
};

COMPLEX CMake(double re, double im);
COMPLEX CAdd(COMPLEX a, COMPLEX b);
COMPLEX CSub(COMPLEX a, COMPLEX b);
COMPLEX CMul(COMPLEX a, COMPLEX b);
COMPLEX CScale(COMPLEX a, double r);
// a / b; a zero divisor reports on standard error and gives 0 + 0i.
COMPLEX CDiv(COMPLEX a, COMPLEX b);
double CAbs(COMPLEX a);
// atan2(im, re); 0 for 0 + 0i.
double CArg(COMPLEX a);
COMPLEX CExp(COMPLEX a);
// The principal square root.
COMPLEX CSqrt(COMPLEX a);
