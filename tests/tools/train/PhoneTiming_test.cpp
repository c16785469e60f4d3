/*
 * Checks the two steps that place phone boundaries by voicing: moving an initial's end to where
 * the final's voicing starts, and deciding which frames are voiced at all. The first test feeds
 * hand-made voicing to the boundary step, so its expected spans do not depend on a pitch tracker.
 * The second synthesises noise followed by a harmonic tone and checks the voicing flags frame by
 * frame. Spans and runs are half-open frame ranges.
 */
#include "tools/train/PhoneTiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tools/train/Features.h"

namespace {

using namespace train;

// Voicing of frames [0, frames) given as voiced runs [from, to).
std::vector<bool> Voicing(int frames, const std::vector<std::pair<int, int>>& runs) {
    std::vector<bool> v(static_cast<size_t>(frames), false);
    // The end is exclusive and nothing is clipped, so runs must stay within the frame count: {5,
    // 30} with 30 frames marks 5 to 29.
    for (auto [from, to] : runs)
        for (int f = from; f < to; ++f) v[static_cast<size_t>(f)] = true;
    return v;
}

// The initial-final boundary of syllables whose voicing is known: where the vowel's voicing starts
// after a voiceless initial, and nowhere else.
TEST(PhoneTiming, VoicelessInitialEndsWhereTheFinalsVoicingStarts) {
    // Spans hold one entry per character of pron, each starting where the one before ends.
    struct Case {
        const char* what;
        std::string pron;
        std::vector<FrameSpan> aligned;
        std::vector<std::pair<int, int>> voiced;
        std::vector<FrameSpan> want;
    };
    // In "mAtA" the voicing of the first A lasts to frame 13 and resumes at 16, inside the t at 10
    // to 20, so the boundary moves from 20 to 16.
    const std::vector<Case> cases = {
        {"aligned late, inside the vowel", "tA", {{0, 12}, {12, 30}}, {{5, 30}}, {{0, 5}, {5, 30}}},
        {"aligned early, aspiration in the final", "pA", {{0, 4}, {4, 30}}, {{9, 30}}, {{0, 9}, {9, 30}}},
        {"previous vowel's voicing runs into the initial", "mAtA", {{0, 4}, {4, 10}, {10, 20}, {20, 35}},
         {{0, 13}, {16, 35}}, {{0, 4}, {4, 10}, {10, 16}, {16, 35}}},
        {"a voiced blip in the aspiration is not the onset", "kA", {{0, 5}, {5, 30}}, {{6, 8}, {10, 30}},
         {{0, 10}, {10, 30}}},
        {"voiced throughout: whose voicing cannot be told", "sA", {{0, 8}, {8, 25}}, {{0, 25}},
         {{0, 8}, {8, 25}}},
        {"voiced initial", "mA", {{0, 8}, {8, 25}}, {{2, 25}}, {{0, 8}, {8, 25}}},
        {"onset would leave the initial under three frames", "tA", {{0, 10}, {10, 25}}, {{2, 25}},
         {{0, 10}, {10, 25}}},
        {"onset would leave the final under three frames", "tA", {{0, 10}, {10, 25}}, {{23, 25}},
         {{0, 10}, {10, 25}}},
    };
    for (const Case& c : cases) {
        // The spans are edited in place, so a copy keeps the alignment for comparison.
        std::vector<FrameSpan> spans = c.aligned;
        const int moved = MoveInitialsToVoicingOnset(c.pron, spans, Voicing(c.aligned.back().end, c.voiced));
        ASSERT_EQ(spans.size(), c.want.size()) << c.what;
        int changed = 0;
        for (size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].first, c.want[i].first) << c.what << ", phone " << i;
            EXPECT_EQ(spans[i].end, c.want[i].end) << c.what << ", phone " << i;
            // Only ends are counted, since a moved boundary also changes the next span's first and
            // would count twice.
            changed += spans[i].end != c.aligned[i].end;
        }
        EXPECT_EQ(moved, changed > 0 ? 1 : 0) << c.what;
    }
}

// Half a second of faint noise, then a 140 Hz voice with harmonics: the tracker calls the noise
// unvoiced and the voice voiced, and the voicing starts within two frames of the voice.
TEST(PhoneTiming, VoicedFramesFollowThePitchTracker) {
    const CWaveFrameDef def = StandardFrameDef();
    const int rate = static_cast<int>(def.GetNumSamplesPerSecond());
    std::vector<short> samples(static_cast<size_t>(rate));
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-60, 60);
    const size_t voiceStart = samples.size() / 2;
    for (size_t i = 0; i < samples.size(); ++i) {
        double x = noise(rng);
        if (i >= voiceStart) {
            const double t = static_cast<double>(i) / rate;
            // The five amplitudes sum to about 9133, so with the noise the samples still fit a
            // short.
            for (int h = 1; h <= 5; ++h) x += 4000.0 / h * std::sin(2 * M_PI * 140.0 * h * t);
        }
        samples[i] = static_cast<short>(x);
    }
    // Counts whole frames only: 22050 samples with 551 per frame and 220 between frames give 97 +
    // 1 = 98.
    const int frames = static_cast<int>((samples.size() - def.GetNumSamplesPerFrame()) /
                                        def.GetNumSamplesBetweenFrames()) + 1;
    const std::vector<bool> voiced = VoicedFrames(samples, def, frames);
    ASSERT_EQ(static_cast<int>(voiced.size()), frames);
    int onset = -1, noiseVoiced = 0, noiseFrames = 0, voiceUnvoiced = 0, voiceFrames = 0;
    for (int f = 0; f < frames; ++f) {
        const double centre = def.FrameBoundarySec(f + 0.5) * rate;
        // Frames centred within 600 samples of the switch are judged by neither count, as their
        // window may mix noise and voice.
        if (centre < voiceStart - 600.0) {
            ++noiseFrames;
            noiseVoiced += voiced[static_cast<size_t>(f)];
        } else if (centre > voiceStart + 600.0 && centre < samples.size() - 600.0) {
            ++voiceFrames;
            voiceUnvoiced += !voiced[static_cast<size_t>(f)];
        }
        if (onset < 0 && voiced[static_cast<size_t>(f)]) onset = f;
    }
    EXPECT_EQ(noiseVoiced, 0) << "of " << noiseFrames;
    EXPECT_EQ(voiceUnvoiced, 0) << "of " << voiceFrames;
    // If no frame is voiced, onset stays -1 and lands near the start of the signal, failing the
    // check below.
    const double onsetSample = def.FrameBoundarySec(onset) * rate;
    EXPECT_LE(std::fabs(onsetSample - voiceStart), 2.0 * def.GetNumSamplesBetweenFrames());
}

}  // namespace
