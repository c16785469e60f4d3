// The acoustic-model databases shipped in data/: each loads, carries the right phoneme set, the
// standard frame definition and the front-end options it was trained with, and has one model
// for every phoneme of its set (plus "sil", "sp" and, for Mandarin, "initial+final" models).
// Mandarin carries version 28, which turns on the aligner's Mandarin silence adjustment.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/PhonemeDB.h"
#include "tests/support/TestPaths.h"
#include "tools/train/Features.h"

namespace {

struct Shipped {
    const char* file;
    CPhonemeSet::PhonemeSetType type;
    int version;
};

class ShippedDatabase : public ::testing::TestWithParam<Shipped> {};

TEST_P(ShippedDatabase, LoadsWithOneModelPerPhoneme) {
    const std::string path = testsupport::SourcePath("data/") + GetParam().file;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not built yet";
    CPhonemeDB db;
    ASSERT_EQ(db.LoadFromFile(path.c_str()), 0);
    ASSERT_NE(db.GetPhonemeSet(), nullptr);
    const CPhonemeSet& set = *db.GetPhonemeSet();
    EXPECT_EQ(set.GetPhonemeSetType(), GetParam().type);
    EXPECT_EQ(db.GetVersion(), GetParam().version);
    EXPECT_TRUE(db.GetWaveFrameDef() == train::StandardFrameDef());
    EXPECT_TRUE(db.UseNormalizedLogEnergy());
    EXPECT_TRUE(db.UseNormalizedCepstralMean());
    EXPECT_TRUE(db.ZeroSampleMean());
    EXPECT_FALSE(db.ApplySignalEnhancement());

    ASSERT_NE(db.GetSilenceHMM(), nullptr);
    EXPECT_EQ(db.GetSilenceHMM()->GetNumEmittingStates(), 3u);
    ASSERT_NE(db.GetShortPauseHMM(), nullptr);
    EXPECT_EQ(db.GetShortPauseHMM()->GetNumEmittingStates(), 1u);
    EXPECT_GT(db.GetShortPauseHMM()->GetTransitionMatrix()[0][2], 0.0);  // "sp" can be skipped

    const std::string phonemes = std::string(set.GetVowels().GetString()) + set.GetConsonants().GetString();
    std::set<std::string> names;
    const float zero[39] = {};
    for (unsigned i = 0; i < db.GetNumHMMs(); ++i) {
        const CHMMDef& h = db.GetHMM(i);
        const std::string name = h.GetName().GetString();
        EXPECT_TRUE(names.insert(name).second) << "two models named " << name;
        const bool plain = name.size() == 1 && phonemes.find(name[0]) != std::string::npos;
        const bool context = GetParam().type == CPhonemeSet::PS_QCP && name.size() == 3 && name[1] == '+' &&
                             set.IsConsonant(name[0]) && set.IsVowel(name[2]);
        const bool renamedX = GetParam().type == CPhonemeSet::PS_QCP && name == "3";
        EXPECT_TRUE(plain || context || renamedX || name == "sil" || name == "sp") << "unexpected model " << name;
        if (name != "sp") {
            EXPECT_EQ(h.GetNumEmittingStates(), 3u) << name;
        }
        for (unsigned s = 0; s < h.GetNumEmittingStates(); ++s)
            EXPECT_TRUE(std::isfinite(h.GetEmittingState(s).GetEmittingLogProb(zero))) << name << " " << s;
    }
    for (char p : phonemes) {
        // The reader renames a model called "x" to "3", so the Mandarin initial x is found through
        // its context models: one for every final that follows it.
        if (GetParam().type == CPhonemeSet::PS_QCP && p == 'x') {
            EXPECT_TRUE(names.count("3"));
            for (char final : std::string("iGQwVvBTDXUF<>"))
                EXPECT_TRUE(names.count(std::string("x+") + final)) << "no model for x+" << final;
            continue;
        }
        EXPECT_TRUE(names.count(std::string(1, p))) << "no model for " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Data, ShippedDatabase,
                         ::testing::Values(Shipped{"ORNU-db.hmm", CPhonemeSet::PS_QEP4, 0},
                                           Shipped{"ORNU-cdb.hmm", CPhonemeSet::PS_QCP, 28},
                                           Shipped{"ORNU-jdb.hmm", CPhonemeSet::PS_QJP, 0}),
                         [](const auto& info) {
                             switch (info.param.type) {
                                 case CPhonemeSet::PS_QEP4: return std::string("English");
                                 case CPhonemeSet::PS_QCP: return std::string("Mandarin");
                                 default: return std::string("Japanese");
                             }
                         });

}  // namespace
