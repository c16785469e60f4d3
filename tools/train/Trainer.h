// Training of one acoustic-model database from transcribed recordings:
// a flat start from the corpus's global mean and variance with a uniform
// segmentation, then, for every model that recordings with known phone times
// show, a start from those phones' own frames (segmental k-means); embedded
// re-estimation over all recordings (Viterbi, or Baum-Welch on request), optional "initial+final" context models, and mixture
// splitting. Every stage writes its models to the work folder, so a run can
// restart at any stage.
#pragma once

#include <string>
#include <vector>

#include "tools/train/Features.h"
#include "tools/train/Network.h"
#include "tools/train/TrainModel.h"

namespace train {

struct TrainConfig {
    std::string corpus;           // lines "wav<TAB>transcript"
    std::string workDir;
    std::string output;           // the database file to write
    DatabaseHeader header;
    std::string phonemes;         // every phoneme that gets a model
    std::string contextPhonemes;  // phonemes that get "p+r" models (initials of QCP)
    std::string skipPhonemes;     // phonemes whose models may skip the middle state (2 frames at least)
    int minContextCount = 40;     // occurrences a "p+r" model needs
    int statesPerPhoneme = 3;
    int threads = 2;
    int iterations = 4;           // Viterbi passes per stage
    std::vector<int> mixtures = {2, 4};
    double varianceFloor = 0.01;  // share of the global variance
    int minFramesPerMixture = 20; // a state splits only with this many frames per mixture
    bool baumWelch = false;       // embedded passes by Baum-Welch instead of Viterbi
    int labelledPasses = 4;       // passes over the recordings with phone times (the first splits
                                  // each phone evenly); 0: a flat start alone
    unsigned seed = 1;
    int fromStage = 0;
};

struct CorpusItem {
    Utterance utt;
    Transcript transcript;
    std::vector<PhoneTime> times;  // per phoneme of the transcript, or empty when unknown
};

// Accumulated statistics of one pass.
struct PassStats {
    int utterances = 0;
    int aligned = 0;
    long frames = 0;
    double logLik = 0.0;
    double PerFrame() const { return frames ? logLik / static_cast<double>(frames) : 0.0; }
};

class Trainer {
public:
    explicit Trainer(TrainConfig config);
    // Reads the corpus and codes it (or reads the feature cache). False when nothing is usable.
    bool LoadCorpus();
    // Runs the stages from config.fromStage and writes the database. 0 on success.
    int Run();

    // Exposed for tests.
    const ModelSet& Models() const { return m_models; }
    ModelSet& Models() { return m_models; }
    std::vector<CorpusItem>& Corpus() { return m_corpus; }
    void ComputeGlobalStats();
    void FlatStart();
    // Re-estimates every model from the frames that the recordings with phone times give its
    // phonemes (and the frames outside every phone to "sil"): first split evenly among the
    // states, then aligned to the states within each phone. The number of labelled recordings.
    int LabelledStart();
    PassStats ViterbiPass();
    // Baum-Welch: every path weighted by its posterior (forward-backward) in place of the best.
    PassStats BaumWelchPass();
    void AddContextModels();
    void SplitMixtures(int target);
    const LabelRule& Rule() const { return m_rule; }

private:
    struct Accum;
    void ReEstimate(const Accum& acc);
    PassStats EmbeddedPass(bool allPaths);
    void Log(const std::string& line);
    std::string StageFile(int stage) const;
    bool SaveStage(int stage);
    bool LoadStage(int stage);
    // The phone segments of a recording with phone times: (model, first frame, end frame), the
    // silences included; empty when the times do not fit the transcript.
    struct Segment {
        int model, from, to;
    };
    std::vector<Segment> Segments(const CorpusItem& c) const;

    TrainConfig m_config;
    std::vector<CorpusItem> m_corpus;
    ModelSet m_models;
    LabelRule m_rule;
    std::vector<double> m_globalMean, m_globalVar;
};

}  // namespace train
