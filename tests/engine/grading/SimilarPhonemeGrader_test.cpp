/*
 * Tests the penalty a phoneme gets when a similar phoneme's model fits the recording better than
 * the expected one. Small model databases are written as text and loaded, so that log
 * probabilities can be worked out by hand. A grader fills its records from a database, and
 * ComputePenalty then compares the model of an aligned entry with the similar models in its record
 * over the same frames. Records and entries point at models inside the database, so it has to
 * outlive them, and a replaced or reloaded database needs a refill.
 */
#include "engine/grading/SimilarPhonemeGrader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Dictionary/Word.h"
#include "engine/PhonemeSet/AlphabetPhonemeSets.h"
#include "engine/VessaEngine.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/records/WordAlignInfo.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/support/ModelsTempDir.h"

namespace {

using analysisfixture::Database;
using analysisfixture::kJapanese;
using analysisfixture::kMandarin;

// The set named here decides which table of similar phonemes a grader uses: the Mandarin and
// Japanese headers give records, the English one gives none even when the models exist.
const char kMandarinHeader[] = "TW_QCP 16000 16 400 160 -ne-zs-";
const char kJapaneseHeader[] = "JP_QJP 16000 16 400 160 -ne-zs-";
const char kEnglishHeader[] = "EN_QEP3 16000 16 400 160 -ne-zs-";

std::string RepeatText(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The header names the phoneme set and frame definition; the version and model count are added.
// A model of one single-mixture state per mean; each state has unit variances and the given
// constant, so at the zero vector a state scores exactly -gconst / 2.
std::string Model(const std::string& name, std::vector<double> means, double gconst = 0.0) {
    std::ostringstream s;
    // The two extra states are the entry and exit states, which emit nothing. Emitting states are
    // therefore numbered from 2 in the text, while GetEmittingState counts them from 0.
    s << "\"" << name << "\"\n<BEGINHMM>\n<NUMSTATES> " << means.size() + 2 << "\n";
    for (std::size_t i = 0; i < means.size(); ++i) {
        // Only the first of the 39 means varies. With unit variances a state scores -(gconst + (x
        // - mean)^2) / 2 for a frame whose first feature is x and whose others are 0.
        s << "<STATE> " << i + 2 << "\n<NUMMIXES> 1\n<MIXTURE> 1 1.0\n<MEAN> 39\n " << means[i]
          << RepeatText(" 0", 38) << "\n<VARIANCE> 39\n"
          << RepeatText(" 1", 39) << "\n<GCONST> " << gconst << "\n";
    }
    const std::size_t n = means.size() + 2;
    s << "<TRANSP> " << n << "\n";
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            double v = 0.0;
            // An emitting state stays or moves on with 0.5 each, and the exit row stays all zero.
            // For one mean the rows are 0 1 0, then 0 0.5 0.5, then 0 0 0.
            if (r + 1 < n && r > 0) v = (c == r) ? 0.5 : (c == r + 1 ? 0.5 : 0.0);
            // Comes after the general rule and sets the whole entry row: the entry state can only
            // go to the first emitting state.
            if (r == 0) v = (c == 1) ? 1.0 : 0.0;
            s << " " << v;
        }
        s << "\n";
    }
    s << "<ENDHMM>\n";
    return s.str();
}

std::string DatabaseText(const char* header, const std::vector<std::string>& models) {
    // The model count is taken from the list itself, so the header line always agrees with the
    // models that follow.
    std::string text = "7 " + std::to_string(models.size()) + " " + header + "\n";
    for (const std::string& m : models) text += "~h " + m;
    return text;
}

