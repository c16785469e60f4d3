#include "engine/frontend/Endpointer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/support/SignalTestUtil.h"

namespace {

const int kRate = 22050, kWindow = 352, kStep = 220;

// The detector as automatic recording builds it (sensitivity 0, normal pause).
std::unique_ptr<endpointer> MakeDetector(int rate = kRate) {
    return std::make_unique<endpointer>(rate, kWindow, kStep, 600, 100, 600, 40.0f, 180.0f, 160.0f, 2000.0f,
                                        3.0f, 6, 50, 50, 30, 20, 60, 50, 600, 300, 1, 6.0f, 1.0f);
}

// Quiet room noise, with 1 kHz tone bursts added over [from, to) sample ranges.
std::vector<short> Stream(double seconds, std::vector<std::pair<double, double>> bursts) {
    const int n = int(seconds * kRate);
    std::vector<short> x = sigtest::Noise(n, 40.0, 5);
    const auto tone = sigtest::Tone(1000.0, n, kRate, 5000.0);
    for (auto [from, to] : bursts)
        for (int i = int(from * kRate); i < std::min(n, int(to * kRate)); ++i) x[i] = short(x[i] + tone[i]);
    return x;
}

// Feeds overlapping frames (one every step) until ENDOFUTT or the end of the stream.
std::vector<EPTAG> Feed(endpointer& ep, const std::vector<short>& x) {
    std::vector<EPTAG> tags;
    for (size_t start = 0; start + kWindow <= x.size(); start += kStep) {
        tags.push_back(ep.getendpoint(x.data() + start));
        if (tags.back() == EP_ENDOFUTT) break;
    }
    return tags;
}

int Count(const std::vector<EPTAG>& tags, EPTAG t) { return int(std::count(tags.begin(), tags.end(), t)); }

int First(const std::vector<EPTAG>& tags, EPTAG t) {
    auto it = std::find(tags.begin(), tags.end(), t);
    return it == tags.end() ? -1 : int(it - tags.begin());
}

// Frame index at which a time in seconds has been fully seen.
int FrameAt(double seconds) { return int(seconds * kRate) / kStep; }

}  // namespace

TEST(Endpointer, ConvertsItsParameters) {
    auto ep = MakeDetector();
    EXPECT_EQ(ep->getzcthresh(), 5);
    EXPECT_EQ(ep->GetMaxiPause(), 60);
    EXPECT_TRUE(ep->SetMaxiPause(900));
    EXPECT_EQ(ep->GetMaxiPause(), 90);
    EXPECT_EQ(ep->getwindowsize(), 352);
    EXPECT_EQ(ep->getstepsize(), 220);
    EXPECT_STREQ(ep->getepstate(), "NOSIL");
    EXPECT_STREQ(ep->gettagname(EP_NOSTARTSILENCE), "NOSTARTSILENCE");
    EXPECT_EQ(endpointer::EPTAG2String(EP_NOSTARTSILENCE), "NOSTATSILENCE");
    EXPECT_STREQ(ep->gettagname(EPTAG(9)), "UNKNOWN");
    EXPECT_EQ(endpointer::EPTAG2String(EPTAG(9)), "UNKNOWN");
    EXPECT_EQ(endpointer::EPTAG2String(EP_MAYBEEND), "MAYBEEND");
}

TEST(Endpointer, RefusesParametersThatBreakIt) {
    auto make = [](int rate, int window, int step, int history) {
        endpointer ep(rate, window, step, 600, 100, 600, 40.0f, 180.0f, 160.0f, 2000.0f, 3.0f, history, 50,
                      50, 30, 20, 60, 50, 600, 300, 1, 6.0f, 1.0f);
    };
    EXPECT_THROW(make(0, 352, 220, 6), std::invalid_argument);
    EXPECT_THROW(make(22050, 352, 0, 6), std::invalid_argument);
    EXPECT_THROW(make(22050, 0, 220, 6), std::invalid_argument);
    EXPECT_THROW(make(22050, 352, 220, 1), std::invalid_argument);  // the start-up writes two slots
    EXPECT_THROW(make(22050, 352, 220, 0), std::invalid_argument);
    EXPECT_NO_THROW(make(22050, 352, 220, 2));
    static_assert(!std::is_copy_constructible_v<endpointer> && !std::is_copy_assignable_v<endpointer>);
}

