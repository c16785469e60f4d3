#include "engine/prosody/ToneMatcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "engine/prosody/ToneSegmentShape.h"
#include "engine/records/WordGrade.h"

namespace {

using Seg = CToneSegmentInformation;
using toneshape::FindLowAndTop;
using toneshape::HighestPitch;
using toneshape::JoinedRiseFromLow;
using toneshape::LastP;
using toneshape::LowAndTop;
using toneshape::SegmentFrames;
using toneshape::StartP;

// The dip of a third tone, in tone-pitch units (the speaker's range is 20 to 120). A plain fall: the
// range starts at 70 or more, falls by 30 or more to its lowest pitch and comes back up by at most
// a quarter of that (5 at least). Level high: the lowest pitch is 65 or more and the range falls to
// it and rises from it by less than 10 each. Chosen on the first 1000 one-reading words of the
// native word recordings. The falling tone's test of a rise after its fall takes the plain fall's
// shares too: a rise of at most a quarter of a fall of 30 or more is a tail, not a rise.
constexpr int kTone3PlainFallStart = 70;
// Before another syllable a plain fall starts at 80 or more: a half third tone (a fall alone) may
// start from mid height there. Chosen on every other one-reading word after the first 1000.
constexpr int kTone3HalfThirdStart = 80;
constexpr int kTone3PlainFallDrop = 30;
constexpr int kTone3PlainFallReturn = 5;
constexpr int kTone3LevelHighLow = 65;
constexpr int kTone3LevelHighMove = 10;
// At the end of a phrase (no syllable follows within 20 frames) a third tone comes back up from its
// low point: a fall of 20 or more that rises again by at most half of it (5 at least) is a falling
// tone. Before another syllable a third tone may be a fall alone (the half third tone), so there
// the plain-fall test above (from kTone3HalfThirdStart) stands alone.
constexpr int kTone3PhraseEndFallDrop = 20;
// A third tone's low is its target, held: a range whose pieces from its first to the syllable's end
// lie within kTone3HeldLowBand of its lowest pitch, at kTone3HeldLowHighest or below, for at least
// kTone3HeldLowShare of their frames (kTone3HeldLowFrames at least) reaches the bottom of the voice
// and stays there, however steep the fall into it (mostly a jump down into creak); a falling tone
// passes through the bottom. Such a range is no plain fall (316, 318). Chosen on every other
// one-reading word after the first 1000 of the native word recordings (8 third tones, 1 falling
// tone).
constexpr int kTone3HeldLowBand = 5;
constexpr int kTone3HeldLowHighest = 40;
constexpr double kTone3HeldLowShare = 2.0 / 3.0;
constexpr int kTone3HeldLowFrames = 10;

// The voice setting out from the initial lasts at most a tenth of a second (frames of 10 ms).
constexpr std::uint32_t kToneOnsetFrames = 10;
// A level tone's part before or after its level part: a rise before it from more than this share
// below its start, or a fall after it to more than this share below its end, is a rising or a
// falling tone.
constexpr double kTone1RiseBeforeShare = 0.22;
constexpr double kTone1FallAfterShare = 0.25;
// A level tone does not rise out of its lowest pitch: a rise of kTone1DipRise or more from the
// lowest pitch of its level part and what follows it, at kTone1DipHighest or below (a third tone's
// low, as the third-tone test reads low; a high level tone wavers at the top of the range), is a
// third or a rising tone, whether or not a fall to that low shows (the fall of a third tone said
// alone may lie in the vowel's onset, which the pieces leave out). A rise into the level part is
// the voice setting out from the initial; the rise-before test weighs it against the level part.
// Chosen on every other one-reading word after the first 1000 of the native word recordings (their
// first tones rise by at most 12 so) and espeak-ng's third tones.
constexpr int kTone1DipRise = 15;
constexpr int kTone1DipHighest = 90;
// Before another syllable a level tone below the top of the range holds its pitch: a level part
// that starts below kTone1TopStart and falls by more than kTone1MidFallShare of its end is a half
// third tone (a slow low fall from mid height). At the top of the range a level tone may sink a
// little towards the next syllable. Chosen on every other one-reading word after the first 1000 of
// the native word recordings (no first tone there starting below 110 fell at all).
constexpr int kTone1TopStart = 105;
constexpr double kTone1MidFallShare = 0.12;
// At the end of a phrase a fall from the level part's start to the lowest pitch after it of more
// than this share of that low is a falling tone split into pieces that each stay under the shares
// of the tests on its parts. Chosen between the native first tones ending a phrase (every other
// one-reading word after the first 1000: at most 0.25) and espeak-ng's falling tones said alone
// (0.47 to 0.55).
constexpr double kTone1WholeFallShare = 0.35;
// A level tone whose pieces all lie at or below this (within the held low's band of the bottom of the
// voice) is no high level tone.
constexpr int kTone1LowestTop = kToneRangeBottom + kTone3HeldLowBand;
// The dip of a third tone in a rising syllable: a fall of this much or more to the lowest pitch
// before the rise's end, the lowest pitch at kTone2DipPosition of the final or later. At the start
// of a phrase the rise's start counts instead, where the pitch last lies within kTone2DipTurnBand of
// the lowest, at kTone2DipTurnPosition or later: a third tone holds its low, a rising tone turns up
// at once (after another syllable a rising tone may hold the low its fall from that syllable
// reached).
constexpr int kTone2DipFall = 15;
constexpr double kTone2DipPosition = 0.4;
constexpr double kTone2DipTurnPosition = 0.45;
constexpr int kTone2DipTurnBand = 5;
constexpr int kTone2DipMaxPenalty = 60;
// The least rise of a rising tone, from its good segment's start to the highest pitch after it.
// These four chosen on every other one-reading word (2nd, 4th ...) after the first 1000 of the native
// word recordings, the others kept for measuring.
constexpr int kTone2LeastRise = 6;
// At the end of a phrase, after another syllable said with it, a rising tone climbs back towards
// that syllable's height; a third tone's rise out of its low stays in the bottom of the voice. A
// rise whose top stays kTone2NeighbourTopGap or more (about two thirds of the speaker's range of
// 100) below the highest pitch of the syllable before loses kTone2LowTopPenalty: enough to give a
// tie with the third tone to the third tone, not to fail a rising tone that no other tone takes.
// Chosen on every other one-reading word after the first 1000 of the native word recordings (gaps
// of 63 to 66 took 13 third tones and 1 rising tone there).
constexpr int kTone2NeighbourTopGap = 65;
constexpr int kTone2LowTopPenalty = 20;
// At the end of a phrase, after a syllable said with it, a rising tone ends at or near its top; a
// third tone whose fall lies in the onset the pieces leave out rises out of the bottom of the voice
// and falls back as the voice lets go. A fall back of kFallBackAfterRise or more from the top of the
// rise costs the rising tone kTone2LowTopPenalty, and the third tone takes its range from the
// syllable's start (its falling run at the end is no late dip, 313). Chosen on every other
// one-reading word after the first 1000 of the native word recordings (rising tones there fall
// back by at most 13, most not at all).
constexpr int kFallBackAfterRise = 15;

// Whether the neighbouring syllable is said together with this one (within kToneSaidTogetherFrames).
bool SaidTogether(const CNeighborSyllableToneInfo& neighbour) {
    return neighbour.HasNeighbor() && neighbour.m_nGapFrames <= kToneSaidTogetherFrames;
}

// Whether the rise out of the syllable's lowest pitch, of at least kTone2LeastRise, tops out
// kTone2NeighbourTopGap or more below the highest pitch of `before`.
bool RiseStaysBelow(const CToneInformation& info, const CToneInformation& before) {
    const int neighbourHigh = HighestPitch(before, 0);
    const LowAndTop shape = FindLowAndTop(info);
    if (neighbourHigh < 0 || shape.lowAt < 0) return false;
    return shape.top - shape.low >= kTone2LeastRise && shape.top <= neighbourHigh - kTone2NeighbourTopGap;
}

// Whether the syllable rises out of its lowest pitch by at least kTone2LeastRise and its last
// pitch lies kFallBackAfterRise or more below the top of that rise.
bool FallsBackAfterRise(const CToneInformation& info) {
    const LowAndTop shape = FindLowAndTop(info);
    if (shape.lowAt < 0) return false;
    const int last = LastP(info.GetSegmentInfo(info.GetNumSegments() - 1));
    return shape.top - shape.low >= kTone2LeastRise && shape.top - last >= kFallBackAfterRise;
}

// The fall to the lowest pitch of segments [0, end) (their start and last pitches, the earliest on
// ties) from the highest pitch before it, when that low lies at kTone2DipPosition of the final or
// later (with turnUp, when the rise from it, the last of those points within kTone2DipTurnBand of
// it, starts at kTone2DipTurnPosition or later) and the fall is kTone2DipFall or more; else 0.
int DipDepth(const CToneInformation& info, int end, bool turnUp) {
    const double finalFrames = static_cast<double>(info.GetNumFinalFrames());
    if (finalFrames <= 0) return 0;
    std::vector<std::pair<int, double>> points;  // pitch, position in the final
    for (int i = 0; i < std::min(end, info.GetNumSegments()); ++i) {
        const Seg& seg = info.GetSegmentInfo(i);
        const double startPos = seg.GetStartPosPercent();
        points.emplace_back(StartP(seg), startPos);
        points.emplace_back(LastP(seg), startPos + (SegmentFrames(seg) - 1) / finalFrames);
    }
    if (points.empty()) return 0;
    int low = std::numeric_limits<int>::max(), high = -1, highBeforeLow = -1;
    size_t lowAt = 0;
    for (size_t k = 0; k < points.size(); ++k) {
        if (points[k].first < low) low = points[k].first, lowAt = k, highBeforeLow = high;
        high = std::max(high, points[k].first);
    }
    bool late = points[lowAt].second >= kTone2DipPosition;
    if (turnUp) {
        double turn = 0.0;
        for (size_t k = lowAt; k < points.size(); ++k)
            if (points[k].first <= low + kTone2DipTurnBand) turn = std::max(turn, points[k].second);
        late = turn >= kTone2DipTurnPosition;
    }
    const int fall = highBeforeLow - low;
    return late && fall >= kTone2DipFall ? fall : 0;
}

// The rise after the lowest of the start and last pitches of the segments from `first` on that are
// not short (the earliest on ties) when that low is kTone1DipHighest or less; else 0.
int RiseOutOfLow(const CToneInformation& info, int first) {
    std::vector<int> points;
    for (int i = std::max(0, first); i < info.GetNumSegments(); ++i) {
        const Seg& seg = info.GetSegmentInfo(i);
        if (CMatchPitchWithTone::IsShortSegment(seg)) continue;
        points.push_back(StartP(seg));
        points.push_back(LastP(seg));
    }
    if (points.empty()) return 0;
    const auto low = std::min_element(points.begin(), points.end());
    return *low <= kTone1DipHighest ? *std::max_element(low, points.end()) - *low : 0;
}

// Whether the segment is the voice setting out: it starts before the aligned final (see
// CToneInformation::GetAlignedFinalStartFrame), ends within kToneOnsetFrames of the first voiced frame
// and moves by less than a third tone's plain fall. A longer or larger movement there is a tone's
// (the alignment may give a voiced or no initial most of the syllable).
bool InOnset(const CToneInformation& info, const Seg& seg) {
    const std::uint32_t voiceStart = info.GetSegmentInfo(0).GetSegmentStartFrame();
    return seg.GetSegmentStartFrame() < info.GetAlignedFinalStartFrame() &&
           seg.GetSegmentEndFrame() <= voiceStart + kToneOnsetFrames &&
           std::abs(StartP(seg) - LastP(seg)) < kTone3PlainFallDrop;
}

// Whether segments [first, end of the syllable) hold the low `low` (see kTone3HeldLowShare).
bool HoldsLow(const CToneInformation& info, int first, int low) {
    if (first < 0 || low > kTone3HeldLowHighest) return false;
    int held = 0, total = 0;
    for (int i = first; i < info.GetNumSegments(); ++i) {
        const Seg& seg = info.GetSegmentInfo(i);
        total += SegmentFrames(seg);
        if (StartP(seg) <= low + kTone3HeldLowBand && LastP(seg) <= low + kTone3HeldLowBand)
            held += SegmentFrames(seg);
    }
    return held >= kTone3HeldLowFrames && held >= kTone3HeldLowShare * total;
}

// Starts a matcher: record reset, then score 100, remark 0, result 0.
template <class Info>
Info& Begin(Info& match) {
    match.Reset();
    match.m_nScore = 100;
    match.m_nRemark = CWordGrade::PR_Ok;
    match.m_nReason = 0;
    return match;
}

void Fail(CMatchPitchWithToneInfo& match, int score, int remark, int result) {
    match.m_nScore = score;
    match.m_nRemark = remark;
    match.m_nReason = result;
}

void Lower(CMatchPitchWithToneInfo& match, int by, int remark, int result) {
    Fail(match, std::max(0, match.m_nScore - by), remark, result);
}

// The first segment passing the strict test, else the first passing the relaxed one (20 off, the
// remark, the relaxed flag); -1 after failing the record with result 1 when neither holds.
template <class Strict, class Relaxed>
int FindGoodSegment(const CToneInformation& info, CMatchPitchWithToneInfo& m, Strict strict, Relaxed relaxed,
                    int remark) {
    const int n = info.GetNumSegments();
    for (int i = 0; i < n; ++i)
        if (strict(info.GetSegmentInfo(i))) return i;
    for (int i = 0; i < n; ++i)
        if (relaxed(info.GetSegmentInfo(i))) {
            m.m_nScore -= 20;
            m.m_nRemark = remark;
            m.m_bRelaxed = true;
            return i;
        }
    Fail(m, 0, remark, 1);
    return -1;
}

}  // namespace

