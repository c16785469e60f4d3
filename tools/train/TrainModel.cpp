/*
 * Scores frames against Gaussian mixtures, builds the starting topologies, and converts the model
 * set to and from the engine's database. Prepare derives the inverse variances and constants that
 * LogProb reads and the constants that ToDatabaseText writes, so it has to run between any change
 * of a variance or weight and the next scoring or saving. Save turns the set into text and lets
 * the engine read and rewrite it; Load goes the other way through FromDatabase, which ends with
 * Prepare. Models are addressed by their position in hmms, and index maps a name to that position.
 */
#include "tools/train/TrainModel.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <unistd.h>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/PhonemeDB.h"

namespace train {

namespace {

// Leaves out the weight term that LogProb adds for a state of several mixtures. It reads invVar
// and gconst, which are empty or stale until Prepare has run.
double MixtureLogProb(const Gaussian& g, const float* x) {
    double sum = 0.0;
    for (int d = 0; d < kDim; ++d) {
        const double diff = static_cast<double>(x[d]) - g.mean[d];
        sum += diff * diff * g.invVar[d];
    }
    return -0.5 * (g.gconst + sum);
}

void AppendNumber(std::string& out, double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " %.10g", v);
    out += buf;
}

}  // namespace

double TrainState::LogProb(const float* x) const {
    if (mix.empty()) return CHMMState::kLogZero;
    if (mix.size() == 1) return MixtureLogProb(mix[0], x) * 1.0;
    double acc = CHMMState::kLogZero;
    // The weight itself is added here, not its logarithm, because gconst carries the rest. For
    // weight 0.5 Prepare's constant contributes ln 0.5 - 0.5 = -1.193, and adding 0.5 leaves
    // -0.693, which is ln 0.5.
    for (const Gaussian& g : mix) acc = CHMMState::LAdd(acc, MixtureLogProb(g, x) + g.weight);
    return acc;
}

std::string DatabaseHeader::OptionsWord() const {
    // With no option set the word is a single dash. Each option appends its tag with a closing
    // dash, so normalised energy and cepstral mean together give "-ne-nm-".
    std::string word = "-";
    if (options.normalizeLogEnergy) word += "ne-";
    if (options.normalizeCepstralMean) word += "nm-";
    if (options.zeroSampleMean) word += "zs-";
    if (signalEnhancement) word += "se-";
    return word;
}

