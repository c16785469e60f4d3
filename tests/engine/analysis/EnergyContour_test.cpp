// Energy-contour marks, Japanese trimming and the Mandarin pitch normalisation on frames with
// chosen energies and pitches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/analysis/Utterance.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

std::vector<FrameValues> EnergyValues(const std::vector<float>& energies) {
    std::vector<FrameValues> frames;
    for (float e : energies) frames.push_back({e, 0});
    return frames;
}

// Frames with their energy-contour marks as one character each: '.' none, else the mark's number.
std::string Marks(const std::vector<float>& energies) {
    CUtterance utt;
    LoadFrames(utt, EnergyValues(energies));
    EXPECT_TRUE(utt.FindEnergyPeaksValleys());
    std::string marks;
    for (DWORD i = 0; i < utt.GetNumFrames(); ++i) {
        const int type = utt.GetWaveFrame(i).GetEnergyContourType();
        marks += type == 0 ? '.' : static_cast<char>('0' + type);
    }
    return marks;
}

std::vector<float> Ramp(float from, float to, int frames) {
    std::vector<float> out;
    for (int i = 0; i < frames; ++i) out.push_back(from + (to - from) * (i + 1) / frames);
    return out;
}

std::vector<float> JoinEnergies(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

int Count(const std::string& marks, char c) { return static_cast<int>(std::count(marks.begin(), marks.end(), c)); }

TEST(EnergyContour, PeaksAndValleys) {
    const std::vector<float> quiet(12, 0.01f), loud(20, 1.0f);
    // A flat recording has no corner at all.
    EXPECT_EQ(Count(Marks(std::vector<float>(40, 0.5f)), '.'), 40);
    // Fewer than five frames are never marked.
    EXPECT_EQ(Marks({0.0f, 1.0f, 0.0f, 1.0f}), "....");

    // A plateau between a rise and a fall: one peak, in the plateau's middle.
    {
        const std::vector<float> e =
            JoinEnergies({quiet, Ramp(0.01f, 1.0f, 10), loud, Ramp(1.0f, 0.01f, 10), quiet});
        const std::string marks = Marks(e);
        ASSERT_EQ(Count(marks, '1'), 1) << marks;
        const size_t peak = marks.find('1');
        EXPECT_GE(peak, 22u) << marks;  // between the rise's end (frame 21) and the fall (frame 42)
        EXPECT_LE(peak, 42u) << marks;
        EXPECT_EQ(Count(marks, '6'), 0) << marks;  // the rise end became the peak
    }
    // Two syllables: two peaks with a valley or a fall end between them.
    {
        const std::vector<float> syllable = JoinEnergies({Ramp(0.01f, 1.0f, 8), Ramp(1.0f, 0.01f, 8)});
        const std::string marks = Marks(JoinEnergies({quiet, syllable, syllable, quiet}));
        EXPECT_EQ(Count(marks, '1') + Count(marks, '6'), 2) << marks;
        const size_t first = marks.find_first_of("16"), second = marks.find_last_of("16");
        EXPECT_NE(marks.substr(first, second - first).find_first_of("25"), std::string::npos) << marks;
    }
}

TEST(EnergyContour, TrendOfTheSmoothedCurve) {
    const std::vector<double> up = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5}, down = {0.5, 0.4, 0.3, 0.2, 0.1, 0.0},
                              flat = {0.2, 0.2, 0.2, 0.2, 0.2, 0.2}, slow = {0.0, 0.01, 0.02, 0.03, 0.04, 0.05};
    struct Case {
        const char* name;
        const std::vector<double>* s;
        int from, to, lowerBound;
        double threshold;
        int expected;
    } cases[] = {
        {"rising", &up, 1, 6, 1, 0.15, 2},
        {"falling", &down, 1, 6, 1, 0.15, 3},
        {"flat", &flat, 1, 6, 1, 0.15, 1},
        {"slow rise below the threshold", &slow, 2, 6, 2, 0.15, 1},
        {"slow rise reaches it looking back", &slow, 2, 6, 0, 0.05, 2},
        {"one frame", &up, 3, 4, 0, 0.15, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUtterance::GetTrend(*c.s, c.from, c.to, c.lowerBound, static_cast<int>(c.s->size()), c.threshold),
                  c.expected)
            << c.name;
}

TEST(EnergyContour, JapaneseTrimmingKeepsTheTimeAxis) {
    struct Case {
        const char* name;
        std::vector<float> energies;
        DWORD first, last, count;
    } cases[] = {
        // The quieter end is more than a tenth of the loudest frame: nothing is trimmed.
        {"loud ends",
         JoinEnergies(
             {std::vector<float>(5, 0.2f), std::vector<float>(10, 1.0f), std::vector<float>(5, 0.15f)}),
         0, 19, 20},
        // Silence on both sides: speech is frames 6 .. 13; the quiet frames 5 and 14 (above a
        // thousandth of the peak) join it.
        {"silent ends",
         JoinEnergies({std::vector<float>(5, 0.0f),
                       {0.01f},
                       std::vector<float>(8, 1.0f),
                       {0.01f},
                       std::vector<float>(5, 0.0f)}),
         5, 14, 15},
        // Only the end is silent.
        {"silent end", JoinEnergies({std::vector<float>(8, 1.0f), std::vector<float>(6, 0.0f)}), 0, 7, 8},
    };
    for (const Case& c : cases) {
        CUtterance utt;
        LoadFrames(utt, EnergyValues(c.energies));
        utt.TrimSilentFrames();
        EXPECT_EQ(utt.GetFirstFrame(), c.first) << c.name;
        EXPECT_EQ(utt.GetLastFrame(), c.last) << c.name;
        EXPECT_EQ(utt.GetNumFrames(), c.count) << c.name;
        // The frames stay where they were.
        EXPECT_EQ(utt.GetWaveFrame(c.first).GetEnergy(), c.energies[c.first]) << c.name;
    }
}

TEST(EnergyContour, EqualSharingNeedsPhonemes) {
    CUtterance utt;
    LoadFrames(utt, EnergyValues(std::vector<float>(30, 0.5f)));
    EXPECT_EQ(utt.AssignPhonemesEqually(), -1);
}

// Mandarin: the pitches of the frames, and the word records when there are words.
struct MandarinCase {
    const char* name;
    std::vector<unsigned> pitches;
    DWORD expectedMin, expectedMax;
};

TEST(MandarinPitch, NormalisationRange) {
    std::vector<unsigned> eleven, many;
    for (unsigned i = 0; i < 11; ++i) eleven.push_back(100 + 10 * i);  // 100 .. 200
    for (unsigned i = 0; i < 20; ++i) many.push_back(100 + 10 * i);    // 100 .. 290
    std::vector<unsigned> narrow;
    for (unsigned i = 0; i < 11; ++i) narrow.push_back(180 + 2 * i);  // 180 .. 200
    const MandarinCase cases[] = {
        {"11 voiced frames: raw minimum and maximum", eleven, 100, 200},
        {"12 or more: 4th smallest and 3rd largest", many, 130, 270},
        {"180-200 Hz in one word widens to 126-252 Hz", narrow, 126, 252},
        // The range is the raw one: nothing above 50 Hz, and the 30 Hz frame as the maximum.
        {"no voiced frame", {0, 0, 0}, 0, 30},
    };
    for (const MandarinCase& c : cases) {
        std::vector<FrameValues> frames;
        for (unsigned p : c.pitches) frames.push_back({0.5f, p});
        frames.push_back({0.5f, 30});  // below 50 Hz: never counted, perceived 0
        CUtterance utt;
        LoadFrames(utt, frames);
        utt.UpdateFramePitchRange();
        ASSERT_EQ(utt.ComputeMandarinPerceptedPitch(), 0);
        EXPECT_EQ(utt.GetMinFramePitchForToneNorm(), c.expectedMin) << c.name;
        EXPECT_EQ(utt.GetMaxFramePitchForToneNorm(), c.expectedMax) << c.name;
        EXPECT_EQ(utt.GetWaveFrame(utt.GetNumFrames() - 1).GetPerceptedPitch(), 0u) << c.name;
        if (c.expectedMin == 0) continue;
        // The range's minimum sits at 20, its maximum at 120, on a log scale.
        for (DWORD i = 0; i + 1 < utt.GetNumFrames(); ++i) {
            const DWORD p = utt.GetWaveFrame(i).GetPitch();
            const double v = (std::log(p) - std::log(c.expectedMin)) * 100.0 /
                                 (std::log(c.expectedMax) - std::log(c.expectedMin)) + 20.0;
            EXPECT_EQ(utt.GetWaveFrame(i).GetPerceptedPitch(), v > 0 ? static_cast<DWORD>(v) : 0u) << c.name << i;
        }
    }
}

TEST(MandarinPitch, PhraseEndOctaveJumps) {
    // One word over frames 0 .. 29 whose last phoneme holds frames 20 .. 29 (every state a
    // frame long): 6 frames at 200 Hz, then 4 frames after a jump.
    const CWord& word = Dictionary(kEnglish).GetWord(1000);
    ASSERT_GE(word.GetNumPronunciations(), 1u);
    struct Case {
        const char* name;
        unsigned jumpHz;
        unsigned expectedHz;
    } cases[] = {
        {"a jump to 410 Hz is halved", 410, 205},
        {"a jump to 460 Hz is dropped", 460, 0},
        {"a step of 20 Hz stays", 220, 220},
    };
    for (const Case& c : cases) {
        std::vector<FrameValues> frames(30, {0.5f, 150});
        for (int f = 20; f < 26; ++f) frames[f].pitch = 200;
        for (int f = 26; f < 30; ++f) frames[f].pitch = c.jumpHz;
        CUtterance utt;
        LoadFrames(utt, frames);
        CWordAlignInfoArray& words = utt.GetWordAlignInfoArray();
        words.SetNumWordAlignInfo(1);
        words[0].Init(&word, 0, 1, false, 0);
        const DWORD phonemes = words[0].GetNumPhonemes();
        ASSERT_GE(phonemes, 2u);
        for (DWORD s = 0; s + 1 < phonemes; ++s) words[0].SetStateStartFrame(s, s * 20 / (phonemes - 1));
        words[0].SetStateStartFrame(phonemes - 1, 20);
        words[0].SetStateStartFrame(phonemes, 30);
        words.CountActualWordsAndPhonemes();
        utt.UpdateFramePitchRange();
        utt.ComputeMandarinPerceptedPitch();
        for (int f = 26; f < 30; ++f) EXPECT_EQ(utt.GetWaveFrame(f).GetPitch(), c.expectedHz) << c.name << f;
        EXPECT_EQ(utt.GetWaveFrame(25).GetPitch(), 200u) << c.name;
    }
}

}  // namespace