// ---- CPitchLevelInspector ------------------------------------------------------------------------

CPitchLevelInspector::PitchLevel CPitchLevelInspector::GetPitchLevel(double pitch) const {
    for (int i = 0; i < 4; ++i)
        if (pitch < m_dLevels[i]) return static_cast<PitchLevel>(i);
    return PL_4;
}

double CPitchLevelInspector::GetLevelLowerBound(PitchLevel level) const {
    return level <= PL_0 ? 0.0 : m_dLevels[std::min<int>(level, 4) - 1];
}

double CPitchLevelInspector::GetLevelUpperBound(PitchLevel level) const {
    return level >= PL_4 ? std::numeric_limits<double>::max() : m_dLevels[std::max<int>(level, 0)];
}

void CPitchLevelInspector::SetDefaultLevels(int preset) {
    switch (preset) {
        case 0:
            SetLevels(25, 35, 55, 65);
            break;
        case 2:
            SetLevels(35, 45, 65, 75);
            break;
        case 3:
            SetLevels(35, 55, 75, 90);
            break;
        default:
            SetLevels(30, 40, 60, 70);
            break;
    }
}

void CPitchLevelInspector::SetLevels(double l0, double l1, double l2, double l3) {
    m_dLevels[0] = l0, m_dLevels[1] = l1, m_dLevels[2] = l2, m_dLevels[3] = l3;
}

