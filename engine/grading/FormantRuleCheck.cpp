// The English formant grader's rule-based check (GetPenaltyA): F1 lines, typical ranges and
// diphthong movement. No operation of the engine calls it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/grading/FormantGrader.h"

namespace {

// GetPenaltyA cuts a stretch to this many frames from its first one, so frames after that have no
// influence on the penalty.
constexpr DWORD kMaxFrames = 512;
constexpr int kLineF1Hz = 1400;   // an F1 line stays below this
constexpr int kLineStepHz = 500;  // and moves less than this from frame to frame
constexpr int kLowF1Hz = 500;     // an F1 this low always continues a line at the stretch's edge
constexpr int kContinuityHz = 350;

int F1(const CWaveFrame& f) { return static_cast<int>(f.GetF1()); }
int F2(const CWaveFrame& f) { return static_cast<int>(f.GetF2()); }
int F3(const CWaveFrame& f) { return static_cast<int>(f.GetF3()); }

// strchr also finds the terminating zero, so c == 0 has to be ruled out first. A true result
// lowers the F1 limit of the reliability checks below from 1400 to 1000 Hz.
bool HighF1Phoneme(char c) { return c != 0 && std::strchr("jwlrmnN", c) != nullptr; }

// Whether frame f continues a line whose previous frame is g.
bool Continues(const CWaveFrame* frames, DWORD g, DWORD f) {
    // Both comparisons are strict: after a frame at 1100 Hz, 601 Hz continues the line and 600 Hz
    // does not. Only f is held against the upper limit; g is expected to be in the line already.
    return F1(frames[f]) < kLineF1Hz && std::abs(F1(frames[f]) - F1(frames[g])) < kLineStepHz;
}

struct Line {
    DWORD first = 0, end = 0;  // [first, end)
    DWORD Length() const { return end - first; }
};

// The first line from the start of [first, end); empty when none.
Line FindFirstF1Line(const CWaveFrame* frames, DWORD first, DWORD end) {
    DWORD f = first;
    while (f < end && F1(frames[f]) >= kLineF1Hz) ++f;
    Line line{f, f};
    if (f == end) return line;
    line.end = f + 1;
    // Continues alone would break the line at a sudden drop. The low-F1 exception keeps it going:
    // 450 Hz after 1200 Hz is a jump of 750 Hz but still joins.
    while (line.end < end && (F1(frames[line.end]) < kLowF1Hz || Continues(frames, line.end - 1, line.end)))
        ++line.end;
    return line;
}

// The same walking back from the end.
Line FindLastF1Line(const CWaveFrame* frames, DWORD first, DWORD end) {
    DWORD f = end;
    while (f > first && F1(frames[f - 1]) >= kLineF1Hz) --f;
    Line line{f, f};
    if (f == first) return line;
    line.first = f - 1;
    // The roles are swapped here: the frame already in the line is the later one and the candidate
    // lies before it. The distance is symmetric, so Continues serves both directions.
    while (line.first > first &&
           (F1(frames[line.first - 1]) < kLowF1Hz || Continues(frames, line.first, line.first - 1)))
        --line.first;
    return line;
}

// gaps counts the breaks between neighbouring lines. Such a break can be 0 frames long when a jump
// in F1, not a high frame, ended the line.
struct LinesAndGaps {
    Line longest;
    unsigned lines = 0, gaps = 0;
    DWORD longestGap = 0;
};

// Splits the stretch into all its F1 lines, without the low-F1 exception of the two edge searches.
// F1 values 600, 650, 1500, 1500, 700 give the lines [0, 2) and [4, 5), one gap of 2 frames and
// [0, 2) as the longest. High frames before the first line or after the last are not gaps.
LinesAndGaps FindF1GapAndLine(const CWaveFrame* frames, DWORD first, DWORD end) {
    LinesAndGaps out;
    DWORD f = first, lastLineEnd = first;
    while (f < end) {
        if (F1(frames[f]) >= kLineF1Hz) {
            ++f;
            continue;
        }
        Line line{f, f + 1};
        while (line.end < end && Continues(frames, line.end - 1, line.end)) ++line.end;
        if (out.lines > 0) {
            ++out.gaps;
            out.longestGap = std::max(out.longestGap, line.first - lastLineEnd);
        }
        ++out.lines;
        // The strict comparison keeps the earlier line when two are equally long.
        if (line.Length() > out.longest.Length()) out.longest = line;
        lastLineEnd = line.end;
        f = line.end;
    }
    return out;
}

// threshold is the percentage of frames that must lie in the typical range for no penalty. In
// GetPenaltyA, mode 4 skips the bridged F2 track and mode 0 lets a short stretch be tried as '@'.
struct Mode {
    int mode, threshold;
};

Mode ModeOf(char c) {
    if (c != 0 && std::strchr("3Aiu", c)) return {1, 60};
    if (c == '@' || (c != 0 && std::strchr("EIOUV{", c))) return {0, 50};
    if (c != 0 && std::strchr("Nmn", c)) return {4, 25};
    if (c == 'R') return {0, 30};
    if (c != 0 && std::strchr("WYeoy", c)) return {1, 70};
    if (c == 'j') return {5, 50};
    if (c != 0 && std::strchr("lrw", c)) return {3, 40};
    return {0, 50};  // phonemes without a rule of their own
}

}  // namespace

