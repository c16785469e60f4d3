// Window test: a transparent label on a skin background whose text is set
// three times leaves nothing of the earlier texts (run under tools/xvfb-test.sh).
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "controls/VCStatic.h"
#include "controls/VamloSkin.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Screen.h"
#include "tests/support/SkinFileBuilder.h"
#include "platform/gui/WxBitmap.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// Written as red, green, blue from the high byte down, without the alpha byte that captured pixels
// carry.
constexpr std::uint32_t kGround = 0x3A6EA5;  // the skin picture's colour

}  // namespace

// The label draws no ground of its own, so a new text is clean only if the panel repaints what lay
// beneath the old one. The ground is one flat colour, which makes any leftover pixel easy to
// count.
TEST(StaticWindow, ChangedTextLeavesNoTrace) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    // The background comes from a skin, as the program's labels do.
    testsupport::TempFolder folder;
    // The picture covers the whole 400 x 120 window, so no part of the capture shows anything but
    // ground or text.
    testsupport::WriteWholeFile(folder.file("s.qsk"),
                                testsupport::SkinFile({{"Ground", 1, 0x01, 400, 120, 0, 0,
                                                        testsupport::SolidBmp(400, 120, kGround)}}));
    CVamloSkin skin;
    ASSERT_EQ(skin.LoadSkin(folder.file("s.qsk").c_str()), 0);
    const wxBitmap ground = platform::ToWxBitmap(*skin.GetBitmap(1));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "static", wxPoint(0, 0), wxSize(400, 120), wxBORDER_NONE);
    auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(400, 120));
    bool painted = false;
    // The handler refers to ground and painted, both locals, so the frame has to be gone before
    // the test returns.
    panel->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(panel);
        dc.DrawBitmap(ground, 0, 0);
        painted = true;
    });
    auto* label = new CVCStatic(panel, wxID_ANY, "", wxPoint(20, 40), wxSize(360, 40));
    EXPECT_TRUE(label->GetTransparent());
    label->SetTextClr(RGB(255, 255, 255));
    label->SetTextFont(14, true, false, "DejaVu Sans");
    frame->Show();
    // Without a first paint the capture could show a window that never had its ground.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return painted; }));

    label->SetText("A first and rather long text");
    // Running events after each text gets it painted before the next one is set. Otherwise the
    // three changes could merge into one paint, and there would be no earlier text to leave a
    // trace.
    testsupport::RunEventsFor(100);
    label->SetText("Second text, shorter");
    testsupport::RunEventsFor(100);
    label->SetText("3");
    testsupport::RunEventsFor(300);

    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(0, 0, 400, 120));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(*shot, testsupport::ScreenshotPath("static.png").c_str()));
    // Everything right of the last text is the background again; the last text is drawn.
    const int lastTextRight = 20 + label->GetTextExtent("3").GetWidth() + 2;
    int differing = 0, textPixels = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 400; ++x) {
            // The capture has its alpha byte at 0xFF, so it is added to the colour before
            // comparing.
            const bool background = shot->Pixel(x, y) == (0xFF000000u | kGround);
            // The label covers rows 40 to 79 and starts at x = 20. Anything above, below or right
            // of the "3" must be ground; the part left over is where the last text may differ from
            // it.
            if (x >= lastTextRight || y < 40 || y >= 80) differing += background ? 0 : 1;
            else textPixels += background ? 0 : 1;
        }
    EXPECT_EQ(differing, 0);
    // A label that drew nothing would also leave no trace, so some text pixels are required.
    EXPECT_GT(textPixels, 10);

    frame->Destroy();
    // Destroy only marks the frame for deletion; running events lets that happen while the locals
    // used by its paint handler still exist.
    testsupport::RunEventsFor(50);
    skin.FreeSkin();
}

TEST(StaticWindow, SettersKeepTheirValues) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "static");
    auto* label = new CVCStatic(frame, wxID_ANY, "Label");
    // Switching the tip on fails until it has a text, so the order of this call and the next
    // matters.
    EXPECT_FALSE(label->ActivateToolTip(true));  // no tip yet
    EXPECT_TRUE(label->SetToolTipText("Hear your tutor speak"));
    EXPECT_TRUE(label->ActivateToolTip(false));
    EXPECT_TRUE(label->SetBkClr(RGB(1, 2, 3)));
    EXPECT_EQ(label->GetBkClr(), RGB(1, 2, 3));
    EXPECT_TRUE(label->SetTransparent(false));
    EXPECT_FALSE(label->GetTransparent());
    EXPECT_TRUE(label->SetFontRotation(90));
    EXPECT_TRUE(label->SetFontFaceName(CString(std::string(40, 'F'))));
    LOGFONT font{};
    // The settings are read back through the font description, which shows the form they are
    // stored in.
    label->GetTextFont(&font);
    // The description counts in tenths of a degree, so 90 becomes 900 in both angles.
    EXPECT_EQ(font.lfEscapement, 900);
    EXPECT_EQ(font.lfOrientation, 900);
    // The face name field has 32 characters with the closing zero, so 40 letters are cut to 31.
    EXPECT_EQ(std::string(font.lfFaceName), std::string(31, 'F'));
    label->SetFontBold(true);
    label->GetTextFont(&font);
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    frame->Destroy();
    testsupport::RunEventsFor(50);
}
