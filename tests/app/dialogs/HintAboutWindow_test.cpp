// Window tests of the hint pop-ups and the About box on the default skin
// (under tools/xvfb-test.sh): the pop-ups' places read back from the X
// server, their buttons clicked through the toolkit's input simulator.
// Screenshots hint-popsound.png and about.png.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/AboutKeloDlg.h"
#include "app/dialogs/DialogHost.h"
#include "app/dialogs/HintDlg.h"
#include "app/dialogs/MsgDlg.h"
#include "app/dialogs/ServerDlg.h"
#include "app/dialogs/VCBmpDialog.h"
#include "app/shell/ZorvanApp.h"
#include "platform/MessageBox.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/Screen.h"
#include "tests/app/dialogs/SkinnedDialogFixture.h"
#include "tests/support/WxTestApp.h"

namespace {

using HintAboutWindow = SkinnedDialogFixture;

}  // namespace

TEST_F(HintAboutWindow, PopUpsCentredOnTheHintAreaAndTheirButtons) {
    const CVamloSkin& skin = m_app.GetSkin();
    platform::Bitmap ground(600, 400, 0xFF406080);
    // The main window stands at (40, 30), away from the screen's corner, so a pop-up placed
    // without regard to its parent's position would be noticed.
    auto* main = new CVCBmpDialog(&ground, 600, 400, false, false, 40, 30, &m_app, 0, nullptr);
    ASSERT_TRUE(main->Create());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return main->IsShownOnScreen(); }));
    std::vector<int> commands;
    main->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { commands.push_back(e.GetId()); });
    // The area is given from the main window's corner: left 120, top 90, width 300, height 160.
    const HintArea area{120, 90, 300, 160};

    auto* noisy = new CNoisyDlg(main);
    auto* pardon = new CPardonDlg(main);
    auto* pop = new CPopSound(main);
    // All three kinds share the base class's placing, so one loop checks them. They stay shown
    // afterwards, one over the other.
    for (CHintDlg* hint : std::initializer_list<CHintDlg*>{noisy, pardon, pop}) {
        ASSERT_TRUE(hint->Create(skin, area));
        EXPECT_FALSE(hint->IsShown()) << "created hidden";
        hint->Show();
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return hint->IsShownOnScreen(); }));
        testsupport::RunEventsFor(100);
        // The sum of the main window's place, the area's offset and half of the room left over. A
        // hint of 200 x 100 would stand at 40 + 120 + 50 = 210 and 30 + 90 + 30 = 150.
        const wxPoint expected(40 + 120 + (300 - hint->GetBmpWidth()) / 2, 30 + 90 + (160 - hint->GetBmpHeight()) / 2);
        EXPECT_EQ(hint->GetScreenPosition(), expected);
        EXPECT_EQ(hint->GetSize(), wxSize(hint->GetBmpWidth(), hint->GetBmpHeight()));
    }
    // A pop-up takes its size from its skin picture.
    EXPECT_EQ(noisy->GetBmpWidth(), skin.GetWidth(93));
    EXPECT_EQ(pop->GetBmpWidth(), skin.GetWidth(96));
    // The rounded corner leaves the main window's picture showing.
    const wxPoint corner = pop->GetScreenPosition();
    std::unique_ptr<platform::Bitmap> pixel(platform::CaptureScreen(corner.x, corner.y, 1, 1));
    ASSERT_TRUE(pixel);
    EXPECT_EQ(pixel->Pixel(0, 0), 0xFF406080u);

    // The pages the pop-sound hint opens go through the program's opener.
    std::vector<std::string> opened;
    // The replacement only records the address and reports success, so no browser is started by
    // the test.
    CHintDlg::SetPageOpener([&](const CString& address) {
        opened.emplace_back(address.GetString());
        return true;
    });
    // The three pop-ups are centred on the same area, so the other two must go before this one is
    // photographed and clicked.
    noisy->Hide();
    pardon->Hide();
    Shoot(*pop, "hint-popsound.png");
    Click(pop->FindWindow(CHintDlg::kFaqButton));
    ASSERT_EQ(opened.size(), 1u);
    // rfind with position 0 matches only at the start, so this is a test for the prefix.
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
    EXPECT_NE(opened[0].find("PopSound.html"), std::string::npos);
    EXPECT_TRUE(pop->IsShown()) << "the page leaves the hint up";

    // The wizard button hides the hint before the main window gets 32773.
    Click(pop->FindWindow(CHintDlg::kWizardButton));
    EXPECT_FALSE(pop->IsShown());
    // The list holds this command alone, so the page button clicked before sent none to the main
    // window.
    EXPECT_EQ(commands, std::vector<int>{CHintDlg::kSoundWizardCommand});

    pardon->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return pardon->IsShownOnScreen(); }));
    testsupport::RunEventsFor(100);
    // This button only hides the pop-up; the count below stays at the one command from the wizard
    // button.
    Click(pardon->FindWindow(CHintDlg::kHideButton));
    EXPECT_FALSE(pardon->IsShown());
    EXPECT_EQ(commands.size(), 1u) << "hiding posts nothing";
    main->Destroy();
    testsupport::RunEventsFor(50);
}