// f2[i] belongs to frame first + i, so the vector needs at least end - first values. A return of 0
// means either a good match or that the stretch can't be judged.
int CFormantGrader::GetRangePenalty(const CWaveFrame* frames, const std::vector<int>& f2, char phoneme,
                                    DWORD first, DWORD end, int threshold) const {
    if (first >= end || threshold <= 0 || f2.size() < end - first) return 0;
    const DWORD n = end - first;
    const int highF1 = HighF1Phoneme(phoneme) ? 1000 : 1400;
    DWORD high = 0;
    for (DWORD f = first; f < end; ++f)
        if (F1(frames[f]) >= highF1) ++high;
    // With half or more of the frames at a high F1 the formants say too little, so nothing is
    // charged: 5 of 10 is already enough.
    if (2 * high >= n) return 0;
    const Range* r = FindRange(phoneme);
    if (!r) return 0;
    DWORD inRange = 0;
    for (DWORD f = first; f < end; ++f) {
        const int f1 = F1(frames[f]), f2Hz = f2[f - first], f3 = F3(frames[f]);
        // The range bounds are exclusive. The test for f1 == 0 also protects the divisions below.
        if (f1 <= r->f1Low || f1 >= r->f1High || f2Hz <= r->f2Low || f2Hz >= r->f2High || f1 == 0) continue;
        const double f2f1 = double(f2Hz) / f1;
        if (f2f1 <= r->f2f1Low || f2f1 >= r->f2f1High) continue;
        if (phoneme == '3' || phoneme == 'R') {
            const double f3f1 = double(f3) / f1;
            if (f3f1 <= r->f3f1Low || f3f1 >= r->f3f1High) continue;
        }
        ++inRange;
    }
    const int p = static_cast<int>(inRange * 100 / n);
    // With a threshold of 60, 30 percent of frames in range cost (60 - 30) * 100 / 60 = 50; 60
    // percent cost nothing and 0 percent cost 100.
    return p > threshold ? 0 : (threshold - p) * 100 / threshold;
}

