// CIntonation: the intonation analysis of one analysed utterance: the stylised log-pitch contour
// (a quadratic spline through pitch targets) from which perceived pitch is taken, its high-pass
// and low-pass parts, the reduced pitch targets and the arrays of the phrase-and-accent model.
// Every CUtterance owns one; the fit itself is `interpolation` (engine/prosody/Interpolation.h).
//
// The object owns all its arrays (allocated by each analysis, freed by the next and by the
// destructor); it is never copied. One thread at a time, under the engine lock.
#pragma once

#include <memory>

#include "engine/frontend/WaveFrame.h"
#include "engine/prosody/Prosody.h"
#include "engine/records/WordAlignInfo.h"

// Fills one record per frame: f0 = the frame's pitch (Hz, 0 unvoiced), voiced 1 or 0,
// amplitude = sqrt(energy x the largest frame energy), weight 1.
void FillProsodyFromWaveFrames(Prosody* prosody, int frameCount, const CWaveFrame* frames);

class CIntonation {
public:
    // Stretches of words closer than this many frames are fitted together.
    static constexpr int kStretchGapFrames = 21;

    CIntonation() = default;
    CIntonation(const CIntonation&) = delete;
    CIntonation& operator=(const CIntonation&) = delete;
    ~CIntonation() { ClearData(); }

    // The whole contour in one fit. The fit's result: 0, or negative when it refused the contour
    // (-6 for 10,000 frames or more).
    int AnalyzeIntonation(Prosody* prosody, int n);
    // Stretch by stretch between pauses of kStretchGapFrames frames or more between the words
    // that have a pronunciation (the first numWords entries of words). Frames outside every
    // stretch keep spline 0. Returns 1 whatever the stretches' fits returned.
    int AnalyzeIntonation(Prosody* prosody, int n, const CWordAlignInfoArray& words, unsigned numWords);

    int GetNFrames() const { return m_nFrames; }
    int GetStretchStart() const { return m_nStretchStart; }
    int GetStretchEnd() const { return m_nStretchEnd; }
    // Per-frame arrays of GetNFrames() values; null before the first analysis.
    const float* GetPitch() const { return m_pPitch.get(); }
    const float* GetQSPPitch() const { return m_pQSPPitch.get(); }  // ln Hz, 0 outside the fit
    const float* GetHighPitch() const { return m_pHighPitch.get(); }
    const float* GetLowPitch() const { return m_pLowPitch.get(); }
    const float* GetEstPitch() const { return m_pEstPitch.get(); }
    const float* GetXRed() const { return m_pXRed.get(); }  // ms
    const float* GetYRed() const { return m_pYRed.get(); }  // Hz
    int GetNCib() const { return m_nCib; }
    const ACCENT* GetAccents() const { return m_pAccents.get(); }
    int GetAccCnt() const { return m_nAccCnt; }
    const float* GetAccCmd() const { return m_pAccCmd.get(); }
    const float* GetAccEst() const { return m_pAccEst.get(); }
    const PHRASE* GetPhrases() const { return m_pPhrases.get(); }
    int GetPhrCnt() const { return m_nPhrCnt; }
    const float* GetPhrCmd() const { return m_pPhrCmd.get(); }
    const float* GetPhrEst() const { return m_pPhrEst.get(); }
    float GetFMin() const { return m_fFMin; }

private:
    void Init(int n);
    void ClearData();
    // One fit of frames [start, start + length) with the given entry and exit (-1: the first
    // and last voiced frame). New accents and phrases follow those already found, up to the
    // arrays' room.
    int Fit(Prosody* prosody, int start, int length, int entry, int exit);

    int m_nFrames = 0;
    int m_nStretchStart = -1;
    int m_nStretchEnd = -1;
    std::unique_ptr<float[]> m_pPitch, m_pQSPPitch, m_pHighPitch, m_pLowPitch, m_pEstPitch, m_pXRed, m_pYRed;
    int m_nCib = 0;
    std::unique_ptr<ACCENT[]> m_pAccents;
    int m_nAccCnt = 0;
    std::unique_ptr<float[]> m_pAccCmd, m_pAccEst;
    std::unique_ptr<PHRASE[]> m_pPhrases;
    int m_nPhrCnt = 0;
    std::unique_ptr<float[]> m_pPhrCmd, m_pPhrEst;
    float m_fFMin = 0.0f;
};
