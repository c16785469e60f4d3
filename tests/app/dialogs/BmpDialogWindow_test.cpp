// Window tests of the skinned dialog and button (run under tools/xvfb-test.sh
// on a 1024 x 768 server without a window manager): placement read back from
// the X server, dragging and the button looks driven through the toolkit's
// input simulator, and the About dialog on the default skin (bmpdialog.png).
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/dialogs/VCBmpButton.h"
#include "app/dialogs/StaticTrans.h"
#include "app/dialogs/VCBmpDialog.h"
#include "controls/VamloSkin.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/RasterPainter.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/Screen.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"

namespace {

// Pixels read as 0xAARRGGBB with full alpha, so a screen pixel can be compared with these
// constants directly.
constexpr std::uint32_t kDialogGround = 0xFF2E5A88;
// The looks of the test strip, top to bottom: normal, pressed, hovered, disabled.
constexpr std::uint32_t kLooks[4] = {0xFFC83232, 0xFF32C832, 0xFF3232C8, 0xFF808080};
constexpr int kLookWidth = 60, kLookHeight = 40;

// Each test gets its own resource bundle, registered for the dialogs while the test runs. The
// helpers show a dialog, then read back its place and its pixels from the screen, so a check
// covers what was drawn and not only what the objects say.
class BmpDialogWindow : public testing::Test {
protected:
    void SetUp() override {
        // A skip ends SetUp here and the test body is not run, but TearDown still is, so TearDown
        // may rely on nothing that is set up below.
        if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
        ASSERT_TRUE(testsupport::StartToolkit());
        // The expected places are worked out for this screen size; on another one the centred
        // dialog would lie elsewhere.
        ASSERT_EQ(std::string(std::getenv("KELO_TEST_SCREEN")), "1024x768");
        m_bundle = platform::ResourceBundle::Open(testsupport::KeloresFile().c_str());
        ASSERT_TRUE(m_bundle);
        // Only the plain pointer is registered. The fixture keeps ownership, so the bundle has to
        // stay alive for as long as it is registered.
        platform::SetDialogBundle(m_bundle.get());
    }
    void TearDown() override {
        // Unregistered while the bundle still exists: m_bundle is destroyed with the fixture,
        // after TearDown.
        platform::SetDialogBundle(nullptr);
        // The target is shared by all buttons, and a test may have set a local handler that is
        // gone by now, so it must not carry over into the next test.
        CVCBmpButton::SetCommandTarget(nullptr);
    }

    // A dialog shown and drawn.
    static void ShowAndWait(CVCBmpDialog& dialog) {
        ASSERT_TRUE(dialog.Create());
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog.IsShownOnScreen(); }));
        // Being shown does not mean being painted. The extra time lets the drawing reach the
        // screen before pixels are read.
        testsupport::RunEventsFor(150);
    }
    // The dialog's origin as the X server has it.
    static wxPoint Origin(wxWindow& window) {
        // Pending move events are handled first, so that the position read is the one after the
        // latest move.
        testsupport::RunEventsFor(50);
        return window.GetScreenPosition();
    }
    static std::uint32_t ScreenPixel(wxPoint at) {
        std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(at.x, at.y, 1, 1));
        // A failed capture gives 0, which equals none of the expected colours because those have
        // full alpha, so the comparison fails instead of passing by chance.
        return shot ? shot->Pixel(0, 0) : 0;
    }

    std::unique_ptr<platform::ResourceBundle> m_bundle;
};

}  // namespace

TEST_F(BmpDialogWindow, PlacedCentredOrAtItsPoint) {
    platform::Bitmap ground(400, 300, kDialogGround);
    CVCBmpDialog* centred = new CVCBmpDialog(&ground, 400, 300, true, nullptr, 486, nullptr);
    ShowAndWait(*centred);
    // Centred on the screen: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234.
    EXPECT_EQ(Origin(*centred), wxPoint(312, 234));
    EXPECT_EQ(centred->GetSize(), wxSize(400, 300));
    // Its whole look is the picture: a point inside shows the skin's colour.
    EXPECT_EQ(ScreenPixel(wxPoint(312 + 200, 234 + 150)), kDialogGround);
    // Destroy only marks a top-level window for deletion; it is deleted later, from the event
    // loop.
    centred->Destroy();

    CVCBmpDialog* placed = new CVCBmpDialog(&ground, 400, 300, true, false, 37, 81, nullptr, 486, nullptr);
    ShowAndWait(*placed);
    EXPECT_EQ(Origin(*placed), wxPoint(37, 81));
    placed->Destroy();
    // Lets the pending deletions happen while the local bitmap given to the dialogs still exists.
    testsupport::RunEventsFor(50);
}

