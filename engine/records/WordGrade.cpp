/*
 * Holds the out-of-line part of a word's grade record: text lookup for contours and remarks,
 * sizing, resetting and copying of the grade arrays, and range-checked access to the per-slot
 * values. Init decides every array size, and the later steps work within those sizes:
 * SetZeroScores clamps its counts to them and CopyDataFrom calls Init on the target before
 * copying. Slot and dimension values lie in flat vectors, so the accessors check the inner indexes
 * themselves before computing an element.
 */
#include "engine/records/WordGrade.h"

#include <algorithm>
#include <stdexcept>

namespace {

struct STexts {
    const char* brief;
    const char* full;
};

// Indexed directly by PitchContourType, so the row order must follow the enum values 0 to 5.
const STexts kContourTexts[] = {
    {"flat-line", "flat-line contour"},
    {"rising-line", "rising-line contour"},
    {"falling-line", "falling-line contour"},
    {"upper-triangle", "upper-triangular contour"},
    {"lower-triangle", "lower-triangular contour"},
    {"unknown", "unknown pitch contour"},
};

// Indexed by PitchRemarkType. The empty row at 12 (PR_None) holds its place: without it every
// later text would shift by one, and 13 would no longer give "fall early".
const STexts kRemarkTexts[] = {
    {"ok", "pitch ok"},
    {"low", "pitch too low"},
    {"high", "pitch too high"},
    {"very low", "pitch way too low"},
    {"very high", "pitch way too high"},
    {"should rise", "pitch should rise"},
    {"should fall", "pitch should fall"},
    {"rise early", "pitch rise too early"},
    {"rise late", "pitch rise too late"},
    {"should rise and fall", "pitch should rise and fall"},
    {"should fall after rise", "pitch should fall after rise"},
    {"should fall and rise", "pitch should fall and rise"},
    {"", ""},
    {"fall early", "pitch fall too early"},
    {"fall late", "pitch fall too late"},
    {"should always rise", "pitch should rise all the way through syllable"},
    {"should always fall", "pitch should fall all the way through syllable"},
    {"should flat", "pitch should remain flat"},
    {"rise much", "pitch rises too much"},
    {"rise little", "pitch rises too little"},
    {"fall much", "pitch falls too much"},
    {"fall little", "pitch falls too little"},
    {"different", "pitch is different from teacher's"},
};

template <std::size_t N>
const char* TextOf(const STexts (&table)[N], int value, bool brief) {
    // The negative test comes first because the cast would turn -1 into a huge unsigned value.
    // With the 23 remark rows, 22 is the last value that has a row and 23 gives the empty string.
    if (value < 0 || static_cast<std::size_t>(value) >= N) return "";
    return brief ? table[value].brief : table[value].full;
}

// The first n values of `from` into `to` (both already sized).
template <typename T>
void CopyFirst(const std::vector<T>& from, std::vector<T>& to, std::size_t n) {
    // Bounded by both vectors as well as n: with n = 5, a source of 3 and a target of 5, three
    // values are copied and the target's last two keep what they had.
    std::copy_n(from.begin(), std::min({n, from.size(), to.size()}), to.begin());
}

}  // namespace

void CPerSyllablePitchDetails::SetZero() {
    m_nTeacherContourType = 0xFFFFFFFFu;
    m_nStudentContourType = 0xFFFFFFFFu;
    m_dFirstHalfSlopeDiff = -1.0;
    m_dSecondHalfSlopeDiff = -1.0;
    m_dMiddleLevelDiff = -1.0;
    m_dTurningPointPosDiff = -1.0;
    m_dTeacherMiddleRise = -1.0;
    m_dStudentMiddleRise = -1.0;
}

void CWordGrade::PitchContourInfo::SetValues(PitchContourType type, double start, double middle, double end,
                                             std::uint32_t startFrame, std::uint32_t middleFrame,
                                             std::uint32_t endFrame) {
    m_Type = type;
    m_dStart = start;
    m_dMiddle = middle;
    m_dEnd = end;
    m_nStartFrame = startFrame;
    m_nMiddleFrame = middleFrame;
    m_nEndFrame = endFrame;
}

