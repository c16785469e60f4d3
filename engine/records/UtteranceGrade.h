// CUtteranceGrade: the sentence-level grades of one learner attempt (overall, pronunciation, pitch,
// intensity, timing, 0..100) with their score details and the three penalty-based pronunciation
// grades. It travels inside the alignment result; the graders fill it, the program reads it. A
// plain value record: every field starts at 0 and copies field by field.
#pragma once

#include <cstdint>

// Holds the integer grades of an attempt beside the raw measures behind them, all by value, so a
// copy shares nothing with its source. Setters store what they are given without a range check,
// and no grade is derived from another here, so a writer that changes a detail must also set the
// grades that depend on it. Details are written in place through the reference getters. Resetting
// assigns a default-constructed object, which makes the member initializers the single definition
// of the zero state.
class CUtteranceGrade {
public:
    // Pitch measures are stored independently of the pitch grade, so setting one here leaves that
    // grade as it was. The ending pitch is also readable from the enclosing record.
    class CPitchScoreDetails {
    public:
        virtual ~CPitchScoreDetails() = default;
        // Assigns a default-constructed object, so a field added later is reset as well, provided
        // it has an initializer.
        void SetZeroScores() { *this = CPitchScoreDetails(); }
        double GetCorrelation() const { return m_dCorrelation; }
        void SetCorrelation(double v) { m_dCorrelation = v; }
        double GetDistance() const { return m_dDistance; }
        void SetDistance(double v) { m_dDistance = v; }
        double GetPeakMiss() const { return m_dPeakMiss; }
        void SetPeakMiss(double v) { m_dPeakMiss = v; }
        double GetValleyMiss() const { return m_dValleyMiss; }
        void SetValleyMiss(double v) { m_dValleyMiss = v; }
        double GetFlatRatio() const { return m_dFlatRatio; }
        void SetFlatRatio(double v) { m_dFlatRatio = v; }
        double GetTypeMiss() const { return m_dTypeMiss; }
        void SetTypeMiss(double v) { m_dTypeMiss = v; }
        double GetPercentLow() const { return m_dPercentLow; }
        void SetPercentLow(double v) { m_dPercentLow = v; }
        std::int32_t GetEndingPitch() const { return m_nEndingPitch; }
        void SetEndingPitch(std::int32_t v) { m_nEndingPitch = v; }

    private:
        double m_dCorrelation = 0.0;
        double m_dDistance = 0.0;
        double m_dPeakMiss = 0.0;
        double m_dValleyMiss = 0.0;
        double m_dFlatRatio = 0.0;
        double m_dTypeMiss = 0.0;
        double m_dPercentLow = 0.0;
        std::int32_t m_nEndingPitch = 0;
    };

    // Mixes raw measures with partial grades: the pause, speech rate and rhythm grades are
    // integers, while the speech rate itself is a double. The rate is not computed from the
    // syllable and frame counts held here; each value has to be set on its own.
    class CTimingScoreDetails {
    public:
        virtual ~CTimingScoreDetails() = default;
        // Clears the two counts together with the grades, so anything still needed from them must
        // be read before the reset.
        void SetZeroScores() { *this = CTimingScoreDetails(); }
        double GetCorrelation() const { return m_dCorrelation; }
        void SetCorrelation(double v) { m_dCorrelation = v; }
        double GetDistance() const { return m_dDistance; }
        void SetDistance(double v) { m_dDistance = v; }
        std::int32_t GetPauseGrade() const { return m_nPauseGrade; }
        void SetPauseGrade(std::int32_t v) { m_nPauseGrade = v; }
        std::int32_t GetSpeechRateGrade() const { return m_nSpeechRateGrade; }
        void SetSpeechRateGrade(std::int32_t v) { m_nSpeechRateGrade = v; }
        double GetSpeechRate() const { return m_dSpeechRate; }
        void SetSpeechRate(double v) { m_dSpeechRate = v; }
        std::int32_t GetRhythmGrade() const { return m_nRhythmGrade; }
        void SetRhythmGrade(std::int32_t v) { m_nRhythmGrade = v; }
        std::uint32_t GetNumSyllables() const { return m_nNumSyllables; }
        void SetNumSyllables(std::uint32_t v) { m_nNumSyllables = v; }
        std::uint32_t GetNumSpeechFrames() const { return m_nNumSpeechFrames; }
        void SetNumSpeechFrames(std::uint32_t v) { m_nNumSpeechFrames = v; }

