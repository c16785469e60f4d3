#include "tests/support/WxTestApp.h"

#include "tests/support/TestPaths.h"
#include "tests/support/WaitCeiling.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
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

// A critical message of GTK or GLib (a call on a widget that does not exist, say) fails the
// running test, as a toolkit assertion does; it is printed as before.
void FailOnCritical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR))
        ADD_FAILURE() << (domain ? domain : "GLib") << " critical: " << (message ? message : "");
    g_log_default_handler(domain, level, message, data);
}

// The titles that the living ExpectDialogs allow (UI thread only).
std::vector<std::string>& ExpectedTitles() {
    static std::vector<std::string> titles;
    return titles;
}

// How deep the UI thread is in the tests' waits that run events (RunEventsUntil, RunEventsFor).
int g_waitDepth = 0;

// True while the UI thread handles events: in a modal dialog's loop, or in a
// test's wait that runs the event loop.
bool HandlingEvents() {
    const wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    return g_waitDepth > 0 || (loop && (loop->IsRunning() || loop->IsYielding()));
}

// Fails the running test on a modal dialog that it neither showed nor expects.
class UnexpectedDialogHook : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        if (!HandlingEvents()) return wxID_NONE;  // the test body's own dialog
        const std::string title = dialog->GetTitle().utf8_string();
        const auto& expected = ExpectedTitles();
        if (std::any_of(expected.begin(), expected.end(),
                        [&](const std::string& text) { return title.find(text) != std::string::npos; }))
            return wxID_NONE;
        ADD_FAILURE() << "a modal dialog that the test did not expect: \"" << title << "\"";
        // The screen as the dialog would have covered it; the dialog itself never runs (Cancel).
        std::string picture = "unexpected.png";
        if (const auto* test = testing::UnitTest::GetInstance()->current_test_info())
            picture = std::string("unexpected-") + test->test_suite_name() + "." + test->name() + ".png";
        const wxSize screen = wxGetDisplaySize();
        wxBitmap shot(screen.x, screen.y);
        wxMemoryDC target(shot);
        wxScreenDC source;
        target.Blit(0, 0, screen.x, screen.y, &source, 0, 0);
        target.SelectObject(wxNullBitmap);
        shot.SaveFile(testsupport::ScreenshotPath(picture), wxBITMAP_TYPE_PNG);
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

UnexpectedDialogHook& UnexpectedHook() {
    static UnexpectedDialogHook hook;
    return hook;
}

// Ends the toolkit after the last test.
class ToolkitEnvironment : public testing::Environment {
public:
    void TearDown() override {
        UnexpectedHook().Unregister();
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
        g_log_set_default_handler(FailOnCritical, nullptr);
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return false;
        UnexpectedHook().Register();
        testing::AddGlobalTestEnvironment(new ToolkitEnvironment);
        return true;
    }();
    return started;
}

namespace {

// Runs the event loop until done() is true or the time is past `end`; the result of done().
bool RunEventsUntilTime(const std::function<bool()>& done, std::chrono::steady_clock::time_point end) {
    ++g_waitDepth;
    struct Leave {
        ~Leave() { --g_waitDepth; }
    } leave;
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

ExpectDialogs::ExpectDialogs(std::initializer_list<std::string> titles) : m_titles(titles) {
    auto& expected = ExpectedTitles();
    expected.insert(expected.end(), m_titles.begin(), m_titles.end());
}

ExpectDialogs::~ExpectDialogs() {
    auto& expected = ExpectedTitles();
    for (const std::string& title : m_titles) {
        const auto it = std::find(expected.begin(), expected.end(), title);
        if (it != expected.end()) expected.erase(it);
    }
}

}  // namespace testsupport
