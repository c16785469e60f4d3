// The clip player under a private X server: a two-frame clip (red, then
// blue) opened into a window, played once with its end told to the
// notification window, looped, stopped and closed.
#include "app/dialogs/ClipPlayer.h"

#include <gtest/gtest.h>
#include <wx/anidecod.h>
#include <wx/frame.h>
#include <wx/imaggif.h>
#include <wx/panel.h>
#include <wx/palette.h>
#include <wx/wfstream.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gui/Screen.h"
#include "tests/support/WxTestApp.h"

namespace {

// With two frames, one round of the clip lasts 200 ms; the waits below are counted from this.
constexpr int kFrameDelayMs = 100;

// Writes a small clip to a temporary file and shows a frame with a playback window in it. The
// frame is also the notification window: the id of each end notice is collected in m_ended, so
// tests can check how many came and for which clip.
class ClipPlayerWindow : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
        ASSERT_TRUE(testsupport::StartToolkit());
        // The process id keeps test runs that go on at the same time from sharing a file.
        m_file = std::string(testing::TempDir()) + "clip-" + std::to_string(::getpid()) + ".qav";
        ASSERT_TRUE(WriteClip(m_file));
        m_frame = new wxFrame(nullptr, wxID_ANY, "clips", wxPoint(10, 10), wxSize(200, 150));
        // The frame stretches its only child; the playback window sits inside it.
        auto* content = new wxPanel(m_frame, wxID_ANY);
        // The same size as the clip's frames, 48 x 32.
        m_play = new wxPanel(content, wxID_ANY, wxPoint(20, 20), wxSize(48, 32));
        m_frame->Show();
        m_frame->Bind(EVT_CLIP_NOTIFY, [this](wxCommandEvent& e) { m_ended.push_back(e.GetId()); });
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return m_frame->IsShownOnScreen(); }));
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is neither a frame nor a file.
        // Destroying the frame takes its child windows with it.
        if (m_frame) m_frame->Destroy();
        testsupport::RunEventsFor(20);
        if (!m_file.empty()) std::remove(m_file.c_str());
    }
    // An animated picture of two 48 x 32 frames, red then blue, shown once.
    static bool WriteClip(const std::string& path) {
        wxImageArray frames;
        for (const wxColour& colour : {*wxRED, *wxBLUE}) {
            wxImage frame(48, 32);
            // One colour over the whole picture, so the single pixel read at the centre tells
            // which frame is shown.
            frame.SetRGB(wxRect(0, 0, 48, 32), colour.Red(), colour.Green(), colour.Blue());
            // Frames of an animation carry their palettes: red and blue.
            const unsigned char red[] = {255, 0}, green[] = {0, 0}, blue[] = {0, 255};
            wxImage paletted = frame;
            paletted.SetPalette(wxPalette(2, red, green, blue));
            frames.Add(paletted);
        }
        wxFileOutputStream out(wxString::FromUTF8(path));
        wxGIFHandler gif;
        // The stream is checked before anything is written. The false turns off the handler's own
        // error messages, so a failure is told by the result alone.
        return out.IsOk() && gif.SaveAnimation(frames, &out, false, kFrameDelayMs);
    }
    // The colour at the centre of the clip's picture, as shown on the screen.
    static wxColour ShownColour(wxWindow& clip) {
        const wxRect r = clip.GetScreenRect();
        std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(r.x, r.y, r.width, r.height));
        // The null colour equals neither red nor blue, so a failed capture cannot pass for a
        // frame.
        if (!shot) return wxNullColour;
        const std::uint32_t argb = shot->Pixel(r.width / 2, r.height / 2);
        // Takes the bytes out of 0xAARRGGBB: 0xFFFF0000 gives (255, 0, 0), red.
        return wxColour((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    }

    std::string m_file;
    wxFrame* m_frame = nullptr;
    wxPanel* m_play = nullptr;
    std::vector<int> m_ended;
};

}  // namespace

