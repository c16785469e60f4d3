// CCorrelationGrader: turns the correlation between a learner frame's features and a model state
// (the largest correlation with any mixture mean of the state) into a frame score from 0 to 120.
// The score is piecewise linear through per-phoneme breakpoints of the language's table: below
// -1.0 it is 0, from 1.0 up 120. Any character the table does not list uses its default row.
//
// No state: any thread may call, and the tables are constants of the code.
#pragma once

class CCorrelationGrader {
public:
    CCorrelationGrader() = default;
    CCorrelationGrader(const CCorrelationGrader&) = default;
    CCorrelationGrader& operator=(const CCorrelationGrader&) = default;
    virtual ~CCorrelationGrader() = default;

    // English grading alphabet. The vectors and the flag are not read.
    double ComputePronunciationScoreUsingCorrelation(char phoneme, double correlation, const double* referenceMean,
                                                     const double* frame, bool flag) const;
    // Mandarin: with flag false the second table's rows replace the first's. Vectors not read.
    double ComputePronunciationScoreUsingCorrelationQCP(char phoneme, double correlation, const double* referenceMean,
                                                        const double* frame, bool flag) const;
    // Japanese: each listed phoneme uses an English row. Vectors and flag not read.
    double ComputePronunciationScoreUsingCorrelationQJP(char phoneme, double correlation, const double* referenceMean,
                                                        const double* frame, bool flag) const;
};
