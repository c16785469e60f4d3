/*
 * Counts the energy peaks inside one phoneme and lets that count choose the test: a dip for none,
 * a burst for one, and for two or more whether the surplus can be blamed on a neighbour. A surplus
 * peak may be excused when the phoneme before or after lacks peaks of its own, because the
 * boundary may be slightly off. The previous phoneme's count arrives through peakCount, so a
 * caller must go through the phonemes in order and keep that variable between calls.
 */
#include "engine/grading/EnergyContourPenalty.h"

#include <algorithm>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/grading/EnergyContourTables.h"
#include "engine/records/AlignmentResult.h"

namespace {

constexpr DWORD kMinFrames = 3;
// Far above the limits it is compared with, so an empty range can pass neither for a dip nor for
// the quiet side of a burst.
constexpr double kEmptyMinimum = 1000.0;
constexpr double kDipFloorTwoPeak = 0.08;
constexpr double kDipFloorOther = 0.12;
constexpr double kQuietEnergy = 0.03;
constexpr double kBurstRise = 0.08;
constexpr double kBurstEnergy = 0.05;
constexpr int kBurstFrames = 4;

// Lowest energy of frames [a, b), kEmptyMinimum for an empty range.
double MinEnergy(const CWaveFrame* frames, DWORD frameCount, DWORD a, DWORD b) {
    double e = kEmptyMinimum;
    for (DWORD f = a; f < std::min(b, frameCount); ++f) e = std::min<double>(e, frames[f].GetEnergy());
    return e;
}

double Energy(const CWaveFrame* frames, DWORD frameCount, DWORD f) {
    return f < frameCount ? frames[f].GetEnergy() : 0.0;
}

// Peaks of [start, end): the count and the first three frames.
unsigned CountPeaks(const CWaveFrame* frames, DWORD frameCount, DWORD start, DWORD end,
                    DWORD (&firstPeaks)[3]) {
    // Only the first min(k, 3) entries are written, so callers must look at the count before using
    // a peak position.
    unsigned k = 0;
    for (DWORD f = start; f < std::min(end, frameCount); ++f)
        if (grading::IsEnergyPeak(frames[f].GetEnergyContourType())) {
            if (k < 3) firstPeaks[k] = f;
            ++k;
        }
    return k;
}

unsigned PeaksExpected(char phoneme) { return grading::IsTwoPeakPhoneme(phoneme) ? 2 : 1; }

// Settled means that the previous phoneme already has its own peaks, or is silence and needs none,
// so an extra peak here cannot be excused as one of its.
bool PreviousSettled(char previous, unsigned previousPeaks, const CPhonemeSet& set) {
    return previousPeaks >= PeaksExpected(previous) || previous == set.GetSilence();
}

}  // namespace

namespace energycontour {

bool HasDip(const CWaveFrame* frames, DWORD frameCount, DWORD a, DWORD b, char phoneme, char next) {
    if (b < a + 2 || phoneme == 'r' || (phoneme == 's' && next == 't')) return false;
    const double e = MinEnergy(frames, frameCount, a, b);
    if (e > (grading::IsTwoPeakPhoneme(phoneme) ? kDipFloorTwoPeak : kDipFloorOther)) return false;
    // A dip that is not quite quiet must be deeper. With e = 0.05 both ends must reach 0.35, while
    // with e = 0.01 they need only 0.16.
    const double t = e >= kQuietEnergy ? 0.3 : 0.15;
    return Energy(frames, frameCount, a) - e >= t && Energy(frames, frameCount, b) - e >= t;
}

bool HasBurst(const CWaveFrame* frames, DWORD frameCount, DWORD a, DWORD b, DWORD p, char phoneme) {
    if (phoneme != 'b' && phoneme != 'h') return false;
    if (p >= frameCount) return false;
    const double e1 = MinEnergy(frames, frameCount, a, p);
    const double e2 = MinEnergy(frames, frameCount, p + 1, b);
    const double peak = frames[p].GetEnergy();
    if (!(e1 < kQuietEnergy && e2 < kQuietEnergy && peak - e1 >= kBurstRise && peak - e2 >= kBurstRise))
        return false;
    // Both walks share this counter, and the peak itself is counted by the forward one. One loud
    // frame before the peak plus p, p + 1 and p + 2 makes four, a wide burst. The walks end at a
    // weak frame, not at a or b.
    int counted = 0;
    // Backwards over every other frame, never before frame 0.
    for (long f = static_cast<long>(p) - 1; f >= 0; f -= 2) {
        if (frames[f].GetEnergy() < kBurstEnergy) break;
        if (++counted >= kBurstFrames) return true;
    }
    for (DWORD f = p; f < frameCount; ++f) {
        if (frames[f].GetEnergy() < kBurstEnergy) break;
        if (++counted >= kBurstFrames) return true;
    }
    return false;
}

bool NextPhonemeShowsPeaks(const CWaveFrame* frames, DWORD frameCount, const CUtteranceAlignment& alignment,
                           DWORD word, DWORD position) {
    const DWORD words = alignment.GetNumWordAlignments();
    if (word >= words) return false;
    DWORD i = position + 1;
    for (DWORD w = word; w < words; ++w, i = 0) {
        const CWordAlignment& wa = alignment[w];
        if (w > word && wa.GetWordStartFrame() != alignment[w - 1].GetWordEndFrame()) return true;  // a pause
        for (; i < wa.GetNumPhonemes(); ++i) {
            // For the last phoneme i + 1 equals the phoneme count, so the accessor has to accept
            // that index and return the end frame.
            const DWORD start = wa.GetPhonemeStartFrame(i);
            const DWORD end = wa.GetPhonemeStartFrame(i + 1);
            // A phoneme without frames can show nothing, so the search moves on to the next one,
            // across the word boundary if needed.
            if (start == end) continue;
            const char c = wa.GetPhonemes()[static_cast<int>(i)];
            if (c == 'j') return true;
            DWORD firstPeaks[3] = {0, 0, 0};
            return CountPeaks(frames, frameCount, start, end, firstPeaks) >= PeaksExpected(c);
        }
    }
    return false;
}

}  // namespace energycontour

