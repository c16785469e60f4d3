// Window tests of the pitch, timing and intensity dialogs and of the
// word-and-phoneme view (under tools/xvfb-test.sh). Screenshots
// result-pitch.png, result-timing.png, result-intensity.png, wordnphoneme.png.
#include <gtest/gtest.h>
#include <wx/scrolbar.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "app/dialogs/DimensionDlgs.h"
#include "app/dialogs/PronDlg.h"
#include "app/dialogs/WordnPhoneme.h"
#include "platform/gui/Font.h"
#include "tests/app/dialogs/ResultFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TextContrast.h"

using namespace resultfixture;

namespace {

// Each dialog test builds words with hand-set grades, turns them into an alignment and opens a
// result dialog on it, so the expected rows follow from the numbers in the test. The dialog reads
// the alignment and score through pointers and draws into a work raster, so these are declared
// before it and outlive it. The checks run as a script inside the modal loop, once the dialog is
// on screen: row texts are looked up by the x of their column, bars are measured by counting
// pixels of one exact colour. The phoneme view is shown without a modal loop, and the last test
// opens no window but draws comments straight onto small rasters.
class ResultRowsWindow : public ResultWindow {};

// A word of the given syllable grades, one phoneme per syllable.
Word Syllables(const char* text, const char* phonemes, std::vector<int> grades) {
    Word w;
    w.text = text;
    w.phonemes = phonemes;
    // A fresh Word already holds one syllable start and one stress digit. Without clearing both,
    // three grades would give four starts and four digits.
    w.syllables.clear();
    w.stress.clear();
    for (size_t i = 0; i < grades.size(); ++i) {
        // Syllable i starts at phoneme i, so "bAn" with three grades gets the starts 0, 1 and 2.
        // With fewer grades than phonemes, the starts stop early: "dAg" with one grade has the
        // single start 0. Give at least as many phonemes as grades.
        w.syllables.push_back(DWORD(i));
        w.stress += '0';
    }
    // Moved only after the loop, which still needs the size of grades.
    w.syllable = std::move(grades);
    return w;
}

// Pixels of a colour in a rectangle of the work raster.
int CountColour(const platform::Bitmap& work, const RECT& r, COLORREF colour) {
    // The right and bottom edges are exclusive, and only exact matches count, so a blended edge
    // pixel adds nothing. Each match adds 1 to n.
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += work.Pixel(x, y) == platform::ColorRefToPixel(colour);
    return n;
}

}  // namespace

TEST_F(ResultRowsWindow, PitchBandsMarkersAndComments) {
    // The grades sit on both sides of the colour limits: 59 is red, 60 and 70 are orange, 71 is
    // dark.
    Word first = Syllables("banana", "bAn", {60, 70, 71});
    Word second = Syllables("cat", "kAt", {59, 20, 10});
    second.remark = {23, 3, 22};
    first.remark = {5, 0, 0};
    Word unheard = Syllables("dog", "dAg", {-1000});
    // The same remark as the second syllable of "cat", which does give a marker and a comment.
    // Here the grade of -1000 must suppress both.
    unheard.remark = {3};
    const CUtteranceAlignment a = Alignment(CPhonemeSet::PS_QEP, {first, second, unheard});
    int score = 58;
    CPitchDlg dialog(Skin(42), SkinWidth(42), SkinHeight(42), true, &m_app, true, 0, 0, &a, &score, 0, &m_work,
                     nullptr, 0, 0, &m_option);
    RunModal(dialog, [&] {
        // One row per syllable: 3 for banana, 3 for cat and 1 for dog. They fit without scrolling,
        // so the bar is disabled.
        EXPECT_EQ(dialog.GetRows(), 7);
        EXPECT_FALSE(dialog.ScrollBar()->IsEnabled());
        struct Row {
            int row;
            COLORREF colour;
            const char* marker;   // "" for none
            const char* comment;  // "" for none
        } rows[] = {
            {0, result::kOrange, "!", "Your pitch should rise."},  // 60 is orange
            {1, result::kOrange, "", ""},                          // remark 0: nothing
            {2, result::kDark, "", ""},                            // 71
            {3, result::kRed, "", ""},                             // remark 23 outside the table
            {4, result::kRed, ">>", "Your pitch is way too low."},
            {5, result::kRed, "!", "Your pitch is different from the tutor's."},
            {6, result::kDark, "", ""},  // -1000: its size is 1000
        };
        for (const Row& r : rows) {
            // The columns are found by their left edge: 125 for the graded text, 218 for the
            // marker, 294 for the comment. TextAt returns an empty text when nothing stands there,
            // so "" matches a missing text, while a missing graded text fails on its colour
            // CLR_INVALID.
            const auto texts = dialog.TextsOfRow(r.row);
            EXPECT_EQ(TextAt(texts, 125).colour, r.colour) << r.row;
            EXPECT_EQ(TextAt(texts, 218).text, r.marker) << r.row;
            EXPECT_EQ(TextAt(texts, 294).text, r.comment) << r.row;
        }
        EXPECT_EQ(TextAt(dialog.TextsOfRow(0), 3).text, "banana");
        // Row 3 is the first row of the second word, after the three syllables of banana.
        EXPECT_EQ(TextAt(dialog.TextsOfRow(3), 3).text, "cat");
        Shoot(dialog, "result-pitch.png");
    });
}

