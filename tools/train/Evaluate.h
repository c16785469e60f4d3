// Judging forced alignments against known phone times: the share of phone
// boundaries within 10, 20 and 40 ms of the truth, the median signed offset
// (positive: the alignment puts boundaries late), and the share of frames
// given the right phone; and how clearly the right transcript beats a wrong
// one. Every utterance that cannot be judged is a failure, named with its
// place in the list.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/frontend/WaveFrame.h"
#include "tools/train/Network.h"

namespace train {

struct EvalStats {
    int utterances = 0, aligned = 0, failures = 0;
    long boundaries = 0, within10 = 0, within20 = 0, within40 = 0;
    std::vector<float> offsetsMs;  // signed, aligned minus true, per boundary of a phoneme taken
    long frames = 0, framesRight = 0;
    double logLik = 0.0;      // of the aligned utterances
    long alignedFrames = 0;
    // Likelihood per frame of the right transcript against another sentence's transcript on the
    // same speech, and against the right transcript on near-silence of the same length; the
    // latter also relative to each recording's best free states (every frame its best state of
    // any model), since raw likelihoods of two recordings do not compare: near-silence sits close
    // to every model's mean once the channel and level are normalised away.
    long wrongPairs = 0, wrongBelow = 0, silencePairs = 0, silenceBelow = 0, silenceBelowRelative = 0;
    double wrongMargin = 0.0, silenceMargin = 0.0;  // summed per-frame margins (relative for silence)
    long wrongMarginPairs = 0, silenceMarginPairs = 0;
    void Add(const EvalStats& o);
    double MedianOffsetMs() const;
    std::string Report() const;
};

// Counts one alignment without reference times: whether it aligned and its likelihood.
EvalStats CountAlignment(const Alignment& al, int numFrames);

// Compares one alignment of a network whose phonemes are the reference phones in order (truth[i]
// for phoneme i of the network). A frame counts as right when its aligned phoneme is the one
// whose reference time span holds the frame's centre, or when both are silence. A frame's time is
// its window's centre, so the boundary before frame f lies between the centres of frames f - 1
// and f (CWaveFrameDef::FrameBoundarySec, the convention of every tool). A truth of another length than the network's phonemes is not scored (aligned stays 0)
// and *error says why.
EvalStats ScoreAlignment(const Network& net, const Alignment& al, const std::vector<PhoneTime>& truth,
                         int numFrames, const CWaveFrameDef& def, std::string* error = nullptr);

struct EvalOptions {
    bool contrast = false;  // also align a wrong sentence and near-silence (three times the work)
    // When set, every judged line writes "wav<TAB>score score ..." here: the plain
    // goodness-of-pronunciation score (Gop.h) of each phoneme of its transcript, "nan" for none.
    std::ostream* gop = nullptr;
    // When set, every line judged against phone times writes "wav<TAB>start:end ..." here: each
    // phoneme's signed boundary offsets in ms (aligned minus true), "nan:nan" for one not taken.
    std::ostream* offsets = nullptr;
};

// Evaluates every line of a list ("wav<TAB>transcript[<TAB>start:end ...]") with the models.
// Each failure (the list unreadable, a line without a transcript, a recording that cannot be read
// or coded, a silent recording (SilenceError), a phoneme without a model, no alignment, malformed
// or miscounted phone times) is written to errors as "list:line: what" and counted in failures.
EvalStats EvaluateList(const std::string& listPath, const ModelSet& models, const DatabaseHeader& header,
                       const EvalOptions& options, std::ostream& errors);

// kelo-train eval: loads the database, evaluates the list, writes the report to out and every
// failure to errors. 0 when every line was judged, 1 when the database or any line failed.
int EvalCommand(const std::string& dbPath, const std::string& listPath, const EvalOptions& options,
                std::ostream& out, std::ostream& errors);

}  // namespace train
