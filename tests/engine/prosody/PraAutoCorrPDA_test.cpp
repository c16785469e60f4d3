/*
 * Checks the pitch tracker on signals whose answer is known, and on pairs of runs that must agree.
 * Most tests build samples with pitchtest, run them through CPraAutoCorrPDA, and judge the first
 * candidate of each frame, where the path finder leaves its choice. Tracks are compared either by
 * frequency within a tolerance or bit for bit through a digest, so that speed work cannot shift a
 * result unseen. The path finder, the range adjustment and the tier writer are also fed hand-made
 * tracks, which keeps their expected values independent of the tracker. Tracks come back as raw
 * pointers that the caller owns, null when refused, and their frames and candidates count from 1.
 */
#include "engine/prosody/PraAutoCorrPDA.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "tests/engine/prosody/PitchSignals.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using pitchtest::kRate;
using pitchtest::Source;

// The sample period in seconds, about 45.35 microseconds; the tracker takes this rather than a
// rate.
constexpr double kDx = 1.0 / kRate;

// Runs the engine's tracker (75-450 Hz) and gives candidate 1 of every frame.
struct Track {
    // Null when the tracker refused the recording; the two vectors are then empty.
    std::unique_ptr<CPraPitch> pitch;
    std::vector<double> hz;  // [i - 1] = frame i
    std::vector<double> timeSec;
};

// The 0 after the sample period leaves the time step to the tracker, which makes it 0.01 s at a
// floor of 75 Hz. The returned track is owned here, and a refused recording gives a Track with a
// null pitch, so tests check that before reading frames.
Track RunTracker(const std::vector<short>& samples, double minHz = 75, double maxHz = 450) {
    Track t;
    CPraAutoCorrPDA pda;
    t.pitch.reset(
        pda.Sound_to_Pitch(samples.data(), static_cast<long>(samples.size()), kDx, 0, minHz, maxHz));
    if (!t.pitch) return t;
    for (long i = 1; i <= t.pitch->GetNumFrames(); ++i) {
        t.hz.push_back(t.pitch->GetFrame(i).GetFirstCandidateFrequency());
        // Frame 1 lies at GetX1(), hence i - 1 steps to frame i.
        t.timeSec.push_back(t.pitch->GetX1() + (i - 1) * t.pitch->GetDX());
    }
    return t;
}

// Collects message boxes instead of showing them.
class Boxes {
public:
    // The handler captures this object, so the destructor must put the previous one back before
    // texts goes away. It answers IDOK, which lets the code that raised the box carry on without a
    // user.
    Boxes() {
        m_previous = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT) {
            texts.push_back(text.str());
            return IDOK;
        });
    }
    ~Boxes() { platform::SetMessageBoxHandler(m_previous); }
    std::vector<std::string> texts;

private:
    platform::MessageBoxHandler m_previous;
};

// Lifts the tracker's inner steps to public so that tests can call them directly; it adds no
// behaviour of its own.
class GeometryProbe : public CPraAutoCorrPDA {
public:
    using CPraAutoCorrPDA::ComputeGeometry;
    using CPraAutoCorrPDA::Geometry;
    using CPraAutoCorrPDA::Pitch_pathFinder;
};