TEST_F(ResultRowsWindow, TimingCommentsPausesBarsAndScrolling) {
    // The sign of the grade picks the direction of the advice: -65 asks the learner to slow down,
    // 65 to speak faster. The 0 must read as way too slow, although the learner's percentage for
    // that syllable is 0 against the teacher's 20.
    Word quick = Syllables("quick", "kwIk", {-65, 65, 0});
    quick.teacherPercent = {50, 100, 20};
    quick.learnerPercent = {25, 200, 0};
    // The limits of the pause row: 91 adds none, 90 adds an orange one and 70 a red one. Words
    // that keep the default of 100 add none either.
    quick.pause = 91;
    Word paused = Syllables("pause", "pOz", {60});
    paused.pause = 90;
    paused.teacherPercent = {100};
    paused.learnerPercent = {100};
    Word stopped = Syllables("stop", "stA", {71});
    stopped.pause = 70;
    std::vector<Word> words{quick, paused, stopped};
    for (int i = 0; i < 3; ++i) words.push_back(Syllables("more", "mOr", {100}));
    words.push_back(Syllables("gone", "gOn", {-1000}));
    const CUtteranceAlignment a = Alignment(CPhonemeSet::PS_QEP, words);
    int score = 66;
    CTimingDlg dialog(Skin(44), SkinWidth(44), SkinHeight(44), true, &m_app, true, 0, 0, &a, &score, 0, &m_work,
                      nullptr, 0, 0, &m_option);
    RunModal(dialog, [&] {
        // quick: 3 rows and no pause row; pause: 1 + an orange pause row; stop: 1 + a red one; 4 more.
        EXPECT_EQ(dialog.GetRows(), 11);
        // Eleven rows with a last scroll position of 1 means that ten are visible at once.
        EXPECT_EQ(dialog.GetMaxScroll(), 1);
        EXPECT_EQ(TextAt(dialog.TextsOfRow(0), 294).text, "You need to slow down just a little.");
        EXPECT_EQ(TextAt(dialog.TextsOfRow(1), 294).text, "You need to speak just a little faster.");
        EXPECT_EQ(TextAt(dialog.TextsOfRow(2), 294).text, "You are speaking way too slowly!");
        EXPECT_EQ(TextAt(dialog.TextsOfRow(3), 294).colour, result::kRed) << "60 is red";
        EXPECT_EQ(TextAt(dialog.TextsOfRow(4), 294).text, "You paused here.");
        EXPECT_EQ(TextAt(dialog.TextsOfRow(4), 294).colour, result::kOrange);
        // A left edge of -1 is TextAt's answer for no text at all, which is stricter than
        // comparing with an empty string.
        EXPECT_EQ(TextAt(dialog.TextsOfRow(5), 294).rect.left, -1) << "71: no comment";
        EXPECT_EQ(TextAt(dialog.TextsOfRow(6), 294).text, "You paused here.");
        EXPECT_EQ(TextAt(dialog.TextsOfRow(6), 294).colour, result::kRed);
        EXPECT_EQ(TextAt(dialog.TextsOfRow(10), 125).colour, result::kDark) << "-1000: its size is 1000";
        EXPECT_EQ(TextAt(dialog.TextsOfRow(10), 294).rect.left, -1) << "-1000: no comment";
        // Bars: the largest percentage (200) is 39 pixels; 100 is 19, 0 none.
        const CResultDrawingObjects& g = g_objResultDrawing;
        // Row 1 starts at y 28 and holds the second syllable of quick, learner 200 and teacher
        // 100. The learner's bar covers y 42 to 47 and the teacher's y 36 to 41, six pixels high
        // each. The teacher's length is 100 * 39 / 200 = 19.5, cut to 19.
        EXPECT_EQ(CountColour(m_work, {211, 28 + 14, 260, 28 + 20}, g.timeLearner), 39 * 6);
        EXPECT_EQ(CountColour(m_work, {211, 28 + 8, 260, 28 + 14}, g.timeTeacher), 19 * 6);
        // Row 2 starts at y 56; its learner percentage is 0, so not even a one-pixel bar may
        // remain.
        EXPECT_EQ(CountColour(m_work, {211, 56 + 14, 260, 56 + 20}, g.timeLearner), 0);
        // Scrolling: posted page and line events, clamped to the range.
        wxScrollBar* bar = dialog.ScrollBar();
        // From position 0 the page down stops at 1, the first line up returns to 0, and the second
        // must stay at 0 instead of reaching -1.
        for (wxEventType type : {wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEUP}) {
            wxScrollEvent e(type, bar->GetId(), 0, wxVERTICAL);
            e.SetEventObject(bar);
            // The event is queued as a copy, so the position changes only when the event loop
            // runs, which the next call does.
            bar->GetEventHandler()->AddPendingEvent(e);
            testsupport::RunEventsFor(30);
            if (type == wxEVT_SCROLL_PAGEDOWN) {
                EXPECT_EQ(dialog.GetScrollPos(), 1);
            }
        }
        EXPECT_EQ(dialog.GetScrollPos(), 0);
        Shoot(dialog, "result-timing.png");
    });
}