// FeatureFrames whose first feature is the given value, the rest 0.
struct FeatureFrames {
    // The feature buffer gets its final size before any frame is set up, so the addresses passed
    // to Init do not move during the loop.
    explicit FeatureFrames(std::vector<float> firstFeature)
        : features(firstFeature.size() * kNumFrameFeatures, 0.0f) {
        frames.resize(firstFeature.size());
        for (std::size_t f = 0; f < frames.size(); ++f) {
            features[f * kNumFrameFeatures] = firstFeature[f];
            frames[f].Init(&features[f * kNumFrameFeatures], kNumFrameFeatures);
        }
    }
    DWORD Count() const { return static_cast<DWORD>(frames.size()); }
    std::vector<float> features;
    std::vector<CWaveFrame> frames;
};

// A one-phoneme word entry aligned to the model, its states spread over the given start frames
// (one per state, then the end).
struct ModelEntry {
    // The word's phoneme is "f" whatever the model is; the record is found through the model set
    // on the entry, so tests choose a label by choosing a model. The list needs at least two
    // values, one state start and the end.
    ModelEntry(const CHMMDef* model, std::vector<DWORD> starts) {
        const CPhonemeSetQEP qep;
        word.SetName("w");
        CWordInfo info;
        EXPECT_TRUE(info.SetValues_v0("f", qep));
        word.AddWordInfo(info);
        // One value fewer than the list holds, because the last is the end: {1, 4, 7} is two
        // states, frames 1-3 and 4-6.
        entry.Init(&word, 0, static_cast<int>(starts.size()) - 1, false, 0);
        entry.SetHMMDef(0, model);
        for (DWORD s = 0; s < starts.size(); ++s) entry.SetStateStartFrame(s, starts[s]);
    }
    // Declared before the entry, which is given its address, so the word is built first and
    // destroyed last.
    CWord word;
    CWordAlignInfo entry;
};

class SimilarPhonemeTest : public ::testing::Test {
protected:
    // The caller owns the database and must keep it while a grader or entry uses its models. Tests
    // that need several databases can give each its own file name.
    std::unique_ptr<CPhonemeDB> Load(const char* header, const std::vector<std::string>& models,
                                     const char* file = "db.txt") {
        auto db = std::make_unique<CPhonemeDB>();
        // ASSERT_EQ works only in functions returning void, so a failed load is recorded here and
        // the database is returned all the same.
        EXPECT_EQ(db->LoadFromFile(dir.Write(file, DatabaseText(header, models)).c_str()), 0);
        return db;
    }
    ModelsTempDir dir;
};

// Exposes the filling steps.
class OpenMap : public CSimiliarPhonemeMap {
public:
    using CSimiliarPhonemeMap::SetSimilarPhonemes;
};

TEST_F(SimilarPhonemeTest, PenaltyFollowsTheShortfallAndNeedsMoreFramesThanTheMinimum) {
    // At the zero vector "f+A" scores -gE/2 and "h+{" -0.5: d = -gE/2 - (-0.5 - 10).
    const struct {
        const char* what;
        double expectedGConst;
        int frames;
        // The similar model must win by more than a margin of 10. Below that, the penalty is 10
        // plus the whole tenths of the shortfall: d = -0.55 has five, giving 15, and d = -9.5 has
        // 95, giving 105. So the penalty is not capped at 100.
        int penalty;
    } cases[] = {
        {"similar model better by exactly the margin (d = 0)", 21.0, 4, 0},
        {"d = -0.05: no whole tenth yet", 21.1, 4, 10},
        {"d = -0.55", 22.1, 4, 15},
        {"d = -9.5", 40.0, 4, 105},
        {"far better but 3 frames with minimum 3", 40.0, 3, 0},
        {"expected model better", 1.0, 6, 0},
    };
    for (const auto& c : cases) {
        auto db = Load(kMandarinHeader, {Model("f+A", {0.0}, c.expectedGConst), Model("h+{", {0.0}, 1.0)});
        CSimiliarPhonemeGrader grader;
        grader.InitSimilarPhonemes(*db);
        ASSERT_EQ(grader.GetNumEntries(), 1) << c.what;
        // One spare frame on either side keeps the aligned range, which starts at 1, off the edges
        // of the buffer.
        FeatureFrames frames(std::vector<float>(static_cast<std::size_t>(c.frames) + 2, 0.0f));
        ModelEntry e(db->LookupPhonemeLabel("f+A"), {1, 1 + static_cast<DWORD>(c.frames)});
        EXPECT_EQ(grader.ComputePenalty(e.entry, 0, frames.frames.data(), frames.Count(), 1, 1 + c.frames), c.penalty)
            << c.what;
    }
}