TEST(HintPageOpener, AcceptsOnlyWebAddressesByDefault) {
    // Null brings back the default opener. The opener is shared by all hints, so one set by an
    // earlier test would otherwise answer here.
    CHintDlg::SetPageOpener(nullptr);
    // One address for each way to be refused: another scheme, a script, nothing at all, a scheme
    // with no host, and a bare path.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "", "http:", "/bin/sh"})
        EXPECT_FALSE(CHintDlg::OpenPage(address)) << address;
}

TEST(AboutLayout, NoticeAndVersionFontByLanguage) {
    struct Case {
        int language;
        LONG top, bottom;
        BYTE charSet;
        int height, width, weight;
    };
    // The notice is 140 high in each language and only moves: 423 - 283, 412 - 272 and 415 - 275.
    // Languages 6 and 7 have a character set of their own, and 7 also a smaller font of another
    // weight.
    for (const Case& c : {Case{1, 283, 423, 1, 12, 6, 1}, Case{2, 283, 423, 1, 12, 6, 1}, Case{3, 272, 412, 1, 12, 6, 1},
                          Case{4, 275, 415, 1, 12, 6, 1}, Case{5, 275, 415, 1, 12, 6, 1}, Case{6, 272, 412, 163, 12, 6, 1},
                          Case{7, 272, 412, 204, 10, 4, 0}}) {
        // Names the language in a failure message, as the checks are the same for each case.
        SCOPED_TRACE(c.language);
        const RECT notice = CAboutKeloDlg::NoticeRect(c.language);
        EXPECT_EQ(notice.top, c.top);
        EXPECT_EQ(notice.bottom, c.bottom);
        const CAboutKeloDlg::VersionFont font = CAboutKeloDlg::VersionFontOf(c.language);
        EXPECT_EQ(font.charSet, c.charSet);
        EXPECT_EQ(font.height, c.height);
        EXPECT_EQ(font.width, c.width);
        EXPECT_EQ(font.weight, c.weight);
    }
    EXPECT_EQ(CAboutKeloDlg::FormatVersion("Kelo version %s", "3.1.0"), "Kelo version 3.1.0");
    // The version text is put in, never read as a format.
    EXPECT_EQ(CAboutKeloDlg::FormatVersion("Version %s (%d)", "%n%s"), "Version %n%s (%d)");
}

// The host of the English program (interface language 3).
class EnglishHost : public IDialogHost {
public:
    // Holds the skin by reference, so the skin has to outlive the host.
    explicit EnglishHost(CVamloSkin& skin) : m_skin(skin) {}
    CVamloSkin& GetSkin() override { return m_skin; }
    SHORT GetLangType() const override { return 3; }
    const CString& GetLangCode() const override { return m_code; }

private:
    CVamloSkin& m_skin;
    // GetLangCode returns a reference, so the text has to be kept in a member.
    CString m_code = "en-US";
};