TEST_F(ResultRowsWindow, IntensityCommentsAndBlocks) {
    // Unlike the pitch and timing lists, this one does comment on a size of 1000: both -1000 and
    // 1000 read as much too soft, in red. 60 is still red here, while 65 is orange and 71 has no
    // comment.
    struct Given {
        const char* word;
        int grade;
        const char* comment;
        COLORREF colour;
    } given[] = {
        {"loud", 5, "You're speaking much too loudly.", result::kRed},
        {"soft", -1000, "You're speaking much too softly.", result::kRed},
        {"graded", 1000, "You're speaking much too softly.", result::kRed},
        {"nearly", 65, "You're speaking a little too loudly.", result::kOrange},
        {"fine", 71, "", result::kDark},
        {"exact", 60, "You're speaking too loudly.", result::kRed},
    };
    std::vector<Word> words;
    for (const Given& g : given) {
        // The syllable grade of 100 plays no part in the expected comments; intensity is graded
        // per word. All words share the percentages 50 and 100, so differing comments can come
        // only from the intensity grade.
        Word w = Syllables(g.word, "A", {100});
        w.intensity = g.grade;
        w.teacherIntensity = 50;
        w.learnerIntensity = 100;
        words.push_back(w);
    }
    const CUtteranceAlignment a = Alignment(CPhonemeSet::PS_QEP, words);
    int score = 71;
    CIntensityDlg dialog(Skin(43), SkinWidth(43), SkinHeight(43), true, &m_app, true, 0, 0, &a, &score, 0, &m_work,
                         nullptr, 0, 0, &m_option);
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetRows(), 6);
        for (size_t i = 0; i < std::size(given); ++i) {
            const DrawnText comment = TextAt(dialog.TextsOfRow(int(i)), 242);
            EXPECT_EQ(comment.text, given[i].comment) << given[i].word;
            // A row without a comment may have no text in the column, and TextAt would then return
            // CLR_INVALID, so the colour is compared only where a comment is expected.
            if (*given[i].comment) {
                EXPECT_EQ(comment.colour, given[i].colour) << given[i].word;
            }
        }
        // The learner's 100 of 100: 82 pixels as nine blocks of 8 and one of 1; the teacher's 41: four and one of 5.
        const CResultDrawingObjects& g = g_objResultDrawing;
        // Blocks are one pixel apart, and the gaps are not in the bar's colour: 9 * (8 + 1) + 1 =
        // 82 pixels of length, but 73 coloured ones in each of 10 lines, 730 in all. The teacher's
        // 4 * (8 + 1) + 5 = 41 leaves 37 per line, 370 in all.
        EXPECT_EQ(CountColour(m_work, {159, 14, 242, 24}, g.timeLearner), (9 * 8 + 1) * 10);
        EXPECT_EQ(CountColour(m_work, {159, 4, 242, 14}, g.timeTeacher), (4 * 8 + 5) * 10);
        Shoot(dialog, "result-intensity.png");
    });
    // All percentages 0: rows and comments, no bars.
    CUtteranceAlignment zero = Alignment(CPhonemeSet::PS_QEP, {Syllables("none", "A", {100})});
    zero[0].GetWordGrade().SetIntensityGrade(5);
    // A raster of its own, since m_work still holds the bars of the first dialog and they would be
    // counted.
    platform::Bitmap clean(445, 5600, 0xFFFFFFFFu);
    CIntensityDlg quiet(Skin(43), SkinWidth(43), SkinHeight(43), true, &m_app, true, 0, 0, &zero, &score, 0, &clean,
                        nullptr, 0, 0, &m_option);
    RunModal(quiet, [&] {
        EXPECT_EQ(TextAt(quiet.TextsOfRow(0), 242).text, "You're speaking much too loudly.");
        const CResultDrawingObjects& g = g_objResultDrawing;
        // The largest percentage is 0 too, so there is nothing to scale the bars against; neither
        // colour may appear in the row's 40 lines.
        EXPECT_EQ(CountColour(clean, {159, 0, 242, 40}, g.timeTeacher) + CountColour(clean, {159, 0, 242, 40}, g.timeLearner), 0);
    });
}

