// Window test: both panels in a frame at the default skin's rectangles, the
// frame forwarding its mouse, timers and paint to them as the main window
// does. The teacher opens on a worker; word selection is a drag through the
// toolkit's input simulator; the learner records through the fake device.
// Screenshots: panel-teacher.png (the frame), and the learner's result views
// panel-pron.png, panel-pitch.png, panel-timing.png, panel-intensity.png
// (teacher wave, band, learner wave).
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/performers/PerformerWindowOwner.h"
#include "app/performers/StudentPerformer.h"
#include "controls/VCComm.h"
#include "controls/VamloSkin.h"
#include "engine/VessaEngine.h"
#include "platform/gui/Screen.h"
#include "tests/app/performers/SpeechFixture.h"
#include "platform/gui/WxBitmap.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

namespace {

using performertest::TestLanguage;

// Item numbers in the skin. The same number fetches both the rectangle of an area and its
// background picture.
enum SkinItem : BYTE { kLearnerWave = 19, kTeacherWave = 20, kTeacherInfo = 21, kLearnerInfo = 22 };

// Hosts the teacher's and the learner's panel on one picture. The panels are not child windows, so
// the frame must pass on the mouse, the timer ticks and the painting itself. Tests wait on its
// paint count to know that the window has caught up.
class PanelsFrame : public wxFrame {
public:
    // Without a border the client area starts at the window's own corner, so panel coordinates
    // plus the window position are screen coordinates. The tests use this for the pointer and for
    // the screenshots.
    PanelsFrame(const CVamloSkin& skin, TestLanguage& language)
        : wxFrame(nullptr, wxID_ANY, "panels", wxPoint(0, 0), wxSize(skin.GetWidth(0), skin.GetHeight(0)),
                  wxBORDER_NONE),
          m_background(*skin.GetBitmap(0)),
          m_owner(this, [this](UINT id) { Tick(id); }) {
        RECT rect;
        teacher.SetWaveRect(skin.GetItemRect(kTeacherWave, &rect));
        teacher.SetInformationRect(skin.GetItemRect(kTeacherInfo, &rect));
        teacher.SetParentResource(&m_owner, &player, CPerformer::PANEL_TEACHER);
        teacher.SetBackgroundBitmap(skin.GetBitmap(kTeacherWave), skin.GetBitmap(kTeacherInfo));
        teacher.SetLanguageOption(&language);
        student.SetWaveRect(skin.GetItemRect(kLearnerWave, &rect));
        student.SetInformationRect(skin.GetItemRect(kLearnerInfo, &rect));
        student.SetParentResource(&m_owner, &player, CPerformer::PANEL_STUDENT);
        student.SetBackgroundBitmap(skin.GetBitmap(kLearnerWave), skin.GetBitmap(kLearnerInfo));
        student.SetLanguageOption(&language);
        // The learner's panel needs the teacher's, since an attempt is judged and drawn against
        // the teacher's sentence.
        student.SetTeacherPerformer(&teacher);
        const COLORREF wave = RGB(40, 90, 200), separator = RGB(230, 120, 0), font = RGB(30, 30, 60);
        // The casts give both pointers one type; without them the braces would hold two unrelated
        // pointer types and the list could not be deduced.
        for (CPerformer* panel : {static_cast<CPerformer*>(&teacher), static_cast<CPerformer*>(&student)}) {
            panel->SetWaveColor(&wave);
            panel->SetAlignmentSeparatorColor(&separator);
            panel->SetFontColor(&font);
            panel->SetEngineReferenceData(nullptr, nullptr, 220);
            panel->SetShowingOption(CPerformer::kShowWave | CPerformer::kShowText);
        }
        const COLORREF phoneme = RGB(60, 60, 60), vowel = RGB(200, 0, 0);
        student.SetPhonemeColor(&phoneme);
        student.SetVowelColor(&vowel);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { Down(e.GetPosition()); });
        // Motion also arrives with no button held, and that must not change the selection.
        Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
            if (e.LeftIsDown()) Drag(e.GetPosition());
        });
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { Up(e.GetPosition()); });
    }
    // Stops both timers while the panels still exist, so no tick can reach a panel that is being
    // destroyed.
    ~PanelsFrame() override {
        m_owner.KillTimer(CPerformer::TIMER_TEACHER);
        m_owner.KillTimer(CPerformer::TIMER_STUDENT);
    }

    COWaveOut player;
    CTeacherPerformer teacher;
    CStudentPerformer student;
    int paints = 0;

