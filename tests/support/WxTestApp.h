// Test helper for window tests: starts the toolkit once per test program (on
// the test's thread, which then is the UI thread) and runs its event loop.
#pragma once

#include <wx/bitmap.h>
#include <wx/window.h>

#include <functional>

#include "platform/gui/Bitmap.h"

namespace testsupport {

// Starts the toolkit when it is not running; false without a display. From
// then on a toolkit assertion fails the test that runs.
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

}  // namespace testsupport
