// The Mandarin display sets Zhuyin (BPMF) and Pinyin. Their phonemes are small numeric
// codes, not printable characters: codes 0 to 4 are the tones, 5 to 8 the special
// characters, 9 to 29 the initials, and the vowels follow. Each code indexes a table
// of display texts (Zhuyin texts are Big5, Pinyin texts ASCII). The special characters
// that GetSilence and its relatives return are the ASCII characters, not the codes.
#pragma once

#include "engine/PhonemeSet/PhonemeSet.h"

class CCodedPhonemeSet : public CPhonemeSet {
public:
    WORD GetNumPhonemes() const override { return m_numPhonemes; }
    CString GetVowels() const override { return CString(); }
    CString GetConsonants() const override { return CString(); }
    char GetSilence() const override { return '_'; }
    char GetDelimiter() const override { return ':'; }
    char GetUnknown() const override { return '?'; }
    char GetSyllableSeparator() const override { return '='; }
    bool IsVowel(char c) const override { return c >= kFirstVowel && c <= m_lastCode; }
    bool IsConsonant(char c) const override { return c >= kFirstInitial && c < kFirstVowel; }
    bool IsMarker(char c) const override { return c >= 0 && c < kFirstInitial; }
    bool IsStress(char c) const override { return c >= 0 && c <= kLastTone; }
    bool IsPlosiveConsonant(char c) const override { return c >= kFirstInitial && c <= kLastPlosive; }
    // The display text of a code; empty for a value without one.
    CString PhonemeToString(char c) const override;
    // The text of a tone given as code 0 to 4 or as "0" to "4"; "?" otherwise.
    CString StressToString(char c) const override;

    static constexpr char kLastTone = 4;
    // The code shown "_": the silence that alignments in these sets write between words. (The
    // ASCII "_" that GetSilence returns is a phoneme code itself in Pinyin.)
    static constexpr char kSilenceCode = 5;
    static constexpr char kUnknownCode = 7;
    static constexpr char kFirstInitial = 9;
    static constexpr char kLastPlosive = 14;
    static constexpr char kFirstVowel = 30;

protected:
    CCodedPhonemeSet(PhonemeSetType type, WORD numPhonemes, char lastCode)
        : CPhonemeSet(type), m_numPhonemes(numPhonemes), m_lastCode(lastCode) {}

private:
    WORD m_numPhonemes;
    char m_lastCode;
};

class CPhonemeSetBPMF final : public CCodedPhonemeSet {
public:
    CPhonemeSetBPMF() : CCodedPhonemeSet(PS_BPMF, 66, 74) {}
    // Code of a QCP initial or final; kUnknownCode for any other character.
    char QCPInitial2BPMF(char initial) const;
    char QCPFinal2BPMF(char final) const;
};

class CPhonemeSetPinyin final : public CCodedPhonemeSet {
public:
    CPhonemeSetPinyin() : CCodedPhonemeSet(PS_PINYIN, 89, 97) {}
    // Code of a QCP initial, or of a final spelt alone (syllable without an initial) or
    // after an initial; kUnknownCode for any other character.
    char QCPInitial2Pinyin(char initial) const;
    char QCPFinal2Pinyin(char final, bool alone) const;
};
