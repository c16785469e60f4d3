// CPitchGrader: grades a learner's intonation against the reference recording of the same
// sentence, for English (ComputePitchGrades) and Japanese (ComputePitchGradesJP). Both reduce the
// pitch over each syllable's vowel to a three-point contour on each side, compare the contours
// into a syllable grade and remark, and rescale the grades by how well the whole pitch tracks
// correlate; Japanese keeps those grades and their weighted mean, English keeps the contours and
// the ending pitch and grades the sentence by its highest vowel pitch levels, marking only the
// syllables where those peaks disagree.
//
// Writes per learner syllable the pitch grade, remark, both approximated contours and the pitch
// details; per sentence the pitch grade and the ending pitch. The learner alignment's word grades
// must be sized (CUtteranceAlignment::InitGrade); syllables a grade lacks are not written. Frames
// are read only where the utterances have them.
//
// Keeps two normalised-pitch buffers that only grow, and the peak penalties and peak syllables of
// the last English grading. One thread at a time per object, under the engine lock.
#pragma once

#include <vector>

#include "engine/records/WordGrade.h"

class CUtterance;
class CUtteranceAlignment;

class CPitchGrader {
public:
    // A syllable's approximated contour: values at start, middle and end and their indexes into
    // the values it was made from.
    struct Contour {
        CWordGrade::PitchContourType type = CWordGrade::PC_FlatLine;
        double start = 0.0, middle = 0.0, end = 0.0;
        int startIndex = 0, middleIndex = 0, endIndex = 0;
    };
    // One vowel's pitch point (frame, pitch), (-1, -1) without one, and its level.
    struct PitchPoint {
        int frame = -1;
        int pitch = -1;
        int level = -1;
    };

    virtual ~CPitchGrader() = default;

    // 0; -1 when the alignments have different word counts (nothing is written then).
    int ComputePitchGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                           CUtterance& learner, CUtteranceAlignment& learnerAlignment);
    int ComputePitchGradesJP(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                             CUtterance& learner, CUtteranceAlignment& learnerAlignment);

    // Raw pitch less its mean over 101 frames around it, floored at 0, as three values per
    // syllable (chunk means) on each side; the correlation of the two, and per syllable the
    // correlation without that syllable's three values (all 0 with one syllable).
    static double ComputeCorrForNormalizedPitch(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                                const CUtterance& learner, const CUtteranceAlignment& learnerAlignment,
                                                std::vector<double>& withoutSyllable);
    static void ComputeCorrWithoutOneSyllable(const std::vector<double>& reference, const std::vector<double>& learner,
                                              std::vector<double>& withoutSyllable);
    static unsigned ComputeGlobalCorrScoreBasedOnNormRawPitch(double correlation);
    static void AdjustPerSyllableScoreBasedOnGlobalScore(CUtteranceAlignment& learner, unsigned score);
    static void AdjustPerSyllableScoreBasedOnCorrelationDiff(CUtteranceAlignment& learner, double correlation,
                                                             const std::vector<double>& withoutSyllable);
    // The English sentence grade from the vowels' pitch peaks; keeps the peak penalties and
    // syllables.
    int YetAnotherPitchGrader(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                              const CUtterance& learner, const CUtteranceAlignment& learnerAlignment);

    // Steps open to tests.
    static Contour ApproximatePitchContour(const double* values, int count);
    static CWordGrade::PitchContourType DeterminePitchContourType(double a, double b, double c, int startIndex,
                                                                  int middleIndex, int endIndex);
    // The syllable grade; fills details and remark. Frames are the syllables' lengths, the
    // previous values the middles of the syllable before.
    static int ComputeSyllablePitchGrade(const Contour& teacher, const Contour& student, unsigned teacherFrames,
                                         unsigned studentFrames, double teacherPrevious, double studentPrevious,
                                         bool longEnough, CPerSyllablePitchDetails& details,
                                         CWordGrade::PitchRemarkType& remark);
    static CWordGrade::PitchRemarkType DetermineSyllablePitchRemark(const Contour& teacher, const Contour& student,
                                                                     unsigned teacherFrames, unsigned studentFrames);
    // Global index of the syllable holding the frame (the last starting at or before it); -1
    // before the first.
    static int FrameIndexToSyllableIndex(const CUtteranceAlignment& alignment, int frame);
    // The vowels' pitch points of an utterance, sorted highest first, with their levels; the
    // level count (the highest level, -1 without any) is handed back.
    static std::vector<PitchPoint> FindVowelPitchPoints(const CUtterance& utt, const CUtteranceAlignment& alignment,
                                                        int& levels);

    double GetReferencePeakPenalty(int k) const { return m_dReferencePeakPenalty[k]; }
    double GetLearnerPeakPenalty(int k) const { return m_dLearnerPeakPenalty[k]; }
    int GetReferencePeakSyllable(int k) const { return m_nReferencePeakSyllable[k]; }
    int GetLearnerPeakSyllable(int k) const { return m_nLearnerPeakSyllable[k]; }

private:
    // Preparation, syllable pass, correlation rescaling and the Japanese sentence grade, shared by
    // both languages: -1 when the word counts differ, 0 without words (nothing written), else 1.
    int GradeSyllables(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                       const CUtterance& learner, CUtteranceAlignment& learnerAlignment);
    void ComputeNormalizedPerceptedPitchValues(const CUtterance& utt, std::vector<double>& buffer);
    static void SetSentenceGradeJP(CUtteranceAlignment& learner, bool longEnough, unsigned numSyllables);
    static void MarkPeak(CUtteranceAlignment& learner, int syllable, int grade, CWordGrade::PitchRemarkType remark);

    double m_dReferencePeakPenalty[3] = {0, 0, 0};
    double m_dLearnerPeakPenalty[3] = {0, 0, 0};
    int m_nLearnerPeakSyllable[3] = {-1, -1, -1};
    int m_nReferencePeakSyllable[3] = {-1, -1, -1};
    std::vector<double> m_ReferencePitch;  // normalised perceived pitch per frame; only grows
    std::vector<double> m_LearnerPitch;
};
