// Word-alignment records filled by hand on a real lookup: the analysis shares its frames equally
// (no record gets a pronunciation), then each known entry takes its first pronunciation and an
// aligned span of frames, its states sharing the span equally.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace handfilled {

constexpr int kStatesPerPhoneme = 3;

// A frame span [start, end) per known entry of the lookup, in order.
using Spans = std::vector<std::pair<DWORD, DWORD>>;

inline void FillWords(CUtterance& utt, const Spans& spans) {
    const CWordsLookedup& lookup = utt.GetWordsLookedup();
    CWordAlignInfoArray& words = utt.GetWordAlignInfoArray();
    words.Init(lookup);
    size_t next = 0;
    for (unsigned i = 0; i < lookup.GetNumWordsLookedup() && next < spans.size(); ++i) {
        if (lookup.GetWordType(i) != CWordsLookedup::WORD_KNOWN) continue;
        const auto [start, end] = spans[next++];
        CWordAlignInfo& word = words[i];
        word.Init(lookup[i].GetWordPointer(), 0, kStatesPerPhoneme, lookup[i].ShowFirstPhonemeInUpperCase(), 0);
        const DWORD states = static_cast<DWORD>(word.GetNumStates());
        for (DWORD s = 0; s < states; ++s) word.SetStateStartFrame(s, start + s * (end - start) / states);
        word.SetStateStartFrame(states, end);
    }
    words.CountActualWordsAndPhonemes();
}

// The sentence analysed with equal sharing (espeak-ng speech), its records then filled by hand.
inline void AnalyseAndFill(CUtterance& utt, const analysisfixture::Language& language, const char* utf8,
                           const Spans& spans) {
    const std::vector<short>& speech = analysisfixture::Speech(language, utf8);
    const CString sentence = analysisfixture::Sentence(language, utf8);
    ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                   analysisfixture::Database(language), sentence.GetString(),
                                   analysisfixture::Dictionary(language), false, false, true),
              0)
        << utf8;
    FillWords(utt, spans);
}

}  // namespace handfilled
