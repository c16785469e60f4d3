// CGraderTW: the Mandarin grader. It owns the Mandarin pronunciation and tone graders and the
// timing and intensity graders, calls them in a fixed order and weighs their sentence grades into
// the overall grade (pronunciation 0.5, pitch 0.3, intensity 0.1, timing 0.1). Mandarin has no
// vocabulary mode: a vocabulary request is graded like a sentence without the recordings.
//
// Inputs and results as CGrader (engine/grading/Grader.h); false only when the tone, timing or
// intensity grader fails (the grades so far stay, the overall grade is not set). The Mandarin
// pronunciation graders share process-wide similar-phoneme graders, so Mandarin gradings run one at
// a time; callers hold the engine lock.
#pragma once

#include "engine/grading/GraderBase.h"
#include "engine/grading/IntensityGrader.h"
#include "engine/grading/PronunciationGraderTWJP.h"
#include "engine/grading/PitchGraderTW.h"
#include "engine/grading/TimingGrader.h"

class CGraderTW : public CGraderBase {
public:
    CGraderTW() = default;
    CGraderTW(const CGraderTW&) = default;
    CGraderTW& operator=(const CGraderTW&) = default;
    ~CGraderTW() override = default;

    double GetPronunciationWeight() const override { return m_dPronunciationWeight; }
    double GetTimingWeight() const override { return m_dTimingWeight; }
    double GetPitchWeight() const override { return m_dPitchWeight; }
    double GetIntensityWeight() const override { return m_dIntensityWeight; }

    // With the recordings the pronunciation grade also weighs spectral moments, phoneme lengths and
    // energy contours, and fills the six sub-grades of every phoneme.
    bool ComputeGrades(COAudioWave& referenceWave, const CUtterance& reference,
                       const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave, CUtterance& learner,
                       CUtteranceAlignment& learnerAlignment) override;
    bool ComputeGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                       CUtterance& learner, CUtteranceAlignment& learnerAlignment) override;
    // Both forms grade as the plain ComputeGrades; freeLearner and the waves are not read.
    bool ComputeVocabGrades(COAudioWave& referenceWave, const CUtterance& reference,
                            const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave,
                            CUtterance& learner, CUtteranceAlignment& learnerAlignment,
                            CUtterance& freeLearner) override;
    bool ComputeVocabGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                            CUtterance& learner, CUtteranceAlignment& learnerAlignment,
                            CUtterance& freeLearner) override;

    CPronunciationGraderTW& GetPronunciationGrader() { return m_PronunciationGrader; }
    CPitchGraderTW& GetPitchGrader() { return m_PitchGrader; }
    CTimingGrader& GetTimingGrader() { return m_TimingGrader; }
    CIntensityGrader& GetIntensityGrader() { return m_IntensityGrader; }

private:
    bool Grade(COAudioWave* referenceWave, const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
               COAudioWave* learnerWave, CUtterance& learner, CUtteranceAlignment& learnerAlignment);

    double m_dPronunciationWeight = 0.5;
    double m_dPitchWeight = 0.3;
    double m_dIntensityWeight = 0.1;
    double m_dTimingWeight = 0.1;
    CPronunciationGraderTW m_PronunciationGrader;
    CPitchGraderTW m_PitchGrader;
    CTimingGrader m_TimingGrader;
    CIntensityGrader m_IntensityGrader;
};
