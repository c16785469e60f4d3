// Statistics records of an alignment's composition, exported for diagnostics: per segment of an
// utterance (and for the whole utterance) the words, vowels and consonants with their HMM states
// and frames, the states that correlate badly with their models and the average correlations;
// per frame a few distance and correlation values. No analysis step fills them.
// Plain value records; one thread at a time.
#pragma once

#include <fstream>

#include "platform/Types.h"

class CWaveFrameInfo {
public:
    CWaveFrameInfo() = default;
    virtual ~CWaveFrameInfo() = default;

    double& GetDistance() { return m_dDistance; }
    double GetDistance() const { return m_dDistance; }
    double& GetCorrelation() { return m_dCorrelation; }
    double GetCorrelation() const { return m_dCorrelation; }
    double& GetSine() { return m_dSine; }
    double GetSine() const { return m_dSine; }
    double& GetCosine() { return m_dCosine; }
    double GetCosine() const { return m_dCosine; }
    double& GetFeatureSum() { return m_dFeatureSum; }
    double GetFeatureSum() const { return m_dFeatureSum; }
    double& GetPitch2() { return m_dPitch2; }
    double GetPitch2() const { return m_dPitch2; }
    // The sum of count values (0 for none or null).
    static double ComputeFeatureSum(const float* features, unsigned count);

private:
    double m_dDistance = 0.0;
    double m_dCorrelation = 0.0;
    double m_dSine = 0.0;
    double m_dCosine = 0.0;
    double m_dFeatureSum = 0.0;
    double m_dPitch2 = 0.0;
};

class CAlignSegmentInfo {
public:
    CAlignSegmentInfo() { Reset(); }
    virtual ~CAlignSegmentInfo() = default;

    void Reset();
    DWORD GetNumWords() const { return m_nWords; }
    DWORD GetNumVowels() const { return m_nVowels; }
    DWORD GetNumConsonants() const { return m_nConsonants; }
    DWORD GetNumVowelPhonemeStates() const { return m_nVowelStates; }
    DWORD GetNumConsonantPhonemeStates() const { return m_nConsonantStates; }
    DWORD GetNumVowelStatesWithBadCorrelation() const { return m_nVowelBad; }
    DWORD GetNumConsonantStatesWithBadCorrelation() const { return m_nConsonantBad; }
    DWORD GetNum3FramePhonemes() const { return m_n3FramePhonemes; }
    DWORD GetNumVowelFrames() const { return m_nVowelFrames; }
    DWORD GetNumConsonantFrames() const { return m_nConsonantFrames; }
    double GetAvgVowelCorrelation() const { return m_dVowelCorrelation; }
    double GetAvgConsonantCorrelation() const { return m_dConsonantCorrelation; }
    double GetRatioOfVowelStatesWithBadCorrelations() const { return m_dVowelBadRatio; }
    double GetRatioOfConsonantStatesWithBadCorrelations() const { return m_dConsonantBadRatio; }

    DWORD GetNumPhonemes() const { return m_nVowels + m_nConsonants; }
    DWORD GetNumPhonemeStates() const { return m_nVowelStates + m_nConsonantStates; }
    DWORD GetNumFrames() const { return m_nVowelFrames + m_nConsonantFrames; }
    DWORD GetNumStatesWithBadCorrelation() const { return m_nVowelBad + m_nConsonantBad; }

    // Two lines of counts, ratios and averages.
    void Write(std::ostream& out) const;

private:
    double m_dStatistics[9];
    bool m_bFlags[8];
    int32_t m_nIndexes[2];
    double m_dScore = -1000.0;
    DWORD m_nWords = 0, m_nVowels = 0, m_nConsonants = 0, m_nVowelStates = 0, m_nConsonantStates = 0;
    DWORD m_nVowelBad = 0, m_nConsonantBad = 0, m_n3FramePhonemes = 0, m_nVowelFrames = 0, m_nConsonantFrames = 0;
    double m_dVowelCorrelation = 0.0, m_dConsonantCorrelation = 0.0, m_dVowelBadRatio = 0.0, m_dConsonantBadRatio = 0.0;
};

class CAlignProcessInfo {
public:
    static constexpr DWORD kMaxSegments = 40;

    CAlignProcessInfo() = default;
    virtual ~CAlignProcessInfo() = default;

    // Resets the utterance record and the segments in use; no segments.
    void Reset();
    CAlignSegmentInfo& GetUtteranceInfo() { return m_Utterance; }
    const CAlignSegmentInfo& GetUtteranceInfo() const { return m_Utterance; }
    // Segment i, i below kMaxSegments (clamped to the last).
    CAlignSegmentInfo& GetSegmentInfo(DWORD i) { return m_Segments[i < kMaxSegments ? i : kMaxSegments - 1]; }
    const CAlignSegmentInfo& GetSegmentInfo(DWORD i) const { return m_Segments[i < kMaxSegments ? i : kMaxSegments - 1]; }
    DWORD GetNumSegments() const { return m_nSegments; }

    // 0, or -1 when the file cannot be made.
    int Write(const char* path) const;
    void Write(std::ostream& out) const;

private:
    CAlignSegmentInfo m_Utterance;
    CAlignSegmentInfo m_Segments[kMaxSegments];
    DWORD m_nSegments = 0;
};