// Measures movement by comparing the second half of the stretch with the first, through a sum of
// F2, F2/F1 or F1*F2 depending on the phoneme. Fewer than 4 frames give 0; a phoneme without a
// range or a movement rule gives -1.
int CFormantGrader::GetDiphthongPenalty(const CWaveFrame* frames, const std::vector<int>& f2, char phoneme,
                                        DWORD first, DWORD end) const {
    if (end < first + 4 || f2.size() < end - first) return 0;
    DWORD n = end - first;
    // An odd last frame is dropped so that both halves have equal length: 7 frames become two
    // halves of 3.
    n -= n % 2;
    const DWORD half = n / 2;
    const int highF1 = HighF1Phoneme(phoneme) ? 1000 : 1400;
    DWORD high = 0;
    for (DWORD k = 0; k < n; ++k)
        if (F1(frames[first + k]) > highF1) ++high;
    if (2 * high >= n) return 0;
    if (!FindRange(phoneme) || !std::strchr("WYejxoyw", phoneme)) return -1;
    auto sums = [&](auto value) {
        double a = 0.0, b = 0.0;
        for (DWORD k = 0; k < n; ++k) (k < half ? a : b) += value(k);
        return a == 0.0 ? 0.0 : b / a;
    };
    auto f1Of = [&](DWORD k) { return double(F1(frames[first + k])); };
    auto f2Of = [&](DWORD k) { return double(f2[k]); };
    auto ratio = [&](DWORD k) { return f1Of(k) == 0.0 ? 0.0 : f2Of(k) / f1Of(k); };
    auto product = [&](DWORD k) { return f1Of(k) * f2Of(k); };
    // For 'o' a ratio of 1.5 against the limit 1.2 costs 0.3 * 200 = 60. The result has no upper
    // cap here: the same ratio for 'j' costs about 180.
    auto above = [](double r, double limit, double scale) {
        return r < limit ? 0 : static_cast<int>((r - limit) * scale);
    };
    auto below = [](double r, double limit, double scale) {
        return r > limit ? 0 : static_cast<int>((limit - r) * scale);
    };
    switch (phoneme) {
        case 'W':
            return above(sums(product), 1.3, 400);
        case 'Y':
            return below(sums(ratio), 0.8, 300);
        case 'e':
            return below(sums(ratio), 0.8, 200);
        case 'j':
        case 'x':
            return above(sums(f2Of), 1.2, 600);
        case 'o':
            return above(sums(f2Of), 1.2, 200);
        case 'y':
            return below(sums(f2Of), 0.8, 300);
        default:
            return 0;  // w
    }
}

// Builds three candidate tracks of n values and keeps the one with the longest unbroken run,
// favouring plain F2. An empty stretch leaves f2 empty.
void CFormantGrader::FindRealF2(const CWaveFrame* frames, DWORD first, DWORD end, std::vector<int>& f2) {
    f2.clear();
    if (first >= end) return;
    const DWORD n = end - first;
    // Each track takes, frame by frame, the first candidate within the continuity limit of its
    // previous value, else its fallback (which breaks the run).
    auto track = [&](bool preferF3, bool mayTakeF3, std::vector<int>& out) {
        out.assign(n, 0);
        int previous = preferF3 ? F3(frames[first]) : F2(frames[first]);
        DWORD run = 0, longest = 0;
        for (DWORD k = 0; k < n; ++k) {
            const CWaveFrame& f = frames[first + k];
            const bool hasNext = k + 1 < n;
            const int nextF2 = hasNext ? F2(frames[first + k + 1]) : 0,
                      nextF3 = hasNext ? F3(frames[first + k + 1]) : 0;
            // Candidates as (value, what must lie within the limit): the frame's own formants, or
            // the mean of the previous value and the next frame's formant when that one continues.
            std::vector<std::pair<int, int>> candidates;
            if (preferF3)
                candidates = {{F3(f), F3(f)}, {F2(f), F2(f)}};
            else if (mayTakeF3)
                candidates = {{F2(f), F2(f)}, {F3(f), F3(f)}};
            else
                candidates = {{F2(f), F2(f)}};
            if (hasNext) {
                const int firstNext = preferF3 ? nextF3 : nextF2, secondNext = preferF3 ? nextF2 : nextF3;
                // Bridges a single stray frame. With previous 1500, own F2 2300 and next F2 1600,
                // the plain track rejects 2300 (800 Hz away), sees that 1600 continues, and stores
                // (1500 + 1600) / 2 = 1550.
                candidates.push_back({(previous + firstNext) / 2, firstNext});
                if (mayTakeF3 || preferF3) candidates.push_back({(previous + secondNext) / 2, secondNext});
            }
            int value = preferF3 ? F3(f) : F2(f);
            bool continued = false;
            for (const auto& [candidate, tested] : candidates)
                if (k == 0 || std::abs(tested - previous) < kContinuityHz) {
                    value = candidate;
                    continued = true;
                    break;
                }
            // A fallback value starts a new run of length 1, and later frames are then compared
            // with that value.
            run = continued ? run + 1 : 1;
            longest = std::max(longest, run);
            out[k] = value;
            previous = value;
        }
        return longest;
    };
    std::vector<int> t1, t2, t3;
    const DWORD r1 = track(false, false, t1), r2 = track(false, true, t2), r3 = track(true, true, t3);
    // A track that uses F3 must win clearly. Runs of 5, 8 and 9 for r1, r2 and r3 still select t1;
    // with 5, 9 and 10, t2 is taken.
    if (r3 > r2 + 1 && r3 > r1 + 3)
        f2 = t3;
    else if (r2 > r1 + 3)
        f2 = t2;
    else
        f2 = t1;
}

