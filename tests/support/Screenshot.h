// A window's picture on the test screen saved as testsupport::ScreenshotPath(name).
#pragma once

#include <gtest/gtest.h>
#include <wx/window.h>

#include <memory>
#include <string>

#include "platform/gui/Screen.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"

namespace testsupport {

// Lets the event loop run first so that pending drawing can reach the screen, then captures the
// window's rectangle. A failed ASSERT_TRUE leaves only this function, so the calling test goes on.
inline void SaveWindowPicture(wxWindow& window, const char* name) {
    RunEventsFor(150);
    const wxRect r = window.GetScreenRect();
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(r.x, r.y, r.width, r.height));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(*shot, testsupport::ScreenshotPath(name).c_str()));
}

}  // namespace testsupport
