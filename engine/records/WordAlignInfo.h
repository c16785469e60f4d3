// The word-alignment work records of an analysed utterance: one CWordAlignInfo per entry of the
// sentence lookup (which pronunciation the alignment chose, the model of each phoneme, the start
// frame of every model state, the stress of its syllables), gathered in a CWordAlignInfoArray
// that the utterance owns.
//
// The records point at dictionary words and database models they do not own: the dictionary and
// the database must outlive them. Frame indexes are DWORD; kUnsetFrame (all bits set) marks a
// start frame the alignment has not set. A record is used by one thread at a time, under the
// engine lock (engine/VessaEngine.h).
#pragma once

#include <fstream>
#include <vector>

#include "engine/Dictionary/Word.h"
#include "engine/Dictionary/WordsLookedup.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/HMMDef.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/records/ToneInformation.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CWordAlignInfo {
public:
    static constexpr DWORD kUnsetFrame = 0xFFFFFFFFu;

    CWordAlignInfo() = default;
    // A full copy, start frames and stress included (the array's deep copy).
    CWordAlignInfo(const CWordAlignInfo&) = default;
    // As Init (source) plus the tone records; the target keeps its contents when the source has no
    // pronunciation.
    CWordAlignInfo& operator=(const CWordAlignInfo& source);
    virtual ~CWordAlignInfo() = default;

    // Phonemes of pronunciation `pronunciation` (none when it is negative or the word is null);
    // no models; phoneme i starts at state i x statesPerPhoneme; every start frame unset; one
    // word-stress flag per syllable, all false.
    void Init(const CWord* word, int pronunciation, int statesPerPhoneme, bool showFirstUpper, int escapedType);
    // The same, with each phoneme's model looked up in the database (in context) and the start
    // states following the models' emitting states (a phoneme without a model has none).
    void Init(const CWord* word, int pronunciation, const CPhonemeDB& db, bool showFirstUpper, int escapedType);
    // Word, pronunciation, phonemes, models and start states of the source; start frames unset,
    // stress flags false.
    void Init(const CWordAlignInfo& source);

    const CWord* GetWord() const { return m_pWord; }
    void SetWord(const CWord* word) { m_pWord = word; }
    const CString& GetPhonemes() const { return m_Phonemes; }
    DWORD GetNumPhonemes() const { return static_cast<DWORD>(m_Phonemes.GetLength()); }
    int GetPronunciationSelected() const { return m_nPronunciationSelected; }
    void SetPronunciationSelected(int pronunciation) { m_nPronunciationSelected = pronunciation; }
    // An entry with a selected pronunciation is an actual word of the alignment.
    bool IsActualWord() const { return m_nPronunciationSelected >= 0; }

    // Null for an index past the phonemes.
    const CHMMDef* GetHMMDef(DWORD i) const { return i < m_HMMDefs.size() ? m_HMMDefs[i] : nullptr; }
    void SetHMMDef(DWORD i, const CHMMDef* def);
    // Index of phoneme i's first state; i = phonemes gives the number of states.
    int GetHMMStartState(DWORD i) const;
    // Running sums of the states per phoneme (count of them) give the start states.
    void SetHMMStartStates(const unsigned* statesPerPhoneme, unsigned count);
    int GetNumStates() const { return m_nNumStates; }

    // Start frame of state i (states + 1 entries: the last is the word's end frame); kUnsetFrame
    // for an index past them.
    DWORD GetStateStartFrame(DWORD i) const;
    DWORD& GetStateStartFrame(DWORD i) { return m_StateStartFrames.at(i); }
    void SetStateStartFrame(DWORD i, DWORD frame);
    DWORD GetWordStartFrame() const { return GetStateStartFrame(0); }
    DWORD GetWordEndFrame() const { return GetStateStartFrame(static_cast<DWORD>(m_nNumStates)); }
    // Start frame of phoneme i's first state (i = phonemes: the end frame).
    DWORD GetPhonemeStartFrame(DWORD i) const;
    DWORD GetNumPhonemeFrames(DWORD i) const { return GetPhonemeStartFrame(i + 1) - GetPhonemeStartFrame(i); }

    double GetMaxPronunciationRange() const { return m_dMaxPronunciationRange; }
    // With onlyLower the value is kept only when it is below the current one.
    void SetMaxPronunciationRange(double value, bool onlyLower);
    bool ShowFirstPhonemeInUpperCase() const { return m_bShowFirstUpper; }
    void SetShowFirstPhonemeInUpperCase(bool show) { m_bShowFirstUpper = show; }
    int GetEscapedType() const { return m_nEscapedType; }
    void SetEscapedType(int type) { m_nEscapedType = type; }

    // The selected pronunciation, or null.
    const CWordInfo* GetSelectedWordInfo() const;
    // Syllables of the selected pronunciation; 0 without word or pronunciation.
    unsigned GetNumSyllables() const;
    // Start frame of syllable s's first phoneme; s at or past the syllable count gives the word's
    // end frame; 0 without word, pronunciation, syllables or start frames.
    DWORD GetSyllableStartFrame(unsigned s) const;
    // Frames of the vowel phonemes and of the others.
    void GetNumFrames(const CPhonemeSet& set, DWORD& vowelFrames, DWORD& consonantFrames) const;

    // One flag per syllable of the selected pronunciation.
    const std::vector<bool>& GetWordStress() const { return m_WordStress; }
    // Syllable s is stressed when its mean of pitch (frames [start(s), start(s+1))) over the
    // word's mean exceeds 1.2. pitch has frameCount values; frames past them count as absent.
    void SetWordStress(const double* pitch, DWORD frameCount);

    // Mandarin: one tone record per syllable, filled by the tone recogniser (none after Init).
    std::vector<CToneInformation>& GetWordToneInfo() { return m_ToneInfo; }
    const std::vector<CToneInformation>& GetWordToneInfo() const { return m_ToneInfo; }

    // One line "word=..." and one "state start frame=..." (see the array's dump).
    void WriteToFile(std::fstream& out) const;
    // Each tone record's syllable block, with the word's text and the syllable's phonemes;
    // nothing for an entry without word or pronunciation.
    void WriteWordToneInfoToFile(std::ostream& out) const;

