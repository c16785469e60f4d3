// Window tests of a graded attempt's follow-ups: each result button runs its
// dialog with the dialog gate reset (watched from a second thread) and the
// panels in the matching bar view (screenshot main-view-pron.png), then the
// plain view again; a right click plays the word under the pointer.
// The gate is watched as live alignment meets it: a wait on another thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <typeinfo>

#include "tests/app/shell/MainWindowFixture.h"

namespace {

using mainwindowtest::MainWindow;

// Whether live alignment, waiting on the gate from its own thread, would go on
// within waitMs.
bool AlignerWouldRun(platform::Event& gate, DWORD waitMs) {
    bool passed = false;
    std::thread([&] { passed = gate.Wait(waitMs); }).join();
    return passed;
}

TEST_F(MainWindow, ResultButtonsRunTheirDialogsBehindTheGate) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    GradedAttempt(*dialog, "The quick brown fox jumps over the lazy dog.");
    const auto gate = platform::OpenNamedEvent("FlashPageAndApDialogSync", true, true);
    ASSERT_TRUE(AlignerWouldRun(*gate, 0));
    struct Seen {
        bool gateSet = true;
        int drawMode = -1;
        bool barView = false;
    };
    std::map<int, Seen> seen;
    dialog->m_runResultDialog = [&](int id) {
        Seen& s = seen[id];
        s.gateSet = AlignerWouldRun(*gate, 50);
        s.drawMode = dialog->GetDrawMode();
        s.barView = dialog->GetBarView() != nullptr;
        if (id == CZorvanDlg::IDC_PRON) {
            testsupport::RunEventsFor(150);  // painted
            const wxRect place = dialog->GetScreenRect();
            std::unique_ptr<platform::Bitmap> shot(
                platform::CaptureScreen(place.x, place.y, place.width, place.height));
            EXPECT_TRUE(shot && platform::SavePng(
                                    *shot, (std::string(KELO_SCREENSHOT_DIR) + "/main-view-pron.png").c_str()));
            // The learner's wave area on screen is the composed bar view.
            const CZorvanDlg::BarView* view = dialog->GetBarView();
            if (shot && view) {
                const int x = view->learner.Width() / 3, y = view->learner.Height() / 2;
                EXPECT_EQ(shot->Pixel(view->learnerRect.left + x, view->learnerRect.top + y), view->learner.Pixel(x, y));
            }
        }
        return 0;
    };
    const struct {
        int button;
        int drawMode;
    } buttons[] = {{CZorvanDlg::IDC_ALL, CZorvanDlg::DRAW_NORMAL},
                   {CZorvanDlg::IDC_PRON, CZorvanDlg::DRAW_PRONUNCIATION},
                   {CZorvanDlg::IDC_PITCH, CZorvanDlg::DRAW_PITCH},
                   {CZorvanDlg::IDC_TIMING, CZorvanDlg::DRAW_TIMING},
                   {CZorvanDlg::IDC_INTENSITY, CZorvanDlg::DRAW_INTENSITY}};
    for (const auto& b : buttons) {
        Press(*dialog, b.button);
        ASSERT_EQ(seen.count(b.button), 1u) << b.button;
        EXPECT_FALSE(seen[b.button].gateSet) << b.button << ": the gate is down while the dialog runs";
        EXPECT_EQ(seen[b.button].drawMode, b.drawMode) << b.button;
        EXPECT_EQ(seen[b.button].barView, b.drawMode != CZorvanDlg::DRAW_NORMAL) << b.button;
        EXPECT_TRUE(AlignerWouldRun(*gate, 0)) << b.button << ": up again after it";
        EXPECT_EQ(dialog->GetDrawMode(), CZorvanDlg::DRAW_NORMAL) << b.button;
        EXPECT_EQ(dialog->GetBarView(), nullptr) << b.button << ": the plain view again";
    }
    // The pronunciation dialog's phoneme bars: 80 for Mandarin teachers, else 60.
    EXPECT_EQ(dialog->m_nPhonemeBarThreshold, 60);
    EXPECT_EQ(dialog->m_bJapanese, 0);
    Close(dialog);
}

