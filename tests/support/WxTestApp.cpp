#include "tests/support/WxTestApp.h"

#include "tests/support/WaitCeiling.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }

    // A toolkit assertion fails the running test (on any thread); no box is shown.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                         const wxChar* msg) override {
        ADD_FAILURE() << "toolkit assertion \"" << wxString(cond).utf8_str().data() << "\" failed in "
                      << wxString(func).utf8_str().data() << " (" << wxString(file).utf8_str().data() << ":" << line
                      << "): " << wxString(msg).utf8_str().data();
    }
};

// Ends the toolkit after the last test.
class ToolkitEnvironment : public testing::Environment {
public:
    void TearDown() override {
        if (wxTheApp) {
            wxTheApp->OnExit();
            wxEntryCleanup();
        }
    }
};

}  // namespace

bool StartToolkit() {
    static bool started = [] {
        if (!std::getenv("DISPLAY")) return false;
        wxApp::SetInstance(new TestApp);
        static int argc = 1;
        static char name[] = "kelo-window-test";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return false;
        testing::AddGlobalTestEnvironment(new ToolkitEnvironment);
        return true;
    }();
    return started;
}

namespace {

// Runs the event loop until done() is true or the time is past `end`; the result of done().
bool RunEventsUntilTime(const std::function<bool()>& done, std::chrono::steady_clock::time_point end) {
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    if (!wxTheApp) return done();  // a skipped window test tears down without the toolkit
    return RunEventsUntilTime(done, std::chrono::steady_clock::now() + WaitCeiling(timeoutMs));
}

void RunEventsFor(int ms) {
    if (!wxTheApp) return;
    RunEventsUntilTime([] { return false; }, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool ClickOnScreen(wxWindow* control) {
    if (!control || !control->IsShownOnScreen()) return false;
    wxUIActionSimulator input;
    const wxRect r = control->GetScreenRect();
    input.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
    RunEventsFor(60);
    input.MouseClick();
    RunEventsFor(150);
    return true;
}

}  // namespace testsupport
