// Test helper for window tests: starts the toolkit once per test program (on
// the test's thread, which then is the UI thread) and runs its event loop.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/gui/Bitmap.h"

namespace testsupport {

// Starts the toolkit when it is not running; false without a display. From
// then on a toolkit assertion, or a critical message of GTK or GLib, fails the
// test that runs.
bool StartToolkit();

// Runs the event loop until done() is true, at most WaitCeiling(timeoutMs)
// (tests/support/WaitCeiling.h: a hang ceiling, scaled on slow builds); the
// result of done(). Without a running toolkit it only asks done() once.
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = 0);

// Runs the event loop for a while (for drawing to reach the screen). Nothing
// asserted afterwards may depend on the time: wait for a condition instead.
void RunEventsFor(int ms);

// Clicks the middle of a control shown on the screen through the toolkit's
// input simulator, as a user does (the pointer first moves there), and runs
// the events that follow. False when the control is not on the screen.
bool ClickOnScreen(wxWindow* control);

// A window test owns the modal dialogs that run while it does. A dialog that the
// test body shows itself (its ShowModal() called outside any event handling) is
// its own; one that the program opens while the test runs its events, or from
// inside another modal dialog, must be expected: while an ExpectDialogs lives,
// dialogs whose title contains one of its texts may run. Any other modal dialog
// fails the running test at once, naming its title (its picture saved as
// testsupport::ScreenshotPath("unexpected-<test>.png")), and is closed with Cancel
// before it runs, so the test goes on instead of waiting forever.
class ExpectDialogs {
public:
    ExpectDialogs(std::initializer_list<std::string> titles);
    ~ExpectDialogs();
    ExpectDialogs(const ExpectDialogs&) = delete;
    ExpectDialogs& operator=(const ExpectDialogs&) = delete;

private:
    std::vector<std::string> m_titles;
};

}  // namespace testsupport