// With word selection on (a passive page), a right click on a teacher word
// plays that word only, the buttons off while it plays; a drag over learner
// words plays the words dragged over.
TEST_F(MainWindow, RightClickPlaysTheWordUnderThePointer) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    GradedAttempt(*dialog, "Open the window please.");
    dialog->m_bWordSelection = 1;
    const CTeacherPerformer& teacher = dialog->m_objTeacherPerformer;
    ASSERT_GT(teacher.GetBlockCount(), 2);
    const CWaveBlock& word = teacher.GetWaveBlock(2);  // the second word
    ASSERT_EQ(word.GetKind(), CAlignmentBlock::KIND_WORD);
    const CPoint topLeft = word.GetScreenTopLeftPoint(), bottomRight = word.GetScreenBottomRightPoint();
    const size_t playedBefore = fake().Played().size();
    wxMouseEvent click(wxEVT_RIGHT_DOWN);
    click.SetPosition(wxPoint((topLeft.x + bottomRight.x) / 2, (topLeft.y + bottomRight.y) / 2));
    click.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(teacher.IsPlaying());
    EXPECT_EQ(States(*dialog), "000000");
    EXPECT_EQ(teacher.GetPlayStartSample(), word.GetWaveSampleStart());
    EXPECT_EQ(teacher.GetPlayEndSample(), word.GetWaveSampleEnd());
    fake().Consume(1 << 22);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_objTeacherPerformer.IsPlaying(); }));
    // The word's samples, not the sentence's, went to the device.
    const size_t wordBytes = size_t(word.GetWaveSampleEnd() - word.GetWaveSampleStart()) * 2;
    EXPECT_GT(fake().Played().size() - playedBefore, wordBytes / 2);
    EXPECT_LT(fake().Played().size() - playedBefore, wordBytes * 2);
    EXPECT_EQ(dialog->m_bIsFirstWordPlay, 0);
    EXPECT_EQ(dialog->m_objSetting.m_dwHasShownTipForWordPlay, 1u);
    testsupport::RunEventsUntil([&] { return States(*dialog) == "111101"; });
    EXPECT_EQ(States(*dialog), "111101");

    // A drag over the learner's words from the first to the third selects
    // them; Space does nothing meanwhile; the release plays the selection.
    const CStudentPerformer& learner = dialog->m_objStudentPerformer;
    ASSERT_GT(learner.GetBlockCount(), 4);
    const auto centre = [](const CWaveBlock& block) {
        const CPoint a = block.GetScreenTopLeftPoint(), b = block.GetScreenBottomRightPoint();
        return wxPoint((a.x + b.x) / 2, (a.y + b.y) / 2);
    };
    const auto mouse = [&](wxEventType type, wxPoint at) {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.SetLeftDown(type != wxEVT_LEFT_UP);
        event.SetEventObject(dialog);
        dialog->GetEventHandler()->ProcessEvent(event);
    };
    mouse(wxEVT_LEFT_DOWN, centre(learner.GetWaveBlock(0)));
    mouse(wxEVT_MOTION, centre(learner.GetWaveBlock(2)));
    mouse(wxEVT_MOTION, centre(learner.GetWaveBlock(4)));
    EXPECT_EQ(learner.GetSelectionFirst(), 0);
    EXPECT_EQ(learner.GetSelectionLast(), 4);
    wxKeyEvent space(wxEVT_CHAR_HOOK);
    space.m_keyCode = WXK_SPACE;
    space.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(space);
    EXPECT_EQ(States(*dialog), "111101") << "Space with a selection under way does not record";
    mouse(wxEVT_LEFT_UP, centre(learner.GetWaveBlock(4)));
    EXPECT_TRUE(learner.IsPlaying());
    EXPECT_EQ(learner.GetPlayStartSample(), learner.GetWaveBlock(0).GetWaveSampleStart());
    EXPECT_EQ(learner.GetPlayEndSample(), learner.GetWaveBlock(4).GetWaveSampleEnd());
    fake().Consume(1 << 22);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !learner.IsPlaying(); }));
    Close(dialog);
}

// Without the hook each button runs the real dialog over the learner's
// results, the size of its skin image.
TEST_F(MainWindow, ResultButtonsOpenTheRealDialogs) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    GradedAttempt(*dialog, "The quick brown fox jumps over the lazy dog.");
    const struct {
        int button;
        const char* dialogClass;
        BYTE background;
    } cases[] = {{CZorvanDlg::IDC_ALL, "CAllDlg", 40},     {CZorvanDlg::IDC_PRON, "CPronDlg", 41},
                 {CZorvanDlg::IDC_PITCH, "CPitchDlg", 42}, {CZorvanDlg::IDC_TIMING, "CTimingDlg", 44},
                 {CZorvanDlg::IDC_INTENSITY, "CIntensityDlg", 43}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialogClass);
        std::string shown;
        wxSize size;
        dialog->m_onResultDialogShown = [&](wxDialog& result) {
            testsupport::RunEventsUntil([&] { return result.IsShownOnScreen(); });
            shown = typeid(result).name();
            size = result.GetSize();
            result.EndModal(IDOK);
        };
        Press(*dialog, c.button);
        EXPECT_NE(shown.find(c.dialogClass), std::string::npos) << shown;
        EXPECT_EQ(size, wxSize(skin.GetWidth(c.background), skin.GetHeight(c.background)));
    }
    dialog->m_onResultDialogShown = nullptr;
    Close(dialog);
}

}  // namespace
