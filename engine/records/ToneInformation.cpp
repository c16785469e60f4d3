/*
 * Computes the pitch statistics of a syllable's pieces and writes them, together with the
 * tone-match records, as separated text lines. ComputeInformation turns a frame range into
 * averages, step shares and a position within the final, so it has to run before a piece's line
 * means anything. CToneInformation holds the pieces and the five match records, hands out a record
 * by tone number and dumps the syllable line followed by its pieces. The match records do no
 * matching here: their WriteValues put the shared columns first through WriteBase, add labelled
 * groups through CGroupWriter and end the line.
 */
#include "engine/records/ToneInformation.h"

#include <locale>

namespace {

// The separator, then each value after its own separator.
class CGroupWriter {
public:
    // Both arguments are held by reference, so the stream and the separator must outlive the
    // writer.
    CGroupWriter(std::ostream& out, const CString& separator) : m_out(out), m_sep(separator) {}
    // A label takes a column of its own: with a TAB separator, Label("X=") << 5 gives TAB, "X=",
    // TAB, 5.
    CGroupWriter& Label(const char* label) {
        m_out << m_sep << label;
        return *this;
    }
    template <typename T>
    CGroupWriter& operator<<(const T& value) {
        m_out << m_sep << value;
        return *this;
    }

private:
    std::ostream& m_out;
    const CString& m_sep;
};

// A pitch difference relative to its base pitch; -1 (both) when the base is below 1.
void WriteRelative(CGroupWriter& group, int high, int base) {
    // Both branches write two columns, so later columns keep their place. High 130 over base 100
    // gives 30 and 0.3, a fraction even where the label shows a percent sign.
    if (base < 1)
        group << -1 << -1;
    else
        group << high - base << static_cast<double>(high - base) / base;
}

}  // namespace

// Ranges [10,20) and [20,35) merged at i = 1 leave [10,35). The surviving element keeps its own
// start and rule, and any gap between the two is absorbed.
bool CToneSegmentRangeVector::MergeWithPrevSegment(int i) {
    if (i <= 0 || i >= GetNumSegments()) return false;
    (*this)[static_cast<std::size_t>(i) - 1].m_nEnd = (*this)[static_cast<std::size_t>(i)].m_nEnd;
    // The end has to be copied before this, because erasing moves the following elements down into
    // place i.
    erase(begin() + i);
    return true;
}

bool CToneSegmentRangeVector::operator==(const CToneSegmentRangeVector& other) const {
    // Equal sizes make other[i] valid for the whole loop below.
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (!((*this)[i] == other[i])) return false;
    return true;
}

void CToneSegmentInformation::ComputeInformation(const CWaveFrame* frames, const CToneSegmentRange& range,
                                                 unsigned long numFinalFrames, unsigned long finalStart) {
    *this = CToneSegmentInformation();
    // ComputePitchValues reads m_Range, so it is set first. The reset above has already run by
    // now, so range must not refer to this object's own m_Range.
    m_Range = range;
    // An empty piece keeps zeros and reads no frame.
    if (frames != nullptr && range.m_nEnd > range.m_nStart) ComputePitchValues(frames);
    // Without final frames there is nothing to divide by, so the duration becomes 0 and the start
    // position -1.
    if (numFinalFrames == 0) {
        m_dDuration = 0.0;
        m_dStartPos = -1.0;
    } else {
        // For range [30,50) in a final of 40 frames starting at 20, the duration is 20/40 = 0.5
        // and the start position (30-20)/40 = 0.25. Converting to double before subtracting lets a
        // piece that starts ahead of finalStart get a negative position instead of an unsigned
        // wrap.
        m_dDuration = static_cast<double>(range.GetNumFrames()) / static_cast<double>(numFinalFrames);
        m_dStartPos = (static_cast<double>(range.m_nStart) - static_cast<double>(finalStart)) /
                      static_cast<double>(numFinalFrames);
    }
}

