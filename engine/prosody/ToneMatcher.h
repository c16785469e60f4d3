// Matching a Mandarin syllable's pitch segments against the five tone shapes (0 neutral, 1 high
// level, 2 rising, 3 dipping, 4 falling). Each matcher fills the syllable's match record of its
// tone with a score 0..100, a pitch remark (CWordGrade::PitchRemarkType) and a result code
// (0 matched; 1 no fitting segment; 2 no segments; otherwise the test that failed).
//
// Pitch values are the tone records' normalised pitch (0..100 over the speaker's range); shares are
// fractions 0..1; frame counts are end frame minus start frame.
#pragma once

#include "engine/records/ToneInformation.h"

class CWordGrade;

// The tone record of a neighbouring syllable and its distance in frames.
class CNeighborSyllableToneInfo {
public:
    virtual ~CNeighborSyllableToneInfo() = default;
    void SetNoNeighbor() {
        m_pTone = nullptr;
        m_nGapFrames = kNoNeighborGap;
        m_nNumFrames = 0;
    }
    bool HasNeighbor() const { return m_pTone != nullptr; }

    static constexpr long kNoNeighborGap = 10000;
    const CToneInformation* m_pTone = nullptr;
    long m_nGapFrames = kNoNeighborGap;  // signed; 0 inside a word
    long m_nNumFrames = 0;
};

// Four increasing pitch thresholds cutting the pitch scale into five levels 0..4.
class CPitchLevelInspector {
public:
    enum PitchLevel { PL_0 = 0, PL_1, PL_2, PL_3, PL_4 };
    CPitchLevelInspector() { SetDefaultLevels(1); }
    virtual ~CPitchLevelInspector() = default;

    PitchLevel GetPitchLevel(double pitch) const;
    double GetLevelLowerBound(PitchLevel level) const;
    // Unbounded (a very large value) for level 4.
    double GetLevelUpperBound(PitchLevel level) const;

    // 0: 25 35 55 65; 2: 35 45 65 75; 3: 35 55 75 90; any other: 30 40 60 70.
    void SetDefaultLevels(int preset);
    void SetDefaultLowLevels() { SetDefaultLevels(0); }
    void SetDefaultMidLevels() { SetDefaultLevels(1); }
    void SetDefaultMidHighLevels() { SetDefaultLevels(2); }
    void SetDefaultHighLevels() { SetDefaultLevels(3); }
    void SetLevels(double l0, double l1, double l2, double l3);

private:
    double m_dLevels[4] = {30, 40, 60, 70};
};

class CMatchPitchWithTone {
public:
    virtual ~CMatchPitchWithTone() = default;

    // Runs the matchers of tones 0..4 on the learner record. The reference record supplies the
    // teacher's measurements (it may be the learner record itself when a reference is matched alone).
    void MatchPitchWithTargetTone(CToneInformation& learner, int targetTone,
                                  const CPitchLevelInspector& levels, const CToneInformation& reference,
                                  const CNeighborSyllableToneInfo& refLeft,
                                  const CNeighborSyllableToneInfo& refRight,
                                  const CNeighborSyllableToneInfo& left,
                                  const CNeighborSyllableToneInfo& right, CWordGrade* grade);

    // refLeftTone: the reference left neighbour's expected tone, -1 without one.
    void MatchPitchWithTone0(CToneInformation& info, const CToneInformation& reference,
                             const CNeighborSyllableToneInfo& left, int refLeftTone);
    void MatchPitchWithTone1(CToneInformation& info, const CNeighborSyllableToneInfo& left,
                             const CNeighborSyllableToneInfo& right);
    void MatchPitchWithTone2(CToneInformation& info, const CToneInformation& reference,
                             const CNeighborSyllableToneInfo& left, const CNeighborSyllableToneInfo& right);
    void MatchPitchWithTone3(CToneInformation& info, const CToneInformation& reference,
                             const CNeighborSyllableToneInfo& left, const CNeighborSyllableToneInfo& right);
    void MatchPitchWithTone4(CToneInformation& info, const CToneInformation& reference,
                             const CNeighborSyllableToneInfo& right, int refLeftTone);

    // Stores range [first, end), its frames, duration share, start position, start and last pitch.
    static void SetToneSegmentInfo(const CToneInformation& info, CMatchPitchWithToneInfo& match, int first,
                                   int end, int frames);
    static double ComputeDurationPercent(const CToneInformation& info, int first, int end);
    static int GetNumFrames(const CToneInformation& info, int first, int end);
    // Fewer than 5 frames and a duration share below 0.15.
    static bool IsShortSegment(const CToneSegmentInformation& seg);
    // Frame-weighted rising (or falling) share of segments [from, last]; the total is taken one
    // lower when from is 0 and the total is at least 2; 0 without frames.
    static double FramesShare(const CToneInformation& info, int from, bool rising);
};
