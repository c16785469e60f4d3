// Window tests of a graded attempt's follow-ups: each result button runs its
// dialog with the dialog gate reset (watched from a second thread) and the
// panels in the matching bar view (screenshot main-view-pron.png), then the
// plain view again.
// The gate is watched as live alignment meets it: a wait on another thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <typeinfo>

#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/TestPaths.h"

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
                                    *shot, testsupport::ScreenshotPath("main-view-pron.png").c_str()));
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
