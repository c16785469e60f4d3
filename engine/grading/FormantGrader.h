// The formant graders: how typical the first three formants of a stretch of frames are for a
// phoneme, as a score from 0 (untypical) to 100. The pronunciation graders score the reference and
// the learner phoneme and take the shortfall of the learner as the formant penalty.
//
// - CFormantGrader (English) averages the formant range database's ratio (FormantRange.h) over the
//   frames and maps the mean through per-phoneme breakpoints.
// - CFormantGraderJP (Japanese) and CFormantGraderTW (Mandarin) count the frames of one model state
//   that fall outside a built-in box of F1, F2 and F3 for (phoneme, state index, enough-phonemes
//   flag); a key without a box scores 100, so both sides agree and no penalty arises.
//
// Frames come from the utterance's analysis (formants in Hz, truncated to integers); frame ranges
// are [first, end) and are cut at the utterance's frame count. Graders hold only constant tables:
// any thread may call them; the database is shared read-only (see GetFormantRange).
#pragma once

#include <string>
#include <vector>

#include "engine/grading/FormantRange.h"
#include "platform/Types.h"

class CUtterance;
class CWaveFrame;

class CFormantGrader {
public:
    static constexpr int kMaxRanges = 30;
    // A row of typical formants: Hz bounds and ratio bounds.
    struct Range {
        char phoneme = 0;
        int f1Low = 0, f1High = 0, f2Low = 0, f2High = 0, f3Low = 0, f3High = 0;
        double f2f1Low = 0, f2f1High = 0, f3f1Low = 0, f3f1High = 0;
    };

    CFormantGrader();

    // The score of `phoneme` over frames [first, end): 0 for an empty stretch.
    double GetPenalty(const CUtterance& utterance, char phoneme, DWORD first, DWORD end) const;
    double GetPenalty(const CWaveFrame* frames, DWORD frameCount, char phoneme, DWORD first, DWORD end) const;
    // The score for a given mean ratio over `frameCount` frames (the breakpoint mapping).
    static int ScoreOfMeanRatio(char phoneme, double mean, DWORD frameCount);

    int GetRangeCount() const { return m_nRanges; }
    const Range* FindRange(char phoneme) const;

    // A rule-based check that no operation of the engine calls: whether the stretch shows one
    // steady F1 line with formants in the phoneme's typical range. Sets `extraPenalty` (for gaps
    // and short lines) and `rangePenalty`; returns min(100, their sum). At most the first 512
    // frames of [first, end) are looked at.
    int GetPenaltyA(const CUtterance& utterance, char previous, char phoneme, char next, DWORD first,
                    DWORD end, int& extraPenalty, int& rangePenalty) const;
    int GetPenaltyA(const CWaveFrame* frames, DWORD frameCount, char previous, char phoneme, char next,
                    DWORD first, DWORD end, int& extraPenalty, int& rangePenalty) const;
    // Steps of the check (f2 holds one value per frame of [first, end)).
    // (threshold - p) x 100 / threshold for p = percent of frames in the typical range, 0 above it.
    int GetRangePenalty(const CWaveFrame* frames, const std::vector<int>& f2, char phoneme, DWORD first,
                        DWORD end, int threshold) const;
    // How far the formants of the second half move away from the first half's for a diphthong;
    // -1 for a phoneme without a rule.
    int GetDiphthongPenalty(const CWaveFrame* frames, const std::vector<int>& f2, char phoneme, DWORD first,
                            DWORD end) const;
    // An F2 track over [first, end) that bridges frames where F2 jumps (taking F3 where it continues).
    static void FindRealF2(const CWaveFrame* frames, DWORD first, DWORD end, std::vector<int>& f2);

    // The process-wide database every English grader reads: built on first use (thread-safe),
    // freed by ReleaseFormantRange in the engine's ordered shutdown and rebuilt on the next use.
    static CFormantRange& GetFormantRange();
    static void ReleaseFormantRange();

private:
    void SetFormantRange(char phoneme, int f1Low, int f1High, int f2Low, int f2High, int f3Low, int f3High,
                         double f2f1Low, double f2f1High, double f3f1Low, double f3f1High);

    Range m_Ranges[kMaxRanges];
    int m_nRanges = 0;
};

// A box of allowed formants for one key (phoneme, state index, enough-phonemes flag). The ratio
// bounds travel with the row and are not used in scoring.
struct CFormantBox {
    char phoneme;
    int state;
    int f1Low, f1High, f2Low, f2High, f3Low, f3High;
    double f2f1Low, f2f1High, f3f1Low, f3f1High;
    bool enoughPhonemes;
};

// Counts the frames of [first, end) outside the box (a frame with truncated F3 of 0 never counts);
// sets `frameCount` to end - first after cutting end at the frames held. -1 when the range is empty.
double FractionOutsideBox(const CFormantBox& box, const CWaveFrame* frames, DWORD frameCount, DWORD first,
                          DWORD end, DWORD& stretchFrames);

// The common part of the Japanese and Mandarin graders: at most N boxes, appended in order (lookup
// takes the first row with the key), and the score of a stretch of an utterance's frames.
template <int N>
class CFormantBoxGrader {
public:
    static constexpr int kMaxRows = N;
    virtual ~CFormantBoxGrader() = default;

    double GetPenalty(const CUtterance& utterance, char phoneme, int state, DWORD first, DWORD end,
                      bool enoughPhonemes) const;
    virtual double GetPenalty(const CWaveFrame* frames, DWORD frameCount, char phoneme, int state, DWORD first,
                              DWORD end, bool enoughPhonemes) const = 0;
    int GetRowCount() const { return m_nRows; }
    const CFormantBox* FindBox(char phoneme, int state, bool enoughPhonemes) const {
        for (int i = 0; i < m_nRows; ++i)
            if (m_Rows[i].phoneme == phoneme && m_Rows[i].state == state &&
                m_Rows[i].enoughPhonemes == enoughPhonemes)
                return &m_Rows[i];
        return nullptr;
    }

protected:
    void SetFormantRange(const CFormantBox& row) { m_Rows[m_nRows++] = row; }

private:
    CFormantBox m_Rows[N];
    int m_nRows = 0;
};

class CFormantGraderJP : public CFormantBoxGrader<40> {
public:
    CFormantGraderJP();
    using CFormantBoxGrader::GetPenalty;
    double GetPenalty(const CWaveFrame* frames, DWORD frameCount, char phoneme, int state, DWORD first,
                      DWORD end, bool enoughPhonemes) const override;
};

class CFormantGraderTW : public CFormantBoxGrader<320> {
public:
    CFormantGraderTW();
    using CFormantBoxGrader::GetPenalty;
    double GetPenalty(const CWaveFrame* frames, DWORD frameCount, char phoneme, int state, DWORD first,
                      DWORD end, bool enoughPhonemes) const override;
    // The deduction weight of a stretch of `stretchFrames` frames of `phoneme`.
    static double DeductionWeight(char phoneme, DWORD stretchFrames, bool enoughPhonemes);
};