// ---- shared measurements -------------------------------------------------------------------------

int CMatchPitchWithTone::GetNumFrames(const CToneInformation& info, int first, int end) {
    int frames = 0;
    for (int i = std::max(0, first); i < std::min(end, info.GetNumSegments()); ++i)
        frames += SegmentFrames(info.GetSegmentInfo(i));
    return frames;
}

double CMatchPitchWithTone::ComputeDurationPercent(const CToneInformation& info, int first, int end) {
    double share = 0.0;
    for (int i = std::max(0, first); i < std::min(end, info.GetNumSegments()); ++i)
        share += info.GetSegmentInfo(i).GetDurationPercentage();
    return share;
}

void CMatchPitchWithTone::SetToneSegmentInfo(const CToneInformation& info, CMatchPitchWithToneInfo& match,
                                             int first, int end, int frames) {
    match.SetSegmentRange(first, end);
    match.m_nNumFrames = frames;
    match.m_dDurationPercent = ComputeDurationPercent(info, first, end);
    if (first >= 0 && first < end && end <= info.GetNumSegments()) {
        match.m_dStartPosPercent = info.GetSegmentInfo(first).GetStartPosPercent();
        match.m_nStartPitch = StartP(info.GetSegmentInfo(first));
        match.m_nLastPitch = LastP(info.GetSegmentInfo(end - 1));
    }
}

bool CMatchPitchWithTone::IsShortSegment(const Seg& seg) {
    return seg.GetNumFrames() < 5 && seg.GetDurationPercentage() < 0.15;
}

double CMatchPitchWithTone::FramesShare(const CToneInformation& info, int from, bool rising) {
    long sum = 0;
    long total = 0;
    for (int i = std::max(0, from); i < info.GetNumSegments(); ++i) {
        const Seg& seg = info.GetSegmentInfo(i);
        const double pct = rising ? seg.GetRisingPercentage() : seg.GetFallingPercentage();
        sum += std::lround(SegmentFrames(seg) * pct);
        total += SegmentFrames(seg);
    }
    if (from == 0 && total >= 2) --total;
    return total == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(total);
}

// ---- the five tones ------------------------------------------------------------------------------

void CMatchPitchWithTone::MatchPitchWithTargetTone(
    CToneInformation& learner, int /*targetTone*/, const CPitchLevelInspector& /*levels*/,
    const CToneInformation& reference, const CNeighborSyllableToneInfo& refLeft,
    const CNeighborSyllableToneInfo& /*refRight*/, const CNeighborSyllableToneInfo& left,
    const CNeighborSyllableToneInfo& right, CWordGrade* /*grade*/) {
    const int refLeftTone = refLeft.HasNeighbor() ? refLeft.m_pTone->GetExpectedTone() : -1;
    MatchPitchWithTone0(learner, reference, left, refLeftTone);
    MatchPitchWithTone1(learner, left, right);
    MatchPitchWithTone2(learner, reference, left, right);
    MatchPitchWithTone3(learner, reference, left, right);
    MatchPitchWithTone4(learner, reference, right, refLeftTone);
}

