/*
 * Grades the learner's pitch against the reference, per syllable and for the sentence.
 * GradeSyllables normalizes both pitch tracks, reduces each syllable to a three-point contour,
 * scores the pairs, then corrects the scores by how well the two sentences' raw pitch correlates.
 * ComputePitchGradesJP keeps those grades; ComputePitchGrades keeps the contours and details but
 * replaces the grades with a sentence grade from YetAnotherPitchGrader and marks on peak
 * syllables. The pitch buffers are members reused between calls, so one grader object must not
 * grade two utterances at once.
 */
#include "engine/grading/PitchGrader.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/VamloEngine.h"
#include "engine/grading/AlignmentFrames.h"
#include "engine/grading/BreakpointCurve.h"
#include "engine/records/AlignmentResult.h"

namespace {

using Type = CWordGrade::PitchContourType;

int Clamp100(int v) { return std::clamp(v, 0, 100); }

// An ascending breakpoint curve: the first score below the first breakpoint, the last above all.
template <unsigned N>
double Curve(const double (&x)[N], const double (&y)[N], double value) {
    // N is deduced from both arrays, so breakpoint and score lists of different lengths don't
    // compile.
    return InterpolateBreakpoints(N, x, y, value, y[0], y[N - 1], BreakpointBelow);
}

// Both bounds are inclusive. The empty case arises when a contour has no frames on one side of its
// middle, and would otherwise divide by zero.
double Mean(const double* v, int from, int to) {  // v[from .. to], 0 when empty
    if (to < from) return 0.0;
    double sum = 0.0;
    for (int i = from; i <= to; ++i) sum += v[i];
    return sum / (to - from + 1);
}

// Base scores by teacher (row) and student (column) contour type, for long and short sentences.
constexpr int kBaseLong[6][6] = {{100, 90, 90, 75, 75, 20}, {90, 100, 75, 75, 60, 20}, {90, 75, 100, 75, 70, 20},
                                 {75, 75, 75, 100, 40, 60}, {75, 60, 75, 40, 100, 60}, {20, 20, 20, 60, 60, 100}};
// Rows and columns are indexed by the numeric contour type, so their order must follow
// PitchContourType. The table is not symmetric: teacher 0 with student 3 gives 75, the reverse 70.
constexpr int kBaseShort[6][6] = {{100, 90, 90, 75, 75, 40}, {90, 100, 80, 90, 80, 50}, {90, 80, 100, 80, 90, 50},
                                  {70, 90, 80, 100, 70, 60}, {70, 80, 90, 70, 100, 60}, {40, 50, 50, 60, 60, 100}};

// Minimum phonemes (silences left out) of a sentence long enough for the long table.
unsigned MinPhonemesForLongTable(const CUtterance& reference) {
    // A reference without a phoneme database or set counts as PS_NONE and needs 6 phonemes.
    const CPhonemeDB* db = reference.GetPhonemeDB();
    const CPhonemeSet* set = db != nullptr ? db->GetPhonemeSet() : nullptr;
    const int type = set != nullptr ? set->GetPhonemeSetType() : CPhonemeSet::PS_NONE;
    if (type == CPhonemeSet::PS_QCP) return 3;
    if (type == CPhonemeSet::PS_QJP) return 1;
    return 6;
}

// Start frame of phoneme i of a word; an index past the phonemes gives the word's end.
DWORD PhonemeFrame(const CWordAlignment& word, DWORD i) {
    return i <= word.GetNumPhonemes() ? word.GetPhonemeStartFrame(i) : word.GetWordEndFrame();
}

// The frames over which a syllable's pitch is read: its vowels with a phoneme on either side.
FrameSpan GetExtendedVowelFrames(const CUtteranceAlignment& alignment, const CWordAlignment& word, DWORD s) {
    // A syllable without a vowel keeps its whole span. Otherwise each vowel overwrites the span,
    // so the last one decides. With phonemes 4 to 6 and the vowel at 5, the span runs from the
    // start of 4 to the start of 7. The neighbours taken never lie outside the syllable.
    FrameSpan span = SyllableFrameSpan(word, s);
    if (span.Frames() == 0) return span;
    const DWORD first = word.GetSyllableStartPhoneme(s), next = word.GetSyllableStartPhoneme(s + 1);
    const CString& phonemes = word.GetPhonemes();
    for (DWORD p = first; p < next && p < word.GetNumPhonemes(); ++p) {
        if (!alignment.IsVowel(phonemes[static_cast<int>(p)])) continue;
        span.begin = p == first ? PhonemeFrame(word, p) : PhonemeFrame(word, p - 1);
        span.end = p + 1 == next ? PhonemeFrame(word, p + 1) : PhonemeFrame(word, p + 2);
    }
    // Callers subtract these unsigned frames, so an end before the begin would wrap to a huge
    // length.
    if (span.end < span.begin) span.end = span.begin;
    return span;
}

// Contour indices count from the start of the span. Adding its first frame turns them into frames
// of the utterance.
CWordGrade::PitchContourInfo ToInfo(const CPitchGrader::Contour& c, DWORD firstFrame) {
    CWordGrade::PitchContourInfo info;
    info.SetValues(c.type, c.start, c.middle, c.end, firstFrame + c.startIndex, firstFrame + c.middleIndex,
                   firstFrame + c.endIndex);
    return info;
}

// Calls f(word, syllable) for every syllable of the learner alignment in order.
template <typename F>
void ForEachSyllable(CUtteranceAlignment& alignment, F f) {
    // Syllables that the word grade does not hold are skipped, the same test GradeSyllables makes,
    // so the later passes touch just the syllables it graded.
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w)
        for (unsigned s = 0; s < alignment[w].GetNumSyllables(); ++s)
            if (alignment[w].GetWordGrade().HasSyllable(s)) f(alignment[w].GetWordGrade(), s);
}