const char* CWordGrade::GetPitchContourString(int type, bool brief) { return TextOf(kContourTexts, type, brief); }

const char* CWordGrade::GetPitchRemarkString(int remark, bool brief) { return TextOf(kRemarkTexts, remark, brief); }

// Either both groups of arrays get a size or neither does: 3 phonemes with 0 syllables leaves
// everything empty, so HasGrades is false. The assign calls also overwrite old contents when the
// size is unchanged. The phoneme-level list and the word's intensity and pause values are not
// touched.
void CWordGrade::Init(unsigned numPhonemes, unsigned numSyllables) {
    const bool sized = numPhonemes != 0 && numSyllables != 0;
    const std::size_t p = sized ? numPhonemes : 0;
    const std::size_t s = sized ? numSyllables : 0;
    for (auto& a : m_PhonemeInts) a.assign(p, 0);
    for (auto& a : m_PhonemeDoubles) a.assign(p, 0.0);
    for (auto& a : m_SlotDoubles) a.assign(p * kSlotsPerPhoneme, 0.0);
    // For 2 phonemes this is 2 x 4 x 39 = 312 values, against 8 in each slot array.
    m_DimensionDistances.assign(p * kSlotsPerPhoneme * kFeatureDimensions, 0.0);
    m_StateFrames.assign(p * kSlotsPerPhoneme, 0);
    m_Comments.assign(p, CPronunciationCommentArg());
    for (auto& a : m_SyllableInts) a.assign(s, 0);
    m_PitchRemarks.assign(s, PR_Ok);
    m_TeacherContours.assign(s, PitchContourInfo());
    m_StudentContours.assign(s, PitchContourInfo());
    m_SyllableDetails.assign(s, CPerSyllableScoreDetails());
}

void CWordGrade::SetZeroScores(unsigned numPhonemes, unsigned numSyllables) {
    // The fills below write through raw iterators without a bounds check, so the counts are cut to
    // the array sizes here; nothing is resized.
    const std::size_t p = std::min<std::size_t>(numPhonemes, GetNumPhonemes());
    const std::size_t s = std::min<std::size_t>(numSyllables, GetNumSyllables());
    for (auto& a : m_PhonemeInts) std::fill_n(a.begin(), p, 0);
    for (auto& a : m_PhonemeDoubles) std::fill_n(a.begin(), p, 0.0);
    for (auto& a : m_SlotDoubles) std::fill_n(a.begin(), p * kSlotsPerPhoneme, 0.0);
    std::fill_n(m_DimensionDistances.begin(), p * kSlotsPerPhoneme * kFeatureDimensions, 0.0);
    std::fill_n(m_StateFrames.begin(), p * kSlotsPerPhoneme, 0u);
    for (auto& a : m_SyllableInts) std::fill_n(a.begin(), s, 0);
    // Differs from a fresh Init, which leaves the remark at PR_Ok.
    std::fill_n(m_PitchRemarks.begin(), s, PR_Low);
    for (std::size_t k = 0; k < s; ++k) {
        m_TeacherContours[k].SetContourUnknown();
        m_StudentContours[k].SetContourUnknown();
        m_SyllableDetails[k].SetZero();
    }
    m_nPauseScore = 0;
    m_nIntensityGrade = GetNegativeZero();
}