int ComputeEnergyContourPenalty(const CEnergyContourPhoneme& ph, const CWaveFrame* frames, DWORD frameCount,
                                const CUtteranceAlignment& alignment, const CPhonemeSet& set,
                                unsigned& peakCount) {
    using namespace energycontour;
    const unsigned previousPeaks = peakCount;
    const DWORD start = ph.start, end = std::min(ph.end, frameCount);
    // Adding to start instead of subtracting from end avoids unsigned wrap-around when the range
    // is cut or reversed. Such a phoneme passes, and its count of 0 leaves it unsettled for the
    // next one.
    if (end < start + kMinFrames || !frames) {
        peakCount = 0;
        return 0;
    }
    const DWORD n = end - start;
    DWORD p[3] = {0, 0, 0};
    const unsigned k = CountPeaks(frames, frameCount, start, end, p);
    const bool twoPeak = grading::IsTwoPeakPhoneme(ph.phoneme);
    auto settled = [&] { return PreviousSettled(ph.previous, previousPeaks, set); };
    auto nextShows = [&] {
        return NextPhonemeShowsPeaks(frames, frameCount, alignment, ph.word, ph.position);
    };
    bool failed = false;
    if (k == 0) {
        // The edges are trimmed by a third, at most 3 frames, to keep transitions out: 12 frames
        // compare start + 3 with end - 3. With 3 frames the range is too short for HasDip and the
        // phoneme passes.
        const DWORD m = std::min<DWORD>(n / 3, 3);
        failed = ph.phoneme != 'r' && HasDip(frames, frameCount, start + m, end - m, ph.phoneme, ph.next);
    } else if (k == 1) {
        failed = set.IsConsonant(ph.phoneme) && HasBurst(frames, frameCount, start, end, p[0], ph.phoneme);
    } else if (k == 2) {
        // Without a dip, the second peak of a one-peak phoneme fails only if both neighbours
        // already have their own peaks.
        failed = HasDip(frames, frameCount, p[0], p[1], ph.phoneme, ph.next) ||
                 (!twoPeak && settled() && nextShows());
    } else if (k == 3) {
        if (twoPeak) {
            failed = settled() || nextShows();
        } else {
            // With 20 frames q is 5, so the outer peaks must lie within 5 frames of the edges.
            // Even then both neighbours must be two-peak phonemes that are still short of peaks.
            const DWORD q = std::max<DWORD>(n / 4, 1);
            if (p[0] - start > q || end - p[2] > q)
                failed = true;
            else
                failed = settled() || !grading::IsTwoPeakPhoneme(ph.previous) || nextShows() ||
                         !grading::IsTwoPeakPhoneme(ph.next);
        }
    } else {
        failed = true;
    }
    peakCount = k;
    return failed ? 100 : 0;
}
