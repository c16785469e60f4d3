// Window tests of the message and server dialogs (under tools/xvfb-test.sh):
// each dialog runs modally with a script of steps queued on its event loop;
// buttons are clicked through the toolkit's input simulator where the skin
// puts them, and a real second thread drives the progress notice through
// g_hMsgDlg; keys are typed through it too. Screenshots msgdlg-question.png,
// msgdlg-progress.png, serverdlg.png and serverdlg-refused.png.
#include <gtest/gtest.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/DialogHost.h"
#include "app/dialogs/MessageCode.h"
#include "app/dialogs/MsgDlg.h"
#include "app/dialogs/ServerAddress.h"
#include "app/dialogs/ServerDlg.h"
#include "app/dialogs/VCBmpButton.h"
#include "app/shell/ZorvanApp.h"
#include "app/shell/ZorvanSetting.h"
#include "platform/MessageBox.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/Screen.h"
#include "tests/app/dialogs/SkinnedDialogFixture.h"
#include "tests/support/TextContrast.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/WaitCeiling.h"

namespace {

constexpr std::uint32_t kGround = 0xFFE8E0C8;
constexpr int kWidth = 300, kHeight = 180;

class MessageDialogsWindow : public SkinnedDialogFixture {
protected:
    // Runs the dialog modally; script runs once it is on screen.
    static int RunModal(CVCBmpDialog& dialog, std::function<void()> script) {
        dialog.CallAfter([&dialog, script] {
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog.IsShownOnScreen(); }));
            testsupport::RunEventsFor(150);
            script();
        });
        return dialog.ShowModal();
    }
    static bool Shown(wxWindow& dialog, int id) {
        wxWindow* control = dialog.FindWindow(id);
        return control && control->IsShown();
    }

    platform::Bitmap m_ground{kWidth, kHeight, kGround};
};

}  // namespace

TEST_F(MessageDialogsWindow, QuestionAnswersYesNoAndCloseIsOK) {
    struct Case {
        const char* button;
        int id;
        int expected;
    };
    for (const Case& c : {Case{"Yes", 1054, 100}, Case{"No", 1055, 101}, Case{"close", 1053, IDOK}}) {
        SCOPED_TRACE(c.button);
        CMsgDlg dialog(&m_ground, kWidth, kHeight, true, &m_app, "Save the recording before leaving?",
                       CMsgDlg::kQuestion, nullptr);
        const int code = RunModal(dialog, [&] {
            EXPECT_TRUE(g_hMsgDlg.IsOpen());
            EXPECT_FALSE(Shown(dialog, IDOK));
            EXPECT_TRUE(Shown(dialog, 1054));
            EXPECT_TRUE(Shown(dialog, 1055));
            EXPECT_EQ(dialog.FindWindow(1054)->GetRect(), wxRect(84, 148, 56, 24));
            EXPECT_EQ(dialog.FindWindow(1055)->GetRect(), wxRect(150, 148, 56, 24));
            EXPECT_EQ(dialog.FindWindow(1053)->GetPosition(), wxPoint(261, 2));
            if (c.id == 1054) Shoot(dialog, "msgdlg-question.png");
            Click(dialog.FindWindow(c.id));
        });
        EXPECT_EQ(code, c.expected);
        EXPECT_FALSE(g_hMsgDlg.IsOpen()) << "cleared when the run ends";
    }
}

TEST_F(MessageDialogsWindow, NoticeEndsWithOK) {
    CMsgDlg dialog(&m_ground, kWidth, kHeight, true, &m_app, "The lesson was saved.", CMsgDlg::kNotice, nullptr);
    const int code = RunModal(dialog, [&] {
        EXPECT_FALSE(Shown(dialog, 1054));
        EXPECT_FALSE(Shown(dialog, 1055));
        EXPECT_EQ(dialog.FindWindow(IDOK)->GetRect(), wxRect(122, 148, 56, 24));
        Click(dialog.FindWindow(IDOK));
    });
    EXPECT_EQ(code, IDOK);
}

