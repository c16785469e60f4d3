#include "tools/train/Trainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../../support/ModelsTempDir.h"
#include "engine/frontend/PhonemeDB.h"
#include "tools/train/Evaluate.h"

namespace {

using namespace train;

// A corpus drawn from known models: phonemes a, b and c of three states, each state its own
// Gaussian; silence quiet in the energy column (12) and the phonemes loud, as the flat start
// expects of real speech.
struct SyntheticCorpus {
    std::vector<CorpusItem> items;
    std::vector<std::vector<int>> truePhone;  // per utterance, per frame: phoneme index or -1
};

SyntheticCorpus MakeCorpus(int utterances, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::uniform_int_distribution<int> dur(2, 5), pick(0, 2), words(1, 3), len(1, 3);
    std::vector<std::vector<float>> stateMean(9, std::vector<float>(kDim));
    std::mt19937 meanRng(99);
    std::uniform_real_distribution<float> meanDist(-4.0f, 4.0f);
    for (auto& m : stateMean) {
        for (float& v : m) v = meanDist(meanRng);
        m[12] = 6.0f;
    }
    SyntheticCorpus c;
    for (int u = 0; u < utterances; ++u) {
        CorpusItem item;
        std::vector<int> truth;
        auto emit = [&](const std::vector<float>* mean, int phone) {
            for (int d = 0; d < kDim; ++d) item.utt.features.push_back((mean ? (*mean)[d] : (d == 12 ? -6.0f : 0.0f)) + noise(rng));
            truth.push_back(phone);
        };
        std::string text;
        int phoneIndex = 0;
        for (int i = 0; i < 6; ++i) emit(nullptr, -1);
        const int nw = words(rng);
        for (int w = 0; w < nw; ++w) {
            const int nl = len(rng);
            if (w) text += ' ';
            for (int p = 0; p < nl; ++p, ++phoneIndex) {
                const int ph = pick(rng);
                text += static_cast<char>('a' + ph);
                for (int s = 0; s < 3; ++s)
                    for (int k = dur(rng); k > 0; --k) emit(&stateMean[ph * 3 + s], phoneIndex);
            }
        }
        for (int i = 0; i < 6; ++i) emit(nullptr, -1);
        item.utt.frames = static_cast<int>(truth.size());
        item.transcript = Transcript::Parse(text);
        c.items.push_back(std::move(item));
        c.truePhone.push_back(std::move(truth));
    }
    return c;
}

// The share of frames that an alignment with the trainer's models gives the right phoneme.
double FrameAccuracy(const Trainer& trainer, const SyntheticCorpus& test) {
    long right = 0, total = 0;
    for (size_t u = 0; u < test.items.size(); ++u) {
        Network net;
        std::string error;
        EXPECT_TRUE(net.Build(trainer.Models(), test.items[u].transcript, trainer.Rule(), error));
        const Alignment al = ViterbiAlign(net, trainer.Models(), test.items[u].utt.features.data(),
                                          test.items[u].utt.frames);
        EXPECT_TRUE(al.ok);
        if (!al.ok) continue;
        for (int t = 0; t < test.items[u].utt.frames; ++t, ++total)
            right += net.nodes[al.frameNode[t]].phone == test.truePhone[u][t];
    }
    return total ? static_cast<double>(right) / total : 0.0;
}

TrainConfig Config() {
    TrainConfig cfg;
    cfg.phonemes = "abc";
    cfg.header.phonemeSet = "EN_QEP4";
    cfg.threads = 2;
    cfg.minFramesPerMixture = 10;
    return cfg;
}

// From a flat start the models learn the segmentation: the likelihood rises pass by pass, every
// utterance aligns, and the frames go to the right phonemes.
TEST(Trainer, LearnsSyntheticSpeech) {
    SyntheticCorpus corpus = MakeCorpus(60, 5);
    Trainer trainer(Config());
    trainer.Corpus() = corpus.items;
    trainer.ComputeGlobalStats();
    trainer.FlatStart();
    std::vector<double> perFrame;
    for (int i = 0; i < 4; ++i) {
        const PassStats s = trainer.ViterbiPass();
        EXPECT_EQ(s.aligned, 60);
        perFrame.push_back(s.PerFrame());
    }
    for (size_t i = 1; i < perFrame.size(); ++i) EXPECT_GE(perFrame[i], perFrame[i - 1] - 1e-6);
    trainer.SplitMixtures(2);
    int mixtures = 0;
    for (const TrainHMM& h : trainer.Models().hmms)
        for (const TrainState& s : h.states) mixtures += static_cast<int>(s.mix.size());
    EXPECT_GT(mixtures, 3 * 3 + 3 + 1);
    trainer.ViterbiPass();
    EXPECT_GE(trainer.ViterbiPass().PerFrame(), perFrame.back() - 0.5);

    EXPECT_GT(FrameAccuracy(trainer, MakeCorpus(20, 77)), 0.95);
}

// Baum-Welch passes from a flat start learn the same segmentation as Viterbi passes.
TEST(Trainer, BaumWelchLearnsSyntheticSpeech) {
    Trainer trainer(Config());
    trainer.Corpus() = MakeCorpus(60, 5).items;
    trainer.ComputeGlobalStats();
    trainer.FlatStart();
    double last = -1e300;
    for (int i = 0; i < 4; ++i) {
        const PassStats s = trainer.BaumWelchPass();
        EXPECT_EQ(s.aligned, 60);
        EXPECT_GE(s.PerFrame(), last - 1e-6);
        last = s.PerFrame();
    }
    EXPECT_GT(FrameAccuracy(trainer, MakeCorpus(20, 77)), 0.95);
}

// Recordings with phone times start the models from their own phones: without a single embedded
// pass the frames of fresh utterances go to the right phonemes. A recording whose times do not
// match its transcript is not used.
TEST(Trainer, StartsFromPhoneTimes) {
    SyntheticCorpus corpus = MakeCorpus(60, 5);
    const CWaveFrameDef def = StandardFrameDef();
    const double step = 220.0 / 22050, half = 551.0 / 22050 / 2;
    auto boundary = [&](int f) { return f * step + half - step / 2; };  // before frame f
    for (int u = 0; u < 21; ++u) {
        const std::vector<int>& phone = corpus.truePhone[u];
        for (int t = 0; t < static_cast<int>(phone.size()); ++t) {
            if (phone[t] < 0) continue;
            if (static_cast<int>(corpus.items[u].times.size()) <= phone[t])
                corpus.items[u].times.push_back({boundary(t), 0.0});
            corpus.items[u].times.back().end = boundary(t + 1);
        }
    }
    corpus.items[20].times.pop_back();  // one time short of its transcript
    TrainConfig cfg = Config();
    cfg.header.frameDef = def;
    Trainer trainer(cfg);
    trainer.Corpus() = corpus.items;
    trainer.ComputeGlobalStats();
    trainer.FlatStart();
    EXPECT_EQ(trainer.LabelledStart(), 20);
    EXPECT_GT(FrameAccuracy(trainer, MakeCorpus(20, 77)), 0.97);
}

// A dimension that never varies within the phonemes gets the variance floor, 0.01 of the corpus's
// variance; a split moves the heaviest Gaussian's mean 0.2 standard deviations (give or take a
// tenth) each way and halves its weight.
TEST(Trainer, VarianceFloorAndSplit) {
    SyntheticCorpus corpus = MakeCorpus(40, 5);
    double sum = 0.0, sq = 0.0, n = 0.0;
    for (size_t u = 0; u < corpus.items.size(); ++u) {
        Utterance& utt = corpus.items[u].utt;
        for (int t = 0; t < utt.frames; ++t) {
            float& v = utt.features[static_cast<size_t>(t) * kDim + 5];
            if (corpus.truePhone[u][t] >= 0) v = 1.0f;
            sum += v, sq += double(v) * v, n += 1.0;
        }
    }
    const double globalVar = sq / n - (sum / n) * (sum / n);
    Trainer trainer(Config());
    trainer.Corpus() = corpus.items;
    trainer.ComputeGlobalStats();
    trainer.FlatStart();
    trainer.ViterbiPass();
    trainer.ViterbiPass();
    const TrainHMM& a = trainer.Models().hmms[trainer.Models().Find("a")];
    for (const TrainState& st : a.states) EXPECT_NEAR(st.mix[0].var[5], 0.01 * globalVar, 1e-9 * globalVar);

    const Gaussian before = a.states[1].mix[0];
    trainer.SplitMixtures(2);
    const auto& mix = trainer.Models().hmms[trainer.Models().Find("a")].states[1].mix;
    ASSERT_EQ(mix.size(), 2u);
    for (int d = 0; d < kDim; ++d) {
        const double sd = std::sqrt(before.var[d]);
        EXPECT_NEAR(mix[0].mean[d] - before.mean[d], before.mean[d] - mix[1].mean[d], 1e-9 * sd) << d;
        EXPECT_GE(mix[0].mean[d] - before.mean[d], 0.18 * sd - 1e-12) << d;
        EXPECT_LE(mix[0].mean[d] - before.mean[d], 0.22 * sd + 1e-12) << d;
        EXPECT_EQ(mix[0].var[d], before.var[d]);
    }
    EXPECT_DOUBLE_EQ(mix[0].weight, 0.5);
    EXPECT_DOUBLE_EQ(mix[1].weight, 0.5);
}

// Any number of mixtures can be split to and re-estimated; the weights stay probabilities.
TEST(Trainer, ManyMixturesReEstimate) {
    TrainConfig cfg = Config();
    cfg.minFramesPerMixture = 1;
    Trainer trainer(cfg);
    trainer.Corpus() = MakeCorpus(60, 5).items;
    trainer.ComputeGlobalStats();
    trainer.FlatStart();
    trainer.ViterbiPass();
    trainer.SplitMixtures(24);
    const TrainState& sil = trainer.Models().hmms[trainer.Models().Find("sil")].states[1];
    ASSERT_EQ(sil.mix.size(), 24u);
    EXPECT_EQ(trainer.ViterbiPass().aligned, 60);
    for (const TrainHMM& h : trainer.Models().hmms)
        for (const TrainState& s : h.states) {
            double sum = 0.0;
            for (const Gaussian& g : s.mix) sum += g.weight;
            EXPECT_NEAR(sum, 1.0, 1e-9) << h.name;
        }
}

// A run writes every stage and the database; a rerun from a later stage reads the stage before.
TEST(Trainer, StagesAreRestartable) {
    ModelsTempDir dir;
    TrainConfig cfg = Config();
    cfg.workDir = dir.Path("work");
    cfg.output = dir.Path("out.hmm");
    cfg.iterations = 1;
    cfg.mixtures = {2};
    {
        Trainer t(cfg);
        t.Corpus() = MakeCorpus(30, 11).items;
        ASSERT_EQ(t.Run(), 0);
    }
    for (int stage = 0; stage <= 3; ++stage)
        EXPECT_TRUE(std::ifstream(cfg.workDir + "/stage" + std::to_string(stage) + ".txt").good()) << stage;
    CPhonemeDB first;
    ASSERT_EQ(first.LoadFromFile(cfg.output.c_str()), 0);
    EXPECT_EQ(first.GetNumHMMs(), 5u);  // a, b, c, sil, sp

    cfg.fromStage = 3;
    cfg.output = dir.Path("again.hmm");
    Trainer again(cfg);
    again.Corpus() = MakeCorpus(30, 11).items;
    ASSERT_EQ(again.Run(), 0);
    CPhonemeDB second;
    ASSERT_EQ(second.LoadFromFile(cfg.output.c_str()), 0);
    EXPECT_EQ(second.GetNumHMMs(), 5u);
}

}  // namespace
