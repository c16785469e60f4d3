// The tone analysis of Mandarin syllables. Each word-alignment record of a Mandarin utterance keeps
// one CToneInformation per syllable: the syllable's frame range, the pitch segments of its final
// (CToneSegmentInformation, each over a CToneSegmentRange), the duration ratios of its word to the
// neighbouring words, the expected tone, and five tone-match records (tones 0 to 4) that the tone
// grader fills. The recogniser (ToneRecog.h) fills ranges, segments and ratios.
//
// Pitch values are the frames' tone pitch (unsigned, 0 = unvoiced); frame numbers index the
// utterance's frames and a range's end is exclusive. Value records: copies are deep. The text
// dumps write through the stream they are given (the path forms through a classic-locale stream).
#pragma once

#include <cstdint>
#include <fstream>
#include <ostream>
#include <vector>

#include "engine/frontend/WaveFrame.h"
#include "platform/CString.h"
#include "platform/Types.h"

struct CToneSegmentRange {
    CToneSegmentRange() = default;
    CToneSegmentRange(std::uint32_t start, std::uint32_t end) : m_nStart(start), m_nEnd(end) {}

    // Start and end only; the rule is not compared.
    bool operator==(const CToneSegmentRange& other) const {
        return m_nStart == other.m_nStart && m_nEnd == other.m_nEnd;
    }
    void Append(const CToneSegmentRange& other) { m_nEnd = other.m_nEnd; }
    std::uint32_t GetNumFrames() const { return m_nEnd - m_nStart; }
    std::uint32_t GetStart() const { return m_nStart; }
    void SetStart(std::uint32_t v) { m_nStart = v; }
    std::uint32_t GetEnd() const { return m_nEnd; }
    void SetEnd(std::uint32_t v) { m_nEnd = v; }
    // 0: the piece ended with its voiced stretch; else the split rule (5 .. 30) that ended it.
    int GetSegmentationRule() const { return m_nRule; }
    void SetSegmentationRule(int v) { m_nRule = v; }

    std::uint32_t m_nStart = 0;
    std::uint32_t m_nEnd = 0;
    int m_nRule = 0;
};

class CToneSegmentRangeVector : public std::vector<CToneSegmentRange> {
public:
    using std::vector<CToneSegmentRange>::vector;
    int GetNumSegments() const { return static_cast<int>(size()); }
    // Last end minus first start; 0 when empty.
    std::uint32_t GetTotalNumFrames() const { return empty() ? 0 : back().m_nEnd - front().m_nStart; }
    // Element i-1 takes element i's end and i is erased; false for i = 0 or past the elements.
    bool MergeWithPrevSegment(int i);
    bool operator==(const CToneSegmentRangeVector& other) const;
};

// A voiced stretch of a syllable's pitch breaks into pieces where the pitch steps by more than
// this between two frames: the voice cannot move that far that fast.
inline constexpr int kToneBreakStep = 15;
// The Mandarin pitch normalisation puts the speaker's robust lowest pitch at this tone pitch (and the
// highest at 100 above it): the bottom of the voice.
inline constexpr int kToneRangeBottom = 20;
// Two syllables at most this many frames apart are said together.
inline constexpr int kToneSaidTogetherFrames = 20;

// One continuous pitch piece of a syllable final.
class CToneSegmentInformation {
public:
    CToneSegmentInformation() = default;
    CToneSegmentInformation(const CToneSegmentInformation&) = default;
    CToneSegmentInformation& operator=(const CToneSegmentInformation&) = default;
    virtual ~CToneSegmentInformation() = default;

    // Fills the piece from the tone pitch of frames [range start, range end); numFinalFrames is the
    // final's voiced length and finalStart its first voiced frame. An empty range gives zeros.
    void ComputeInformation(const CWaveFrame* frames, const CToneSegmentRange& range, unsigned long numFinalFrames,
                            unsigned long finalStart);
    // The prefix, the average pitch and, each after the separator: slope, start, end, frames, rule,
    // start and last pitch, duration, rising, falling and flat shares, start position; a line end.
    void WriteToFile(std::ostream& out, const CString& prefix, const CString& separator) const;

