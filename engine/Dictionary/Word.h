// Dictionary words and their pronunciations. CWordInfo holds one
// pronunciation (phonemes of one phoneme set, syllable starts, one stress or
// tone character per syllable); CWord holds a word and its pronunciations.
// Both read and write the two text forms of the dictionary files.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/ShortString.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CWordInfo {
public:
    static constexpr unsigned kMaxSyllables = 30;      // per pronunciation in the file forms
    static constexpr unsigned kMaxPhonemeToken = 127;  // a phoneme token is shorter than this
    static constexpr unsigned kScanCapacity = 200;     // syllables of a text with separators

    CWordInfo() = default;
    CWordInfo(const CWordInfo&) = default;
    CWordInfo(CWordInfo&&) noexcept = default;
    CWordInfo& operator=(const CWordInfo&) = default;
    CWordInfo& operator=(CWordInfo&&) noexcept = default;
    virtual ~CWordInfo() = default;

    CString GetPhonemes() const { return m_Phonemes; }
    const CShortString& Phonemes() const { return m_Phonemes; }
    char GetPhoneme(unsigned i) const { return m_Phonemes.GetAt(static_cast<int>(i)); }
    void SetPhoneme(unsigned i, char c) { m_Phonemes.SetAt(static_cast<int>(i), c); }

    unsigned GetNumSyllables() const { return static_cast<unsigned>(m_Starts.size()); }
    // start[k], or the phoneme length when k is not a syllable.
    unsigned GetSyllableStartPhoneme(unsigned k) const;
    DWORD& GetSyllableStartPhoneme(unsigned k) { return m_Starts.at(k); }
    const DWORD* GetSyllableStartPhonemeArray() const { return m_Starts.empty() ? nullptr : m_Starts.data(); }

    CString GetStress() const { return m_Stress; }
    void SetStress(const CString& stress) { m_Stress = stress.GetString(); }
    int GetSyllableStress(unsigned k) const;
    CString GetSyllablePhonemes(unsigned k) const;

    // Display form: phonemes separated by the set's delimiter, syllables by its
    // separator, each vowel followed by its stress.
    CString GetPhonemesWithSyllablesAndStress(const CPhonemeSet& set) const;

    bool operator==(const CWordInfo& other) const;
    bool operator!=(const CWordInfo& other) const { return !(*this == other); }
    // Appends another pronunciation (compound words).
    CWordInfo& operator+=(const CWordInfo& other);
    // Takes over the other's contents and leaves it empty.
    void SuckData(CWordInfo& other);

    // Version-0 phoneme text: phonemes with a stress digit after every vowel.
    bool SetValues_v0(const char* text, const CPhonemeSet& set);
    // Phoneme text with explicit syllable separators ("b A1 = n A0 n").
    bool SetValues_v0_with_syllable_delimiters(const char* text, const CPhonemeSet& set);
    static bool CheckPhonemes_with_syllable_delimiters(const char* text, const CPhonemeSet& set);

    int LoadFromFile_v1(std::istream& in);
    int WriteToFile_v1(std::ostream& out) const;

    // True when the version-1 reader takes back what WriteToFile_v1 writes.
    bool IsWritable_v1() const;
    // The version-0 phoneme text: the phonemes separated by blanks, every
    // vowel followed by its stress digit; without the blanks when the line
    // would be longer than the version-0 reader takes.
    std::string GetPhonemeText_v0(const CPhonemeSet& set) const;
    // True when that text reads back (SetValues_v0) as these phonemes and
    // this stress. The version-0 form places syllable starts by its own rule
    // (right after each vowel), so the starts may come back elsewhere.
    bool IsWritable_v0(const CPhonemeSet& set) const;

private:
    static bool ScanValues_v0_with_syllable_delimiters(const char* text, const CPhonemeSet& set,
                                                       std::vector<DWORD>& starts, unsigned capacity,
                                                       CShortString& stress, unsigned& numPhonemes);
    void Clear();

    CShortString m_Phonemes;
    std::vector<DWORD> m_Starts;  // one per syllable
    CShortString m_Stress;
};

class CWord {
public:
    static constexpr unsigned kMaxPronunciations = 30;
    static constexpr unsigned kMaxNameLength = 254;  // a name is shorter than 255 bytes
    static constexpr unsigned kMaxLineLength = 255;  // a version-0 line after the name

    CWord() = default;
    CWord(const CWord&) = default;
    CWord(CWord&&) noexcept = default;
    CWord& operator=(const CWord&) = default;
    CWord& operator=(CWord&&) noexcept = default;
    virtual ~CWord() = default;

    CString GetWord() const { return m_Name; }
    const CShortString& Name() const { return m_Name; }
    // Sets the name, upper-cased (platform::UpperCaseSingleByteLetters).
    void SetWord(const char* name);
    // True when the dictionary files can hold the name: 1 to kMaxNameLength
    // bytes, none of them white space (the readers take one token).
    static bool IsHoldableName(const char* name);
    // Sets the name as given.
    void SetName(const char* name) { m_Name = name; }

    unsigned GetNumPronunciations() const { return static_cast<unsigned>(m_Prons.size()); }
    const CWordInfo& GetWordInfo(unsigned k) const { return m_Prons.at(k); }
    CWordInfo& GetWordInfo(unsigned k) { return m_Prons.at(k); }
    const CWordInfo* GetWordInfoArray() const { return m_Prons.empty() ? nullptr : m_Prons.data(); }
    CString GetPhonemes(unsigned k) const { return GetWordInfo(k).GetPhonemes(); }

    unsigned AddWordInfo(const CWordInfo& info);
    void InitNumWordInfo(unsigned n) { InitNumPronunciations(n); }

    int LoadFromFile_v0(std::istream& in, const CPhonemeSet& set);
    int LoadFromFile_v1(std::istream& in);
    // One line per pronunciation; with a set, every vowel carries its stress
    // digit so the version-0 reader takes the line back.
    int WriteToFile_v0(std::ostream& out, const CPhonemeSet* set = nullptr) const;
    int WriteToFile_v1(std::ostream& out) const;

    // The name of the version-0 record of pronunciation k: the name, and for
    // k >= 1 "(k+1)". In a word of ten or more pronunciations the number has
    // two digits ("READ(02)"), so that the records' byte order, which the
    // reader requires, is the order of the pronunciations.
    std::string GetRecordName_v0(unsigned k) const;
    // True when the word's records read back from the file form as this word
    // (a name that ends with ")" would be read as a further pronunciation).
    bool IsWritable_v0(const CPhonemeSet& set) const;
    bool IsWritable_v1() const;

protected:
    bool InitNumPronunciations(unsigned n);

private:
    CShortString m_Name;
    std::vector<CWordInfo> m_Prons;
};
