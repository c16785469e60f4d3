// The trainer's own copy of an acoustic model set: one left-to-right HMM per
// label with diagonal Gaussian mixtures, scored exactly as the engine's
// CHMMState::GetEmittingLogProb scores the database it is written to.
//
// Mixture weights are kept as probabilities (they sum to 1 in a state) and are
// written as such, so every measure that uses them as plain multipliers sees
// proper weights. The engine adds a stored weight to a mixture's
// log-likelihood when a state has several mixtures, so the written gconst of
// mixture m carries the difference: gconst_m - 2 (ln c_m - c_m). A state of
// one mixture is written with weight 1 and its plain gconst.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/frontend/SignalProcessing.h"

class CPhonemeDB;
class CPhonemeSet;

namespace train {

constexpr int kDim = static_cast<int>(kNumFrameFeatures);

struct Gaussian {
    double weight = 1.0;          // mixture probability
    std::vector<double> mean;     // kDim
    std::vector<double> var;      // kDim
    // Derived by Prepare(): inverse variances and the gconst as written.
    std::vector<double> invVar;
    double gconst = 0.0;
};

struct TrainState {
    std::vector<Gaussian> mix;
    double occ = 0.0;  // frames seen in the last re-estimation (not stored in the database)
    // Log-likelihood of one frame under the engine's scoring rule.
    double LogProb(const float* x) const;
};

struct TrainHMM {
    std::string name;
    std::vector<TrainState> states;            // emitting states
    std::vector<std::vector<double>> trans;    // (n + 2) x (n + 2) probabilities
    int NumStates() const { return static_cast<int>(states.size()); }
};

// Everything a database file holds besides the models.
struct DatabaseHeader {
    std::string phonemeSet;        // e.g. "EN_QEP4"
    int version = 0;
    CWaveFrameDef frameDef;
    CSignalProcessingOption options;
    bool signalEnhancement = false;
    std::string OptionsWord() const;
};

class ModelSet {
public:
    std::vector<TrainHMM> hmms;
    std::map<std::string, int> index;

    int Find(const std::string& name) const;
    int Add(TrainHMM hmm);
    // Recomputes every mixture's inverse variances and written gconst; call after any change.
    void Prepare();
    // A left-to-right model of n emitting states, every state one copy of g, self-loop p.
    static TrainHMM MakeLeftToRight(const std::string& name, int n, const Gaussian& g, double selfLoop);
    // The short-pause model: one emitting state that the entry may skip (tee) with probability tee.
    static TrainHMM MakeShortPause(const Gaussian& g, double tee);

    // The plain database text (engine reader format) with full precision.
    std::string ToDatabaseText(const DatabaseHeader& header) const;
    // Copies every model out of a loaded database (weights, means, variances, transitions).
    static ModelSet FromDatabase(const CPhonemeDB& db);
    // Writes through the engine: plain text to a temporary file, CPhonemeDB::LoadFromFile, then
    // CPhonemeDB::WriteToFile (scrambled when the path contains ".hmm"). 0 or the engine's code.
    int Save(const std::string& path, const DatabaseHeader& header) const;
    // Loads a database (either form) through the engine: 0 or the engine's code (the engine
    // refuses models that do not fit its frames or their own states).
    static int Load(const std::string& path, ModelSet& models, DatabaseHeader* header);
};

}  // namespace train
