#include "tools/train/Network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/train/Evaluate.h"
#include "TrainFixtures.h"

namespace {

using namespace train;

struct Case {
    const char* transcript;
    std::vector<std::pair<double, int>> runs;
    std::vector<int> phoneFrames;  // frames per phoneme of the transcript
};

TEST(Network, ViterbiFindsTheSegmentation) {
    const ModelSet models = SeparatedModels();
    const std::vector<Case> cases = {
        // one word, leading and trailing silence
        {"ab", {{0, 4}, {10, 2}, {12, 3}, {14, 2}, {20, 2}, {22, 2}, {24, 5}, {0, 6}}, {7, 9}},
        // two words joined without a pause: the short pause is skipped
        {"a b", {{10, 2}, {12, 2}, {14, 2}, {20, 3}, {22, 1}, {24, 1}}, {6, 5}},
        // a pause between words goes to "sp" or "sil", not to the phonemes
        {"a b", {{10, 2}, {12, 2}, {14, 2}, {0, 8}, {20, 3}, {22, 1}, {24, 1}}, {6, 5}},
        // alternatives: the pronunciation that fits is taken
        {"b/ab", {{0, 3}, {10, 3}, {12, 3}, {14, 3}, {20, 3}, {22, 3}, {24, 3}}, {9, 9}},
        // a required silence
        {"a _ b", {{10, 3}, {12, 3}, {14, 3}, {0, 3}, {20, 3}, {22, 3}, {24, 3}}, {9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcript);
        Network net;
        std::string error;
        ASSERT_TRUE(net.Build(models, Transcript::Parse(c.transcript), LabelRule(), error)) << error;
        const std::vector<float> frames = Frames(c.runs);
        const int T = static_cast<int>(frames.size() / kDim);
        const Alignment al = ViterbiAlign(net, models, frames.data(), T);
        ASSERT_TRUE(al.ok);
        std::vector<int> perPhone(net.numPhones, 0);
        for (int t = 0; t < T; ++t) {
            const Node& n = net.nodes[al.frameNode[t]];
            ASSERT_TRUE(n.Emitting());
            if (n.phone >= 0) ++perPhone[n.phone];
            // Silence frames never go to a phoneme, phoneme frames never to silence.
            EXPECT_EQ(frames[static_cast<size_t>(t) * kDim] == 0.0f, n.phone < 0) << "frame " << t;
        }
        // With alternatives, the phonemes of the longer pronunciation count by position.
        if (std::string(c.transcript) != "b/ab") {
            EXPECT_EQ(perPhone, c.phoneFrames);
        }
    }
}

TEST(Network, TooFewFramesDoNotAlign) {
    const ModelSet models = SeparatedModels();
    Network net;
    std::string error;
    ASSERT_TRUE(net.Build(models, Transcript::Parse("ab"), LabelRule(), error));
    const std::vector<float> frames = Frames({{10, 5}});
    EXPECT_FALSE(ViterbiAlign(net, models, frames.data(), 5).ok);  // 6 states need 6 frames
}

TEST(Network, MissingModelFailsTheBuild) {
    const ModelSet models = SeparatedModels();
    Network net;
    std::string error;
    EXPECT_FALSE(net.Build(models, Transcript::Parse("axb"), LabelRule(), error));
    EXPECT_NE(error.find("'x'"), std::string::npos);
}

// As in the engine's network for English sets, a word's final plosive may be left out when the
// next word starts with the same plosive (t and d count as one); only then do one frame per
// state of "a" and of one plosive align to two words.
TEST(Network, EnglishWordsShareAPlosiveAcrossTheirBoundary) {
    ModelSet models = SeparatedModels();
    for (const char* plosive : {"d", "t"}) {
        TrainHMM h = models.hmms[models.Find("b")];
        h.name = plosive;
        models.Add(std::move(h));
    }
    const std::vector<float> frames = Frames({{10, 1}, {12, 1}, {14, 1}, {20, 1}, {22, 1}, {24, 1}});
    const struct {
        const char* transcript;
        bool joins;
    } cases[] = {{"ab b", true}, {"at d", true}, {"ad t", true}, {"ab/ad b", true}, {"ab d", false}};
    const LabelRule english = LabelRule::ForSet("EN_QEP4");
    EXPECT_TRUE(english.joinPlosives);
    EXPECT_FALSE(english.contextLabels);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transcript);
        Network net;
        std::string error;
        ASSERT_TRUE(net.Build(models, Transcript::Parse(c.transcript), english, error)) << error;
        const Alignment al = ViterbiAlign(net, models, frames.data(), 6);
        ASSERT_EQ(al.ok, c.joins);
        if (!al.ok) continue;
        for (int t = 0; t < 6; ++t)
            EXPECT_EQ(net.nodes[al.frameNode[t]].phone, t < 3 ? 0 : 2) << "frame " << t;
        // Without the rule both plosives need their own frames.
        ASSERT_TRUE(net.Build(models, Transcript::Parse(c.transcript), LabelRule(), error));
        EXPECT_FALSE(ViterbiAlign(net, models, frames.data(), 6).ok);
    }
    EXPECT_FALSE(LabelRule::ForSet("JP_QJP").joinPlosives);
    EXPECT_TRUE(LabelRule::ForSet("TW_QCP").contextLabels);
    EXPECT_FALSE(LabelRule::ForSet("TW_QCP").joinPlosives);
}