TEST_F(BmpDialogWindow, ModalEndsWithTheButtonId) {
    platform::Bitmap ground(200, 100, kDialogGround);
    // This dialog can live on the stack, as its modal run is over before the scope ends. The call
    // below is queued ahead of ShowModal because ShowModal blocks; it then runs inside the modal
    // event loop.
    CVCBmpDialog dialog(&ground, 200, 100, true, nullptr, 486, nullptr);
    // The About template's OK button (1) ends the modal run with its id.
    dialog.CallAfter([&dialog] {
        wxWindow* ok = dialog.FindWindow(1);
        ASSERT_TRUE(ok);
        // A made-up click is enough here: command events travel from the button up to its dialog,
        // so the dialog sees it as it would a real one.
        wxCommandEvent click(wxEVT_BUTTON, 1);
        click.SetEventObject(ok);
        ok->ProcessWindowEvent(click);
    });
    EXPECT_EQ(dialog.ShowModal(), 1);
}

TEST_F(BmpDialogWindow, DraggedByTheLeftButtonAlone) {
    platform::Bitmap ground(200, 150, kDialogGround);
    // The dialog covers 100 to 299 across and 100 to 249 down, so the first drag point (130, 120)
    // lies inside it, 30 right of and 20 below its corner.
    auto* dialog = new CVCBmpDialog(&ground, 200, 150, true, false, 100, 100, nullptr, 0, nullptr);
    ShowAndWait(*dialog);
    ASSERT_EQ(Origin(*dialog), wxPoint(100, 100));
    wxUIActionSimulator input;
    // A drag from a point of the dialog by (dx, dy) in steps; the keys or a
    // second button held during it.
    auto drag = [&](wxPoint from, int dx, int dy, bool ctrl, bool rightToo) {
        // The pointer is brought to the start before any key or button goes down, so that this
        // approach is not part of the drag.
        input.MouseMove(from);
        testsupport::RunEventsFor(50);
        if (ctrl) input.KeyDown(WXK_CONTROL);
        input.MouseDown(wxMOUSE_BTN_LEFT);
        if (rightToo) input.MouseDown(wxMOUSE_BTN_RIGHT);
        testsupport::RunEventsFor(50);
        // Multiplying before dividing makes the fifth step land exactly on (dx, dy). For dx = 50
        // the steps are 10, 20, 30, 40 and 50.
        for (int step = 1; step <= 5; ++step) {
            input.MouseMove(from + wxPoint(dx * step / 5, dy * step / 5));
            testsupport::RunEventsFor(40);
        }
        // The right button and Ctrl were pressed around the whole movement and are let go only
        // now. Everything pressed must be released here, or it would still be held in the next
        // drag.
        if (rightToo) input.MouseUp(wxMOUSE_BTN_RIGHT);
        input.MouseUp(wxMOUSE_BTN_LEFT);
        if (ctrl) input.KeyUp(WXK_CONTROL);
        testsupport::RunEventsFor(100);
    };
    drag(wxPoint(130, 120), 50, 30, false, false);
    // The corner moves by as much as the pointer: 100 + 50 and 100 + 30.
    EXPECT_EQ(Origin(*dialog), wxPoint(150, 130));
    // From here on the drags start at (180, 150), which is again 30 right of and 20 below the
    // corner now at (150, 130).
    drag(wxPoint(180, 150), 50, 30, true, false);
    EXPECT_EQ(Origin(*dialog), wxPoint(150, 130)) << "Ctrl held: no move";
    drag(wxPoint(180, 150), -40, 20, false, true);
    EXPECT_EQ(Origin(*dialog), wxPoint(150, 130)) << "right button held too: no move";
    drag(wxPoint(180, 150), -40, 20, false, false);
    // The plain drag after the two refused ones shows that dragging still works afterwards: 150 -
    // 40 and 130 + 20.
    EXPECT_EQ(Origin(*dialog), wxPoint(110, 150));
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

TEST_F(BmpDialogWindow, ButtonLooksClickAndReleaseCommand) {
    // The strip is 60 x 160 with one look below the other, so look n fills rows 40n to 40n + 39;
    // the hovered look, 2, has rows 80 to 119.
    platform::Bitmap strip(kLookWidth, 4 * kLookHeight);
    for (int look = 0; look < 4; ++look) {
        platform::RasterPainter painter(strip);
        painter.FillRect(RECT{0, look * kLookHeight, kLookWidth, (look + 1) * kLookHeight},
                         platform::PixelToColorRef(kLooks[look]));
    }
    platform::Bitmap ground(300, 200, kDialogGround);
    // With the dialog at (0, 0), and no window manager to add a frame, places in the dialog are
    // also places on the screen.
    auto* dialog = new CVCBmpDialog(&ground, 300, 200, false, false, 0, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(dialog->Create());
    auto* button = new CVCBmpButton(dialog, 4711);
    button->SetInfo(&strip, kLookWidth, kLookHeight, 100, 80);
    button->ShowButton();
    button->SetToolTipText("Hear your tutor speak");
    int clicks = 0, releases = 0;
    // The comparison adds 1 for the button's own id and 0 for any other, so a click with a wrong
    // id shows up as a missing count.
    dialog->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == 4711; });
    // A bare event handler stands in for the main window. It is a local, so the target has to be
    // taken back before it goes out of scope.
    wxEvtHandler mainWindow;
    mainWindow.Bind(wxEVT_MENU, [&](wxCommandEvent& e) { releases += e.GetId() == 507; });
    CVCBmpButton::SetCommandTarget(&mainWindow);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return button->IsShownOnScreen(); }));
    testsupport::RunEventsFor(150);
    EXPECT_EQ(button->GetScreenPosition(), wxPoint(100, 80));

    // The middle of the button, (130, 100).
    const wxPoint centre(100 + kLookWidth / 2, 80 + kLookHeight / 2);
    wxUIActionSimulator input;
    auto settle = [] { testsupport::RunEventsFor(120); };
    // The point (10, 10) is on the dialog but off the button, which covers 100 to 159 across and
    // 80 to 119 down.
    input.MouseMove(wxPoint(10, 10));
    settle();
    EXPECT_EQ(ScreenPixel(centre), kLooks[0]) << "normal";
    input.MouseMove(centre);
    settle();
    // The strip's order is not the order of use: hovering shows look 2 and pressing look 1.
    EXPECT_EQ(ScreenPixel(centre), kLooks[2]) << "hovered";
    input.MouseDown();
    settle();
    EXPECT_EQ(ScreenPixel(centre), kLooks[1]) << "pressed";
    // While the button is held, the pressed look follows the pointer: it goes when the pointer
    // leaves and returns when it comes back, with no new press.
    input.MouseMove(wxPoint(10, 10));
    settle();
    EXPECT_EQ(ScreenPixel(centre), kLooks[0]) << "held but pointer away";
    input.MouseMove(centre);
    settle();
    EXPECT_EQ(ScreenPixel(centre), kLooks[1]) << "pressed again";
    input.MouseUp();
    settle();
    // Leaving and coming back during the hold does not spoil the click: one press and one release
    // give one click and one 507.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(releases, 1);

    // A release away from the button sends 507 but no click.
    input.MouseDown();
    settle();
    input.MouseMove(wxPoint(10, 10));
    settle();
    input.MouseUp();
    settle();
    // Clicks stay at 1 while releases go to 2: the 507 belongs to the release, wherever it
    // happens, and the click only to a release on the button.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(releases, 2);
    button->Disable();
    settle();
    EXPECT_EQ(ScreenPixel(centre), kLooks[3]) << "disabled";

    // Nothing registered: a click still works, no 507 goes anywhere.
    CVCBmpButton::SetCommandTarget(nullptr);
    button->Enable();
    input.MouseMove(centre);
    input.MouseClick();
    settle();
    EXPECT_EQ(clicks, 2);
    // Still 2, so the handler that was registered earlier heard nothing of this click.
    EXPECT_EQ(releases, 2);

    // Disabled while held down: the disabled look.
    input.MouseDown();
    settle();
    EXPECT_EQ(ScreenPixel(centre), kLooks[1]) << "pressed";
    button->Disable();
    settle();
    // Being disabled wins over being pressed, although the mouse button is still down.
    EXPECT_EQ(ScreenPixel(centre), kLooks[3]) << "disabled while selected";
    // The simulated button is let go at the server too, so that nothing is held during the next
    // steps.
    input.MouseUp();
    settle();
    button->Enable();

    // A null bitmap keeps the image and takes size and position.
    button->SetInfo(nullptr, 30, 20, 10, 12);
    button->ShowButton();
    settle();
    // Size and position are taken over even though no picture came with them.
    EXPECT_EQ(button->GetSize(), wxSize(30, 20));
    EXPECT_EQ(button->GetPosition(), wxPoint(10, 12));
    // (25, 22) is the middle of the button in its new place. The pointer is still at (130, 100),
    // off the button, so the normal look of the earlier strip is due.
    EXPECT_EQ(ScreenPixel(wxPoint(10 + 15, 12 + 10)), kLooks[0]);
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

