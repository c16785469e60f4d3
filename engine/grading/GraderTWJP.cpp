// The Mandarin and Japanese graders: the same steps with their own pronunciation and pitch graders.
#include <iostream>

#include "engine/analysis/AlignmentResult.h"
#include "engine/analysis/Utterance.h"
#include "engine/analysis/UtteranceGrade.h"
#include "engine/grading/GraderJP.h"
#include "engine/grading/GraderTW.h"

namespace {

// Resets the learner's grades; false when it has no words (nothing more to grade).
bool StartGrading(CUtteranceAlignment& learnerAlignment) {
    learnerAlignment.InitGrade();
    learnerAlignment.GetUtteranceGrade().SetZeroScores();
    return learnerAlignment.GetNumWordAlignments() > 0;
}

// The steps both graders take in order: pronunciation (with both recordings when given), the
// language's pitch step, timing and intensity; false when a step after pronunciation fails.
template <class PronunciationGrader, class PitchStep>
bool GradeInOrder(PronunciationGrader& pronunciation, PitchStep pitchStep, CTimingGrader& timing,
                  CIntensityGrader& intensity, COAudioWave* referenceWave, const CUtterance& reference,
                  const CUtteranceAlignment& referenceAlignment, COAudioWave* learnerWave, CUtterance& learner,
                  CUtteranceAlignment& learnerAlignment) {
    if (referenceWave != nullptr && learnerWave != nullptr)
        pronunciation.ComputePronunciationGrade(*referenceWave, reference, referenceAlignment, *learnerWave, learner,
                                                learnerAlignment);
    else
        pronunciation.ComputePronunciationGrade(reference, referenceAlignment, learner, learnerAlignment);
    if (pitchStep() < 0) return false;
    if (timing.ComputeTimingGrade(reference.GetWaveFrameDef(), referenceAlignment, learnerAlignment) < 0) return false;
    return intensity.ComputeIntensityGrade(reference, learner, referenceAlignment, learnerAlignment) >= 0;
}

}  // namespace

bool CGraderTW::Grade(COAudioWave* referenceWave, const CUtterance& reference,
                      const CUtteranceAlignment& referenceAlignment, COAudioWave* learnerWave, CUtterance& learner,
                      CUtteranceAlignment& learnerAlignment) {
    if (!StartGrading(learnerAlignment)) return true;
    const auto pitchStep = [&] {
        return m_PitchGrader.ComputePitchGrades(reference, referenceAlignment, learner, learnerAlignment);
    };
    if (!GradeInOrder(m_PronunciationGrader, pitchStep, m_TimingGrader, m_IntensityGrader, referenceWave, reference,
                      referenceAlignment, learnerWave, learner, learnerAlignment))
        return false;
    CompleteSentenceGrades(learnerAlignment);
    return true;
}

bool CGraderTW::ComputeGrades(COAudioWave& referenceWave, const CUtterance& reference,
                              const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave,
                              CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    return Grade(&referenceWave, reference, referenceAlignment, &learnerWave, learner, learnerAlignment);
}

bool CGraderTW::ComputeGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                              CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    return Grade(nullptr, reference, referenceAlignment, nullptr, learner, learnerAlignment);
}

bool CGraderTW::ComputeVocabGrades(COAudioWave&, const CUtterance& reference,
                                   const CUtteranceAlignment& referenceAlignment, COAudioWave&, CUtterance& learner,
                                   CUtteranceAlignment& learnerAlignment, CUtterance& freeLearner) {
    return ComputeVocabGrades(reference, referenceAlignment, learner, learnerAlignment, freeLearner);
}

bool CGraderTW::ComputeVocabGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                   CUtterance& learner, CUtteranceAlignment& learnerAlignment, CUtterance&) {
    return ComputeGrades(reference, referenceAlignment, learner, learnerAlignment);
}

bool CGraderJP::Grade(COAudioWave* referenceWave, const CUtterance& reference,
                      const CUtteranceAlignment& referenceAlignment, COAudioWave* learnerWave, CUtterance& learner,
                      CUtteranceAlignment& learnerAlignment) {
    if (referenceWave != nullptr) std::cerr << "in CGraderJP::ComputeGrades()\n";
    if (!StartGrading(learnerAlignment)) return true;
    const auto pitchStep = [&] {
        return m_PitchGrader.ComputePitchGradesJP(reference, referenceAlignment, learner, learnerAlignment);
    };
    if (!GradeInOrder(m_PronunciationGrader, pitchStep, m_TimingGrader, m_IntensityGrader, referenceWave, reference,
                      referenceAlignment, learnerWave, learner, learnerAlignment))
        return false;
    CompleteSentenceGrades(learnerAlignment);
    return true;
}

bool CGraderJP::ComputeGrades(COAudioWave& referenceWave, const CUtterance& reference,
                              const CUtteranceAlignment& referenceAlignment, COAudioWave& learnerWave,
                              CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    return Grade(&referenceWave, reference, referenceAlignment, &learnerWave, learner, learnerAlignment);
}

bool CGraderJP::ComputeGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                              CUtterance& learner, CUtteranceAlignment& learnerAlignment) {
    return Grade(nullptr, reference, referenceAlignment, nullptr, learner, learnerAlignment);
}

bool CGraderJP::ComputeVocabGrades(COAudioWave&, const CUtterance& reference,
                                   const CUtteranceAlignment& referenceAlignment, COAudioWave&, CUtterance& learner,
                                   CUtteranceAlignment& learnerAlignment, CUtterance& freeLearner) {
    return ComputeVocabGrades(reference, referenceAlignment, learner, learnerAlignment, freeLearner);
}

bool CGraderJP::ComputeVocabGrades(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment,
                                   CUtterance& learner, CUtteranceAlignment& learnerAlignment, CUtterance&) {
    return ComputeGrades(reference, referenceAlignment, learner, learnerAlignment);
}
