// The panel's word layout, playback ranges, position indicator and word
// selection, on given alignments and the fake audio device.
#include "app/performers/Performer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/frontend/SpeedChange.h"
#include "tests/app/performers/PerformerFixture.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using namespace performertest;
using audiotest::WaitUntil;

// Drives a teacher panel whose word alignment is supplied by the test, so layout, playback ranges,
// highlights and the position indicator can be checked against exact numbers. The fixture writes
// samples to a voice file, opens it in the panel and then sends clicks, drags and timer ticks. The
// fake device hands back the bytes that were played, and these are compared with the same range of
// the source samples. Two tests need no fixture: one uses a panel that has opened nothing, the
// other strips barred spans from a sentence.
constexpr int kShift = 220;

// The values stay within 8,006 of zero, so they fit a short. A sine period is about 125.7 samples,
// not a whole number, so a range played from a slightly wrong start gives different bytes.
std::vector<short> Tone(std::size_t count) {
    std::vector<short> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = short(8000 * std::sin(double(i) * 0.05) + (i % 7));
    return samples;
}

// Five words: "two" and "three" touch; speech over frames 10 to 109.
std::vector<GivenWord> FiveWords() {
    // The last entry of each list is the word's end frame, which belongs to what follows. "one"
    // ends at 30 and "two" starts at 35, a gap of five frames; "five" ends at 110, one past the
    // last speech frame.
    return {{"one", "wAn", {10, 15, 25, 30}},
            {"two", "tu", {35, 40, 50}},
            {"three", "Tri", {50, 55, 60, 70}},
            {"four", "fO", {72, 80, 90}},
            {"five", "faIv", {95, 100, 104, 106, 110}}};
}

class PanelTest : public audiotest::FakeAudioTest {
protected:
    // The words and the frame range are set before the file is opened because the overridden
    // analysis reads them. A failed ASSERT leaves only this helper, not the test that called it.
    void Open(std::vector<GivenWord> words, DWORD first, DWORD last, const std::vector<short>& samples) {
        const std::string path = folder_.file("teacher.owv");
        WriteVoiceFile(path, samples, "EN", "one two three four five");
        panel_.words = std::move(words);
        panel_.firstFrame = first;
        panel_.lastFrame = last;
        SetUpPanel(panel_, owner_, player_, CPerformer::PANEL_TEACHER);
        ASSERT_EQ(panel_.Open(path.c_str()), 1);
        samples_ = samples;
    }
    // The 26,000 samples reach past the speech on both sides: it runs from 10 x 220 = 2,200 to 110
    // x 220 = 24,200. Playing the whole file by mistake would therefore show up.
    void OpenFive() { Open(FiveWords(), 10, 109, Tone(26000)); }
    // The bytes of samples [first, last).
    std::vector<BYTE> Bytes(int first, int last) const {
        // A sample is two bytes, hence the factor 2 on both ends. The caller keeps the range
        // inside samples_.
        const BYTE* p = reinterpret_cast<const BYTE*>(samples_.data());
        return std::vector<BYTE>(p + 2 * first, p + 2 * last);
    }
    void PlayOut() {
        // 1 << 22 bytes is far more than the 52,000 bytes of the longest voice file here, so one
        // call drains the play. The player may notice the end a little later, so its state is
        // polled.
        fake().Consume(1 << 22);
        ASSERT_TRUE(WaitUntil([&] { return player_.myIsPlaying() == 0; }));
    }
    // The screen point in the middle of wave block i.
    CPoint PointIn(int block) const {
        // Block rectangles are relative to the wave rectangle, so its corner is added. Block 2
        // spans 100 to 160, which gives screen x 20 + 130 = 150.
        const RECT r = panel_.GetWaveBlock(block).GetWaveBlock();
        return CPoint(kWaveRect.left + (r.left + r.right) / 2, kWaveRect.top + 50);
    }

    testsupport::TempFolder folder_;
    // Members are destroyed in reverse order, so the panel goes before the owner and player it
    // holds pointers to.
    RecordingOwner owner_;
    COWaveOut player_;
    GivenTeacher panel_;
    std::vector<short> samples_;
};