private:
    void Reset(const CWord* word, int pronunciation, bool showFirstUpper, int escapedType);

    const CWord* m_pWord = nullptr;
    CString m_Phonemes;
    int m_nPronunciationSelected = -1;
    std::vector<const CHMMDef*> m_HMMDefs;  // one per phoneme
    std::vector<int> m_HMMStartStates;      // phonemes + 1
    int m_nNumStates = 0;
    int m_nReservedStates = 0;
    std::vector<DWORD> m_StateStartFrames;  // states + 1
    double m_dMaxPronunciationRange = 1.0;
    bool m_bShowFirstUpper = false;
    int m_nEscapedType = 0;
    std::vector<bool> m_WordStress;  // one per syllable
    std::vector<CToneInformation> m_ToneInfo;
};

class CWordAlignInfoArray {
public:
    CWordAlignInfoArray() = default;
    CWordAlignInfoArray(const CWordAlignInfoArray& other) { *this = other; }
    // Deep: every record is copied whole.
    CWordAlignInfoArray& operator=(const CWordAlignInfoArray& other);
    virtual ~CWordAlignInfoArray() = default;

    CWordAlignInfo& operator[](DWORD i) { return m_Entries.at(i); }
    const CWordAlignInfo& operator[](DWORD i) const { return m_Entries.at(i); }
    DWORD GetNumWordAlignInfo() const { return static_cast<DWORD>(m_Entries.size()); }
    // n fresh records and n cleared stress flags.
    void SetNumWordAlignInfo(DWORD n);

    // One record per lookup entry: known words get their word and pronunciation -1, every entry
    // its escape type and display flag; silence count and sum 0; stress flags false.
    void Init(const CWordsLookedup& lookup);
    // One record per reference entry; entries with a pronunciation are copied with
    // CWordAlignInfo::Init (source); silence count and sum 0; stress flags false.
    void Init(const CWordAlignInfoArray& reference);

    DWORD GetNumPhonemes() const { return m_nNumPhonemes; }
    DWORD GetNumActualWords() const { return m_nNumActualWords; }
    // Sets the number of actual words and of their phonemes from the entries.
    void CountActualWordsAndPhonemes();
    DWORD GetNumSilenceFrames() const { return m_nNumSilenceFrames; }
    void SetNumSilenceFrames(DWORD n) { m_nNumSilenceFrames = n; }
    float GetSilenceFrameNormalizedEnergySum() const { return m_fSilenceEnergySum; }
    void SetSilenceFrameNormalizedEnergySum(float sum) { m_fSilenceEnergySum = sum; }
    // Sum / count; 0 without silence frames.
    float GetAvgSilenceFrameNormalizedEnergy() const;

    void SetMaxPronunciationRange(double value, bool onlyLower);
    // Over entries first .. last (both included, bounded by the entries).
    void SetMaxPronunciationRange(DWORD first, DWORD last, double value, bool onlyLower);
    // Smallest over all entries; 100000.0 without entries.
    double GetMinOfMaxPronunciationRange() const;
    DWORD GetTotalNumSyllables() const;
    // The actual words' phonemes; withPauses puts `pause` before a word that starts after the
    // previous word's end (the first word: after frame 0).
    CString GetPhonemes(bool withPauses, char pause) const;

    // After the back-trace: words the path skipped get pronunciation 0 and their models,
    // phonemes without a model get one, and every unset start frame takes the next set one.
    void SetStartFramesOfSkippedPhonemes(const CPhonemeDB& db);

    const std::vector<bool>& GetSentenceStress() const { return m_SentenceStress; }
    // An actual word whose mean pitch over the mean of all actual words' frames exceeds 1.2 is
    // stressed. pitch has frameCount values.
    void SetSentenceStress(const double* pitch, DWORD frameCount);

    // "CWordAlignInfoArray has n elements" and every entry; negative when the file cannot be made.
    int WriteToFile(const char* path) const;
    // Every entry's tone blocks in order, no header; the path form gives 0, or -1 when the file
    // cannot be made.
    void WriteWordToneInfoToFile(std::ostream& out) const;
    int WriteWordToneInfoToFile(const char* path) const;

private:
    std::vector<CWordAlignInfo> m_Entries;
    DWORD m_nNumPhonemes = 0;
    DWORD m_nNumActualWords = 0;
    DWORD m_nNumSilenceFrames = 0;
    float m_fSilenceEnergySum = 0.0f;
    std::vector<bool> m_SentenceStress;  // one per entry
};