// Three values per syllable of the detrended raw pitch: chunk means, or the frames and copies of
// the last for a syllable shorter than 3 frames.
std::vector<double> SyllablePitchValues(const CUtterance& utt, const CUtteranceAlignment& alignment) {
    // The trend is a mean over 101 frames centred on the frame. The divisor stays 101 at the
    // utterance's ends, where frames outside it count as zero.
    constexpr int kHalfWindow = 50;
    const int n = static_cast<int>(utt.GetNumFrames());
    std::vector<double> detrended(n, 0.0);
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = std::max(0, i - kHalfWindow); j <= std::min(n - 1, i + kHalfWindow); ++j)
            sum += utt.GetWaveFrame(static_cast<DWORD>(j)).GetPitch();
        // Pitch below the local mean becomes 0: against a mean of 200, a pitch of 230 leaves 30
        // and 180 leaves 0.
        detrended[i] = std::max(utt.GetWaveFrame(static_cast<DWORD>(i)).GetPitch() - sum / (2 * kHalfWindow + 1), 0.0);
    }
    std::vector<double> values;
    for (DWORD w = 0; w < alignment.GetNumWordAlignments(); ++w) {
        for (unsigned s = 0; s < alignment[w].GetNumSyllables(); ++s) {
            const FrameSpan span = SyllableFrameSpan(alignment[w], s);
            const int begin = static_cast<int>(std::min<DWORD>(span.begin, n));
            const int frames = static_cast<int>(std::min<DWORD>(span.end, n)) - begin;
            if (frames <= 0) {
                // An empty syllable still adds three values, because ComputeCorrWithoutOneSyllable
                // finds a value's syllable by dividing its index by 3.
                values.insert(values.end(), 3, 0.0);
            } else if (frames < 3) {
                // Two frames a and b give a, b, b; a single frame is repeated three times.
                for (int k = 0; k < 3; ++k) values.push_back(detrended[begin + std::min(k, frames - 1)]);
            } else {
                // Up to two frames left over at the end are not used: 11 frames give chunks of 3
                // and drop the last two.
                const int chunk = frames / 3;
                for (int k = 0; k < 3; ++k) values.push_back(Mean(detrended.data(), begin + k * chunk, begin + (k + 1) * chunk - 1));
            }
        }
    }
    return values;
}

}  // namespace