TEST_F(PanelTest, BlocksAreWordsAndTheGapsBetweenThem) {
    OpenFive();
    ASSERT_EQ(panel_.GetBlockCount(), 9);
    // Kind 1 is a word, 2 a gap with width and 3 the empty gap between touching words. That empty
    // gap still takes a block, so word n, counted from 0, is block 2n. Sample edges are frames x
    // 220: "one" ends at 30 x 220 = 6,600, and (6,600 - 2,200) x 400 / 22,000 = 80.
    struct Expected {
        int kind, firstSample, lastSample, left, right;
    };
    // x = (sample - 2,200) x 400 / 22,000.
    const Expected expected[] = {
        {1, 2200, 6600, 0, 80},     {2, 6600, 7700, 80, 100},    {1, 7700, 11000, 100, 160},
        {3, 11000, 11000, 160, 160}, {1, 11000, 15400, 160, 240}, {2, 15400, 15840, 240, 248},
        {1, 15840, 19800, 248, 320}, {2, 19800, 20900, 320, 340}, {1, 20900, 24200, 340, 400},
    };
    for (int i = 0; i < 9; ++i) {
        const CWaveBlock& b = panel_.GetWaveBlock(i);
        EXPECT_EQ(b.GetKind(), expected[i].kind) << i;
        EXPECT_EQ(b.GetWaveSampleStart(), expected[i].firstSample) << i;
        EXPECT_EQ(b.GetWaveSampleEnd(), expected[i].lastSample) << i;
        EXPECT_EQ(b.GetWaveBlock().left, expected[i].left) << i;
        EXPECT_EQ(b.GetWaveBlock().right, expected[i].right) << i;
        EXPECT_EQ(panel_.GetInformationBlock(i).GetKind(), expected[i].kind) << i;
    }
    EXPECT_EQ(panel_.GetInformationBlock(4).GetWord(), CString("three"));
    EXPECT_EQ(panel_.GetInformationBlock(3).GetWord(), CString(""));
    EXPECT_EQ(panel_.HasRecording(), 1);
}

TEST_F(PanelTest, OneWordIsOneBlock) {
    // The scale follows the speech range, not the file length: samples 1,100 to 6,600 fill all 400
    // pixels although the file has 8,000.
    Open({{"hello", "hEloU", {5, 9, 12, 15, 20, 30}}}, 5, 29, Tone(8000));
    EXPECT_EQ(panel_.GetBlockCount(), 1);
    EXPECT_EQ(panel_.GetWaveBlock(0).GetKind(), CAlignmentBlock::KIND_WORD);
    EXPECT_EQ(panel_.GetWaveBlock(0).GetWaveBlock().right, 400);
}

TEST_F(PanelTest, AClickOnAWordPlaysItAndBesideTheWordsNothing) {
    OpenFive();
    // One pixel past the right edge, one before the left edge, and one above the top, which is at
    // y 10. PlayWord returns 1 for these as well, so only the empty device output shows that
    // nothing played.
    const CPoint beside[] = {{kWaveRect.left + 400, 50}, {kWaveRect.left - 1, 50}, {kWaveRect.left + 10, 5}};
    for (const CPoint& p : beside) {
        EXPECT_EQ(panel_.PlayWord(&p), 1);
        EXPECT_EQ(fake().Consume(1 << 22), 0u) << p.x << "," << p.y;
    }
    const CPoint two = PointIn(2);
    ASSERT_EQ(panel_.PlayWord(&two), 1);
    PlayOut();
    EXPECT_EQ(fake().Played(), Bytes(7700, 11000));
    // The entry is still there after the sound has ended, since RecordingOwner only notes timers
    // and never calls Timer() itself.
    EXPECT_EQ(owner_.timers.count(CPerformer::TIMER_TEACHER), 1u);

    fake().ClearPlayed();
    EXPECT_EQ(panel_.PlayWord(9, 1), 1) << "no block 9: nothing plays";
    EXPECT_EQ(panel_.PlayWord(-1, 0), 1);
    EXPECT_EQ(fake().Consume(1 << 22), 0u);
    // Playing everything means the speech range, without the silence before and after it.
    ASSERT_EQ(panel_.PlayAll(), 1);
    PlayOut();
    EXPECT_EQ(fake().Played(), Bytes(2200, 24200));
}