TEST(Endpointer, SilenceToneSilenceIsOneUtterance) {
    auto ep = MakeDetector();
    const auto tags = Feed(*ep, Stream(3.0, {{0.5, 1.1}}));
    for (int i = 0; i <= 6; ++i) EXPECT_EQ(tags[i], EP_SILENCE) << i;  // start-up, then a quiet start
    EXPECT_STREQ(ep->gettagname(tags[0]), "SILENCE");
    const int inutt = First(tags, EP_INUTT);
    const int end = First(tags, EP_ENDOFUTT);
    ASSERT_GT(inutt, 0);
    ASSERT_GT(end, inutt);
    EXPECT_EQ(int(tags.size()) - 1, end);
    // The start is confirmed soon after the burst begins; signal frames lead up to it.
    EXPECT_GE(inutt, FrameAt(0.5));
    EXPECT_LE(inutt, FrameAt(0.5) + 10);
    EXPECT_EQ(tags[inutt - 1], EP_SIGNAL);
    for (int i = 7; i < FrameAt(0.5) - 1; ++i) EXPECT_EQ(tags[i], EP_SILENCE) << i;
    // The end comes once the pause after the burst exceeds 600 ms (60 frames), not before.
    EXPECT_GT(end, FrameAt(1.1) + 30);
    EXPECT_LE(end, FrameAt(1.1) + 62);
    EXPECT_NE(First(tags, EP_MAYBEEND), -1);
    EXPECT_EQ(Count(tags, EP_RESET), 0);
}

TEST(Endpointer, ShortPausesDoNotEndAnUtterance) {
    const auto x = Stream(3.5, {{0.5, 0.9}, {1.2, 1.6}});  // a 300 ms pause
    auto ep = MakeDetector();
    const auto tags = Feed(*ep, x);
    EXPECT_EQ(Count(tags, EP_INUTT), 1);
    const int end = First(tags, EP_ENDOFUTT);
    ASSERT_GT(end, FrameAt(1.6));  // after the second burst
    EXPECT_NE(First(tags, EP_NOTEND), -1);
    EXPECT_GT(First(tags, EP_NOTEND), FrameAt(1.2));

    // With a 200 ms maximum pause the same pause ends the utterance.
    auto shortPause = MakeDetector();
    EXPECT_TRUE(shortPause->SetMaxiPause(200));
    const auto cut = Feed(*shortPause, x);
    const int cutEnd = First(cut, EP_ENDOFUTT);
    ASSERT_NE(cutEnd, -1);
    EXPECT_LT(cutEnd, FrameAt(1.2));
    // A new search starts from the start-up again.
    shortPause->initendpoint();
    EXPECT_STREQ(shortPause->getepstate(), "NOSIL");
    const auto again = Feed(*shortPause, std::vector<short>(x.begin() + FrameAt(1.0) * kStep, x.end()));
    EXPECT_NE(First(again, EP_INUTT), -1);
}

TEST(Endpointer, ClicksAndTooShortSoundsAreNotUtterances) {
    // A click of two frames: signal, then back to silence, never an utterance.
    auto ep = MakeDetector();
    const auto click = Feed(*ep, Stream(1.5, {{0.5, 0.52}}));
    EXPECT_EQ(Count(click, EP_INUTT), 0);
    EXPECT_EQ(Count(click, EP_ENDOFUTT), 0);
    const int signal = First(click, EP_SIGNAL);
    ASSERT_NE(signal, -1);
    EXPECT_NE(First(click, EP_RESET), -1);
    EXPECT_GT(First(click, EP_RESET), signal);

    // With a 300 ms pause the quiet frames run out before the end test, and the
    // length rules decide: a sound confirmed as a start but shorter than the
    // minimum signal (100 ms) is dropped (RESET); a longer one ends normally.
    auto shortSound = MakeDetector();
    shortSound->SetMaxiPause(300);
    const auto tags = Feed(*shortSound, Stream(3.0, {{0.5, 0.565}}));
    ASSERT_NE(First(tags, EP_INUTT), -1);
    EXPECT_EQ(Count(tags, EP_ENDOFUTT), 0);
    EXPECT_GT(First(tags, EP_RESET), First(tags, EP_INUTT));
    auto longSound = MakeDetector();
    longSound->SetMaxiPause(300);
    const auto ended = Feed(*longSound, Stream(3.0, {{0.5, 0.7}}));
    EXPECT_EQ(Count(ended, EP_RESET), 0);
    EXPECT_EQ(Count(ended, EP_ENDOFUTT), 1);
}