TEST_F(SimilarPhonemeTest, AveragesMatchStateScoresOfALeftToRightPass) {
    // Two-state models; the frames move from the first state's mean to the second's.
    auto db = Load(kMandarinHeader, {Model("f+u", {0.0, 4.0}), Model("h+u", {1.0, 3.0})});
    CSimiliarPhonemeGrader grader;
    grader.InitSimilarPhonemes(*db);
    // The 9.0 at each end lies outside frames 1 to 6 and would spoil both averages if it were
    // read.
    FeatureFrames frames({9.0f, 0.0f, 0.5f, 1.0f, 3.5f, 4.0f, 0.0f, 9.0f});
    const CHMMDef* expected = db->LookupPhonemeLabel("f+u");
    const CHMMDef* similar = db->LookupPhonemeLabel("h+u");
    ModelEntry e(expected, {1, 4, 7});
    const int first = 1, end = 7;
    const float* x[8];
    for (int f = 0; f < 8; ++f) x[f] = frames.frames[static_cast<std::size_t>(f)].GetFeatures();

    // Expected: frames 1-3 in state 0, 4-6 in state 1, over the 6 frames.
    double sum = 0.0;
    // Only the emission scores are summed. The 0.5 transition probabilities of the models take no
    // part in either average.
    for (int f = 1; f < 4; ++f) sum += expected->GetEmittingState(0).GetEmittingLogProb(x[f]);
    for (int f = 4; f < 7; ++f) sum += expected->GetEmittingState(1).GetEmittingLogProb(x[f]);
    EXPECT_DOUBLE_EQ(CSimiliarPhonemeMap::ComputeAvgAlignedLogProb(e.entry, 0, frames.frames.data(), frames.Count(),
                                                                    first, end),
                     sum / 6);

    // Similar: the state nearest each frame, never going back (frame 6 is at 0 but stays in state 1).
    const int path[] = {0, 0, 0, 1, 1, 1};
    // The terms are -0.5, -0.125, 0, -0.125, -0.5 and -4.5, together -5.75. The last is frame 6
    // held in the state with mean 3; going back to the state with mean 1 would have scored -0.5.
    double similarSum = 0.0;
    for (int f = first; f < end; ++f)
        similarSum += similar->GetEmittingState(static_cast<unsigned>(path[f - first])).GetEmittingLogProb(x[f]);
    // Taken by reference, so the call below writes its log probability and frame count into the
    // record that is then read.
    CSimilarPhonemeLogProb& record = grader.GetSimilarPhonemeLogProb("f+u");
    record.ComputeSimilarPhonemeLogProbs(frames.frames.data(), first, end);
    ASSERT_EQ(record.GetNumSimilarPhonemes(), 1);
    EXPECT_DOUBLE_EQ(record.GetSimiliarPhonemeEntry(0).GetLogProb(), similarSum / 6);
    EXPECT_EQ(record.GetSimiliarPhonemeEntry(0).GetNumFrames(), 6);
}

