// Free phoneme-loop alignment: the frames decoded through a loop that may visit any phoneme of an
// inventory in any order (optional short pauses between phonemes, optional silences at both ends),
// and a comparison of the recognised vowels with the expected ones. Exported for diagnostics; the
// program does not call it. Runs under the engine lock like every alignment.
#pragma once

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/analysis/Network.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/records/UttViterbiSummary.h"
#include "platform/Array.h"
#include "platform/CString.h"

class CPhonemeFrames {
public:
    CPhonemeFrames() = default;
    CPhonemeFrames(char c, DWORD start, DWORD end) : phoneme(c), startFrame(start), endFrame(end) {}
    virtual ~CPhonemeFrames() = default;

    char phoneme = 0;
    DWORD startFrame = 0;
    DWORD endFrame = 0;  // the frame after the phoneme's last
};

using CPhonemeFramesArray = CArray<CPhonemeFrames, CPhonemeFrames&>;

class CPhonemeNetwork {
public:
    CPhonemeNetwork(const CString& phonemes, const CPhonemeDB& db)
        : m_strPhonemes(phonemes), m_Network(db.GetPhonemeSet(), 500) {}
    virtual ~CPhonemeNetwork() = default;
    CNetwork& GetNetwork() { return m_Network; }
    const CString& GetPhonemes() const { return m_strPhonemes; }

private:
    CString m_strPhonemes;
    CNetwork m_Network;
};

// 0, or -1 (no phoneme once blanks are removed; the frames are not read), -2 (no loop: a phoneme
// without a model), -3 (no token reaches the end), -4 (no path to collect). `out` receives the
// recognised phonemes (the silence phoneme for pauses) with their frames; it grows by 50.
int DoAllPhonemeAlignment(const char* phonemes, CPhonemeDB& db, bool unused, const CWaveFrame* frames,
                          unsigned long numFrames, const CUttViterbiSummary::CFrameViterbiSummary* summaries,
                          CString unusedName, CPhonemeFramesArray& out);
// The recognised phoneme characters in order.
CString ExtractPhonemes(const CPhonemeFramesArray& recognised, CString unused);
// The share of the expected vowels found, in order, among the recognised ones (0 without expected
// vowels); lengthRatio = expected vowels / recognised vowels (0 when none was recognised). The
// strings receive the expected and recognised phonemes without blanks and silences, then their
// vowels.
double ComparePhonemeStringsSimilarity(CString expected, const CPhonemeFramesArray& recognised, const CPhonemeSet& set,
                                       double& lengthRatio, CString& expectedPhonemes, CString& recognisedPhonemes,
                                       CString& expectedVowels, CString& recognisedVowels);
