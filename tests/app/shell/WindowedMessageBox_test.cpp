// Window test: the program's message box on a private X server, closed with a
// simulated Enter key; a box asked for by a worker does not hold the worker.
#include "app/shell/WindowedMessageBox.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/CodePage.h"
#include "platform/gui/Screen.h"
#include "tests/support/WxTestApp.h"

namespace {

const char kAnotherInstance[] =
    "Another instance of Kelo, Ruvex, or Sandor is running.\nPlease close it before launching this program.";

// The shown message dialog, or null.
GtkWindow* shownMessageDialog() {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = GTK_WINDOW(w->data);
    g_list_free(windows);
    return found;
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

private:
    void Tick() {
        GtkWindow* dialog = shownMessageDialog();
        if (!dialog) {
            m_ticks = 0;
            return;
        }
        if (++m_ticks < 4) return;
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(dialog, &x, &y);
        gtk_window_get_size(dialog, &width, &height);
        if (!saved) {
            std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(x, y, width, height));
            saved = shot && platform::SavePng(*shot, m_picture.c_str());
            const char* title = gtk_window_get_title(dialog);
            dialogTitle = title ? title : "";
        }
        if (m_ticks > 40) {
            ++forced;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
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

    {
        EnterPresser presser(std::string(KELO_SCREENSHOT_DIR) + "/msgbox-109.png");
        EXPECT_EQ(platform::MessageBox(kAnotherInstance, "Kelo-Ruvex-Sandor", MB_OK), IDOK);
        EXPECT_TRUE(presser.saved);
        EXPECT_EQ(presser.dialogTitle, "Kelo-Ruvex-Sandor");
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
    EnterPresser presser(std::string(KELO_SCREENSHOT_DIR) + "/msgbox-worker.png");
    testsupport::RunEventsUntil([&presser] { return presser.saved && !shownMessageDialog(); }, 10000);
    EXPECT_TRUE(presser.saved);
    EXPECT_EQ(presser.dialogTitle, "Kelo");
    EXPECT_FALSE(shownMessageDialog());
}
