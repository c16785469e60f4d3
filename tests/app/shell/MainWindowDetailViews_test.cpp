// The four detail views as a learner meets them: after a graded attempt on a
// demo lesson's teacher, the Pronunciation, Pitch, Intensity and Timing
// buttons each open their view over the main window. Read on the captured
// screen: every text of the view's visible rows and its score stands out from
// the ground actually drawn behind it by 4.5:1 or more; the score is whole
// inside the dialog; the bars' colours are the legend's; the Pitch view's
// panels show the teacher's and the learner's pitch curves; every comment
// stands whole in its column; the syllables and sounds of an English lesson
// are drawn in the phonetic font, as symbols, not as its letter codes. Screenshots
// view-<name>-<screen class>[-mandarin].png (the main window with the view).
// Escape and Return, pressed as keys, close each view, the Overall view and About.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <memory>
#include <string>

#include "app/dialogs/DimensionDlgs.h"
#include "app/dialogs/PronDlg.h"
#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TextContrast.h"

namespace {

using mainwindowtest::MainWindow;
using mainwindowtest::LayEngineData;
using testsupport::ReadText;

// The demo lessons' teachers, as the lesson server serves them.
struct DemoLesson {
    const char* what;
    const char* teacher;                       // under the built demo folder
    const analysisfixture::Language* language;  // of the synthesised learner
    const char* learner;                       // what the learner says (UTF-8)
    const char* suffix;                        // of the screenshots
};

class DetailViews : public MainWindow {
protected:
    // The phonetic fonts that start-up adds from the program's folder.
    static void SetUpTestSuite() {
        for (const char* file : CLanguageOption::kPhoneticFontFiles)
            ASSERT_TRUE(platform::AddPrivateFont((testsupport::SourcePath("data/fonts/") + file).c_str())) << file;
    }
    // A program folder with the shipped models and the lesson's dictionary whole; the other
    // dictionaries (loaded, never used here) are their first records, as in EngineDataFolder.
    std::string LessonDataFolder(const DemoLesson& lesson) {
        if (lesson.language != &analysisfixture::kMandarin) return EngineDataFolder("engine");
        const std::string data = folder.file("mandarin") + "/";
        LayEngineData(data, "QCP_Dictory.txt");
        std::filesystem::create_symlink(testsupport::SourcePath("data/QCP_Dictory.txt"),
                                        data + "QCP_Dictory.txt");
        return data;
    }
    // The lesson's teacher opened and a synthesised learner recorded and graded.
    void GradedDemoAttempt(CZorvanDlg& dialog, const DemoLesson& lesson) {
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog.IsEngineDataLoaded(); }));
        ASSERT_EQ(dialog.OpenTeacher(CString((testsupport::DemoDir() + "/" + lesson.teacher).c_str())), 1);
        const std::vector<short>& speech = analysisfixture::Speech(*lesson.language, lesson.learner, 140);
        fake().SetCaptureSource(performertest::ScaledBytes(speech, 1.0));
        Press(dialog, CZorvanDlg::IDC_RECORD);
        for (std::size_t done = 0; done < speech.size() * 2; done += 4096) {
            ASSERT_TRUE(fake().WaitForCaptureRoom());
            fake().Deliver(4096);
        }
        Press(dialog, CZorvanDlg::IDC_STOP);
        ASSERT_EQ(dialog.m_objStudentPerformer.GetScored(), 1) << (boxes.empty() ? "" : boxes.back());
    }
    COLORREF SkinColour(BYTE item) {
        COLORREF colour = 0;
        skin.GetItemColor(item, &colour);
        return colour;
    }
    void ExpectViewsRead(const DemoLesson& lesson);
};

// Pixels of a colour in a box of a picture.
int CountColour(const platform::Bitmap& picture, int left, int top, int right, int bottom, COLORREF colour) {
    const std::uint32_t wanted = platform::ColorRefToPixel(colour);
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, picture.Height()); ++y)
        for (int x = std::max(left, 0); x < std::min(right, picture.Width()); ++x)
            n += (picture.Pixel(x, y) | 0xFF000000u) == wanted;
    return n;
}