TEST_F(ResultRowsWindow, RowsBelowTheWorkRasterAreDrawnNowhere) {
    std::vector<Word> words;
    for (int i = 0; i < 150; ++i) words.push_back(Syllables("w", "A", {50}));  // 150 rows of 40 > 5600
    const CUtteranceAlignment a = Alignment(CPhonemeSet::PS_QEP, words);
    int score = 50;
    CIntensityDlg dialog(Skin(43), SkinWidth(43), SkinHeight(43), true, &m_app, true, 0, 0, &a, &score, 0, &m_work,
                         nullptr, 0, 0, &m_option);
    RunModal(dialog, [&] {
        // 150 rows would need 6000 pixels. Rows past the raster's end are dropped from the row
        // count as well, so scrolling can't reach a row that was never drawn.
        EXPECT_EQ(dialog.GetRows(), 140) << "5600 / 40 rows fit";
        // 140 rows less the 7 visible at once.
        EXPECT_EQ(dialog.GetMaxScroll(), 133);
        // Called directly, so no event loop is needed; a thumb position far past the end must be
        // clamped to the last one.
        dialog.OnVScroll(wxEVT_SCROLL_THUMBTRACK, 1000);
        EXPECT_EQ(dialog.GetScrollPos(), 133);
    });
}

TEST_F(ResultRowsWindow, WordAndPhonemeViewShowsKKInThePhoneticFont) {
    // The fonts are registered before the view is made, and a failure ends the test here, as the
    // later check for the KK face relies on them.
    for (const char* file : {"Vamlo-kk.ttf", "Vamlo-dj.ttf"})
        ASSERT_TRUE(platform::AddPrivateFont((testsupport::SourcePath("data/fonts/") + file).c_str())) << file;
    Word banana = Syllables("banana", "b@n{n@", {0, 0, 0});
    // Replaces the helper's starts 0, 1, 2 with those of b@, n{ and n@. The stress digits are
    // replaced to match, one per syllable.
    banana.syllables = {0, 2, 4};
    banana.stress = "102";
    // A closing brace and a backslash are control characters in RTF. Unless they are escaped on
    // the way in, the brace would end a group and the word would not come out whole.
    Word odd = Syllables("odd}word\\", "Ad", {0});
    const CUtteranceAlignment a = Alignment(
        CPhonemeSet::PS_QEP, {banana, Syllables("cat", "k{t", {0}), Syllables("dog", "dOg", {0}), odd});
    CWordnPhonemeDlg view(nullptr);
    ASSERT_TRUE(view.Create());
    EXPECT_FALSE(view.IsShown()) << "made hidden";
    // The alignment is in PS_QEP, and the phonemes are asked for in PS_KK.
    view.SetTextToRichEditCtrl(GetWordnPhonemeRTF(a, CPhonemeSet::PS_KK));
    view.SetSize(40, 40, 700, 120);
    view.Show();
    testsupport::RunEventsUntil([&] { return view.IsShownOnScreen(); });
    auto* text = dynamic_cast<wxTextCtrl*>(view.FindWindow(CWordnPhonemeDlg::kRichEdit));
    ASSERT_TRUE(text);
    const std::string shown = text->GetValue().utf8_string();
    // The stress mark must come directly after the slash, because the first syllable of banana
    // carries the digit 1.
    EXPECT_NE(shown.find("banana /'"), std::string::npos) << shown;
    EXPECT_NE(shown.find("odd}word\\ /"), std::string::npos) << shown;
    // The phonemes stand in the KK face, the words in the default one.
    bool kk = false;
    // One run is enough: set in the KK face and beginning with the stress mark, not merely
    // containing it.
    for (const platform::RtfRun& run : view.GetRichEdit().GetRuns())
        kk = kk || (run.font == CLanguageOption::kKKFace && run.text.find('\'') == 0);
    EXPECT_TRUE(kk);
    Shoot(view, "wordnphoneme.png");
    // Escape only hides it; the text stays.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    // Handled at once, before the call returns, so the hidden state can be checked without running
    // the event loop.
    view.GetEventHandler()->ProcessEvent(escape);
    EXPECT_FALSE(view.IsShown());
    EXPECT_FALSE(view.GetText().IsEmpty());
    view.Destroy();
}

