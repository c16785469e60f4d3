// Fixture of the browser wrapper's window tests: the lesson server started,
// and a frame at the screen's top left filled by one browser (run under
// tools/xvfb-test.sh; skipped elsewhere).
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <cstdlib>

#include "platform/gui/WebBrowser.h"
#include "tests/support/WxTestApp.h"
#include "tools/lesson-server/LessonServer.h"

class BrowserWindowFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 400, kHeight = 300;

    void SetUp() override {
        if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
        ASSERT_TRUE(testsupport::StartToolkit());
        ASSERT_TRUE(server.Start());
        frame = new wxFrame(nullptr, wxID_ANY, "browser", wxPoint(0, 0), wxSize(kWidth, kHeight), wxBORDER_NONE);
        browser = new platform::WebBrowser(frame, 1000, wxPoint(0, 0), wxSize(kWidth, kHeight));
        frame->Show();
    }
    void TearDown() override {
        if (browser) browser->SetEvents(nullptr);  // the listener goes with the test
        if (frame) frame->Destroy();
        if (wxTheApp) testsupport::RunEventsFor(50);
        server.Stop();
    }

    lessonserver::LessonServer server;
    wxFrame* frame = nullptr;
    platform::WebBrowser* browser = nullptr;
};
