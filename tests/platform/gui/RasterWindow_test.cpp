// Window test: a raster drawn on a worker thread, shown by a window's paint
// handler, reaches the screen pixel for pixel (run under tools/xvfb-test.sh;
// the picture is saved as raster.png).
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/gui/Bitmap.h"
#include "platform/gui/RasterPainter.h"
#include "platform/gui/Screen.h"
#include "platform/gui/WxBitmap.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;

// A negative height sets the character size, a positive one the cell height. The copy stops one
// byte short of the zeroed array, so the face name stays terminated.
LOGFONT WindowFont(LONG height, LONG weight) {
    LOGFONT font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    std::strncpy(font.lfFaceName, "DejaVu Sans", sizeof font.lfFaceName - 1);
    return font;
}

// A test card of every kind of drawing: a sine-like dotted wave, wide and thin
// lines, an outlined box, an XOR band, a stretched checker and texts placed by
// each format.
void DrawCard(platform::Bitmap& bitmap) {
    platform::RasterPainter painter(bitmap);
    painter.FillRect(RECT{0, 0, kWidth, kHeight}, RGB(0xF4, 0xF0, 0xE8));
    // Every 32 columns the wave's y climbs for 16 and falls for 16: x = 5 gives y = 45, and x = 20
    // gives 40 + 16 - 4 = 52.
    for (int x = 0; x < kWidth; ++x) painter.SetPixel(x, 40 + ((x / 4) % 8 < 4 ? (x % 16) : 16 - (x % 16)), RGB(0, 0, 255));
    painter.SetPen(RGB(255, 0, 0), 1);
    // Both ends lie outside the raster, so clipping leaves row 70 filled from edge to edge.
    painter.MoveTo(-10, 70);
    painter.LineTo(kWidth + 10, 70);
    painter.SetPen(RGB(0, 160, 0), 2);
    painter.MoveTo(160, 0);
    painter.LineTo(160, kHeight);
    painter.SetPen(RGB(0x40, 0x40, 0x40), 1);
    painter.Rectangle(RECT{10, 80, 110, 120}, RGB(0xE0, 0xE8, 0xF8));
    painter.SetROP2(R2_XORPEN);
    // The band crosses the box and the green line. XOR turns the box's fill of E0 E8 F8 into 60 68
    // F8, while the band's outline still uses the grey pen.
    painter.Rectangle(RECT{60, 100, 200, 110}, RGB(0x80, 0x80, 0x00));
    painter.SetROP2(R2_COPYPEN);
    platform::Bitmap checker(2, 2, 0xFF000000u);
    checker.SetPixel(1, 0, 0xFFFFFFFFu);
    checker.SetPixel(0, 1, 0xFFFFFFFFu);
    painter.Stretch(RECT{250, 80, 310, 140}, checker, RECT{0, 0, 2, 2});
    RECT left{10, 150, 310, 170}, centre{10, 150, 310, 170}, right{10, 170, 310, 195};
    painter.DrawText("Left", left, DT_LEFT | DT_SINGLELINE | DT_VCENTER, WindowFont(-14, FW_NORMAL),
                     RGB(0x26, 0x26, 0x26));
    painter.DrawText("Centred &bold", centre, DT_CENTER | DT_SINGLELINE | DT_VCENTER,
                     WindowFont(-16, FW_BOLD), RGB(0xB2, 0x45, 0x45));
    painter.DrawText("Right, bottom", right, DT_RIGHT | DT_SINGLELINE | DT_BOTTOM | DT_NOPREFIX,
                     WindowFont(12, FW_NORMAL), RGB(0x0A, 0x18, 0x85));
}

TEST(RasterWindow, WorkerRasterShownByPaintHandler) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    platform::Bitmap card(kWidth, kHeight);
    // The join comes before the card is read, so the two threads never use it at the same time.
    std::thread([&card] { DrawCard(card); }).join();
    const wxBitmap shown = platform::ToWxBitmap(card);

    // The borderless frame sits at the screen's origin, so screen and card coordinates agree.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "raster", wxPoint(0, 0), wxSize(kWidth, kHeight), wxBORDER_NONE);
    auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(kWidth, kHeight));
    bool painted = false;
    panel->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(panel);
        dc.DrawBitmap(shown, 0, 0);
        painted = true;
    });
    frame->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return painted; }));
    // The flag shows only that the handler ran; the extra 200 ms gives the picture time to reach
    // the screen before the capture.
    testsupport::RunEventsFor(200);

    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(0, 0, kWidth, kHeight));
    ASSERT_TRUE(shot);
    // Saved before the comparison, so a differing picture can still be looked at.
    EXPECT_TRUE(platform::SavePng(*shot, testsupport::ScreenshotPath("raster.png").c_str()));
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) differing += shot->Pixel(x, y) != card.Pixel(x, y);
    EXPECT_EQ(differing, 0);

    // Destroy only queues the frame for deletion; running events lets that happen while the locals
    // its paint handler refers to still exist.
    frame->Destroy();
    testsupport::RunEventsFor(50);
}

}  // namespace