// Pixels of the shown wave against the clean wave: inside a highlighted
// block clean XOR the selected-region colour, elsewhere clean.
void ExpectHighlights(const CPerformer& panel, const std::vector<int>& highlighted) {
    const platform::Bitmap shown = panel.CopyWaveBitmap();
    const platform::Bitmap clean = panel.CopyCleanWaveBitmap();
    // The mask clears the top byte, so the XOR changes only the colour bits of a pixel.
    const std::uint32_t xorBits = platform::ColorRefToPixel(0x008080) & 0x00FFFFFF;
    for (int b = 0; b < panel.GetBlockCount(); ++b) {
        const bool on = std::find(highlighted.begin(), highlighted.end(), b) != highlighted.end();
        EXPECT_EQ(panel.IsHighlighted(b), on) << "block " << b;
        const RECT r = panel.GetWaveBlock(b).GetWaveBlock();
        // The empty gap has no columns, so this loop skips it and only IsHighlighted checks it.
        for (int x = r.left; x < r.right; x += 3)
            for (int y = 0; y < shown.Height(); y += 7)
                ASSERT_EQ(shown.Pixel(x, y), on ? clean.Pixel(x, y) ^ xorBits : clean.Pixel(x, y))
                    << "block " << b << " at " << x << "," << y;
    }
}

TEST_F(PanelTest, DraggingTogglesExactlyTheChangedBlocks) {
    OpenFive();
    const CPoint word3 = PointIn(4), word1 = PointIn(0), word5 = PointIn(8);
    // The first point sets the anchor, and later points select from the anchor to the block under
    // them.
    ASSERT_EQ(panel_.AddSelected(&word3), 1);
    ExpectHighlights(panel_, {4});
    ASSERT_EQ(panel_.AddSelected(&word1), 1);
    EXPECT_EQ(panel_.GetSelectionAnchor(), 4);
    EXPECT_EQ(panel_.GetSelectionFirst(), 0);
    EXPECT_EQ(panel_.GetSelectionLast(), 4);
    ExpectHighlights(panel_, {0, 1, 2, 3, 4});
    // The drag jumps across the anchor: blocks 0 to 3 go off, 5 to 8 go on and 4 stays. Highlights
    // are XORed in, so a block toggled twice would show clean pixels again.
    ASSERT_EQ(panel_.AddSelected(&word5), 1);
    EXPECT_EQ(panel_.GetSelectionFirst(), 4);
    EXPECT_EQ(panel_.GetSelectionLast(), 8);
    ExpectHighlights(panel_, {4, 5, 6, 7, 8});

    const CPoint outside{kWaveRect.left + 500, 50};
    ASSERT_EQ(panel_.AddSelected(&outside), 1);
    EXPECT_EQ(panel_.GetSelectionLast(), 8) << "a point beside the words changes nothing";

    // The selection and its highlights are dropped as soon as the play starts, yet the range
    // played is still that of blocks 4 to 8.
    ASSERT_EQ(panel_.PlaySelected(), 1);
    ExpectHighlights(panel_, {});
    EXPECT_EQ(panel_.GetSelectionAnchor(), -1);
    PlayOut();
    EXPECT_EQ(fake().Played(), Bytes(11000, 24200));
}

TEST_F(PanelTest, SlowPlayGivesTheStretchedWaveUnderTheFullWidth) {
    OpenFive();
    CWave slow;
    ASSERT_TRUE(AdjustSpeed(panel_.GetAudioWave().GetWave(), 0.7, slow));
    ASSERT_EQ(panel_.PlaySlowSpeed(0.7), 1);
    EXPECT_EQ(panel_.GetPlayStartX(), 0);
    EXPECT_EQ(panel_.GetPlayWidth(), 400);
    // Sample positions grow by 1 / 0.7 and are truncated: 2,200 becomes 3,142 and 24,200 becomes
    // 34,571. The end is capped at the stretched wave's own sample count.
    const int start = int(2200 / 0.7), end = std::min(int(24200 / 0.7), int(slow.GetBufferSize() / 2));
    EXPECT_EQ(panel_.GetPlayStartSample(), start);
    EXPECT_EQ(panel_.GetPlayEndSample(), end);
    PlayOut();
    const std::vector<BYTE> all(slow.GetBuffer(), slow.GetBuffer() + slow.GetBufferSize());
    EXPECT_EQ(fake().Played(), std::vector<BYTE>(all.begin() + 2 * start, all.begin() + 2 * end));
}

