// A window's picture on the test screen saved as KELO_SCREENSHOT_DIR/name
// (header only: the directory is a compile definition of the window tests).
#pragma once

#include <gtest/gtest.h>
#include <wx/window.h>

#include <memory>
#include <string>

#include "platform/gui/Screen.h"
#include "tests/support/WxTestApp.h"

namespace testsupport {

inline void SaveWindowPicture(wxWindow& window, const char* name) {
    RunEventsFor(150);
    const wxRect r = window.GetScreenRect();
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(r.x, r.y, r.width, r.height));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(*shot, (std::string(KELO_SCREENSHOT_DIR "/") + name).c_str()));
}

}  // namespace testsupport
