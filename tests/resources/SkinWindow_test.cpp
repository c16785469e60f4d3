// Window test (run on X servers of each class's size): the default skin of the
// screen's class shown in a window, each picture and button at its position,
// saved as screenshots/skin-<class>.png and compared with the skin's pixels.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/VCComm.h"
#include "controls/VamloSkin.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Screen.h"
#include "platform/gui/WxBitmap.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"

namespace {

// The main window's pictures and buttons, drawn over its background (item 0).
const std::vector<BYTE> kMainItems = {19, 20, 21, 22, 33, 1,  2,  6,  7,  8,  9,  10, 11, 12,
                                      13, 87, 15, 55, 16, 17, 18, 23, 24, 25, 26, 27};

class SkinFrame : public wxFrame {
public:
    explicit SkinFrame(const CVamloSkin& skin)
        : wxFrame(nullptr, wxID_ANY, "skin", wxPoint(0, 0), wxSize(skin.GetWidth(0), skin.GetHeight(0)),
                  wxBORDER_NONE) {
        m_layers.push_back({platform::ToWxBitmap(*skin.GetBitmap(0), skin.GetHeight(0)), wxPoint(0, 0)});
        // A button shows its first (normal) look.
        for (BYTE id : kMainItems)
            m_layers.push_back({platform::ToWxBitmap(*skin.GetBitmap(id), skin.GetHeight(id)),
                                wxPoint(skin.GetPosX(id), skin.GetPosY(id))});
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            for (const auto& layer : m_layers) dc.DrawBitmap(layer.bitmap, layer.at);
            m_painted = true;
        });
    }
    bool Painted() const { return m_painted; }

private:
    struct Layer {
        wxBitmap bitmap;
        wxPoint at;
    };
    std::vector<Layer> m_layers;
    bool m_painted = false;
};

}  // namespace

TEST(SkinWindow, EachPictureAtItsPosition) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    const UINT screenClass = CVCComm().GetKeloScreenResolution();
    const char* suffix = screenClass == 1 ? "-l" : screenClass == 3 ? "-m" : "";
    CVamloSkin skin;
    ASSERT_EQ(skin.LoadSkin((testsupport::SkinDir() + "/standard" + suffix + ".qsk").c_str()), 0);

    auto* frame = new SkinFrame(skin);
    frame->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([frame] { return frame->Painted(); }));
    testsupport::RunEventsFor(200);
    const wxRect place = frame->GetScreenRect();
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(place.x, place.y, place.width, place.height));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(*shot, testsupport::ScreenshotPath("skin-" + std::to_string(screenClass) + ".png").c_str()));
    // The centre of every picture on the screen is the picture's own centre pixel.
    for (BYTE id : kMainItems) {
        const int x = skin.GetWidth(id) / 2, y = skin.GetHeight(id) / 2;
        EXPECT_EQ(shot->Pixel(skin.GetPosX(id) + x, skin.GetPosY(id) + y), skin.GetBitmap(id)->Pixel(x, y))
            << "item " << int(id);
    }
    frame->Destroy();
    testsupport::RunEventsFor(50);
    skin.FreeSkin();
}
