// CDictionary: the pronouncing dictionary of one language. It loads the two
// dictionary file forms, keeps the words sorted by name, answers sentence
// lookups and adds words to a dictionary file under its lock file.
#pragma once

#include <istream>
#include <ostream>
#include <vector>

#include "engine/Dictionary/Word.h"
#include "engine/Dictionary/WordsLookedup.h"
#include "engine/PhonemeSet/AlphabetPhonemeSets.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/VamloEngine.h"
#include "platform/CString.h"

class CDictionary {
public:
    static constexpr unsigned kMaxHeaderToken = 255;

    CDictionary() = default;
    CDictionary(const CDictionary&) = default;
    CDictionary& operator=(const CDictionary&) = default;
    virtual ~CDictionary() = default;

    void ClearData();

    int LoadFromFile(const char* path);

    const CPhonemeSet* GetPhonemeSet() const { return m_pPhonemeSet ? m_pPhonemeSet : &m_DefaultPhonemeSet; }
    CVamloEngine::LanguageType GetLanguageType() const { return m_Language; }
    int GetVersion() const { return m_nVersion; }
    void SetVersion(int version) { m_nVersion = version; }
    unsigned GetNumWords() const { return static_cast<unsigned>(m_Words.size()); }
    const CWord& GetWord(unsigned i) const { return m_Words.at(i); }
    CWord& GetWord(unsigned i) { return m_Words.at(i); }

    // Turns a sentence into entries of out; wordTexts[i] receives the text of
    // sentence word i for i below maxWordTexts. Returns the number of words.
    unsigned LookupSentence(const char* sentence, CWordsLookedup& out, CString* wordTexts,
                            unsigned maxWordTexts) const;

    // One phoneme string for a lookup result (see the lookup for the joints).
    CString PhonemesToString(const CWordsLookedup& list, const unsigned* selected, const char* wordJoint,
                             const char* unknownText, const char* delimiterText,
                             const char* endOfSentenceText, const char* endOfLineText) const;

    // Adds words (and pronunciations to words it has) in memory; returns the
    // number of words. A pronunciation the files cannot hold is left out, and
    // so is a word left without any. -1, with nothing added, when a name
    // cannot be held (CWord::IsHoldableName of the name it would be stored under).
    int InsertWords(const CWord* words, unsigned n);
    // Adds words to the dictionary file at path under its lock file; the lock,
    // the read and the write go to the file that a symbolic link leads to.
    // -4, before the file is touched, when a name cannot be held.
    static int InsertWords(const char* path, const CWord* words, unsigned n, int versionIncrement);
    int ExportWords(const char* path, int versionIncrement) const;
    // Format 0 writes version-0 records (under a "QDICT 0" header naming the
    // set), any other value a "QDICT" header and version-1 records. -3, with
    // the file untouched, when the form cannot hold every word as it is.
    int WriteToFile(const char* path, int format) const;
    static int MapVersionToFormat(int version) { return version == 0 ? 0 : 1; }

    // Leading white space and punctuation of word skipped; removed gets their byte count.
    static CString RemoveLeadingPunctsFromWord(const CString& word, int& removed);
    static CString RemoveLeadingTrailingPunctsFromWord(const CString& word, int& leading, int& trailingStart);
    static int SkipWhiteSpaces(const char* text, int i, int n);
    static int SkipNonWhiteSpaces(const char* text, int i, int n);
    static int GetPuncts(const char* text, int i, int n);

    // The Japanese counterparts (Shift-JIS blank and punctuation).
    static int SkipWhiteSpaces_JP(const char* text, int i, int n);
    static int GetPuncts_JP(const char* text, int i, int n);
    static CString RemoveLeadingPunctsFromWord_JP(const CString& word, int& removed);
    static CString RemoveLeadingTrailingPunctsFromWord_JP(const CString& word, int& leading,
                                                          int& trailingStart);
    // The end of the Mandarin or Japanese sentence unit that starts at i (i
    // itself when none starts there). Japanese modes: 0 plain, 1 opened by "[",
    // 2 after an escape.
    static int SkipaSingleByteOrTwoByteWordExceptBlank(const char* text, int i, int n);
    static int SkipaSingleByteOrTwoByteWordExceptBlank_JP(const char* text, int i, int n, int mode);

private:
    int LoadFromStream(std::istream& in);
    int LoadWords_v0(std::istream& in, unsigned count);
    int LoadWords_v1(std::istream& in, unsigned count);
    int WriteToStream(std::ostream& out, int format) const;
    int WriteWords_v0(std::ostream& out) const;
    int WriteWords_v1(std::ostream& out) const;

