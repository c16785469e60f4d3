// CUtterance::GetAlignment: the utterance's lookup and word-alignment records turned into the
// alignment result of written words. A written word may hold several dictionary entries (a
// Mandarin text word of several entries, a word the lookup split); markers close it.
#include "engine/analysis/Utterance.h"
#include "engine/records/AlignmentResult.h"

namespace {

bool IsMarker(CWordsLookedup::WordType type) {
    return type == CWordsLookedup::WORD_UNKNOWN || type == CWordsLookedup::WORD_END_OF_SENTENCE ||
           type == CWordsLookedup::WORD_END_OF_LINE || type == CWordsLookedup::WORD_DELIMITER;
}

// Written words: a known word starts one when a marker (or nothing) came before it.
DWORD CountWrittenWords(const CWordsLookedup& lookup) {
    DWORD count = 0;
    bool markerBefore = true;
    for (unsigned i = 0; i < lookup.GetNumWordsLookedup(); ++i) {
        const CWordsLookedup::WordType type = lookup.GetWordType(i);
        if (type == CWordsLookedup::WORD_KNOWN) {
            if (markerBefore) ++count;
            markerBefore = false;
        } else if (IsMarker(type)) {
            markerBefore = true;
        }
    }
    return count;
}

// The syllables of one dictionary entry appended to its written word, whose phonemes before the
// entry's are `offset`. A single syllable without a vowel (a bare consonant) extends the last one.
void AppendSyllables(CWordAlignment& word, const CWordAlignInfo& info, const CWordInfo& pronunciation, DWORD offset,
                     const CPhonemeSet* set) {
    const DWORD count = pronunciation.GetNumSyllables();
    if (count == 0) return;
    const CString phonemes = info.GetPhonemes();
    bool hasVowel = false;
    for (char c : phonemes.str()) hasVowel = hasVowel || (set != nullptr && set->IsVowel(c));
    if (count == 1 && !hasVowel && word.GetNumSyllables() > 0) {
        word.SetLastSyllableEndPhoneme();
        return;
    }
    word.IncreaseNumSyllables(count, pronunciation.GetSyllableStartPhonemeArray(), info.GetWordStress(),
                              static_cast<DWORD>(phonemes.GetLength()), offset, pronunciation.GetStress());
}

}  // namespace

bool CUtterance::GetAlignment(CUtteranceAlignment& out) const {
    const CWordsLookedup& lookup = m_WordsLookedup;
    const CWordAlignInfoArray& infos = m_WordAlignInfoArray;
    const CPhonemeSet* set = m_pDictionary != nullptr ? m_pDictionary->GetPhonemeSet() : nullptr;
    const DWORD count = CountWrittenWords(lookup);

    // The sentence stress of the first `count` entries that are actual words.
    std::unique_ptr<bool[]> stress(new bool[count > 0 ? count : 1]());
    DWORD stressed = 0;
    for (DWORD w = 0; w < infos.GetNumWordAlignInfo() && stressed < count; ++w) {
        if (!infos[w].IsActualWord()) continue;
        stress[stressed] = w < infos.GetSentenceStress().size() && infos.GetSentenceStress()[w];
        ++stressed;
    }
    out.Init(count, set, m_dwNumFrames, m_WaveFrameDef, stress.get());

    DWORD textWord = 0, current = 0;
    bool inWord = false;
    const unsigned entries = lookup.GetNumWordsLookedup();
    for (unsigned i = 0; i < entries; ++i) {
        const CWordsLookedup::WordType type = lookup.GetWordType(i);
        if (type == CWordsLookedup::WORD_UNKNOWN) {
            ++textWord;
            inWord = false;
            continue;
        }
        if (IsMarker(type)) {
            if (inWord && current < count) out[current++].SetWordAlignInfoEndIndex(static_cast<int>(i));
            inWord = false;
            continue;
        }
        if (type != CWordsLookedup::WORD_KNOWN || current >= count) continue;

        CWordAlignment& word = out[current];
        // An entry without a selected pronunciation (equal sharing selects none) adds no phonemes.
        const CWordAlignInfo* info = i < infos.GetNumWordAlignInfo() && infos[i].IsActualWord() ? &infos[i] : nullptr;
        const CWordInfo* pronunciation = info != nullptr ? info->GetSelectedWordInfo() : nullptr;
        const CString phonemes = pronunciation != nullptr ? info->GetPhonemes() : CString();
        DWORD offset = 0;
        if (!inWord) {
            word = CWordAlignment();
            const CWord* dictionaryWord = lookup[i].GetWordPointer();
            if (textWord < m_dwNumTextWords && textWord < m_TextWords.size())
                word.SetWord(m_TextWords[textWord]);
            else if (dictionaryWord != nullptr)
                word.SetWord(dictionaryWord->GetWord());
            ++textWord;
            word.SetPhonemesAndAllocPhonemeStartFrameArray(phonemes);
            word.SetWordAlignInfoStartIndex(static_cast<int>(i));
            inWord = true;
        } else {
            offset = word.GetNumPhonemes();
            word.AppendPhonemesAndAllocPhonemeStartFrameArray(phonemes);
        }
        if (pronunciation != nullptr) {
            const DWORD n = static_cast<DWORD>(phonemes.GetLength());
            for (DWORD k = 0; k < n; ++k) word.SetPhonemeStartFrame(offset + k, info->GetPhonemeStartFrame(k));
            word.SetPhonemeStartFrame(offset + n, info->GetWordEndFrame());
            AppendSyllables(word, *info, *pronunciation, offset, set);
        }
        if (lookup[i].ShowFirstPhonemeInUpperCase()) word.SetShowFirstPhonemeInUpperCase(true);
    }
    if (inWord && current < count) out[current].SetWordAlignInfoEndIndex(static_cast<int>(entries));

    // Words of no frames are silent, unless the best path saw no silence energy at all.
    const double threshold = 1.05 * infos.GetAvgSilenceFrameNormalizedEnergy();
    if (threshold != 0.0)
        for (DWORD w = 0; w < out.GetNumWordAlignments(); ++w)
            if (out[w].GetWordEndFrame() == out[w].GetWordStartFrame()) out[w].SetSilentWord(true);
    return true;
}
