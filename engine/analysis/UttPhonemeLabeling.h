// CUttPhonemeLabeling: a stand-alone labelling of one recording (phonemes, one character each,
// with their start frames; a comment, the sentence, the frame definition and the versions of the
// engine, model database and dictionary), written to and read from a small ".plb" text file. The
// files are diagnostic output: the analysis never reads them back.
//
// The record owns its arrays. Files are written and read in the classic locale; readers accept
// CRLF and bound every count before it sizes anything. One thread at a time.
#pragma once

#include <istream>
#include <ostream>
#include <vector>

#include "engine/frontend/WaveFrame.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CUttPhonemeLabeling {
public:
    // A file announcing more phonemes than this is refused.
    static constexpr DWORD kMaxPhonemes = 1000000;

    CUttPhonemeLabeling() = default;
    virtual ~CUttPhonemeLabeling() = default;

    static const char* GetFileExtension() { return "plb"; }

    const CString& GetPhonemes() const { return m_Phonemes; }
    DWORD GetNumPhonemes() const { return static_cast<DWORD>(m_Phonemes.GetLength()); }
    // Replaces the phonemes: with start frames, phonemes + 1 of them are taken; without, all 0.
    // False when the phoneme string is too long.
    bool SetPhonemes(const char* phonemes, const DWORD* startFrames);
    // 0 when i exceeds the number of phonemes.
    DWORD GetPhonemeStartFrame(DWORD i) const { return i < m_StartFrames.size() ? m_StartFrames[i] : 0; }
    // False when i exceeds the number of phonemes or frame lies below phoneme i - 1's start.
    bool SetPhonemeStartFrame(DWORD i, DWORD frame);
    const CString& GetComment() const { return m_Comment; }
    void SetComment(const CString& comment) { m_Comment = comment; }
    const CString& GetSentence() const { return m_Sentence; }
    void SetSentence(const CString& sentence) { m_Sentence = sentence; }
    const CWaveFrameDef& GetWaveFrameDef() const { return m_WaveFrameDef; }
    void SetWaveFrameDef(const CWaveFrameDef& def) { m_WaveFrameDef = def; }
    DWORD GetORNUVersion() const { return m_dwEngineVersion; }
    void SetORNUVersion(DWORD v) { m_dwEngineVersion = v; }
    DWORD GetPhonemeDBVersion() const { return m_dwDatabaseVersion; }
    void SetPhonemeDBVersion(DWORD v) { m_dwDatabaseVersion = v; }
    DWORD GetDictionaryVersion() const { return m_dwDictionaryVersion; }
    void SetDictionaryVersion(DWORD v) { m_dwDictionaryVersion = v; }

    // 0, or -1 (null path, file cannot be made or written).
    int WriteToFile(const char* path) const;
    int WriteToFile(std::ostream& out) const;
    // 0, or -1 (null path, unreadable, a comment holding a zero byte), -2 (versions line), -3
    // ("WaveFrameDef=" line), -4 (sentence line unreadable or holding a zero byte, "Phonemes="
    // missing), -5 ("StartFrames=" missing, too few or out-of-range
    // start frames, or the last differs from the total), -10 (too many phonemes). A failed read
    // leaves the record unchanged.
    int LoadFromFile(const char* path);
    int LoadFromFile(std::istream& in);

private:
    CString m_Phonemes;
    std::vector<DWORD> m_StartFrames{0};  // phonemes + 1
    CString m_Comment;
    CString m_Sentence;
    CWaveFrameDef m_WaveFrameDef;
    DWORD m_dwEngineVersion = 0;
    DWORD m_dwDatabaseVersion = 0;
    DWORD m_dwDictionaryVersion = 0;
};