void CMatchPitchWithTone::MatchPitchWithTone0(CToneInformation& info, const CToneInformation& reference,
                                              const CNeighborSyllableToneInfo& left, int refLeftTone) {
    // Read before the reset: the reference may be this very record.
    const double teacherSlope = reference.GetMatchTone0Info().m_dAvgSlope;
    CMatchPitchWithTone0Info& m = Begin(info.GetMatchTone0Info());
    const int n = info.GetNumSegments();
    if (n == 0) return Fail(m, 0, CWordGrade::PR_Different, 1);

    // The two longest segments, earlier on ties.
    int a = 0;
    for (int i = 1; i < n; ++i)
        if (SegmentFrames(info.GetSegmentInfo(i)) > SegmentFrames(info.GetSegmentInfo(a))) a = i;
    int b = -1;
    for (int i = 0; i < n; ++i)
        if (i != a && (b < 0 || SegmentFrames(info.GetSegmentInfo(i)) > SegmentFrames(info.GetSegmentInfo(b)))) b = i;

    const Seg& sa = info.GetSegmentInfo(a);
    if (b < 0) {
        m.m_dAvgSlope = sa.GetAvgSlope();
        m.m_dAvgPitch = sa.GetAvgPitch();
        SetToneSegmentInfo(info, m, a, a + 1, SegmentFrames(sa));
    } else {
        const Seg& sb = info.GetSegmentInfo(b);
        const double fa = SegmentFrames(sa), fb = SegmentFrames(sb);
        if (fa + fb > 0) {
            m.m_dAvgSlope = (sa.GetAvgSlope() * fa + sb.GetAvgSlope() * fb) / (fa + fb);
            m.m_dAvgPitch = (sa.GetAvgPitch() * fa + sb.GetAvgPitch() * fb) / (fa + fb);
        } else {
            m.m_dAvgSlope = (sa.GetAvgSlope() + sb.GetAvgSlope()) / 2;
            m.m_dAvgPitch = (sa.GetAvgPitch() + sb.GetAvgPitch()) / 2;
        }
        const int first = std::min(a, b), end = std::max(a, b) + 1;
        SetToneSegmentInfo(info, m, first, end, GetNumFrames(info, first, end));
    }

    if (left.HasNeighbor()) {
        m.m_nPrevWordTone = refLeftTone;
        if (const CMatchPitchWithToneInfo* prev = left.m_pTone->GetMatchToneInfo(refLeftTone))
            m.m_nPrevWordGoodSegLastPitch = prev->m_nLastPitch;
    }

    m.m_dTeacherAvgSlope = teacherSlope;
    if (teacherSlope < 100) {
        int penalty = 0;
        const double diff = std::fabs(teacherSlope - m.m_dAvgSlope);
        if (std::fabs(teacherSlope) < 3) {
            if (diff > 2) penalty = static_cast<int>(std::min(100.0, (diff - 2) * 100));
        } else if (m.m_dAvgSlope * teacherSlope <= 0) {
            penalty = 100;
        }
        if (penalty >= 1) Lower(m, penalty, CWordGrade::PR_Different, 11);
    }
}