// The numbers follow from three periods of 75 Hz: 3 / 75 = 0.04 s, or 882 samples. Half of that
// less one is 440, and twice 440 gives the window of 880. The largest lag is 880 / 3 rounded down
// plus 2, so 295. The transform has to hold the window and half as much again, 1320 samples, and
// 2048 is the next power of two.
TEST(PitchTracker, GeometryAt22050HzAnd75Hz) {
    GeometryProbe::Geometry g;
    ASSERT_TRUE(GeometryProbe::ComputeGeometry(22050, kDx, 0, 75, 3.0, 15, 0, 450, g));
    EXPECT_DOUBLE_EQ(g.timeStepSec, 0.01);
    EXPECT_EQ(g.nsampWindow, 880);
    EXPECT_EQ(g.halfnsampWindow, 440);
    EXPECT_EQ(g.maximumLag, 295);
    EXPECT_EQ(g.nsampFFT, 2048);
    EXPECT_EQ(g.brentIxmax, 440);
    EXPECT_EQ(g.maxnCandidates, 15);
    EXPECT_EQ(g.refinement, 3);
    // The Gaussian window doubles the periods and refines at depth 700.
    ASSERT_TRUE(GeometryProbe::ComputeGeometry(22050, kDx, 0, 75, 3.0, 15, 1, 450, g));
    // Six periods of 75 Hz are 0.08 s or 1764 samples; half less one is 881, doubled 1762.
    EXPECT_EQ(g.nsampWindow, 1762);
    EXPECT_EQ(g.refinement, 4);
    // A high ceiling raises the candidate count.
    ASSERT_TRUE(GeometryProbe::ComputeGeometry(22050, kDx, 0, 50, 3.0, 15, 0, 1000, g));
    // 1000 / 50 = 20 exceeds the 15 asked for, whereas 450 / 75 = 6 above left the 15 alone.
    EXPECT_EQ(g.maxnCandidates, 20);

    // One second of silence is enough here, because the frame count and times depend on the length
    // and the floor, not on the sound.
    const auto track = RunTracker(std::vector<short>(22050, 0));
    ASSERT_TRUE(track.pitch);
    EXPECT_EQ(track.pitch->GetNumFrames(), 97);                            // floor((1 - 0.04) / 0.01) + 1
    // Frame 49 is the middle one of 97, 48 steps after the first. Sample times run from 0 to 22049
    // periods, so their middle is half a period short of 0.5 s.
    EXPECT_NEAR(track.pitch->GetX1() + 48 * 0.01, 0.5 - 0.5 * kDx, 1e-9);  // frames centred
    EXPECT_EQ(track.pitch->GetFloor(), 75);
    EXPECT_EQ(track.pitch->GetCeiling(), 450);
}

// Three periods have to fit into the recording: 850 samples last 0.03855 s, and 3 / 0.03855 is
// about 77.8 Hz, above the floor of 75. The text searched for stops at "77.", so further decimals
// may follow.
TEST(PitchTracker, TooShortRecordingGivesTheMessageAndNoTrack) {
    Boxes boxes;
    const auto shortOne = pitchtest::Voiced(Source::Pulses, pitchtest::Constant(150), 850);  // 0.0385 s
    EXPECT_FALSE(RunTracker(shortOne).pitch);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("For this Sound, the parameter 'minimum pitch'\nmay not be less than 77."),
              std::string::npos)
        << boxes.texts[0];
    // An empty recording must also yield no track. The count of boxes was checked before this
    // call, so the test leaves open whether this case shows one.
    EXPECT_FALSE(RunTracker({}).pitch);
}

// A constant level has to behave like silence: once the mean is taken off, nothing is left to
// correlate. Each frame then holds just its unvoiced candidate, marked by frequency 0, and
// intensity is exactly 0 rather than merely small.
TEST(PitchTracker, AllZeroAndPureDcAreUnvoicedThroughout) {
    for (short level : {short(0), short(3000)}) {
        const auto track = RunTracker(std::vector<short>(11025, level));
        ASSERT_TRUE(track.pitch);
        for (long i = 1; i <= track.pitch->GetNumFrames(); ++i) {
            const CPraPitchFrame& frame = track.pitch->GetFrame(i);
            EXPECT_EQ(frame.nCandidates, 1) << i;
            EXPECT_EQ(frame.GetIntensity(), 0.0) << i;
            EXPECT_EQ(frame.GetCandidate(1).frequency, 0.0) << i;
        }
    }
}

// Share of frames in [fromSec, toSec] that are voiced within tolerance of truth(t).
double ShareWithin(const Track& t, const std::function<double(double)>& truth, double tolerance,
                   double fromSec, double toSec) {
    int inside = 0, good = 0;
    for (size_t i = 0; i < t.hz.size(); ++i) {
        if (t.timeSec[i] < fromSec || t.timeSec[i] > toSec) continue;
        ++inside;
        const double want = truth(t.timeSec[i]);
        // An unvoiced frame has frequency 0 and counts as a miss, not as left out. With a truth of
        // 150 Hz and a tolerance of 0.01, values from 148.5 to 151.5 Hz pass.
        if (t.hz[i] > 0 && std::fabs(t.hz[i] - want) <= tolerance * want) ++good;
    }
    // No frame in the range gives 0, so an empty track fails a minimum share instead of passing it
    // by default.
    return inside ? static_cast<double>(good) / inside : 0.0;
}