TEST_F(MessageDialogsWindow, ProgressCompletedBeforeAnyTickDrawsAFullBar) {
    CMsgDlg dialog(&m_ground, kWidth, kHeight, true, &m_app, "Updating...", CMsgDlg::kProgress, nullptr);
    std::atomic<bool> posted{false};
    // The worker posts 300 as soon as the dialog is open, long before the first 800 ms tick.
    std::thread worker([&] {
        while (!g_hMsgDlg.IsOpen()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        posted = g_hMsgDlg.Post(CMsgDlg::kComplete);
    });
    const auto started = std::chrono::steady_clock::now();
    bool sawFullBar = false;
    dialog.CallAfter([&] {
        testsupport::RunEventsUntil([&] { return dialog.GetPercent() == 100; });
        // The bar runs across the whole progress rectangle.
        const platform::Bitmap picture = dialog.Compose();
        sawFullBar = picture.Pixel(12 + 1, 160) == platform::ColorRefToPixel(CMsgDlg::kColour) &&
                     picture.Pixel(288 - 1, 160) == platform::ColorRefToPixel(CMsgDlg::kColour);
    });
    EXPECT_EQ(dialog.ShowModal(), IDOK);
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_TRUE(sawFullBar);
    EXPECT_EQ(dialog.GetPercent(), 100);
    EXPECT_LT(std::chrono::steady_clock::now() - started, testsupport::WaitCeiling()) << "waited for the ticks";
}

TEST_F(MessageDialogsWindow, BarStopsAt95UntilCompletedAndLatePostsDoNothing) {
    CMsgDlg dialog(&m_ground, kWidth, kHeight, true, &m_app, "Downloading the new lesson files...",
                   CMsgDlg::kProgress, nullptr);
    std::thread worker;
    const int code = RunModal(dialog, [&] {
        // Ticks of timer 100, delivered at once rather than every 800 ms.
        for (int tick = 0; tick < 120; ++tick) dialog.Tick();
        EXPECT_EQ(dialog.GetPercent(), 95);
        testsupport::RunEventsFor(150);
        Shoot(dialog, "msgdlg-progress.png");
        const platform::Bitmap picture = dialog.Compose();
        const std::uint32_t bar = platform::ColorRefToPixel(CMsgDlg::kColour);
        EXPECT_EQ(picture.Pixel(12 + 277 * 95 / 100 - 2, 160), bar);
        EXPECT_EQ(picture.Pixel(12 + 277 * 95 / 100 + 2, 160), kGround);
        worker = std::thread([] { g_hMsgDlg.Post(CMsgDlg::kComplete); });
    });
    worker.join();
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(dialog.GetPercent(), 100);
    // The dialog has closed: a worker's late post goes nowhere.
    bool late = true;
    std::thread([&] { late = g_hMsgDlg.Post(CMsgDlg::kComplete); }).join();
    EXPECT_FALSE(late);
    testsupport::RunEventsFor(100);
}

// A key pressed as a learner does: without a window manager the keyboard follows the pointer.
void PressKey(wxWindow& over, int key) {
    const wxRect place = over.GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(place.x + place.width / 2, place.y + place.height / 2);
    testsupport::RunEventsFor(50);
    input.Char(key);
}

// The contrast of the text that a box of the screen shows, as captured from it.
double ScreenContrast(const wxRect& box) {
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(box.x, box.y, box.width, box.height));
    return shot ? testsupport::ReadText(*shot, 0, 0, shot->Width(), shot->Height()).contrast : 0.0;
}

// The text drawn in the prompt's place.
double PromptContrast(wxWindow& dialog) {
    const RECT& r = CServerDlg::kPromptRect;
    return ScreenContrast(wxRect(dialog.GetScreenPosition() + wxPoint(r.left, r.top),
                                 wxSize(r.right - r.left, r.bottom - r.top)));
}

// The field's text shows unselected, the caret at its end: dark on light, as readable as the
// text above it (the toolkit's selection is white on blue).
bool ShowsUnselected(wxTextCtrl& edit) {
    return testsupport::RunEventsUntil([&] {
        long from = 0, to = 0;
        edit.GetSelection(&from, &to);
        return from == to && edit.GetInsertionPoint() == edit.GetLastPosition();
    });
}