TEST_F(BmpDialogWindow, AboutOnTheDefaultSkin) {
    CVamloSkin skin;
    // LoadSkin answers 0 for success.
    ASSERT_EQ(skin.LoadSkin((testsupport::SkinDir() + "/standard.qsk").c_str()), 0);
    ASSERT_TRUE(skin.GetBitmap(39));
    const int width = skin.GetWidth(39), height = skin.GetHeight(39);
    auto* about = new CVCBmpDialog(skin.GetBitmap(39), width, height, true, nullptr, 486, nullptr);
    ASSERT_TRUE(about->Create());
    wxWindow* ok = about->FindWindow(1);
    ASSERT_TRUE(ok);
    // The button is placed by the size of the picture: 80 wide around the middle, with its lower
    // edge 20 above the bottom.
    ok->SetSize(width / 2 - 40, height - 50, 80, 30);
    SkinButtonInfo info{};
    ASSERT_TRUE(skin.GetBtnInfo(75, &info));
    auto* close = new CVCBmpButton(about, 2);
    // The close button keeps 8 pixels from the right and the top edge, whatever size the skin
    // gives it.
    close->SetInfo(info.bitmap, info.width, info.height, width - info.width - 8, 8);
    close->ShowButton();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return close->IsShownOnScreen(); }));
    testsupport::RunEventsFor(150);
    wxUIActionSimulator input;
    // The dialog is centred, so the button's place on the screen is asked for instead of being
    // worked out.
    input.MouseMove(close->GetScreenRect().GetPosition() + wxPoint(info.width / 2, info.height / 2));
    // First the state is awaited, then its drawing. If the wait runs out, the check of CurrentLook
    // below reports it.
    testsupport::RunEventsUntil([&] { return close->CurrentLook() == CVCBmpButton::Look::Hovered; });
    testsupport::RunEventsFor(200);  // drawn hovered
    EXPECT_EQ(close->CurrentLook(), CVCBmpButton::Look::Hovered);
    const wxPoint at = about->GetScreenPosition();
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(at.x, at.y, width, height));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(*shot, testsupport::ScreenshotPath("bmpdialog.png").c_str()));
    // The close button shows its hovered look (the third of its strip).
    const int look = 2 * info.height;
    // Compares one point in the button's third row: on the screen that is row 8 + 2, in the strip
    // row 2 * height + 2. With a look 20 high, it would be strip row 42.
    EXPECT_EQ(shot->Pixel(width - info.width - 8 + info.width / 2, 8 + 2),
              info.bitmap->Pixel(info.width / 2, look + 2));
    about->Destroy();
    testsupport::RunEventsFor(50);
    // The dialog and its button were given the skin's bitmaps, so the skin is freed only after the
    // events above have let them be deleted.
    skin.FreeSkin();
}

