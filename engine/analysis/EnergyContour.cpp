// Perceived energy and energy-contour marks of the frames, and the Mandarin perceived pitch.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/Filter.h"
#include "engine/frontend/SignalProcessing.h"
#include "engine/records/ToneInformation.h"

namespace {

constexpr DWORD kPerceivedEnergyCutoffHz = 200;
constexpr DWORD kPerceivedEnergyFilterOrder = 4;
constexpr double kFlatStep = 0.001;         // a smaller change of the smoothed energy is flat
constexpr int kSmoothHalfWidthFrames = 3;   // the smoothing window is 7 frames
constexpr int kTrendFrames = 4;             // trends look 4 frames either way
constexpr int kMarkDistanceFrames = 4;      // marks this close compete
constexpr int kMinFramesForMarks = 5;
constexpr double kLowEnergy = 0.03;         // trend threshold after a quiet mark, and the bound
constexpr double kHighTrendThreshold = 0.15;

// The order is relied on: CheckContourType rejects everything up to kMixed with one comparison.
enum Trend { kNoTrend = -1, kMixed = 0, kFlat = 1, kRising = 2, kFalling = 3 };

// Mandarin pitch normalisation.
constexpr DWORD kVoicedPitchHz = 50;
constexpr long long kPhraseEndGapFrames = 15;
constexpr long long kJumpHz = 25;
constexpr long long kHalvingToleranceHz = 15;
constexpr size_t kRobustRangeValues = 12;
constexpr double kNarrowRangeRatio = 1.5;

}  // namespace

// Measures each frame's energy after a high-pass filter and scales the values so that the loudest
// frame is 1. It returns -1 if the filter cannot be set up and -2 if memory or filtering fails; in
// both cases the frames are still untouched.
int CUtterance::ComputePerceptedEnergy(const CWaveFrameDef& def, const short* samples, DWORD count) {
    CFilter highPass;
    if (!highPass.SetHighPass(kPerceivedEnergyCutoffHz, def.GetNumSamplesPerSecond(), kPerceivedEnergyFilterOrder))
        return -1;
    std::unique_ptr<short[]> filtered(new (std::nothrow) short[count]);
    if (!filtered || highPass.DoFilter(samples, count, filtered.get()) < 0) return -2;
    const DWORD frameSamples = def.GetNumSamplesPerFrame();
    const DWORD shiftSamples = def.GetNumSamplesBetweenFrames();
    double maxEnergy = 0.0;
    for (DWORD i = 0; i < m_dwNumFrames; ++i) {
        const size_t start = static_cast<size_t>(i) * shiftSamples;
        double energy = 0.0, mean = 0.0;
        // The last frames may reach past the samples: a partly covered frame uses what is left,
        // and one that begins beyond them gets 0.
        if (start < count)
            CSignalProcessing::ComputeRawEnergy(filtered.get() + start,
                                                static_cast<unsigned>(std::min<size_t>(frameSamples, count - start)),
                                                energy, mean);
        m_Frames[i].SetPerceptedEnergy(static_cast<float>(energy));
        maxEnergy = std::max(maxEnergy, energy);
    }
    // Stores the peak from before the scaling, since the frames keep only their share of it.
    m_fMaxFramePerceptedEnergy = static_cast<float>(maxEnergy);
    if (maxEnergy > 0.0)
        for (DWORD i = 0; i < m_dwNumFrames; ++i)
            m_Frames[i].SetPerceptedEnergy(static_cast<float>(m_Frames[i].GetPerceptedEnergy() / maxEnergy));
    return 0;
}

