// The pronunciation tips dialog under a private X server: the page it asks
// the lesson server for, by display value, tone and kana (as the server
// recorded the request), the page shown in its web view (tips-pinyin.png),
// the close button, the symbol an English lesson draws on the skin beside the
// page, the demo server's tips page (tips-demo.png) and the note in place of a
// missing page (tips-missing.png).
#include "app/dialogs/PronAnalysis.h"

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/dialogs/LanguageOption.h"
#include "app/dialogs/PronTips.h"
#include "platform/MessageBox.h"
#include "tests/app/dialogs/SkinnedDialogFixture.h"
#include "platform/gui/Screen.h"
#include "platform/gui/WebBrowser.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TextContrast.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

constexpr const char* kTipsFolder = "/KeloAPSettings/PronunciationTips/";

class PronAnalysisWindow : public SkinnedDialogFixture {
protected:
    void SetUp() override {
        SkinnedDialogFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(m_server.Start());
        m_serverName = ("127.0.0.1:" + std::to_string(m_server.Port())).c_str();
    }
    void TearDown() override {
        m_server.Stop();
        SkinnedDialogFixture::TearDown();
    }
    // A tips dialog for a sound, on the skin's image 45.
    std::unique_ptr<CPronAnalysis> MakeDialog(int l2Type, char phoneme, char tone, const char* kana) {
        CVamloSkin& skin = m_app.GetSkin();
        auto dialog = std::make_unique<CPronAnalysis>(skin.GetBitmap(45), skin.GetWidth(45), skin.GetHeight(45), true,
                                                      &m_app, true, 0, 0, phoneme, tone, &m_vowel, nullptr, l2Type,
                                                      0, &m_option, kana);
        dialog->m_strServer = m_serverName;
        dialog->m_strLangCode = "enUS";
        dialog->m_nLangType = 3;
        return dialog;
    }
    // Runs the dialog; script runs once it is on screen and its page has loaded.
    int Run(CPronAnalysis& dialog, std::function<void()> script) {
        dialog.CallAfter([&dialog, script] {
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog.IsShownOnScreen(); }));
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog.Browser().IsLoaded(); }));
            script();
        });
        return dialog.ShowModal();
    }
    std::string LastTarget() const {
        const auto requests = m_server.Requests();
        return requests.empty() ? std::string() : requests.back().target;
    }

    lessonserver::LessonServer m_server;
    CString m_serverName;
    CLanguageOption m_option;
    int m_vowel = 1;
};

// Pixels of a rectangle where the composed dialog differs from its skin.
int ChangedPixels(const platform::Bitmap& composed, const platform::Bitmap& skin, const RECT& r) {
    int changed = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) changed += (composed.Pixel(x, y) & 0xFFFFFF) != (skin.Pixel(x, y) & 0xFFFFFF);
    return changed;
}

}  // namespace