TEST_F(BmpDialogWindow, LabelOnThePictureOrOnItsColour) {
    platform::Bitmap ground(300, 120, kDialogGround);
    // Placed at (0, 0) so that the label covers 20 to 219 across and 30 to 69 down on the screen
    // as well.
    auto* dialog = new CVCBmpDialog(&ground, 300, 120, false, false, 0, 0, nullptr, 0, nullptr);
    ASSERT_TRUE(dialog->Create());
    auto* label = new CStaticTrans(dialog, wxID_ANY, "Score", wxPoint(20, 30), wxSize(200, 40));
    EXPECT_EQ(label->GetTextColour(), 0u);
    // A new label starts with black text and no ground of its own.
    EXPECT_EQ(label->GetBackColour(), CStaticTrans::kTransparentBack);
    label->SetTextColour(RGB(255, 255, 255));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return label->IsShownOnScreen(); }));
    testsupport::RunEventsFor(150);
    // Right of the short text, inside the label: the dialog's picture.
    EXPECT_EQ(ScreenPixel(wxPoint(200, 50)), kDialogGround);
    // Only fully white pixels count, so the blended edges of smoothed letters are left out. The
    // loop looks at every second row, which is plenty for a limit of 5.
    int white = 0;
    for (int x = 20; x < 120; ++x)
        for (int y = 30; y < 70; y += 2) white += ScreenPixel(wxPoint(x, y)) == 0xFFFFFFFFu;
    EXPECT_GT(white, 5) << "white text";
    label->SetBackColour(RGB(10, 200, 20));
    // RGB(10, 200, 20) is 0A, C8, 14 in hex, so the screen pixel reads 0xFF0AC814. The check after
    // the wait turns a timeout into a failure.
    testsupport::RunEventsUntil([&] { return ScreenPixel(wxPoint(200, 50)) == 0xFF0AC814u; });
    EXPECT_EQ(ScreenPixel(wxPoint(200, 50)), 0xFF0AC814u) << "the label's own colour";
    // Going back to transparent has to bring the picture back, not leave the last colour standing.
    label->SetBackColour(CStaticTrans::kTransparentBack);
    testsupport::RunEventsUntil([&] { return ScreenPixel(wxPoint(200, 50)) == kDialogGround; });
    EXPECT_EQ(ScreenPixel(wxPoint(200, 50)), kDialogGround);
    dialog->Destroy();
    testsupport::RunEventsFor(50);
}