TEST(PitchTracker, SyntheticSignalsOfKnownF0) {
    struct Case {
        const char* what;
        Source source;
        std::function<double(double)> f0;
        double jitter, dc, tolerance, minShare;
    };
    const auto linear = [](double t) { return 100.0 + 200.0 * t; };             // 100 -> 300 Hz in 1 s
    const auto exponential = [](double t) { return 80.0 * std::pow(5.0, t); };  // 80 -> 400 Hz in 1 s
    const auto drop = [](double t) { return t < 0.5 ? 240.0 : 120.0; };
    // Steady tones carry 1% jitter and must stay within 1%. The sweeps have no jitter but get 3%,
    // since their pitch moves inside one window: the linear one by 200 x 0.04 = 8 Hz. The offset
    // of 9000 plus the peak of 8000 reaches 17000 and still fits a short.
    const std::vector<Case> cases = {
        {"pulses 80 Hz", Source::Pulses, pitchtest::Constant(80), 0.01, 0, 0.01, 0.95},
        {"pulses 120 Hz", Source::Pulses, pitchtest::Constant(120), 0.01, 0, 0.01, 0.95},
        {"pulses 200 Hz", Source::Pulses, pitchtest::Constant(200), 0.01, 0, 0.01, 0.95},
        {"pulses 310 Hz", Source::Pulses, pitchtest::Constant(310), 0.01, 0, 0.01, 0.95},
        {"pulses 400 Hz", Source::Pulses, pitchtest::Constant(400), 0.01, 0, 0.01, 0.95},
        {"sawtooth 90 Hz", Source::Sawtooth, pitchtest::Constant(90), 0.01, 0, 0.01, 0.95},
        {"sawtooth 250 Hz", Source::Sawtooth, pitchtest::Constant(250), 0.01, 0, 0.01, 0.95},
        {"pulses with a DC offset", Source::Pulses, pitchtest::Constant(150), 0.01, 9000, 0.01, 0.95},
        {"linear sweep", Source::Pulses, linear, 0.0, 0, 0.03, 0.95},
        {"exponential sweep", Source::Sawtooth, exponential, 0.0, 0, 0.03, 0.9},
    };
    for (const Case& c : cases) {
        const auto samples = pitchtest::Voiced(c.source, c.f0, 22050, c.jitter, 8000, c.dc);
        const auto track = RunTracker(samples);
        ASSERT_TRUE(track.pitch) << c.what;
        EXPECT_GE(ShareWithin(track, c.f0, c.tolerance, 0.0, 1.0), c.minShare) << c.what;
    }
    // The octave drop: both sides tracked, the jump within two frames of 0.5 s.
    const auto track = RunTracker(pitchtest::Voiced(Source::Pulses, drop, 22050));
    // A window of 0.04 s reaches 0.02 s to each side, so frames between 0.48 and 0.52 s hear both
    // pitches and are left out of the score.
    EXPECT_GE(ShareWithin(track, drop, 0.01, 0.0, 0.48), 0.97);
    EXPECT_GE(ShareWithin(track, drop, 0.01, 0.52, 1.0), 0.97);
}

TEST(PitchTracker, SilenceInsideARecordingIsUnvoiced) {
    auto samples = pitchtest::Voiced(Source::Pulses, pitchtest::Constant(180), 22050, 0.01);
    // Sample 11025 is at 0.5 s. The checks below stop at 0.45 s and resume after 0.55 s, which
    // keeps windows that straddle the cut out of both.
    std::fill(samples.begin() + 11025, samples.end(), short(0));
    const auto track = RunTracker(samples);
    ASSERT_TRUE(track.pitch);
    EXPECT_GE(ShareWithin(track, pitchtest::Constant(180), 0.01, 0.05, 0.45), 0.95);
    for (size_t i = 0; i < track.hz.size(); ++i) {
        if (track.timeSec[i] > 0.55) {
            EXPECT_EQ(track.hz[i], 0.0) << track.timeSec[i];
        }
    }
}

// Runs both correlation methods, each with the plain and the accurate window, on one tracker
// object. At a peak of 30000 one squared sample is 900,000,000, so three such products already
// pass the 32-bit limit of 2,147,483,647.
TEST(PitchTracker, CrossCorrelationAndGaussianTrackToo) {
    // Loud enough that a window's sum of sample products does not fit 32 bits.
    const auto samples = pitchtest::Voiced(Source::Pulses, pitchtest::Constant(160), 22050, 0.01, 30000);
    CPraAutoCorrPDA pda;
    for (int accurate : {0, 1}) {
        for (bool cc : {false, true}) {
            std::unique_ptr<CPraPitch> p(
                cc ? pda.Sound_to_Pitch_cc(samples.data(), 22050, kDx, 0, 75, 3, 15, accurate, 0.03, 0.45,
                                           0.01, 0.35, 0.14, 450)
                   : pda.Sound_to_Pitch_ac(samples.data(), 22050, kDx, 0, 75, 3, 15, accurate, 0.03, 0.45,
                                           0.01, 0.35, 0.14, 450));
            ASSERT_TRUE(p);
            int good = 0;
            // 1.6 Hz is 1% of the true 160 Hz.
            for (long i = 1; i <= p->GetNumFrames(); ++i)
                if (std::fabs(p->GetFrame(i).GetFirstCandidateFrequency() - 160) < 1.6) ++good;
            // The bound follows each track's own frame count, because a longer window leaves fewer
            // frames. For 97 frames the integer division asks for 87.
            EXPECT_GE(good, p->GetNumFrames() * 9 / 10) << "cc " << cc << " accurate " << accurate;
        }
    }
}