// How many pixels of a box of the screen differ from the text drawn in a font on the box's ground,
// as ink (at least 2:1 against the ground) or not: the row's band may shade the ground a little.
int PixelsUnlike(const platform::Bitmap& shot, int left, int top, const DrawnText& t, const LOGFONT& font,
                 std::uint32_t ground) {
    const int width = t.rect.right - t.rect.left, height = t.rect.bottom - t.rect.top;
    platform::Bitmap drawn(width, height, ground);
    platform::RasterPainter painter(drawn);
    RECT box{0, 0, width, height};
    painter.DrawText(t.text.GetString(), box, t.format, font, t.colour);
    int unlike = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            unlike += (testsupport::ContrastRatio(shot.Pixel(left + x, top + y) | 0xFF000000u, ground) >= 2.0) !=
                      (testsupport::ContrastRatio(drawn.Pixel(x, y) | 0xFF000000u, ground) >= 2.0);
    return unlike;
}

// Each text of the visible rows and the score read at 4.5:1 on the screen; the score whole; each
// comment whole in its column. With a phonetic font, the phoneme texts (selector 1) on the screen
// are that font's drawing of them, unlike the same codes in the default face.
// Returns the number of comments read.
int ExpectListReads(const CResultListDlg& view, const platform::Bitmap& shot, const wxPoint& at,
                    const LOGFONT* phonetic) {
    const CResultListDlg::Layout& layout = view.GetLayout();
    const int firstTop = view.GetScrollPos() * layout.rowHeightPixels;
    int read = 0, comments = 0, symbols = 0;
    for (const CResultListDlg::RowText& t : view.GetDrawnTexts()) {
        if (t.text.text.IsEmpty()) continue;
        const int top = layout.view.top + t.text.rect.top - firstTop;
        if (top < layout.view.top || top >= layout.view.bottom) continue;
        // The word column of the pronunciation rows ends where its replay buttons begin.
        const bool word = t.text.rect.left == 3;
        const int right = word && dynamic_cast<const CPronDlg*>(&view) ? 111 : t.text.rect.right;
        const int bottom = std::min<int>(layout.view.top + t.text.rect.bottom - firstTop, layout.view.bottom);
        const testsupport::TextReading r =
            ReadText(shot, at.x + layout.view.left + t.text.rect.left, at.y + top, at.x + layout.view.left + right,
                     at.y + bottom);
        EXPECT_GE(r.contrast, 4.5) << "row " << t.row << " \"" << t.text.text.str() << "\": ink " << std::hex
                                   << r.ink << " on " << r.ground;
        ++read;
        if (t.text.selector == 3) {
            // Clipped, a comment's ink would run up to its column's edge.
            EXPECT_LE(t.text.rect.right, layout.view.right - layout.view.left) << "the column ends in the view";
            EXPECT_LT(r.inkRight, at.x + layout.view.left + t.text.rect.right - 1)
                << "row " << t.row << " \"" << t.text.text.str() << "\" is cut at its right edge";
            ++comments;
        }
        const bool wholeRow = top + t.text.rect.bottom - t.text.rect.top <= layout.view.bottom;
        // (A weak sound of the pronunciation rows stands on a button of its own.)
        const bool onButton = dynamic_cast<const CPronDlg*>(&view) && t.text.colour != result::kDark;
        if (phonetic && t.text.selector == 1 && wholeRow && !onButton) {
            const int x = at.x + layout.view.left + t.text.rect.left, y = at.y + top;
            const int unlikeSymbols = PixelsUnlike(shot, x, y, t.text, *phonetic, r.ground);
            LOGFONT plain = *phonetic;  // the same codes in the default face
            plain.lfFaceName[0] = '\0';
            const int unlikeCodes = PixelsUnlike(shot, x, y, t.text, plain, r.ground);
            if (unlikeSymbols == unlikeCodes) continue;  // codes that look like their symbols
            EXPECT_LT(unlikeSymbols * 4, unlikeCodes)
                << "row " << t.row << " \"" << t.text.text.str() << "\" shows its letter codes";
            ++symbols;
        }
    }
    EXPECT_GT(read, 3) << "the visible rows hold texts";
    if (phonetic) {
        EXPECT_GT(symbols, 2) << "phoneme texts whose symbols differ from their codes";
    }
    const RECT& s = layout.scoreRect;
    const testsupport::TextReading score = ReadText(shot, at.x + s.left, at.y + s.top, at.x + s.right, at.y + s.bottom);
    EXPECT_GE(score.contrast, 4.5) << "the score: ink " << std::hex << score.ink << " on " << score.ground;
    // The score's digits (21 pixels high in their font) stand whole inside the dialog.
    const wxSize client = view.GetClientSize();
    EXPECT_LE(s.bottom, client.y) << "the score's box ends inside the dialog";
    EXPECT_GE(score.InkHeight(), 12) << "the score's digits are whole, not cut";
    EXPECT_LT(score.inkBottom, at.y + client.y - 1);
    return comments;
}