TEST_F(PronAnalysisWindow, AsksTheServerForTheSoundsPage) {
    struct Case {
        const char* what;
        int l2Type;
        int display;  // the option's display of the lesson's language
        char phoneme;
        char tone;
        const char* kana;
        const char* path;
    };
    const Case cases[] = {
        {"Pinyin with tone 3", 2, CLanguageOption::DISPLAY_PINYIN, 'a', '3', nullptr, "PINYIN/enUS/97-3.htm"},
        {"Pinyin without tone", 2, CLanguageOption::DISPLAY_PINYIN, 'a', 9, nullptr, "PINYIN/enUS/97.htm"},
        {"BPMF with tone 2", 1, CLanguageOption::DISPLAY_BPMF, 'b', '2', nullptr, "BPMF/enUS/98-2.htm"},
        {"DJ", 0, CLanguageOption::DISPLAY_DJ, 'e', 9, nullptr, "DJ/enUS/101.htm"},
        {"KK above 127", 0, CLanguageOption::DISPLAY_KK, char(0xE6), 9, nullptr, "KK/enUS/-26.htm"},
        {"Japanese word", 3, CLanguageOption::DISPLAY_ROMAJI, 'w', 9, "82CDw", "QJP/enUS/82CDw.htm"},
    };
    const std::string page =
        "<html><body style='font:16px sans-serif'><h3>Tone 3 of <b>a</b></h3>"
        "<p>Start low, dip, then rise.</p></body></html>";
    lessonserver::Reply reply;
    reply.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    reply.body = page;
    for (const Case& c : cases) m_server.SetRoute(std::string(kTipsFolder) + c.path, reply);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_option.m_nEnPhonemeSystem = c.l2Type == 0 ? c.display : CLanguageOption::DISPLAY_KK;
        m_option.m_nZhPhonemeSystem = c.l2Type == 1 || c.l2Type == 2 ? c.display : CLanguageOption::DISPLAY_BPMF;
        m_option.m_nJpPhonemeSystem = c.l2Type == 3 ? c.display : CLanguageOption::DISPLAY_ROMAJI;
        auto dialog = MakeDialog(c.l2Type, c.phoneme, c.tone, c.kana);
        const bool first = &c == &cases[0];
        const int result = Run(*dialog, [&] {
            EXPECT_EQ(LastTarget(), std::string(kTipsFolder) + c.path);
            const std::string shown = dialog->Browser().GetLocationURL().GetString();
            EXPECT_EQ(shown, "http://" + std::string(m_serverName.GetString()) + kTipsFolder + c.path);
            if (first) {
                // The first web view of the process paints a while after its load: wait for the text.
                const wxRect page = dialog->Browser().Window()->GetScreenRect();
                EXPECT_TRUE(testsupport::RunEventsUntil([&] {
                    std::unique_ptr<platform::Bitmap> shot(
                        platform::CaptureScreen(page.x, page.y, page.width, page.height));
                    return shot && testsupport::ReadText(*shot, 0, 0, shot->Width(), shot->Height()).contrast > 4.5;
                }));
                Shoot(*dialog, "tips-pinyin.png");
            }
            Click(dialog->FindWindow(CPronAnalysis::kClose));
        });
        EXPECT_EQ(result, IDOK);
    }
    EXPECT_EQ(m_server.Requests().size(), std::size(cases));
}

TEST_F(PronAnalysisWindow, OnlyAnEnglishLessonDrawsTheSymbolTwice) {
    // Pages the server lacks load as its "not found" page.
    for (int l2Type : {0, 2, 3}) {
        SCOPED_TRACE(l2Type);
        auto dialog = MakeDialog(l2Type, 'e', 9, nullptr);
        Run(*dialog, [&] {
            const platform::Bitmap composed = dialog->Compose();
            const platform::Bitmap* plain = m_app.GetSkin().GetBitmap(45);
            ASSERT_TRUE(plain);
            const RECT first = prontips::FirstSymbolRect(), second = prontips::SecondSymbolRect(3);
            if (l2Type == 0) {
                EXPECT_GT(ChangedPixels(composed, *plain, first), 10);
                EXPECT_GT(ChangedPixels(composed, *plain, second), 10);
            } else {
                EXPECT_EQ(ChangedPixels(composed, *plain, first), 0);
                EXPECT_EQ(ChangedPixels(composed, *plain, second), 0);
            }
            EXPECT_FALSE(dialog->FindWindow(CPronAnalysis::kPractice)->IsShown()) << "no practice clip";
            dialog->EndModal(IDOK);
        });
    }
}

// The symbol an English lesson draws lies beside the page, not under it: the web view that the
// skin places (item 84) leaves both symbol places free, and the symbol's ink shows on the screen.
TEST_F(PronAnalysisWindow, TheSymbolIsNotUnderThePage) {
    m_option.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_DJ;
    auto dialog = MakeDialog(0, 'd', 9, nullptr);
    Run(*dialog, [&] {
        const wxRect page = dialog->Browser().Window()->GetRect();
        EXPECT_GT(page.width, 250);
        EXPECT_GT(page.height, 200);
        for (int language : {1, 3, 4, 5}) {
            for (const RECT& r : {prontips::FirstSymbolRect(), prontips::SecondSymbolRect(language)}) {
                const wxRect symbol(r.left, r.top, r.right - r.left, r.bottom - r.top);
                EXPECT_FALSE(page.Intersects(symbol)) << "language " << language << " symbol at " << r.left << ","
                                                      << r.top;
            }
        }
        testsupport::RunEventsFor(150);
        const wxPoint origin = dialog->GetScreenPosition();
        const RECT r = prontips::FirstSymbolRect();
        std::unique_ptr<platform::Bitmap> shot(
            platform::CaptureScreen(origin.x + r.left, origin.y + r.top, r.right - r.left, r.bottom - r.top));
        ASSERT_TRUE(shot);
        EXPECT_GE(testsupport::ReadText(*shot, 0, 0, shot->Width(), shot->Height()).contrast, 4.5)
            << "the symbol shows on the screen";
        dialog->EndModal(IDOK);
    });
}