void CMatchPitchWithTone::MatchPitchWithTone1(CToneInformation& info, const CNeighborSyllableToneInfo& left,
                                              const CNeighborSyllableToneInfo& right) {
    CMatchPitchWithTone1Info& m = Begin(info.GetMatchTone1Info());
    const int n = info.GetNumSegments();
    if (n == 0) return Fail(m, 0, CWordGrade::PR_Different, 2);

    auto find = [&](double maxSlope, double minPitch, bool pitchCondition) {
        int best = -1;
        for (int i = 0; i < n; ++i) {
            const Seg& seg = info.GetSegmentInfo(i);
            if (IsShortSegment(seg) || std::fabs(seg.GetAvgSlope()) > maxSlope) continue;
            if (pitchCondition && seg.GetAvgPitch() < minPitch) continue;
            if (best < 0 || seg.GetAvgPitch() > info.GetSegmentInfo(best).GetAvgPitch()) best = i;
        }
        return best;
    };
    int good = find(2.0, 50, true);
    if (good < 0) {
        good = find(2.5, 35, n > 1);
        if (good < 0) return Fail(m, 0, CWordGrade::PR_ShouldFlat, 1);
        m.m_nScore -= 20;
        m.m_nRemark = CWordGrade::PR_ShouldFlat;
        m.m_bRelaxed = true;
    }
    int first = good, end = good + 1;
    while (first > 0 && std::fabs(info.GetSegmentInfo(first - 1).GetAvgSlope()) <= 1.0) --first;
    while (end < n && std::fabs(info.GetSegmentInfo(end).GetAvgSlope()) <= 1.0) ++end;
    SetToneSegmentInfo(info, m, first, end, GetNumFrames(info, first, end));

    const Seg& head = info.GetSegmentInfo(first);
    m.m_dSlope = head.GetAvgSlope();
    m.m_dRise = head.GetRisingPercentage();
    m.m_dFall = head.GetFallingPercentage();
    m.m_dFlat = head.GetFlatPercentage();

    const double S = m.m_nStartPitch, E = m.m_nLastPitch;
    // The pieces before the level part are weighed from the aligned final on: the voiced onset that
    // the recognition takes in before it (the voice setting out from the initial, rising or falling
    // into the level) is no part of a level tone's shape.
    int before = 0;
    while (before < first && InOnset(info, info.GetSegmentInfo(before))) ++before;
    // A falling segment before the level part that starts well above it.
    for (int i = before; i < first; ++i) {
        const Seg& seg = info.GetSegmentInfo(i);
        if (seg.GetAvgSlope() < 0 && StartP(seg) > m.m_nHighPitchBack) {
            m.m_nHighPitchBack = StartP(seg);
            m.m_nHighPitchSegBack = i;
        }
    }
    if (m.m_nHighPitchSegBack >= 0 && S >= 1 && (m.m_nHighPitchBack - S) / S > 0.22)
        return Fail(m, 0, CWordGrade::PR_Low, 112);
    if (info.GetCurToNextDurRatio() >= 0) {
        for (int i = end; i < n; ++i) {
            const Seg& seg = info.GetSegmentInfo(i);
            if (seg.GetAvgSlope() > 0 && LastP(seg) > m.m_nHighPitchFwd) {
                m.m_nHighPitchFwd = LastP(seg);
                m.m_nHighPitchSegFwd = i;
            }
        }
        if (m.m_nHighPitchSegFwd >= 0 && E >= 1 && (m.m_nHighPitchFwd - E) / E > 0.2)
            return Fail(m, 0, CWordGrade::PR_Low, 113);
    }
    if (E >= 1 && (E - S) / E < -0.25) return Fail(m, 0, CWordGrade::PR_ShouldFlat, 114);
    const bool afterTone3 = left.HasNeighbor() && left.m_pTone->GetExpectedTone() == 3;
    if (!afterTone3 && E >= 1 && (E - S) / E > 0.25) return Fail(m, 0, CWordGrade::PR_ShouldFlat, 115);

    auto longestSharp = [&](bool falling, double& share, int& frames) {
        for (int i = 0; i < n; ++i) {
            const Seg& seg = info.GetSegmentInfo(i);
            const bool sharp = falling ? seg.GetAvgSlope() < -3.0 : seg.GetAvgSlope() > 3.0;
            if (SegmentFrames(seg) >= 5 && sharp && seg.GetDurationPercentage() > share) {
                share = seg.GetDurationPercentage();
                frames = SegmentFrames(seg);
            }
        }
    };
    longestSharp(true, m.m_dLongSharpDropSegDur, m.m_nLongSharpDropSegNumFrames);
    if (m.m_dLongSharpDropSegDur > 0.5) return Fail(m, 0, CWordGrade::PR_ShouldFlat, 116);
    longestSharp(false, m.m_dLongSharpRiseSegDur, m.m_nLongSharpRiseSegNumFrames);
    if (m.m_dLongSharpRiseSegDur > 0.55) return Fail(m, 0, CWordGrade::PR_ShouldFlat, 117);

    // The level part ends a rise or starts a fall. Taken literally, the tests above look for a
    // higher start before the level part and, only before another word, a higher end after it, so
    // the top of a rising tone and the start of a falling tone pass as level tones. The same share
    // as the fall before (0.22) for a rise before; a fall after it by more than a quarter at the
    // end of a phrase (before another syllable the pitch may fall towards that syllable's start).
    int lowBack = -1;
    for (int i = before; i < first; ++i) {
        const Seg& seg = info.GetSegmentInfo(i);
        if (seg.GetAvgSlope() > 0 && (lowBack < 0 || StartP(seg) < lowBack)) lowBack = StartP(seg);
    }
    if (!afterTone3 && lowBack >= 0 && S >= 1 && (S - lowBack) / S > kTone1RiseBeforeShare)
        return Fail(m, 0, CWordGrade::PR_ShouldFlat, 118);
    int lowFwd = -1;
    for (int i = end; i < n; ++i) {
        const Seg& seg = info.GetSegmentInfo(i);
        if (seg.GetAvgSlope() < 0 && (lowFwd < 0 || LastP(seg) < lowFwd)) lowFwd = LastP(seg);
    }
    const bool phraseEnd = !SaidTogether(right);
    if (phraseEnd && lowFwd >= 0 && E >= 1 && (E - lowFwd) / E > kTone1FallAfterShare)
        return Fail(m, 0, CWordGrade::PR_ShouldFlat, 119);
    // ... nor does it fall on through the level part and after it (each part under its share).
    if (phraseEnd && lowFwd >= 1 && (S - lowFwd) / lowFwd > kTone1WholeFallShare)
        return Fail(m, 0, CWordGrade::PR_ShouldFlat, 123);
    // A slow fall from mid height before another syllable (114 allows a quarter) is the half third
    // tone.
    if (!phraseEnd && S < kTone1TopStart && E >= 1 && (S - E) / E > kTone1MidFallShare)
        return Fail(m, 0, CWordGrade::PR_ShouldFlat, 122);
    // The rise after the level part, tested above only before another word, holds at the end of a
    // phrase too (a rising tone's level start).
    if (info.GetCurToNextDurRatio() < 0) {
        int highFwd = -1;
        for (int i = end; i < n; ++i) {
            const Seg& seg = info.GetSegmentInfo(i);
            if (seg.GetAvgSlope() > 0 && LastP(seg) > highFwd) highFwd = LastP(seg);
        }
        if (highFwd >= 0 && E >= 1 && (highFwd - E) / E > 0.2) return Fail(m, 0, CWordGrade::PR_Low, 120);
    }
    // A rise out of the lowest pitch of the level part or after it: the tests above weigh each part
    // against the level part's own pitch, so a shallow dip (or none) followed by a rise that stays
    // under their shares (a third tone said in a narrow range) passes as level.
    if (!afterTone3 && RiseOutOfLow(info, first) >= kTone1DipRise) return Fail(m, 0, CWordGrade::PR_ShouldFlat, 121);
    // A level tone is high: pitch that stays at the bottom of the voice throughout (a creaky final
    // held there by the tone recognition, or a low held alone) is a low, which the relaxed search
    // above takes from a single piece at any height.
    if (HighestPitch(info, 0) <= kTone1LowestTop) return Fail(m, 0, CWordGrade::PR_Low, 124);
}