// A track whose candidate 1 holds the given frequencies (0 = unvoiced), floor 75, ceiling 450.
CPraPitch MakeTrack(const std::vector<double>& hz) {
    // Frames are 0.01 s apart and the first sits at 0.005 s, the middle of its step. Four values
    // therefore cover 0 to 0.04 s with frames at 0.005, 0.015, 0.025 and 0.035 s, the times the
    // tier test expects.
    CPraPitch track;
    track.Pitch_create(0, 0.01 * static_cast<double>(hz.size()), static_cast<long>(hz.size()), 0.01, 0.005,
                       450, 15);
    track.SetFloor(75);
    for (size_t i = 0; i < hz.size(); ++i) {
        CPraPitchFrame& frame = track.GetFrame(static_cast<long>(i) + 1);
        // Each frame gets two candidates but only the first is filled in, as that is the one
        // standing for the chosen path.
        frame.Pitch_Frame_init(2);
        frame.GetCandidate(1) = CPraPitchCandidate(hz[i], 0.9);
    }
    return track;
}

// FNV-1a over every frame of a track: its intensity and each candidate's frequency and strength,
// bit for bit.
std::uint64_t TrackDigest(const CPraPitch& track) {
    std::uint64_t hash = 1469598103934665603ULL;
    // Each byte is mixed in before the multiplication, so the result depends on the order of the
    // bytes. Changing the start value, the multiplier or the order of the calls below would move
    // every stored digest.
    auto add = [&hash](const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ULL;
    };
    for (long i = 1; i <= track.GetNumFrames(); ++i) {
        const CPraPitchFrame& frame = track.GetFrame(i);
        // Copied to a fixed width so that the same number of bytes is hashed whatever type the
        // frame uses for its count. Hashing the count also separates tracks whose candidates
        // merely fall into frames differently.
        const std::int32_t count = frame.nCandidates;
        add(&count, sizeof count);
        add(&frame.intensity, sizeof frame.intensity);
        for (int k = 1; k <= frame.nCandidates; ++k) {
            // Raw bytes are stricter than ==: 0.0 and -0.0 compare equal but give different
            // digests.
            add(&frame.GetCandidate(k).frequency, sizeof(double));
            add(&frame.GetCandidate(k).strength, sizeof(double));
        }
    }
    return hash;
}

// The tracks of this tracker, kept from an earlier version: the speed work on the tracker (its
// transforms, the sinc interpolation, the frame loop) must give the same candidates to the last
// bit. The digests hold for this toolchain and its maths library; a new one may move them, and
// then every track is to be compared with the earlier build's before the digests are renewed.
TEST(PitchTracker, TracksEqualTheEarlierVersionsBitForBit) {
    const auto speech = pitchtest::SpeechLike(3);
    const auto pulses = pitchtest::Voiced(Source::Pulses, [](double t) { return 90.0 + 150.0 * t; }, 22050, 0.02);
    struct Case {
        const char* what;
        // Points at the recordings above instead of copying them, so they have to outlive the
        // table.
        const std::vector<short>* samples;
        double minHz, maxHz;
        int method;  // 0 the engine's tracker, 1 Gaussian autocorrelation, 2 and 3 cross-correlation
        std::uint64_t digest;
    };
    const std::vector<Case> cases = {
        {"speech-like, 75-450 Hz (first pass)", &speech, 75, 450, 0, 0xe91aced6787fc2d6ULL},
        {"speech-like, 100-280 Hz (second pass)", &speech, 100, 280, 0, 0xede430fe9d877debULL},
        {"rising pulses, 75-450 Hz", &pulses, 75, 450, 0, 0x5eccf7302228f14fULL},
        {"rising pulses, Gaussian", &pulses, 75, 450, 1, 0x7dfa97c44ba2f7a3ULL},
        {"rising pulses, cross-correlation", &pulses, 75, 450, 2, 0x1c3755c3e1048688ULL},
        {"rising pulses, accurate cross-correlation", &pulses, 75, 450, 3, 0x0cd9e675d4a38465ULL},
    };
    CPraAutoCorrPDA pda;
    for (const Case& c : cases) {
        const short* x = c.samples->data();
        const long n = static_cast<long>(c.samples->size());
        std::unique_ptr<CPraPitch> track;
        // Method 0 passes only floor and ceiling and relies on the tracker's own settings; the
        // others spell the settings out. Methods 2 and 3 share one call and differ only in the
        // accurate flag, which is c.method == 3.
        if (c.method == 0)
            track.reset(pda.Sound_to_Pitch(x, n, kDx, 0, c.minHz, c.maxHz));
        else if (c.method == 1)
            track.reset(pda.Sound_to_Pitch_ac(x, n, kDx, 0, c.minHz, 3, 15, 1, 0.03, 0.45, 0.01, 0.35, 0.14, c.maxHz));
        else
            track.reset(pda.Sound_to_Pitch_cc(x, n, kDx, 0, c.minHz, 3, 15, c.method == 3, 0.03, 0.45, 0.01, 0.35,
                                              0.14, c.maxHz));
        ASSERT_TRUE(track) << c.what;
        EXPECT_EQ(TrackDigest(*track), c.digest) << c.what;
    }
}

