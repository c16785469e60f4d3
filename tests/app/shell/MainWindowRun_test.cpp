// Window tests of the main window as the program runs it (CZorvanDlg::Run:
// modeless, in its own event loop) with the learner's real input: clicks and
// keys through the toolkit's input simulator, on a screen larger than the
// window (tools/xvfb-test.sh, 1600x1000), so that a hint can be moved off it.
// - The hint pop-ups take their clicks over the running window and beside it:
//   OK hides, the wizard button runs the Sound Check Wizard, "?" opens the
//   help page; each hint shows its message (hint-noisy.png, hint-pardon.png,
//   hint-popsound-main.png, read back by tools/skin/readback_test.py).
// - The word-and-phoneme view (Ctrl+Alt+Q) takes a click and Escape, which
//   close only the view; Escape on the main window then ends the run.
// - Close, Escape and a request to quit (with a dialog over the window) each
//   end the run.
// - A word replayed from the Pronunciation view leaves the view over the main
//   window when the word ends.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/HintDlg.h"
#include "app/dialogs/PronDlg.h"
#include "platform/gui/QuitRequest.h"
#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/TestPaths.h"

namespace {

using mainwindowtest::MainWindow;

class MainWindowRun : public MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dialog = std::make_unique<CZorvanDlg>(launch, skin, CString(DataFolder({}).c_str()));
    }
    void TearDown() override {
        CHintDlg::SetPageOpener(nullptr);
        dialog.reset();
        MainWindow::TearDown();
    }

    // Runs the window as the program does; `steps` run once it shows on the screen. Whatever
    // the steps leave, the window is closed at their end, so the run always returns.
    void RunWith(const std::function<void()>& steps) {
        bool ran = false;
        dialog->CallAfter([&] {
            struct CloseAtLast {
                CZorvanDlg& window;
                ~CloseAtLast() { window.OnButtonClose(); }  // acts once: nothing after a close
            } closeAtLast{*dialog};
            // The home server is absent here: its start page stops (a navigation hides the hints),
            // and a request for another server that its failure queued already is taken without
            // a dialog.
            dialog->SetBrowsers(nullptr, nullptr);
            dialog->m_onServerDialog = [] {};
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
            testsupport::RunEventsFor(200);  // painted
            ran = true;
            steps();
        });
        dialog->Run();
        EXPECT_TRUE(ran) << "the window's run ended before it showed";
        EXPECT_FALSE(dialog->IsShown()) << "the run returns with the window gone";
    }

    // A key typed as the learner types it (to the window that has the keyboard).
    static void Type(int key, int modifiers = wxMOD_NONE) {
        wxUIActionSimulator input;
        input.Char(key, modifiers);
        testsupport::RunEventsFor(150);
    }
    // A click on a point of the screen.
    static void ClickAt(const wxPoint& at) {
        wxUIActionSimulator input;
        input.MouseMove(at);
        testsupport::RunEventsFor(60);
        input.MouseClick();
        testsupport::RunEventsFor(150);
    }
    // Shows a hint as the window's hint timers do, and waits until it is drawn.
    void ShowHint(CHintDlg* hint) {
        ASSERT_NE(hint, nullptr);
        dialog->ShowHint(hint);
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return hint->IsShownOnScreen(); }));
        testsupport::RunEventsFor(150);
    }

    std::unique_ptr<CZorvanDlg> dialog;
};

