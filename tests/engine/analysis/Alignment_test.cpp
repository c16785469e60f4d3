// Forced alignment by token passing: network shapes, the compact back-trace against a direct
// form that keeps every token, frames made from model means, whole analyses of espeak-ng speech.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/analysis/Network.h"
#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AlignmentOracle.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

constexpr const char* kEnglishSentence = "The weather is very nice today, so we can walk to the park.";

// The frames, lookup and records of a reference analysis of espeak-ng speech.
struct Analysed {
    CUtterance utt;
    int result = 0;
};

std::unique_ptr<Analysed> AnalyseReference(const Language& language, const std::string& utf8, int speed = 160,
                                           const std::string& variant = "") {
    auto out = std::make_unique<Analysed>();
    const std::vector<short>& speech = Speech(language, utf8, speed, variant);
    const CString sentence = Sentence(language, utf8);
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    out->result = out->utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                            Database(language), sentence.GetString(), Dictionary(language), options);
    return out;
}

struct OracleCase {
    const char* name;
    const Language* language;
    std::string text;
    int speed;
    std::string learnerVariant;  // non-empty: a learner network from the reference's choices
    double beam;
    bool wordSkips;
    bool earlyEnd;
};

void ExpectSameRecords(const CWordAlignInfoArray& a, const CWordAlignInfoArray& b, const char* name) {
    ASSERT_EQ(a.GetNumWordAlignInfo(), b.GetNumWordAlignInfo()) << name;
    for (DWORD i = 0; i < a.GetNumWordAlignInfo(); ++i) {
        EXPECT_EQ(a[i].GetPronunciationSelected(), b[i].GetPronunciationSelected()) << name << " entry " << i;
        ASSERT_EQ(a[i].GetNumStates(), b[i].GetNumStates()) << name << " entry " << i;
        for (DWORD s = 0; s <= static_cast<DWORD>(a[i].GetNumStates()); ++s)
            EXPECT_EQ(a[i].GetStateStartFrame(s), b[i].GetStateStartFrame(s)) << name << " entry " << i << " state " << s;
    }
}

TEST(Alignment, CompactBackTraceEqualsTheDirectFormThatKeepsEveryToken) {
    const std::string english = "The weather is very nice today, so we can walk to the park.";
    const std::string mandarin = "今天天氣很好";
    const OracleCase cases[] = {
        {"English reference, beam 300", &kEnglish, english, 160, "", 300.0, false, false},
        {"English reference, no beam", &kEnglish, english, 160, "", 0.0, false, false},
        {"English reference, word skips", &kEnglish, english, 160, "", 300.0, true, false},
        {"English reference, early end past 5 s", &kEnglish, english, 90, "", 300.0, false, true},
        {"English learner, beam 300", &kEnglish, english, 90, "+f3", 300.0, false, true},
        {"English learner, tight beam", &kEnglish, english, 90, "+m3", 20.0, true, true},
        {"Mandarin reference", &kMandarin, mandarin, 160, "", 300.0, true, false},
        {"Mandarin learner", &kMandarin, mandarin, 160, "+f2", 0.0, false, false},
    };
    for (const OracleCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto reference = AnalyseReference(*c.language, c.text, c.speed);
        ASSERT_EQ(reference->result, 0);
        const CUtterance* frames = &reference->utt;
        std::unique_ptr<Analysed> learner;
        if (!c.learnerVariant.empty()) {
            learner = AnalyseReference(*c.language, c.text, c.speed, c.learnerVariant);
            ASSERT_EQ(learner->result, 0);
            frames = &learner->utt;
        }
        const CWordAlignInfoArray* chosen = learner ? &reference->utt.GetWordAlignInfoArray() : nullptr;
        CPhonemeDB& db = Database(*c.language);
        const DWORD numFrames = frames->GetNumFrames();
        if (c.earlyEnd) {
            EXPECT_GT(numFrames, 500u) << "early end needs more than 5 s";
        }

        CNetwork network(db.GetPhonemeSet(), 1000);
        ASSERT_TRUE(network.BuildNetwork(reference->utt.GetWordsLookedup(), db, numFrames, chosen, c.wordSkips, c.earlyEnd));
        network.PassTokens(frames->GetWaveFrameArray(), numFrames, c.beam);
        CWordAlignInfoArray compactRecords;
        if (chosen) {
            compactRecords.Init(*chosen);
        } else {
            compactRecords.Init(reference->utt.GetWordsLookedup());
        }
        CToken finalToken;
        ASSERT_EQ(network.TraceBack(reference->utt.GetWordsLookedup(), compactRecords, reference->utt, 5, chosen != nullptr,
                                    true, finalToken), 0);
        const std::vector<CPathStep> compact = network.GetBestPath();

        alignmentoracle::DirectPassing direct(network);
        direct.Pass(frames->GetWaveFrameArray(), numFrames, c.beam);
        alignmentoracle::Token directFinal;
        const std::vector<CPathStep> expected = direct.TraceBack(directFinal);

        ASSERT_EQ(compact.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(compact[k].node, expected[k].node) << "step " << k;
            ASSERT_EQ(compact[k].frame, expected[k].frame) << "step " << k;
            // Bit-identical: the same additions in the same order.
            ASSERT_EQ(compact[k].logProb, expected[k].logProb) << "step " << k;
        }
        EXPECT_EQ(finalToken.logProb, directFinal.logProb);
        EXPECT_EQ(finalToken.quietSilenceFrames, directFinal.quietFrames);
        EXPECT_EQ(finalToken.quietSilenceEnergySum, directFinal.quietSum);

        // The records of the two paths.
        CWordAlignInfoArray directRecords;
        if (chosen) {
            directRecords.Init(*chosen);
        } else {
            directRecords.Init(reference->utt.GetWordsLookedup());
            // The pronunciation a reference's word start entered.
            for (size_t k = 0; k + 1 < expected.size(); ++k) {
                const CNetNode* node = expected[k].node;
                if (node->type != CNetNode::WordBoundary || node->entryIndex < 0) continue;
                const CNetNode* next = expected[k + 1].node;
                const auto entry = static_cast<DWORD>(node->entryIndex);
                const CWordsLookedup& words = reference->utt.GetWordsLookedup();
                directRecords[entry].Init(node->word, next->IsEmitting() ? next->pronunciation : -1, 4,
                                          words[entry].ShowFirstPhonemeInUpperCase(), words[entry].GetEscapedType());
            }
        }
        network.FillRecords(expected, reference->utt.GetWordsLookedup(), directRecords, &db, 5, chosen != nullptr);
        ExpectSameRecords(compactRecords, directRecords, c.name);
        EXPECT_GE(compactRecords.GetNumActualWords(), 1u);
    }
}

}  // namespace
