// AttemptScores: the five sentence grades of a graded attempt and the four weights with which the
// grader mixed them into the overall grade, as the learner panel keeps them and the score fields
// and the result dialogs show them. Filled once from the alignment's grade record and the grader
// that computed it; a plain value, copied freely.
#pragma once

class CGraderBase;
class CUtteranceGrade;

struct AttemptScores {
    // Grades, 0 to 100 (-1 while a recording runs).
    int overall = 0;
    int pronunciation = 0;
    int pitch = 0;
    int timing = 0;
    int intensity = 0;
    // Weights in percent: the grader's weights x 100, truncated; timing takes what the other three
    // leave of 100.
    int pronunciationWeight = 0;
    int pitchWeight = 0;
    int intensityWeight = 0;
    int timingWeight = 0;

    static AttemptScores Of(const CUtteranceGrade& grade, const CGraderBase& grader);
};
