#!/usr/bin/env python3
"""Derives the 125 taps of the intonation fit's high-pass filter.

Only nine taps are known: 0.99 at the centre (tap 62), and the magnitudes of
the four taps at each end and the four next to the centre. The taps are
symmetric and negative off the centre, so the filter is a unit impulse minus
a low-pass L(d), d = |tap - 62|, with L(0) = 0.01. This fits

    L(d) = 0.01 * sinc(w d) * (a + (1 - a) cos(pi d / D))

(a windowed sinc) to the eight known off-centre values by least squares over
w, a and D, and prints the fit's residual. The table takes the known values
exactly; between d = 4 and d = 58 it takes the fit plus the fit's residual
interpolated linearly between those two taps, so that the table joins the
known values without a step. It prints the table as C++. Run: python3 tools/prosody/fit_intonation_filter.py
"""
import math

KNOWN = {62: 0.0035376, 61: 0.0036762, 60: 0.0038161, 59: 0.0039573, 58: 0.0040997,
         4: 0.0099621, 3: 0.0099787, 2: 0.0099905, 1: 0.0099976}
CENTRE = 0.01


def model(d, w, a, span):
    s = 1.0 if d == 0 else math.sin(w * d) / (w * d)
    return CENTRE * s * (a + (1 - a) * math.cos(math.pi * d / span))


def cost(p):
    w, a, span = p
    if w <= 0 or span <= 62:
        return 1e9
    return sum((model(d, w, a, span) - v) ** 2 for d, v in KNOWN.items())


def minimise(p, steps):
    """Coordinate descent with shrinking steps (no outside libraries)."""
    best = cost(p)
    for _ in range(400):
        improved = False
        for i in range(len(p)):
            for sign in (1, -1):
                q = list(p)
                q[i] += sign * steps[i]
                c = cost(q)
                if c < best:
                    p, best, improved = q, c, True
        if not improved:
            steps = [s / 2 for s in steps]
            if max(steps) < 1e-12:
                break
    return p, best


def main():
    start = min(((w / 1000, a / 20, span) for w in range(1, 60, 2) for a in range(0, 21, 2)
                 for span in (63, 64, 70, 80, 100)), key=cost)
    (w, a, span), best = minimise(list(start), [0.002, 0.05, 1.0])
    print(f"# fit: w = {w:.8f}, a = {a:.8f}, D = {span:.6f}; rms residual {math.sqrt(best / len(KNOWN)):.3e}")
    for d, v in sorted(KNOWN.items()):
        print(f"#   d = {d:2d}: known {v:.7f}, fit {model(d, w, a, span):.7f}")
    r4 = KNOWN[4] - model(4, w, a, span)
    r58 = KNOWN[58] - model(58, w, a, span)

    def low(d):
        if d in KNOWN:
            return KNOWN[d]
        return round(model(d, w, a, span) + r4 + (r58 - r4) * (d - 4) / (58 - 4), 7)

    taps = []
    for k in range(125):
        d = abs(k - 62)
        taps.append(0.99 if d == 0 else -low(d))
    print("const double kTaps[125] = {")
    for i in range(0, 125, 6):
        print("    " + " ".join(f"{t:.7f}," for t in taps[i:i + 6]))
    print("};")
    print(f"# sum of taps (gain at DC): {sum(taps):.7f}")


if __name__ == "__main__":
    main()