TEST_F(SimilarPhonemeTest, RowsKeepTheModelsTheDatabaseHas) {
    auto db = Load(kMandarinHeader, {Model("S+)", {0.0}), Model("s+u", {0.0}), Model("S+{", {0.0}),
                                     Model("f+o", {0.0}), Model("h+O", {0.0})});
    CSimiliarPhonemeGrader grader;
    grader.InitSimilarPhonemes(*db);
    // "S+)" keeps "s+u"; "f+o" keeps "h+O"; "S+{" has none of its similar models: no record.
    EXPECT_EQ(grader.GetNumEntries(), 2);
    EXPECT_EQ(grader.GetSimilarPhonemeLogProb("S+)").GetNumSimilarPhonemes(), 1);
    EXPECT_EQ(grader.GetSimilarPhonemeLogProb("f+o").GetNumSimilarPhonemes(), 1);
    EXPECT_EQ(grader.GetSimilarPhonemeLogProb("f+o").GetSimiliarPhonemeEntry(0).GetHmmDef(),
              db->LookupPhonemeLabel("h+O"));

    OpenMap map;
    EXPECT_EQ(map.SetSimilarPhonemes(*db, "f+A", -10, 3, "h+{"), -1);  // no main model
    // Of the three labels only "s+u" has a model, and the result 1 matches it. The single entry
    // below also shows that the refused row above left no record behind.
    EXPECT_EQ(map.SetSimilarPhonemes(*db, "S+)", -5, 3, "s+(", "s+u", "x+i"), 1);
    EXPECT_EQ(map.GetNumEntries(), 1);
}

TEST_F(SimilarPhonemeTest, UnknownLabelGivesNoPenaltyAndLeavesAnEmptyRecord) {
    auto db = Load(kMandarinHeader, {Model("f+A", {0.0}, 40.0), Model("h+{", {0.0})});
    CSimiliarPhonemeGrader grader;
    grader.InitSimilarPhonemes(*db);
    FeatureFrames frames(std::vector<float>(8, 0.0f));
    ModelEntry e(db->LookupPhonemeLabel("h+{"), {0, 8});
    EXPECT_EQ(grader.ComputePenalty(e.entry, 0, frames.frames.data(), frames.Count(), 0, 8), 0);
    // Filling gave one record, for "f+A"; the second was added by the lookup inside
    // ComputePenalty. This count must stay ahead of the next line, whose own lookup could
    // otherwise be what added it.
    EXPECT_EQ(grader.GetNumEntries(), 2);
    EXPECT_EQ(grader.GetSimilarPhonemeLogProb("h+{").GetNumSimilarPhonemes(), 0);
}

TEST_F(SimilarPhonemeTest, OtherPhonemeSetsLeaveTheMapEmpty) {
    auto db = Load(kEnglishHeader, {Model("f", {0.0}, 40.0), Model("h", {0.0})});
    CSimiliarPhonemeGrader grader;
    // Both models are present and "f" scores far worse than "h", so the empty map comes from the
    // phoneme set alone.
    EXPECT_EQ(grader.InitSimilarPhonemes(*db), 0);
    EXPECT_EQ(grader.GetNumEntries(), 0);
    FeatureFrames frames(std::vector<float>(8, 0.0f));
    ModelEntry e(db->LookupPhonemeLabel("f"), {0, 8});
    EXPECT_EQ(grader.ComputePenalty(e.entry, 0, frames.frames.data(), frames.Count(), 0, 8), 0);

    // The Japanese table on a Japanese database.
    auto jp = Load(kJapaneseHeader, {Model("f", {0.0}, 40.0), Model("h", {0.0})}, "jp.txt");
    grader.InitSimilarPhonemes(*jp);
    EXPECT_EQ(grader.GetNumEntries(), 1);
    ModelEntry f(jp->LookupPhonemeLabel("f"), {0, 8});
    // At the zero vector "f" scores -20 and "h" 0. Only a lower bound is checked, so the test does
    // not fix the exact margin of the Japanese row.
    EXPECT_GT(grader.ComputePenalty(f.entry, 0, frames.frames.data(), frames.Count(), 0, 8), 10);
}

