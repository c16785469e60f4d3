/*
 * Scores how well each phoneme of a transcript was spoken, on frames made to fit known models.
 * Each case builds a network from its transcript, aligns the frames to it and passes that
 * alignment to PhoneGop, so a failed alignment ends the test before any score is read.
 */
#include "tools/train/Gop.h"

#include <gtest/gtest.h>

#include <cmath>

#include "TrainFixtures.h"

namespace {

using namespace train;

// A phoneme spoken as written scores about 0 or above; one spoken as the other phoneme scores far
// below; a pronunciation not taken has no score.
TEST(Gop, WrongSoundsScoreBelowRightOnes) {
    const ModelSet models = SeparatedModels();
    struct Case {
        const char* name;
        const char* transcript;
        std::vector<std::pair<double, int>> runs;
        std::vector<int> sign;  // per phoneme: 1 at least -1, -1 below -20, 0 no score
    };
    // A run is a value and its number of frames: 10, 12, 14 fit the states of "a", 20, 22, 24
    // those of "b", and 0 is silence. In the second case the transcript forces the last three runs
    // onto "b" though they fit "a", so only "b" scores low. Alternatives share positions, so
    // "a/ab" has two scores, the second unused.
    const std::vector<Case> cases = {
        {"both right", "ab", {{0, 5}, {10, 3}, {12, 3}, {14, 3}, {20, 3}, {22, 3}, {24, 3}, {0, 5}}, {1, 1}},
        {"b spoken as a", "ab", {{0, 5}, {10, 3}, {12, 3}, {14, 3}, {10, 3}, {12, 3}, {14, 3}, {0, 5}}, {1, -1}},
        {"a spoken as b", "ab", {{20, 3}, {22, 3}, {24, 3}, {20, 3}, {22, 3}, {24, 3}}, {-1, 1}},
        {"the shorter pronunciation taken", "a/ab", {{0, 5}, {10, 3}, {12, 3}, {14, 3}, {0, 5}}, {1, 0}},
    };
    for (const Case& c : cases) {
        Network net;
        std::string error;
        ASSERT_TRUE(net.Build(models, Transcript::Parse(c.transcript), LabelRule(), error)) << c.name;
        const std::vector<float> frames = Frames(c.runs);
        const int n = static_cast<int>(frames.size() / kDim);
        const Alignment al = ViterbiAlign(net, models, frames.data(), n);
        ASSERT_TRUE(al.ok) << c.name;
        const std::vector<double> gop = PhoneGop(net, al, models, frames.data(), n);
        ASSERT_EQ(gop.size(), c.sign.size()) << c.name;
        for (size_t p = 0; p < gop.size(); ++p) {
            if (c.sign[p] == 0) {
                // NaN equals nothing, itself included, so it needs isnan.
                EXPECT_TRUE(std::isnan(gop[p])) << c.name << " " << p;
            } else if (c.sign[p] > 0) {
                EXPECT_GT(gop[p], -1.0) << c.name << " " << p;
            } else {
                EXPECT_LT(gop[p], -20.0) << c.name << " " << p;
            }
        }
    }
}

}  // namespace
