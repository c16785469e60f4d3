// CWordGrade: the grades of one word of an alignment result, of its P phonemes and its S
// syllables. Init (P, S) sizes every array (nothing when P or S is 0: HasGrades is then false and
// no per-phoneme or per-syllable accessor may be used); the graders zero it with SetZeroScores and
// fill it; the program reads it. Grades are 0..100; -1000 (GetNegativeZero) marks an item not
// graded. Per-phoneme values with a state slot are addressed (i, k), phoneme i and slot k < K = 4,
// element i x K + k; the per-dimension distances (i, k, d), d < D = 39, element (i x K + k) x D + d.
// An index outside the arrays throws std::out_of_range. Copies are deep. One thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/records/PronunciationCommentArg.h"
#include "platform/Types.h"

// Extra per-phoneme arguments of a word grade; nothing of the system reads them.
struct CPhonemeLevel {
    std::int32_t nValues[4] = {0, 0, 0, 0};
    double dValues[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
};

struct CWordLevel {
    std::int32_t nValues[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

// The pitch details of one syllable. The base score and the three penalties are written only by
// the pitch grader; SetZero leaves them.
class CPerSyllablePitchDetails {
public:
    virtual ~CPerSyllablePitchDetails() = default;
    void SetZero();

    std::uint32_t m_nTeacherContourType = 0xFFFFFFFFu;
    std::uint32_t m_nStudentContourType = 0xFFFFFFFFu;
    double m_dFirstHalfSlopeDiff = -1.0;
    double m_dSecondHalfSlopeDiff = -1.0;
    double m_dMiddleLevelDiff = -1.0;
    double m_dTurningPointPosDiff = -1.0;
    double m_dTeacherMiddleRise = -1.0;
    double m_dStudentMiddleRise = -1.0;
    std::int32_t m_nBaseScore = 0;
    double m_dSlopePenalty = 0.0;
    double m_dPositionPenalty = 0.0;
    double m_dNeighbourPenalty = 0.0;
};

class CPerSyllableIntensityDetails {
public:
    virtual ~CPerSyllableIntensityDetails() = default;
    void SetZero() { *this = CPerSyllableIntensityDetails(); }

    std::int32_t m_nValue = -1;
    double m_dTeacherEnergySum = -1.0;
    double m_dStudentEnergySum = -1.0;
};

class CPerSyllableScoreDetails {
public:
    virtual ~CPerSyllableScoreDetails() = default;
    void SetZero() {
        m_Pitch.SetZero();
        m_Intensity.SetZero();
    }

    CPerSyllablePitchDetails m_Pitch;
    CPerSyllableIntensityDetails m_Intensity;
};

class CWordGrade {
public:
    enum PitchContourType : std::int32_t {
        PC_FlatLine = 0,
        PC_RisingLine = 1,
        PC_FallingLine = 2,
        PC_UpperTriangle = 3,
        PC_LowerTriangle = 4,
        PC_Unknown = 5
    };

    enum PitchRemarkType : std::int32_t {
        PR_Ok = 0,
        PR_Low = 1,
        PR_High = 2,
        PR_VeryLow = 3,
        PR_VeryHigh = 4,
        PR_ShouldRise = 5,
        PR_ShouldFall = 6,
        PR_RiseEarly = 7,
        PR_RiseLate = 8,
        PR_ShouldRiseAndFall = 9,
        PR_ShouldFallAfterRise = 10,
        PR_ShouldFallAndRise = 11,
        PR_None = 12,
        PR_FallEarly = 13,
        PR_FallLate = 14,
        PR_ShouldAlwaysRise = 15,
        PR_ShouldAlwaysFall = 16,
        PR_ShouldFlat = 17,
        PR_RiseMuch = 18,
        PR_RiseLittle = 19,
        PR_FallMuch = 20,
        PR_FallLittle = 21,
        PR_Different = 22
    };

    // A syllable's approximated pitch contour: its type and three points (pitch, frame).
    struct PitchContourInfo {
        PitchContourType m_Type = PC_Unknown;
        double m_dStart = 0.0, m_dMiddle = 0.0, m_dEnd = 0.0;
        std::uint32_t m_nStartFrame = 0, m_nMiddleFrame = 0, m_nEndFrame = 0;

        void SetValues(PitchContourType type, double start, double middle, double end, std::uint32_t startFrame,
                       std::uint32_t middleFrame, std::uint32_t endFrame);
        void SetContourFlatLine(double s, double m, double e, std::uint32_t sf, std::uint32_t mf, std::uint32_t ef) {
            SetValues(PC_FlatLine, s, m, e, sf, mf, ef);
        }
        void SetContourRisingLine(double s, double m, double e, std::uint32_t sf, std::uint32_t mf, std::uint32_t ef) {
            SetValues(PC_RisingLine, s, m, e, sf, mf, ef);
        }
        void SetContourFallingLine(double s, double m, double e, std::uint32_t sf, std::uint32_t mf, std::uint32_t ef) {
            SetValues(PC_FallingLine, s, m, e, sf, mf, ef);
        }
        void SetContourUpperTriangle(double s, double m, double e, std::uint32_t sf, std::uint32_t mf,
                                     std::uint32_t ef) {
            SetValues(PC_UpperTriangle, s, m, e, sf, mf, ef);
        }
        void SetContourLowerTriangle(double s, double m, double e, std::uint32_t sf, std::uint32_t mf,
                                     std::uint32_t ef) {
            SetValues(PC_LowerTriangle, s, m, e, sf, mf, ef);
        }
        void SetContourUnknown() { *this = PitchContourInfo(); }
    };

    static constexpr std::uint32_t kSlotsPerPhoneme = 4;    // K: one per model state
    static constexpr std::uint32_t kFeatureDimensions = 39;  // D

    CWordGrade() = default;
    CWordGrade(const CWordGrade&) = default;
    CWordGrade& operator=(const CWordGrade&) = default;
    virtual ~CWordGrade() = default;

    static int GetNegativeZero() { return -1000; }
    static bool IsNegativeZero(int v) { return v == -1000; }
    // The magnitude of a stored score (a negative score marks an item shorter or quieter than the
    // reference's); 0 for the negative zero.
    static unsigned GetActualScore(int score) {
        if (IsNegativeZero(score)) return 0;
        return static_cast<unsigned>(score < 0 ? -score : score);
    }
    // Texts of a contour type or remark; empty for values without one (remark 12 has none).
    static const char* GetPitchContourString(int type, bool brief);
    static const char* GetPitchRemarkString(int remark, bool brief);

    // Frees every array; with P and S both nonzero allocates them all: values 0, contours unknown,
    // comments and per-syllable details as constructed.
    void Init(unsigned numPhonemes, unsigned numSyllables);
    bool HasGrades() const { return !m_PhonemeInts[IP_Pronunciation].empty(); }
    unsigned GetNumPhonemes() const { return static_cast<unsigned>(m_PhonemeInts[IP_Pronunciation].size()); }
    unsigned GetNumSyllables() const { return static_cast<unsigned>(m_SyllableInts[IS_Pitch].size()); }
    // Whether the grade holds syllable s (a per-syllable value may be written there).
    bool HasSyllable(unsigned s) const { return HasGrades() && s < GetNumSyllables(); }
    // Phonemes below P and syllables below S (bounded by the arrays): every grade, penalty,
    // fraction, distance, correlation and state frame 0; pitch grade 0, remark "low", contours
    // unknown, timing grade and percents 0, details reset. Pause score 0, intensity grade -1000.
    void SetZeroScores(unsigned numPhonemes, unsigned numSyllables);
    // Init (P, S), then the per-phoneme grades and penalties and the comments of the phonemes both
    // words have, every per-syllable value of the syllables both have, and the word's intensity
    // grade, intensity percents and pause score. A source without grades clears this word.
    void CopyDataFrom(const CWordGrade& src, unsigned numPhonemes, unsigned numSyllables);

    // ---- per-phoneme grades ----
    int GetPronunciationGrade(unsigned i) const { return IntAt(IP_Pronunciation, i); }
    void SetPronunciationGrade(unsigned i, int v) { IntAt(IP_Pronunciation, i) = v; }
    int GetPronunciationGradesMmt(unsigned i) const { return IntAt(IP_Mmt, i); }
    void SetPronunciationGradeMmt(unsigned i, int v) { IntAt(IP_Mmt, i) = v; }
    int GetPronunciationGradesFormat(unsigned i) const { return IntAt(IP_Formant, i); }
    void SetPronunciationGradeFormat(unsigned i, int v) { IntAt(IP_Formant, i) = v; }
    int GetPronunciationGradesLogRatio(unsigned i) const { return IntAt(IP_LogRatio, i); }
    void SetPronunciationGradeLogRatio(unsigned i, int v) { IntAt(IP_LogRatio, i) = v; }
    int GetPronunciationGradesState(unsigned i) const { return IntAt(IP_State, i); }
    void SetPronunciationGradeState(unsigned i, int v) { IntAt(IP_State, i) = v; }
    int GetPronunciationGradesLength(unsigned i) const { return IntAt(IP_Length, i); }
    void SetPronunciationGradeLength(unsigned i, int v) { IntAt(IP_Length, i) = v; }
    int GetPronunciationGradesEnergyContour(unsigned i) const { return IntAt(IP_EnergyContour, i); }
    void SetPronunciationGradeEnergyContour(unsigned i, int v) { IntAt(IP_EnergyContour, i) = v; }
    int GetPronunciationPeaks(unsigned i) const { return IntAt(IP_Peaks, i); }
    void SetPronunciationPeaks(unsigned i, int v) { IntAt(IP_Peaks, i) = v; }
    int GetPronunciationValleys(unsigned i) const { return IntAt(IP_Valleys, i); }
    void SetPronunciationValleys(unsigned i, int v) { IntAt(IP_Valleys, i) = v; }

    // ---- per-syllable grades ----
    int GetPitchGrade(unsigned s) const { return SylAt(IS_Pitch, s); }
    void SetPitchGrade(unsigned s, int v) { SylAt(IS_Pitch, s) = v; }
    int GetTimingGrade(unsigned s) const { return SylAt(IS_Timing, s); }
    void SetTimingGrade(unsigned s, int v) { SylAt(IS_Timing, s) = v; }
    int GetTeacherTimingPercent(unsigned s) const { return SylAt(IS_TeacherTimingPercent, s); }
    void SetTeacherTimingPercent(unsigned s, int v) { SylAt(IS_TeacherTimingPercent, s) = v; }
    int GetStudentTimingPercent(unsigned s) const { return SylAt(IS_StudentTimingPercent, s); }
    void SetStudentTimingPercent(unsigned s, int v) { SylAt(IS_StudentTimingPercent, s) = v; }
    PitchRemarkType GetPitchRemark(unsigned s) const { return m_PitchRemarks.at(s); }
    void SetPitchRemark(unsigned s, PitchRemarkType r) { m_PitchRemarks.at(s) = r; }
    const PitchContourInfo& GetTeacherApproximatedPitchContour(unsigned s) const { return m_TeacherContours.at(s); }
    PitchContourType GetTeacherApproximatedPitchContourType(unsigned s) const { return m_TeacherContours.at(s).m_Type; }
    void SetTeacherApproximatedPitchContour(unsigned s, const PitchContourInfo& c) { m_TeacherContours.at(s) = c; }
    const PitchContourInfo& GetStudentApproximatedPitchContour(unsigned s) const { return m_StudentContours.at(s); }
    PitchContourType GetStudentApproximatedPitchContourType(unsigned s) const { return m_StudentContours.at(s).m_Type; }
    void SetStudentApproximatedPitchContour(unsigned s, const PitchContourInfo& c) { m_StudentContours.at(s) = c; }
    CPerSyllableScoreDetails& GetPerSyllableScoreDetails(unsigned s) { return m_SyllableDetails.at(s); }
    const CPerSyllableScoreDetails& GetPerSyllableScoreDetails(unsigned s) const { return m_SyllableDetails.at(s); }

    // ---- word values ----
    std::int32_t GetIntensityGrade() const { return m_nIntensityGrade; }
    void SetIntensityGrade(std::int32_t v) { m_nIntensityGrade = v; }
    std::int32_t GetTeacherIntensityPercent() const { return m_nTeacherIntensityPercent; }
    void SetTeacherIntensityPercent(std::int32_t v) { m_nTeacherIntensityPercent = v; }
    std::int32_t GetStudentIntensityPercent() const { return m_nStudentIntensityPercent; }
    void SetStudentIntensityPercent(std::int32_t v) { m_nStudentIntensityPercent = v; }
    std::int32_t GetPauseScore() const { return m_nPauseScore; }
    void SetPauseScore(std::int32_t v) { m_nPauseScore = v; }

    CPronunciationCommentArg& GetPronunciationCommentArg(unsigned i) { return m_Comments.at(i); }
    const CPronunciationCommentArg& GetPronunciationCommentArg(unsigned i) const { return m_Comments.at(i); }

    // ---- per-phoneme and per-slot details (reference and value forms) ----
#define KELO_PHONEME_INT(name, index)                           \
    int& name(unsigned i) { return IntAt(index, i); }           \
    int name(unsigned i) const { return IntAt(index, i); }
#define KELO_PHONEME_DOUBLE(name, index)                        \
    double& name(unsigned i) { return DoubleAt(index, i); }     \
    double name(unsigned i) const { return DoubleAt(index, i); }
#define KELO_SLOT_DOUBLE(name, index)                                           \
    double& name(unsigned i, unsigned k) { return SlotAt(index, i, k); }        \
    double name(unsigned i, unsigned k) const { return SlotAt(index, i, k); }
    KELO_PHONEME_INT(GetPhonemeFormantPenalty, IP_PhonemeFormantPenalty)
    KELO_PHONEME_INT(GetTeacherPhonemeFormantPenalty, IP_TeacherPhonemeFormantPenalty)
    KELO_PHONEME_INT(GetStudentPhonemeFormantPenalty, IP_StudentPhonemeFormantPenalty)
    KELO_PHONEME_INT(GetTeacherFormantLinePenalty, IP_TeacherFormantLinePenalty)
    KELO_PHONEME_INT(GetTeacherFormantRangePenalty, IP_TeacherFormantRangePenalty)
    KELO_PHONEME_INT(GetStudentFormantLinePenalty, IP_StudentFormantLinePenalty)
    KELO_PHONEME_INT(GetStudentFormantRangePenalty, IP_StudentFormantRangePenalty)
    KELO_PHONEME_INT(GetPronunciationGradeAvgPenalty, IP_GradeAvgPenalty)
    KELO_PHONEME_INT(GetPronunciationGradeMaxPenalty, IP_GradeMaxPenalty)
    KELO_PHONEME_INT(GetPronunciationGradeSumPenalty, IP_GradeSumPenalty)
    KELO_PHONEME_INT(GetPhonemeEnergyContourPenalty, IP_EnergyContourPenalty)
    KELO_PHONEME_INT(GetTeacherLogProbRatioPenalty, IP_TeacherLogProbRatioPenalty)
    KELO_PHONEME_INT(GetStudentLogProbRatioPenalty, IP_StudentLogProbRatioPenalty)
    KELO_PHONEME_INT(GetTeacherLogProbRankPenalty, IP_TeacherLogProbRankPenalty)
    KELO_PHONEME_INT(GetStudentLogProbRankPenalty, IP_StudentLogProbRankPenalty)
    KELO_PHONEME_INT(GetLogProbRatioPenalty, IP_LogProbRatioPenalty)
    KELO_PHONEME_DOUBLE(GetTeacherLogProbRatioFraction, DP_TeacherLogProbRatioFraction)
    KELO_PHONEME_DOUBLE(GetStudentLogProbRatioFraction, DP_StudentLogProbRatioFraction)
    KELO_PHONEME_DOUBLE(GetTeacherLogProbRankFraction, DP_TeacherLogProbRankFraction)
    KELO_PHONEME_DOUBLE(GetStudentLogProbRankFraction, DP_StudentLogProbRankFraction)
    KELO_PHONEME_DOUBLE(GetPronunciationScore, DP_PronunciationScore)
    KELO_SLOT_DOUBLE(GetPronunciationDistance, DK_Distance)
    KELO_SLOT_DOUBLE(GetPronunciationDistanceVsTeacher, DK_DistanceVsTeacher)
    KELO_SLOT_DOUBLE(GetPronunciationWeightedDistance, DK_WeightedDistance)
    KELO_SLOT_DOUBLE(GetPronunciationCorrelation, DK_Correlation)
    KELO_SLOT_DOUBLE(GetPronunciationCorrelationVsTeacher, DK_CorrelationVsTeacher)
    KELO_SLOT_DOUBLE(GetPronunciationCorrelationScore, DK_CorrelationScore)
    KELO_SLOT_DOUBLE(GetPronunciationDistanceScore, DK_DistanceScore)
    KELO_SLOT_DOUBLE(GetPronunciationDistanceDiff, DK_DistanceDiff)
    KELO_SLOT_DOUBLE(GetPronunciationVectorDist, DK_VectorDist)
    KELO_SLOT_DOUBLE(GetPronunciationVectorCos, DK_VectorCos)
#undef KELO_PHONEME_INT
#undef KELO_PHONEME_DOUBLE
#undef KELO_SLOT_DOUBLE
    double& GetPronunciationDistance(unsigned i, unsigned k, unsigned d);
    double GetPronunciationDistance(unsigned i, unsigned k, unsigned d) const;
    // The D distances of slot (i, k).
    double* GetPronunciationDistanceAllFeatureDimensions(unsigned i, unsigned k);
    const double* GetPronunciationDistanceAllFeatureDimensions(unsigned i, unsigned k) const;
    std::uint32_t& GetNumStateFrames(unsigned i, unsigned k) { return m_StateFrames.at(SlotIndex(i, k)); }
    std::uint32_t GetNumStateFrames(unsigned i, unsigned k) const { return m_StateFrames.at(SlotIndex(i, k)); }

    // Appends a record of the arguments to the phoneme-level list; true.
    bool SetPhonemeGradeArg(int a, int b, int c, double d, int e, int f);
    const std::vector<CPhonemeLevel>& GetPhonemeLevels() const { return m_PhonemeLevels; }

private:
    enum PhonemeIntArray {
        IP_Pronunciation, IP_Mmt, IP_Formant, IP_LogRatio, IP_State, IP_Length, IP_EnergyContour, IP_Peaks,
        IP_Valleys, IP_PhonemeFormantPenalty, IP_TeacherPhonemeFormantPenalty, IP_StudentPhonemeFormantPenalty,
        IP_TeacherFormantLinePenalty, IP_TeacherFormantRangePenalty, IP_StudentFormantLinePenalty,
        IP_StudentFormantRangePenalty, IP_GradeAvgPenalty, IP_GradeMaxPenalty, IP_GradeSumPenalty,
        IP_EnergyContourPenalty, IP_TeacherLogProbRatioPenalty, IP_StudentLogProbRatioPenalty,
        IP_TeacherLogProbRankPenalty, IP_StudentLogProbRankPenalty, IP_LogProbRatioPenalty, IP_Count
    };
    enum PhonemeDoubleArray {
        DP_TeacherLogProbRatioFraction, DP_StudentLogProbRatioFraction, DP_TeacherLogProbRankFraction,
        DP_StudentLogProbRankFraction, DP_PronunciationScore, DP_Count
    };
    enum SlotDoubleArray {
        DK_Distance, DK_DistanceVsTeacher, DK_WeightedDistance, DK_Correlation, DK_CorrelationVsTeacher,
        DK_CorrelationScore, DK_DistanceScore, DK_DistanceDiff, DK_VectorDist, DK_VectorCos, DK_Count
    };
    enum SyllableIntArray { IS_Pitch, IS_Timing, IS_TeacherTimingPercent, IS_StudentTimingPercent, IS_Count };

    static std::size_t SlotIndex(unsigned i, unsigned k) {
        return static_cast<std::size_t>(i) * kSlotsPerPhoneme + k;
    }
    int& IntAt(int a, unsigned i) { return m_PhonemeInts[a].at(i); }
    int IntAt(int a, unsigned i) const { return m_PhonemeInts[a].at(i); }
    double& DoubleAt(int a, unsigned i) { return m_PhonemeDoubles[a].at(i); }
    double DoubleAt(int a, unsigned i) const { return m_PhonemeDoubles[a].at(i); }
    double& SlotAt(int a, unsigned i, unsigned k);
    double SlotAt(int a, unsigned i, unsigned k) const;
    int& SylAt(int a, unsigned s) { return m_SyllableInts[a].at(s); }
    int SylAt(int a, unsigned s) const { return m_SyllableInts[a].at(s); }

    std::vector<CPhonemeLevel> m_PhonemeLevels;
    std::array<std::vector<int>, IP_Count> m_PhonemeInts;
    std::array<std::vector<double>, DP_Count> m_PhonemeDoubles;
    std::array<std::vector<double>, DK_Count> m_SlotDoubles;  // P x K each
    std::vector<double> m_DimensionDistances;                 // P x K x D
    std::vector<std::uint32_t> m_StateFrames;                  // P x K
    std::vector<CPronunciationCommentArg> m_Comments;          // P
    std::array<std::vector<int>, IS_Count> m_SyllableInts;
    std::vector<PitchRemarkType> m_PitchRemarks;
    std::vector<PitchContourInfo> m_TeacherContours;
    std::vector<PitchContourInfo> m_StudentContours;
    std::vector<CPerSyllableScoreDetails> m_SyllableDetails;
    std::int32_t m_nIntensityGrade = 0;
    std::int32_t m_nTeacherIntensityPercent = 0;
    std::int32_t m_nStudentIntensityPercent = 0;
    std::int32_t m_nPauseScore = 0;
};