void CMatchPitchWithTone::MatchPitchWithTone2(CToneInformation& info, const CToneInformation& reference,
                                              const CNeighborSyllableToneInfo& left,
                                              const CNeighborSyllableToneInfo& right) {
    CMatchPitchWithTone2Info& m = Begin(info.GetMatchTone2Info());
    const int n = info.GetNumSegments();
    if (n == 0) return Fail(m, 0, CWordGrade::PR_Different, 2);

    auto strict = [](const Seg& s) {
        return !IsShortSegment(s) && SegmentFrames(s) >= 3 && LastP(s) >= StartP(s) + 2 &&
               s.GetAvgSlope() >= 0.125 && s.GetRisingPercentage() >= 0.25 &&
               s.GetRisingPercentage() >= s.GetFallingPercentage() &&
               s.GetRisingPercentage() + s.GetFlatPercentage() >= 0.7;
    };
    auto relaxed = [](const Seg& s) {
        return SegmentFrames(s) >= 3 && !IsShortSegment(s) && s.GetAvgSlope() >= 0 &&
               s.GetRisingPercentage() >= 0.15 && s.GetRisingPercentage() >= s.GetFallingPercentage() &&
               s.GetRisingPercentage() + s.GetFlatPercentage() >= 0.6;
    };
    const int good = FindGoodSegment(info, m, strict, relaxed, CWordGrade::PR_ShouldRise);
    if (good < 0) return;
    int end = good + 1;
    while (end < n && info.GetSegmentInfo(end).GetAvgSlope() >= 0.1) ++end;
    SetToneSegmentInfo(info, m, good, end, GetNumFrames(info, good, end));

    // Against the teacher: read after the range is set, so a record matched against itself agrees.
    const int teacherStart = reference.GetMatchTone2Info().m_nStartPitch;
    if (m.m_nStartPitch - teacherStart > 70) Lower(m, 40, CWordGrade::PR_High, 216);

    m.m_dRisingFramesPcnt = FramesShare(info, good, true);
    m.m_nGoodRightToGoodLeftPitch = LastP(info.GetSegmentInfo(n - 1)) - StartP(info.GetSegmentInfo(good));
    if (m.m_dRisingFramesPcnt < 0.25) return Fail(m, 0, CWordGrade::PR_ShouldAlwaysRise, 213);
    m.m_dFallingFramesFwdPcnt = FramesShare(info, good, false);
    if (m.m_dFallingFramesFwdPcnt > std::max(0.3, m.m_dRisingFramesPcnt))
        return Fail(m, 0, CWordGrade::PR_ShouldAlwaysRise, 214);

    // A dominant fall before the rise.
    int k = good;
    for (int i = 0; i < good; ++i)
        if (SegmentFrames(info.GetSegmentInfo(i)) > 3) {
            k = i;
            break;
        }
    m.m_nSegWithLowPtBack = k;
    const int E = m.m_nLastPitch;
    const int d0 = E - StartP(info.GetSegmentInfo(k));
    const int d1 = E - StartP(info.GetSegmentInfo(good));
    m.m_nGoodRightToNotGoodLeftPitch = d0;
    m.m_nGoodRightToGoodLeftPitch = d1;
    const double startPos = info.GetSegmentInfo(good).GetStartPosPercent();
    bool preceded = d0 < -30 || startPos >= 0.75;
    if (!preceded && startPos >= 0.55)
        preceded = m.m_nNumFrames < 4 || m.m_dRisingFramesPcnt < 0.33 || d0 < -5 || d1 < 8;
    if (preceded) return Fail(m, 0, CWordGrade::PR_RiseLate, 215);

    // A rise too small to hear: less than 6 from the good segment's start to the highest pitch
    // after it (the design's rising tests take a level pitch with a slight upward drift as rising).
    int highFrom = StartP(info.GetSegmentInfo(good));
    for (int i = good; i < n; ++i) highFrom = std::max(highFrom, LastP(info.GetSegmentInfo(i)));
    if (highFrom - StartP(info.GetSegmentInfo(good)) < kTone2LeastRise)
        return Fail(m, 0, CWordGrade::PR_RiseLittle, 218);

    // A dip before the rise (the third tone): the test above measures the fall against the rise's
    // end, which a third tone said alone passes by rising above its start. The lowest pitch up to
    // the end of the rise, at or after 40% of the final (at the start of a phrase: held until 45% or
    // later), reached by a fall of 15 or more: the score
    // drops by 2 for each unit of the fall above 10 (at most 60), so a small dip keeps the rising
    // tone and a deep one gives it up to the third tone.
    const bool phraseStart = !SaidTogether(left);
    const int lowPoint = DipDepth(info, end, phraseStart);
    if (lowPoint > 0) Lower(m, std::min(kTone2DipMaxPenalty, 2 * (lowPoint - 10)), CWordGrade::PR_RiseLate, 217);

    // A rise that stays at the bottom of the voice at the end of a phrase, after a syllable said with
    // it that reaches far higher: the end rise of a third tone.
    const bool phraseEnd = !SaidTogether(right);
    if (phraseEnd && !phraseStart && RiseStaysBelow(info, *left.m_pTone))
        Lower(m, kTone2LowTopPenalty, CWordGrade::PR_RiseLittle, 219);
    // A rise that falls back at the end of a phrase, after a syllable said with it.
    else if (phraseEnd && !phraseStart && FallsBackAfterRise(info))
        Lower(m, kTone2LowTopPenalty, CWordGrade::PR_ShouldAlwaysRise, 220);
}