private:
    void Paint() {
        // A paint handler has to create this object even if it draws nothing; otherwise the area
        // stays invalid and paint events keep coming.
        wxPaintDC dc(this);
        // Both panels draw on a copy of the background, which then goes to the window in one step.
        // The stored background stays clean for the next paint.
        platform::Bitmap picture(m_background);
        platform::RasterPainter painter(picture);
        teacher.OnPaint(painter);
        student.OnPaint(painter);
        dc.DrawBitmap(platform::ToWxBitmap(picture), 0, 0);
        // Raised last, so a test that sees the count change knows the whole picture has been
        // drawn.
        ++paints;
    }
    // The main window's mouse: a press starts a selection on the teacher's
    // words, a drag over another word makes it a multi-word selection, the
    // release plays the selection or the word under the pointer.
    void Down(const wxPoint& p) {
        const CPoint point(p.x, p.y);
        if (!teacher.ContainPoint(&point)) return;
        // The old selection has to go first, so that the pressed word becomes the new anchor
        // instead of extending the earlier range.
        teacher.ClearSelected();
        teacher.AddSelected(&point);
    }
    void Drag(const wxPoint& p) {
        const CPoint point(p.x, p.y);
        // An anchor below zero means that no press on the teacher's words came before, for example
        // when the button went down elsewhere in the frame.
        if (!teacher.ContainPoint(&point) || teacher.GetSelectionAnchor() < 0) return;
        teacher.AddSelected(&point);
        // The pointer may move within the pressed word. Only when first and last differ is this a
        // multi-word selection, so a slightly shaky click still counts as a click.
        if (teacher.GetSelectionFirst() != teacher.GetSelectionLast()) teacher.SetSelectedMultiWords();
    }
    // Ends the gesture. A multi-word selection is played as a whole; a plain click drops the
    // selection and plays the word under the pointer. A release outside the teacher's area does
    // nothing.
    void Up(const wxPoint& p) {
        const CPoint point(p.x, p.y);
        if (!teacher.ContainPoint(&point)) return;
        if (teacher.IsSelectedMultiWords()) {
            teacher.PlaySelected();
        } else {
            teacher.ClearSelected();
            teacher.PlayWord(&point);
        }
    }
    // Any id but the student's goes to the teacher. The cast gives both branches of the
    // conditional the common base type, which the two panel classes need to share one expression.
    void Tick(UINT id) { (id == CPerformer::TIMER_STUDENT ? static_cast<CPerformer&>(student) : teacher).Timer(); }

    platform::Bitmap m_background;
    CPerformerWindowOwner m_owner;
};

// The screen point in the middle of the teacher's wave block.
wxPoint BlockCentre(const CPerformer& panel, int block) {
    const CWaveBlock& b = panel.GetWaveBlock(block);
    // The corners are relative to the frame despite their names, so the caller adds the window
    // position before moving the pointer.
    const CPoint tl = b.GetScreenTopLeftPoint(), br = b.GetScreenBottomRightPoint();
    return wxPoint((tl.x + br.x) / 2, (tl.y + br.y) / 2);
}

