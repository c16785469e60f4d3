// The alignment result of one analysed recording, in the form the graders fill and the program
// draws: one CWordAlignment per written word (its phonemes with their start frames, its syllables,
// stress and word grade) inside a CUtteranceAlignment (phoneme set, frame definition, frame count,
// sentence grade and sentence stress). CUtterance::GetAlignment builds it; ConvertPhonemeSet turns
// it into a display set (BPMF or Pinyin for Mandarin, KK or DJ for English).
//
// Frame numbers are DWORD; -1 (all bits set) answers an index past the phonemes or syllables. The
// phoneme-set pointer refers to a process-wide set (never owned). Copies are deep. One thread at a
// time, under the engine lock while it is built from an utterance.
#pragma once

#include <fstream>
#include <vector>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/PhonemeSet/PhonemeSetConversion.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/records/UtteranceGrade.h"
#include "engine/records/WordGrade.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CWordAlignment {
public:
    static constexpr DWORD kNoIndex = 0xFFFFFFFFu;
    static constexpr DWORD kMaxSyllablePhonemes = 99;  // a longer syllable is not converted

    CWordAlignment() = default;
    CWordAlignment(const CWordAlignment&) = default;
    CWordAlignment& operator=(const CWordAlignment&) = default;
    virtual ~CWordAlignment() = default;

    const CString& GetWord() const { return m_strWord; }
    void SetWord(const CString& word) { m_strWord = word; }
    const CString& GetPhonemes() const { return m_strPhonemes; }
    DWORD GetNumPhonemes() const { return static_cast<DWORD>(m_strPhonemes.GetLength()); }

    // Start frame of phoneme i; i = phonemes gives the word's end; kNoIndex past that.
    DWORD GetPhonemeStartFrame(DWORD i) const { return i < m_StartFrames.size() ? m_StartFrames[i] : kNoIndex; }
    DWORD GetNumPhonemeFrames(DWORD i) const { return GetPhonemeStartFrame(i + 1) - GetPhonemeStartFrame(i); }
    DWORD GetWordStartFrame() const { return m_StartFrames.empty() ? 0 : m_StartFrames.front(); }
    DWORD GetWordEndFrame() const { return m_StartFrames.empty() ? 0 : m_StartFrames.back(); }

    DWORD GetNumSyllables() const { return m_nNumSyllables; }
    // Index of syllable s's first phoneme (s = syllables: the number of phonemes); kNoIndex past.
    DWORD GetSyllableStartPhoneme(DWORD s) const {
        return s < m_SyllableStarts.size() ? m_SyllableStarts[s] : kNoIndex;
    }
    // Start frame of syllable s's first phoneme; kNoIndex when s exceeds the syllables or its start
    // phoneme is unset or past the phonemes.
    DWORD GetSyllableStartFrame(DWORD s) const;

    bool IsSilentWord() const { return m_bSilent; }
    void SetSilentWord(bool silent) { m_bSilent = silent; }
    bool ShowFirstPhonemeInUpperCase() const { return m_bShowFirstUpper; }
    void SetShowFirstPhonemeInUpperCase(bool show) { m_bShowFirstUpper = show; }
    // The word's first lookup entry and the marker that ended it; -1 when unset.
    int GetWordAlignInfoStartIndex() const { return m_nStartIndex; }
    void SetWordAlignInfoStartIndex(int i) { m_nStartIndex = i; }
    int GetWordAlignInfoEndIndex() const { return m_nEndIndex; }
    void SetWordAlignInfoEndIndex(int i) { m_nEndIndex = i; }

    CWordGrade& GetWordGrade() { return m_Grade; }
    const CWordGrade& GetWordGrade() const { return m_Grade; }
    // Sizes the word grade for this word's phonemes and syllables.
    void InitGrade() { m_Grade.Init(GetNumPhonemes(), m_nNumSyllables); }
    // One stress digit per syllable, and one stressed flag per syllable.
    const CString& GetStress() const { return m_strStress; }
    const std::vector<bool>& GetWordStress() const { return m_WordStress; }

    // ---- building ----
    // These phonemes, every start frame 0.
    void SetPhonemesAndAllocPhonemeStartFrameArray(const CString& phonemes);
    // These phonemes appended; the existing start frames stay, the new ones are 0.
    void AppendPhonemesAndAllocPhonemeStartFrameArray(const CString& phonemes);
    // Ignored past the end entry (i = phonemes).
    void SetPhonemeStartFrame(DWORD i, DWORD frame);
    // count syllables: starts holds count + 1 entries (the last closes the word), stress count
    // flags (null: none stressed).
    void AllocAndSetSyllableStartPhonemeArray(DWORD count, const DWORD* starts, const bool* stress);
    // Appends count syllables whose starts (count entries) are offset by phonemeOffset, closes them
    // at phonemeOffset + phonemeCount, and appends their stress flags (count, or null) and digits.
    void IncreaseNumSyllables(DWORD count, const DWORD* starts, const std::vector<bool>& stress, DWORD phonemeCount,
                              DWORD phonemeOffset, const CString& stressText);
    void SetSyllableStartPhoneme(DWORD s, DWORD phoneme);
    // The closing syllable entry becomes the number of phonemes (the last syllable grows).
    void SetLastSyllableEndPhoneme();

    // Converts syllable by syllable with `convert` into `target`'s phonemes; 0, or -1 when a
    // syllable is longer than 99 phonemes, does not convert, or a step produces nothing.
    int ConvertPhonemeSet(PhonemeSetConvertFunc convert, PhonemeSetType target, CWordAlignment& out) const;

    // "Word = ..." and its lines: start frames, syllables, and the grades when it has any.
    void WriteToFile(std::ostream& out, const CPhonemeSet* set) const;

