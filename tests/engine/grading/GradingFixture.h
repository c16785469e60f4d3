// Hand-made alignments for the graders' tests: each word is written text and syllable boundary
// frames, one phoneme per syllable, so a word of n syllables has n + 1 frames (the last its end).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "engine/records/AlignmentResult.h"

namespace gradingfixture {

struct WordSpec {
    const char* text;
    std::vector<DWORD> bounds;  // syllable start frames, then the word's end
    const char* stress = "";    // one digit per syllable
};

// phoneme is the one phoneme of every syllable; set gives the alignment's phoneme set.
inline CUtteranceAlignment MakeAlignment(const std::vector<WordSpec>& words, const CPhonemeSet* set = nullptr,
                                         char phoneme = 'a') {
    CUtteranceAlignment alignment;
    CWaveFrameDef def;
    def.SetNumSamplesPerSecond(22050);
    def.SetNumSamplesBetweenFrames(220);
    alignment.Init(static_cast<DWORD>(words.size()), set, words.empty() ? 0 : words.back().bounds.back(), def,
                   nullptr);
    for (DWORD w = 0; w < words.size(); ++w) {
        CWordAlignment& word = alignment[w];
        word.SetWord(words[w].text);
        const DWORD syllables = static_cast<DWORD>(words[w].bounds.size()) - 1;
        word.SetPhonemesAndAllocPhonemeStartFrameArray(CString(std::string(syllables, phoneme).c_str()));
        std::vector<DWORD> starts(syllables + 1);
        for (DWORD s = 0; s <= syllables; ++s) {
            word.SetPhonemeStartFrame(s, words[w].bounds[s]);
            starts[s] = s;
        }
        std::vector<bool> stress(syllables, false);
        CString digits(words[w].stress);
        word.IncreaseNumSyllables(syllables, starts.data(), stress, syllables, 0, digits);
    }
    alignment.InitGrade();
    return alignment;
}

// Pearson correlation written out as the tests' oracle (0 when a side has no variance).
inline double Pearson(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) ma += a[i] / a.size(), mb += b[i] / b.size();
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa == 0 || bb == 0 ? 0 : ab / std::sqrt(aa * bb);
}

}  // namespace gradingfixture
