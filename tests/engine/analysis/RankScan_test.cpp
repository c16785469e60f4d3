// The rank scan: its plain and AVX2 encodings give the same bounds to the bit on real frames, and
// its tables are shared per loaded database but never outlive the load they were built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/analysis/RankScan.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/HMMText.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// The emitting states of the models a database ranks, counted from the database itself.
size_t RankedStateCount(const CPhonemeDB& db) {
    size_t states = 0;
    for (const auto& [model, vowel] : CRankTables::RankedModels(db)) states += model->GetNumEmittingStates();
    return states;
}

// The states with a four of mixtures the lead left unsettled, in scan order, each once: what
// ForEachOpenState must visit, found state by state.
std::vector<size_t> OpenStates(const CRankTables& tables, const std::vector<uint8_t>& settled) {
    std::vector<size_t> open;
    for (size_t at = 0; at < tables.States().size(); ++at) {
        const CRankTables::State& s = tables.States()[at];
        const size_t fours = std::max<size_t>(1, (size_t{s.state->GetNumMixtures()} + 3) / 4);
        for (size_t k = s.firstMixture / 4; k < s.firstMixture / 4 + fours; ++k)
            if (settled.at(k) == 0) {
                open.push_back(at);
                break;
            }
    }
    return open;
}

TEST(RankScan, PlainAndWideGiveTheSameBoundsOnRealFrames) {
    const struct {
        const Language* language;
        std::string text;
    } cases[] = {{&kEnglish, "The weather is very nice today, so we can walk to the park."},
                 {&kMandarin, "今天天氣很好"},
                 {&kJapanese, "今日はとても良い天気です。"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language->database);
        const std::vector<short>& speech = Speech(*c.language, c.text);
        CUtterance utt;
        CUtterance::CAnalyzeUttOptions options;
        CUtterance::SetTeacherDefaultUttOptions(options);
        ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                       Database(*c.language), Sentence(*c.language, c.text).GetString(),
                                       Dictionary(*c.language), options),
                  0);
        const CUttViterbiSummary& summary = utt.GetViterbiSummary();
        const std::shared_ptr<const CRankTables> tables = SharedRankTables(Database(*c.language));
        CRankScan plain(*tables, false), wide(*tables, true);
        size_t framesCompared = 0, open = 0;
        for (DWORD f = 0; f < summary.GetNumFrames(); ++f) {
            const auto& frameSummary = summary.GetFrameViterbi(f);
            if (frameSummary.alignedModel == nullptr) continue;
            const CWaveFrame& frame = utt.GetWaveFrameArray()[f];
            const double aligned = frameSummary.alignedLogProb;
            // The aligned score as the scan meets it, and ceilings well below and above it.
            for (const double lowest : {aligned, aligned - 40.0, aligned + 25.0}) {
                plain.Lead(frame.GetFeatures(), frame.GetNumOfFeatures(), lowest);
                wide.Lead(frame.GetFeatures(), frame.GetNumOfFeatures(), lowest);
                ASSERT_EQ(plain.Leads().size(), wide.Leads().size());
                ASSERT_EQ(std::memcmp(plain.Leads().data(), wide.Leads().data(), plain.Leads().size() * sizeof(double)),
                          0)
                    << "frame " << f;
                ASSERT_EQ(plain.Settled(), wide.Settled()) << "frame " << f;
                std::vector<size_t> plainOpen, wideOpen;
                plain.ForEachOpenState([&](size_t at) { plainOpen.push_back(at); });
                wide.ForEachOpenState([&](size_t at) { wideOpen.push_back(at); });
                ASSERT_EQ(plainOpen, wideOpen) << "frame " << f;
                ASSERT_EQ(plainOpen, OpenStates(*tables, plain.Settled())) << "frame " << f;
                open += plainOpen.size();
                for (size_t at : plainOpen)
                    for (const double ceiling : {lowest, lowest + 5.0, lowest + 30.0})
                        ASSERT_EQ(plain.ScoresAtMost(tables->States()[at], ceiling),
                                  wide.ScoresAtMost(tables->States()[at], ceiling))
                            << "frame " << f << " state " << at << " ceiling " << ceiling;
            }
            ++framesCompared;
        }
        EXPECT_GT(framesCompared, 50u);
        EXPECT_GT(open, 0u);  // the bound was asked, not only the lead
    }
}

TEST(RankScan, TablesAreSharedPerLoadOfADatabase) {
    CPhonemeDB& english = Database(kEnglish);
    const std::shared_ptr<const CRankTables> first = SharedRankTables(english);
    EXPECT_EQ(SharedRankTables(english), first);
    EXPECT_EQ(first->States().size(), RankedStateCount(english));

    // Another database has its own tables; asking it does not drop the first one's.
    CPhonemeDB& mandarin = Database(kMandarin);
    const std::shared_ptr<const CRankTables> other = SharedRankTables(mandarin);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->States().size(), RankedStateCount(mandarin));
    EXPECT_EQ(SharedRankTables(english), first);
}

TEST(RankScan, TablesOfAnEarlierLoadAreNeverReused) {
    std::optional<CPhonemeDB> db;
    db.emplace();
    ASSERT_EQ(db->LoadFromFile(DataPath(kJapanese.database).c_str()), 0);
    const CPhonemeDB* address = &*db;
    const std::shared_ptr<const CRankTables> japanese = SharedRankTables(*db);
    ASSERT_GT(japanese->States().size(), 0u);
    ASSERT_EQ(japanese->States().size(), RankedStateCount(*db));

    // Loaded again: the models moved, the tables must follow them.
    ASSERT_EQ(db->LoadFromFile(DataPath(kJapanese.database).c_str()), 0);
    const std::shared_ptr<const CRankTables> reloaded = SharedRankTables(*db);
    EXPECT_NE(reloaded, japanese);
    EXPECT_EQ(reloaded->States().front().model, CRankTables::RankedModels(*db).front().first);

    // Another phoneme set ranks other models (Mandarin leaves out its lone initials).
    const CPhonemeSet* own = db->GetPhonemeSet();
    db->SetPhonemeSet(CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QCP));
    EXPECT_NE(SharedRankTables(*db), reloaded);
    EXPECT_EQ(SharedRankTables(*db)->States().size(), RankedStateCount(*db));
    db->SetPhonemeSet(own);

    // Freed, and another database built at the same address from another file.
    db.reset();
    db.emplace();
    ASSERT_EQ(&*db, address);
    ASSERT_EQ(db->LoadFromFile(DataPath(kMandarin.database).c_str()), 0);
    const std::shared_ptr<const CRankTables> mandarin = SharedRankTables(*db);
    EXPECT_EQ(mandarin->States().size(), RankedStateCount(*db));
    EXPECT_EQ(mandarin->States().front().model, CRankTables::RankedModels(*db).front().first);
    // The tables handed out before stay whole for whoever still holds them.
    EXPECT_EQ(japanese->States().size(), reloaded->States().size());
}

}  // namespace