// The recording's sum, smallest and largest sample, as the plain loop finds them: lengths that leave
// every tail, and full-scale runs long enough to fill the 32-bit lanes of several steps.
TEST(PitchTracker, SampleSummaryEqualsThePlainLoop) {
    const auto speech = pitchtest::SpeechLike(3);
    // 300001 samples of -32768 add up to -9,830,432,768, far outside 32 bits. A single 32-bit sum
    // is full after 65,536 of them, so running sums have to be moved to 64 bits along the way. The
    // odd length leaves a tail as well.
    const std::vector<short> lowest(300001, -32768), highest(300001, 32767);
    std::vector<short> mixed(262147);
    std::srand(5);
    for (short& v : mixed) v = short(std::rand() % 65536 - 32768);
    const std::vector<const std::vector<short>*> recordings = {&speech, &lowest, &highest, &mixed};
    for (const std::vector<short>* samples : recordings) {
        // The short lengths lie on and around multiples of eight: less than one group, exactly
        // one, one and a sample over, and two and a sample over.
        for (long n : {1L, 7L, 8L, 9L, 17L, static_cast<long>(samples->size())}) {
            std::int64_t total = 0;
            // Both extremes start from the first sample, not from 0; otherwise the all-lowest
            // recording would report a highest value of 0.
            short low = (*samples)[0], high = (*samples)[0];
            for (long k = 0; k < n; ++k) {
                total += (*samples)[size_t(k)];
                low = std::min(low, (*samples)[size_t(k)]);
                high = std::max(high, (*samples)[size_t(k)]);
            }
            const SampleSummary summary = SummariseSamples(samples->data(), n);
            EXPECT_EQ(summary.total, total) << n;
            EXPECT_EQ(summary.lowest, low) << n;
            EXPECT_EQ(summary.highest, high) << n;
        }
    }
}