// Reduces n pitch values to start, middle and end levels with their indices. Take 0.2, 0.6, 0.9,
// 0.5, 0.4: nothing is trimmed, the levels are 0.4 (mean of the first two), 0.9 (the peak) and
// 0.45 (mean of the last two), and the type is PC_UpperTriangle. For n of 0 or less the default
// contour comes back.
CPitchGrader::Contour CPitchGrader::ApproximatePitchContour(const double* v, int n) {
    Contour c;
    if (n <= 0) return c;
    int start = 0, end = n - 1;
    // Leading frames are dropped up to the first rise, looking no further than the first quarter.
    // With n = 20 the loop tries frames 0 to 4; without a rise there, start stays 0.
    for (int i = 0; i < n / 4 && i + 1 < n; ++i)
        if (v[i + 1] > v[i]) {
            start = i;
            break;
        }
    // The mirror search drops trailing frames after the last fall, within the last quarter. Below
    // four values neither loop runs.
    for (int i = n - 1; i > n - 1 - n / 4 && i > 0; --i)
        if (v[i - 1] > v[i]) {
            end = i;
            break;
        }
    // The longest voiced stretch.
    int count = 0, best = 0, stretchStart = -1, stretchEnd = -1;
    for (int i = start; i <= end; ++i) {
        // GradeSyllables passes pitch divided by the utterance's maximum, so a frame counts as
        // voiced above 5 percent of that maximum.
        if (v[i] > 0.05) {
            ++count;
        } else if (count > best) {
            stretchStart = i - count, stretchEnd = i, best = count, count = 0;
        }
    }
    // A stretch that reaches the end meets no unvoiced frame to close it, so it is closed here.
    // Its start is one too low: ten voiced frames from 0 to 9 give -1, which the max below lifts
    // to 0.
    if (best < count) stretchStart = end - count, stretchEnd = end;
    // Without a voiced frame the whole trimmed range is used.
    if (stretchStart == -1 && stretchEnd == -1) stretchStart = start, stretchEnd = end;
    start = std::max(stretchStart, 0);
    if (stretchEnd != stretchStart) end = stretchEnd;
    if (end < start) end = start;

    // The start and end levels are means on either side of the midpoint, leaving out the midpoint
    // itself. They are not taken again when the middle moves to the peak below.
    int m = (start + end) / 2;
    c.start = Mean(v, start, m - 1);
    c.end = Mean(v, m + 1, end);
    int peak = start;
    for (int i = start + 1; i <= end; ++i)
        if (v[i] > v[peak]) peak = i;
    // A peak at either edge is no turning point, as in a steady rise or fall, so the midpoint
    // serves instead. Among equal peaks the first wins.
    if (peak > start && peak < end && v[peak] > FLT_MIN) {
        m = peak;
    } else {
        m = (start + end) / 2;
    }
    c.middle = v[m];
    c.startIndex = start, c.middleIndex = m, c.endIndex = end;
    c.type = DeterminePitchContourType(c.start, c.middle, c.end, start, m, end);
    return c;
}

CWordGrade::PitchContourType CPitchGrader::DeterminePitchContourType(double a, double b, double c, int startIndex,
                                                                      int middleIndex, int endIndex) {
    // This is the level the middle would have if the pitch ran straight from start to end.
    const double line = CVamloEngine::Interpolate(startIndex, a, endIndex, c, middleIndex);
    const double range = std::max({a, b, c}) - std::min({a, b, c});
    // The contour counts as a line when the middle lies near that level or within 0.05 of either
    // end. Levels 0.4, 0.42 and 0.7 make a rising line, since the ends differ by 0.3; below 0.1 it
    // would be flat.
    if (std::fabs(line - b) < 0.2 * range || std::fabs(a - b) <= 0.05 || std::fabs(c - b) <= 0.05) {
        if (std::fabs(a - c) < 0.1) return CWordGrade::PC_FlatLine;
        return a > c ? CWordGrade::PC_FallingLine : CWordGrade::PC_RisingLine;
    }
    if (b > a && b > c) return CWordGrade::PC_UpperTriangle;
    if (a > b) return c > b ? CWordGrade::PC_LowerTriangle : CWordGrade::PC_FallingLine;
    // Equal finite levels were caught by the 0.05 test above, so just levels that are not finite
    // get here.
    if (!(b > a)) return CWordGrade::PC_Unknown;
    return c > b ? CWordGrade::PC_RisingLine : CWordGrade::PC_Unknown;
}