    double GetAvgPitch() const { return m_dAvgPitch; }
    double GetAvgSlope() const { return m_dAvgSlope; }  // pitch units per frame
    const CToneSegmentRange& GetSegmentRange() const { return m_Range; }
    CToneSegmentRange& GetSegmentRange() { return m_Range; }
    std::uint32_t GetSegmentStartFrame() const { return m_Range.m_nStart; }
    std::uint32_t GetSegmentEndFrame() const { return m_Range.m_nEnd; }
    std::uint32_t GetNumFrames() const { return m_Range.GetNumFrames(); }
    unsigned GetStartPitch() const { return m_nStartPitch; }
    unsigned GetLastPitch() const { return m_nLastPitch; }
    double GetRisingPercentage() const { return m_dRising; }
    void SetRisingPercentage(double v) { m_dRising = v; }
    double GetFallingPercentage() const { return m_dFalling; }
    void SetFallingPercentage(double v) { m_dFalling = v; }
    double GetFlatPercentage() const { return m_dFlat; }
    void SetFlatPercentage(double v) { m_dFlat = v; }
    double GetDurationPercentage() const { return m_dDuration; }
    void SetDurationPercentage(double v) { m_dDuration = v; }
    double GetStartPosPercent() const { return m_dStartPos; }
    void SetStartPosPercent(double v) { m_dStartPos = v; }

private:
    // Start and last pitch, averages and step shares of a non-empty range.
    void ComputePitchValues(const CWaveFrame* frames);

    double m_dAvgPitch = 0.0;
    double m_dAvgSlope = 0.0;
    CToneSegmentRange m_Range;
    unsigned m_nStartPitch = 0;
    unsigned m_nLastPitch = 0;
    double m_dRising = 0.0;
    double m_dFalling = 0.0;
    double m_dFlat = 0.0;
    double m_dDuration = -1.0;
    double m_dStartPos = -1.0;
};

// The match of a syllable's pitch against one tone class; the tone grader fills it.
class CMatchPitchWithToneInfo {
public:
    virtual ~CMatchPitchWithToneInfo() = default;
    // Back to the defaults (each derived record resets its own fields too).
    virtual void Reset();
    // One diagnostic line: the base values, then the record's labelled groups.
    virtual void WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const = 0;
    void SetSegmentRange(int first, int end) {
        m_nFirstGoodSegment = first;
        m_nEndGoodSegment = end;
    }

    int m_nFirstGoodSegment = -1;
    int m_nEndGoodSegment = -1;  // exclusive
    int m_nReason = 3;           // 0 when the shape matched
    int m_nScore = 0;            // 0..100
    int m_nRemark = 0;           // a CWordGrade::PitchRemarkType
    double m_dStartPosPercent = -1.0;
    int m_nNumFrames = 0;
    double m_dDurationPercent = 0.0;
    bool m_bRelaxed = false;
    int m_nStartPitch = -1;
    int m_nLastPitch = -1;

protected:
    void WriteBase(std::ostream& out, const CString& prefix, const CString& separator) const;
};

class CMatchPitchWithTone0Info : public CMatchPitchWithToneInfo {
public:
    void Reset() override { *this = CMatchPitchWithTone0Info(); }
    void WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const override;

    double m_dAvgSlope = 1000.0;
    double m_dAvgPitch = 1000.0;
    int m_nPrevWordGoodSegLastPitch = -1;
    int m_nPrevWordTone = -1;
    double m_dTeacherAvgSlope = 1000.0;
};

class CMatchPitchWithTone1Info : public CMatchPitchWithToneInfo {
public:
    void Reset() override { *this = CMatchPitchWithTone1Info(); }
    void WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const override;

