// Window test: the program's message box on a private X server, closed with a
// simulated Enter key; a box asked for by a worker does not hold the worker; a
// request to quit (SIGTERM) ends a box and the dialog under it, and no new box
// is shown afterwards.
#include "app/shell/WindowedMessageBox.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/CodePage.h"
#include "platform/gui/QuitRequest.h"
#include "platform/gui/Screen.h"
#include "tests/app/shell/StartUpFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"

namespace {

using shelltest::kAnotherInstance;

// The shown message dialog, or null.
wxDialog* shownMessageDialog() {
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* box = dynamic_cast<wxGenericMessageDialog*>(window); box && box->IsShown()) return box;
    return nullptr;
}

// Presses Enter on every message dialog that appears, once it has been on the
// screen for a few ticks; the first one's picture is saved. After many
// fruitless presses the dialog is answered directly, so a broken key path
// fails the test instead of hanging it.
class EnterPresser {
public:
    explicit EnterPresser(std::string picture) : m_picture(std::move(picture)) {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        m_timer.Start(100);
    }
    int pressed = 0;
    int forced = 0;
    bool saved = false;
    std::string dialogTitle;
    wxSize size;  // of the first box

private:
    void Tick() {
        wxDialog* dialog = shownMessageDialog();
        if (!dialog) {
            m_ticks = 0;
            return;
        }
        if (++m_ticks < 4) return;
        const wxRect place = dialog->GetScreenRect();
        const int x = place.x, y = place.y, width = place.width, height = place.height;
        if (!saved) {
            std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(x, y, width, height));
            saved = shot && platform::SavePng(*shot, m_picture.c_str());
            dialogTitle = dialog->GetTitle().utf8_string();
            size = place.GetSize();
        }
        if (m_ticks > 40) {
            ++forced;
            dialog->EndModal(wxID_OK);
            return;
        }
        if (m_ticks % 4 == 0) {
            // Without a window manager the keyboard follows the pointer.
            ++pressed;
            wxUIActionSimulator input;
            input.MouseMove(x + width / 2, y + height / 4);
            input.Char(WXK_RETURN);
        }
    }
    std::string m_picture;
    wxTimer m_timer;
    int m_ticks = 0;
};

}  // namespace

TEST(WindowedMessageBox, ShownOnTheUIThreadAndPostedFromWorkers) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    CWindowedMessageBox boxes([] { return platform::CP_WINDOWS_1252; });
    testsupport::ExpectDialogs expected({"Kelo"});  // the boxes come up while the test runs events

    {
        EnterPresser presser(testsupport::ScreenshotPath("msgbox-109.png"));
        EXPECT_EQ(platform::MessageBox(kAnotherInstance, "Kelo", MB_OK), IDOK);
        EXPECT_TRUE(presser.saved);
        EXPECT_EQ(presser.dialogTitle, "Kelo");
        EXPECT_GE(presser.pressed, 1);
        EXPECT_EQ(presser.forced, 0) << "Enter closes the box";
    }

    // A worker's box answers its default button at once: the worker ends while
    // the UI thread runs no events at all.
    int answer = 0;
    std::thread worker([&answer] { answer = platform::MessageBox("From a worker", "Kelo", MB_YESNO | MB_DEFBUTTON2); });
    worker.join();
    EXPECT_EQ(answer, IDNO);
    // The box itself comes up on the UI thread later.
    EnterPresser presser(testsupport::ScreenshotPath("msgbox-worker.png"));
    testsupport::RunEventsUntil([&presser] { return presser.saved && !shownMessageDialog(); }, 10000);
    EXPECT_TRUE(presser.saved);
    EXPECT_EQ(presser.dialogTitle, "Kelo");
    EXPECT_FALSE(shownMessageDialog());
}

// A notice with a long address, one word far wider than the box's column: the address is broken
// at the column, so the box stays as narrow as for any other notice and shows all of it.
TEST(WindowedMessageBox, ALongAddressIsBrokenAtTheColumn) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    CWindowedMessageBox boxes([] { return platform::CP_WINDOWS_1252; });
    testsupport::ExpectDialogs expected({"Kelo"});
    const std::string address =
        "http://lessons.example.org:8642/VessaWeb/Default_enUS.aspx?ContentProvider=Kids%26Co&Version=7018"
        "&MediaLocation=&ServerKey=0123456789abcdef0123456789abcdef&Prod=Kelo";
    const std::string notice = "Kelo could not open the lesson page " + address + " . Please try again later.";
    EnterPresser presser(testsupport::ScreenshotPath("msgbox-long-address.png"));
    EXPECT_EQ(platform::MessageBox(notice.c_str(), "Kelo", MB_OK), IDOK);
    ASSERT_TRUE(presser.saved);
    EXPECT_LE(presser.size.x, CWindowedMessageBox::kTextColumnPixels + 160)
        << "the box is " << presser.size.x << " pixels wide";
    EXPECT_LE(presser.size.x, wxGetDisplaySize().x);
}

// SIGTERM while a box is open over a modal dialog: the toolkit hands the signal
// to this thread, the box ends with its default button, then the dialog under
// it; a box asked for afterwards answers at once without a window.
TEST(WindowedMessageBox, QuitRequestEndsTheBoxAndTheDialogUnderIt) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    CWindowedMessageBox boxes([] { return platform::CP_WINDOWS_1252; });
    testsupport::ExpectDialogs expected({"Kelo"});  // the boxes come up while the test runs events
    platform::QuitOnRequest quit;

    wxDialog outer(nullptr, wxID_ANY, "Kelo");
    int boxAnswer = 0;
    bool boxReturned = false;
    outer.CallAfter([&] {
        boxAnswer = platform::MessageBox("Retry the upload?", "Kelo", MB_YESNO | MB_DEFBUTTON2);
        boxReturned = true;
    });
    // The signal once the box is on the screen; a check that gives up after 30 s ends the
    // dialogs directly, so a broken quit path fails the test instead of hanging it.
    int ticks = 0;
    bool signalled = false, forced = false;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ++ticks;
        if (!signalled && shownMessageDialog()) {
            signalled = true;
            std::raise(SIGTERM);
        }
        if (ticks > 600) {
            forced = true;
            if (wxDialog* box = shownMessageDialog()) box->EndModal(wxID_OK);
            if (outer.IsModal()) outer.EndModal(wxID_OK);
        }
    });
    watch.Start(50);
    const int outerResult = outer.ShowModal();
    watch.Stop();

    EXPECT_TRUE(signalled) << "the box never showed";
    EXPECT_FALSE(forced) << "SIGTERM did not end the dialogs";
    EXPECT_TRUE(platform::QuitRequested());
    EXPECT_TRUE(boxReturned);
    EXPECT_EQ(boxAnswer, IDNO) << "an ended box answers its default button";
    EXPECT_EQ(outerResult, wxID_CANCEL);
    EXPECT_EQ(shownMessageDialog(), nullptr);
    // No new box once the program is ending.
    EXPECT_EQ(platform::MessageBox("Another question?", "Kelo", MB_OKCANCEL), IDOK);
    EXPECT_EQ(shownMessageDialog(), nullptr);
}
