// Judging forced alignments against known phone times: the share of phone
// boundaries within 20 ms and 40 ms of the truth, and the share of frames
// given the right phone.
#pragma once

#include <string>
#include <vector>

#include "tools/train/Network.h"

namespace train {

struct PhoneTime {
    double start, end;  // seconds
};

struct EvalStats {
    int utterances = 0, aligned = 0;
    long boundaries = 0, within20 = 0, within40 = 0;
    long frames = 0, framesRight = 0;
    double logLik = 0.0;      // of the aligned utterances
    long alignedFrames = 0;
    void Add(const EvalStats& o);
    std::string Report() const;
};

// Counts one alignment without reference times: whether it aligned and its likelihood.
EvalStats CountAlignment(const Alignment& al, int numFrames);

// Compares one alignment of a network whose phonemes are the reference phones in order (truth[i]
// for phoneme i of the network). A frame counts as right when its aligned phoneme is the one
// whose reference time span holds the frame's centre, or when both are silence.
EvalStats ScoreAlignment(const Network& net, const Alignment& al, const std::vector<PhoneTime>& truth,
                         int numFrames, double frameStep, double frameLength);

}  // namespace train