int CPitchGrader::ComputeSyllablePitchGrade(const Contour& t, const Contour& s, unsigned tF, unsigned sF,
                                            double tPrevious, double sPrevious, bool longEnough,
                                            CPerSyllablePitchDetails& details, CWordGrade::PitchRemarkType& remark) {
    // Two empty syllables match fully and one empty syllable fails fully. This must precede the
    // divisions by tF and sF, and it leaves the details unwritten.
    if (tF == 0 || sF == 0) {
        const bool both = tF == 0 && sF == 0;
        remark = both ? CWordGrade::PR_Ok : CWordGrade::PR_Different;
        return both ? 100 : 0;
    }
    // a and b compare the rise in each half of the contour. m is the gap in middle level, weighted
    // by the teacher's level: 0.8 against 0.6 gives 0.16.
    const double a = (t.middle - t.start) - (s.middle - s.start);
    const double b = (t.end - t.middle) - (s.end - s.middle);
    const double m = (t.middle - s.middle) * t.middle;
    const double tRel = static_cast<double>(t.middleIndex - t.startIndex) / tF;
    const double sRel = static_cast<double>(s.middleIndex - s.startIndex) / sF;
    // Turning points are placed relative to the full syllable length: 5 frames of 20 against 15 of
    // 20 gives -0.25.
    const double p = (tRel - sRel) / 2.0;
    // The step up from the previous syllable's middle level; the previous level is 0 at the
    // sentence start and after a shared silence.
    const double c = t.middle - tPrevious, d = s.middle - sPrevious;

    const int base = (longEnough ? kBaseLong : kBaseShort)[t.type][s.type];
    static constexpr double kSlopeX[] = {0.1, 0.3, 0.5, 0.6}, kSlopeY[] = {0, 8, 40, 100};
    static constexpr double kPositionX[] = {0.1, 0.3, 0.5, 0.6}, kPositionY[] = {0, 15, 60, 100};
    static constexpr double kNeighbourX[] = {0.1, 0.3, 0.5, 0.8, 0.9}, kNeighbourY[] = {0, 5, 20, 80, 100};
    const double slope = (Curve(kSlopeX, kSlopeY, std::fabs(a)) + Curve(kSlopeX, kSlopeY, std::fabs(b))) / 2.0;
    const double position =
        (Curve(kPositionX, kPositionY, std::fabs(p)) + Curve(kPositionX, kPositionY, std::fabs(m))) / 2.0;
    const double neighbour = Curve(kNeighbourX, kNeighbourY, std::fabs(c - d));

    details.m_nTeacherContourType = static_cast<std::uint32_t>(t.type);
    details.m_nStudentContourType = static_cast<std::uint32_t>(s.type);
    details.m_dFirstHalfSlopeDiff = a;
    details.m_dSecondHalfSlopeDiff = b;
    details.m_dMiddleLevelDiff = m;
    details.m_dTurningPointPosDiff = p;
    details.m_dTeacherMiddleRise = c;
    details.m_dStudentMiddleRise = d;
    details.m_nBaseScore = base;
    details.m_dSlopePenalty = slope;
    details.m_dPositionPenalty = position;
    details.m_dNeighbourPenalty = neighbour;
    remark = DetermineSyllablePitchRemark(t, s, tF, sF);
    // Each penalty reaches at most 100, so together they take off at most 90. Base 90 with
    // penalties 8, 15 and 5 gives 90 - 8.4 + 0.5 = 82.1, cut to 82. The wide clamp keeps the
    // conversion to int in range.
    return Clamp100(static_cast<int>(std::clamp(base - 0.3 * (slope + position + neighbour) + 0.5, -1000.0, 1000.0)));
}

void CPitchGrader::ComputeNormalizedPerceptedPitchValues(const CUtterance& utt, std::vector<double>& buffer) {
    const DWORD frames = utt.GetNumFrames();
    // The buffer grows but never shrinks, so entries past this utterance's frames may be left from
    // a longer one. Readers must stop at the frame count, as contourOf does.
    if (buffer.size() < frames) buffer.resize(frames);
    // An utterance with no pitch at all is divided by 1 and stays all zero.
    const double top = utt.GetMaxFramePerceptedPitch() == 0 ? 1.0 : utt.GetMaxFramePerceptedPitch();
    for (DWORD i = 0; i < frames; ++i) buffer[i] = utt.GetWaveFrame(i).GetPerceptedPitch() / top;
}

