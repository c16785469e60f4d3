/*
 * Runs the SRPD pitch tracker over silence, synthetic voiced signals and unusable settings, and
 * checks the frame count it returns, the track it fills and the parameters it writes back. Sample
 * rate and pitch range together fix the lag limits and frame geometry. Each test therefore makes
 * its own parameters and track before calling, then reads both afterwards. A refused range returns
 * -1, while input that is merely too short returns 0.
 */
#include "engine/prosody/SrpdPitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/prosody/PitchSignals.h"

namespace {

using pitchtest::Source;

TEST(SrpdPitch, GeometryFromTheParameters) {
    CSrpdParameters p;
    CSrpdPitchTrack track;
    std::vector<short> silence(20000, 0);
    // With a 200-sample window moved by 51, 19800 / 51 gives 388 whole steps, plus the first
    // frame: 389.
    EXPECT_EQ(SrpdTrackPitch(20000, silence.data(), 20000, track, p, true), (20000 - 200) / 51 + 1);
    EXPECT_EQ(p.Lmax, 500);
    EXPECT_EQ(p.Lmin, 50);
    EXPECT_EQ(p.minPitchHz, 40);
    EXPECT_EQ(p.maxPitchHz, 400);
    EXPECT_EQ(track.GetShiftSamples(), 51);  // 2.5 ms at 20 kHz, plus one
    for (int i = 0; i < track.GetFrameCount(); ++i) {
        EXPECT_FALSE(track.IsVoiced(i));
        EXPECT_EQ(track.GetPitch(i), 0.0);
    }
    // At 22,050 Hz: Lmax = ceil(551.25), Lmin = floor(55.125); the range becomes whole hertz.
    EXPECT_EQ(SrpdTrackPitch(22050, std::vector<short>(22050, 0).data(), 22050, track, p, true),
              (22050 - 220) / 56 + 1);
    EXPECT_EQ(p.Lmax, 552);
    EXPECT_EQ(p.Lmin, 55);
    // The limits are recomputed from the rounded lags: 22050 / 552 = 39.9 gives 39, and 22050 / 55
    // = 400.9 gives 400.
    EXPECT_EQ(p.minPitchHz, 39);
    EXPECT_EQ(p.maxPitchHz, 400);
}

TEST(SrpdPitch, FewerSamplesThanAWindowGiveNoFrame) {
    CSrpdParameters p;
    CSrpdPitchTrack track;
    std::vector<short> samples(150, 1000);
    EXPECT_EQ(SrpdTrackPitch(150, samples.data(), 20000, track, p, true), 0);
    EXPECT_EQ(track.GetFrameCount(), 0);
    EXPECT_EQ(SrpdFrameCount(199, 200, 51), 0);
    EXPECT_EQ(SrpdFrameCount(200, 200, 51), 1);
}

TEST(SrpdPitch, RefusesRangesWithoutLags) {
    struct Case {
        const char* what;
        double minHz, maxHz;
    };
    // With both limits at 400 Hz, 20000 / 400 makes the shortest and longest lag 50, leaving no
    // span to search.
    for (const Case& c : {Case{"lowest 0", 0, 400}, Case{"lowest negative", -40, 400},
                          Case{"highest above the rate", 40, 30000}, Case{"highest below lowest", 200, 100},
                          Case{"equal lags", 400, 400}}) {
        CSrpdParameters p;
        p.minPitchHz = c.minHz;
        p.maxPitchHz = c.maxHz;
        CSrpdPitchTrack track;
        std::vector<short> samples(4000, 0);
        EXPECT_EQ(SrpdTrackPitch(4000, samples.data(), 20000, track, p, true), -1) << c.what;
    }
}

TEST(SrpdPitch, TracksSignalsOfKnownF0) {
    for (double hz : {90.0, 150.0, 240.0, 350.0}) {
        for (Source source : {Source::Pulses, Source::Sawtooth}) {
            const auto samples = pitchtest::Voiced(source, pitchtest::Constant(hz), 22050, 0.01);
            CSrpdParameters p;
            CSrpdPitchTrack track;
            const long frames = SrpdTrackPitch(22050, samples.data(), 22050, track, p, true);
            ASSERT_GT(frames, 300);
            int good = 0, inner = 0;
            // Twenty frames at each end are left out; of the 350 remaining, 332 must be voiced and
            // within 2% of the true pitch.
            for (int i = 20; i < frames - 20; ++i, ++inner)
                if (track.IsVoiced(i) && std::fabs(track.GetPitch(i) - hz) < 0.02 * hz) ++good;
            EXPECT_GE(good, inner * 95 / 100) << hz << " Hz, source " << static_cast<int>(source);
        }
    }
}

TEST(SrpdPitch, SilenceAfterSpeechIsUnvoiced) {
    auto samples = pitchtest::Voiced(Source::Pulses, pitchtest::Constant(140), 22050, 0.01);
    std::fill(samples.begin() + 11025, samples.end(), short(0));
    CSrpdParameters p;
    CSrpdPitchTrack track;
    const long frames = SrpdTrackPitch(22050, samples.data(), 22050, track, p, true);
    for (int i = 0; i < frames; ++i) {
        // Time is taken at the middle of the 220-sample window. Silence starts at 0.5 s, but
        // checking waits until 0.55 s because frames near the edge can still overlap speech.
        const double t = (i * track.GetShiftSamples() + 110) / 22050.0;
        if (t > 0.55) {
            EXPECT_FALSE(track.IsVoiced(i)) << t;
            EXPECT_EQ(track.GetPitch(i), 0.0) << t;
        }
    }
}

TEST(SrpdPitch, ATrackTooSmallIsNotWrittenPast) {
    const auto samples = pitchtest::Voiced(Source::Pulses, pitchtest::Constant(140), 11025);
    CSrpdParameters p;
    CSrpdPitchTrack track;
    track.Resize(10);
    // Passing false keeps the ten-frame track as it is, yet the return value still counts the
    // frames the signal holds.
    EXPECT_GT(SrpdTrackPitch(11025, samples.data(), 22050, track, p, false), 10);
    EXPECT_EQ(track.GetFrameCount(), 10);
    // The last slot is voiced, so the track was filled right up to its end.
    EXPECT_TRUE(track.IsVoiced(9));
}

}  // namespace
