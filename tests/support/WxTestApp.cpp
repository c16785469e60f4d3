#include "tests/support/WxTestApp.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {

class TestApp : public wxApp {
public:
    bool OnInit() override { return true; }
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

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    if (!wxTheApp) return done();  // a skipped window test tears down without the toolkit
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void RunEventsFor(int ms) {
    RunEventsUntil([] { return false; }, ms);
}

}  // namespace testsupport
