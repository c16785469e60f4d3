// The part the Mandarin and Japanese graders share: they own a pronunciation grader, a pitch
// grader of their language, and the timing and intensity graders; they call them in a fixed order
// (pronunciation, pitch, timing, intensity) and weigh their sentence grades into the overall grade.
// Neither language has a vocabulary mode: a vocabulary request is graded like a sentence without
// the recordings. The derived grader gives its weights and its pitch step.
#pragma once

#include "engine/analysis/Utterance.h"
#include "engine/grading/GraderBase.h"
#include "engine/grading/IntensityGrader.h"
#include "engine/grading/TimingGrader.h"
#include "engine/records/AlignmentResult.h"
#include "engine/records/UtteranceGrade.h"

template <class PronunciationGrader, class PitchGrader>
class CGraderTWJP : public CGraderBase {
public:
    double GetPronunciationWeight() const override { return m_dPronunciationWeight; }
    double GetTimingWeight() const override { return m_dTimingWeight; }
    double GetPitchWeight() const override { return m_dPitchWeight; }
    double GetIntensityWeight() const override { return m_dIntensityWeight; }

    // With the recordings the pronunciation grade also weighs spectral moments, phoneme lengths and
    // energy contours, and fills the six sub-grades of every phoneme.
    bool ComputeGrades(COAudioWave& referenceWave, const CUtterance& reference,
                       const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave, CUtterance& learner,
                       CUtteranceAlignment& learnerAlignment) override {
        return Grade(&referenceWave, reference, referenceAlignment, &learnerWave, learner, learnerAlignment);
    }
    bool ComputeGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                       CUtterance& learner, CUtteranceAlignment& learnerAlignment) override {
        return Grade(nullptr, reference, referenceAlignment, nullptr, learner, learnerAlignment);
    }
    // Both forms grade as the plain ComputeGrades; freeLearner and the waves are not read.
    bool ComputeVocabGrades(COAudioWave&, const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                            COAudioWave&, CUtterance& learner, CUtteranceAlignment& learnerAlignment,
                            CUtterance&) override {
        return ComputeGrades(reference, referenceAlignment, learner, learnerAlignment);
    }
    bool ComputeVocabGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                            CUtterance& learner, CUtteranceAlignment& learnerAlignment, CUtterance&) override {
        return ComputeGrades(reference, referenceAlignment, learner, learnerAlignment);
    }

    PronunciationGrader& GetPronunciationGrader() { return m_PronunciationGrader; }
    PitchGrader& GetPitchGrader() { return m_PitchGrader; }
    CTimingGrader& GetTimingGrader() { return m_TimingGrader; }
    CIntensityGrader& GetIntensityGrader() { return m_IntensityGrader; }

protected:
    CGraderTWJP(double pronunciationWeight, double pitchWeight, double intensityWeight, double timingWeight)
        : m_dPronunciationWeight(pronunciationWeight), m_dPitchWeight(pitchWeight),
          m_dIntensityWeight(intensityWeight), m_dTimingWeight(timingWeight) {}

    // The language's pitch grades of the learner; negative on failure.
    virtual int GradePitch(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                           CUtterance& learner, CUtteranceAlignment& learnerAlignment) = 0;

    // Traces the start of a grading with both recordings (the Japanese grader does).
    virtual void TraceGradingWithRecordings() {}

    PronunciationGrader m_PronunciationGrader;
    PitchGrader m_PitchGrader;

private:
    // The learner's grades from the sub-graders in order; false when a step after pronunciation
    // fails (the grades so far stay, the overall grade is not set).
    bool Grade(COAudioWave* referenceWave, const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
               COAudioWave* learnerWave, CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
        if (referenceWave != nullptr) TraceGradingWithRecordings();
        learnerAlignment.InitGrade();
        learnerAlignment.GetUtteranceGrade().SetZeroScores();
        if (learnerAlignment.GetNumWordAlignments() == 0) return true;
        if (referenceWave != nullptr && learnerWave != nullptr)
            m_PronunciationGrader.ComputePronunciationGrade(*referenceWave, reference, referenceAlignment,
                                                            *learnerWave, learner, learnerAlignment);
        else
            m_PronunciationGrader.ComputePronunciationGrade(reference, referenceAlignment, learner, learnerAlignment);
        if (GradePitch(reference, referenceAlignment, learner, learnerAlignment) < 0) return false;
        if (m_TimingGrader.ComputeTimingGrade(reference.GetWaveFrameDef(), referenceAlignment, learnerAlignment) < 0)
            return false;
        if (m_IntensityGrader.ComputeIntensityGrade(reference, learner, referenceAlignment, learnerAlignment) < 0)
            return false;
        CompleteSentenceGrades(learnerAlignment);
        return true;
    }

    double m_dPronunciationWeight;
    double m_dPitchWeight;
    double m_dIntensityWeight;
    double m_dTimingWeight;
    CTimingGrader m_TimingGrader;
    CIntensityGrader m_IntensityGrader;
};
