// Measurements of the shape of a Mandarin syllable's pitch segments (CToneInformation, pieces in
// time order) that the tone matchers share: the highest pitch from a segment on, the lowest pitch
// and the top of the rise out of it, jumps between neighbouring segments and the rise out of a low
// up to the first jump up. No thresholds but the recogniser's break step; pitches are the tone
// records' normalised pitch (the speaker's range is 20 to 120), frame counts end minus start frame.
#pragma once

#include "engine/records/ToneInformation.h"

namespace toneshape {

inline int SegmentFrames(const CToneSegmentInformation& seg) { return static_cast<int>(seg.GetNumFrames()); }
inline int StartP(const CToneSegmentInformation& seg) { return static_cast<int>(seg.GetStartPitch()); }
inline int LastP(const CToneSegmentInformation& seg) { return static_cast<int>(seg.GetLastPitch()); }

// The highest start or last pitch of segments [from, end of the syllable); -1 without one.
int HighestPitch(const CToneInformation& info, int from);

// The lowest start or last pitch of a syllable's segments (the earliest on ties), the segment that
// holds it, and the highest start or last pitch from that point on.
struct LowAndTop {
    int low = 0;
    int lowAt = -1;  // -1: no segment
    int top = 0;
};
LowAndTop FindLowAndTop(const CToneInformation& info);

// The pitch jumps between two neighbouring segments by more than the break step of the pieces: up
// (the voice cannot rise that fast from one frame to the next) or down.
bool JumpsUp(const CToneSegmentInformation& before, const CToneSegmentInformation& after);
bool JumpsDown(const CToneSegmentInformation& before, const CToneSegmentInformation& after);

// The rise out of the lowest pitch `low` of segments [first, end) (the earliest segment holding
// it) to the highest pitch after it, up to the first jump up: a rise that comes by such a jump is
// the tracker catching an octave or a neighbour's voice after a fall (a falling tone), not a third
// tone's rise. A low that a segment starts on after a jump down (creak followed an octave down)
// cannot be told from its rise: there, and when no segment holds the low, `wholeRise` stands.
// Never more than `wholeRise`.
int JoinedRiseFromLow(const CToneInformation& info, int first, int end, int low, int wholeRise);

}  // namespace toneshape
