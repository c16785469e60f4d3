// The intonation analysis: prosody records from frames, the whole-contour fit, and the
// word-by-word fit's stretches on a real English lookup.
#include "engine/prosody/Intonation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// A voiced contour gliding between 110 and 170 Hz.
std::vector<Prosody> Voiced(int n) {
    std::vector<Prosody> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        p[static_cast<size_t>(i)] = {static_cast<float>(140.0 + 30.0 * std::sin(i / 15.0)), 1.0f, 1.0f, 1.0f};
    return p;
}

TEST(Intonation, ProsodyFromFrames) {
    std::vector<CWaveFrame> frames(3);
    frames[0].SetPitch(120);
    frames[0].SetEnergy(0.25f);
    frames[1].SetEnergy(1.0f);
    frames[2].SetPitch(200);
    std::vector<Prosody> p(3);
    FillProsodyFromWaveFrames(p.data(), 3, frames.data());
    EXPECT_EQ(p[0].f0, 120.0f);
    EXPECT_EQ(p[0].voiced, 1.0f);
    EXPECT_FLOAT_EQ(p[0].amplitude, 0.5f);  // sqrt(0.25 x 1.0)
    EXPECT_EQ(p[1].voiced, 0.0f);
    EXPECT_FLOAT_EQ(p[1].amplitude, 1.0f);
    EXPECT_EQ(p[2].amplitude, 0.0f);
    for (const Prosody& r : p) EXPECT_EQ(r.weight, 1.0f);
}

TEST(Intonation, WholeContourFollowsThePitch) {
    std::vector<Prosody> p = Voiced(120);
    for (int i = 0; i < 20; ++i) p[static_cast<size_t>(i)] = {0.0f, 0.0f, 0.0f, 1.0f};  // unvoiced start
    CIntonation intonation;
    ASSERT_EQ(intonation.AnalyzeIntonation(p.data(), 120), 0);
    ASSERT_EQ(intonation.GetNFrames(), 120);
    const float* spline = intonation.GetQSPPitch();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(spline[i], 0.0f) << i;  // perceived pitch exp(0) = 1
    for (int i = 30; i < 110; ++i) {
        const double hz = std::exp(spline[i]);
        EXPECT_GT(hz, 100.0) << i;
        EXPECT_LT(hz, 180.0) << i;
    }
    EXPECT_EQ(intonation.GetAccCnt(), 0);
    EXPECT_EQ(intonation.GetPhrCnt(), 0);
    // 10,000 frames are refused.
    std::vector<Prosody> tooLong = Voiced(10000);
    EXPECT_EQ(intonation.AnalyzeIntonation(tooLong.data(), 10000), -6);
}

class WordStretches : public ::testing::Test {
protected:
    void SetUp() override {
        m_words = LookupHelloHappyWorld(m_lookup);
        ASSERT_EQ(m_words.size(), 3u);
        // Every entry before a word is a delimiter, whose frames are never set.
        ASSERT_EQ(m_lookup.GetWordType(m_words[1] - 1), CWordsLookedup::WORD_DELIMITER);
        // The same lookup ending in a marker: its last entry has no pronunciation.
        m_marked = m_lookup;
        m_marked.AppendEndOfSentence();
    }

    // The three words over [start, start + 30) each, with a pronunciation.
    CWordAlignInfoArray Words(DWORD hello, DWORD happy, DWORD world, bool endMarker = false) {
        CWordAlignInfoArray array;
        array.Init(endMarker ? m_marked : m_lookup);
        const DWORD starts[3] = {hello, happy, world};
        for (size_t k = 0; k < 3; ++k) {
            CWordAlignInfo& entry = array[m_words[k]];
            entry.Init(m_lookup[m_words[k]].GetWordPointer(), 0, 1, false, 0);
            const DWORD states = static_cast<DWORD>(entry.GetNumStates());
            for (DWORD s = 0; s <= states; ++s) entry.SetStateStartFrame(s, starts[k] + s * 30 / states);
        }
        array.CountActualWordsAndPhonemes();
        return array;
    }

