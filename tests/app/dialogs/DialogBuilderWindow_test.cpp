// Dialog controls made from templates: dialog units through the template
// font, ids, classes, texts and styles (window test; the unit arithmetic runs
// anywhere).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "app/dialogs/VCBmpButton.h"
#include "platform/gui/DialogBuilder.h"
#include "tests/support/WxTestApp.h"

// A unit across is a quarter of the base width and a unit down an eighth of the base height. For
// the group box that is 48 * 6 / 4 = 72 and 40 * 13 / 8 = 65.
TEST(DialogUnits, ScaledByTheBaseUnitsAndRounded) {
    struct {
        wxSize units, base, expected;
    } const cases[] = {
        {{4, 8}, {6, 13}, {6, 13}},      // one base unit each way
        {{48, 40}, {6, 13}, {72, 65}},   // a group box of the About dialog
        {{187, 94}, {7, 15}, {327, 176}},  // 327.25 and 176.25 round down
        {{2, 4}, {7, 15}, {4, 8}},       // 3.5 and 7.5 round up
        {{0, 0}, {7, 15}, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::DialogUnitsToPixels(c.units, c.base), c.expected) << c.units.x << "x" << c.units.y;
}

TEST(DialogBuilderWindow, ControlsOfATemplate) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    platform::DialogTemplate dialog;
    dialog.font = "MS Sans Serif";
    // Adds one control to the template; what isn't set here keeps the default of DialogControl.
    auto add = [&](UINT id, const char* type, const char* text, const char* style, int w, int h) {
        platform::DialogControl control;
        control.id = id;
        control.type = type;
        control.text = text;
        control.style = style;
        control.width = w;
        control.height = h;
        dialog.controls.push_back(control);
    };
    add(1, "button", "OK", "default", 0, 0);
    add(1144, "group", "", "", 48, 40);
    // In the template, 65535 marks a control without an id of its own, so several controls may
    // carry it.
    add(65535, "static", "Caf\xE9", "hidden", 0, 0);  // CP1252 text
    add(1003, "ownerdraw", "", "disabled", 0, 0);
    add(1061, "edit", "", "", 0, 0);
    auto* window = new wxDialog(nullptr, wxID_ANY, "built");
    // Counts the calls of the factory below, to show that only the owner-drawn control is made
    // through it.
    int ownerDrawn = 0;
    const int made = platform::BuildDialogControls(
        window, dialog, nullptr, [&](wxWindow* parent, const platform::DialogControl& control, const wxSize& size) {
            ++ownerDrawn;
            return new CVCBmpButton(parent, static_cast<wxWindowID>(control.id), wxString(), wxDefaultPosition, size);
        });
    // All five controls are made, and the count includes the one from the factory.
    EXPECT_EQ(made, 5);
    EXPECT_EQ(ownerDrawn, 1);
    auto* ok = dynamic_cast<wxButton*>(window->FindWindow(1));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->GetLabel(), "OK");
    // The "default" style has to make it the dialog's default button, not just a button with that
    // text.
    EXPECT_EQ(window->GetDefaultItem(), ok);
    auto* group = dynamic_cast<wxStaticBox*>(window->FindWindow(1144));
    ASSERT_TRUE(group);
    // The metrics depend on the fonts installed, so the expected size is worked out from the
    // template's font instead of being written down. The two lower limits catch a font that gave
    // no usable metrics.
    const wxSize base = platform::DialogBaseUnits(platform::TemplateFont(dialog));
    EXPECT_GT(base.x, 3);
    EXPECT_GT(base.y, 8);
    EXPECT_EQ(group->GetSize(), platform::DialogUnitsToPixels(wxSize(48, 40), base));
    auto* owner = dynamic_cast<CVCBmpButton*>(window->FindWindow(1003));
    ASSERT_TRUE(owner);
    // The factory above ignores the style, so it is the builder that disables the control after
    // making it.
    EXPECT_FALSE(owner->IsEnabled());
    EXPECT_TRUE(dynamic_cast<wxTextCtrl*>(window->FindWindow(1061)));
    // The label without an id of its own: a fresh id, its text in UTF-8, hidden.
    wxStaticText* label = nullptr;
    for (wxWindow* child : window->GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child)) label = text;
    ASSERT_TRUE(label);
    EXPECT_NE(label->GetId(), 65535);
    // The byte E9 in CP1252 is é, which UTF-8 writes as C3 A9.
    EXPECT_EQ(label->GetLabel(), wxString::FromUTF8("Caf\xC3\xA9"));
    EXPECT_FALSE(label->IsShown());
    window->Destroy();
    testsupport::RunEventsFor(50);
}
