/*
 * Scans a syllable's pitch segments in time order to find its low, how high the pitch gets after
 * it, and how much of that rise is joined to the low. The functions share no state and read
 * pitches through StartP and LastP. JoinedRiseFromLow takes a low and a whole rise measured
 * beforehand, looks up the segment holding that low, and uses the two jump tests to decide where
 * the rise ends or whether it can be measured at all.
 */
#include "engine/prosody/ToneSegmentShape.h"

#include <algorithm>

namespace toneshape {

int HighestPitch(const CToneInformation& info, int from) {
    int high = -1;
    for (int i = std::max(0, from); i < info.GetNumSegments(); ++i)
        high = std::max({high, StartP(info.GetSegmentInfo(i)), LastP(info.GetSegmentInfo(i))});
    return high;
}

LowAndTop FindLowAndTop(const CToneInformation& info) {
    LowAndTop r;
    if (info.GetNumSegments() == 0) return r;
    r.lowAt = 0;
    r.low = StartP(info.GetSegmentInfo(0));
    bool lowAtLast = false;
    for (int i = 0; i < info.GetNumSegments(); ++i) {
        const CToneSegmentInformation& seg = info.GetSegmentInfo(i);
        if (StartP(seg) < r.low) r.low = StartP(seg), r.lowAt = i, lowAtLast = false;
        if (LastP(seg) < r.low) r.low = LastP(seg), r.lowAt = i, lowAtLast = true;
    }
    // When the low is a segment's last pitch, that segment's start came earlier and must not count
    // towards the rise: a single segment falling from 60 to 30 gives a top of 30, not 60.
    r.top = std::max(lowAtLast ? r.low : LastP(info.GetSegmentInfo(r.lowAt)), HighestPitch(info, r.lowAt + 1));
    return r;
}

bool JumpsUp(const CToneSegmentInformation& before, const CToneSegmentInformation& after) {
    return StartP(after) > LastP(before) + kToneBreakStep;
}

bool JumpsDown(const CToneSegmentInformation& before, const CToneSegmentInformation& after) {
    return LastP(before) > StartP(after) + kToneBreakStep;
}

int JoinedRiseFromLow(const CToneInformation& info, int first, int end, int low, int wholeRise) {
    int at = -1;
    bool lowAtLast = false;
    for (int i = std::max(0, first); i < std::min(end, info.GetNumSegments()) && at < 0; ++i) {
        if (StartP(info.GetSegmentInfo(i)) == low)
            at = i;
        else if (LastP(info.GetSegmentInfo(i)) == low)
            at = i, lowAtLast = true;
    }
    if (at < 0) return wholeRise;
    if (!lowAtLast && at > 0 && JumpsDown(info.GetSegmentInfo(at - 1), info.GetSegmentInfo(at))) return wholeRise;
    int high = lowAtLast ? low : LastP(info.GetSegmentInfo(at));
    for (int i = at + 1; i < info.GetNumSegments(); ++i) {
        const CToneSegmentInformation& seg = info.GetSegmentInfo(i);
        // Pitch after the jump is left out: from a low of 30, a segment ending on 45 followed by a
        // jump up to 100 gives a rise of 15, not 70.
        if (JumpsUp(info.GetSegmentInfo(i - 1), seg)) break;
        high = std::max({high, StartP(seg), LastP(seg)});
    }
    return std::min(wholeRise, high - low);
}

}  // namespace toneshape