    // Which frames a fit reached (the fit copies their pitch).
    static std::vector<bool> Fitted(const CIntonation& intonation) {
        std::vector<bool> fitted;
        for (int i = 0; i < intonation.GetNFrames(); ++i) fitted.push_back(intonation.GetPitch()[i] != 0.0f);
        return fitted;
    }

    static void ExpectFitted(const std::vector<bool>& fitted, int from, int to, bool expected, const char* what) {
        for (int i = from; i < to; ++i) EXPECT_EQ(fitted[static_cast<size_t>(i)], expected) << what << " frame " << i;
    }

    CWordsLookedup m_lookup, m_marked;
    std::vector<unsigned> m_words;
};

TEST_F(WordStretches, PausesOf21FramesSplitTheStretches) {
    const int n = 200;
    std::vector<Prosody> p = Voiced(n);
    CIntonation intonation;
    // A gap of 20 frames: one stretch from hello's start to world's end.
    CWordAlignInfoArray close = Words(10, 60, 90);
    EXPECT_EQ(intonation.AnalyzeIntonation(p.data(), n, close, close.GetNumWordAlignInfo()), 1);
    std::vector<bool> fitted = Fitted(intonation);
    ExpectFitted(fitted, 0, 10, false, "20: before the first word");
    ExpectFitted(fitted, 10, 120, true, "20: one stretch");
    ExpectFitted(fitted, 120, n, false, "20: after the last word");
    EXPECT_NE(intonation.GetQSPPitch()[50], 0.0f);

    // A gap of 21 frames: "hello" alone, then "happy world", closed by the last word also when
    // the lookup's last entry is a marker.
    for (bool endMarker : {false, true}) {
        CWordAlignInfoArray apart = Words(10, 61, 91, endMarker);
        EXPECT_EQ(intonation.AnalyzeIntonation(p.data(), n, apart, apart.GetNumWordAlignInfo()), 1);
        fitted = Fitted(intonation);
        const char* what = endMarker ? "21, end marker" : "21";
        ExpectFitted(fitted, 10, 40, true, what);
        ExpectFitted(fitted, 40, 61, false, what);
        ExpectFitted(fitted, 61, 121, true, what);
        ExpectFitted(fitted, 121, n, false, what);
        for (int i = 40; i < 61; ++i) EXPECT_EQ(intonation.GetQSPPitch()[i], 0.0f) << what << i;
    }

    // The last word after a long pause joins the stretch before it.
    CWordAlignInfoArray lastApart = Words(10, 40, 100);
    intonation.AnalyzeIntonation(p.data(), n, lastApart, lastApart.GetNumWordAlignInfo());
    ExpectFitted(Fitted(intonation), 10, 130, true, "last word after a pause");
}

TEST_F(WordStretches, OneWordOrNoneFitsNothing) {
    std::vector<Prosody> p = Voiced(100);
    CIntonation intonation;
    CWordAlignInfoArray none;
    none.Init(m_lookup);  // no pronunciation selected
    EXPECT_EQ(intonation.AnalyzeIntonation(p.data(), 100, none, none.GetNumWordAlignInfo()), 1);
    ExpectFitted(Fitted(intonation), 0, 100, false, "no word");
    CWordAlignInfoArray words = Words(10, 40, 70);
    EXPECT_EQ(intonation.AnalyzeIntonation(p.data(), 100, words, 1), 1);
    ExpectFitted(Fitted(intonation), 0, 100, false, "one entry");
    // Words past the frames are cut to them.
    EXPECT_EQ(intonation.AnalyzeIntonation(p.data(), 50, words, words.GetNumWordAlignInfo()), 1);
    ExpectFitted(Fitted(intonation), 10, 50, true, "cut to the frames");
}

}  // namespace