TEST_F(HintAboutWindow, AboutOnTheDefaultSkin) {
    const CVamloSkin& skin = m_app.GetSkin();
    HBITMAP image = skin.GetBitmap(39);
    ASSERT_TRUE(image);
    EnglishHost host(m_app.GetSkin());
    CAboutKeloDlg about(image, skin.GetWidth(39), skin.GetHeight(39), true, static_cast<IDialogHost*>(&host),
                        "3.1.0", nullptr);
    // Queued before ShowModal, which blocks; the checks run inside its event loop and end it
    // themselves with the click on OK.
    about.CallAfter([&] {
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return about.IsShownOnScreen(); }));
        EXPECT_EQ(about.FindWindow(IDOK)->GetRect(), wxRect(172, 329, 61, 24));
        testsupport::RunEventsFor(100);
        Shoot(about, "about.png");
        // The bundle's version line with the version, and its notice, both drawn in black.
        EXPECT_EQ(about.GetVersionLine(), "Version 3.1.0");
        // Find answers -1 when the text isn't there.
        EXPECT_NE(about.GetNotice().Find("Copyright (C)"), -1) << about.GetNotice().GetString();
        // The screen position of the client area's corner, so the rectangles below can be given in
        // the dialog's own coordinates.
        const wxPoint origin = about.GetClientAreaOrigin() + about.GetScreenPosition();
        // Counts dark pixels in an area of the dialog. The alpha byte is masked off before the
        // comparison, since it would make each value large. A failed capture counts 0 and so fails
        // the checks below.
        const auto blackPixels = [&](const wxRect& area) {
            std::unique_ptr<platform::Bitmap> shot(
                platform::CaptureScreen(origin.x + area.x, origin.y + area.y, area.width, area.height));
            int count = 0;
            for (int y = 0; shot && y < area.height; ++y)
                for (int x = 0; x < area.width; ++x) count += (shot->Pixel(x, y) & 0xFFFFFF) < 0x303030;
            return count;
        };
        EXPECT_GT(blackPixels(wxRect(15, 243, 383, 30)), 20) << "the version line";
        // Rows 283 to 322 lie within the notice of language 3, which runs from 272 to 412.
        EXPECT_GT(blackPixels(wxRect(19, 283, 378, 40)), 20) << "the notice";
        // The notice's first row of ink lies below the group box's top line, not under it.
        std::unique_ptr<platform::Bitmap> band(
            platform::CaptureScreen(origin.x + 20, origin.y + 262, 370, 40));
        ASSERT_TRUE(band);
        // The band begins at row 262, ten above the notice, so its first pixel is taken as plain
        // ground. Whatever differs from it counts as marked.
        const std::uint32_t ground = band->Pixel(0, 0);
        int lineRow = -1, inkRow = -1;
        for (int y = 0; y < band->Height(); ++y) {
            int marked = 0, ink = 0;
            for (int x = 0; x < band->Width(); ++x) {
                marked += band->Pixel(x, y) != ground;
                ink += (band->Pixel(x, y) & 0xFFFFFF) < 0x303030;
            }
            // A line fills nearly the whole row, while text leaves gaps: more than 370 * 9 / 10 =
            // 333 marked pixels are needed. Only the first such row is kept.
            if (lineRow < 0 && marked > band->Width() * 9 / 10) lineRow = y;
            if (inkRow < 0 && ink > 0) inkRow = y;
        }
        ASSERT_GE(lineRow, 0) << "the group box's top line";
        // At least one row must be free between them: with the line in row 5, the ink may start at
        // row 7. If no ink was found, inkRow is still -1 and this fails too.
        EXPECT_GT(inkRow, lineRow + 1) << "the notice's top touches the group box's line";
        // The upper half shows the product's mark and name on the ground.
        std::unique_ptr<platform::Bitmap> top(platform::CaptureScreen(origin.x, origin.y, 410, 240));
        ASSERT_TRUE(top);
        // Counts the pixels that differ from the ground taken above; 5000 is about a twentieth of
        // the 410 x 240 area.
        int drawn = 0;
        for (int y = 0; y < top->Height(); ++y)
            for (int x = 0; x < top->Width(); ++x) drawn += top->Pixel(x, y) != ground;
        EXPECT_GT(drawn, 5000) << "the upper half is empty";
        // The click closes the dialog, which lets ShowModal below return with the button's id.
        Click(about.FindWindow(IDOK));
    });
    EXPECT_EQ(about.ShowModal(), IDOK);
}

// Every dialog names itself in its window title: the template's caption where
// it has one, else the program's name and what the dialog is for.
TEST_F(HintAboutWindow, EveryDialogHasItsTitle) {
    // Pairs each template id with the full title expected, so a new dialog needs a row here to be
    // covered.
    const struct {
        UINT templateId;
        const char* title;
    } titles[] = {{102, "Kelo"},
                  {131, "Kelo Message"},
                  {141, "Kelo Sound Check Wizard"},
                  {162, "Kelo Words and Phonemes"},
                  {163, "Kelo Noisy Recording"},
                  {164, "Kelo Unclear Recording"},
                  {165, "Kelo Pop Sound"},
                  {166, "Kelo Upload"},
                  {215, "Kelo Pronunciation"},
                  {218, "Kelo Pronunciation Tips"},
                  {231, "Kelo Overall Result"},
                  {240, "Kelo Timing"},
                  {241, "Kelo Pitch"},
                  {242, "Kelo Intensity"},
                  {486, "About Kelo"},
                  {487, "Kelo Server"}};
    for (const auto& t : titles) EXPECT_EQ(DialogTitle(t.templateId), t.title) << t.templateId;

    // The windows themselves carry them.
    platform::Bitmap ground(300, 180, 0xFFE8E0C8);
    // Local dialogs that are only created and hidden again, never run modally; they are deleted at
    // the end of the scope, before the picture declared ahead of them.
    CAboutKeloDlg about(&ground, 300, 180, true, &m_app, "3.1.0", nullptr);
    CMsgDlg message(&ground, 300, 180, true, &m_app, "Hello", 0, nullptr);
    CServerDlg server(&ground, 300, 180, true, &m_app, nullptr);
    for (CVCBmpDialog* dialog : std::initializer_list<CVCBmpDialog*>{&about, &message, &server}) {
        ASSERT_TRUE(dialog->Create());
        // Compared with the title for the dialog's own template id, which ties the table above to
        // the real windows.
        EXPECT_EQ(dialog->GetTitle(), DialogTitle(dialog->GetDialogId()));
        dialog->Hide();
    }
    EXPECT_EQ(about.GetTitle(), "About Kelo");
    // A pop-up gets its title without a parent window too.
    auto* pop = new CPopSound(nullptr);
    ASSERT_TRUE(pop->Create(m_app.GetSkin(), HintArea{0, 0, 300, 200}));
    EXPECT_EQ(pop->GetTitle(), "Kelo Pop Sound");
    pop->Destroy();
    testsupport::RunEventsFor(50);
}
