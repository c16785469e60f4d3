// What the English energy-contour check of a phoneme counts: which frame contour types are energy
// peaks, and which phonemes of the English grading alphabet are expected to show two peaks (the
// rest one). Constants of the code: any thread may call.
#pragma once

#include <cstring>

#include "engine/frontend/WaveFrame.h"

namespace grading {

// A peak (rise then fall) or a rise into a flat stretch.
inline bool IsEnergyPeak(CWaveFrame::EnergyContourType type) {
    return type == CWaveFrame::ContourPeak || type == CWaveFrame::ContourRiseEnd;
}

inline constexpr const char* kTwoPeakPhonemes = "AEOYeijor{";

inline bool IsTwoPeakPhoneme(char phoneme) {
    return phoneme != '\0' && std::strchr(kTwoPeakPhonemes, phoneme) != nullptr;
}

}  // namespace grading
