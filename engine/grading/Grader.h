// CGrader: the English grader. It owns the English pronunciation, pitch, timing and intensity
// graders and weighs their grades into the overall grade; the language grading itself comes with
// those graders. Until then the class holds the static helper the intensity grader uses.
//
// Threads: as CGraderBase.
#pragma once

#include "engine/grading/GraderBase.h"

class CGrader : public CGraderBase {
public:
    // Adds a word's score to a weighted sentence sum: weak words weigh more in longer sentences.
    // With N words, the weight is max(3, (N + 1) / 3) below 60, max(2, (N + 1) / 4) from 60 to
    // below 70, else 1 (integer divisions); sum += weight x score and weightSum += weight.
    static void AddWordWeightedScore(unsigned numWords, unsigned score, float& sum, unsigned& weightSum);
};
