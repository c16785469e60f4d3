// Frame spans of an alignment's words and syllables as the prosody graders read them: a word lasts
// from its first phoneme's start frame to the start frame after its last phoneme, syllable s from
// its start frame to syllable s + 1's (the last to the word's end). A span whose start is unset or
// past the phonemes, or whose end lies before its start, is empty. Stateless; any thread.
#pragma once

#include "engine/records/AlignmentResult.h"

struct FrameSpan {
    DWORD begin = 0;
    DWORD end = 0;  // one past the last frame
    DWORD Frames() const { return end - begin; }
};

inline FrameSpan WordFrameSpan(const CWordAlignment& word) {
    const DWORD begin = word.GetWordStartFrame(), end = word.GetWordEndFrame();
    return end > begin ? FrameSpan{begin, end} : FrameSpan{begin, begin};
}

inline FrameSpan SyllableFrameSpan(const CWordAlignment& word, DWORD s) {
    const DWORD begin = word.GetSyllableStartFrame(s), end = word.GetSyllableStartFrame(s + 1);
    if (begin == CWordAlignment::kNoIndex || end == CWordAlignment::kNoIndex || end < begin) return {};
    return {begin, end};
}
