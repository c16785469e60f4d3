// The remark on a learner syllable's pitch contour against the teacher's.
#include <algorithm>
#include <cmath>

#include "engine/grading/PitchGrader.h"

namespace {

using Remark = CWordGrade::PitchRemarkType;
using Contour = CPitchGrader::Contour;

// 15 percent of the level, but at least 0.1, which applies up to about 0.67: a level of 0.5 allows
// 0.1, a level of 1.0 allows 0.15.
double Tolerance(double x) { return std::max(0.1, 0.15 * x); }

// s against x at t: low, high, or the fallback.
Remark Against(double s, double x, double t, Remark fallback) {
    if (s - x < -Tolerance(t)) return CWordGrade::PR_Low;
    if (s - x > Tolerance(t)) return CWordGrade::PR_High;
    return fallback;
}

// For two rises or two falls. If both ends are off to the same side by more than 0.1, that side is
// the remark; otherwise the net change decides. Teacher 0.2 to 0.8 and learner 0.25 to 0.7 change
// by 0.6 and 0.45, which gives low. For falls, the shallower one therefore counts as high, and
// equal changes count as low.
Remark SameDirection(const Contour& t, const Contour& s) {
    const double d0 = s.start - t.start, d2 = s.end - t.end;
    if (std::min(d0, d2) > 0.1) return CWordGrade::PR_High;
    if (std::max(d0, d2) < -0.1) return CWordGrade::PR_Low;
    return (s.end - s.start) - (t.end - t.start) > 0 ? CWordGrade::PR_High : CWordGrade::PR_Low;
}

// A peak (rise then fall) or a valley (fall then rise) against one of the same shape.
Remark Turning(const Contour& t, const Contour& s, unsigned tF, unsigned sF, bool peak) {
    // Both frame counts are divisors further down.
    if (tF == 0 || sF == 0) return CWordGrade::PR_Different;
    if (std::fabs(s.middle - t.middle) > std::max(0.1, 0.25 * t.middle))
        return s.middle < t.middle ? CWordGrade::PR_Low : CWordGrade::PR_High;
    // Still reachable after the test above when the teacher's middle exceeds 0.4: at 0.8 the
    // middle may be off by 0.2, so a contour 0.15 higher throughout is caught only here.
    const double d0 = s.start - t.start, d1 = s.middle - t.middle, d2 = s.end - t.end;
    if (d0 > 0.1 && d1 > 0.1 && d2 > 0.1) return CWordGrade::PR_High;
    if (d0 < -0.1 && d1 < -0.1 && d2 < -0.1) return CWordGrade::PR_Low;
    // ra and rb are the heights of the teacher's first and second leg, da and db how much taller
    // the learner's are. Only the leg that deviates more is tested. For peaks of 0.2, 0.8, 0.3 and
    // 0.2, 0.8, 0.6, db is 0.2 - 0.5 = -0.3, beyond the 0.125 allowed, so the learner falls too
    // little. In a valley the second leg is the rise, hence the swapped remarks.
    const double ra = std::fabs(t.middle - t.start), rb = std::fabs(t.middle - t.end);
    const double da = std::fabs(s.middle - s.start) - ra, db = std::fabs(s.middle - s.end) - rb;
    if (std::fabs(da) < std::fabs(db)) {
        if (std::fabs(db) > std::max(0.1, 0.25 * rb)) {
            if (peak) return db < 0 ? CWordGrade::PR_FallLittle : CWordGrade::PR_FallMuch;
            return db < 0 ? CWordGrade::PR_RiseLittle : CWordGrade::PR_RiseMuch;
        }
    } else if (std::fabs(da) > std::max(0.1, 0.25 * ra)) {
        if (peak) return da < 0 ? CWordGrade::PR_RiseLittle : CWordGrade::PR_RiseMuch;
        return da < 0 ? CWordGrade::PR_FallLittle : CWordGrade::PR_FallMuch;
    }
    // Turning points are compared as shares of each syllable's length, so speaking rate cancels
    // out: frame 10 of 40 against 20 of 40 is 0.25 against 0.5, which is early.
    const double tRel = static_cast<double>(t.middleIndex) / tF, sRel = static_cast<double>(s.middleIndex) / sF;
    const Remark early = peak ? CWordGrade::PR_RiseEarly : CWordGrade::PR_FallEarly;
    const Remark late = peak ? CWordGrade::PR_RiseLate : CWordGrade::PR_FallLate;
    if (std::fabs(sRel - tRel) > 0.2) return sRel < tRel ? early : late;
    // With every difference within its limit, the larger of height and timing picks the remark; a
    // tie goes to timing.
    if (std::fabs(s.middle - t.middle) > std::fabs(sRel - tRel))
        return s.middle >= t.middle ? CWordGrade::PR_High : CWordGrade::PR_Low;
    return sRel >= tRel ? late : early;
}

}  // namespace