    double m_dHighFramesPcnt = -1.0;
    double m_dSlope = 1000.0;
    double m_dRise = 1000.0;
    double m_dFall = 1000.0;
    double m_dFlat = 1000.0;
    int m_nHighPitchSegBack = -1;
    int m_nHighPitchBack = -1;
    int m_nHighPitchSegFwd = -1;
    int m_nHighPitchFwd = -1;
    double m_dLongSharpDropSegDur = -1.0;
    double m_dLongSharpRiseSegDur = -1.0;
    int m_nLongSharpDropSegNumFrames = -1;
    int m_nLongSharpRiseSegNumFrames = -1;
};

class CMatchPitchWithTone2Info : public CMatchPitchWithToneInfo {
public:
    void Reset() override { *this = CMatchPitchWithTone2Info(); }
    void WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const override;

    int m_nSegWithLowPtBack = -1;
    double m_dRisingFramesPcnt = -1.0;
    double m_dFallingFramesFwdPcnt = -1.0;
    int m_nGoodRightToNotGoodLeftPitch = 1000;
    int m_nGoodRightToGoodLeftPitch = 1000;
};

class CMatchPitchWithTone3Info : public CMatchPitchWithToneInfo {
public:
    void Reset() override { *this = CMatchPitchWithTone3Info(); }
    void WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const override;

    double m_dLowFramesPcnt = -1.0;
    CString m_strPattern;
    int m_nFallEnd = -1;
    int m_nRiseEnd = -1;
    int m_nNumFallFrames = 0;
    int m_nNumRiseFrames = 0;
    int m_nNumFramesFwd = 0;
    int m_nMaxGoodSegPitch = -1;
    int m_nMinGoodSegPitch = -1;
    double m_dAvgGoodSegPitch = -1.0;
    int m_nPitchDrop = 1000;
    double m_dAvgSlopeBack = 1000.0;
    double m_dGoodFallSegRightLeftSlopeDiff = 1000.0;
    double m_dGoodFallSegFlatDurPcnt = 1000.0;
    double m_dGoodSegStartSlope = 1000.0;
};

class CMatchPitchWithTone4Info : public CMatchPitchWithToneInfo {
public:
    void Reset() override { *this = CMatchPitchWithTone4Info(); }
    void WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const override;

    int m_nFlatSegFwd = -1;
    double m_dFallFramesPcnt = -1.0;
    double m_dRisingFramesPcnt = -1.0;
    double m_dFramesAboveMedianPcnt = -1.0;
    int m_nAC = 1000, m_nBC = 1000, m_nBCpcnt = 1000;
    double m_dDC = 1000.0;
    int m_nBE = 1000, m_nEC = 1000;
    double m_dBEpcnt = 1000.0, m_dECpcnt = 1000.0, m_dFallAgain = 1000.0;
    double m_dTwoSegSlope1 = 1000.0, m_dTwoSegSlope2 = 1000.0;
    int m_nTwoSegNumFrames1 = -1, m_nTwoSegNumFrames2 = -1;
    double m_dFallToRiseRatio = -1.0;
};

// The tone analysis of one syllable.
class CToneInformation {
public:
    CToneInformation() = default;
    CToneInformation(const CToneInformation&) = default;
    CToneInformation& operator=(const CToneInformation&) = default;
    virtual ~CToneInformation() = default;

    // Voiced length of the final, first to last voiced frame.
    std::uint32_t GetNumFinalFrames() const { return m_nNumFinalFrames; }
    void SetNumFinalFrames(std::uint32_t v) { m_nNumFinalFrames = v; }
    std::uint32_t GetSylStartFrame() const { return m_nSylStartFrame; }
    void SetSylStartFrame(std::uint32_t v) { m_nSylStartFrame = v; }
    std::uint32_t GetSylEndFrame() const { return m_nSylEndFrame; }
    void SetSylEndFrame(std::uint32_t v) { m_nSylEndFrame = v; }
    std::uint32_t GetNumSylFrames() const { return m_nSylEndFrame - m_nSylStartFrame; }
    // Where the alignment starts the final; the tone's pieces may start earlier, in the voiced
    // onset that the recognition takes in (0: the pieces start in the final).
    std::uint32_t GetAlignedFinalStartFrame() const { return m_nAlignedFinalStartFrame; }
    void SetAlignedFinalStartFrame(std::uint32_t v) { m_nAlignedFinalStartFrame = v; }
    double GetCurToPrevDurRatio() const { return m_dCurToPrevDurRatio; }
    void SetCurToPrevDurRatio(double v) { m_dCurToPrevDurRatio = v; }
    double GetCurToNextDurRatio() const { return m_dCurToNextDurRatio; }
    void SetCurToNextDurRatio(double v) { m_dCurToNextDurRatio = v; }