// Judges the curve over [from, to) by counting flat, rising and falling steps, then checks that
// the net change is large enough. A slow slope may borrow earlier frames, down to lowerBound, to
// reach the threshold. kNoTrend means that the window has fewer than two points.
int CUtterance::GetTrend(const std::vector<double>& s, int from, int to, int lowerBound, int count,
                         double threshold) {
    count = std::min(count, static_cast<int>(s.size()));
    from = std::max(from, 0);
    to = std::min(to, count);
    const int length = to - from;
    if (length < 2) return kNoTrend;
    int flat = 0, rising = 0, falling = 0;
    for (int k = from; k + 1 < to; ++k) {
        const double step = s[k + 1] - s[k];
        if (std::fabs(step) < kFlatStep)
            ++flat;
        else if (step > 0)
            ++rising;
        else
            ++falling;
    }
    double net = s[to - 1] - s[from];
    // Walks back from `from` while the curve keeps moving the same way, adding to net.
    auto extend = [&](bool up) {
        // Stops at the first flat or opposite step, and as soon as the threshold is met, so net
        // holds no more than the decision needs.
        for (int k = from - 1; k >= std::max(lowerBound, 0); --k) {
            const double step = s[k + 1] - s[k];
            if (std::fabs(step) < kFlatStep || (step > 0) != up) break;
            net += step;
            if (up ? net >= threshold : net <= -threshold) break;
        }
    };
    // A window of length points has length - 1 steps, so this allows one exception: with 5 points,
    // 3 flat steps out of 4 are enough.
    if (flat >= length - 2) return kFlat;
    // Either one step of any other kind is tolerated, or none falls at all. With 5 points, 2
    // rising and 2 flat steps also pass.
    if (rising >= length - 2 || rising + flat >= length - 1) {
        if (net >= threshold) return kRising;
        extend(true);
        // A slope that stays too small even with the borrowed frames is treated as flat.
        return net >= threshold ? kRising : kFlat;
    }
    if (falling >= length - 2 || falling + flat >= length - 1) {
        if (net <= -threshold) return kFalling;
        extend(false);
        return net <= -threshold ? kFalling : kFlat;
    }
    // No direction prevails. Two steps up and two down with a net change of 0.01 count as flat
    // under a threshold of 0.15, since 0.01 is below 0.075.
    if (std::abs(rising - falling) > 1) return kMixed;
    return net < threshold / 2 ? kFlat : kMixed;
}

// Names the contour at frame i from the trend on either side of it. Both windows hold five frames
// and share frame i, unless the ends of the curve cut them.
int CUtterance::CheckContourType(int i, const std::vector<double>& s, int lastMarked, double lastMarkedEnergy) const {
    // After a quiet mark a change of 0.03 is enough; after a louder one it takes 0.15, so ripples
    // on loud speech are not marked.
    const double threshold = lastMarkedEnergy < kLowEnergy ? kLowEnergy : kHighTrendThreshold;
    const int count = static_cast<int>(s.size());
    const int left = GetTrend(s, i - kTrendFrames, i + 1, lastMarked, count, threshold);
    const int right = GetTrend(s, i, i + kTrendFrames + 1, lastMarked, count, threshold);
    if (left <= kMixed || right <= kMixed) return CWaveFrame::ContourNone;
    // A peak with a higher next frame, or a valley with a lower one, is refused here, because the
    // turning point is still ahead.
    const bool nextHigher = i + 1 < count && s[i + 1] > s[i];
    const bool nextLower = i + 1 < count && s[i] > s[i + 1];
    if (left == kFlat && right == kRising) return CWaveFrame::ContourRiseStart;
    if (left == kFlat && right == kFalling) return CWaveFrame::ContourFallStart;
    if (left == kRising && right == kFlat) return CWaveFrame::ContourRiseEnd;
    if (left == kRising && right == kFalling) return nextHigher ? CWaveFrame::ContourNone : CWaveFrame::ContourPeak;
    if (left == kFalling && right == kFlat) return CWaveFrame::ContourFallEnd;
    if (left == kFalling && right == kRising) return nextLower ? CWaveFrame::ContourNone : CWaveFrame::ContourValley;
    return CWaveFrame::ContourNone;
}

