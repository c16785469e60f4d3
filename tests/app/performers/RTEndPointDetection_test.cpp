// The live end-point detection over a store filled as the capture fills it: one segment per
// utterance with bounds near the speech, hints in order, the stuck cut-off, the segment length
// and the maximum pause, and the kept recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>

#include "app/performers/RTEndPointDetection.h"
#include "audio/AudioWave.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/support/platform_TempFolder.h"

namespace {

constexpr DWORD kBlockBytes = 4096;
constexpr int kPerBlock = kBlockBytes / 2;

// Posted commands, in order; a timer runs from its start to its kill, as in the window.
class RecordingSink : public CAutoRecSink {
public:
    struct Entry {
        Kind kind;
        int id;
        int value;
    };
    void Post(Kind kind, int id, int value) override {
        std::lock_guard lock(mutex);
        entries.push_back({kind, id, value});
        if (kind == START_TIMER) running.insert(id);
        if (kind == KILL_TIMER) running.erase(id);
    }
    bool IsTimerRunning(int id) const override {
        std::lock_guard lock(mutex);
        return running.count(id) != 0;
    }
    mutable std::mutex mutex;
    std::vector<Entry> entries;
    std::set<int> running;
};

// Quiet room noise (a fixed pseudo-random sequence, about +-40).
std::vector<short> Noise(std::size_t n, unsigned seed = 7) {
    std::vector<short> out(n);
    for (auto& s : out) {
        seed = seed * 1103515245u + 12345u;
        s = static_cast<short>(int((seed >> 16) % 81) - 40);
    }
    return out;
}

// Appends the samples to a store in blocks of 4,096 bytes (the last one padded with noise).
void Fill(CGuardedBufferVector& store, std::vector<short> samples) {
    const std::vector<short> pad = Noise(kPerBlock, 99);
    samples.insert(samples.end(), pad.begin(), pad.begin() + long((kPerBlock - samples.size() % kPerBlock) % kPerBlock));
    for (std::size_t at = 0; at < samples.size(); at += kPerBlock) {
        auto block = std::make_shared<CWaveBuffer>();
        block->CopyBuffer(samples.data() + at, kBlockBytes);
        store.AddTail(block);
    }
}

// The test's own speech oracle: the first and last 220-sample step whose mean square is above
// 100 times the noise's.
std::pair<long, long> SpeechBounds(const std::vector<short>& samples, long from, long to) {
    long first = -1;
    long last = -1;
    for (long at = from; at + 220 <= to; at += 220) {
        double sum = 0;
        for (long i = at; i < at + 220; ++i) sum += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
        if (sum / 220 > 100 * 540.0) {
            if (first < 0) first = at;
            last = at + 219;
        }
    }
    return {first, last};
}

long Position(const CGuardedBufferVectorIterator& it) { return long(it.GetGlobalIndex()) * kPerBlock + it.GetLocalIndex(); }

class DetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_.SetWaveFormat(1, 22050, 16);
        detector_.SetSink(&sink_);
    }
    CGuardedBufferVector store_;
    CRTEndPointDetection detector_;
    RecordingSink sink_;
};