int CFormantGrader::GetPenaltyA(const CUtterance& utterance, char previous, char phoneme, char next,
                                DWORD first, DWORD end, int& extraPenalty, int& rangePenalty) const {
    return GetPenaltyA(utterance.GetWaveFrameArray(), utterance.GetNumFrames(), previous, phoneme, next,
                       first, end, extraPenalty, rangePenalty);
}

int CFormantGrader::GetPenaltyA(const CWaveFrame* frames, DWORD frameCount, char previous, char phoneme,
                                char next, DWORD first, DWORD end, int& extraPenalty,
                                int& rangePenalty) const {
    extraPenalty = 0;
    rangePenalty = 0;
    // A null frame array sets end to 0, so the call returns 0 with both penalties cleared.
    end = std::min({end, frames ? frameCount : 0, first + kMaxFrames});
    if (first >= end) return 0;
    const DWORD n = end - first;
    // 1. The F1 line.
    Line graded{first, end};
    // With '_' on one side, the line is sought from the opposite end of the stretch. If both sides
    // are '_', next decides. Without a line the whole stretch stays graded.
    if (next == '_' || previous == '_') {
        const Line line =
            next == '_' ? FindFirstF1Line(frames, first, end) : FindLastF1Line(frames, first, end);
        if (line.Length() > 0) graded = line;
    } else {
        const LinesAndGaps found = FindF1GapAndLine(frames, first, end);
        // A longest gap of 4 frames costs (20 - 15) * 2 = 10 and one of 6 frames costs 30. Several
        // lines leave the whole stretch as the graded part.
        if (found.lines != 1 && found.longestGap >= 4)
            extraPenalty += (5 * static_cast<int>(found.longestGap) - 15) * 2;
        if (found.lines == 1) {
            const double p = double(found.longest.Length()) / n;
            // A single line covering 5 of 20 frames costs (0.5 - 0.25) * 200 = 50; from half the
            // stretch upwards it costs nothing.
            if (p < 0.5) extraPenalty += static_cast<int>((0.5 - p) * 200);
            graded = found.longest;
        }
    }
    // 2. The phoneme's mode.
    const Mode mode = ModeOf(phoneme);
    if (phoneme == '@' && n > 25) extraPenalty = 100;
    // 3. Range, with the frames' own F2 and with the bridged track.
    std::vector<int> ownF2(graded.Length()), realF2;
    for (DWORD f = graded.first; f < graded.end; ++f) ownF2[f - graded.first] = F2(frames[f]);
    rangePenalty = GetRangePenalty(frames, ownF2, phoneme, graded.first, graded.end, mode.threshold);
    // Taking the minimum means the bridged track can lower the penalty but not raise it.
    if (mode.mode != 4) {
        FindRealF2(frames, graded.first, graded.end, realF2);
        rangePenalty = std::min(
            rangePenalty, GetRangePenalty(frames, realF2, phoneme, graded.first, graded.end, mode.threshold));
    }
    // 4. Short mode-0 stretches may pass as a schwa; diphthongs (mode 2) are judged by movement.
    if (mode.mode == 0 && graded.Length() < 5 && rangePenalty > 0)
        rangePenalty =
            std::min(rangePenalty, GetRangePenalty(frames, ownF2, '@', graded.first, graded.end, 30));
    if (mode.mode == 2) {
        if (!(previous == 'r' && phoneme == 'e'))
            rangePenalty = GetDiphthongPenalty(frames, realF2, phoneme, graded.first, graded.end);
        return std::min(100, rangePenalty + extraPenalty);
    }
    // 5. Very short stretches count less.
    if (n < 6) rangePenalty = static_cast<int>(rangePenalty * static_cast<int>(n) / 6);
    // The scaling for short stretches uses n, the whole stretch, not the graded line: at n = 3 a
    // range penalty of 60 becomes 30. The cap applies to the returned total, while the two output
    // parameters keep their own values.
    return std::min(100, rangePenalty + extraPenalty);
}