// Needs a non-empty m_Range, since the last pitch is read at end - 1. The frame before the range
// is read too when the start is above 0, so frames must point at the utterance's first frame, not
// at the piece.
void CToneSegmentInformation::ComputePitchValues(const CWaveFrame* frames) {
    // Widened to a signed type so that a falling step comes out negative.
    const auto p = [frames](std::uint32_t k) { return static_cast<long long>(frames[k].GetTonePitch()); };
    m_nStartPitch = static_cast<unsigned>(p(m_Range.m_nStart));
    m_nLastPitch = static_cast<unsigned>(p(m_Range.m_nEnd - 1));

    // The step into the piece from the frame before it is capped at +-10 when it is 16 or more.
    constexpr long long kEntryStepCap = 10, kEntryStepLimit = 16;
    double pitchSum = 0.0, slopeSum = 0.0;
    int steps = 0, rising = 0, falling = 0, flat = 0;
    for (std::uint32_t k = m_Range.m_nStart; k < m_Range.m_nEnd; ++k) {
        pitchSum += static_cast<double>(p(k));
        // A step needs a voiced predecessor. The k == 0 test comes first so that frame -1 is never
        // read; the skipped frame still counts in the pitch sum.
        if (k == 0 || p(k - 1) == 0) continue;
        long long d = p(k) - p(k - 1);
        // Only the entry step is capped: from 40 to 70 counts as 10, while a step of 15 stays 15.
        // The sign survives, so the rising and falling counts are unaffected.
        if (k == m_Range.m_nStart) {
            if (d >= kEntryStepLimit) d = kEntryStepCap;
            if (d <= -kEntryStepLimit) d = -kEntryStepCap;
        }
        slopeSum += static_cast<double>(d);
        ++steps;
        if (d == 0)
            ++flat;
        else if (d > 0)
            ++rising;
        else
            ++falling;
    }
    // Leaving here avoids dividing by zero; the slope and the three shares keep the zeros of the
    // reset.
    if (steps == 0) {
        m_dAvgPitch = pitchSum;  // one frame: its pitch
        return;
    }
    // Slope and shares are per step, the pitch average per frame. Pitches 50, 52, 52, 51 after an
    // unvoiced frame give steps +2, 0, -1: slope 1/3, average 205/4 = 51.25, and a share of 1/3
    // each for rising, flat and falling.
    m_dAvgSlope = slopeSum / steps;
    m_dAvgPitch = pitchSum / m_Range.GetNumFrames();
    m_dRising = static_cast<double>(rising) / steps;
    m_dFalling = static_cast<double>(falling) / steps;
    m_dFlat = static_cast<double>(flat) / steps;
}

void CToneSegmentInformation::WriteToFile(std::ostream& out, const CString& prefix, const CString& separator) const {
    out << prefix << m_dAvgPitch;
    CGroupWriter(out, separator) << m_dAvgSlope << m_Range.m_nStart << m_Range.m_nEnd << GetNumFrames()
                                 << m_Range.m_nRule << m_nStartPitch << m_nLastPitch << m_dDuration << m_dRising
                                 << m_dFalling << m_dFlat << m_dStartPos;
    out << std::endl;
}

// The class is abstract, so it cannot assign a fresh object to itself as the derived records do.
// These values must be kept equal to the member initialisers in the header.
void CMatchPitchWithToneInfo::Reset() {
    m_nFirstGoodSegment = -1;
    m_nEndGoodSegment = -1;
    m_nReason = 3;
    m_nScore = 0;
    m_nRemark = 0;
    m_dStartPosPercent = -1.0;
    m_nNumFrames = 0;
    m_dDurationPercent = 0.0;
    m_bRelaxed = false;
    m_nStartPitch = -1;
    m_nLastPitch = -1;
}

// Leaves the line open; the calling WriteValues adds its groups and the line end. The score
// follows the prefix with no separator between them.
void CMatchPitchWithToneInfo::WriteBase(std::ostream& out, const CString& prefix, const CString& separator) const {
    out << prefix << m_nScore;
    CGroupWriter(out, separator) << m_nFirstGoodSegment << m_nEndGoodSegment << m_nNumFrames << m_dDurationPercent
                                 << (m_bRelaxed ? 1 : 0) << m_nReason;
}

void CMatchPitchWithTone0Info::WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const {
    WriteBase(out, prefix, separator);
    CGroupWriter(out, separator).Label("AvgSlope,AvgPitch,PrevWordGoodSegLastPitch,PrevWordTone,TeacherAvgSlope=")
        << m_dAvgSlope << m_dAvgPitch << m_nPrevWordGoodSegLastPitch << m_nPrevWordTone << m_dTeacherAvgSlope;
    out << std::endl;
}

