// CPhonemeLabeling: the labelling of one recording. The phonemes that the
// alignment found (one character each, silence included), the frame at which
// each starts plus the end frame, and the same phonemes grouped into words by
// delimiter characters. Kept with every analysed utterance and in its text
// file.
#pragma once

#include <istream>
#include <ostream>
#include <vector>

#include "platform/CString.h"
#include "platform/Types.h"

class CPhonemeLabeling {
public:
    // The answer for an index or frame that has none.
    static constexpr DWORD kNone = 0xFFFFFFFFu;

    CPhonemeLabeling() = default;
    CPhonemeLabeling(const CPhonemeLabeling&) = default;
    CPhonemeLabeling& operator=(const CPhonemeLabeling&) = default;
    virtual ~CPhonemeLabeling() = default;

    void ClearData();

    // Sets the strings and room for n + 1 start frames (none when phonemes
    // is empty), all 0; the caller fills them through GetPhonemeStartFrames.
    void SetPhonemesAndAllocPhonemeStartFrames(const char* phonemes, const char* words,
                                               const char* delimiters);
    // Sets the strings; with copyFrames the first n + 1 values of frames
    // become the start frames (a shorter vector repeats its last value),
    // without it the labelling has no start frames.
    void SetPhonemesAndPhonemeStartFrames(const char* phonemes, const std::vector<DWORD>& frames,
                                          const char* words, const char* delimiters, bool copyFrames);

    const CString& GetPhonemes() const { return m_Phonemes; }
    const CString& GetWords() const { return m_Words; }
    const CString& GetDelimiters() const { return m_Delimiters; }
    DWORD GetNumPhonemes() const { return static_cast<DWORD>(m_Phonemes.GetLength()); }
    bool HasPhonemeStartFrames() const { return !m_StartFrames.empty(); }
    // The n + 1 start frames, or null when there are none.
    DWORD* GetPhonemeStartFrames() { return m_StartFrames.empty() ? nullptr : m_StartFrames.data(); }

    // Start frame of phoneme i; i = n gives the end frame; kNone beyond it or
    // when there are no start frames.
    DWORD GetPhonemeStartFrame(DWORD i) const;
    // The phoneme that holds the frame; a frame before the first phoneme
    // gives 0, one at or after the end frame the last phoneme; kNone without
    // start frames.
    DWORD FrameIndexToPhonemeIndex(DWORD frame) const;
    // True with the word's phonemes [first, end) when phoneme i lies in a word.
    bool GetWordContainingPhonemeIndex(DWORD i, DWORD& first, DWORD& end) const;
    // Relabels the frames startFrame to endFrame (both included) with one
    // phoneme; a neighbour that is the same phoneme merges with it.
    void UpdateLabeling(char phoneme, DWORD startFrame, DWORD endFrame);

    // The text form; Load gives 0 or -1, Save 0.
    int Load(std::istream& in);
    int Save(std::ostream& out) const;

private:
    bool IsDelimiter(char c) const { return m_Delimiters.Find(c) >= 0; }
    CString RebuildWords(DWORD head, DWORD tail, char phoneme) const;

    CString m_Phonemes;
    std::vector<DWORD> m_StartFrames;  // n + 1 entries, or none
    CString m_Words;
    CString m_Delimiters;
};