// Picks the rule by the teacher's shape first, then the learner's. Height is generally judged
// before shape: a learner clearly above or below the teacher is told so, and only otherwise which
// movement is missing. The frame counts matter only when both contours turn the same way.
CWordGrade::PitchRemarkType CPitchGrader::DetermineSyllablePitchRemark(const Contour& t, const Contour& s,
                                                                        unsigned tF, unsigned sF) {
    using W = CWordGrade;
    // Must come before the switch, whose inner default branches would treat an unknown learner
    // contour as a real shape.
    if (t.type == W::PC_Unknown || s.type == W::PC_Unknown) return W::PR_Different;
    switch (t.type) {
        case W::PC_FlatLine:
            if (s.type == W::PC_FlatLine) return t.start >= s.start ? W::PR_Low : W::PR_High;
            return W::PR_ShouldFlat;
        case W::PC_RisingLine:
            switch (s.type) {
                case W::PC_FlatLine:
                    // A flat learner is low when below the rise's start and high when above its
                    // end; in between, the rise is missing.
                    if (s.end - t.start < -Tolerance(t.start)) return W::PR_Low;
                    if (s.end - t.end > Tolerance(t.end)) return W::PR_High;
                    // Near the top the tolerance is too wide to notice: with the teacher ending at
                    // 0.85, a learner at 0.95 is within 0.1275 but above 0.9, so high.
                    return s.end > std::max(t.end, 0.9) ? W::PR_High : W::PR_ShouldRise;
                case W::PC_RisingLine: return SameDirection(t, s);
                case W::PC_FallingLine: return W::PR_ShouldRise;
                case W::PC_UpperTriangle: return Against(s.middle, t.end, t.end, W::PR_ShouldAlwaysRise);
                default: return W::PR_ShouldAlwaysRise;
            }
        case W::PC_FallingLine:
            switch (s.type) {
                case W::PC_FlatLine:
                    if (s.end - t.end < -Tolerance(t.end)) return W::PR_Low;
                    if (s.end - t.start > Tolerance(t.start)) return W::PR_High;
                    // The mirror case near the bottom: a teacher ending at 0.12 and a learner at
                    // 0.05 differ by less than 0.1, yet the learner is below 0.1 and gets low.
                    return s.end < std::min(t.end, 0.1) ? W::PR_Low : W::PR_ShouldFall;
                case W::PC_RisingLine: return W::PR_ShouldFall;
                case W::PC_FallingLine: return SameDirection(t, s);
                case W::PC_UpperTriangle: return Against(s.middle, t.start, t.start, W::PR_ShouldAlwaysFall);
                default: return W::PR_ShouldAlwaysFall;
            }
        case W::PC_UpperTriangle:
            switch (s.type) {
                case W::PC_FlatLine: {
                    // PR_None only signals here that the height gave no verdict.
                    const Remark r = Against(s.end, t.middle, t.middle, W::PR_None);
                    if (r != W::PR_None) return r;
                    return s.end > std::max(t.middle, 0.9) ? W::PR_High : W::PR_ShouldRiseAndFall;
                }
                case W::PC_RisingLine: return Against(s.end, t.middle, t.middle, W::PR_ShouldFallAfterRise);
                case W::PC_FallingLine: return Against(s.start, t.middle, t.middle, W::PR_ShouldRiseAndFall);
                case W::PC_UpperTriangle: return Turning(t, s, tF, sF, true);
                default: return W::PR_ShouldRiseAndFall;
            }
        case W::PC_LowerTriangle:
            switch (s.type) {
                case W::PC_FlatLine:
                case W::PC_RisingLine: return Against(s.end, t.middle, t.middle, W::PR_ShouldFallAndRise);
                case W::PC_FallingLine: {
                    // High needs the end of the learner's fall above both teacher ends, low needs
                    // its start below the valley's bottom, each by more than the tolerance.
                    const double m = std::max(t.start, t.end);
                    if (s.end - m > Tolerance(m)) return W::PR_High;
                    if (s.start - t.middle < -Tolerance(t.middle)) return W::PR_Low;
                    return W::PR_None;
                }
                case W::PC_UpperTriangle: return W::PR_ShouldFallAndRise;
                // Takes the lower triangle, and would also take any contour type added later.
                default: return Turning(t, s, tF, sF, false);
            }
        default: return W::PR_Different;
    }
}