private:
    CString m_strWord;
    CString m_strPhonemes;
    std::vector<DWORD> m_StartFrames;  // phonemes + 1
    DWORD m_nNumSyllables = 0;
    std::vector<DWORD> m_SyllableStarts;  // syllables + 1
    bool m_bSilent = false;
    bool m_bShowFirstUpper = false;
    int m_nStartIndex = -1;
    int m_nEndIndex = -1;
    CWordGrade m_Grade;
    CString m_strStress;
    std::vector<bool> m_WordStress;  // one per syllable
};

class CUtteranceAlignment {
public:
    CUtteranceAlignment() = default;
    CUtteranceAlignment(const CUtteranceAlignment&) = default;
    CUtteranceAlignment& operator=(const CUtteranceAlignment&) = default;
    virtual ~CUtteranceAlignment() = default;

    // Resets, then numWords empty words; sentenceStress holds numWords flags (null: none).
    void Init(DWORD numWords, const CPhonemeSet* set, DWORD numFrames, const CWaveFrameDef& def,
              const bool* sentenceStress);
    // No words, set, frames or stress flags; the frame definition and the grade stay.
    void Reset();
    // Zeroes the sentence grade and sizes every word's grade.
    void InitGrade();

    DWORD GetNumWordAlignments() const { return static_cast<DWORD>(m_Words.size()); }
    CWordAlignment& operator[](DWORD i) { return m_Words.at(i); }
    const CWordAlignment& operator[](DWORD i) const { return m_Words.at(i); }
    const CPhonemeSet* GetPhonemeSet() const { return m_pPhonemeSet; }
    PhonemeSetType GetPhonemeSetType() const {
        return m_pPhonemeSet != nullptr ? m_pPhonemeSet->GetPhonemeSetType() : CPhonemeSet::PS_NONE;
    }
    const CWaveFrameDef& GetWaveFrameDef() const { return m_WaveFrameDef; }
    DWORD GetUttTotalNumFrames() const { return m_nTotalFrames; }
    CUtteranceGrade& GetUtteranceGrade() { return m_Grade; }
    const CUtteranceGrade& GetUtteranceGrade() const { return m_Grade; }
    const std::vector<bool>& GetSentenceStress() const { return m_SentenceStress; }

    // Tests through the phoneme set; false without one. The silence and the unknown phoneme of the
    // coded display sets (BPMF, Pinyin) are their codes 5 and 7: the ASCII "_" and "?" that the
    // sets name are phoneme codes there ("chi", "iu").
    bool IsVowel(char c) const { return m_pPhonemeSet != nullptr && m_pPhonemeSet->IsVowel(c); }
    bool IsConsonant(char c) const { return m_pPhonemeSet != nullptr && m_pPhonemeSet->IsConsonant(c); }
    bool IsSilence(char c) const { return m_pPhonemeSet != nullptr && c == GetSilencePhoneme(); }
    bool IsUnknown(char c) const { return m_pPhonemeSet != nullptr && c == GetUnknownPhoneme(); }
    // The phoneme written for a pause between words.
    char GetSilencePhoneme() const;
    char GetUnknownPhoneme() const;

    // All words' phonemes, with a silence before every word that does not start where the one
    // before ended (the first: at frame 0) and after the last when it ends before the last frame.
    CString GetAllPhonemes() const;
    // The same phonemes and their start frames (phonemes + 1, the last the frame count); starts is
    // allocated (new[]) when allocate is true, else it must hold that many. False only when the
    // allocation fails.
    bool GetAllPhonemesAndStartFrame(CString& phonemes, DWORD*& starts, bool allocate) const;
    DWORD GetTotalNumPhonemes(bool withPauses) const;
    DWORD GetTotalNumSpeechFrames() const;
    DWORD GetTotalNumSyllables() const;

    // This alignment in another set; false (out left empty) without a set or conversion, or when
    // a word does not convert. The same set copies the alignment.
    bool ConvertPhonemeSet(PhonemeSetType target, CUtteranceAlignment& out) const;

    // The text dump; the path form gives 0, or -1 when the file cannot be made.
    void WriteToFile(std::ostream& out) const;
    int WriteToFile(const char* path) const;

private:
    // Each pause (its start frame) and phoneme in order, calling emit (phoneme, start frame).
    template <typename Emit>
    void ForEachPhonemeWithPauses(Emit emit) const;

    std::vector<CWordAlignment> m_Words;
    const CPhonemeSet* m_pPhonemeSet = nullptr;
    CWaveFrameDef m_WaveFrameDef;
    DWORD m_nTotalFrames = 0;
    CUtteranceGrade m_Grade;
    std::vector<bool> m_SentenceStress;
};
