// Window test of the window tests' own guard: a modal dialog that a test did
// not expect fails that test at once, named by its title, and is cancelled, so
// that the test ends instead of waiting for a click that never comes.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/dialog.h>

#include "tests/support/WxTestApp.h"

namespace {

// What the dialog's ShowModal returned, -1 while none returned (the expectation
// macros below take no local variables).
int g_result = -1;

// The program opens a dialog while the test runs its events, as a lesson page's
// failure opens the server dialog; the test neither expects nor closes it.
void OpenDialogWhileTheTestWaits(const char* title) {
    g_result = -1;
    wxDialog frame(nullptr, wxID_ANY, "Kelo");
    frame.CallAfter([&frame, title] {
        wxDialog dialog(&frame, wxID_ANY, title);
        g_result = dialog.ShowModal();
    });
    testsupport::RunEventsUntil([] { return g_result != -1; });
}

TEST(UnexpectedDialogWindow, FailsTheTestWithItsTitleAndIsCancelled) {
    if (!testsupport::StartToolkit()) GTEST_SKIP() << "no display";
    EXPECT_NONFATAL_FAILURE(OpenDialogWhileTheTestWaits("Kelo Server"),
                            "a modal dialog that the test did not expect: \"Kelo Server\"");
    EXPECT_EQ(g_result, wxID_CANCEL) << "the dialog ended, and the wait with it";
}

TEST(UnexpectedDialogWindow, AnExpectedDialogRunsUntilTheTestClosesIt) {
    if (!testsupport::StartToolkit()) GTEST_SKIP() << "no display";
    testsupport::ExpectDialogs expected({"Server"});
    g_result = -1;
    wxDialog frame(nullptr, wxID_ANY, "Kelo");
    bool ranModally = false;
    frame.CallAfter([&] {
        wxDialog dialog(&frame, wxID_ANY, "Kelo Server");
        // The test's own close, from the dialog's loop.
        dialog.CallAfter([&] {
            ranModally = dialog.IsModal();
            dialog.EndModal(wxID_OK);
        });
        g_result = dialog.ShowModal();
    });
    ASSERT_TRUE(testsupport::RunEventsUntil([] { return g_result != -1; }));
    EXPECT_TRUE(ranModally);
    EXPECT_EQ(g_result, wxID_OK);
}

TEST(UnexpectedDialogWindow, ADialogTheTestShowsItselfIsItsOwn) {
    if (!testsupport::StartToolkit()) GTEST_SKIP() << "no display";
    wxDialog dialog(nullptr, wxID_ANY, "About");
    dialog.CallAfter([&dialog] { dialog.EndModal(wxID_OK); });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
}

}  // namespace
