/*
 * Copies one attempt's grades and turns the grader's fractional weights into whole percentages.
 */
#include "app/performers/AttemptScores.h"

#include "engine/grading/GraderBase.h"
#include "engine/records/UtteranceGrade.h"

AttemptScores AttemptScores::Of(const CUtteranceGrade& grade, const CGraderBase& grader) {
    AttemptScores s;
    s.overall = grade.GetOverallGrade();
    s.pronunciation = grade.GetPronunciationGrade();
    s.pitch = grade.GetPitchGrade();
    s.intensity = grade.GetIntensityGrade();
    s.timing = grade.GetTimingGrade();
    s.pronunciationWeight = static_cast<int>(grader.GetPronunciationWeight() * 100);
    s.pitchWeight = static_cast<int>(grader.GetPitchWeight() * 100);
    s.intensityWeight = static_cast<int>(grader.GetIntensityWeight() * 100);
    // The remainder absorbs the truncation: weights of 0.333, 0.333 and 0.125 give 33, 33 and 12,
    // so timing gets 22 and the four still total 100.
    s.timingWeight = 100 - s.pitchWeight - s.pronunciationWeight - s.intensityWeight;
    return s;
}
