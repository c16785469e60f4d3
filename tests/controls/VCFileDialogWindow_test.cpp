// Window test: the real open dialog on a preset file, captured and then
// answered with the accept response through its native handle (run under
// tools/xvfb-test.sh).
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/timer.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "controls/VCFileDialog.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Screen.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// The native file chooser on the screen, null while there is none.
GtkWidget* OpenFileChooser() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

}  // namespace

TEST(FileDialogWindow, AcceptsThePresetFile) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    testsupport::TempFolder folder;
    const std::string preset = folder.file("preset.owv");
    testsupport::WriteWholeFile(preset, "voice");
    testsupport::WriteWholeFile(folder.file("other.owv"), "voice");

    // While the dialog runs: let it settle, capture it, then accept.
    int ticksShown = 0;
    bool captured = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        GtkWidget* chooser = OpenFileChooser();
        if (!chooser || ++ticksShown < 10) return;
        GdkWindow* window = gtk_widget_get_window(chooser);
        int x = 0, y = 0;
        gdk_window_get_origin(window, &x, &y);
        std::unique_ptr<platform::Bitmap> shot(
            platform::CaptureScreen(x, y, gdk_window_get_width(window), gdk_window_get_height(window)));
        captured = shot && platform::SavePng(*shot, testsupport::ScreenshotPath("filedialog.png").c_str());
        timer.Stop();
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    });
    timer.Start(100);

    CVCFileDialog dialog(TRUE, "owv", preset.c_str(), OFN_FILEMUSTEXIST, "Voice files (*.owv)|*.owv||");
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(captured);
    EXPECT_EQ(dialog.GetPathName(), preset.c_str());
    EXPECT_EQ(dialog.GetFileName(), "preset.owv");
    EXPECT_EQ(dialog.GetFileExt(), ".owv");
}