TEST_F(MainWindowRun, WindowsBesideItTakeTheirOwnClicksAndKeys) {
    testsupport::ExpectDialogs expected({"Kelo Sound Check Wizard"});
    int wizards = 0;
    dialog->m_onWizardShown = [&](CSoundCheckWizard& wizard) {
        ++wizards;
        wizard.EndModal(wxID_CANCEL);
    };
    std::vector<std::string> opened;
    bool viewClosedAlone = false;
    RunWith([&] {
        CHintDlg::SetPageOpener([&](const CString& address) {
            opened.emplace_back(address.GetString());
            return true;
        });
        EXPECT_FALSE(dialog->IsModal()) << "no modal grab keeps the windows beside it dead";

        // OK on the noisy hint hides it.
        CHintDlg* noisy = dialog->m_pNoisyDlg;
        ASSERT_NO_FATAL_FAILURE(ShowHint(noisy));
        Shoot(*noisy, "hint-noisy.png");
        ASSERT_TRUE(testsupport::ClickOnScreen(noisy->FindWindow(CHintDlg::kHideButton)));
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return !noisy->IsShown(); })) << "OK of the noisy hint";

        // The pardon hint, moved off the main window: its wizard button hides it and runs the wizard.
        CHintDlg* pardon = dialog->m_pPardonDlg;
        ASSERT_NO_FATAL_FAILURE(ShowHint(pardon));
        Shoot(*pardon, "hint-pardon.png");
        const wxRect main = dialog->GetScreenRect();
        pardon->Move(main.GetRight() + 20, main.y + 40);
        ASSERT_TRUE(testsupport::RunEventsUntil(
            [&] { return pardon->GetScreenPosition() == wxPoint(main.GetRight() + 20, main.y + 40); }));
        testsupport::RunEventsFor(150);
        ASSERT_FALSE(pardon->GetScreenRect().Intersects(main)) << "the screen leaves room beside the window";
        ASSERT_TRUE(testsupport::ClickOnScreen(pardon->FindWindow(CHintDlg::kWizardButton)));
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return wizards == 1; })) << "the wizard from the hint";
        EXPECT_FALSE(pardon->IsShown());

        // "?" of the pop-sound hint opens its help page and leaves the hint up; OK hides it.
        CHintDlg* pop = dialog->m_pPopSound;
        ASSERT_NO_FATAL_FAILURE(ShowHint(pop));
        Shoot(*pop, "hint-popsound-main.png");
        ASSERT_TRUE(testsupport::ClickOnScreen(pop->FindWindow(CHintDlg::kFaqButton)));
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return opened.size() == 1; })) << "the help page";
        EXPECT_TRUE(pop->IsShown());
        ASSERT_TRUE(testsupport::ClickOnScreen(pop->FindWindow(CHintDlg::kHideButton)));
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return !pop->IsShown(); })) << "OK of the pop-sound hint";

        // Ctrl+Alt+Q on the window shows the word view; a click in the view and Escape close only it.
        ClickAt(main.GetTopLeft() + wxPoint(main.width / 2, 8));  // the window's title band
        Type('Q', wxMOD_CONTROL | wxMOD_ALT);
        wxDialog* view = dialog->m_pWordnPhonemeDlg;
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return view->IsShownOnScreen(); })) << "Ctrl+Alt+Q";
        testsupport::RunEventsFor(150);
        const wxRect shown = view->GetScreenRect();
        ClickAt(shown.GetTopLeft() + wxPoint(shown.width / 2, shown.height / 2));
        Type(WXK_ESCAPE);
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return !view->IsShown(); })) << "Escape in the view";
        EXPECT_TRUE(dialog->IsShown()) << "Escape in the view left the program running";
        EXPECT_FALSE(dialog->HasEnded());
        viewClosedAlone = !view->IsShown() && dialog->IsShown();

        // Escape on the main window ends the program.
        ClickAt(main.GetTopLeft() + wxPoint(main.width / 2, 8));
        Type(WXK_ESCAPE);
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return dialog->HasEnded(); })) << "Escape on the window";
    });
    EXPECT_TRUE(viewClosedAlone);
    EXPECT_TRUE(dialog->HasEnded());
}

// Close clicked, or a request to quit (SIGTERM's path) while the wizard runs over the window:
// the wizard ends first, then the window, and the run returns with the settings saved.
// A hint opens over the window it hints at, also when the window was raised over it since it
// last showed, and without a window manager to stack the two: the screen shows the hint where
// it stands, not the window beneath it.
TEST_F(MainWindowRun, AHintOpensOverTheRaisedWindow) {
    int changed = -1, pixels = 0;
    RunWith([&] {
        CHintDlg* pop = dialog->m_pPopSound;
        ASSERT_NO_FATAL_FAILURE(ShowHint(pop));
        dialog->Raise();  // the window over the hint still up
        testsupport::RunEventsFor(300);
        const wxRect r = pop->GetScreenRect();
        std::unique_ptr<platform::Bitmap> before(platform::CaptureScreen(r.x, r.y, r.width, r.height));
        ASSERT_NO_FATAL_FAILURE(ShowHint(pop));  // the hint's timer again, after another recording
        testsupport::RunEventsFor(200);
        std::unique_ptr<platform::Bitmap> after(platform::CaptureScreen(r.x, r.y, r.width, r.height));
        ASSERT_TRUE(before && after);
        Shoot(*dialog, "hint-over-raised-window.png");
        changed = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) changed += (before->Pixel(x, y) | 0xFF000000u) != (after->Pixel(x, y) | 0xFF000000u);
        pixels = r.width * r.height;
        pop->Hide();
    });
    EXPECT_GT(changed, pixels / 2) << "the hint stayed beneath the window: " << changed << " of " << pixels
                                   << " pixels changed";
}

