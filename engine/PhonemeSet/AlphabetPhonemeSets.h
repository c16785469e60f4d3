// The alphabet phoneme sets: every phoneme is one printable character, listed in the
// set's vowel and consonant strings. QEP, QEP3 and QEP4 are the analysis alphabets of
// English, KK and DJ its dictionary notations (codes of the phonetic display fonts),
// QCP the analysis alphabet of Mandarin, QJP that of Japanese and Romaji its display.
#pragma once

#include "engine/PhonemeSet/PhonemeSet.h"

// The fixed properties of one alphabet set (one row of the table in the .cpp file).
struct SAlphabetDefinition {
    PhonemeSetType type;
    const char* vowels;
    const char* consonants;
    char silence;
    char delimiter;
    char unknown;
    char syllableSeparator;
    const char* markers;
    const char* stresses;
    const char* plosives;
};

// Common body of the alphabet sets: the character tests read the set's definition.
class CAlphabetPhonemeSet : public CPhonemeSet {
public:
    WORD GetNumPhonemes() const override { return m_numPhonemes; }
    CString GetVowels() const override { return m_vowels; }
    CString GetConsonants() const override { return m_consonants; }
    char GetSilence() const override { return m_def->silence; }
    char GetDelimiter() const override { return m_def->delimiter; }
    char GetUnknown() const override { return m_def->unknown; }
    char GetSyllableSeparator() const override { return m_def->syllableSeparator; }
    bool IsVowel(char c) const override;
    bool IsConsonant(char c) const override;
    bool IsMarker(char c) const override;
    bool IsStress(char c) const override;
    bool IsPlosiveConsonant(char c) const override;

protected:
    explicit CAlphabetPhonemeSet(PhonemeSetType type);

private:
    const SAlphabetDefinition* m_def;
    CString m_vowels;
    CString m_consonants;
    WORD m_numPhonemes;
};

class CPhonemeSetQEP final : public CAlphabetPhonemeSet {
public:
    CPhonemeSetQEP() : CAlphabetPhonemeSet(PS_QEP) {}
};

// QEP3 adds "c" (r after a vowel) and six stop-closure phonemes; a closure code stands
// directly before its release ("Bb") or alone.
class CPhonemeSetQEP3 final : public CAlphabetPhonemeSet {
public:
    CPhonemeSetQEP3() : CAlphabetPhonemeSet(PS_QEP3) {}

    // Closure code of a release consonant, "?" for any other character.
    static char GetClosureConsonant(char release);
    // Release consonant of a closure code, "?" for any other character.
    static char GetReleaseConsonant(char closure);
    static bool IsClosure(char c);
    static bool IsClosurePair(char closure, char release);
};

class CPhonemeSetQEP4 final : public CAlphabetPhonemeSet {
public:
    CPhonemeSetQEP4() : CAlphabetPhonemeSet(PS_QEP4) {}
};

class CPhonemeSetKK final : public CAlphabetPhonemeSet {
public:
    CPhonemeSetKK() : CAlphabetPhonemeSet(PS_KK) {}
};

class CPhonemeSetDJ final : public CAlphabetPhonemeSet {
public:
    CPhonemeSetDJ() : CAlphabetPhonemeSet(PS_DJ) {}
};

// A QCP syllable is an initial (consonant; "#" when it has none) and a final (vowel);
// the tone is a stress mark "0" to "4".
class CPhonemeSetQCP final : public CAlphabetPhonemeSet {
public:
    CPhonemeSetQCP() : CAlphabetPhonemeSet(PS_QCP) {}
};

class CPhonemeSetQJP final : public CAlphabetPhonemeSet {
public:
    CPhonemeSetQJP() : CAlphabetPhonemeSet(PS_QJP) {}
};

// Romaji: the QJP consonants spelt in romaji; "C", "X" and "Y" display as "sh", "ts", "ch".
class CPhonemeSetRomaji final : public CAlphabetPhonemeSet {
public:
    CPhonemeSetRomaji() : CAlphabetPhonemeSet(PS_ROMAJI) {}
    CString PhonemeToString(char c) const override;
};
