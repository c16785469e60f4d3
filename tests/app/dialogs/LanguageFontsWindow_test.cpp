// Window test: every font of the language option drawn by the toolkit with a
// sample in its code page (screenshot fonts.png); each row shows ink.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/LanguageOption.h"
#include "platform/CodePage.h"
#include "platform/gui/Font.h"
#include "platform/gui/Screen.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"

namespace {

// Builds a table of labels, fonts and sample bytes, paints it in one borderless window, then reads
// the screen back and counts dark pixels per row. Samples stay in the font's code page, as the
// program holds text, and become UTF-8 only while painting. Painting and checking use the same row
// geometry, so a row's index finds its band in both. The rows only point at fonts owned by the
// CLanguageOption, which has to outlive the painting.
struct Row {
    const char* name;
    const CFont* font;
    std::string sample;  // bytes in the font's code page
};

wxString Shown(const Row& row) {
    // The code page follows the font's own charset, so a sample encoded for a different charset
    // would come out as the wrong characters.
    const UINT codePage = platform::CodePageOfCharSet(row.font->LogFont().lfCharSet);
    return wxString::FromUTF8(platform::CodePageToUtf8(codePage, row.sample).str());
}

std::string InCodePage(BYTE charSet, const char* utf8) {
    return platform::Utf8ToCodePage(platform::CodePageOfCharSet(charSet), utf8).str();
}

}  // namespace

TEST(LanguageFontsWindow, EveryFontWithASample) {
    // Without the variable the test skips before the toolkit starts, so an ordinary run needs no
    // display.
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    for (const char* file : CLanguageOption::kPhoneticFontFiles)
        ASSERT_TRUE(platform::AddPrivateFont((testsupport::SourcePath("data/fonts/") + file).c_str()));
    CLanguageOption option;
    option.LoadPhonemeFont();
    option.LoadSentenceFont();
    const std::string kk = "'hGlo";           // hello: stress, h, e, l, o
    const std::string dj = "}hel\x5A";         // the same in DJ codes
    // A hex escape ends at the first character that is no hex digit, here the space and the o, so
    // the bytes are n, 2, space, h, * and o.
    const std::string pinyin = "n\x32 h\x2Ao";  // ni3 hao3
    std::vector<Row> rows;
    auto add = [&](const char* name, CFont* font, std::string sample) { rows.push_back({name, font, std::move(sample)}); };
    add("KK", option.GetPhonemeFontEN(), kk);
    add("KK bold", option.GetPhonemeDlgFontEN(), kk);
    add("BPMF", option.GetPhonemeFontZH(), InCodePage(136, "ㄋㄧˇ ㄏㄠˇ"));
    add("BPMF bold", option.GetPhonemeDlgFontZH(), InCodePage(136, "ㄋㄧˇ ㄏㄠˇ"));
    add("English sentence", option.GetSetenceFontEN(), "Hello, how are you?");
    add("Big5 sentence", option.GetSetenceFontZH(), InCodePage(136, "你好，謝謝你。"));
    add("English dialog", option.GetSetenceDlgFontEN(), "Hello, how are you?");
    add("Big5 dialog", option.GetSetenceDlgFontZH(), InCodePage(136, "你好，謝謝你。"));
    add("Japanese sentence", option.GetSetenceFontJP(), InCodePage(128, "こんにちは、カタカナ。"));
    add("Japanese dialog", option.GetSetenceDlgFontJP(), InCodePage(128, "こんにちは、カタカナ。"));
    add("Japanese phonemes", option.GetPhonemeFontJP(), "konnichiwa");
    // The getters choose by the settings at the moment of the call. The rows above already hold
    // their KK, BPMF and Big5 fonts; the ones below get DJ, Pinyin and GB.
    option.m_nEnPhonemeSystem = CLanguageOption::DISPLAY_DJ;
    option.m_nZhPhonemeSystem = CLanguageOption::DISPLAY_PINYIN;
    option.m_nZhScript = CLanguageOption::SCRIPT_SIMPLIFIED;
    add("DJ", option.GetPhonemeFontEN(), dj);
    add("DJ bold", option.GetPhonemeDlgFontEN(), dj);
    add("Pinyin", option.GetPhonemeFontZH(), pinyin);
    add("Pinyin bold", option.GetPhonemeDlgFontZH(), pinyin);
    add("GB sentence", option.GetSetenceFontZH(), InCodePage(134, "你好，谢谢你。"));
    add("GB dialog", option.GetSetenceDlgFontZH(), InCodePage(134, "你好，谢谢你。"));

    constexpr int kRowHeight = 26, kSampleX = 170, kWidth = 480;
    // The 17 rows give 26 * 17 + 8 = 450 pixels, which leaves 4 above the first row and 4 below
    // the last.
    const int height = kRowHeight * static_cast<int>(rows.size()) + 8;
    // At the origin and without a border, panel coordinates equal screen coordinates, which the
    // capture below relies on.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "fonts", wxPoint(0, 0), wxSize(kWidth, height), wxBORDER_NONE);
    auto* panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(kWidth, height));
    bool painted = false;
    panel->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
        wxPaintDC dc(panel);
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetTextForeground(*wxBLACK);
        for (size_t i = 0; i < rows.size(); ++i) {
            const int y = 4 + kRowHeight * static_cast<int>(i);
            dc.SetFont(wxFontInfo(9).FaceName("DejaVu Sans"));
            dc.DrawText(rows[i].name, 6, y + 4);
            dc.SetFont(rows[i].font->GetWxFont());
            dc.DrawText(Shown(rows[i]), kSampleX, y);
        }
        painted = true;
    });
    frame->Show();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return painted; }));
    // The flag is set inside the handler, before its paint context is gone, so events run a little
    // longer to let the picture reach the screen.
    testsupport::RunEventsFor(200);
    std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(0, 0, kWidth, height));
    ASSERT_TRUE(shot);
    EXPECT_TRUE(platform::SavePng(*shot, testsupport::ScreenshotPath("fonts.png").c_str()));
    for (size_t i = 0; i < rows.size(); ++i) {
        int ink = 0;
        const int top = 4 + kRowHeight * static_cast<int>(i);
        // Counting starts at kSampleX, past the start of the labels. Row 2, for example, covers y
        // 56 to 81. One colour channel is enough because the text is black on white.
        for (int y = top; y < top + kRowHeight && y < height; ++y)
            for (int x = kSampleX; x < kWidth; ++x) ink += (shot->Pixel(x, y) & 0xFF) < 128;
        EXPECT_GT(ink, 20) << rows[i].name;
    }
    // Destroying a top-level window is deferred, so events run once more while the locals captured
    // by the paint handler still exist.
    frame->Destroy();
    testsupport::RunEventsFor(50);
}
