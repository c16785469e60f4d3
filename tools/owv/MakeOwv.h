// kelo-make-owv: turns a WAV file, a sentence and a creator into a voice
// file (the voice-file header, the sentence, a WAVE payload) at the program's
// rate of 22,050 Hz, 16-bit mono. The tests make their teacher and learner
// recordings with it, and so do the demo lessons.
#pragma once

#include <string>

#include "engine/frontend/StandardFrame.h"

namespace owvtool {

inline constexpr unsigned kVoiceRateHz = kStandardRateHz;

// Reads a 16-bit mono PCM WAV file (any rate; resampled to 22,050 Hz), sets
// the creator (at most 9 bytes) and the sentence (bytes in the language's code
// page), and writes the voice file. False with a message in error otherwise.
bool MakeVoiceFile(const std::string& wavPath, const std::string& sentence, const std::string& creator,
                   const std::string& outPath, std::string& error);

}  // namespace owvtool