// A second pass over the first pass's frames (a new path only) must give the very track a second
// full pass gives, for every ceiling of the first pass's floor; another floor or time step refuses.
TEST(PitchTracker, SecondPassOverTheKeptFramesEqualsAFullPass) {
    const auto speech = pitchtest::SpeechLike(3);
    const auto silence = std::vector<short>(22050, 0);
    // Glides from 85 to 145 Hz in 1.5 s, so the ceilings of 130 and 95 Hz below cut through the
    // voice itself and the path has to change.
    const auto lowVoice = pitchtest::Voiced(Source::Pulses, [](double t) { return 85.0 + 40.0 * t; }, 33075, 0.02);
    CPraAutoCorrPDA pda;
    for (const auto* samples : {&speech, &silence, &lowVoice}) {
        const short* x = samples->data();
        const long n = static_cast<long>(samples->size());
        CPraPitch unpathed;
        // unpathed receives the frames as they are before a path is chosen. The path finder
        // reorders candidates, so a second pass has to start from these and not from the finished
        // track.
        std::unique_ptr<CPraPitch> first(pda.Sound_to_Pitch(x, n, kDx, 0, 75, 450, &unpathed));
        ASSERT_TRUE(first);
        for (double ceilingHz : {450.0, 280.0, 130.0, 95.0}) {
            std::unique_ptr<CPraPitch> full(pda.Sound_to_Pitch(x, n, kDx, 0, 75, ceilingHz));
            // Takes no samples, only the length and settings, which have to describe the recording
            // the kept frames came from. The kept frames serve all four ceilings in turn, so a
            // pass must leave them as they were.
            std::unique_ptr<CPraPitch> again(CPraAutoCorrPDA::Sound_to_Pitch_again(unpathed, n, kDx, 0, 75, ceilingHz));
            ASSERT_TRUE(full && again) << ceilingHz;
            EXPECT_EQ(TrackDigest(*again), TrackDigest(*full)) << n << " samples, ceiling " << ceilingHz;
            // The digest covers frames only; floor, ceiling, frame count and start time have to be
            // compared on their own.
            EXPECT_EQ(again->GetCeiling(), full->GetCeiling());
            EXPECT_EQ(again->GetFloor(), full->GetFloor());
            EXPECT_EQ(again->GetNumFrames(), full->GetNumFrames());
            EXPECT_EQ(again->GetX1(), full->GetX1());
        }
        // Frames of another floor or time step are others: the caller tracks afresh.
        EXPECT_FALSE(std::unique_ptr<CPraPitch>(CPraAutoCorrPDA::Sound_to_Pitch_again(unpathed, n, kDx, 0, 100, 300)));
        // The first pass asked for step 0, which became 0.01 s at this floor, so 0.005 does not
        // match. The unique_ptr frees the track should one come back after all.
        EXPECT_FALSE(std::unique_ptr<CPraPitch>(CPraAutoCorrPDA::Sound_to_Pitch_again(unpathed, n, kDx, 0.005, 75, 300)));
    }
}

// Leaving the candidates above the ceiling unrefined must not move the path: every frame keeps its
// place 1 (frequency and strength) and its intensity, and a candidate that differs lies above the
// ceiling either way; a frame left with its unvoiced candidate alone is a quiet one the full path
// leaves unvoiced too. The same for a second pass over the kept frames, which refuses a ceiling
// above the first pass's.
TEST(PitchTracker, CandidatesLeftUnrefinedAboveTheCeilingKeepThePath) {
    const auto speech = pitchtest::SpeechLike(3);
    // Rises from 250 to 450 Hz and so crosses the 280 Hz ceiling, which puts true pitch candidates
    // on the far side of it.
    const auto highVoice = pitchtest::Voiced(Source::Pulses, [](double t) { return 250.0 + 200.0 * t; }, 22050, 0.02);
    const auto lowVoice = pitchtest::Voiced(Source::Pulses, [](double t) { return 85.0 + 40.0 * t; }, 33075, 0.02);
    // Speech after a faint start: frames fully within it, and frames across the rise.
    const auto fadedIn = [&speech] {
        auto v = speech;
        for (size_t i = 0; i < v.size() / 6; ++i) v[i] = static_cast<short>(v[i] / 64);
        return v;
    }();
    constexpr auto kBelowCeiling = CPraAutoCorrPDA::Refine::kBelowCeiling;
    CPraAutoCorrPDA pda;
    // Count the differences met over all recordings and ceilings; the checks at the end need both
    // to be above zero.
    long unrefined = 0, quiet = 0;
    // A failed ASSERT in here leaves only this lambda, not the test, so the remaining ceilings and
    // recordings still run.
    auto expectSamePath = [&unrefined, &quiet](const CPraPitch& lean, const CPraPitch& full, double ceilingHz,
                                               const char* what) {
        ASSERT_EQ(lean.GetNumFrames(), full.GetNumFrames()) << what;
        for (long i = 1; i <= full.GetNumFrames(); ++i) {
            const CPraPitchFrame &a = lean.GetFrame(i), &b = full.GetFrame(i);
            EXPECT_EQ(a.intensity, b.intensity) << what << " frame " << i;
            EXPECT_EQ(a.GetCandidate(1).frequency, b.GetCandidate(1).frequency) << what << " frame " << i;
            EXPECT_EQ(a.GetCandidate(1).strength, b.GetCandidate(1).strength) << what << " frame " << i;
            // Counts may differ in one way only: the lean frame kept its unvoiced candidate alone.
            // The full frame must then have chosen unvoiced too, and the intensity must be under
            // 0.03, the silence threshold that the longer calls in these tests pass. There are no
            // further candidates to pair up, hence the continue.
            if (a.nCandidates != b.nCandidates) {
                ++quiet;
                ASSERT_EQ(a.nCandidates, 1) << what << " frame " << i;
                EXPECT_GT(b.nCandidates, 1) << what << " frame " << i;
                EXPECT_EQ(b.GetCandidate(1).frequency, 0.0) << what << " frame " << i;
                EXPECT_LT(a.intensity, 0.03) << what << " frame " << i;
                continue;
            }
            // Place 1 was compared above and has to match exactly; only the places after it may
            // differ, and only above the ceiling.
            for (int k = 2; k <= a.nCandidates; ++k) {
                const CPraPitchCandidate &x = a.GetCandidate(k), &y = b.GetCandidate(k);
                if (x.frequency == y.frequency && x.strength == y.strength) continue;
                ++unrefined;
                EXPECT_GT(x.frequency, ceilingHz) << what << " frame " << i << " candidate " << k;
                EXPECT_GT(y.frequency, ceilingHz) << what << " frame " << i << " candidate " << k;
            }
        }
    };
    for (const auto* samples : {&speech, &fadedIn, &highVoice, &lowVoice}) {
        const short* x = samples->data();
        const long n = static_cast<long>(samples->size());
        CPraPitch unpathed;
        std::unique_ptr<CPraPitch> first(pda.Sound_to_Pitch(x, n, kDx, 0, 75, 450, &unpathed, kBelowCeiling));
        ASSERT_TRUE(first);
        for (double ceilingHz : {450.0, 280.0, 130.0}) {
            std::unique_ptr<CPraPitch> full(pda.Sound_to_Pitch(x, n, kDx, 0, 75, ceilingHz));
            std::unique_ptr<CPraPitch> lean(pda.Sound_to_Pitch(x, n, kDx, 0, 75, ceilingHz, nullptr, kBelowCeiling));
            std::unique_ptr<CPraPitch> again(CPraAutoCorrPDA::Sound_to_Pitch_again(unpathed, n, kDx, 0, 75, ceilingHz));
            ASSERT_TRUE(full && lean && again) << ceilingHz;
            expectSamePath(*lean, *full, ceilingHz, "fresh pass");
            // The limit is 450 whatever the new ceiling, because the kept frames were refined
            // under the first pass's ceiling. A candidate at 300 Hz was refined there, so it must
            // match the full pass even when the second ceiling is 280.
            expectSamePath(*again, *full, 450.0, "second pass");
        }
        // Kept frames may hold unrefined candidates above 450 Hz, which a ceiling of 500 would let
        // into the path.
        EXPECT_FALSE(std::unique_ptr<CPraPitch>(CPraAutoCorrPDA::Sound_to_Pitch_again(unpathed, n, kDx, 0, 75, 500)));
    }
    EXPECT_GT(unrefined, 0) << "no candidate was left unrefined: the cases test nothing";
    EXPECT_GT(quiet, 0) << "no quiet frame was left with its unvoiced candidate alone: the cases test nothing";
}