void CWordGrade::CopyDataFrom(const CWordGrade& src, unsigned numPhonemes, unsigned numSyllables) {
    // Init below would wipe the source before it was read if both were the same object.
    if (&src == this) return;
    if (!src.HasGrades()) {
        Init(0, 0);
        return;
    }
    // Sizes the target and clears old values, so what is not copied below, such as the slot
    // distances and the fractions, reads 0. If either count is 0 the arrays stay empty and only
    // the word values are carried over.
    Init(numPhonemes, numSyllables);
    // Only what both words have: a source of fewer phonemes or syllables leaves the rest as Init
    // made them.
    for (int a = 0; a < IP_Count; ++a) CopyFirst(src.m_PhonemeInts[a], m_PhonemeInts[a], numPhonemes);
    CopyFirst(src.m_Comments, m_Comments, numPhonemes);
    for (int a = 0; a < IS_Count; ++a) CopyFirst(src.m_SyllableInts[a], m_SyllableInts[a], numSyllables);
    CopyFirst(src.m_PitchRemarks, m_PitchRemarks, numSyllables);
    CopyFirst(src.m_TeacherContours, m_TeacherContours, numSyllables);
    CopyFirst(src.m_StudentContours, m_StudentContours, numSyllables);
    CopyFirst(src.m_SyllableDetails, m_SyllableDetails, numSyllables);
    m_nIntensityGrade = src.m_nIntensityGrade;
    m_nTeacherIntensityPercent = src.m_nTeacherIntensityPercent;
    m_nStudentIntensityPercent = src.m_nStudentIntensityPercent;
    m_nPauseScore = src.m_nPauseScore;
}

double& CWordGrade::SlotAt(int a, unsigned i, unsigned k) {
    // The vector's own check sees only the flat index: (0, 5) would become element 5, which is
    // slot 1 of phoneme 1. An excessive phoneme index is caught by at().
    if (k >= kSlotsPerPhoneme) throw std::out_of_range("CWordGrade: state slot out of range");
    return m_SlotDoubles[a].at(SlotIndex(i, k));
}

double CWordGrade::SlotAt(int a, unsigned i, unsigned k) const {
    if (k >= kSlotsPerPhoneme) throw std::out_of_range("CWordGrade: state slot out of range");
    return m_SlotDoubles[a].at(SlotIndex(i, k));
}

double& CWordGrade::GetPronunciationDistance(unsigned i, unsigned k, unsigned d) {
    // The returned pointer is indexed unchecked, and d = 39 would reach the first distance of the
    // next slot.
    if (d >= kFeatureDimensions) throw std::out_of_range("CWordGrade: feature dimension out of range");
    return GetPronunciationDistanceAllFeatureDimensions(i, k)[d];
}

double CWordGrade::GetPronunciationDistance(unsigned i, unsigned k, unsigned d) const {
    if (d >= kFeatureDimensions) throw std::out_of_range("CWordGrade: feature dimension out of range");
    return GetPronunciationDistanceAllFeatureDimensions(i, k)[d];
}

double* CWordGrade::GetPronunciationDistanceAllFeatureDimensions(unsigned i, unsigned k) {
    // The const pointer selects the const overload; calling through this directly would recurse.
    // Casting const away is valid because this object is not const here.
    const auto* self = this;
    return const_cast<double*>(self->GetPronunciationDistanceAllFeatureDimensions(i, k));
}

const double* CWordGrade::GetPronunciationDistanceAllFeatureDimensions(unsigned i, unsigned k) const {
    const std::size_t first = SlotIndex(i, k) * kFeatureDimensions;
    // Requires the whole run of 39 values to fit. With 2 phonemes (312 values), slot (1, 3) starts
    // at 273 and ends exactly at 312, while (2, 0) starts at 312 and throws. The pointer must not
    // be kept across Init, which may reallocate the vector.
    if (k >= kSlotsPerPhoneme || first + kFeatureDimensions > m_DimensionDistances.size())
        throw std::out_of_range("CWordGrade: phoneme or state slot out of range");
    return m_DimensionDistances.data() + first;
}

bool CWordGrade::SetPhonemeGradeArg(int a, int b, int c, double d, int e, int f) {
    CPhonemeLevel level;
    level.nValues[0] = a;
    level.nValues[1] = b;
    level.nValues[2] = c;
    // The arguments are grouped by destination, not by order: e is the fourth integer, and the
    // integer f is stored as the second double. The remaining three doubles stay 0.
    level.nValues[3] = e;
    level.dValues[0] = d;
    level.dValues[1] = f;
    m_PhonemeLevels.push_back(level);
    return true;
}