void CMatchPitchWithTone1Info::WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const {
    WriteBase(out, prefix, separator);
    CGroupWriter group(out, separator);
    group.Label("GoodSegLastPitch,HighPitchFwd,D-C,(D-C)/C%,HighPitchSeg=") << m_nLastPitch << m_nHighPitchFwd;
    // Forward compares the high pitch with the good segment's last pitch, and the backward group
    // below compares it with the start pitch.
    WriteRelative(group, m_nHighPitchFwd, m_nLastPitch);
    group << m_nHighPitchSegFwd;
    group.Label("GoodSegStartPitch,HighPitchBack,A-B,(A-B)/B%,HighPitchSeg,StartPos=") << m_nStartPitch
                                                                                        << m_nHighPitchBack;
    WriteRelative(group, m_nHighPitchBack, m_nStartPitch);
    group << m_nHighPitchSegBack << m_dStartPosPercent;
    // The GoodPitchDrop columns are last minus start, so a rise from 80 to 100 gives 20 and 0.2,
    // and a fall comes out negative.
    group.Label(
        "Left,Right,Slope,Rise%,Flat%,Fall%,GoodPitchDrop,GoodPitchDrop%,LongSharpDropSegDur%,"
        "LongSharpDropSegNumFrames,LongSharpRiseSegDur%,LongSharpRiseSegNumFrames=")
        << m_nStartPitch << m_nLastPitch << m_dSlope << m_dRise << m_dFlat << m_dFall << m_nLastPitch - m_nStartPitch;
    // The drop relative to the last pitch; -1 without a good segment (or without a last pitch).
    if (m_nFirstGoodSegment < 0 || m_nLastPitch == 0)
        group << -1;
    else
        group << static_cast<double>(m_nLastPitch - m_nStartPitch) / m_nLastPitch;
    group << m_dLongSharpDropSegDur << m_nLongSharpDropSegNumFrames << m_dLongSharpRiseSegDur
          << m_nLongSharpRiseSegNumFrames;
    group.Label("HighFramesPcnt=") << m_dHighFramesPcnt;
    out << std::endl;
}

void CMatchPitchWithTone2Info::WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const {
    WriteBase(out, prefix, separator);
    CGroupWriter group(out, separator);
    group.Label("RisingFramesPcnt=") << m_dRisingFramesPcnt;
    group.Label("FallingFramesFwdPcnt=") << m_dFallingFramesFwdPcnt;
    group.Label("SegWithLowPtBack=") << m_nSegWithLowPtBack;
    group.Label("GoodSegmentStartpos=") << m_dStartPosPercent;
    group.Label("GoodRightToNotGoodLeftPitch=") << m_nGoodRightToNotGoodLeftPitch;
    group.Label("GoodRightToGoodLeftPitch=") << m_nGoodRightToGoodLeftPitch;
    out << std::endl;
}

void CMatchPitchWithTone3Info::WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const {
    WriteBase(out, prefix, separator);
    CGroupWriter group(out, separator);
    group.Label(
        "StartSeg,FallEnd,RiseEnd,NumFallFrames,NumRiseFrames,Rise/Fall,GoodSegDurPcnt,NumFramesFwd,pcnt,"
        "MaxGoodSegPitch,AvgGoodSegPitch,PitchDrop,StartPos,AvgSlopeBack,GoodFallSegRightLeftSlopeDiff,"
        "GoodFallSegFlatDurPcnt,GoodSegStartSlope=");
    // These three share one column, joined by commas whatever the separator is.
    out << separator << m_nFirstGoodSegment << ',' << m_nFallEnd << ',' << m_nRiseEnd;
    group << m_nNumFallFrames << m_nNumRiseFrames;
    // 1000 stands in for a ratio without a divisor; 6 rising over 4 falling frames gives 1.5.
    if (m_nNumFallFrames == 0)
        group << 1000;
    else
        group << static_cast<double>(m_nNumRiseFrames) / m_nNumFallFrames;
    group << m_dDurationPercent << m_nNumFramesFwd;
    if (m_nNumFrames == 0)
        group << 1000;
    else
        group << static_cast<double>(m_nNumFramesFwd) / m_nNumFrames;
    group << m_nMaxGoodSegPitch << m_dAvgGoodSegPitch << m_nPitchDrop << m_dStartPosPercent << m_dAvgSlopeBack
          << m_dGoodFallSegRightLeftSlopeDiff << m_dGoodFallSegFlatDurPcnt << m_dGoodSegStartSlope;
    group.Label("Pattern=") << m_strPattern;
    group.Label("LowFramesPcnt=") << m_dLowFramesPcnt;
    out << std::endl;
}