TEST(PitchPathFinder, PathsScoringAtOrBelowMinusTenStillLeadBack) {
    // Every path scores far below -10 (a strongly negative voicing threshold and a heavy
    // octave cost): each frame must still end with its best candidate, 200 Hz, first.
    CPraPitch track;
    track.Pitch_create(0, 0.05, 5, 0.01, 0.005, 450, 3);
    for (long i = 1; i <= 5; ++i) {
        CPraPitchFrame& frame = track.GetFrame(i);
        frame.Pitch_Frame_init(3);
        frame.SetIntensity(0.5);
        frame.GetCandidate(2) = CPraPitchCandidate(100, 0.9);
        // The better candidate starts in the last place, so finding it in place 1 afterwards
        // proves that the path finder moved it there.
        frame.GetCandidate(3) = CPraPitchCandidate(200, 0.9);
    }
    // With the octave cost of 20 counted per octave below 450 Hz, 100 Hz scores 0.9 - 20 x
    // log2(4.5), about -42.5, and 200 Hz 0.9 - 20 x log2(2.25), about -22.5. The unvoiced
    // candidate is held down by the threshold of -100. A search that started its best score at -10
    // would find no path at all.
    GeometryProbe::Pitch_pathFinder(&track, 0.0, -100.0, 20.0, 0.35, 0.0, 450, 0);
    for (long i = 1; i <= 5; ++i) {
        EXPECT_EQ(track.GetFrame(i).GetCandidate(1).frequency, 200) << i;
        // Choosing a path reorders the candidates and drops none.
        EXPECT_EQ(track.GetFrame(i).nCandidates, 3);
    }
}

