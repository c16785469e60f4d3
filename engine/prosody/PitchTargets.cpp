/*
 * Turns a measured pitch contour into a sparse set of target points, rebuilds a smooth curve
 * through them and splits that curve into a fast and a slow part. RemoveSpikes cleans the contour
 * in place; cible proposes at most one target per frame, in frames and Hz; reduc groups these into
 * a few targets with positions in milliseconds; qsp takes such positions and writes one value per
 * 10 ms frame; SplitHighLow filters a curve of that kind. The functions share constants but no
 * mutable state, and results travel through the caller's arrays. In those results a height of 0
 * means no pitch or no target.
 */
#include "engine/prosody/PitchTargets.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/ErrorReport.h"

namespace pitchtargets {

namespace {

constexpr float kLowestHz = 30.0f;
constexpr float kHighestHz = 500.0f;
// The test is one-sided: a fit of 150 Hz over a measured 100 Hz gives 1.5 and drops the frame,
// while a fit of 100 over 150 gives 0.67 and keeps it. Refitting therefore discards low
// measurements and lets the curve rise towards the upper ones.
constexpr double kMaximalRatio = 1.4;  // fitted / measured above this: an outlier
constexpr int kHalfWindowFrames = 45;  // a vertex must lie this close to its frame
// With the centre itself this makes 46 frames, so u runs from -22 to 23.
constexpr int kWindowBeforeFrames = 22, kWindowAfterFrames = 23;
// Must be at least kFilterDelayFrames, or the first filter sums in SplitHighLow would start before
// the padded array.
constexpr int kPaddingFrames = 500;

// The high-pass filter: a unit impulse minus a low-pass. Only the centre, the four taps at each
// end and the four next to the centre are given; the rest come from a windowed-sinc fit through
// them (tools/prosody/fit_intonation_filter.py, rms residual 1.0e-5 before the given values are
// put in; the residual is spread linearly between the given taps, so the table has no step).
constexpr double kTaps[kFilterTaps] = {
    -0.0035376, -0.0036762, -0.0038161, -0.0039573, -0.0040997, -0.0042339, -0.0043693, -0.0045058,
    -0.0046433, -0.0047817, -0.0049210, -0.0050610, -0.0052016, -0.0053427, -0.0054842, -0.0056259,
    -0.0057678, -0.0059096, -0.0060514, -0.0061928, -0.0063339, -0.0064744, -0.0066142, -0.0067531,
    -0.0068911, -0.0070279, -0.0071635, -0.0072975, -0.0074300, -0.0075608, -0.0076897, -0.0078164,
    -0.0079410, -0.0080633, -0.0081830, -0.0083001, -0.0084143, -0.0085256, -0.0086338, -0.0087388,
    -0.0088404, -0.0089385, -0.0090330, -0.0091237, -0.0092105, -0.0092933, -0.0093720, -0.0094465,
    -0.0095167, -0.0095824, -0.0096437, -0.0097003, -0.0097522, -0.0097994, -0.0098418, -0.0098793,
    -0.0099119, -0.0099395, -0.0099621, -0.0099787, -0.0099905, -0.0099976, 0.9900000,  -0.0099976,
    -0.0099905, -0.0099787, -0.0099621, -0.0099395, -0.0099119, -0.0098793, -0.0098418, -0.0097994,
    -0.0097522, -0.0097003, -0.0096437, -0.0095824, -0.0095167, -0.0094465, -0.0093720, -0.0092933,
    -0.0092105, -0.0091237, -0.0090330, -0.0089385, -0.0088404, -0.0087388, -0.0086338, -0.0085256,
    -0.0084143, -0.0083001, -0.0081830, -0.0080633, -0.0079410, -0.0078164, -0.0076897, -0.0075608,
    -0.0074300, -0.0072975, -0.0071635, -0.0070279, -0.0068911, -0.0067531, -0.0066142, -0.0064744,
    -0.0063339, -0.0061928, -0.0060514, -0.0059096, -0.0057678, -0.0056259, -0.0054842, -0.0053427,
    -0.0052016, -0.0050610, -0.0049210, -0.0047817, -0.0046433, -0.0045058, -0.0043693, -0.0042339,
    -0.0040997, -0.0039573, -0.0038161, -0.0036762, -0.0035376,
};

// Least-squares fit of y = a + b u + c u^2 over the usable frames (u = frame - centre).
// False when fewer than 3 frames are usable or the normal equations are singular.
bool FitQuadratic(const float* f0, int n, int centre, const std::vector<bool>& usable, double& a, double& b,
                  double& c) {
    // s[e] sums u^e and sy[e] sums y u^e; a frame at u = 2 adds 1, 2, 4, 8 and 16 to s. Counting u
    // from the centre keeps u^4 below 280000 however long the contour is, which spares the
    // determinants a loss of digits.
    double s[5] = {0, 0, 0, 0, 0}, sy[3] = {0, 0, 0};
    int count = 0;
    for (int k = 0; k < static_cast<int>(usable.size()); ++k) {
        if (!usable[static_cast<size_t>(k)]) continue;
        const int frame = centre - kWindowBeforeFrames + k;
        // The range check guards the read; cible marks frames outside the contour unusable, so the
        // 0 does not enter its sums.
        const double u = k - kWindowBeforeFrames, y = frame >= 0 && frame < n ? f0[frame] : 0.0;
        double p = 1.0;
        for (int e = 0; e < 5; ++e, p *= u) {
            s[e] += p;
            if (e < 3) sy[e] += p * y;
        }
        ++count;
    }
    if (count < 3) return false;
    // [s0 s1 s2; s1 s2 s3; s2 s3 s4] (a b c) = (sy0 sy1 sy2), by Cramer's rule.
    auto det3 = [](double m00, double m01, double m02, double m10, double m11, double m12, double m20,
                   double m21, double m22) {
        return m00 * (m11 * m22 - m12 * m21) - m01 * (m10 * m22 - m12 * m20) + m02 * (m10 * m21 - m11 * m20);
    };
    const double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    // The exact comparison only prevents a division by zero. On either false return a, b and c
    // keep their former values, so the caller must test the result before using them.
    if (d == 0.0) return false;
    a = det3(sy[0], s[1], s[2], sy[1], s[2], s[3], sy[2], s[3], s[4]) / d;
    b = det3(s[0], sy[0], s[2], s[1], sy[1], s[3], s[2], sy[2], s[4]) / d;
    c = det3(s[0], s[1], sy[0], s[1], s[2], sy[1], s[2], s[3], sy[2]) / d;
    return true;
}

// weight counts the frame targets averaged into this one; reduc uses it to decide which of two
// conflicting targets survives.
struct Target {
    double x = 0, y = 0;  // frames, Hz
    int weight = 0;
};

// The boundaries of the partitions: 0, the positions of the largest distances of each stretch
// above the threshold, and n. Empty when there are more than kMaxPartitions.
std::vector<int> Partition(const float* xTarget, const float* yTarget, int n) {
    // -1 marks a position without a distance. It lies below any threshold, so a gap also ends a
    // stretch in the scan below.
    std::vector<double> dx(static_cast<size_t>(n), -1.0), dy(static_cast<size_t>(n), -1.0);
    int measured = 0;
    double sumDx = 0, sumDy = 0;
    for (int i = 1; i <= n - 1; ++i) {
        // Compares the mean target of up to six frames before i with that of up to four frames
        // from i on. A jump in position or height between the two sides suggests that a new target
        // begins here.
        double lx = 0, ly = 0, rx = 0, ry = 0;
        int nl = 0, nr = 0;
        for (int k = std::max(0, i - 6); k <= i - 1; ++k)
            if (yTarget[k] > kLowestHz) lx += xTarget[k], ly += yTarget[k], ++nl;
        const int e = std::min(i + 4, n - 1);
        for (int k = i; k <= e - 1; ++k)
            if (yTarget[k] > kLowestHz) rx += xTarget[k], ry += yTarget[k], ++nr;
        if (nl == 0 || nr == 0) continue;
        const size_t p = static_cast<size_t>(i - 1);
        dx[p] = std::fabs(lx / nl - rx / nr);
        dy[p] = std::fabs(ly / nl - ry / nr);
        sumDx += dx[p];
        sumDy += dy[p];
        ++measured;
    }
    std::vector<int> boundaries = {0};
    // No distances, or all of one kind 0 (a flat contour): one partition.
    if (measured > 0 && sumDx > 0 && sumDy > 0) {
        // Reciprocals of the mean distances, so that frames and Hz can be added: each kind, once
        // scaled, averages 1.
        const double px = measured / sumDx, py = measured / sumDy;
        std::vector<double> d(static_cast<size_t>(n), -1.0);
        for (size_t p = 0; p < d.size(); ++p)
            if (dx[p] > 0) d[p] = (dy[p] * py + dx[p] * px) / (py + px);
        // The scaled sum averages 1 + 1 = 2, so this is the mean combined distance. With mean dx 2
        // and mean dy 10, px is 0.5, py 0.1 and the threshold 3.33; a position with dx 4 and dy 20
        // scores 6.67 and opens a stretch.
        const double threshold = 2.0 / (py + px);
        bool inStretch = false;
        int followed = n - 1;
        for (int p = 0; p < n; ++p) {
            const double value = d[static_cast<size_t>(p)];
            if (!inStretch) {
                if (value > threshold) {
                    inStretch = true;
                    followed = p;  // each stretch looks for its own largest distance
                }
            } else if (value < threshold) {
                boundaries.push_back(followed);
                inStretch = false;
            } else if (value > d[static_cast<size_t>(followed)]) {
                followed = p;
            }
        }
        // A stretch still open at the end has not met a value below the threshold, so its peak is
        // added here.
        if (inStretch) boundaries.push_back(followed);
    }
    boundaries.push_back(n);
    // The limit applies to the number of boundaries, both ends included. A peak at 0 repeats the
    // first boundary; the resulting empty partition yields no target and is skipped by reduc.
    if (static_cast<int>(boundaries.size()) > kMaxPartitions) {
        dLog(CErrorReport::LOG_WARNING, "reduc: trop de partitions (max: %d)", kMaxPartitions);
        return {};
    }
    return boundaries;
}

// The target of the partition from..to-1: the mean of its targets within one standard deviation
// of their mean in x and in y. False when it holds none.
bool PartitionTarget(const float* xTarget, const float* yTarget, int from, int to, Target& out) {
    std::vector<int> members;
    for (int k = from; k < to; ++k)
        if (yTarget[k] > 0) members.push_back(k);
    if (members.empty()) return false;
    if (members.size() >= 2) {
        double mx = 0, my = 0, vx = 0, vy = 0;
        for (int k : members) mx += xTarget[k], my += yTarget[k];
        mx /= static_cast<double>(members.size());
        my /= static_cast<double>(members.size());
        for (int k : members)
            vx += (xTarget[k] - mx) * (xTarget[k] - mx), vy += (yTarget[k] - my) * (yTarget[k] - my);
        vx /= static_cast<double>(members.size());
        vy /= static_cast<double>(members.size());
        // The floor of 0.1 replaces a zero variance and gives equal members some room for
        // rounding. For positions 10 and 12 the mean is 11 and the deviation 1; both lie exactly
        // at the limit, and the strict comparison keeps them.
        const double sx = std::sqrt(vx > 0 ? vx : 0.1), sy = std::sqrt(vy > 0 ? vy : 0.1);
        std::erase_if(members, [&](int k) {
            return std::fabs(xTarget[k] - mx) > sx || std::fabs(yTarget[k] - my) > sy;
        });
        // Can happen although there were members: some may fail in x and the others in y.
        if (members.empty()) return false;
    }
    out = Target();
    for (int k : members) out.x += xTarget[k], out.y += yTarget[k];
    out.weight = static_cast<int>(members.size());
    out.x /= out.weight;
    out.y /= out.weight;
    return true;
}

}  // namespace

// Works in place from left to right, so f0[i - 1] is already cleaned when frame i is judged. The
// first and last frames are left as they are, having one neighbour each.
void RemoveSpikes(float* f0, int n) {
    constexpr float ratio = 1.2f;
    for (int i = 1; i <= n - 2; ++i) {
        // The + 1 keeps the division defined beside a zero frame. In 100, 150, 100 both ratios are
        // 150 / 101 = 1.49 and the middle is cleared; in 100, 200, 200, 100 each high frame is
        // shielded by the other, as 200 / 201 is below 1.2.
        if (f0[i] < kLowestHz)
            f0[i] = 0.0f;
        else if (f0[i] / (f0[i - 1] + 1) > ratio && f0[i] / (f0[i + 1] + 1) > ratio)
            f0[i] = 0.0f;
    }
}

// For each frame, fits a parabola to the surrounding window and takes its vertex, a peak or a
// valley, as the target. Many neighbouring frames thus point to about the same vertex, and reduc
// relies on that clustering. Both output arrays need n entries; on -1 they are not written.
int cible(const float* f0, int n, float* xTarget, float* yTarget) {
    if (n >= kMaxFrames) {
        dLog(CErrorReport::LOG_WARNING, "cible: trop de val. de f0 (max: %d)", n);
        return -1;
    }
    const int windowFrames = kWindowBeforeFrames + kWindowAfterFrames + 1;
    std::vector<bool> usable(static_cast<size_t>(windowFrames));
    for (int x = 0; x < n; ++x) {
        xTarget[x] = yTarget[x] = 0.0f;
        auto f0At = [&](int k) { return k >= 0 && k < n ? f0[k] : 0.0f; };  // zeros outside the contour
        for (int k = 0; k < windowFrames; ++k)
            usable[static_cast<size_t>(k)] = f0At(x - kWindowBeforeFrames + k) > kLowestHz;
        double a = 0, b = 0, c = 0;
        bool fitted = false;
        // Fits, drops outliers and fits again until their number stops growing. Frames already
        // dropped are counted again each round if they still fail, so the count is a total, not an
        // increment; it must rise each time and cannot exceed 46, which bounds the loop. The first
        // round with any outlier leads to a refit.
        for (int previousOutliers = 0;;) {
            fitted = FitQuadratic(f0, n, x, usable, a, b, c);
            if (!fitted) break;
            int outliers = 0;
            for (int k = 0; k < windowFrames; ++k) {
                const float y = f0At(x - kWindowBeforeFrames + k);
                const double u = k - kWindowBeforeFrames;
                if (y == 0.0f || (a + b * u + c * u * u) / y > kMaximalRatio) {
                    usable[static_cast<size_t>(k)] = false;
                    ++outliers;
                }
            }
            if (outliers <= previousOutliers) break;
            previousOutliers = outliers;
        }
        // Without curvature there is no vertex; the target stays 0, 0.
        if (!fitted || c == 0.0) continue;
        const double u = -b / (2 * c), y = a + b * u + c * u * u;
        // The vertex may lie outside the fitted window and even outside the contour, so xTarget
        // can be negative or beyond n - 1.
        if (u > -kHalfWindowFrames && u < kHalfWindowFrames && y > kLowestHz && y < kHighestHz) {
            xTarget[x] = static_cast<float>(x + u);
            yTarget[x] = static_cast<float>(y);
        }
    }
    return 0;
}

// Needs room for n entries in xRed and yRed. nRed is 0 on each failure and when n < 1.
int reduc(const float* xTarget, const float* yTarget, int n, float* xRed, float* yRed, int& nRed) {
    nRed = 0;
    if (n >= kMaxFrames) {
        dLog(CErrorReport::LOG_WARNING, "reduc: trop de cibles a reduire (max: %d)", n);
        return -1;
    }
    if (n < 1) return 0;
    const std::vector<int> boundaries = Partition(xTarget, yTarget, n);
    if (boundaries.empty()) return -1;

    std::vector<Target> targets;
    for (size_t b = 0; b + 1 < boundaries.size(); ++b) {
        Target t;
        if (!PartitionTarget(xTarget, yTarget, boundaries[b], boundaries[b + 1], t)) continue;
        // Keeps positions rising as partitions are added. When a later partition's target does not
        // lie further right, the heavier of the two stays.
        if (targets.empty() || t.x > targets.back().x)
            targets.push_back(t);
        else if (t.weight > targets.back().weight)
            targets.back() = t;
    }
    // A replacement can fall left of the target before last: after 10 and 20, a heavier target at
    // 8 replaces 20 and leaves 10, 8. The merge below needs ascending positions.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const Target& l, const Target& r) { return l.x < r.x; });

    std::vector<Target> merged;
    for (const Target& t : targets) {
        if (merged.empty() || t.x - merged.back().x >= 5.0) {
            merged.push_back(t);
            continue;
        }
        Target& last = merged.back();
        // Closer than 5 frames and within 5 percent in height, two targets become their midpoint:
        // 100 Hz at 20 and 104 Hz at 23 give 102 Hz at 21.5, with the weights added. At a larger
        // height difference the heavier one wins, and a tie keeps the earlier.
        if (std::fabs(t.y - last.y) / last.y < 0.05) {
            last.x = 0.5 * (last.x + t.x);
            last.y = 0.5 * (last.y + t.y);
            last.weight += t.weight;
        } else if (t.weight > last.weight) {
            last = t;
        }
    }
    for (const Target& t : merged) {
        if (nRed >= n) break;
        // From frames to milliseconds, at 10 ms a frame.
        xRed[nRed] = static_cast<float>(t.x * 10.0);
        yRed[nRed] = static_cast<float>(t.y);
        ++nRed;
    }
    return 0;
}

// Joins the targets by two parabolas per gap, each with its vertex on a target. xMs must ascend.
// With fewer than two targets it returns 0 and leaves out untouched.
int qsp(const float* xMs, const float* yHz, int nTargets, int n, float* out) {
    if (nTargets > kMaxSplineTargets) {
        dLog(CErrorReport::LOG_WARNING, "qsp: nbre max. de cibles atteint (%d)", nTargets);
        return -1;
    }
    if (nTargets < 2) return 0;
    std::vector<int> x(static_cast<size_t>(nTargets)), y(static_cast<size_t>(nTargets)),
        boundary(static_cast<size_t>(nTargets));
    for (int i = 0; i < nTargets; ++i) {
        // Positions are rounded to whole frames, heights cut to whole Hz.
        x[static_cast<size_t>(i)] = static_cast<int>(xMs[i] / 10.0f + 0.5f);
        y[static_cast<size_t>(i)] = static_cast<int>(yHz[i]);
    }
    // The midpoint in frames: 100 and 215 ms give 15.75, rounded to 16, between targets at frames
    // 10 and 22. At 16 both parabolas reach the straight line between the targets, with slope 2
    // (y_j - y_i) / (x_j - x_i), so value and slope stay continuous even where rounding moves the
    // boundary off the middle.
    for (int i = 0; i + 1 < nTargets; ++i)
        boundary[static_cast<size_t>(i)] = static_cast<int>((xMs[i] + xMs[i + 1]) / 20.0f + 0.5f);
    boundary[static_cast<size_t>(nTargets - 1)] = n;
    // y_i + (y_j - y_i) (t - x_i)^2 / ((x_j - x_i)(b - x_i)): through target i with zero slope, through
    // the mean of i and j at their boundary b.
    auto piece = [&](int i, int j, int b, int t) {
        const double xi = x[static_cast<size_t>(i)], xj = x[static_cast<size_t>(j)];
        const double yi = y[static_cast<size_t>(i)], yj = y[static_cast<size_t>(j)];
        const double denominator = (xj - xi) * (b - xi);
        // Zero when two targets share a frame or the boundary falls on the target; the piece is
        // then flat.
        return denominator == 0.0 ? yi : yi + (yj - yi) * (t - xi) * (t - xi) / denominator;
    };
    auto put = [&](int t, double value) {
        if (t >= 0 && t < n) out[t] = static_cast<float>(value);
    };
    const int last = nTargets - 1;
    // Starts at frame 0, so the stretch before the first target mirrors the curve after it.
    for (int t = 0; t < boundary[0]; ++t) put(t, piece(0, 1, boundary[0], t));
    for (int i = 1; i <= last; ++i) {
        const int before = boundary[static_cast<size_t>(i - 1)];
        for (int t = before; t < x[static_cast<size_t>(i)]; ++t) put(t, piece(i, i - 1, before, t));
        // The last target has no right neighbour, so its left-hand parabola is continued to the
        // end of the contour.
        const int neighbour = i < last ? i + 1 : i - 1;
        const int after = i < last ? boundary[static_cast<size_t>(i)] : boundary[static_cast<size_t>(i - 1)];
        const int end = i < last ? boundary[static_cast<size_t>(i)] : n;
        for (int t = x[static_cast<size_t>(i)]; t < end; ++t) put(t, piece(i, neighbour, after, t));
    }
    return 0;
}

// The table has static storage: kFilterTaps values, not to be freed.
const double* FilterTaps() { return kTaps; }

// high and low add up to spline, apart from float rounding. high must not be the same array as
// spline, because high[t] is written before spline[t] is read.
void SplitHighLow(const float* spline, int n, int first, int last, float* high, float* low) {
    if (n < 1) return;
    first = std::clamp(first, 0, n - 1);
    last = std::clamp(last, first, n - 1);
    const int padded = n + 2 * kPaddingFrames;
    std::vector<double> s(static_cast<size_t>(padded));
    for (int p = 0; p < padded; ++p) {
        // Holds the values at first and last outwards, over the padding and over any frames of the
        // contour outside that range, so the filter meets no step there.
        const int t = std::clamp(p - kPaddingFrames, first, last);
        s[static_cast<size_t>(p)] = spline[t];
    }
    std::vector<double> filtered(static_cast<size_t>(n));
    // m ends as the smallest filtered value, or 100 if that is lower. Subtracting it keeps high
    // from going negative, and low takes up the same offset.
    double m = 100.0;
    for (int t = 0; t < n; ++t) {
        double sum = 0.0;
        const int start = t + kPaddingFrames - kFilterDelayFrames;
        // The taps are symmetric about the centre, so running through them forwards equals a
        // convolution.
        for (int k = 0; k < kFilterTaps; ++k) sum += kTaps[k] * s[static_cast<size_t>(start + k)];
        filtered[static_cast<size_t>(t)] = sum;
        m = std::min(m, sum);
    }
    for (int t = 0; t < n; ++t) {
        high[t] = static_cast<float>(filtered[static_cast<size_t>(t)] - m);
        low[t] = static_cast<float>(spline[t] - filtered[static_cast<size_t>(t)] + m);
    }
}

}  // namespace pitchtargets