// Returns -1 when the word counts differ, 0 for no words and 1 when graded; in the first two cases
// no grade is written. Words and syllables are paired by index, so both alignments must divide the
// same text alike.
int CPitchGrader::GradeSyllables(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                 const CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    const DWORD words = learnerAlignment.GetNumWordAlignments();
    if (referenceAlignment.GetNumWordAlignments() != words) return -1;
    if (words == 0) return 0;
    ComputeNormalizedPerceptedPitchValues(reference, m_ReferencePitch);
    ComputeNormalizedPerceptedPitchValues(learner, m_LearnerPitch);
    // The reference alone picks the base table and the sentence formula, whatever the learner
    // said.
    const bool longEnough = referenceAlignment.GetTotalNumPhonemes(false) >= MinPhonemesForLongTable(reference);
    const unsigned numSyllables = referenceAlignment.GetTotalNumSyllables();

    // A side's contour over its extended vowel frames, read only inside the utterance's frames.
    const auto contourOf = [](const std::vector<double>& buffer, DWORD frames, FrameSpan span) {
        const DWORD begin = std::min(span.begin, frames), end = std::min(span.end, frames);
        return ApproximatePitchContour(buffer.data() + begin, static_cast<int>(end - begin));
    };
    double tPrevious = 0.0, sPrevious = 0.0;
    for (DWORD w = 0; w < words; ++w) {
        const CWordAlignment& referenceWord = referenceAlignment[w];
        CWordAlignment& learnerWord = learnerAlignment[w];
        CWordGrade& grade = learnerWord.GetWordGrade();
        for (unsigned s = 0; s < learnerWord.GetNumSyllables(); ++s) {
            if (!grade.HasSyllable(s)) continue;
            // A pause made by both sides is a full match. Clearing both previous levels makes the
            // next syllable's step start from 0 on either side.
            if (referenceWord.IsSilentWord() && learnerWord.IsSilentWord()) {
                const FrameSpan word = WordFrameSpan(learnerWord);
                CWordGrade::PitchContourInfo flat;
                // The last frame is inclusive; an empty word uses its begin, since subtracting 1
                // could wrap below zero.
                const DWORD last = word.end > word.begin ? word.end - 1 : word.begin;
                flat.SetContourFlatLine(0, 0, 0, word.begin, word.begin, last);
                grade.SetTeacherApproximatedPitchContour(s, flat);
                grade.SetStudentApproximatedPitchContour(s, flat);
                grade.SetPitchGrade(s, 100);
                grade.SetPitchRemark(s, CWordGrade::PR_Ok);
                tPrevious = sPrevious = 0.0;
                continue;
            }
            const unsigned tF = SyllableFrameSpan(referenceWord, s).Frames();
            const unsigned sF = SyllableFrameSpan(learnerWord, s).Frames();
            const FrameSpan tSpan = GetExtendedVowelFrames(referenceAlignment, referenceWord, s);
            const FrameSpan sSpan = GetExtendedVowelFrames(learnerAlignment, learnerWord, s);
            const Contour t = contourOf(m_ReferencePitch, reference.GetNumFrames(), tSpan);
            const Contour st = contourOf(m_LearnerPitch, learner.GetNumFrames(), sSpan);
            grade.SetTeacherApproximatedPitchContour(s, ToInfo(t, tSpan.begin));
            grade.SetStudentApproximatedPitchContour(s, ToInfo(st, sSpan.begin));
            CWordGrade::PitchRemarkType remark = CWordGrade::PR_Ok;
            int value = ComputeSyllablePitchGrade(t, st, tF, sF, tPrevious, sPrevious, longEnough,
                                                  grade.GetPerSyllableScoreDetails(s).m_Pitch, remark);
            // The sentence's last syllable gets 10 extra points, so 95 becomes 100. The silence
            // rule on the next line must come after this, or a silent ending would keep 10.
            if (w + 1 == words && s + 1 == learnerWord.GetNumSyllables()) value = Clamp100(value + 10);
            // Shared silence was handled above, so here the learner is silent where the reference
            // speaks.
            if (learnerWord.IsSilentWord()) value = 0, remark = CWordGrade::PR_Low;
            grade.SetPitchGrade(s, value);
            grade.SetPitchRemark(s, remark);
            tPrevious = t.middle, sPrevious = st.middle;
        }
    }

    std::vector<double> withoutSyllable;
    const double g = ComputeCorrForNormalizedPitch(reference, referenceAlignment, learner, learnerAlignment,
                                                   withoutSyllable);
    // These steps need the grades of the whole sentence and must run in this order: scale to the
    // global score, shift single syllables, then clamp and average.
    AdjustPerSyllableScoreBasedOnGlobalScore(learnerAlignment, ComputeGlobalCorrScoreBasedOnNormRawPitch(g));
    // With one syllable the list holds a placeholder 0 rather than a correlation, so no shift is
    // made from it.
    if (withoutSyllable.size() >= 2) AdjustPerSyllableScoreBasedOnCorrelationDiff(learnerAlignment, g, withoutSyllable);
    SetSentenceGradeJP(learnerAlignment, longEnough, numSyllables);
    return 1;
}