TEST_F(MainWindowRun, CloseAndAQuitRequestEndTheRun) {
    RunWith([&] {
        ASSERT_TRUE(testsupport::ClickOnScreen(dialog->Button(CZorvanDlg::IDC_CLOSE)));
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return dialog->HasEnded(); })) << "Close clicked";
    });
    EXPECT_TRUE(dialog->HasEnded());

    dialog = std::make_unique<CZorvanDlg>(launch, skin, CString(DataFolder({}).c_str()));
    testsupport::ExpectDialogs expected({"Kelo Sound Check Wizard"});
    platform::QuitOnRequest quit;
    bool wizardEnded = false;
    dialog->m_onWizardShown = [&](CSoundCheckWizard& wizard) {
        quit.Request();
        // The wizard runs until the request ends it.
        testsupport::RunEventsUntil([&] { return !wizard.IsModal(); });
        wizardEnded = !wizard.IsModal();
    };
    bool endedByTheRequest = false;
    RunWith([&] {
        wxCommandEvent wizard(wxEVT_MENU, CHintDlg::kSoundWizardCommand);
        dialog->GetEventHandler()->ProcessEvent(wizard);
        // The window's own quit steps end it, before the test's close at the end of the steps.
        endedByTheRequest = testsupport::RunEventsUntil([&] { return !dialog->IsShown(); });
    });
    EXPECT_TRUE(endedByTheRequest) << "the request to quit left the window running";
    EXPECT_TRUE(wizardEnded) << "the request ended the wizard over the window";
    EXPECT_TRUE(platform::QuitRequested());
}

// A word replayed from the Pronunciation view: when the word ends, the view is still the
// window on top (its picture on the screen is the view's, not the main window's).
TEST_F(MainWindowRun, AWordReplayLeavesThePronunciationViewOnTop) {
    testsupport::ExpectDialogs expected({"Kelo Pronunciation"});
    bool replayed = false;
    RunWith([&] {
        ASSERT_NO_FATAL_FAILURE(GradedAttempt(*dialog, "Good morning, how are you today?"));
        dialog->m_onResultDialogShown = [&](wxDialog& view) {
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return view.IsShownOnScreen(); }));
            testsupport::RunEventsFor(200);
            const wxRect r = view.GetScreenRect();
            std::unique_ptr<platform::Bitmap> before(platform::CaptureScreen(r.x, r.y, r.width, r.height));
            ASSERT_TRUE(before);
            // The first word's teacher replay, clicked; the device plays the whole word.
            const CTeacherPerformer& teacher = dialog->m_objTeacherPerformer;
            ClickAt(r.GetTopLeft() + view.GetClientAreaOrigin() + wxPoint(140, 84 + 12));
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return teacher.IsPlaying() != 0; })) << "the replay";
            ASSERT_TRUE(testsupport::RunEventsUntil([&] {
                fake().Consume(1 << 22);
                return teacher.IsPlaying() == 0;
            })) << "the word ended";
            testsupport::RunEventsFor(300);  // the play's end handled and drawn
            replayed = true;
            EXPECT_TRUE(view.IsShownOnScreen());
            wxUIActionSimulator().MouseMove(r.GetBottomRight() + wxPoint(40, 40));  // no hover frame
            testsupport::RunEventsFor(200);
            std::unique_ptr<platform::Bitmap> after(platform::CaptureScreen(r.x, r.y, r.width, r.height));
            ASSERT_TRUE(after);
            int same = 0;
            for (int y = 0; y < r.height; ++y)
                for (int x = 0; x < r.width; ++x) same += (before->Pixel(x, y) | 0xFF000000u) == (after->Pixel(x, y) | 0xFF000000u);
            EXPECT_GT(same, r.width * r.height * 9 / 10) << "the view's place shows the view after the word";
            if (platform::Bitmap* shot = after.get())
                platform::SavePng(*shot, testsupport::ScreenshotPath("replay-view-on-top.png").c_str());
            view.EndModal(IDOK);
        };
        Press(*dialog, CZorvanDlg::IDC_PRON);
        dialog->m_onResultDialogShown = nullptr;
    });
    EXPECT_TRUE(replayed);
}

}  // namespace