// A result view: the teacher's wave area, the band and the learner's wave
// area one above the other, drawn in the main window's order.
platform::Bitmap ResultView(const CVamloSkin& skin, PanelsFrame& frame, const char* view) {
    // Fresh copies of the skin's pictures on each call, so nothing drawn for one view shows
    // through in the next.
    platform::Bitmap teacherArea(*skin.GetBitmap(kTeacherWave)), learnerArea(*skin.GetBitmap(kLearnerWave));
    const int width = teacherArea.Width();
    platform::Bitmap band(width, 44, 0xFFF4F7FB);
    platform::RasterPainter t(teacherArea), l(learnerArea), b(band);
    const std::string v = view;
    // The coloured blocks go first, the wave or curve over them and the word lines last, so each
    // later layer stays visible. The learner's painter comes before the teacher's in these calls.
    if (v == "pron") frame.student.DrawingPronBlock(l, t, b);
    if (v == "pitch") frame.student.DrawingPitchBlock(l, t, b);
    if (v == "timing") frame.student.DrawingTimingBlock(l, t, b);
    if (v == "intensity") frame.student.DrawingIntensityBlock(l, t, b);
    if (v == "pitch") {
        frame.teacher.DrawingPitch(&t, 0);
        frame.student.DrawingPitch(&l, 0);
    } else if (v == "intensity") {
        frame.teacher.DrawingIntensity(&t, 0);
        frame.student.DrawingIntensity(&l, 0);
    } else {
        frame.teacher.DrawingWave(&t, 0);
        frame.student.DrawingWave(&l, 0);
    }
    // Drawn for every view, with all three painters, because the lines join the words across the
    // band.
    frame.student.DrawingWordLine(l, t, b);
    // As high as the three parts together; each copy below starts where the part before it ends.
    platform::Bitmap all(width, teacherArea.Height() + band.Height() + learnerArea.Height());
    platform::RasterPainter a(all);
    a.Copy(0, 0, width, teacherArea.Height(), teacherArea, 0, 0);
    a.Copy(0, teacherArea.Height(), width, band.Height(), band, 0, 0);
    a.Copy(0, teacherArea.Height() + band.Height(), width, learnerArea.Height(), learnerArea, 0, 0);
    return all;
}

class PanelsWindow : public audiotest::FakeAudioTest {};