TEST_F(ClipPlayerWindow, OpensOnlyAClipIntoAWindow) {
    // An open that fails gives id 0, so 0 is never the id of an open clip.
    EXPECT_EQ(_PlayBegin("/nonexistent/smile.qav", m_play, m_frame), 0u);
    EXPECT_EQ(_PlayBegin(m_file.c_str(), nullptr, m_frame), 0u);
    const std::string notAClip = m_file + ".txt";
    FILE* f = std::fopen(notAClip.c_str(), "w");
    ASSERT_TRUE(f);
    // The text begins like a real GIF but has no picture behind it, so looking at the signature
    // alone would not be enough to refuse it.
    std::fputs("GIF89a but not really", f);
    std::fclose(f);
    EXPECT_EQ(_PlayBegin(notAClip.c_str(), m_play, m_frame), 0u);
    std::remove(notAClip.c_str());
    EXPECT_TRUE(m_play->GetChildren().empty()) << "a failed open leaves nothing in the window";

    const UINT id = _PlayBegin(m_file.c_str(), m_play, m_frame);
    ASSERT_NE(id, 0u);
    wxWindow* clip = ClipWindow(id);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->GetParent(), m_play);
    EXPECT_EQ(clip->GetSize(), m_play->GetClientSize());
    // Opening shows the clip but does not start it; that takes _Play or _PlayRepeat.
    EXPECT_FALSE(ClipIsPlaying(id));
    EXPECT_EQ(_PlayEnd(id), 0u);
    // Gives the closed clip's window time to go before the children are counted.
    testsupport::RunEventsFor(20);
    EXPECT_TRUE(m_play->GetChildren().empty());
    // A closed id answers with an error everywhere.
    EXPECT_EQ(_Play(id, m_frame, 0, 0), kClipBadDevice);
    EXPECT_EQ(_PlayRepeat(id, m_frame, 0, 0), kClipBadDevice);
    EXPECT_EQ(_Stop(id), kClipBadDevice);
    EXPECT_EQ(_PlayEnd(id), kClipBadDevice);
    EXPECT_EQ(_Stop(0), kClipBadDevice);
}

TEST_F(ClipPlayerWindow, PlaysOnceAndTellsItsEnd) {
    const UINT id = _PlayBegin(m_file.c_str(), m_play, m_frame);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(_Play(id, m_frame, 0, 0), 0u);
    EXPECT_TRUE(ClipIsPlaying(id));
    // Half of a frame's time, 50 ms, so the first frame should still be up when the pixel is read.
    testsupport::RunEventsFor(kFrameDelayMs / 2);
    EXPECT_EQ(ShownColour(*ClipWindow(id)), *wxRED) << "starts at the first frame";
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !m_ended.empty(); }));
    // Exactly one notice, with the clip's own id as the event id.
    EXPECT_EQ(m_ended, std::vector<int>{int(id)});
    EXPECT_FALSE(ClipIsPlaying(id));
    // Played again, it starts over and ends again.
    ASSERT_EQ(_Play(id, m_frame, 0, 0), 0u);
    // Notices add up in m_ended, so the second run's end makes two.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return m_ended.size() == 2; }));
    EXPECT_EQ(_PlayEnd(id), 0u);
}

TEST_F(ClipPlayerWindow, RepeatsUntilStoppedAndTellsNothing) {
    const UINT id = _PlayBegin(m_file.c_str(), m_play, m_frame);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(_PlayRepeat(id, m_frame, 0, 0), 0u);
    bool sawBlue = false;
    // The assignment inside the condition is meant: it keeps the last comparison for the check
    // below, and the wait stops at the first blue. The limit of 2000 ms is ten rounds.
    testsupport::RunEventsUntil([&] { return sawBlue = ShownColour(*ClipWindow(id)) == *wxBLUE; }, 2000);
    EXPECT_TRUE(sawBlue) << "the second frame is shown";
    // 500 ms is two and a half rounds, so a clip that plays only once would have ended by now.
    testsupport::RunEventsFor(5 * kFrameDelayMs);
    EXPECT_TRUE(ClipIsPlaying(id)) << "still looping after several rounds";
    EXPECT_TRUE(m_ended.empty());
    EXPECT_EQ(_Stop(id), 0u);
    EXPECT_FALSE(ClipIsPlaying(id));
    // Longer than one round, so a notice sent late, after the stop, would still be caught.
    testsupport::RunEventsFor(3 * kFrameDelayMs);
    EXPECT_TRUE(m_ended.empty());
    EXPECT_EQ(_PlayEnd(id), 0u);
}

TEST_F(ClipPlayerWindow, ANotificationWindowThatIsGoneHearsNothing) {
    auto* notify = new wxPanel(m_play->GetParent(), wxID_ANY);
    int heard = 0;
    notify->Bind(EVT_CLIP_NOTIFY, [&](wxCommandEvent&) { ++heard; });
    const UINT id = _PlayBegin(m_file.c_str(), m_play, notify);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(_Play(id, notify, 0, 0), 0u);
    // A child window is deleted at once, so the clip's end comes when its notification window no
    // longer exists.
    notify->Destroy();
    testsupport::RunEventsUntil([&] { return !ClipIsPlaying(id); }, 3000);
    // Playing has ended; this extra time would bring out a notice still on its way.
    testsupport::RunEventsFor(3 * kFrameDelayMs);
    EXPECT_EQ(heard, 0);
    // The playback window going first takes the picture with it; the id still closes.
    m_play->Destroy();
    testsupport::RunEventsFor(20);
    // Without its window the clip can't play, but its id stays open until _PlayEnd, which
    // therefore still succeeds.
    EXPECT_EQ(_Play(id, m_frame, 0, 0), kClipBadDevice);
    EXPECT_EQ(_PlayEnd(id), 0u);
}