void CMatchPitchWithTone::MatchPitchWithTone3(CToneInformation& info, const CToneInformation& reference,
                                              const CNeighborSyllableToneInfo& left,
                                              const CNeighborSyllableToneInfo& right) {
    CMatchPitchWithTone3Info& m = Begin(info.GetMatchTone3Info());
    const int n = info.GetNumSegments();
    auto rising = [](const Seg& s) { return s.GetAvgSlope() >= 0 && s.GetStartPitch() != s.GetLastPitch(); };

    // The longest run of segments that do not rise.
    int bestStart = -1, bestEnd = -1, bestFrames = 0;
    int runStart = -1, runFrames = 0;
    for (int i = 0; i <= n; ++i) {
        if (i < n && !rising(info.GetSegmentInfo(i))) {
            if (runStart < 0) runStart = i, runFrames = 0;
            runFrames += SegmentFrames(info.GetSegmentInfo(i));
            continue;
        }
        if (runStart >= 0) {
            const bool late = info.GetSegmentInfo(runStart).GetStartPosPercent() > 0.5;
            const int needed = (late && bestStart >= 0 && bestFrames >= 5) ? bestFrames + 3 : bestFrames;
            if (bestStart < 0 || runFrames > needed)
                bestStart = runStart, bestEnd = i, bestFrames = runFrames;
            runStart = -1;
        }
    }
    if (bestStart < 0) return Fail(m, 0, CWordGrade::PR_ShouldFall, 1);
    // At the end of a phrase, after a syllable said with it, a late falling run after a rise out of
    // the syllable's lowest pitch, falling back by kFallBackAfterRise or more, is the voice letting go
    // after a third tone's rise whose fall lies in the onset: the range runs from the syllable's start.
    const bool phraseEnd = !SaidTogether(right);
    if (phraseEnd && SaidTogether(left) && info.GetSegmentInfo(bestStart).GetStartPosPercent() > 0.5 &&
        FindLowAndTop(info).lowAt < bestStart && FallsBackAfterRise(info)) {
        bestStart = 0;
        bestFrames = GetNumFrames(info, 0, bestEnd);
    }

    int riseEnd = bestEnd;
    while (riseEnd < n && info.GetSegmentInfo(riseEnd).GetAvgSlope() >= 0) ++riseEnd;
    m.m_nNumFallFrames = bestFrames;
    m.m_nNumRiseFrames = GetNumFrames(info, bestEnd, riseEnd);
    m.m_nFallEnd = bestEnd;
    m.m_nRiseEnd = riseEnd;
    SetToneSegmentInfo(info, m, bestStart, riseEnd, bestFrames + m.m_nNumRiseFrames);
    m.m_dGoodSegStartSlope = info.GetSegmentInfo(bestStart).GetAvgSlope();

    // Is the range low?
    double sum = 0.0;
    int hi = std::numeric_limits<int>::min(), lo = std::numeric_limits<int>::max();
    for (int i = bestStart; i < riseEnd; ++i) {
        const Seg& seg = info.GetSegmentInfo(i);
        sum += seg.GetAvgPitch();
        hi = std::max({hi, StartP(seg), LastP(seg)});
        lo = std::min({lo, StartP(seg), LastP(seg)});
    }
    m.m_dAvgGoodSegPitch = sum / (riseEnd - bestStart);
    m.m_nMaxGoodSegPitch = hi;
    m.m_nMinGoodSegPitch = lo;
    m.m_nPitchDrop = StartP(info.GetSegmentInfo(bestStart)) - LastP(info.GetSegmentInfo(riseEnd - 1));
    const bool low = info.GetCurToPrevDurRatio() >= 0 ? (m.m_dAvgGoodSegPitch <= 90 || m.m_nPitchDrop > 15)
                                                      : (m.m_dAvgGoodSegPitch <= 95 || m.m_nPitchDrop > 10);

    const CMatchPitchWithTone3Info& teacher = reference.GetMatchTone3Info();
    if (m.m_nMinGoodSegPitch - teacher.m_nMinGoodSegPitch > 70) Lower(m, 40, CWordGrade::PR_High, 314);
    if (!low) return Fail(m, 0, CWordGrade::PR_High, 312);

    // The dip starts too late.
    if (info.GetSegmentInfo(bestStart).GetStartPosPercent() > 0.5) {
        bool late = true;
        if (info.GetCurToPrevDurRatio() < 0) {
            late = false;
            if (bestStart > 0) {
                double slopes = 0.0;
                for (int i = 0; i < bestStart; ++i) slopes += info.GetSegmentInfo(i).GetAvgSlope();
                m.m_dAvgSlopeBack = slopes / bestStart;
                late = m.m_dAvgSlopeBack > 1.2 &&
                       StartP(info.GetSegmentInfo(bestStart)) >= StartP(info.GetSegmentInfo(0)) + 25;
            }
        }
        if (late) return Fail(m, 0, CWordGrade::PR_FallLate, 313);
    }

    // A third tone dips: it does not fall from the top of the range to its low point and stay there
    // (that is the falling tone), nor stay level and high (the high level tone). Taken literally, the
    // tests above accept both, since a drop of more than 15 or a mean up to 90 counts as low on a
    // scale whose speaker range is 20 to 120.
    const int fallBy = m.m_nStartPitch - m.m_nMinGoodSegPitch;
    // The rise counts up to the syllable's end (a short level or falling piece after the rising part
    // ends the range above, not the rise), as far as the voice runs on from the low point.
    const int highAfter = std::max(m.m_nLastPitch, HighestPitch(info, riseEnd));
    const int riseBy =
        JoinedRiseFromLow(info, bestStart, riseEnd, m.m_nMinGoodSegPitch, highAfter - m.m_nMinGoodSegPitch);
    const bool holdsLow = HoldsLow(info, bestStart, m.m_nMinGoodSegPitch);
    if (!holdsLow && m.m_nStartPitch >= (phraseEnd ? kTone3PlainFallStart : kTone3HalfThirdStart) &&
        fallBy >= kTone3PlainFallDrop && riseBy <= std::max(kTone3PlainFallReturn, fallBy / 4))
        return Fail(m, 0, CWordGrade::PR_ShouldFallAndRise, 316);
    if (m.m_nMinGoodSegPitch >= kTone3LevelHighLow && fallBy < kTone3LevelHighMove && riseBy < kTone3LevelHighMove)
        return Fail(m, 0, CWordGrade::PR_High, 317);
    if (!holdsLow && phraseEnd && fallBy >= kTone3PhraseEndFallDrop &&
        riseBy <= std::max(kTone3PlainFallReturn, fallBy / 2))
        return Fail(m, 0, CWordGrade::PR_ShouldFallAndRise, 318);

    // Rising at a high pitch.
    if (m.m_nMinGoodSegPitch < 80) return;
    auto share = [](const CMatchPitchWithTone3Info& r) {
        return r.m_nNumFrames > 0 ? static_cast<double>(r.m_nNumRiseFrames) / r.m_nNumFrames : 0.0;
    };
    const double mine = share(m), theirs = share(teacher);
    int penalty = 0;
    if (SaidTogether(left)) {
        if (theirs <= 0 && mine > 0) penalty = mine < 0.25 ? 15 : mine < 0.5 ? 25 : 50;
    } else if (mine > 0.35 && theirs <= 0.35) {
        penalty = 25;
    }
    if (penalty > 0) Lower(m, penalty, CWordGrade::PR_High, 315);
}