TEST(FindAdjustedMinMaxPitch, Table) {
    struct Case {
        const char* what;
        std::vector<double> hz;
        bool found;
        double minimum, maximum;
    };
    // A low value is cut off when the gap above it exceeds 60 Hz, a high one when the gap below it
    // exceeds 50 Hz. In "low gap" 150 - 80 = 70 moves the minimum to 150; in "high gap" 240 - 180
    // = 60 moves the maximum to 180. Three values keep both ends even with gaps of 100, and the
    // order of the input does not matter.
    const std::vector<Case> cases = {
        {"nothing voiced: floor and ceiling", {0, 0, 0}, false, 75, 450},
        {"only values out of range", {60, 500}, false, 75, 450},
        {"one value", {130}, false, 130, 130},
        {"two values", {200, 100}, false, 100, 200},
        {"three values", {300, 100, 200}, false, 100, 300},
        {"no gap", {100, 110, 120, 130, 140, 150, 160, 170}, false, 100, 170},
        // 8 values: lower side checks q = 2, 1; upper side j = 7.
        {"low gap", {80, 150, 160, 165, 170, 175, 180, 185}, true, 150, 185},
        {"high gap", {150, 155, 160, 165, 170, 175, 180, 240}, true, 150, 180},
        {"both gaps", {80, 150, 160, 165, 170, 175, 180, 240}, true, 150, 180},
        {"gaps of exactly 60 and 50 do not count", {90, 150, 160, 165, 170, 175, 180, 230}, false, 90, 230},
    };
    for (const Case& c : cases) {
        const CPraPitch track = MakeTrack(c.hz);
        // Starting from -1 shows that both results are written even when the function returns
        // false.
        double minimum = -1, maximum = -1;
        EXPECT_EQ(CPraAutoCorrPDA::FindAdjustedMinMaxPitch(track, minimum, maximum), c.found) << c.what;
        EXPECT_EQ(minimum, c.minimum) << c.what;
        EXPECT_EQ(maximum, c.maximum) << c.what;
    }
}

TEST(PitchTier, OnePointPerFrameOutOfRangeWrittenAsZero) {
    // 500 lies above the ceiling of 450 and the second frame is unvoiced; both still get a point,
    // with value 0, so point numbers stay equal to frame numbers.
    const CPraPitch track = MakeTrack({120, 0, 500, 200.5});
    testsupport::TempFolder folder;
    const std::string path = folder.file("track.PitchTier");
    ASSERT_EQ(track.WriteToPitchTier(CString(path)), 0);
    const std::string expected =
        "File type = \"ooTextFile\"\nObject class = \"PitchTier\"\n\nxmin = 0\nxmax = 0.04\npoints: size = "
        "4\n"
        "points [1]:\n    time = 0.005\n    value = 120\n"
        "points [2]:\n    time = 0.015\n    value = 0\n"
        "points [3]:\n    time = 0.025\n    value = 0\n"
        "points [4]:\n    time = 0.035\n    value = 200.5\n";
    EXPECT_EQ(testsupport::ReadWholeFile(path), expected);
    // The folder does not exist, so the file cannot be opened, and the failure comes back as -1.
    EXPECT_EQ(track.WriteToPitchTier(CString(folder.file("missing/x.PitchTier"))), -1);
}

TEST(PitchTier, PraatReadsTheTrackersFile) {
    // The probe relies on a POSIX shell; without the program the test is skipped, not failed.
    if (std::system("command -v praat >/dev/null 2>&1") != 0) GTEST_SKIP() << "praat is not installed";
    const auto track = RunTracker(pitchtest::Voiced(Source::Pulses, pitchtest::Constant(150), 11025));
    ASSERT_TRUE(track.pitch);
    testsupport::TempFolder folder;
    const std::string tier = folder.file("t.PitchTier"), script = folder.file("read.praat"),
                      out = folder.file("out.txt");
    ASSERT_EQ(track.pitch->WriteToPitchTier(CString(tier)), 0);
    // The script loads the tier and writes its number of points to a file. Paths are put in quotes
    // so that spaces in the temporary folder do no harm.
    testsupport::WriteWholeFile(script, "tier = Read from file: \"" + tier +
                                            "\"\nn = Get number of points\n"
                                            "writeFileLine: \"" +
                                            out + "\", n\n");
    ASSERT_EQ(std::system(("praat --run \"" + script + "\" >/dev/null 2>&1").c_str()), 0);
    // The file has to hold one point per frame; the line break comes from writeFileLine.
    EXPECT_EQ(testsupport::ReadWholeFile(out), std::to_string(track.pitch->GetNumFrames()) + "\n");
}

}  // namespace