TEST_F(MessageDialogsWindow, ServerDialogTakesOnlyAServerItCanStore) {
    HBITMAP skin = m_app.GetSkin().GetBitmap(74);
    ASSERT_TRUE(skin);
    CServerDlg dialog(skin, skin->Width(), skin->Height(), true, &m_app, nullptr);
    dialog.m_strServerName = "127.0.0.1:41495";
    std::string checked;
    dialog.m_checkServer = [&](const CString& address) {
        checked = address.str();
        return CString(address == "long.example.org" ? "too long to keep" : "");
    };
    const int code = RunModal(dialog, [&] {
        auto* edit = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(1061));
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->GetValue(), "127.0.0.1:41495") << "pre-filled with the port";
        EXPECT_TRUE(ShowsUnselected(*edit));
        EXPECT_GE(ScreenContrast(edit->GetScreenRect().Deflate(4)), 4.5) << "the server's name";
        EXPECT_EQ(edit->GetRect(), wxRect(10, 120, 280, 32));
        EXPECT_EQ(dialog.FindWindow(IDOK)->GetPosition(), wxPoint(125, 156));
        EXPECT_EQ(dialog.FindWindow(IDCANCEL)->GetPosition(), wxPoint(200, 156));
        Shoot(dialog, "serverdlg.png");
        EXPECT_GE(PromptContrast(dialog), 4.5) << "the prompt";

        // Refused, with Return and with OK: the dialog stays and says why; nothing is taken.
        edit->SetValue(":::");
        PressKey(*edit, WXK_RETURN);
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog.Problem().IsEmpty(); }));
        EXPECT_NE(dialog.Problem().str().find("IPv6"), std::string::npos) << dialog.Problem().GetString();
        EXPECT_TRUE(dialog.IsShown());
        EXPECT_TRUE(checked.empty()) << "the caller's check sees only well-formed addresses";
        EXPECT_TRUE(ShowsUnselected(*edit)) << "the refused text, to correct";
        Shoot(dialog, "serverdlg-refused.png");
        EXPECT_GE(PromptContrast(dialog), 4.5) << "the refusal";

        edit->SetValue("localhost:0");
        Click(dialog.FindWindow(IDOK));
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog.Problem().str().find("port") != std::string::npos; }));
        EXPECT_TRUE(dialog.IsShown());

        edit->SetValue("long.example.org");
        PressKey(*edit, WXK_RETURN);
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog.Problem() == "too long to keep"; }));
        EXPECT_TRUE(dialog.IsShown());
        EXPECT_EQ(dialog.m_strServerName, "127.0.0.1:41495");

        // A good one is taken with Return.
        edit->SetValue(" 10.1.2.3:8080 ");
        PressKey(*edit, WXK_RETURN);
    });
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(dialog.m_strServerName, "10.1.2.3:8080");
    EXPECT_EQ(checked, "10.1.2.3:8080");
}

// Each text the server dialog shows in the prompt's place fits there whole at its font, in the
// dialog face the program reads from the bundle and in the one before start-up: the prompt with
// a status code, the refusal of each kind of malformed address, and the refusal of a server
// whose lesson address would be too long to store.
TEST_F(MessageDialogsWindow, ServerDialogTextsFitTheirPlace) {
    const CString prompt = CSkinTextDialog::BundleString(5004);
    ASSERT_FALSE(prompt.IsEmpty());
    std::vector<CString> texts{WithCode(prompt, 503)};
    const std::string label(63, 'a'), host = label + "." + label + "." + label + "." + label;
    for (const std::string& typed :
         {std::string(""), std::string("http://lessons.example.org/tips"), std::string("[2001:db8::1]:8080"),
          std::string("lessons.example.org:99999"), std::string(":8080"), host + ".b", host.substr(0, 200) + ".-b",
          std::string("lessons..example.org"), label + "a.org", std::string("lessons.example.org?x"),
          std::string("300.1.2.3")}) {
        const serveraddress::Parsed parsed = serveraddress::Parse(typed.c_str());
        EXPECT_FALSE(parsed.ok) << typed;
        texts.push_back(parsed.problem);
    }
    CZorvanSetting setting;
    CString tooLong;
    setting.StoredUrlWithServer(host.substr(0, 253).c_str(), &tooLong);
    texts.push_back(tooLong);
    const int room = CServerDlg::kPromptRect.bottom - CServerDlg::kPromptRect.top;
    const CString before = g_strDlgFont;
    for (const CString& face : {CSkinTextDialog::BundleString(5001), CString()}) {
        g_strDlgFont = face;
        SCOPED_TRACE(CSkinTextDialog::DialogFace().GetString());
        for (const CString& text : texts) {
            SCOPED_TRACE(text.GetString());
            EXPECT_FALSE(text.IsEmpty());
            EXPECT_LE(CServerDlg::TextHeight(text), room);
        }
    }
    g_strDlgFont = before;
}

TEST_F(MessageDialogsWindow, ServerDialogCancelCloseAndEscapeKeepTheName) {
    for (int how : {int(IDCANCEL), 1053, int(WXK_ESCAPE)}) {
        SCOPED_TRACE(how);
        CServerDlg dialog(&m_ground, kWidth, kHeight, true, &m_app, nullptr);
        dialog.m_strServerName = "lessons.example.org";
        const int code = RunModal(dialog, [&] {
            auto* edit = dynamic_cast<wxTextCtrl*>(dialog.FindWindow(1061));
            edit->SetValue("typed.but.dropped");
            if (how == WXK_ESCAPE)
                PressKey(*edit, WXK_ESCAPE);
            else
                Click(dialog.FindWindow(how));
        });
        EXPECT_EQ(code, IDCANCEL);
        EXPECT_EQ(dialog.m_strServerName, "lessons.example.org");
    }
}