TEST_F(DetectorTest, OneSegmentPerUtteranceNearTheSpeech) {
    const std::vector<short>& first = analysisfixture::Speech(analysisfixture::kEnglish, "Good morning, teacher.");
    const std::vector<short>& second = analysisfixture::Speech(analysisfixture::kEnglish, "I like green apples.");
    std::vector<short> all = Noise(22050);
    const long firstAt = long(all.size());
    for (short s : first) all.push_back(short(s + all.size() % 3));
    const long firstEnd = long(all.size());
    const auto gap = Noise(33075, 3);
    all.insert(all.end(), gap.begin(), gap.end());
    const long secondAt = long(all.size());
    all.insert(all.end(), second.begin(), second.end());
    const long secondEnd = long(all.size());
    const auto tail = Noise(33075, 5);
    all.insert(all.end(), tail.begin(), tail.end());
    // The capture fills the store while the detector reads (a new reading position waits for
    // the first block).
    std::thread capture([&] {
        Fill(store_, all);
        store_.SetNoMoreBufferToAdd(true);
    });
    ASSERT_EQ(detector_.InitEndPointDetection(&store_, 0, 1, 0, false, ""), 0);
    std::vector<std::pair<long, long>> found;
    CRTEndPointDetection::CBufSegment segment;
    while (detector_.DoEndPointDetection(&segment)) {
        found.emplace_back(Position(segment.m_Start), Position(segment.m_End));
        EXPECT_EQ(segment.GetNumSamples(), static_cast<unsigned long>(found.back().second - found.back().first + 1));
    }
    capture.join();
    ASSERT_EQ(found.size(), 2u);
    const std::pair<long, long> oracle[] = {SpeechBounds(all, firstAt, firstEnd), SpeechBounds(all, secondAt, secondEnd)};
    for (int u = 0; u < 2; ++u) {
        SCOPED_TRACE(u);
        // The segment starts with the last silent frame (a window, and the oracle's step, before
        // the speech at most) and holds all the speech; its end is the last frame of the closing
        // pause (at most the maximum pause, 600 ms, after the speech).
        EXPECT_LE(found[u].first, oracle[u].first + 220);
        EXPECT_GE(found[u].first, oracle[u].first - CRTEndPointDetection::kWindow - 220);
        EXPECT_GE(found[u].second, oracle[u].second - 220);
        EXPECT_LE(found[u].second, oracle[u].second + 13230 + CRTEndPointDetection::kWindow);
    }
    EXPECT_LT(found[0].second, secondAt);
    // The hints: silence first, then speech, and both ended after each utterance.
    using K = CAutoRecSink;
    ASSERT_GE(sink_.entries.size(), 7u);
    const RecordingSink::Entry expected[] = {{K::START_TIMER, K::TIMER_SILENCE_HINT, K::SILENCE_HINT_MS},
                                             {K::KILL_TIMER, K::TIMER_SILENCE_HINT, 0},
                                             {K::HIDE_HINT, K::TIMER_SILENCE_HINT, 0},
                                             {K::START_TIMER, K::TIMER_SPEECH_HINT, K::SPEECH_HINT_MS}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sink_.entries[std::size_t(i)].kind, expected[i].kind) << i;
        EXPECT_EQ(sink_.entries[std::size_t(i)].id, expected[i].id) << i;
        EXPECT_EQ(sink_.entries[std::size_t(i)].value, expected[i].value) << i;
    }
    int ends = 0;
    for (const auto& e : sink_.entries) ends += e.kind == K::HIDE_HINT && e.id == K::TIMER_SPEECH_HINT;
    EXPECT_GE(ends, 2);
}

TEST_F(DetectorTest, PausesOfDigitalSilenceNoiseOrADipKeepTheSentenceWhole) {
    // A sentence said in three pieces joined by pauses of 40 and 200 ms (under the maximum pause),
    // each piece without its own leading and trailing quiet, the pauses and the surroundings of
    // one kind: zero samples (a synthesised learner, a sound system's noise gate), a low noise
    // floor, or a dip to a low hum over the noise.
    auto piece = [](const char* words) {
        std::vector<short> s = analysisfixture::Speech(analysisfixture::kEnglish, words, 150);
        auto loud = [](short v) { return v > 50 || v < -50; };
        const auto first = std::find_if(s.begin(), s.end(), loud);
        const auto last = std::find_if(s.rbegin(), s.rend(), loud).base();
        return first < last ? std::vector<short>(first, last) : std::vector<short>();
    };
    const std::vector<std::vector<short>> pieces = {piece("Good morning"), piece("how are you"), piece("today")};
    const int pauseSamples[] = {882, 4410};
    auto zeros = [](std::size_t n) { return std::vector<short>(n, 0); };
    auto noise = [](std::size_t n) { return Noise(n, 13); };
    auto hum = [](std::size_t n) {
        std::vector<short> out = Noise(n, 17);
        for (std::size_t i = 0; i < n; ++i) out[i] = short(out[i] + 60.0 * std::sin(2 * std::numbers::pi * 150.0 * double(i) / 22050));
        return out;
    };
    const struct {
        const char* what;
        std::function<std::vector<short>(std::size_t)> around, pause;
    } rows[] = {{"digital silence", zeros, zeros}, {"low noise", noise, noise}, {"a dip", noise, hum}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto& p : pieces) ASSERT_GT(p.size(), 2205u);
        std::vector<short> all = row.around(22050);
        const long speechAt = long(all.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                const auto gap = row.pause(std::size_t(pauseSamples[i - 1]));
                all.insert(all.end(), gap.begin(), gap.end());
            }
            all.insert(all.end(), pieces[i].begin(), pieces[i].end());
        }
        const long speechEnd = long(all.size());
        const auto tail = row.around(33075);
        all.insert(all.end(), tail.begin(), tail.end());
        CGuardedBufferVector store;
        store.SetWaveFormat(1, 22050, 16);
        std::thread capture([&] {
            Fill(store, all);
            store.SetNoMoreBufferToAdd(true);
        });
        CRTEndPointDetection detector;
        ASSERT_EQ(detector.InitEndPointDetection(&store, 0, 1, 1, false, ""), 0);  // the 900 ms pause
        std::vector<std::pair<long, long>> found;
        CRTEndPointDetection::CBufSegment segment;
        while (detector.DoEndPointDetection(&segment)) found.emplace_back(Position(segment.m_Start), Position(segment.m_End));
        capture.join();
        ASSERT_EQ(found.size(), 1u);
        const auto oracle = SpeechBounds(all, speechAt, speechEnd);
        EXPECT_LE(found[0].first, oracle.first + 220);
        EXPECT_GE(found[0].second, oracle.second - 220) << "the segment ends " << double(oracle.second - found[0].second) / 22050
                                                        << " s before the speech";
    }
}

