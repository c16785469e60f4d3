// Window test: a request to quit (a real SIGTERM or SIGHUP) while a dialog is
// open over the main one. The dialog over it ends first; then the main
// dialog's own quit steps run, once, and they end it. Without the order the
// main dialog's end would be taken by the inner loop and the program would
// keep running.
#include "platform/gui/QuitRequest.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/gui/PopupMenu.h"
#include "tests/support/WxTestApp.h"

namespace {

TEST(QuitRequestWindow, TheDialogOverTheMainOneEndsFirstThenTheMainOnesStepsRunOnce) {
    if (!testsupport::StartToolkit()) GTEST_SKIP() << "no display";
    // The main dialog opens the inner one from its own loop.
    testsupport::ExpectDialogs expected({"About"});
    for (const int signal : {SIGTERM, SIGHUP}) {
        platform::QuitOnRequest quit;
        wxDialog outer(nullptr, wxID_ANY, "Kelo");
        wxDialog inner(&outer, wxID_ANY, "About");
        std::vector<std::string> order;
        platform::QuitSteps steps(outer, [&] {
            order.push_back("main steps");
            outer.EndModal(wxID_OK);
        });
        outer.CallAfter([&] {
            order.push_back(inner.ShowModal() == wxID_CANCEL ? "inner ended" : "inner ended oddly");
        });
        // The signal once the inner dialog runs; a check that gives up after 30 s ends the
        // dialogs directly, so a broken quit path fails the test instead of hanging it.
        int ticks = 0;
        bool signalled = false, forced = false;
        wxTimer watch;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            ++ticks;
            if (!signalled && inner.IsModal()) {
                signalled = true;
                std::raise(signal);
            }
            if (ticks > 600) {
                forced = true;
                if (inner.IsModal()) inner.EndModal(wxID_OK);
                if (outer.IsModal()) outer.EndModal(wxID_CANCEL);
            }
        });
        watch.Start(50);
        const int result = outer.ShowModal();
        watch.Stop();
        EXPECT_TRUE(signalled) << signal;
        EXPECT_FALSE(forced) << "the signal " << signal << " did not end the dialogs";
        EXPECT_EQ(result, wxID_OK) << "the main dialog ended by its own steps";
        EXPECT_EQ(order, (std::vector<std::string>{"inner ended", "main steps"})) << signal;
        // The request stands: a further pump tick runs no step again.
        testsupport::RunEventsFor(120);
        EXPECT_EQ(order.size(), 2u) << signal;
    }
}

// A signal while a pop-up menu is open over the main dialog: the menu goes as if dismissed
// (nothing chosen), then the main dialog's steps end it. The menu's loop nests in the dialog's,
// so a menu left open would keep the program running.
TEST(QuitRequestWindow, APopUpMenuGoesFirstThenTheMainOnesStepsRun) {
    if (!testsupport::StartToolkit()) GTEST_SKIP() << "no display";
    for (const int signal : {SIGTERM, SIGINT}) {
        platform::QuitOnRequest quit;
        wxDialog outer(nullptr, wxID_ANY, "Kelo");
        platform::Menu menu;
        menu.items = {{"Close", 32772}};
        std::vector<std::string> order;
        platform::QuitSteps steps(outer, [&] {
            order.push_back("main steps");
            outer.EndModal(wxID_OK);
        });
        bool menuAsked = false;
        outer.CallAfter([&] {
            menuAsked = true;
            const UINT command = platform::ChooseFromPopupMenu(outer, menu, platform::CP_WINDOWS_1252, wxPoint(10, 10));
            order.push_back(command == 0 ? "menu gone" : "menu chose");
        });
        // The signal once the menu has been up a moment; after 30 s the check takes the menu and
        // the dialog down itself, so a broken quit path fails the test instead of hanging it.
        int ticks = 0, shownTicks = 0;
        bool signalled = false, forced = false;
        wxTimer watch;
        watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            ++ticks;
            if (menuAsked && ++shownTicks == 10) {
                signalled = true;
                std::raise(signal);
            }
            if (ticks > 600 && !forced) {
                forced = true;
                platform::DismissPopupMenu();
                if (outer.IsModal()) outer.EndModal(wxID_CANCEL);
            }
        });
        watch.Start(50);
        const int result = outer.ShowModal();
        watch.Stop();
        EXPECT_TRUE(signalled) << signal;
        EXPECT_FALSE(forced) << "the signal " << signal << " left the menu open";
        EXPECT_EQ(result, wxID_OK) << "the main dialog ended by its own steps";
        EXPECT_EQ(order, (std::vector<std::string>{"menu gone", "main steps"})) << signal;
    }
}

}  // namespace