    private:
        double m_dCorrelation = 0.0;
        double m_dDistance = 0.0;
        std::int32_t m_nPauseGrade = 0;
        std::int32_t m_nSpeechRateGrade = 0;
        double m_dSpeechRate = 0.0;
        std::int32_t m_nRhythmGrade = 0;
        std::uint32_t m_nNumSyllables = 0;
        std::uint32_t m_nNumSpeechFrames = 0;
    };

    // Has the same reset rule as the other two details records, but only the two comparison
    // measures.
    class CIntensityScoreDetails {
    public:
        virtual ~CIntensityScoreDetails() = default;
        void SetZeroScores() { *this = CIntensityScoreDetails(); }
        double GetCorrelation() const { return m_dCorrelation; }
        void SetCorrelation(double v) { m_dCorrelation = v; }
        double GetDistance() const { return m_dDistance; }
        void SetDistance(double v) { m_dDistance = v; }

    private:
        double m_dCorrelation = 0.0;
        double m_dDistance = 0.0;
    };

    virtual ~CUtteranceGrade() = default;

    // The five grades, the three details records and the three penalty grades back to 0.
    void SetZeroScores() { *this = CUtteranceGrade(); }

    std::int32_t GetOverallGrade() const { return m_nOverallGrade; }
    // Stored as given: the overall grade does not follow later changes to the four grades below,
    // so it has to be set again after them.
    void SetOverallGrade(std::int32_t v) { m_nOverallGrade = v; }
    std::int32_t GetPronunciationGrade() const { return m_nPronunciationGrade; }
    void SetPronunciationGrade(std::int32_t v) { m_nPronunciationGrade = v; }
    std::int32_t GetPitchGrade() const { return m_nPitchGrade; }
    void SetPitchGrade(std::int32_t v) { m_nPitchGrade = v; }
    std::int32_t GetIntensityGrade() const { return m_nIntensityGrade; }
    void SetIntensityGrade(std::int32_t v) { m_nIntensityGrade = v; }
    std::int32_t GetTimingGrade() const { return m_nTimingGrade; }
    void SetTimingGrade(std::int32_t v) { m_nTimingGrade = v; }

    // The reference points into this record, so it must not outlive it, and writing through it
    // changes the grade directly. It stays usable across SetZeroScores, which assigns in place,
    // but then reads zeros.
    CPitchScoreDetails& GetPitchScoreDetails() { return m_PitchDetails; }
    const CPitchScoreDetails& GetPitchScoreDetails() const { return m_PitchDetails; }
    CTimingScoreDetails& GetTimingScoreDetails() { return m_TimingDetails; }
    const CTimingScoreDetails& GetTimingScoreDetails() const { return m_TimingDetails; }
    CIntensityScoreDetails& GetIntensityScoreDetails() { return m_IntensityDetails; }
    const CIntensityScoreDetails& GetIntensityScoreDetails() const { return m_IntensityDetails; }
    // Forwards to the pitch details instead of keeping a second copy, so the two cannot disagree.
    // To change it, go through GetPitchScoreDetails().SetEndingPitch().
    std::int32_t GetEndingPitch() const { return m_PitchDetails.GetEndingPitch(); }

    // The three penalty grades are stored beside the main pronunciation grade; setting one of them
    // changes neither that grade nor the other two.
    std::int32_t GetPronunciationGradeAvgPenalty() const { return m_nGradeAvgPenalty; }
    void SetPronunciationGradeAvgPenalty(std::int32_t v) { m_nGradeAvgPenalty = v; }
    std::int32_t GetPronunciationGradeMaxPenalty() const { return m_nGradeMaxPenalty; }
    void SetPronunciationGradeMaxPenalty(std::int32_t v) { m_nGradeMaxPenalty = v; }
    std::int32_t GetPronunciationGradeSumPenalty() const { return m_nGradeSumPenalty; }
    void SetPronunciationGradeSumPenalty(std::int32_t v) { m_nGradeSumPenalty = v; }

private:
    // Zero is also a storable grade, so a reader cannot tell an ungraded record from one graded 0
    // by these fields alone.
    std::int32_t m_nOverallGrade = 0;
    std::int32_t m_nPronunciationGrade = 0;
    std::int32_t m_nPitchGrade = 0;
    std::int32_t m_nIntensityGrade = 0;
    std::int32_t m_nTimingGrade = 0;
    CPitchScoreDetails m_PitchDetails;
    CTimingScoreDetails m_TimingDetails;
    CIntensityScoreDetails m_IntensityDetails;
    std::int32_t m_nGradeAvgPenalty = 0;
    std::int32_t m_nGradeMaxPenalty = 0;
    std::int32_t m_nGradeSumPenalty = 0;
};