void CMatchPitchWithTone4Info::WriteValues(std::ostream& out, const CString& prefix, const CString& separator) const {
    WriteBase(out, prefix, separator);
    CGroupWriter group(out, separator);
    group.Label("FlatSegFwd=") << m_nFlatSegFwd;
    group.Label("FallFramesPcnt=") << m_dFallFramesPcnt;
    group.Label("RisingFramesPcnt=") << m_dRisingFramesPcnt;
    group.Label("FramesAboveMedianPcnt=") << m_dFramesAboveMedianPcnt;
    group.Label("AC,BC,BCpcnt,DC=") << m_nAC << m_nBC << m_nBCpcnt << m_dDC;
    group.Label("BE,EC,BEpcnt,ECpcnt,FallAgain,GoodEndPitch=")
        << m_nBE << m_nEC << m_dBEpcnt << m_dECpcnt << m_dFallAgain << m_nLastPitch;
    group.Label("TwoSegSlope1,TwoSegSlope2,Ratio,TwoSegNumFrames1,TwoSegNumFrames2=") << m_dTwoSegSlope1
                                                                                       << m_dTwoSegSlope2;
    // The test guards the division only. Slopes still at their default of 1000 give a ratio of 1.
    if (m_dTwoSegSlope1 == 0.0)
        group << 1000;
    else
        group << m_dTwoSegSlope2 / m_dTwoSegSlope1;
    group << m_nTwoSegNumFrames1 << m_nTwoSegNumFrames2;
    group.Label("FallToRiseRatio=") << m_dFallToRiseRatio;
    out << std::endl;
}

// The const pointer selects the const overload; calling through this would recurse without end.
// Casting const away is sound because the object itself is not const here.
CMatchPitchWithToneInfo* CToneInformation::GetMatchToneInfo(int tone) {
    const auto* self = this;
    return const_cast<CMatchPitchWithToneInfo*>(self->GetMatchToneInfo(tone));
}

// The pointer leads into this object, so it lasts no longer than the object does. An expected tone
// still at -1 yields null, which callers have to check for.
const CMatchPitchWithToneInfo* CToneInformation::GetMatchToneInfo(int tone) const {
    switch (tone) {
        case 0:
            return &m_Tone0;
        case 1:
            return &m_Tone1;
        case 2:
            return &m_Tone2;
        case 3:
            return &m_Tone3;
        case 4:
            return &m_Tone4;
        default:
            return nullptr;
    }
}

void CToneInformation::WriteToFile(std::ostream& out, const CString& word, const CString& syllable) const {
    // The third column, the segment count, tells a reader how many segment lines follow.
    out << "WORD=" << word << '\t' << syllable << '\t' << GetNumSegments() << '\t' << GetNumSylFrames() << '\t'
        << m_dCurToPrevDurRatio << '\t' << m_dCurToNextDurRatio << '\t' << m_nExpectedTone << std::endl;
    WriteAllSegmentsToFile(out, CString(), CString("\t"));
}

int CToneInformation::WriteToFile(const CString& path, const CString& word, const CString& syllable) const {
    std::ofstream out(path.GetString(), std::ios::out | std::ios::trunc);
    if (!out) return -1;
    // Set before the first write so that numbers use a decimal point and no digit grouping,
    // whatever the global locale is.
    out.imbue(std::locale::classic());
    WriteToFile(out, word, syllable);
    return 0;
}

void CToneInformation::WriteAllSegmentsToFile(std::ostream& out, const CString& prefix,
                                              const CString& separator) const {
    // The prefix is repeated on each line; without segments nothing is written.
    for (const CToneSegmentInformation& segment : m_Segments) segment.WriteToFile(out, prefix, separator);
}
