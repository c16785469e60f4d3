// State-duration graders: penalties for a sound held too long. CPhStateDurationGrader (English)
// judges one model state of a phoneme by its number of frames, absolutely and relative to the
// learner's average state length; CPhStateDurationGraderJP and CPhStateDurationGraderTW judge a
// phoneme's learner frames against the reference's and a per-phoneme limit.
//
// Positions (English): 0 the utterance's first phoneme, 1 any other, 2 the last. The graders hold
// no data; any thread may call. A phoneme, state or position outside the tables takes the default
// limits (K 20, L 2.0; Japanese and Mandarin 20).
#pragma once

namespace grading {

// The absolute penalty of a state of n frames with limit K: min(100, 15 x (n - 3K)) above 3K.
double StatePenaltyOverFrames(unsigned numFrames, int k);
// The relative penalty with limit L: with x = n x states per frame and T = 1.5 L,
// min(100, 25 x (x - 2T)) when x > T (negative while x < 2T), else 0.
double StatePenaltyOverAverage(unsigned numFrames, double statesPerFrame, double l);

}  // namespace grading

class CPhStateDurationGrader {
public:
    CPhStateDurationGrader() = default;
    CPhStateDurationGrader(const CPhStateDurationGrader&) = default;
    CPhStateDurationGrader& operator=(const CPhStateDurationGrader&) = default;
    virtual ~CPhStateDurationGrader() = default;

    // min(100, 15 x (n - 3K)) when the state's n frames exceed 3K, else 0.
    double ComputePenaltyUsingNumFramesInState(char phoneme, unsigned state, unsigned numFrames,
                                               unsigned position) const;
    // With x = n x states per frame and T = 1.5 L: min(100, 25 x (x - 2T)) when x > T (negative
    // while x < 2T), else 0. Callers take the larger of this and the absolute penalty.
    double ComputePenaltyUsingNormalizedNumFramesInState(char phoneme, unsigned state, unsigned numFrames,
                                                         unsigned position, double statesPerFrame) const;
};

class CPhStateDurationGraderJP {
public:
    CPhStateDurationGraderJP() = default;
    CPhStateDurationGraderJP(const CPhStateDurationGraderJP&) = default;
    CPhStateDurationGraderJP& operator=(const CPhStateDurationGraderJP&) = default;
    virtual ~CPhStateDurationGraderJP() = default;

    // limit = max(reference frames, the phoneme's limit for the flag); min(100, 10 x (N - limit))
    // when the learner's N frames exceed it, else 0. The unsigned argument is not read.
    double ComputePenaltyUsingNumFrames(char phoneme, unsigned referenceFrames, unsigned learnerFrames, unsigned,
                                        bool flag) const;
};

class CPhStateDurationGraderTW {
public:
    CPhStateDurationGraderTW() = default;
    CPhStateDurationGraderTW(const CPhStateDurationGraderTW&) = default;
    CPhStateDurationGraderTW& operator=(const CPhStateDurationGraderTW&) = default;
    virtual ~CPhStateDurationGraderTW() = default;

    // As the Japanese form, with the Mandarin limits.
    double ComputePenaltyUsingNumFrames(char phoneme, unsigned referenceFrames, unsigned learnerFrames, unsigned,
                                        bool flag) const;
};