TEST_F(DetectorTest, SpeechThatNeverPausesIsCutAfterTenThousandFrames) {
    // Loud varying signal for 10,200 steps after a second of quiet.
    std::vector<short> all = Noise(22050);
    unsigned seed = 1;
    for (long i = 0; i < 10200L * 220; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double envelope = 0.6 + 0.4 * std::sin(double(i) / 2000.0);
        all.push_back(short(envelope * (int((seed >> 16) % 16001) - 8000)));
    }
    std::thread capture([&] {
        Fill(store_, all);
        store_.SetNoMoreBufferToAdd(true);
    });
    ASSERT_EQ(detector_.InitEndPointDetection(&store_, 0, 1, 0, false, ""), 0);
    CRTEndPointDetection::CBufSegment segment;
    const bool found = detector_.DoEndPointDetection(&segment);
    capture.join();
    ASSERT_TRUE(found);
    // Cut at 10,001 frames since the start: before the signal ends.
    EXPECT_GT(segment.GetNumSamples(), 9000ul * 220);
    EXPECT_LT(Position(segment.m_End), long(all.size()) - 100 * 220);
}

TEST(BufSegment, CountsTheSamplesFromStartToEndInclusive) {
    CGuardedBufferVector store;
    store.SetWaveFormat(1, 22050, 16);
    Fill(store, Noise(kPerBlock * 4));
    store.SetNoMoreBufferToAdd(true);
    // Positions: (block, sample) of start and end, and the count.
    const struct {
        int b1, s1, b2, s2;
        unsigned long count;
    } rows[] = {{0, 0, 0, 0, 1},     {0, 5, 0, 10, 6}, {0, 2047, 1, 0, 2},
                {0, 0, 3, 2047, 4 * 2048ul}, {1, 100, 3, 99, 2 * 2048ul}, {2, 10, 1, 5, 0}};
    for (const auto& row : rows) {
        CRTEndPointDetection::CBufSegment segment;
        auto place = [&](CGuardedBufferVectorIterator& it, int b, int s) {
            it.SetBufferVector(&store);
            short v = 0;
            for (long i = 0; i <= long(b) * kPerBlock + s; ++i) it.GetNextData(v);
        };
        place(segment.m_Start, row.b1, row.s1);
        place(segment.m_End, row.b2, row.s2);
        EXPECT_EQ(segment.GetNumSamples(), row.count) << row.b1 << "," << row.s1 << " - " << row.b2 << "," << row.s2;
    }
    CRTEndPointDetection::CBufSegment invalid;
    EXPECT_EQ(invalid.GetNumSamples(), 0ul);
}

TEST(MaximumPause, IsTheLargerOfTheTypesBaseAndTheGivenPause) {
    const struct {
        int type, pause, expected;
    } rows[] = {{0, 0, 600}, {0, 448, 600}, {0, 700, 700}, {1, 0, 900}, {2, 899, 900}, {2, 1200, 1200}};
    for (const auto& row : rows) {
        CRTEndPointDetection detector;
        EXPECT_TRUE(detector.AdjustMaxiPause(row.type, row.pause));
        EXPECT_EQ(detector.GetMaxiPause(), row.expected) << row.type << " " << row.pause;
    }
}

TEST_F(DetectorTest, KeptSamplesAreWrittenToTheGivenFile) {
    testsupport::TempFolder folder;
    const std::vector<short> all = Noise(kPerBlock * 3);
    std::thread capture([&] {
        Fill(store_, all);
        store_.SetNoMoreBufferToAdd(true);
    });
    const std::string file = folder.file("autorec.wav");
    ASSERT_EQ(detector_.InitEndPointDetection(&store_, 0, 1, 0, true, file.c_str()), 0);
    CRTEndPointDetection::CBufSegment segment;
    EXPECT_FALSE(detector_.DoEndPointDetection(&segment));  // no speech
    capture.join();
    EXPECT_EQ(detector_.GetNumKeptSamples(), all.size());
    detector_.WriteRecordedSamples(file.c_str());
    COAudioWave saved;
    ASSERT_GE(saved.Load(file.c_str()), 0);
    ASSERT_EQ(saved.GetWave().GetNumSamples(), all.size() * 2);
    // The raw samples are kept (before the mean is removed).
    EXPECT_EQ(reinterpret_cast<const short*>(saved.GetWave().GetBuffer())[100], all[100]);
}

}  // namespace
