// The trainer's forced-alignment network and its Viterbi search. Built like
// the engine's alignment network: an optional leading "sil", the words (each
// pronunciation a chain of phoneme models), after every word "sp" and "sil" in
// parallel ("sp" may be skipped through its entry-to-exit transition), and an
// optional trailing "sil"; for the English sets a word's final plosive may be
// left out before a word that starts with it (see LabelRule). Every edge goes from an earlier node to a later one
// except the emitting nodes' self-loops, so one pass in creation order per
// frame settles the non-emitting nodes.
#pragma once

#include <string>
#include <vector>

#include "tools/train/TrainModel.h"

namespace train {

// One transcript: words separated by white space, a word's pronunciations separated by '/',
// each pronunciation a string of one-character phonemes. The word "_" is a silence that must be
// there.
struct Transcript {
    std::vector<std::vector<std::string>> words;
    static Transcript Parse(const std::string& text);
};

// A phone's span in a recording, in seconds from its start.
struct PhoneTime {
    double start, end;
};

// Phone times written "start:end start:end ..." (seconds); false when an item is not such a pair
// or ends before it starts.
bool ParsePhoneTimes(const std::string& text, std::vector<PhoneTime>& times);

// How phonemes become model labels: the phoneme itself, or with contextLabels "p+r" (r the
// phoneme after p in the same pronunciation) when the model set has such a model.
// With joinPlosives (the English sets), a word that ends in b, d, g, k, p or t may leave that
// plosive out when the next word starts with the same one (t and d count as the same).
struct LabelRule {
    bool contextLabels = false;
    bool joinPlosives = false;
    int Lookup(const ModelSet& models, const std::string& pron, size_t i) const;
    // The rule the engine's aligner follows for a database of the named phoneme set.
    static LabelRule ForSet(const std::string& setName);
};

struct Edge {
    int from;
    double logp;
    int model;  // model whose transition this is (-1: a plain link)
    int r, c;   // entry of that model's transition matrix
};

struct Node {
    int model = -1;  // emitting nodes: model and state (0-based); -1 for null nodes
    int state = -1;
    int phone = -1;  // running index of the phoneme in the transcript (-1 for sil and sp)
    std::vector<Edge> in;
    bool Emitting() const { return model >= 0; }
};

struct Network {
    std::vector<Node> nodes;
    int entry = 0, exit = 0;
    int numPhones = 0;
    // Builds the network; false (with a reason) when a phoneme has no model.
    bool Build(const ModelSet& models, const Transcript& tr, const LabelRule& rule, std::string& error);

private:
    int NewNull();
    // Adds one model after the node from; returns the null node that ends it.
    int AddModel(const ModelSet& models, int model, int from, int phone);
    void Link(int from, int to);
};

struct Alignment {
    bool ok = false;
    double logLik = 0.0;
    std::vector<int> frameNode;                    // per frame, the emitting node
    std::vector<const Edge*> edges;                // every edge taken, in path order
};

// Viterbi alignment of the frames to the network. ok is false when no path reaches the exit.
Alignment ViterbiAlign(const Network& net, const ModelSet& models, const float* frames, int numFrames);

// The posteriors of every path through the network (forward-backward), for Baum-Welch
// re-estimation: per frame the probability of each emitting node, and per model transition its
// expected count. Posteriors below about 1e-5 are left out. ok is false when no path reaches the
// exit.
struct Posteriors {
    struct Occupancy {
        int frame, node;
        double p;
    };
    struct Transition {
        const Edge* edge;
        double count;
    };
    bool ok = false;
    double logLik = 0.0;  // of all paths together
    std::vector<Occupancy> occupancy;
    std::vector<Transition> transitions;
};
Posteriors ForwardBackward(const Network& net, const ModelSet& models, const float* frames, int numFrames);

}  // namespace train
