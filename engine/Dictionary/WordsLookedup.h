// The result of a sentence lookup: a list of entries that refer to dictionary
// words, to words the list owns (unknown words, words made from escapes) or
// to the list's markers (end of sentence, end of line, word delimiter). Also
// the escapes a sentence may carry between two "|": explicit pronunciations,
// an equivalent word or a display flag.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "engine/Dictionary/Word.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CPWord {
public:
    CPWord() = default;
    CPWord(const CWord* word, bool showFirstUpper) : m_pWord(word), m_bShowFirstUpper(showFirstUpper) {}
    CPWord(const CPWord&) = default;
    CPWord& operator=(const CPWord&) = default;
    virtual ~CPWord() = default;

    const CWord* GetWordPointer() const { return m_pWord; }
    void SetWordPointer(const CWord* word) { m_pWord = word; }
    void SetWordPointer(const CWord* word, bool showFirstUpper) {
        m_pWord = word;
        m_bShowFirstUpper = showFirstUpper;
    }
    bool ShowFirstPhonemeInUpperCase() const { return m_bShowFirstUpper; }
    void SetShowFirstPhonemeInUpperCase(bool show) { m_bShowFirstUpper = show; }
    int GetEscapedType() const { return m_nEscapedType; }
    void SetEscapedType(int type) { m_nEscapedType = type; }

private:
    const CWord* m_pWord = nullptr;
    bool m_bShowFirstUpper = false;
    int m_nEscapedType = 0;
};

class CWordsLookedup {
public:
    enum WordType {
        WORD_KNOWN = 0,
        WORD_UNKNOWN = 1,
        WORD_NONE = 2,
        WORD_END_OF_SENTENCE = 3,
        WORD_END_OF_LINE = 4,
        WORD_DELIMITER = 5
    };

    CWordsLookedup();
    CWordsLookedup(const CWordsLookedup& other);
    CWordsLookedup& operator=(const CWordsLookedup& other);
    ~CWordsLookedup();

    // Frees everything; later arrays start with n entries.
    void Init(unsigned n);

    CPWord& operator[](unsigned i);
    const CPWord& operator[](unsigned i) const;
    CWordsLookedup& operator+=(const CPWord& entry);

    void AppendCWord(const CWord& word, bool showFirstUpper);
    // Takes ownership of word.
    void AppendForeignWord(CWord* word, bool showFirstUpper);
    void AppendUnknownWord(const char* text, bool showFirstUpper);
    void AppendEndOfSentence();
    void AppendEndOfLine();
    void AppendWordDelimiter();
    void TrimLastWordDelimiter();

    WordType GetWordType(const CWord* word) const;
    WordType GetWordType(unsigned i) const;
    unsigned CountKnownWords() const;
    unsigned CountUnknownWords() const;
    bool HasUnknownWords() const { return CountUnknownWords() > 0; }

    unsigned GetNumWordsLookedup() const { return static_cast<unsigned>(m_Entries.size()); }
    // Lowers the number of entries (roll-back); a larger number is ignored.
    void SetNumWordsLookedup(unsigned n);
    unsigned GetMaxNumWordsLookedup() const { return m_nMaxEntries; }
    unsigned GetNumUnknownWords() const { return static_cast<unsigned>(m_UnknownWords.size()); }

    int WriteToFile(const char* path, const CPhonemeSet& set) const;
    int WriteToFile(std::ostream& out, const CPhonemeSet& set) const;

private:
    void FreeArray();
    void Append(const CWord* word, bool showFirstUpper);

    std::vector<CPWord> m_Entries;
    unsigned m_nInitialSize = 0;
    unsigned m_nMaxEntries = 0;
    CWord m_EndOfSentence;
    CWord m_EndOfLine;
    CWord m_WordDelimiter;
    std::vector<std::unique_ptr<CWord>> m_UnknownWords;
    std::vector<std::unique_ptr<CWord>> m_ForeignWords;
    CPWord m_OutOfRange;
};

class CEscapedString : public CWord {
public:
    enum EscapeType { ESC_NONE = 0, ESC_MUST = 1, ESC_BACKUP = 2, ESC_EQUIVALENT = 3, ESC_SHOW_UPPER = 4 };

    CEscapedString() = default;
    explicit CEscapedString(const CString& text);
    CEscapedString(const CEscapedString&) = default;
    CEscapedString& operator=(const CEscapedString&) = default;
    ~CEscapedString() override = default;

    // Parses an escape body (without its bars): 0 or a negative code.
    int LoadFromString(const char* body);

    int GetType() const { return m_nType; }
    bool IsEmpty() const { return m_nType == ESC_NONE; }
    bool IsMust() const { return m_nType == ESC_MUST; }
    bool IsBackup() const { return m_nType == ESC_BACKUP; }
    bool IsEquivalentWord() const { return m_nType == ESC_EQUIVALENT; }
    bool IsShowFirstPhonemeInUpperCase() const { return m_nType == ESC_SHOW_UPPER; }
    static bool IsValidType(int type) { return static_cast<unsigned>(type) <= ESC_SHOW_UPPER; }
    bool ShowFirstPhonemeInUpperCase() const { return m_bShowFirstUpper; }
    void SetShowFirstPhonemeInUpperCase(bool show) { m_bShowFirstUpper = show; }

    CString GetWord() const { return CWord::GetWord(); }
    void SetWord(const CString& word) { CWord::SetWord(word); }
    // A new word with the escape's name and pronunciations, owned by the caller.
    CWord* CreateWord() const { return new CWord(*this); }

private:
    void ClearData();
    void ClearWordInfo();

    int m_nType = ESC_NONE;
    bool m_bShowFirstUpper = false;
};

// 0, or the code of the first escape of text whose body does not parse.
int CheckEscapedString(const char* text);
// body receives text from start up to the next "|" (or the end); the result is
// the index of that "|" or of the terminator.
int ExtractEscapedString(const char* text, int start, CString& body);
// The text without its escapes (an escape without its closing bar removes the rest).
CString RemoveEscapedString(const char* text);

CString GenerateEscapedString(const CWordInfo* prons, unsigned n, unsigned type, bool showFirstUpper,
                              bool withBars);
CString GenerateEscapedString(const CWordInfo& pron, unsigned type, bool showFirstUpper, bool withBars);
CString GenerateEscapedString(const CString& text, const CPhonemeSet& set, unsigned type, bool showFirstUpper,
                              bool withBars);
CString ConvertEscapedStringToPhonemesWithSyllables(CString escape, const CPhonemeSet& set);
