#include "tools/train/TrainModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "../../support/ModelsTempDir.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/PhonemeDB.h"
#include "tools/train/Features.h"

namespace {

using namespace train;

Gaussian RandomGaussian(std::mt19937& rng, double weight) {
    std::uniform_real_distribution<double> mean(-3.0, 3.0), var(0.05, 4.0);
    Gaussian g;
    g.weight = weight;
    for (int d = 0; d < kDim; ++d) g.mean.push_back(mean(rng)), g.var.push_back(var(rng));
    return g;
}

// The mixture density computed straight from its definition.
double DirectLogDensity(const TrainState& s, const float* x) {
    double total = 0.0;
    for (const Gaussian& g : s.mix) {
        double lp = -0.5 * kDim * std::log(2.0 * std::numbers::pi);
        for (int d = 0; d < kDim; ++d)
            lp += -0.5 * std::log(g.var[d]) - 0.5 * (x[d] - g.mean[d]) * (x[d] - g.mean[d]) / g.var[d];
        total += (s.mix.size() == 1 ? 1.0 : g.weight) * std::exp(lp);
    }
    return std::log(total);
}

ModelSet MixedModels() {
    std::mt19937 rng(7);
    ModelSet set;
    TrainHMM a = ModelSet::MakeLeftToRight("a", 3, RandomGaussian(rng, 1.0), 0.6);
    a.states[1].mix = {RandomGaussian(rng, 0.5), RandomGaussian(rng, 0.3), RandomGaussian(rng, 0.2)};
    a.states[2].mix = {RandomGaussian(rng, 0.9), RandomGaussian(rng, 0.1)};
    set.Add(std::move(a));
    set.Add(ModelSet::MakeLeftToRight("sil", 3, RandomGaussian(rng, 1.0), 0.7));
    set.Add(ModelSet::MakeShortPause(RandomGaussian(rng, 1.0), 0.3));
    set.Prepare();
    return set;
}

DatabaseHeader Header() {
    DatabaseHeader h;
    h.phonemeSet = "EN_QEP4";
    h.frameDef = StandardFrameDef();
    h.options.normalizeLogEnergy = h.options.normalizeCepstralMean = h.options.zeroSampleMean = true;
    return h;
}

// The mixed models written through the engine into a scrambled database and read back.
struct SavedDatabase {
    ModelSet set = MixedModels();
    ModelsTempDir dir;
    std::string path = dir.Path("t.hmm");
    CPhonemeDB db;
    int saved = set.Save(path, Header());
    int loaded = db.LoadFromFile(path.c_str());
};

// The frame likelihood the trainer works with is the mixture density, and the engine gives the
// same value for the written database, for one- and several-mixture states alike.
TEST(TrainModel, FrameLikelihoodEqualsEngineScoreAndMixtureDensity) {
    SavedDatabase saved;
    ASSERT_EQ(saved.saved, 0);
    ASSERT_EQ(saved.loaded, 0);
    const ModelSet& set = saved.set;
    const CPhonemeDB& db = saved.db;
    const CHMMDef* a = db.LookupPhonemeLabel("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetNumEmittingStates(), 3u);
    std::mt19937 rng(3);
    std::normal_distribution<float> value(0.0f, 2.0f);
    for (int trial = 0; trial < 50; ++trial) {
        float x[kDim];
        for (float& v : x) v = value(rng);
        for (int s = 0; s < 3; ++s) {
            const TrainState& st = set.hmms[0].states[s];
            const double ours = st.LogProb(x);
            EXPECT_NEAR(ours, DirectLogDensity(st, x), 1e-9 * std::fabs(ours) + 1e-9) << "state " << s;
            EXPECT_NEAR(a->GetEmittingState(s).GetEmittingLogProb(x), ours, 1e-5 * std::fabs(ours) + 1e-6)
                << "state " << s;
        }
    }
}

// Weights stay probabilities in the file, so the graders' weighted means are averages of the means.
TEST(TrainModel, WrittenWeightsAreProbabilities) {
    SavedDatabase saved;
    ASSERT_EQ(saved.saved, 0);
    ASSERT_EQ(saved.loaded, 0);
    const ModelSet& set = saved.set;
    const CPhonemeDB& db = saved.db;
    const CHMMState& s = db.LookupPhonemeLabel("a")->GetEmittingState(1);
    ASSERT_EQ(s.GetNumMixtures(), 3u);
    EXPECT_NEAR(s.GetMixtureWeight(0) + s.GetMixtureWeight(1) + s.GetMixtureWeight(2), 1.0, 1e-6);
    const auto& g = set.hmms[0].states[1].mix;
    EXPECT_NEAR(s.GetWeightedMean(5), 0.5 * g[0].mean[5] + 0.3 * g[1].mean[5] + 0.2 * g[2].mean[5], 1e-5);
    EXPECT_EQ(db.LookupPhonemeLabel("sil")->GetEmittingState(0).GetMixtureWeight(0), 1.0);
}

// The database keeps the header, the short pause's tee transition, and reads back into the trainer.
TEST(TrainModel, SaveAndLoadRoundTrip) {
    SavedDatabase saved;
    ASSERT_EQ(saved.saved, 0);
    ASSERT_EQ(saved.loaded, 0);
    const ModelSet& set = saved.set;
    const CPhonemeDB& db = saved.db;
    ASSERT_NE(db.GetPhonemeSet(), nullptr);
    EXPECT_EQ(db.GetPhonemeSet()->GetPhonemeSetType(), CPhonemeSet::PS_QEP4);
    EXPECT_TRUE(db.UseNormalizedLogEnergy() && db.UseNormalizedCepstralMean() && db.ZeroSampleMean());
    EXPECT_FALSE(db.ApplySignalEnhancement());
    ASSERT_NE(db.GetShortPauseHMM(), nullptr);
    EXPECT_NEAR(db.GetShortPauseHMM()->GetTransitionMatrix()[0][2], 0.3, 1e-6);

    ModelSet back;
    DatabaseHeader header;
    ASSERT_EQ(ModelSet::Load(saved.path, back, &header), 0);
    EXPECT_EQ(header.phonemeSet, "EN_QEP4");
    EXPECT_EQ(header.OptionsWord(), "-ne-nm-zs-");
    ASSERT_EQ(back.hmms.size(), set.hmms.size());
    const Gaussian& g0 = set.hmms[0].states[1].mix[1];
    const Gaussian& g1 = back.hmms[0].states[1].mix[1];
    EXPECT_NEAR(g1.weight, g0.weight, 1e-6);
    EXPECT_NEAR(g1.var[7], g0.var[7], 1e-6 * g0.var[7]);
    EXPECT_NEAR(g1.gconst, g0.gconst, 1e-5 * std::fabs(g0.gconst));
}

// A database whose models do not fit the frames or their own states is refused with the engine's code.
TEST(TrainModel, LoadRefusesModelsTheTrainerCannotUse) {
    // One model "sil": numStates states in the file, the first given with a Gaussian of dim
    // features, and a transition matrix of transRows rows.
    auto text = [](unsigned numStates, unsigned dim, unsigned transRows) {
        std::string t = "0 1 EN_QEP4 22050 16 551 220 -\n~h \"sil\"\n<BEGINHMM>\n<NUMSTATES> " +
                        std::to_string(numStates) + "\n<STATE> 2\n<MEAN> " + std::to_string(dim) + "\n";
        for (unsigned d = 0; d < dim; ++d) t += " 0";
        t += "\n<VARIANCE> " + std::to_string(dim) + "\n";
        for (unsigned d = 0; d < dim; ++d) t += " 1";
        t += "\n<GCONST> 1\n<TRANSP> " + std::to_string(transRows) + "\n";
        for (unsigned r = 0; r < transRows; ++r) {
            for (unsigned c = 0; c < transRows; ++c) t += c == r + 1 ? " 1" : " 0";
            t += "\n";
        }
        return t + "<ENDHMM>\n";
    };
    const struct {
        unsigned numStates, dim, transRows;
        int want;
    } cases[] = {
        {3, kDim, 3, 0},
        {3, 2, 3, -3},     // too few features
        {3, kDim, 2, -3},  // transitions smaller than the model
        {4, kDim, 4, -3},  // second state never given: no mixtures
    };
    ModelsTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.numStates) + " " + std::to_string(c.dim) + " " +
                     std::to_string(c.transRows));
        const std::string path = dir.Write("db.txt", text(c.numStates, c.dim, c.transRows));
        CPhonemeDB db;
        EXPECT_EQ(db.LoadFromFile(path.c_str()), c.want);  // the engine's own reader refuses it
        ModelSet models;
        EXPECT_EQ(ModelSet::Load(path, models, nullptr), c.want);
        if (c.want == 0) {
            ASSERT_EQ(models.hmms.size(), 1u);
            EXPECT_EQ(models.hmms[0].states.size(), 1u);
        }
    }
}

}  // namespace