void CMatchPitchWithTone::MatchPitchWithTone4(CToneInformation& info, const CToneInformation& reference,
                                              const CNeighborSyllableToneInfo& right, int refLeftTone) {
    CMatchPitchWithTone4Info& m = Begin(info.GetMatchTone4Info());
    const int n = info.GetNumSegments();
    if (n == 0) return Fail(m, 0, CWordGrade::PR_Different, 2);

    auto strict = [](const Seg& s) {
        return !IsShortSegment(s) && SegmentFrames(s) >= 3 && StartP(s) >= LastP(s) + 2 && s.GetAvgSlope() <= -0.2 &&
               s.GetFallingPercentage() >= s.GetRisingPercentage() && s.GetFallingPercentage() >= 0.3 &&
               s.GetFallingPercentage() + s.GetFlatPercentage() >= 0.66;
    };
    auto relaxed = [](const Seg& s) {
        return !IsShortSegment(s) && SegmentFrames(s) >= 3 && StartP(s) != LastP(s) && s.GetAvgSlope() <= -0.1 &&
               s.GetFallingPercentage() >= s.GetRisingPercentage() && s.GetFallingPercentage() >= 0.3 &&
               s.GetFallingPercentage() + s.GetFlatPercentage() >= 0.6;
    };
    const int good = FindGoodSegment(info, m, strict, relaxed, CWordGrade::PR_ShouldFall);
    if (good < 0) return;
    int end = good + 1;
    while (end < n && info.GetSegmentInfo(end).GetAvgSlope() <= -0.1) ++end;
    SetToneSegmentInfo(info, m, good, end, GetNumFrames(info, good, end));

    const int teacherLast = reference.GetMatchTone4Info().m_nLastPitch;
    if (m.m_nLastPitch - teacherLast > 70) Lower(m, 40, CWordGrade::PR_High, 420);

    const int E = m.m_nLastPitch;
    const int S = StartP(info.GetSegmentInfo(good));
    // A dominant rise before the fall.
    for (int k = 0; k < good; ++k) {
        if (SegmentFrames(info.GetSegmentInfo(k)) <= 3) continue;
        m.m_nAC = StartP(info.GetSegmentInfo(k)) - E;
        if (m.m_nAC < 6) {
            const double fall = S < 1 ? 0.0 : static_cast<double>(S - E) / S;
            if (fall < 0.4) return Fail(m, 0, CWordGrade::PR_ShouldAlwaysFall, 417);
        }
        break;
    }
    m.m_dFallFramesPcnt = FramesShare(info, good, false);
    if (m.m_dFallFramesPcnt < 0.25) return Fail(m, 0, CWordGrade::PR_ShouldAlwaysFall, 414);
    m.m_dRisingFramesPcnt = FramesShare(info, good, true);
    if (m.m_dRisingFramesPcnt > std::max(0.3, m.m_dFallFramesPcnt))
        return Fail(m, 0, CWordGrade::PR_ShouldAlwaysFall, 415);

    m.m_nBC = S - E;
    m.m_dDC = S < 1 ? 0.0 : static_cast<double>(S - E) / S;
    if (m.m_dDC <= 0.1 && m.m_nBC <= 5 && m.m_dDurationPercent < 0.6)
        return Fail(m, 0, CWordGrade::PR_FallLittle, 418);

    // Rising again after the fall.
    if (end >= n) return;
    int runEnd = end;
    while (runEnd < n) {
        const Seg& seg = info.GetSegmentInfo(runEnd);
        if (seg.GetAvgSlope() < 0 || StartP(seg) > LastP(seg) || seg.GetFallingPercentage() >= 0.3) break;
        ++runEnd;
    }
    if (runEnd == end) return;  // nothing rises right after the fall
    const int R = LastP(info.GetSegmentInfo(runEnd - 1));
    const int fallSpan = S - E;
    m.m_nBE = S - R;
    m.m_nEC = R - E;
    m.m_dBEpcnt = fallSpan < 1 ? 0.0 : static_cast<double>(S - R) / fallSpan;
    m.m_dECpcnt = fallSpan < 1 ? 0.0 : static_cast<double>(R - E) / fallSpan;
    const int runFrames = GetNumFrames(info, end, runEnd);
    // A tail at the bottom of a large fall (a rise of at most a quarter of it, which the third-tone
    // test of a plain fall does not count as a rise either) is creak or the voice letting go, not
    // the pitch rising again.
    if (fallSpan >= kTone3PlainFallDrop && R - E <= std::max(kTone3PlainFallReturn, fallSpan / 4)) return;
    int penalty = 0;
    if (runEnd < n && runFrames >= 5 && info.GetSegmentInfo(runEnd).GetAvgSlope() < -1.0 &&
        SegmentFrames(info.GetSegmentInfo(runEnd)) >= 4) {
        m.m_dFallAgain = info.GetSegmentInfo(runEnd).GetAvgSlope();
        penalty = 100;
    } else if (info.GetCurToNextDurRatio() >= 0 && m.m_dBEpcnt < 0.4 && fallSpan > 5) {
        penalty = 100;
    } else {
        const double r2 =
            fallSpan < 1 ? 100.0 : static_cast<double>(R - StartP(info.GetSegmentInfo(end))) / fallSpan;
        m.m_dFallToRiseRatio = r2;
        const double riseShare = static_cast<double>(runFrames) / (m.m_nNumFrames + runFrames);
        if (SaidTogether(right)) {
            penalty = r2 > 0.5 ? static_cast<int>((r2 - 0.5) * 20) : 0;
        } else if (riseShare > 0.35) {
            if (refLeftTone != 4 && m.m_nStartPitch >= 55)
                penalty = 0;
            else
                penalty = r2 < 1.2 ? 20 : 100;
        }
    }
    if (penalty > 0) Lower(m, penalty, CWordGrade::PR_ShouldAlwaysFall, 419);
}