TEST(Network, ContextLabelsPreferPhonemeWithRightNeighbour) {
    ModelSet models = SeparatedModels();
    TrainHMM ab = models.hmms[0];
    ab.name = "a+b";
    models.Add(std::move(ab));
    LabelRule rule;
    rule.contextLabels = true;
    EXPECT_EQ(rule.Lookup(models, "ab", 0), models.Find("a+b"));
    EXPECT_EQ(rule.Lookup(models, "ba", 1), models.Find("a"));  // at the end: no right neighbour
    EXPECT_EQ(rule.Lookup(models, "ba", 0), models.Find("b"));  // no "b+a" model
    EXPECT_EQ(LabelRule().Lookup(models, "ab", 0), models.Find("a"));
}

// The forward-backward posteriors: every frame's node probabilities sum to 1, every path together
// is at least as likely as the best one, and a phoneme that must be passed once is entered once.
TEST(Network, ForwardBackwardPosteriors) {
    const ModelSet models = SeparatedModels();
    Network net;
    std::string error;
    ASSERT_TRUE(net.Build(models, Transcript::Parse("a b"), LabelRule(), error));
    const std::vector<float> frames = Frames({{0, 3}, {10, 2}, {12, 3}, {14, 2}, {5, 2}, {20, 3}, {22, 2}, {24, 2}, {0, 3}});
    const int n = static_cast<int>(frames.size() / kDim);
    const Alignment best = ViterbiAlign(net, models, frames.data(), n);
    const Posteriors post = ForwardBackward(net, models, frames.data(), n);
    ASSERT_TRUE(best.ok);
    ASSERT_TRUE(post.ok);
    EXPECT_GE(post.logLik, best.logLik - 1e-9);
    EXPECT_LT(post.logLik, best.logLik + std::log(1000.0));
    std::vector<double> perFrame(n, 0.0);
    for (const Posteriors::Occupancy& o : post.occupancy) perFrame[o.frame] += o.p;
    for (int t = 0; t < n; ++t) EXPECT_NEAR(perFrame[t], 1.0, 1e-3) << t;
    double entries = 0.0;
    for (const Posteriors::Transition& tr : post.transitions)
        if (tr.edge->model == models.Find("a") && tr.edge->r == 0) entries += tr.count;
    EXPECT_NEAR(entries, 1.0, 1e-3);
    // Too few frames for the transcript: no path.
    EXPECT_FALSE(ForwardBackward(net, models, frames.data(), 4).ok);
}

TEST(Evaluate, BoundariesAndFramesAgainstTruth) {
    const ModelSet models = SeparatedModels();
    Network net;
    std::string error;
    ASSERT_TRUE(net.Build(models, Transcript::Parse("ab"), LabelRule(), error));
    // sil 10 frames, a 10 frames, b 10 frames, sil 10 frames at a 10 ms step and 25 ms window.
    const std::vector<float> frames = Frames({{0, 10}, {10, 3}, {12, 4}, {14, 3}, {20, 3}, {22, 4}, {24, 3}, {0, 10}});
    const Alignment al = ViterbiAlign(net, models, frames.data(), 40);
    ASSERT_TRUE(al.ok);
    // The boundary before frame f is at f * 10 ms + 7.5 ms (a 10-sample step and 25-sample window
    // at 1 kHz).
    CWaveFrameDef def;
    def.SetNumSamplesPerSecond(1000);
    def.SetNumSamplesBetweenFrames(10);
    def.SetNumSamplesPerFrame(25);
    EvalStats exact = ScoreAlignment(net, al, {{0.1075, 0.2075}, {0.2075, 0.3075}}, 40, def);
    EXPECT_EQ(exact.boundaries, 4);
    EXPECT_EQ(exact.within10, 4);
    EXPECT_EQ(exact.within20, 4);
    EXPECT_EQ(exact.framesRight, 40);
    EXPECT_NEAR(exact.MedianOffsetMs(), 0.0, 1e-3);
    // Truth 30 ms later for the first phoneme's start: within 40 ms but not 20 ms; 3 frames wrong.
    EvalStats late = ScoreAlignment(net, al, {{0.1375, 0.2075}, {0.2075, 0.3075}}, 40, def);
    EXPECT_EQ(late.within10, 3);
    EXPECT_EQ(late.within20, 3);
    EXPECT_EQ(late.within40, 4);
    EXPECT_EQ(late.framesRight, 37);
    ASSERT_EQ(late.offsetsMs.size(), 4u);
    EXPECT_NEAR(late.offsetsMs[0], -30.0, 1e-3);  // the alignment is 30 ms early there
    // Every true boundary 12 ms later: the alignment is early by 12 ms (the median), none within 10.
    EvalStats early = ScoreAlignment(net, al, {{0.1195, 0.2195}, {0.2195, 0.3195}}, 40, def);
    EXPECT_EQ(early.within10, 0);
    EXPECT_EQ(early.within20, 4);
    EXPECT_NEAR(early.MedianOffsetMs(), -12.0, 1e-3);
    EvalStats both = exact;
    both.Add(early);
    both.Add(early);
    EXPECT_NEAR(both.MedianOffsetMs(), -12.0, 1e-3);
    // A truth of the wrong length is not scored, and says why.
    std::string why;
    EXPECT_EQ(ScoreAlignment(net, al, {{0.1, 0.2}}, 40, def, &why).aligned, 0);
    EXPECT_EQ(why, "1 phone times for 2 phonemes of the transcript");
}

}  // namespace