    unsigned LookupSentence_EN(const char* sentence, CWordsLookedup& out, CString* wordTexts,
                               unsigned maxWordTexts) const;
    bool SmartLookupWord_EN(CString word, const CEscapedString& escape, CWordsLookedup& out) const;
    bool LookupWord_EN(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const;
    bool LookupSingleWord(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const;
    bool LookupSingleWordInDictionary(const CString& key, CWordsLookedup& out) const;
    bool LookupWordsWithHyphens(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const;
    bool LookupAbbreviations(const CString& key, CWordsLookedup& out) const;
    bool LookupDigits(const CString& key, CWordsLookedup& out) const;
    bool LookupDigits_EN(const CString& key, CWordsLookedup& out) const;
    bool LookupOneNumber_EN(const CString& digits, CWordsLookedup& out) const;
    bool LookupSingleDigit_EN(char c, CWordsLookedup& out) const;
    bool LookupTwoDigits(char tens, char units, CWordsLookedup& out) const;
    unsigned LookupSentence_TW(const char* sentence, CWordsLookedup& out, CString* wordTexts,
                               unsigned maxWordTexts) const;
    unsigned LookupSentence_JP(const char* sentence, CWordsLookedup& out, CString* wordTexts,
                               unsigned maxWordTexts) const;
    unsigned LookupSentence_TWJP(const char* sentence, CWordsLookedup& out, CString* wordTexts,
                                 unsigned maxWordTexts, bool japanese) const;
    bool SmartLookupWord_TW(CString unit, const CEscapedString& escape, CWordsLookedup& out) const;
    bool SmartLookupWord_JP(CString unit, const CEscapedString& escape, CWordsLookedup& out) const;
    bool SmartLookupWord_TWJP(const CString& unit, const CEscapedString& escape, CWordsLookedup& out,
                              bool japanese) const;
    bool LookupWord_TW(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const;
    bool LookupWord_JP(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const;
    bool LookupTwoBytePhrase(const char* key, CWordsLookedup& out, bool& endsWithPunct) const;
    // The end of the Japanese unit that starts at k and that the scanner ends at e: e, unless the
    // run of two-byte characters from k holds a character that is no word alone; then the end of
    // the longest word that the run starts with (and its punctuation), when longer than one
    // character.
    int WordUnitEnd_JP(const char* s, int k, int e, int n) const;
    bool LookupDigits_TW(const CString& key, CWordsLookedup& out) const;
    bool LookupDigits_JP(const CString& key, CWordsLookedup& out) const;
    bool LookupOneNumber_TW(const CString& digits, CWordsLookedup& out) const;
    bool LookupSingleDigit_TW(char c, CWordsLookedup& out) const;
    const CWord* FindWord(const char* name) const;
    const CWord* FindWordForLookup(const CString& key) const;

    int m_nVersion = 0;
    std::vector<CWord> m_Words;
    const CPhonemeSet* m_pPhonemeSet = nullptr;
    CVamloEngine::LanguageType m_Language = CVamloEngine::LANG_UNKNOWN;

    static const CPhonemeSetQEP m_DefaultPhonemeSet;
};

// The lock file of a dictionary being rewritten ("<path>.lock"). Holding it
// keeps every other writer (thread or process) out until Unlock.
class CDictionaryFileLockExclusive {
public:
    CDictionaryFileLockExclusive() = default;
    CDictionaryFileLockExclusive(const CDictionaryFileLockExclusive&) = delete;
    CDictionaryFileLockExclusive& operator=(const CDictionaryFileLockExclusive&) = delete;
    virtual ~CDictionaryFileLockExclusive();

    // Waits (up to kWaitSeconds) for other holders; true when the lock is held.
    bool Lock(CString path);
    bool Unlock();
    bool IsLocked() const { return m_fd >= 0; }
    static CString GetLockFileName(CString path);

    static constexpr int kWaitSeconds = 60;

private:
    int m_fd = -1;
    CString m_strLockPath;
};