TEST(Endpointer, QuietPausesShorterThanTheMaximumKeepTheUtteranceWhole) {
    // Four "words" with pauses of 40, 120 and 200 ms between them (all under the maximum pause),
    // the pauses of one kind: digital silence (zero samples, as a noise gate or a synthesiser
    // gives them, before and after the speech too), a low noise floor, or a dip of the voice to a
    // low hum over the noise floor.
    const int n = int(4.0 * kRate);
    const std::vector<std::pair<double, double>> words = {{0.5, 0.8}, {0.84, 1.1}, {1.22, 1.5}, {1.7, 2.0}};
    const std::vector<short> zeros(size_t(n), 0), noise = sigtest::Noise(n, 30.0, 11);
    std::vector<short> hum = sigtest::Tone(150.0, n, kRate, 60.0);
    for (size_t i = 0; i < hum.size(); ++i) hum[i] = short(hum[i] + noise[i]);
    const struct {
        const char* what;
        const std::vector<short>& around;
        const std::vector<short>& pauses;
    } rows[] = {{"digital silence", zeros, zeros}, {"low noise", noise, noise}, {"a dip", noise, hum}};
    const auto tone = sigtest::Tone(1000.0, n, kRate, 5000.0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<short> x = row.around;
        for (size_t w = 0; w < words.size(); ++w) {
            const int from = int(words[w].first * kRate), to = int(words[w].second * kRate);
            std::copy(tone.begin() + from, tone.begin() + to, x.begin() + from);
            if (w + 1 < words.size())
                std::copy(row.pauses.begin() + to, row.pauses.begin() + int(words[w + 1].first * kRate),
                          x.begin() + to);
        }
        for (int pauseMs : {600, 900}) {
            SCOPED_TRACE(pauseMs);
            auto ep = MakeDetector();
            ep->SetMaxiPause(pauseMs);
            const auto tags = Feed(*ep, x);
            EXPECT_EQ(Count(tags, EP_INUTT), 1);
            EXPECT_EQ(Count(tags, EP_RESET), 0);
            const int end = First(tags, EP_ENDOFUTT);
            ASSERT_NE(end, -1);
            // The end comes a maximum pause after the last word; the utterance's last possible
            // end (where the caller cuts it) lies after the last word, not in an earlier pause.
            EXPECT_GT(end, FrameAt(2.0) + ep->GetMaxiPause() - 2);
            EXPECT_LE(end, FrameAt(2.0) + ep->GetMaxiPause() + 4);
            int lastMaybe = -1;
            for (int i = 0; i < end; ++i)
                if (tags[size_t(i)] == EP_MAYBEEND) lastMaybe = i;
            EXPECT_GE(lastMaybe, FrameAt(2.0) - 1);
        }
    }
}

TEST(Endpointer, LoudStartsSkipSilence) {
    // Noise above the ceiling from the first frame: no quiet start.
    auto loud = MakeDetector();
    const auto noisy = sigtest::Noise(kRate, 9000.0, 3);
    const auto start = Feed(*loud, noisy);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(start[i], EP_SILENCE) << i;
    EXPECT_EQ(start[6], EP_NOSTARTSILENCE);
    EXPECT_GT(loud->getdpnoise(), 2000.0f);
}