TEST_F(PanelsWindow, TeacherAndLearnerOnTheSkin) {
    // Needs a real display for the pointer and the captures, so it is skipped unless the variable
    // is set.
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    const UINT screenClass = CVCComm().GetKeloScreenResolution();
    // Picks the skin by screen class: 1 takes the "-l" file, 3 the "-m" file and any other value
    // the plain one, so class 2 loads standard.qsk.
    const char* suffix = screenClass == 1 ? "-l" : screenClass == 3 ? "-m" : "";
    CVamloSkin skin;
    ASSERT_EQ(skin.LoadSkin((testsupport::SkinDir() + "/standard" + suffix + ".qsk").c_str()), 0);
    testsupport::TempFolder folder;
    TestLanguage language;
    const std::string teacherFile =
        performertest::FliteVoiceFile(folder.path(), "The quick brown fox jumps over the lazy dog.", "EN");

    // Created with new and ended through Destroy, as the toolkit requires for its windows; a frame
    // on the stack would be deleted twice.
    auto* frame = new PanelsFrame(skin, language);
    frame->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([frame] { return frame->paints > 0; }));

    // The teacher opens on a worker; the window repaints from the posted invalidations.
    int opened = 0;
    std::thread worker([&] { opened = frame->teacher.Open(teacherFile.c_str()); });
    // The join blocks this thread while no events run, so Open must finish without help from the
    // event loop. It also makes the plain int readable afterwards.
    worker.join();
    ASSERT_EQ(opened, 1);
    // Read after the worker has ended but before events run again, so the awaited paint can only
    // be one that comes after the opening.
    const int paintsBefore = frame->paints;
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return frame->paints > paintsBefore; }));
    ASSERT_EQ(frame->teacher.GetWordCount(), 9);

    // Drag from word 3 to word 1, then to word 5.
    wxUIActionSimulator input;
    const wxPoint origin = frame->GetScreenPosition();
    // Words sit on even blocks with the gaps between them on odd ones: word n is block 2(n - 1),
    // so words 1, 3 and 5 are blocks 0, 4 and 8.
    const auto screen = [&](int block) { return origin + BlockCentre(frame->teacher, block); };
    input.MouseMove(screen(4));
    testsupport::RunEventsFor(50);
    input.MouseDown();
    testsupport::RunEventsFor(50);
    // Moves in small steps, also over the gaps, and lets events run in between, so the frame
    // receives real drag motion instead of one jump.
    for (int block : {3, 2, 1, 0}) {
        input.MouseMove(screen(block));
        testsupport::RunEventsFor(30);
    }
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return frame->teacher.GetSelectionFirst() == 0; }));
    // Dragging backwards leaves the anchor on the pressed word. The range grows to the left, from
    // 0 to 4, and the anchor is now its last block.
    EXPECT_EQ(frame->teacher.GetSelectionAnchor(), 4);
    EXPECT_EQ(frame->teacher.GetSelectionLast(), 4);
    for (int block : {2, 4, 6, 8}) {
        input.MouseMove(screen(block));
        testsupport::RunEventsFor(30);
    }
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return frame->teacher.GetSelectionLast() == 8; }));
    // Having crossed the anchor, the range starts there: words 1 and 2 are dropped again instead
    // of the selection growing to 0 to 8.
    EXPECT_EQ(frame->teacher.GetSelectionFirst(), 4);
    // The gaps at 5 and 7 are highlighted with the words around them, so the selection looks like
    // one piece.
    for (int b = 0; b < frame->teacher.GetBlockCount(); ++b)
        EXPECT_EQ(frame->teacher.IsHighlighted(b), b >= 4 && b <= 8) << "block " << b;
    testsupport::RunEventsFor(100);
    const wxRect place = frame->GetScreenRect();
    std::unique_ptr<platform::Bitmap> selected(platform::CaptureScreen(place.x, place.y, place.width, place.height));
    ASSERT_TRUE(selected);
    EXPECT_TRUE(platform::SavePng(*selected, testsupport::ScreenshotPath("panel-teacher-selected.png").c_str()));

    // The release plays the selection: words 3 to 5 reach the device.
    input.MouseUp();
    // The anchor falling below zero shows that the release has been handled; only then is there
    // playback to look at.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return frame->teacher.GetSelectionAnchor() < 0; }));
    const CWaveBlock& from = frame->teacher.GetWaveBlock(4);
    const CWaveBlock& to = frame->teacher.GetWaveBlock(8);
    // Far more than the selection needs, so the device takes everything that was queued.
    fake().Consume(1 << 22);
    // Two bytes for each mono 16-bit sample, from the start of word 3 to the end of word 5. The
    // pauses between the words are played too.
    EXPECT_EQ(fake().Played().size(), std::size_t(2 * (to.GetWaveSampleEnd() - from.GetWaveSampleStart())));
    testsupport::RunEventsFor(100);

    // The shown wave area is the panel's wave raster.
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(place.x, place.y, place.width, place.height));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(*shot, testsupport::ScreenshotPath("panel-teacher.png").c_str()));
    const platform::Bitmap wave = frame->teacher.CopyWaveBitmap();
    const RECT waveRect = frame->teacher.GetWaveRect();
    // Compares a coarse grid of points, since checking every pixel would add little. The steps are
    // uneven so that the points do not line up with a regular pattern.
    for (int x = 5; x < wave.Width(); x += 37)
        for (int y = 5; y < wave.Height(); y += 23)
            EXPECT_EQ(shot->Pixel(waveRect.left + x, waveRect.top + y), wave.Pixel(x, y)) << x << "," << y;

    // The learner reads the sentence; the result views are drawn from the graded attempt.
    const std::vector<short>& speech =
        analysisfixture::Speech(analysisfixture::kEnglish, "The quick brown fox jumps over the lazy dog.", 150, "+m3");
    fake().SetCaptureSource(performertest::ScaledBytes(speech, 1.0));
    ASSERT_EQ(frame->student.RecordStart(), 1);
    // Feeds the speech in 4,096-byte pieces of two-byte samples, rounding up to whole pieces:
    // 10,000 bytes would take three. Waiting for room first keeps the source from outrunning the
    // recorder.
    for (std::size_t done = 0; done < speech.size() * 2; done += 4096) {
        ASSERT_TRUE(fake().WaitForCaptureRoom());
        fake().Deliver(4096);
    }
    // RecordStop waits, analyses and grades on a worker; the window repaints from its invalidations.
    DWORD verdict = 0;
    int graded = 0;
    const int paintsBeforeStop = frame->paints;
    std::thread stopper([&] { graded = frame->student.RecordStop(&verdict); });
    // As with the opening, grading has to finish while this thread runs no events; the repaints it
    // asks for are handled afterwards.
    stopper.join();
    ASSERT_EQ(graded, 1);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return frame->paints > paintsBeforeStop; }));
    testsupport::RunEventsFor(150);
    std::unique_ptr<platform::Bitmap> both(platform::CaptureScreen(place.x, place.y, place.width, place.height));
    ASSERT_TRUE(both);
    EXPECT_TRUE(platform::SavePng(*both, testsupport::ScreenshotPath("panel-both.png").c_str()));
    // Each name selects what ResultView draws and also becomes part of the picture's file name.
    for (const char* view : {"pron", "pitch", "timing", "intensity"}) {
        const platform::Bitmap picture = ResultView(skin, *frame, view);
        EXPECT_TRUE(platform::SavePng(picture, testsupport::ScreenshotPath(std::string("panel-") + view + ".png").c_str()));
    }
    // The frame goes before the skin because its panels were given the skin's bitmaps. Destroy
    // only schedules the deletion, so events run once more before FreeSkin.
    frame->Destroy();
    testsupport::RunEventsFor(50);
    skin.FreeSkin();
}


