// The spectral-moment check of the Mandarin and Japanese pronunciation graders on made waves: the
// stretch of the entry's first model state, at the frame definition's frame shift and cut at the
// wave's end, and the score of pure tones whose spectral mean is their frequency.
#include "engine/grading/PronunciationGraderTWJP.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/AudioWave.h"
#include "engine/Dictionary/Word.h"
#include "engine/PhonemeSet/AlphabetPhonemeSets.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/records/WordAlignInfo.h"

namespace {

constexpr double kRateHz = 22050.0;

// A Mandarin grader with its protected steps in reach.
class OpenTW : public CPronunciationGraderTW {
public:
    using CPronunciationGraderTW::ComputeMMTScore;
    using CPronunciationGraderTW::FirstStateSamples;
};

// Sine tones, one per stretch: (samples, frequency in Hz).
COAudioWave Tones(const std::vector<std::pair<int, double>>& parts) {
    std::vector<short> samples;
    for (const auto& [count, hz] : parts)
        for (int i = 0; i < count; ++i)
            samples.push_back(static_cast<short>(8000.0 * std::sin(2.0 * std::numbers::pi * hz * i / kRateHz)));
    COAudioWave wave;
    wave.GetWave().BuildFormat(1, static_cast<DWORD>(kRateHz), 16);
    wave.GetWave().SetBufferFrames(reinterpret_cast<BYTE*>(samples.data()), static_cast<DWORD>(samples.size()),
                                   true);
    return wave;
}

// A one-phoneme entry of three states starting at the given frames (then the end frame).
struct ThreeStateEntry {
    explicit ThreeStateEntry(std::vector<DWORD> starts) {
        const CPhonemeSetQEP qep;
        word.SetName("w");
        CWordInfo info;
        EXPECT_TRUE(info.SetValues_v0("s", qep));
        word.AddWordInfo(info);
        entry.Init(&word, 0, 3, false, 0);
        for (DWORD s = 0; s < starts.size(); ++s) entry.SetStateStartFrame(s, starts[s]);
    }
    CWord word;
    CWordAlignInfo entry;
};

CWaveFrameDef ShiftFrameDef(DWORD shiftSamples) {
    CWaveFrameDef def;
    def.SetNumSamplesPerSecond(static_cast<DWORD>(kRateHz));
    def.SetNumSamplesBetweenFrames(shiftSamples);
    return def;
}

}  // namespace

TEST(PronunciationGraderTWJP, SpectralMomentScoreOfPureTones) {
    // Mandarin 's': a mean of 7 kHz scores 100, 5.05 kHz 40 and 5.325 kHz 60 on its curve.
    const struct {
        const char* what;
        double teacherHz, studentHz;
        double m;
    } cases[] = {
        {"teacher scores 100, student 40", 7000, 5050, 40},
        {"teacher scores 60, student 40", 5325, 5050, 68},
        {"both score 100", 7000, 7000, 100},
    };
    const ThreeStateEntry entry({10, 14, 18, 22});
    for (const auto& c : cases) {
        COAudioWave teacher = Tones({{6000, c.teacherHz}});
        COAudioWave student = Tones({{6000, c.studentHz}});
        OpenTW grader;
        EXPECT_NEAR(grader.ComputeMMTScore('s', teacher.GetWave(), entry.entry, ShiftFrameDef(220),
                                           student.GetWave(), entry.entry, ShiftFrameDef(220)),
                    c.m, 4.0)
            << c.what;
    }
}

TEST(PronunciationGraderTWJP, SpectralMomentStretchFollowsTheFrameShiftAndStopsAtTheWave) {
    const ThreeStateEntry entry({10, 14, 18, 22});
    int first = 0, end = 0;
    ASSERT_TRUE(OpenTW::FirstStateSamples(entry.entry, ShiftFrameDef(220), 100000, first, end));
    EXPECT_EQ(first, 2200);
    EXPECT_EQ(end, 3080);
    ASSERT_TRUE(OpenTW::FirstStateSamples(entry.entry, ShiftFrameDef(110), 100000, first, end));
    EXPECT_EQ(first, 1100);
    EXPECT_EQ(end, 1540);
    ASSERT_TRUE(OpenTW::FirstStateSamples(entry.entry, ShiftFrameDef(220), 2500, first, end));
    EXPECT_EQ(end, 2500) << "cut at the wave's end";
    EXPECT_FALSE(OpenTW::FirstStateSamples(entry.entry, ShiftFrameDef(220), 2200, first, end))
        << "starts at the end";
    EXPECT_FALSE(OpenTW::FirstStateSamples(ThreeStateEntry({10, 10, 18, 22}).entry, ShiftFrameDef(220),
                                           100000, first, end));
    EXPECT_FALSE(OpenTW::FirstStateSamples(ThreeStateEntry({}).entry, ShiftFrameDef(220), 100000, first, end))
        << "unset";
    EXPECT_FALSE(OpenTW::FirstStateSamples(entry.entry, ShiftFrameDef(0), 100000, first, end))
        << "no frame shift";

    // The student's 5.05 kHz lies where the frame shift puts the stretch: at 110 samples a frame the
    // first state covers the tone (M = 40), at 220 the 7 kHz after it (M = 100).
    COAudioWave teacher = Tones({{6000, 7000}});
    COAudioWave student = Tones({{1900, 5050}, {4100, 7000}});
    OpenTW grader;
    EXPECT_NEAR(grader.ComputeMMTScore('s', teacher.GetWave(), entry.entry, ShiftFrameDef(220),
                                       student.GetWave(), entry.entry, ShiftFrameDef(110)),
                40, 4.0);
    EXPECT_NEAR(grader.ComputeMMTScore('s', teacher.GetWave(), entry.entry, ShiftFrameDef(220),
                                       student.GetWave(), entry.entry, ShiftFrameDef(220)),
                100, 4.0);
    // A stretch past the wave's end reads only what the wave holds; none left: no check.
    const ThreeStateEntry late({10, 400, 410, 420});
    COAudioWave shortStudent = Tones({{3000, 5050}});
    EXPECT_NEAR(grader.ComputeMMTScore('s', teacher.GetWave(), entry.entry, ShiftFrameDef(220),
                                       shortStudent.GetWave(), late.entry, ShiftFrameDef(220)),
                40, 4.0);
    COAudioWave tinyStudent = Tones({{2000, 5050}});
    EXPECT_EQ(grader.ComputeMMTScore('s', teacher.GetWave(), entry.entry, ShiftFrameDef(220),
                                     tinyStudent.GetWave(), late.entry, ShiftFrameDef(220)),
              100.0);
}
