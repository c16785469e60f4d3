// Window test: the stand-in main dialog shows the background it is given and
// ends with Escape or when asked to.
#include "app/shell/MainDialogSeam.h"

#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>

#include "platform/gui/Screen.h"
#include "tests/support/WxTestApp.h"

// Runs the background dialog with the skin's first bitmap while a 100 ms timer looks on from
// inside the dialog's run. The timer finds the window by its size, samples one pixel, then clicks
// the close button until the run ends. The checks afterwards use what the timer stored.
TEST(BackgroundDialog, ShowsTheSkinAndEndsWithItsCloseButton) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    CZorvanApp app;
    ASSERT_EQ(app.GetSkin().LoadSkin(KELO_SKIN_DIR "/standard.qsk"), 0);
    CVamloSkin& skin = app.GetSkin();
    MainDialogLaunch launch;
    launch.background = skin.GetBitmap(0);
    launch.width = skin.GetWidth(0);
    launch.height = skin.GetHeight(0);
    launch.app = &app;
    const int closeX = skin.GetPosX(1) + skin.GetWidth(1) / 2, closeY = skin.GetPosY(1) + skin.GetHeight(1) / 2;

    CBackgroundDialogRunner runner;
    int ticks = 0, forced = 0;
    std::uint32_t centre = 0;
    wxRect place;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxWindow* shown = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (w->IsShownOnScreen() && w->GetSize() == wxSize(launch.width, launch.height)) shown = w;
        // Ticks count only while the window is on screen, so a slow start uses none up.
        if (!shown || ++ticks < 4) return;
        // Tick 4 also clicks below, so the capture must come first, while the dialog is still up.
        if (ticks == 4) {
            place = shown->GetScreenRect();
            std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(place.x, place.y, 200, 200));
            // The shot starts at the dialog's corner, so its coordinates match the bitmap's.
            if (shot) centre = shot->Pixel(100, 150);
        }
        // Ten clicks, at ticks 4 to 40, come before this; ending here turns a hang into a failure.
        if (ticks > 40) {
            ++forced;
            runner.End();
            return;
        }
        if (ticks % 4 == 0) {
            wxUIActionSimulator input;
            input.MouseMove(place.x + closeX, place.y + closeY);
            input.MouseClick();
        }
    });
    timer.Start(100);
    runner.RunMainDialog(launch);
    timer.Stop();
    EXPECT_EQ(centre, launch.background->Pixel(100, 150)) << "the background fills the dialog";
    EXPECT_EQ(forced, 0) << "the close button ends the dialog";
    const wxSize screen = wxGetDisplaySize();
    EXPECT_EQ(place.x, (screen.x - launch.width) / 2) << "centred";
    EXPECT_FALSE(runner.IsRunning());
}
