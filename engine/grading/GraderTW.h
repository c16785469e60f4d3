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

#include "engine/grading/GraderTWJP.h"
#include "engine/grading/PitchGraderTW.h"
#include "engine/grading/PronunciationGraderTWJP.h"

class CGraderTW : public CGraderTWJP<CPronunciationGraderTW, CPitchGraderTW> {
public:
    CGraderTW() : CGraderTWJP(0.5, 0.3, 0.1, 0.1) {}

protected:
    int GradePitch(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment, CUtterance& learner,
                   CUtteranceAlignment& learnerAlignment) override {
        return m_PitchGrader.ComputePitchGrades(reference, referenceAlignment, learner, learnerAlignment);
    }
};