void DetailViews::ExpectViewsRead(const DemoLesson& lesson) {
    CZorvanDlg* dialog = NewDialog(LessonDataFolder(lesson));
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    ASSERT_NO_FATAL_FAILURE(GradedDemoAttempt(*dialog, lesson));
    const UINT screenClass = CVCComm().GetKeloScreenResolution();
    const struct {
        int button;
        const char* name;
        bool bars;
        bool sounds;  // a column of sounds or syllables
    } views[] = {{CZorvanDlg::IDC_PRON, "pronunciation", false, true},
                 {CZorvanDlg::IDC_PITCH, "pitch", false, true},
                 {CZorvanDlg::IDC_INTENSITY, "intensity", true, false},
                 {CZorvanDlg::IDC_TIMING, "timing", true, true}};
    int comments = 0;
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        bool shown = false;
        dialog->m_onResultDialogShown = [&](wxDialog& result) {
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return result.IsShownOnScreen(); }));
            testsupport::RunEventsFor(200);  // painted
            shown = true;
            auto* view = dynamic_cast<CResultListDlg*>(&result);
            ASSERT_NE(view, nullptr);
            // The main window with the view over it, as the learner sees both.
            const wxRect window = dialog->GetScreenRect();
            std::unique_ptr<platform::Bitmap> shot(
                platform::CaptureScreen(window.x, window.y, window.width, window.height));
            ASSERT_TRUE(shot);
            const std::string file = testsupport::ScreenshotPath(std::string("view-") + v.name + "-" + std::to_string(screenClass) +
                                                                   lesson.suffix + ".png");
            EXPECT_TRUE(platform::SavePng(*shot, file.c_str())) << file;
            const wxPoint at = result.GetScreenPosition() - window.GetTopLeft();
            const LOGFONT phonetic = dialog->m_objLanguageOption.GetPhonemeDlgFontEN()->LogFont();
            comments += ExpectListReads(*view, *shot, at,
                                        v.sounds && lesson.language == &analysisfixture::kEnglish ? &phonetic
                                                                                                  : nullptr);

            const wxSize size = result.GetSize();
            if (v.bars) {
                // Both bars are drawn in the colours the legend above the list gives them.
                const CResultListDlg::Layout& layout = view->GetLayout();
                for (COLORREF colour : {g_objResultDrawing.timeTeacher, g_objResultDrawing.timeLearner}) {
                    EXPECT_GT(CountColour(*shot, at.x, at.y, at.x + size.x, at.y + layout.view.top, colour), 50)
                        << std::hex << colour << " in the legend";
                    EXPECT_GT(CountColour(*shot, at.x + layout.view.left, at.y + layout.view.top,
                                          at.x + layout.view.right, at.y + layout.view.bottom, colour),
                              20)
                        << std::hex << colour << " in the bars";
                }
            }
            if (v.button == CZorvanDlg::IDC_PITCH) {
                // The panels show both pitch curves, each in its recording's wave colour.
                const CZorvanDlg::BarView* bars = dialog->GetBarView();
                ASSERT_NE(bars, nullptr);
                for (const auto& [rect, colour] : {std::pair{bars->teacherRect, SkinColour(59)},
                                                   std::pair{bars->learnerRect, SkinColour(62)}}) {
                    EXPECT_GT(CountColour(*shot, rect.left, rect.top, rect.right, rect.bottom, colour), 100)
                        << std::hex << colour << " in the wave area at " << std::dec << rect.left << ","
                        << rect.top;
                }
            }
            result.EndModal(IDOK);
        };
        Press(*dialog, v.button);
        EXPECT_TRUE(shown);
    }
    EXPECT_GT(comments, 0) << "the attempt's weak items are explained";
    dialog->m_onResultDialogShown = nullptr;
    Close(dialog);
}