// The demo's lesson server has the page of a demo lesson's sound: its symbol and example words.
TEST_F(PronAnalysisWindow, ShowsTheDemoServersTipsPage) {
    lessonserver::LessonServer demo;
    ASSERT_TRUE(demo.ServeFolder(testsupport::DemoDir()));
    ASSERT_TRUE(demo.Start());
    m_option.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_DJ;
    auto dialog = MakeDialog(0, 'd', 9, nullptr);  // the d of "good" in lesson 1
    dialog->m_strServer = ("127.0.0.1:" + std::to_string(demo.Port())).c_str();
    Run(*dialog, [&] {
        EXPECT_EQ(dialog->Browser().ShownNote(), "") << "the page itself shows";
        std::string text;
        bool read = false;
        dialog->Browser().Window()->ReadDocument([&](const platform::WebDocument& document) {
            text = document.utf8;
            read = true;
        });
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return read; }));
        EXPECT_NE(text.find("The English sound d"), std::string::npos) << text;
        EXPECT_NE(text.find("<b>good</b>"), std::string::npos) << "the lesson's own word first: " << text;
        Shoot(*dialog, "tips-demo.png");
        dialog->EndModal(IDOK);
    });
    demo.Stop();
}

// A sound the server has no page for, and a server that does not answer: a note says so in
// place of the server's or the browser's error page.
TEST_F(PronAnalysisWindow, AMissingPageSaysTheServerHasNoTips) {
    m_option.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_KK;
    for (bool serverDown : {false, true}) {
        SCOPED_TRACE(serverDown);
        if (serverDown) m_server.Stop();
        auto dialog = MakeDialog(0, 'e', 9, nullptr);
        Run(*dialog, [&] {
            const std::string note = dialog->Browser().ShownNote();
            if (serverDown)
                EXPECT_NE(note.find("The lesson server " + std::string(m_serverName.GetString()) + " did not answer"),
                          std::string::npos)
                    << note;
            else
                EXPECT_EQ(note, "The lesson server has no tips for this sound.");
            // The note's page replaces what came: its ground fills the page area.
            const wxRect page = dialog->Browser().Window()->GetScreenRect();
            ASSERT_TRUE(testsupport::RunEventsUntil([&] {
                std::unique_ptr<platform::Bitmap> shot(
                    platform::CaptureScreen(page.x, page.y, page.width, page.height));
                return shot && (testsupport::ReadText(*shot, 0, 0, shot->Width(), shot->Height()).ground & 0xFFFFFF) ==
                                   0xF4F7FB;
            }));
            if (!serverDown) Shoot(*dialog, "tips-missing.png");
            dialog->EndModal(IDOK);
        });
    }
}

TEST(TipsBrowser, OpensOnlyWebAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8123/KeloAPSettings/PronunciationTips/KK/enUS/101.htm", true},
        {"HTTPS://example.org/tips.htm", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/tips.htm", false},
        {"", false},
    };
    for (auto [address, allowed] : cases) EXPECT_EQ(CTipsBrowser::MayOpen(address), allowed) << address;
}

// Escape and Return close the tips dialog also once its page has the keyboard (a click in the
// page gives it; without a window manager the keyboard follows the pointer).
TEST_F(PronAnalysisWindow, EscapeAndReturnCloseItFromThePage) {
    lessonserver::LessonServer demo;
    ASSERT_TRUE(demo.ServeFolder(testsupport::DemoDir()));
    ASSERT_TRUE(demo.Start());
    for (const int key : {int(WXK_ESCAPE), int(WXK_RETURN)}) {
        SCOPED_TRACE(key == WXK_ESCAPE ? "Escape" : "Return");
        auto dialog = MakeDialog(0, 'd', 9, nullptr);
        dialog->m_strServer = ("127.0.0.1:" + std::to_string(demo.Port())).c_str();
        bool closed = false;
        const int end = Run(*dialog, [&] {
            const wxRect page = dialog->Browser().Window()->GetScreenRect();
            wxUIActionSimulator input;
            input.MouseMove(page.x + page.width / 2, page.y + page.height / 2);
            testsupport::RunEventsFor(80);
            input.MouseClick();
            testsupport::RunEventsFor(300);
            input.Char(key);
            closed = testsupport::RunEventsUntil([&] { return !dialog->IsModal(); }, 3000);
            if (!closed) dialog->EndModal(IDCANCEL);
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(end, IDOK) << "closed as its close button does";
    }
    demo.Stop();
}