// Clears the old marks, smooths the energy and marks the turning points from left to right. The
// shape is judged on the smoothed curve, but competing marks are compared by the unsmoothed
// energy. Each accepted peak, valley, rise end or fall end becomes the reference for the next
// decision, through lowerBound and referenceEnergy.
bool CUtterance::FindEnergyPeaksValleys() {
    const int n = static_cast<int>(m_dwNumFrames);
    for (int i = 0; i < n; ++i) m_Frames[i].SetEnergyContourType(CWaveFrame::ContourNone);
    if (n < kMinFramesForMarks) return true;

    auto e = [this](int i) { return static_cast<double>(m_Frames[i].GetEnergy()); };
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i) {
        // The window shrinks at both ends and the sum is divided by its real width: frame 0
        // averages frames 0 to 3.
        const int from = std::max(0, i - kSmoothHalfWidthFrames), to = std::min(n - 1, i + kSmoothHalfWidthFrames);
        double sum = 0.0;
        for (int k = from; k <= to; ++k) sum += e(k);
        s[i] = sum / (to - from + 1);
    }
    auto mark = [this](int i, int type) { m_Frames[i].SetEnergyContourType(static_cast<CWaveFrame::EnergyContourType>(type)); };
    auto near = [](int last, int i) { return last >= 0 && i - last <= kMarkDistanceFrames; };

    // -1 means no such mark yet, which near() treats as far away.
    int lastPeak = -1, lastValley = -1, lastRiseStart = -1, pendingRiseEnd = -1;
    int lowerBound = 0;
    double referenceEnergy = 0.0;
    // The first four frames are skipped because their left window would be cut short.
    for (int i = kTrendFrames; i < n; ++i) {
        const int type = CheckContourType(i, s, lowerBound, referenceEnergy);
        switch (type) {
            case CWaveFrame::ContourPeak:
            case CWaveFrame::ContourRiseEnd:
                // Against the last peak or rise end: the higher one stays.
                if (!(near(lastPeak, i) && e(i) <= e(lastPeak))) {
                    if (near(lastPeak, i)) mark(lastPeak, CWaveFrame::ContourNone);
                    mark(i, type);
                    lastPeak = i;
                    referenceEnergy = e(i);
                    lowerBound = i;
                    if (type == CWaveFrame::ContourRiseEnd) {
                        // Remembered in case the rise turns out to lead into a plateau. The break
                        // leaves before the line that clears it for a peak.
                        pendingRiseEnd = i;
                        break;
                    }
                }
                if (type == CWaveFrame::ContourPeak) pendingRiseEnd = -1;
                break;
            case CWaveFrame::ContourValley:
            case CWaveFrame::ContourFallEnd:
                // Against the last valley or fall end: the lower one stays.
                if (!(near(lastValley, i) && e(lastValley) <= e(i))) {
                    if (near(lastValley, i)) mark(lastValley, CWaveFrame::ContourNone);
                    mark(i, type);
                    lastValley = i;
                    referenceEnergy = e(i);
                    lowerBound = i;
                }
                pendingRiseEnd = -1;
                break;
            case CWaveFrame::ContourRiseStart:
                // Of two close rise starts the later one wins only if it is lower. Unlike the
                // other marks, it leaves lowerBound and referenceEnergy alone.
                if (!(near(lastRiseStart, i) && e(lastRiseStart) <= e(i))) {
                    if (near(lastRiseStart, i)) mark(lastRiseStart, CWaveFrame::ContourNone);
                    mark(i, type);
                    lastRiseStart = i;
                }
                pendingRiseEnd = -1;
                break;
            case CWaveFrame::ContourFallStart:
                // A rise that flattened and now falls: its plateau's middle is the peak.
                if (pendingRiseEnd >= 0) {
                    mark(pendingRiseEnd, CWaveFrame::ContourNone);
                    // A rise end at 20 and a fall start at 30 give a peak at 25. The fall start
                    // itself gets no mark.
                    const int middle = (pendingRiseEnd + i) / 2;
                    mark(middle, CWaveFrame::ContourPeak);
                    lastPeak = middle;
                }
                pendingRiseEnd = -1;
                break;
            default:
                break;
        }
    }
    return true;
}

// Corrects pitch jumps in the last phoneme of each phrase. It goes through the words backwards, so
// the start of the following word is already known when the pause after a word is measured.
void CUtterance::RepairPhraseEndPitch() {
    const CWordAlignInfoArray& words = m_WordAlignInfoArray;
    long long nextStart = -1;  // start of the next spoken word; none after the last
    for (DWORD w = words.GetNumWordAlignInfo(); w-- > 0;) {
        const CWordAlignInfo& word = words[w];
        if (!word.IsActualWord() || word.GetNumPhonemes() == 0) continue;
        const DWORD wordStart = word.GetWordStartFrame(), wordEnd = word.GetWordEndFrame();
        if (wordStart == CWordAlignInfo::kUnsetFrame || wordEnd == CWordAlignInfo::kUnsetFrame) continue;
        const bool phraseEnd = nextStart < 0 || nextStart - static_cast<long long>(wordEnd) >= kPhraseEndGapFrames;
        // Set before the phrase test, so that a word inside a phrase still serves as the neighbour
        // of the one before it.
        nextStart = wordStart;
        if (!phraseEnd) continue;

        // The last phoneme's voiced frames: a jump of more than 25 Hz, held for fewer frames than
        // came before it, is an octave error.
        const DWORD last = word.GetNumPhonemes() - 1;
        const DWORD from = word.GetPhonemeStartFrame(last);
        const DWORD to = std::min(word.GetPhonemeStartFrame(last + 1), m_dwNumFrames);
        std::vector<DWORD> voiced;
        for (DWORD f = from; f < to; ++f)
            if (m_Frames[f].GetPitch() >= kVoicedPitchHz) voiced.push_back(f);
        for (size_t k = 1; k < voiced.size(); ++k) {
            const long long previous = m_Frames[voiced[k - 1]].GetPitch();
            const long long jump = m_Frames[voiced[k]].GetPitch();
            if (jump <= previous + kJumpHz) continue;
            size_t end = k;
            // Measures against the pitch before the jump, not against the neighbouring frame, so
            // the run lasts until the pitch comes back down.
            while (end < voiced.size() && static_cast<long long>(m_Frames[voiced[end]].GetPitch()) >= previous + kJumpHz)
                ++end;
            // k voiced frames lie before the jump and end - k inside it. A jump that lasts as long
            // as what came before may be the true pitch and is kept.
            if (k > end - k) {
                // Halving is right only if it lands near the earlier pitch. After 120 Hz, a jump
                // to 236 halves to 118 and is halved; a jump to 180 halves to 90, 30 Hz away, so
                // the run is set to 0, unvoiced.
                const bool zero = std::llabs(previous - jump / 2) >= kHalvingToleranceHz;
                for (size_t r = k; r < end; ++r) {
                    CWaveFrame& frame = m_Frames[voiced[r]];
                    frame.SetPitch(zero ? 0 : frame.GetPitch() / 2);
                }
            }
            // Only the first jump of the phoneme is considered, whether or not it was changed.
            break;
        }
    }
}