int ModelSet::Find(const std::string& name) const {
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

// A model whose name is already present is replaced at its old position, so indices held elsewhere
// stay valid; a new one is appended. The name is put into the index before the move, since
// hmm.name cannot be relied on after it.
int ModelSet::Add(TrainHMM hmm) {
    const int at = Find(hmm.name);
    if (at >= 0) {
        hmms[at] = std::move(hmm);
        return at;
    }
    index[hmm.name] = static_cast<int>(hmms.size());
    hmms.push_back(std::move(hmm));
    return static_cast<int>(hmms.size()) - 1;
}

void ModelSet::Prepare() {
    const double log2pi = std::log(2.0 * std::numbers::pi);
    for (TrainHMM& h : hmms) {
        for (TrainState& s : h.states) {
            const bool several = s.mix.size() > 1;
            for (Gaussian& g : s.mix) {
                if (!several) g.weight = 1.0;
                g.invVar.resize(kDim);
                double gc = kDim * log2pi;
                for (int d = 0; d < kDim; ++d) {
                    // Variances must be above zero here, because both the reciprocal and the
                    // logarithm are taken.
                    g.invVar[d] = 1.0 / g.var[d];
                    gc += std::log(g.var[d]);
                }
                // With several mixtures the engine adds the stored weight itself; fold the
                // log weight into the constant so the sum is ln c + ln N(x).
                if (several) gc -= 2.0 * (std::log(g.weight) - g.weight);
                g.gconst = gc;
            }
        }
    }
}

TrainHMM ModelSet::MakeLeftToRight(const std::string& name, int n, const Gaussian& g, double selfLoop) {
    TrainHMM h;
    h.name = name;
    h.states.assign(n, TrainState{{g}});
    // Row and column 0 are the entry and n + 1 the exit, neither of which emits, so states[k] sits
    // at row k + 1. With n = 3 and selfLoop 0.6, row 3 leaves for column 4 with 0.4, and the exit
    // row stays all zero.
    h.trans.assign(n + 2, std::vector<double>(n + 2, 0.0));
    h.trans[0][1] = 1.0;
    for (int i = 1; i <= n; ++i) {
        h.trans[i][i] = selfLoop;
        h.trans[i][i + 1] = 1.0 - selfLoop;
    }
    return h;
}

TrainHMM ModelSet::MakeShortPause(const Gaussian& g, double tee) {
    TrainHMM h = MakeLeftToRight("sp", 1, g, 0.6);
    h.trans[0][1] = 1.0 - tee;
    // Column 2 is the exit of this one-state model, so this entry passes it by without using a
    // frame. Taking tee off the other entry keeps the row's sum at 1.
    h.trans[0][2] = tee;
    return h;
}

std::string ModelSet::ToDatabaseText(const DatabaseHeader& header) const {
    std::string out;
    const CWaveFrameDef& f = header.frameDef;
    out += std::to_string(header.version) + " " + std::to_string(hmms.size()) + " " + header.phonemeSet +
           " " + std::to_string(f.GetNumSamplesPerSecond()) + " " + std::to_string(f.GetNumBitsPerSample()) +
           " " + std::to_string(f.GetNumSamplesPerFrame()) + " " +
           std::to_string(f.GetNumSamplesBetweenFrames()) + " " + header.OptionsWord() + "\n";
    for (const TrainHMM& h : hmms) {
        out += "~h \"" + h.name + "\"\n<BEGINHMM>\n<NUMSTATES> " + std::to_string(h.states.size() + 2) + "\n";
        for (size_t k = 0; k < h.states.size(); ++k) {
            const TrainState& s = h.states[k];
            // States in the text count from 1 and the entry is state 1, so the first emitting
            // state is written as 2.
            out += "<STATE> " + std::to_string(k + 2) + "\n<NUMMIXES> " + std::to_string(s.mix.size()) + "\n";
            for (size_t j = 0; j < s.mix.size(); ++j) {
                const Gaussian& g = s.mix[j];
                out += "<MIXTURE> " + std::to_string(j + 1);
                AppendNumber(out, g.weight);
                out += "\n<MEAN> " + std::to_string(kDim) + "\n";
                for (double v : g.mean) AppendNumber(out, v);
                out += "\n<VARIANCE> " + std::to_string(kDim) + "\n";
                for (double v : g.var) AppendNumber(out, v);
                out += "\n<GCONST>";
                AppendNumber(out, g.gconst);
                out += "\n";
            }
        }
        out += "<TRANSP> " + std::to_string(h.trans.size()) + "\n";
        for (const auto& row : h.trans) {
            for (double v : row) AppendNumber(out, v);
            out += "\n";
        }
        out += "<ENDHMM>\n";
    }
    return out;
}

ModelSet ModelSet::FromDatabase(const CPhonemeDB& db) {
    ModelSet set;
    for (unsigned i = 0; i < db.GetNumHMMs(); ++i) {
        const CHMMDef& def = db.GetHMM(i);
        TrainHMM h;
        h.name = def.GetName().GetString();
        const unsigned n = def.GetNumEmittingStates();
        h.states.resize(n);
        for (unsigned k = 0; k < n; ++k) {
            const CHMMState& s = def.GetEmittingState(k);
            for (unsigned m = 0; m < s.GetNumMixtures(); ++m) {
                const CHMMStateMixture& mx = s.GetMixture(m);
                Gaussian g;
                g.weight = s.GetNumMixtures() > 1 ? s.GetMixtureWeight(m) : 1.0;
                g.mean.resize(kDim);
                g.var.resize(kDim);
                for (int d = 0; d < kDim && d < static_cast<int>(mx.GetNumFeatures()); ++d) {
                    g.mean[d] = mx.GetMean(d);
                    // The engine holds inverse variances, so they are turned back. Its gconst is
                    // not copied, as Prepare works it out anew below.
                    g.var[d] = 1.0 / mx.GetInvVariance(d);
                }
                h.states[k].mix.push_back(std::move(g));
            }
        }
        const CTransMatrix& t = def.GetTransitionMatrix();
        h.trans.assign(t.GetNumRows(), std::vector<double>(t.GetNumCols(), 0.0));
        for (unsigned r = 0; r < t.GetNumRows(); ++r)
            for (unsigned c = 0; c < t.GetNumCols(); ++c) h.trans[r][c] = t[r][c];
        set.Add(std::move(h));
    }
    set.Prepare();
    return set;
}

int ModelSet::Save(const std::string& path, const DatabaseHeader& header) const {
    // The plain form needs a name without ".hmm" in it.
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    if (dir.empty()) dir = ".";
    const std::string tmp = (dir / ("kelo-train-plain-" + std::to_string(getpid()) + ".txt")).string();
    {
        // The inner scope closes the stream, so that all of the text is in the file before the
        // engine opens it.
        std::ofstream out(tmp, std::ios::binary);
        out << ToDatabaseText(header);
        if (!out) return -1;
    }
    CPhonemeDB db;
    int rc = db.LoadFromFile(tmp.c_str());
    std::filesystem::remove(tmp);
    if (rc != 0) return rc;
    return db.WriteToFile(path.c_str());
}

int ModelSet::Load(const std::string& path, ModelSet& models, DatabaseHeader* header) {
    CPhonemeDB db;
    const int rc = db.LoadFromFile(path.c_str());
    // Returning before the assignment leaves the caller's models as they were when the load fails.
    if (rc != 0) return rc;
    models = FromDatabase(db);
    // The reader turns a model called "x" into "3"; the QCP set has no phoneme '3', so such a model
    // is its initial 'x'.
    const CPhonemeSet* set = db.GetPhonemeSet();
    const int renamed = models.Find("3");
    if (set && set->GetPhonemeSetType() == CPhonemeSet::PS_QCP && renamed >= 0 && models.Find("x") < 0) {
        // Only the name changes and the model keeps its position, so the other entries of index
        // stay right. The test for an existing "x" keeps two models from sharing that name.
        models.index.erase("3");
        models.hmms[renamed].name = "x";
        models.index["x"] = renamed;
    }
    if (header) {
        header->phonemeSet = db.GetPhonemeSet()
                                 ? CPhonemeSet::PhonemeSetTypeToString(db.GetPhonemeSet()->GetPhonemeSetType())
                                       .GetString()
                                 : "QEP";
        header->version = db.GetVersion();
        header->frameDef = db.GetWaveFrameDef();
        header->options.normalizeLogEnergy = db.UseNormalizedLogEnergy();
        header->options.normalizeCepstralMean = db.UseNormalizedCepstralMean();
        header->options.zeroSampleMean = db.ZeroSampleMean();
        header->signalEnhancement = db.ApplySignalEnhancement();
    }
    return 0;
}

}  // namespace train