double CPitchGrader::ComputeCorrForNormalizedPitch(const CUtterance& reference,
                                                   const CUtteranceAlignment& referenceAlignment,
                                                   const CUtterance& learner,
                                                   const CUtteranceAlignment& learnerAlignment,
                                                   std::vector<double>& withoutSyllable) {
    std::vector<double> r = SyllablePitchValues(reference, referenceAlignment);
    std::vector<double> l = SyllablePitchValues(learner, learnerAlignment);
    // If the sides have different syllable counts, the extra values of the longer one are left
    // out.
    const std::size_t n = std::min(r.size(), l.size());
    r.resize(n), l.resize(n);
    ComputeCorrWithoutOneSyllable(r, l, withoutSyllable);
    return correlation(r.data(), l.data(), static_cast<int>(n));
}

void CPitchGrader::ComputeCorrWithoutOneSyllable(const std::vector<double>& reference,
                                                 const std::vector<double>& learner,
                                                 std::vector<double>& withoutSyllable) {
    const std::size_t syllables = std::min(reference.size(), learner.size()) / 3;
    withoutSyllable.assign(syllables, 0.0);
    // Leaving out the sole syllable would leave nothing to correlate.
    if (syllables < 2) return;
    for (std::size_t k = 0; k < syllables; ++k) {
        std::vector<double> r, l;
        // Drops the three values of syllable k from both sides: with 4 syllables each correlation
        // runs over 9 pairs.
        for (std::size_t i = 0; i < syllables * 3; ++i)
            if (i / 3 != k) r.push_back(reference[i]), l.push_back(learner[i]);
        withoutSyllable[k] = correlation(r.data(), l.data(), static_cast<int>(r.size()));
    }
}

unsigned CPitchGrader::ComputeGlobalCorrScoreBasedOnNormRawPitch(double g) {
    static constexpr double kX[] = {-0.229, 0.123, 0.337, 0.43, 0.519, 0.836};
    static constexpr double kY[] = {0, 31, 55, 80, 90, 100};
    // A correlation of 0.43 scores 80, -0.229 or less scores 0, and 0.836 or more scores 100.
    return static_cast<unsigned>(std::min(RoundHalfUp(Curve(kX, kY, g)), 100));
}

// Scales the grades so that their mean becomes the global score: 60 and 80 with a score of 84
// become 72 and 96. The cap at 100 can leave the mean lower.
void CPitchGrader::AdjustPerSyllableScoreBasedOnGlobalScore(CUtteranceAlignment& learner, unsigned score) {
    double sum = 0.0;
    unsigned count = 0;
    ForEachSyllable(learner, [&](CWordGrade& grade, unsigned s) { sum += grade.GetPitchGrade(s), ++count; });
    // The floor of 1 avoids dividing by zero when there are no syllables or all grades are 0.
    const double mean = std::max(count == 0 ? 0.0 : sum / count, 1.0);
    ForEachSyllable(learner, [&](CWordGrade& grade, unsigned s) {
        grade.SetPitchGrade(s, std::min(RoundHalfUp(grade.GetPitchGrade(s) * score / mean), 100));
    });
}

void CPitchGrader::AdjustPerSyllableScoreBasedOnCorrelationDiff(CUtteranceAlignment& learner, double g,
                                                                const std::vector<double>& withoutSyllable) {
    std::size_t k = 0;
    ForEachSyllable(learner, [&](CWordGrade& grade, unsigned s) {
        if (k >= withoutSyllable.size()) return;
        // A positive r means the sentence correlates better with this syllable than without it.
        // With g = 0.8 and 0.6 without it, r is 0.25 and the grade gains 10; with 0.9 without it,
        // the grade loses 5. Near g = 0 the plain difference is used, so the ratio can't explode.
        // The new grade may leave 0 to 100 until SetSentenceGradeJP clamps it.
        const double r = (g - withoutSyllable[k++]) / (std::fabs(g) < 0.00001 ? 1.0 : std::fabs(g));
        const int d = RoundHalfUp(40.0 * std::fabs(r));
        grade.SetPitchGrade(s, grade.GetPitchGrade(s) + (r > 0 ? d : -d));
    });
}