TEST_F(SimilarPhonemeTest, StoringALabelAgainOverwritesEveryCopyAndAppends) {
    CSimiliarPhonemeMap map;
    auto db = Load(kMandarinHeader, {Model("f+A", {0.0}), Model("h+{", {0.0}), Model("h+I", {0.0})});
    CSimilarPhonemeLogProb one;
    one.SetMainPhoneme("f+A");
    // A null model, which is what a label missing from the database would supply, is refused and
    // not stored.
    EXPECT_FALSE(one.AddSimilarPhoneme(nullptr, -10, 3, 0.0));
    EXPECT_TRUE(one.AddSimilarPhoneme(db->LookupPhonemeLabel("h+{"), -10, 3, 0.0));
    // -1 marks a similar phoneme whose log probability has not been computed yet.
    EXPECT_EQ(one.GetSimiliarPhonemeEntry(0).GetNumFrames(), -1);
    CSimilarPhonemeLogProb two = one;
    two.AddSimilarPhoneme(db->LookupPhonemeLabel("h+I"), -10, 3, 0.0);
    map.SetEntry("f+A", one);
    map.SetEntry("f+A", two);
    // One label now has two records, so this number is not a count of distinct labels.
    EXPECT_EQ(map.GetNumEntries(), 2);
    // Both copies hold the second version, so it does not matter which one the lookup finds.
    EXPECT_EQ(map.GetSimilarPhonemeLogProb("f+A").GetNumSimilarPhonemes(), 2);
    EXPECT_EQ(map.GetSimilarPhonemeLogProb("F+A").GetNumSimilarPhonemes(), 0);  // case-sensitive
}

TEST_F(SimilarPhonemeTest, ShippedDatabasesGiveTheRecordsTheirModelListsAllow) {
    // Of the 56 Mandarin rows, "f+o", "S+{" and "S+e" have no model in today's database.
    CSimiliarPhonemeGrader mandarin;
    mandarin.InitSimilarPhonemes(Database(kMandarin));
    // These counts depend on the shipped model lists: 56 rows less 3 give 53. A database with
    // other models can change them without any change in the grader, and the shutdown test at the
    // end expects the same 53.
    EXPECT_EQ(mandarin.GetNumEntries(), 53);
    EXPECT_EQ(mandarin.GetSimilarPhonemeLogProb("S+M").GetNumSimilarPhonemes(), 1);  // no "s+M"
    EXPECT_EQ(mandarin.GetSimilarPhonemeLogProb("f+A").GetNumSimilarPhonemes(), 1);
    CSimiliarPhonemeGrader japanese;
    japanese.InitSimilarPhonemes(Database(kJapanese));
    EXPECT_EQ(japanese.GetNumEntries(), 4);
    EXPECT_EQ(japanese.GetSimilarPhonemeLogProb("n").GetNumSimilarPhonemes(), 2);
}

