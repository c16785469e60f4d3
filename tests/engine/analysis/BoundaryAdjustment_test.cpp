// Word edges after the alignment: the energy-burst and model-frame rules on made-up frames.
#include <gtest/gtest.h>

#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

constexpr float kQuiet = 0.0001f;
constexpr float kLoud = 0.1f;

std::vector<CWaveFrame> Energies(unsigned long n, unsigned long loudFrom, unsigned long loudTo) {
    std::vector<CWaveFrame> frames(n);
    for (unsigned long i = 0; i < n; ++i) frames[i].SetEnergy(i >= loudFrom && i < loudTo ? kLoud : kQuiet);
    return frames;
}

TEST(BoundaryAdjustment, WordInitialSKeepsAStartCloseToItsBound) {
    const std::vector<CWaveFrame> frames = Energies(100, 30, 60);
    // Fewer than 15 frames after the lower bound: the start is trusted.
    EXPECT_EQ(CUtterance::AdjustFirstPhonemeByEnergyBurst('s', frames.data(), 100, 20, 10), 20u);
    EXPECT_EQ(CUtterance::AdjustFirstPhonemeByEnergyBurst('s', frames.data(), 100, 10, 10), 10u);
    // Far from it, the start moves back over the frication that began at frame 30 (the walk
    // stops at the second quiet frame before it).
    const unsigned long moved = CUtterance::AdjustFirstPhonemeByEnergyBurst('s', frames.data(), 100, 40, 0);
    EXPECT_LT(moved, 30u);
    EXPECT_GE(moved, 27u);
}

TEST(BoundaryAdjustment, ShortFinalKTakesItsRelease) {
    CPhonemeDB& db = Database(kEnglish);
    CWordsLookedup words;
    words.Init(10);
    std::vector<CString> texts(10);
    Dictionary(kEnglish).LookupSentence("walk", words, texts.data(), 10);
    CWordAlignInfoArray records;
    records.Init(words);
    ASSERT_EQ(words.GetWordType(0u), CWordsLookedup::WORD_KNOWN);
    records[0].Init(words[0].GetWordPointer(), 0, 4, false, 0);
    CWordAlignInfo& walk = records[0];
    ASSERT_EQ(walk.GetPhonemes(), "wOk");
    // w 10-17, O 18-29, k 30-37 (8 frames): the word ends at 38.
    const DWORD starts[] = {10, 12, 14, 16, 18, 21, 24, 27, 30, 32, 34, 36, 38};
    for (DWORD s = 0; s < 13; ++s) walk.SetStateStartFrame(s, starts[s]);
    records.CountActualWordsAndPhonemes();

    // The models call frames up to 47 a 'k'; the release is loud up to frame 55.
    const unsigned long n = 100;
    std::vector<CWaveFrame> frames = Energies(n, 10, 56);
    std::vector<CUttViterbiSummary::CFrameViterbiSummary> summaries(n);
    for (unsigned long i = 0; i < n; ++i) summaries[i].bestModel = i < 48 ? db.LookupPhonemeLabel("k") : db.GetSilenceHMM();
    ASSERT_NE(summaries[0].bestModel, nullptr);

    unsigned long first = 10, last = 37;
    CUtterance::AdjustWordAlignment(records, frames.data(), summaries.data(), n, first, last);
    // First the model frames carry the end past frame 47, then the energy burst to the release's end.
    EXPECT_EQ(CUtterance::AdjustLastPhonemeByMaxLogProb('k', summaries.data(), n, 38, n, true, true), 49u);
    EXPECT_EQ(walk.GetWordEndFrame(), 56u);
    EXPECT_EQ(last, 55u);
    EXPECT_EQ(first, 10u);

    // Without summaries the model rule leaves the end; only the energy burst moves it.
    EXPECT_EQ(CUtterance::AdjustLastPhonemeByMaxLogProb('k', nullptr, n, 38, n, true, true), 38u);
}

TEST(BoundaryAdjustment, WalksStayInsideTheFrames) {
    // The upper bound may equal the frame count; a recording that is loud to its end.
    const std::vector<CWaveFrame> frames = Energies(40, 0, 40);
    std::vector<CUttViterbiSummary::CFrameViterbiSummary> summaries(40);
    EXPECT_LE(CUtterance::AdjustLastPhonemeByEnergyBurst('s', frames.data(), 40, 30, 40), 40u);
    EXPECT_LE(CUtterance::AdjustLastPhonemeByMaxLogProb('t', summaries.data(), 40, 39, 40, false, false), 40u);
    EXPECT_GT(CUtterance::ComputePauseEnergyThreshold(frames.data(), 40, 35, 40, true), 0.0);
}

}  // namespace