void CPitchGrader::SetSentenceGradeJP(CUtteranceAlignment& learner, bool longEnough, unsigned numSyllables) {
    float weighted = 0.0f;
    unsigned weights = 0;
    double plain = 0.0;
    int last = 0;
    ForEachSyllable(learner, [&](CWordGrade& grade, unsigned s) {
        const int g = grade.GetPitchGrade(s);
        // Weak syllables weigh more: with 11 syllables a grade below 30 counts 4 times and one
        // below 50 counts 3 times. One 20 among ten 80s gives 880 / 14, so 62, where the plain
        // mean would give 74.
        unsigned weight = 1;
        if (g >= 0 && g < 30)
            weight = std::max(3u, (numSyllables + 1) / 3);
        else if (g >= 0 && g < 50)
            weight = std::max(2u, (numSyllables + 1) / 4);
        // The sums take the grade before clamping; the clamped value is what gets stored.
        weighted += static_cast<float>(weight) * static_cast<float>(g);
        weights += weight;
        plain += g;
        grade.SetPitchGrade(s, Clamp100(g));
        last = Clamp100(g);
    });
    int sentence = 0;
    if (weights != 0) {
        // Short sentences use the plain sum divided by the reference's syllable count. The result
        // is cut, not rounded.
        const double mean = longEnough ? weighted / weights : (numSyllables == 0 ? 0.0 : plain / numSyllables);
        sentence = static_cast<int>(std::clamp(mean, 0.0, 100.0));
    }
    learner.GetUtteranceGrade().SetPitchGrade(sentence);
    // The ending pitch is the last graded syllable's clamped grade, or 0 when none was graded.
    learner.GetUtteranceGrade().GetPitchScoreDetails().SetEndingPitch(last);
}

int CPitchGrader::ComputePitchGradesJP(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                       CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    // Folds the results 0 and 1 into 0, so an utterance without words also reports success.
    return GradeSyllables(reference, referenceAlignment, learner, learnerAlignment) < 0 ? -1 : 0;
}

int CPitchGrader::ComputePitchGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                     CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    const int graded = GradeSyllables(reference, referenceAlignment, learner, learnerAlignment);
    if (graded <= 0) return graded;
    // Drops the syllable grades and remarks just computed. This must come before the peak marks,
    // which it would erase.
    ForEachSyllable(learnerAlignment, [](CWordGrade& grade, unsigned s) {
        grade.SetPitchGrade(s, 100);
        grade.SetPitchRemark(s, CWordGrade::PR_Ok);
    });
    learnerAlignment.GetUtteranceGrade().SetPitchGrade(
        YetAnotherPitchGrader(reference, referenceAlignment, learner, learnerAlignment));
    for (int k = 0; k < 3; ++k) {
        // A peak is marked only when its penalty is negative. If a reference and a learner peak of
        // the same rank name the same syllable, the learner's mark is written last and stands.
        if (m_dReferencePeakPenalty[k] < 0) MarkPeak(learnerAlignment, m_nReferencePeakSyllable[k], -50, CWordGrade::PR_Low);
        if (m_dLearnerPeakPenalty[k] < 0) MarkPeak(learnerAlignment, m_nLearnerPeakSyllable[k], 50, CWordGrade::PR_High);
    }
    return 0;
}

// The syllable number runs through the whole sentence: with words of 2 and 3 syllables, number 3
// is the second syllable of the second word. A negative number or one past the end marks nothing.
void CPitchGrader::MarkPeak(CUtteranceAlignment& learner, int syllable, int grade,
                            CWordGrade::PitchRemarkType remark) {
    if (syllable < 0) return;
    int index = 0;
    for (DWORD w = 0; w < learner.GetNumWordAlignments(); ++w) {
        // The index also counts syllables without a grade slot, so the numbering follows the
        // alignment.
        for (unsigned s = 0; s < learner[w].GetNumSyllables(); ++s, ++index) {
            if (index != syllable) continue;
            CWordGrade& g = learner[w].GetWordGrade();
            if (!g.HasSyllable(s)) return;
            g.SetPitchGrade(s, grade);
            g.SetPitchRemark(s, remark);
            return;
        }
    }
}