TEST_F(PanelTest, TheIndicatorFollowsThePlayAndGoesAfterFourStillTicks) {
    OpenFive();
    ASSERT_EQ(panel_.PlayAll(), 1);
    ASSERT_EQ(fake().Consume(2 * 11000), 2u * 11000);  // half of the 22,000 samples
    panel_.Timer();
    EXPECT_EQ(panel_.GetIndicatorX(), 200);
    const COLORREF indicator = 0x00FF00;
    EXPECT_EQ(platform::PixelToColorRef(panel_.CopyWaveBitmap().Pixel(200, 40)), indicator);
    // While paused the play position stands still, so each following tick counts as a still one.
    ASSERT_EQ(panel_.PlayPause(), 1);
    for (int tick = 1; tick <= 3; ++tick) {
        panel_.Timer();
        EXPECT_EQ(platform::PixelToColorRef(panel_.CopyWaveBitmap().Pixel(200, 40)), indicator) << tick;
    }
    panel_.Timer();
    const platform::Bitmap shown = panel_.CopyWaveBitmap(), clean = panel_.CopyCleanWaveBitmap();
    // Comparing whole bitmaps shows that the wave pixels under the indicator were put back, not
    // just painted over.
    EXPECT_EQ(std::vector<std::uint32_t>(shown.Data(), shown.Data() + shown.Width() * shown.Height()),
              std::vector<std::uint32_t>(clean.Data(), clean.Data() + clean.Width() * clean.Height()))
        << "the fourth still tick removes the indicator";
    EXPECT_EQ(panel_.PlayStop(), 1);
    EXPECT_EQ(panel_.IsPlaying(), 0);
}

TEST_F(PanelTest, SilenceDrawsTheMiddleLine) {
    // The wave area is 100 pixels high, so its middle row is 50. As a COLORREF, 0x0000FF is red.
    Open(FiveWords(), 10, 109, std::vector<short>(26000, 0));
    const platform::Bitmap clean = panel_.CopyCleanWaveBitmap();
    for (int x = 0; x < 400; x += 13)
        EXPECT_EQ(platform::PixelToColorRef(clean.Pixel(x, 50)), 0x0000FFu) << x;
}

TEST(PanelEmpty, AZeroLengthRangeMapsEverySampleToZero) {
    CTeacherPerformer panel;
    panel.SetWaveRect(&kWaveRect);
    // No file was opened, so the range has no length to divide by, and samples on either side must
    // still map to 0.
    EXPECT_EQ(panel.GetXLocationBySample(5000), 0);
    EXPECT_EQ(panel.GetXLocationBySample(-5000), 0);
    panel.Timer();  // no player, no range: nothing moves
    EXPECT_EQ(panel.GetIndicatorX(), 0);
}

TEST(SentenceEscapes, SpansBetweenBarsGo) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const std::string longText(300, 'a');
    const std::string big5Cut = std::string(258, 'a') + "\xA7\x41" + "bb";  // a two-byte character at 258..259
    // In Big5 the byte 0x7C, which is also the bar, can be the second half of a character, so the
    // text has to be walked character by character. In the last case the limit of 259 would keep
    // only a lead byte, so the whole character goes and 258 bytes remain.
    const Case cases[] = {
        {"one escaped span", "read|r EH d| it", "read it"},
        {"a single bar keeps the text before it", "one |two three", "one "},
        {"no escapes", "plain text.", "plain text."},
        {"empty", "", ""},
        {"a bar as a trail byte is no bar", "\xA5\x7C|x|\xA5\x41", "\xA5\x7C\xA5\x41"},
        {"cut at 259 bytes", longText, std::string(259, 'a')},
        {"cut before a character that does not fit", big5Cut, std::string(258, 'a')},
    };
    for (const Case& c : cases) {
        // The function edits the text in place, so each case gets a writable copy with its own
        // terminator.
        std::vector<char> buffer(c.in.begin(), c.in.end());
        buffer.push_back('\0');
        RemoveEscapedStringFromSentence(buffer.data());
        EXPECT_EQ(std::string(buffer.data()), c.out) << c.what;
    }
    // A null pointer must be accepted; the check is that the call returns.
    RemoveEscapedStringFromSentence(nullptr);
}

}  // namespace