    int GetNumSegments() const { return static_cast<int>(m_Segments.size()); }
    const CToneSegmentInformation& GetSegmentInfo(int i) const { return m_Segments.at(static_cast<std::size_t>(i)); }
    CToneSegmentInformation& GetSegmentInfo(int i) { return m_Segments.at(static_cast<std::size_t>(i)); }
    const std::vector<CToneSegmentInformation>& GetSegmentInfoVector() const { return m_Segments; }
    std::vector<CToneSegmentInformation>& GetSegmentInfoVector() { return m_Segments; }

    // The tone 0-4 the syllable should carry in context; -1 until the tone rules set it.
    int GetExpectedTone() const { return m_nExpectedTone; }
    void SetExpectedTone(int tone) { m_nExpectedTone = tone; }

    CMatchPitchWithTone0Info& GetMatchTone0Info() { return m_Tone0; }
    const CMatchPitchWithTone0Info& GetMatchTone0Info() const { return m_Tone0; }
    CMatchPitchWithTone1Info& GetMatchTone1Info() { return m_Tone1; }
    const CMatchPitchWithTone1Info& GetMatchTone1Info() const { return m_Tone1; }
    CMatchPitchWithTone2Info& GetMatchTone2Info() { return m_Tone2; }
    const CMatchPitchWithTone2Info& GetMatchTone2Info() const { return m_Tone2; }
    CMatchPitchWithTone3Info& GetMatchTone3Info() { return m_Tone3; }
    const CMatchPitchWithTone3Info& GetMatchTone3Info() const { return m_Tone3; }
    CMatchPitchWithTone4Info& GetMatchTone4Info() { return m_Tone4; }
    const CMatchPitchWithTone4Info& GetMatchTone4Info() const { return m_Tone4; }
    // The record of tone 0-4; null for any other value.
    CMatchPitchWithToneInfo* GetMatchToneInfo(int tone);
    const CMatchPitchWithToneInfo* GetMatchToneInfo(int tone) const;

    // "WORD=" word, then TAB-separated: syllable, segments, syllable frames, the two ratios and the
    // expected tone; then one segment line per segment (no prefix, TAB separators).
    void WriteToFile(std::ostream& out, const CString& word, const CString& syllable) const;
    // The same into a new file (truncated); 0, or -1 when it cannot be opened.
    int WriteToFile(const CString& path, const CString& word, const CString& syllable) const;
    // The segment lines only.
    void WriteAllSegmentsToFile(std::ostream& out, const CString& prefix, const CString& separator) const;

private:
    std::uint32_t m_nNumFinalFrames = 0;
    std::uint32_t m_nSylStartFrame = 0;
    std::uint32_t m_nSylEndFrame = 0;
    std::uint32_t m_nAlignedFinalStartFrame = 0;
    double m_dCurToPrevDurRatio = -1.0;
    double m_dCurToNextDurRatio = -1.0;
    std::vector<CToneSegmentInformation> m_Segments;
    int m_nExpectedTone = -1;
    CMatchPitchWithTone0Info m_Tone0;
    CMatchPitchWithTone1Info m_Tone1;
    CMatchPitchWithTone2Info m_Tone2;
    CMatchPitchWithTone3Info m_Tone3;
    CMatchPitchWithTone4Info m_Tone4;
};