// The window's Stop returns at once: while the grading worker is held (the test keeps the engine
// lock it needs), the event loop runs and the window repaints, and no score is there; once it is
// released, the scores appear when the worker's post arrives.
TEST_F(PanelsWindow, StopReturnsAtOnceAndTheScoresComeWhenTheWorkerPostsThem) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    CVamloSkin skin;
    ASSERT_EQ(skin.LoadSkin((testsupport::SkinDir() + "/standard.qsk").c_str()), 0);
    testsupport::TempFolder folder;
    TestLanguage language;
    const char* const sentence = "Good morning to you.";
    const std::string teacherFile = performertest::FliteVoiceFile(folder.path(), sentence, "EN");
    auto* frame = new PanelsFrame(skin, language);
    frame->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([frame] { return frame->paints > 0; }));
    // Opened directly on the window's thread this time, as the opening is not what this test is
    // about.
    ASSERT_EQ(frame->teacher.Open(teacherFile.c_str()), 1);
    const std::vector<short>& speech = analysisfixture::Speech(analysisfixture::kEnglish, sentence, 150, "+m3");
    fake().SetCaptureSource(performertest::ScaledBytes(speech, 1.0));
    ASSERT_EQ(frame->student.RecordStart(), 1);
    for (std::size_t done = 0; done < speech.size() * 2; done += 4096) {
        ASSERT_TRUE(fake().WaitForCaptureRoom());
        fake().Deliver(4096);
    }

    // The callback captures both by reference and runs after the block below has ended, so they
    // are declared outside it.
    bool posted = false;
    int graded = 0;
    {
        // Taken before the stop is requested, so the worker cannot grade before the checks. The
        // block ends before the wait for the post, because waiting with the lock held would never
        // finish.
        std::unique_lock<platform::Mutex> latch(VessaEngineLock());
        // If this call waited for grading it would never return, since this thread holds the lock
        // that grading needs. Reaching the next line already shows that it does not wait.
        frame->student.RecordStopInBackground([&](int result, DWORD) {
            posted = true;
            graded = result;
        });
        const int paints = frame->paints;
        // Asks for a paint explicitly, so the wait tests whether the event loop still runs and
        // does not depend on the panels requesting one.
        frame->Refresh();
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return frame->paints > paints; }));
        EXPECT_FALSE(posted);
        // Until an attempt is graded the score is -1, which keeps "no score yet" apart from a real
        // score of 0.
        EXPECT_EQ(frame->student.GetAllScore(), -1);
        EXPECT_EQ(frame->student.GetScored(), 0);
    }
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return posted; }));
    EXPECT_EQ(graded, 1);
    EXPECT_EQ(frame->student.GetScored(), 1);
    // Only the range is checked: the marks depend on the engine, while this test is about when
    // they appear.
    EXPECT_GE(frame->student.GetAllScore(), 0);
    EXPECT_GE(frame->student.GetPronunciationScore(), 0);
    frame->Destroy();
    testsupport::RunEventsFor(50);
    skin.FreeSkin();
}

}  // namespace