// Maps pitch to a logarithmic tone scale relative to the speaker's range. The repair has to come
// first, because both the range and the mapped values are read from the frames it changes.
int CUtterance::ComputeMandarinPerceptedPitch() {
    RepairPhraseEndPitch();

    const DWORD floorHz = std::max(m_dwMinFramePitch, kVoicedPitchHz);
    std::vector<DWORD> values;
    for (DWORD i = 0; i < m_dwNumFrames; ++i)
        if (m_Frames[i].GetPitch() >= floorHz) values.push_back(m_Frames[i].GetPitch());
    DWORD minHz = m_dwMinFramePitch, maxHz = m_dwMaxFramePitch;
    if (values.size() >= kRobustRangeValues) {
        std::sort(values.begin(), values.end());
        // With enough values, the three lowest and the two highest are ignored as outliers; of 12
        // sorted values, those at 3 and 9 are used.
        minHz = values[3];
        maxHz = values[values.size() - 3];
    }
    // A nearly level utterance would have its small movements stretched over the whole scale, so
    // the range is widened to about an octave. For 200 to 240 Hz, a single word gets 146 to 292,
    // and several words get 120 to 240.
    if (minHz != 0 && maxHz != 0 && static_cast<double>(maxHz) / minHz < kNarrowRangeRatio) {
        if (m_WordAlignInfoArray.GetNumActualWords() < 2) {
            minHz = (minHz + maxHz) / 3;
            maxHz = 2 * minHz;
        } else {
            minHz = static_cast<DWORD>(maxHz * 0.5);
        }
    }
    m_dwMinFramePitchForToneNorm = minHz;
    m_dwMaxFramePitchForToneNorm = maxHz;

    auto ln = [](DWORD hz) { return hz > 0 ? std::log(static_cast<double>(hz)) : 0.0; };
    const double lnMin = ln(minHz), span = ln(maxHz) - lnMin;
    m_dwMaxFramePerceptedPitch = 0;
    for (DWORD i = 0; i < m_dwNumFrames; ++i) {
        CWaveFrame& frame = m_Frames[i];
        DWORD perceived = 0;
        // The span test prevents a division by zero when both limits are equal, and leaves all
        // frames at 0 if the range is empty or reversed.
        if (frame.GetPitch() >= kVoicedPitchHz && span > 0.0) {
            // The lower limit maps to kToneRangeBottom and the upper one to 100 above it. With a
            // range of 120 to 240 Hz, 170 Hz comes out about 50 above the bottom.
            const double v = (ln(frame.GetPitch()) - lnMin) * 100.0 / span + kToneRangeBottom;
            // A pitch far below the range gives a negative value, which must not be cast to an
            // unsigned type; it stays 0.
            if (v > 0.0) perceived = static_cast<DWORD>(v);
        }
        frame.SetPerceptedPitch(perceived);
        m_dwMaxFramePerceptedPitch = std::max(m_dwMaxFramePerceptedPitch, perceived);
    }
    return 0;
}