// Presses a key on a shown modal dialog as a learner does: the pointer rests on it (without a
// window manager the keyboard follows the pointer) and the key goes through the window system.
// True when the dialog ended; one that stays is ended here, so the test goes on.
bool ClosesWithKey(wxDialog& shown, int key) {
    const wxRect place = shown.GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(place.x + place.width / 2, place.y + place.height / 2);
    testsupport::RunEventsFor(80);
    input.Char(key);
    if (testsupport::RunEventsUntil([&] { return !shown.IsModal(); }, 3000)) return true;
    shown.EndModal(IDOK);
    return false;
}

TEST_F(DetailViews, EscapeAndReturnCloseEveryViewAndAbout) {
    CZorvanDlg* dialog = NewDialog(EngineDataFolder("engine"));
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    ASSERT_NO_FATAL_FAILURE(GradedDemoAttempt(
        *dialog, {"English", "lesson1/s1.owv", &analysisfixture::kEnglish, "Good morning, how are you today?", ""}));
    const struct {
        const char* what;
        int button;  // on the main window; 0: About, from the Help menu
    } views[] = {{"pronunciation", CZorvanDlg::IDC_PRON}, {"pitch", CZorvanDlg::IDC_PITCH},
                 {"intensity", CZorvanDlg::IDC_INTENSITY}, {"timing", CZorvanDlg::IDC_TIMING},
                 {"overall", CZorvanDlg::IDC_ALL},         {"About", 0}};
    dialog->m_chooseMenuCommand = [](const platform::Menu&) { return int(CZorvanDlg::ID_MENU_ABOUT); };
    for (const auto& v : views) {
        for (const auto& [key, name] : {std::pair{int(WXK_ESCAPE), "Escape"}, std::pair{int(WXK_RETURN), "Return"}}) {
            SCOPED_TRACE(std::string(v.what) + ", " + name);
            bool shown = false, closed = false;
            const auto onShown = [&](wxDialog& result) {
                ASSERT_TRUE(testsupport::RunEventsUntil([&] { return result.IsShownOnScreen(); }));
                shown = true;
                closed = ClosesWithKey(result, key);
            };
            dialog->m_onResultDialogShown = onShown;
            dialog->m_onDialogShown = onShown;
            Press(*dialog, v.button ? v.button : CZorvanDlg::IDC_HELP);
            EXPECT_TRUE(shown);
            EXPECT_TRUE(closed) << name << " closes it";
            EXPECT_TRUE(dialog->IsShown()) << "the main window stays";
        }
    }
    dialog->m_onResultDialogShown = nullptr;
    dialog->m_onDialogShown = nullptr;
    Close(dialog);
}

TEST_F(DetailViews, ReadAfterAnEnglishAttempt) {
    ExpectViewsRead({"English", "lesson1/s1.owv", &analysisfixture::kEnglish, "Good morning, how are you today?", ""});
}

TEST_F(DetailViews, ReadAfterAMandarinAttempt) {
    ExpectViewsRead({"Mandarin", "lesson3/s1.owv", &analysisfixture::kMandarin, "我是學生", "-mandarin"});
}

}  // namespace