TEST_F(SimilarPhonemeTest, ADatabaseReplacedRefillsTheMap) {
    CSimiliarPhonemeGrader grader;
    FeatureFrames frames(std::vector<float>(8, 0.0f));
    {
        // Both models score -0.5, so the expected one is well inside the margin and there is no
        // penalty. The inner block exists to destroy this database before the next one is made.
        auto first = Load(kMandarinHeader, {Model("f+A", {0.0}, 1.0), Model("h+{", {0.0}, 1.0)}, "a.txt");
        grader.EnsureFilledFrom(*first);
        ModelEntry e(first->LookupPhonemeLabel("f+A"), {0, 8});
        EXPECT_EQ(grader.ComputePenalty(e.entry, 0, frames.frames.data(), frames.Count(), 0, 8), 0);
    }  // freed: the map's pointers are stale now
    // The new object may get the address the old one had, so comparing addresses alone could miss
    // the change. The larger constant of "f+A" makes a stale map show up in the penalty as well: d
    // = -0.55 gives 15.
    auto second = Load(kMandarinHeader, {Model("f+A", {0.0}, 22.1), Model("h+{", {0.0}, 1.0)}, "b.txt");
    grader.EnsureFilledFrom(*second);
    ModelEntry e(second->LookupPhonemeLabel("f+A"), {0, 8});
    EXPECT_EQ(grader.GetSimilarPhonemeLogProb("f+A").GetSimiliarPhonemeEntry(0).GetHmmDef(),
              second->LookupPhonemeLabel("h+{"));
    EXPECT_EQ(grader.ComputePenalty(e.entry, 0, frames.frames.data(), frames.Count(), 0, 8), 15);

    // The same object loaded again also counts as another database.
    ASSERT_EQ(second->LoadFromFile(dir.Write("c.txt", DatabaseText(kMandarinHeader, {Model("f+A", {0.0}, 1.0),
                                                                                   Model("h+{", {0.0}, 1.0)}))
                                       .c_str()),
              0);
    // Here the address is certainly the same and only the contents differ. Without a refill the
    // records would still point at models from before the reload.
    grader.EnsureFilledFrom(*second);
    // The earlier entry keeps a model pointer from before the reload, so a new one is made from a
    // new lookup.
    ModelEntry again(second->LookupPhonemeLabel("f+A"), {0, 8});
    EXPECT_EQ(grader.ComputePenalty(again.entry, 0, frames.frames.data(), frames.Count(), 0, 8), 0);
}

TEST_F(SimilarPhonemeTest, StatesPastTheUtteranceReadNothingOutsideIt) {
    auto db = Load(kMandarinHeader, {Model("f+A", {0.0}, 22.1), Model("h+{", {0.0}, 1.0)});
    CSimiliarPhonemeGrader grader;
    grader.InitSimilarPhonemes(*db);
    FeatureFrames frames(std::vector<float>(6, 0.0f));
    ModelEntry e(db->LookupPhonemeLabel("f+A"), {2, 40});
    // Frames 2 to 5 are read (4 frames, over the minimum of 3); nothing past frame 5.
    EXPECT_EQ(grader.ComputePenalty(e.entry, 0, frames.frames.data(), frames.Count(), 2, 40), 15);
    ModelEntry unset(db->LookupPhonemeLabel("f+A"),
                     {CWordAlignInfo::kUnsetFrame, CWordAlignInfo::kUnsetFrame});
    // Any frame read here would score -11.05, so 0.0 shows that a state with unset bounds
    // contributes no frames.
    EXPECT_EQ(CSimiliarPhonemeMap::ComputeAvgAlignedLogProb(unset.entry, 0, frames.frames.data(), frames.Count(), 0, 6),
              0.0);
}

TEST(SimilarPhonemeGraders, ProcessWideGradersLiveUntilShutdown) {
    // The shutdown frees the phoneme sets that the databases other tests of this process keep
    // loaded point to, so it runs in a child process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child would not reach the parent, so the findings are gathered in
    // variables and turned into the exit code, and the printed line gives the details. After the
    // shutdown the grader is fetched again through its accessor, because the pointer taken at the
    // start belongs to the one that was freed.
    EXPECT_EXIT(
        {
            CSimiliarPhonemeGrader* mandarin = &MandarinSimilarPhonemeGrader();
            const bool same = mandarin == &MandarinSimilarPhonemeGrader();
            const bool apart = mandarin != &JapaneseSimilarPhonemeGrader();
            MandarinSimilarPhonemeGrader().EnsureFilledFrom(Database(kMandarin));
            const int filled = MandarinSimilarPhonemeGrader().GetNumEntries();
            VessaEngineShutdown();
            const int afterShutdown = MandarinSimilarPhonemeGrader().GetNumEntries();  // a fresh, empty grader
            std::fprintf(stderr, "one grader per language %d, apart %d, entries %d, after shutdown %d\n", same,
                         apart, filled, afterShutdown);
            std::exit(same && apart && filled == 53 && afterShutdown == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
