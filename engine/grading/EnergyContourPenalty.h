// The energy-contour check of an English learner phoneme: whether its frame energy contour shows
// the peaks the phoneme should have (one, two for the two-peak phonemes), without a dip inside a
// single sound or a burst where none belongs. The result is 0 or 100 and is kept as a diagnostic of
// the word grade; it enters no score.
//
// Only the learner's frames and alignment are read. Frames are [start, end) of `frames`, which
// holds frameCount frames; every read is bounded by frameCount. Pure function: any thread.
#pragma once

#include "platform/Types.h"

class CWaveFrame;
class CUtteranceAlignment;
class CPhonemeSet;

struct CEnergyContourPhoneme {
    char previous = '_';  // '_' for none
    char phoneme = '_';
    char next = '_';
    DWORD start = 0;  // learner frames [start, end)
    DWORD end = 0;
    DWORD word = 0;  // the phoneme's place in the learner alignment
    DWORD position = 0;
};

// 0 or 100. `peakCount` carries the previous phoneme's peak count in and this phoneme's out.
int ComputeEnergyContourPenalty(const CEnergyContourPhoneme& ph, const CWaveFrame* frames, DWORD frameCount,
                                const CUtteranceAlignment& alignment, const CPhonemeSet& set,
                                unsigned& peakCount);

namespace energycontour {
// A dip between frames a and b: the lowest energy of [a, b) lies well below both a and b.
bool HasDip(const CWaveFrame* frames, DWORD frameCount, DWORD a, DWORD b, char phoneme, char next);
// A wide burst of 'b' or 'h' around peak frame p within [a, b).
bool HasBurst(const CWaveFrame* frames, DWORD frameCount, DWORD a, DWORD b, DWORD p, char phoneme);
// Whether the phoneme after (word, position) in the alignment shows its peaks (or a pause follows).
bool NextPhonemeShowsPeaks(const CWaveFrame* frames, DWORD frameCount, const CUtteranceAlignment& alignment,
                           DWORD word, DWORD position);
}  // namespace energycontour
