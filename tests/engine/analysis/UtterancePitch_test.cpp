// The utterance's second pitch tracker (SRPD on the low-passed samples) against what a listener
// hears: a 120 Hz harmonic complex, silence, and a spoken sentence whose pitch the utterance's own
// autocorrelation tracker has measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// The reference analysis of the weather sentence: frames at 22,050 Hz with the autocorrelation
// tracker's pitch.
void AnalyseSentence(CUtterance& utt) {
    const std::vector<short>& speech = Speech(kEnglish, kWeatherSentence);
    const CString sentence = Sentence(kEnglish, kWeatherSentence);
    ASSERT_EQ(utt.AnalyzeUtterance(speech.data(), DWORD(speech.size()), 22050, 16, Database(kEnglish),
                                   sentence.GetString(), Dictionary(kEnglish), false, false, false),
              0);
}

std::vector<DWORD> FramePitch(const CUtterance& utt) {
    std::vector<DWORD> pitch;
    for (DWORD i = 0; i < utt.GetNumFrames(); ++i) pitch.push_back(utt.GetWaveFrame(i).GetPitch());
    return pitch;
}

}  // namespace

TEST(UtterancePitchSrpd, HarmonicComplexAndSilence) {
    CUtterance utt;
    AnalyseSentence(utt);
    const size_t sampleCount = Speech(kEnglish, kWeatherSentence).size();
    ASSERT_GT(utt.GetNumFrames(), 100u);

    // Five harmonics of 120 Hz, falling in strength, as a voice's glottal source is.
    std::vector<short> complex(sampleCount);
    for (size_t n = 0; n < sampleCount; ++n) {
        double value = 0.0;
        for (int h = 1; h <= 5; ++h) value += 6000.0 / h * std::sin(2 * std::numbers::pi * 120.0 * h * n / 22050.0);
        complex[n] = static_cast<short>(value);
    }
    ASSERT_EQ(utt.FindPitchTrack_SRPD(complex.data(), DWORD(complex.size())), 0);
    const std::vector<DWORD> pitch = FramePitch(utt);
    for (size_t i = pitch.size() / 4; i < 3 * pitch.size() / 4; ++i)
        EXPECT_NEAR(double(pitch[i]), 120.0, 2.0) << "frame " << i;
    EXPECT_NEAR(double(utt.GetMaxFramePitch()), 120.0, 2.0);
    EXPECT_NEAR(double(utt.GetMinFramePitch()), 120.0, 2.0);
    EXPECT_EQ(utt.GetMaxFramePerceptedPitch(), 0u) << "the perceived pitch is the next step's";

    const std::vector<short> silence(sampleCount, 0);
    ASSERT_EQ(utt.FindPitchTrack_SRPD(silence.data(), DWORD(silence.size())), 0);
    for (DWORD hz : FramePitch(utt)) ASSERT_EQ(hz, 0u);
    EXPECT_EQ(utt.GetMaxFramePitch(), 0u);
    EXPECT_EQ(utt.GetMinFramePitch(), 0u);

    // Too few samples for one tracker window, or none at all.
    EXPECT_EQ(utt.FindPitchTrack_SRPD(silence.data(), 100), -1);
    EXPECT_EQ(utt.FindPitchTrack_SRPD(nullptr, 0), -1);
}

TEST(UtterancePitchSrpd, AgreesWithTheAutocorrelationTrackerOnSpeech) {
    CUtterance utt;
    AnalyseSentence(utt);
    const std::vector<DWORD> autocorrelation = FramePitch(utt);
    const std::vector<short>& speech = Speech(kEnglish, kWeatherSentence);
    ASSERT_EQ(utt.FindPitchTrack_SRPD(speech.data(), DWORD(speech.size())), 0);
    const std::vector<DWORD> srpd = FramePitch(utt);

    size_t bothVoiced = 0, agreeing = 0, voiced = 0;
    for (size_t i = 0; i < srpd.size(); ++i) {
        if (autocorrelation[i] > 0) ++voiced;
        if (autocorrelation[i] == 0 || srpd[i] == 0) continue;
        ++bothVoiced;
        if (std::abs(double(srpd[i]) - double(autocorrelation[i])) <= 0.05 * autocorrelation[i]) ++agreeing;
    }
    ASSERT_GT(voiced, 50u);
    EXPECT_GE(bothVoiced, voiced / 2) << "SRPD hears voice where the autocorrelation tracker does";
    // Where they differ, SRPD mostly hears a harmonic of the voice (a tracker frame or two at
    // about twice the pitch pulls a frame's mean up); seven frames in ten must agree.
    EXPECT_GE(agreeing, 7 * bothVoiced / 10) << agreeing << " of " << bothVoiced << " frames within 5 %";
}
