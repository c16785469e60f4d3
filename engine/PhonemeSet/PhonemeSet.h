// CPhonemeSet: an immutable phoneme alphabet, one byte per phoneme, with the
// character tests and display texts the lexicon, the aligner and the result
// views need. One process-wide instance per PhonemeSetType is handed out by
// CPhonemeSet::GetPhonemeSet; callers never own it.
#pragma once

#include <cstdint>

#include "platform/CString.h"
#include "platform/Types.h"

class CPhonemeSet {
public:
    // The phoneme sets. Values are stored in dictionary and model headers (by name) and
    // passed between the engine and the program, so they never change.
    enum PhonemeSetType : std::int32_t {
        PS_NONE = 0,
        PS_QEP = 1,
        PS_KK = 2,
        PS_DJ = 3,
        PS_QEP2 = 4,  // served by a QEP3 instance of its own, which reports PS_QEP3
        PS_QEP3 = 5,
        PS_QEP4 = 6,
        PS_QCP = 7,
        PS_BPMF = 8,
        PS_PINYIN = 9,
        PS_QJP = 10,
        PS_ROMAJI = 11,
        PS_TABLE_SIZE = 15  // the factory keeps slots 0 to 14
    };

    explicit CPhonemeSet(PhonemeSetType type) : m_type(type) {}
    CPhonemeSet(const CPhonemeSet&) = default;
    CPhonemeSet& operator=(const CPhonemeSet&) = default;
    virtual ~CPhonemeSet();

    virtual WORD GetNumPhonemes() const = 0;
    virtual CString GetVowels() const = 0;
    virtual CString GetConsonants() const = 0;
    virtual char GetSilence() const = 0;
    virtual char GetDelimiter() const = 0;
    virtual char GetUnknown() const = 0;
    virtual char GetSyllableSeparator() const = 0;
    virtual bool IsVowel(char c) const = 0;
    virtual bool IsConsonant(char c) const = 0;
    virtual bool IsMarker(char c) const = 0;
    virtual bool IsStress(char c) const = 0;
    virtual bool IsPlosiveConsonant(char c) const = 0;
    // Display texts; by default a phoneme or stress mark shows as itself.
    virtual CString PhonemeToString(char c) const;
    virtual CString StressToString(char c) const;

    PhonemeSetType GetPhonemeSetType() const { return m_type; }
    bool IsSilence(char c) const { return c == GetSilence(); }
    bool IsUnknown(char c) const { return c == GetUnknown(); }

    // The process-wide instance of a set, created on first request; null for a type
    // without a set. Valid until FreePhonemeSetTable.
    static const CPhonemeSet* GetPhonemeSet(PhonemeSetType type);
    static const CPhonemeSet* GetPhonemeSet(const char* name);
    // Set names as written in file headers ("EN_QEP", ...); empty for sets without one.
    static CString PhonemeSetTypeToString(PhonemeSetType type);
    // The type of a set name (case-sensitive, "CN_QCP" accepted for QCP); PS_NONE otherwise.
    static PhonemeSetType StringToPhonemeSetType(const char* name);

private:
    PhonemeSetType m_type;
};

using PhonemeSetType = CPhonemeSet::PhonemeSetType;

// The factory's table. InitPhonemeSetTable empties it without deleting anything (at
// engine start the table is already empty). FreePhonemeSetTable deletes every instance
// handed out; it belongs to the engine's ordered shutdown, after which a request
// creates a fresh instance.
void InitPhonemeSetTable();
void FreePhonemeSetTable();
