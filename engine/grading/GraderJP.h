// CGraderJP: the Japanese grader. It owns the Japanese pronunciation and pitch graders and the
// timing and intensity graders, calls them in a fixed order and weighs their sentence grades into
// the overall grade (pronunciation 0.5, pitch 0.2, intensity 0.1, timing 0.2). Japanese has no
// vocabulary mode: a vocabulary request is graded like a sentence without the recordings.
//
// Inputs and results as CGrader (engine/grading/Grader.h); false only when the pitch, timing or
// intensity grader fails (the grades so far stay, the overall grade is not set). The Japanese
// pronunciation graders share process-wide similar-phoneme graders, so Japanese gradings run one at
// a time; callers hold the engine lock.
#pragma once

#include "engine/grading/GraderTWJP.h"
#include "engine/grading/PitchGrader.h"
#include "engine/grading/PronunciationGraderTWJP.h"

class CGraderJP : public CGraderTWJP<CPronunciationGraderJP, CPitchGrader> {
public:
    CGraderJP() : CGraderTWJP(0.5, 0.2, 0.1, 0.2) {}

protected:
    int GradePitch(const CUtterance& reference, const CUtteranceAlignment& referenceAlignment, CUtterance& learner,
                   CUtteranceAlignment& learnerAlignment) override {
        return m_PitchGrader.ComputePitchGradesJP(reference, referenceAlignment, learner, learnerAlignment);
    }
    void TraceGradingWithRecordings() override;
};