// Every comment of the four list views reads whole in its column: drawn as the
// view draws it on a white row, its ink stays off the column's clipping edges
// and inside the row's band, whatever the length of the sentence.
TEST_F(ResultRowsWindow, EveryCommentReadsWholeInItsColumn) {
    // The text ids of each list's comments, 8, 22, 15 and 14 of them. The views below refer to
    // these vectors instead of copying them.
    std::vector<UINT> pron, pitch, timing, intensity;
    for (UINT id = 800; id <= 807; ++id) pron.push_back(id);
    for (UINT id = 910; id <= 931; ++id) pitch.push_back(id);
    for (UINT id = 830; id <= 843; ++id) timing.push_back(id);
    timing.push_back(940);
    for (UINT id = 760; id <= 773; ++id) intensity.push_back(id);
    const struct View {
        const char* name;
        RECT column;  // of the row whose band starts at 0
        int bandPixels;
        bool pron;
        const std::vector<UINT>& ids;
    } views[] = {{"pronunciation", CPronDlg::CommentColumn(0), 28, true, pron},
                 {"pitch", CPitchDlg::CommentColumn(0), 28, false, pitch},
                 {"timing", CTimingDlg::CommentColumn(0), 28, false, timing},
                 {"intensity", CIntensityDlg::CommentColumn(0), 40, false, intensity}};
    // 1 lies below the limit of 3 at which the pronunciation list changes to word-broken text; 3
    // is the limit itself and 6 lies above it. The sentences are the same in each round; only the
    // format and the canvas's language change.
    for (int language : {1, 3, 6}) {
        for (const View& v : views) {
            // The formats the views use: word-broken for interface languages 3 to 7.
            const UINT format = v.pron ? (language >= 3 ? result::kBreakNoPrefix : result::kLeftNoPrefix)
                                       : result::CommentFormat(language, result::kWordNoPrefix);
            EXPECT_LE(v.column.right, 442) << v.name << ": the column ends inside the view's 442 pixels";
            for (UINT id : v.ids) {
                const CString text = CSkinTextDialog::BundleString(id);
                ASSERT_FALSE(text.IsEmpty()) << id;
                SCOPED_TRACE(std::string(v.name) + " " + std::to_string(language) + " \"" + text.str() + "\"");
                // Twenty spare lines below the band give a sentence that wraps too far room to
                // show up as ink, so the bottom check can catch it.
                platform::Bitmap row(445, v.bandPixels + 20, 0xFFFFFFFFu);
                platform::RasterPainter painter(row);
                CResultCanvas canvas(painter, &m_option, 0, language);
                canvas.Comment(v.column, 0, v.bandPixels, text, format, result::kRed);
                const testsupport::TextReading ink = testsupport::ReadText(row, 0, 0, row.Width(), row.Height());
                // Without ink the edges below would mean nothing.
                ASSERT_TRUE(ink.HasInk());
                EXPECT_GE(ink.inkLeft, v.column.left);
                // Ink in the last pixel column counts as cut off, since a clipped letter would end
                // exactly there. With a right edge of 442, ink may reach 440 at most.
                EXPECT_LT(ink.inkRight, v.column.right - 1) << "cut at the column's right edge";
                EXPECT_GE(ink.inkTop, 1);
                // The band's first and last lines must stay empty as well: in a band of 28 lines,
                // ink may lie from 1 to 26.
                EXPECT_LT(ink.inkBottom, v.bandPixels - 1) << "runs into the next row";
            }
        }
    }
}
