// Window tests of the overall and pronunciation result dialogs (under
// tools/xvfb-test.sh): each runs modally with a script of steps; the pointer
// is moved and clicked through the toolkit's input simulator. Screenshots
// result-all.png and result-pron.png.
#include <gtest/gtest.h>
#include <wx/scrolbar.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "app/dialogs/AllDlg.h"
#include "app/dialogs/PronAnalysis.h"
#include "app/dialogs/PronDlg.h"
#include "app/dialogs/PronTips.h"
#include "platform/gui/Screen.h"
#include "tests/app/dialogs/ResultFixture.h"
#include "tests/support/TestPaths.h"
#include "tools/lesson-server/LessonServer.h"

using namespace resultfixture;

namespace {

class ResultDialogsWindow : public ResultWindow {
protected:
    void TearDown() override {
        CPronDlg::SetTipsOpener(nullptr);
        ResultWindow::TearDown();
    }
};

// The comment texts the overall dialog drew, by row.
std::vector<std::string> Comments(const CAllDlg& dialog) {
    std::vector<std::string> comments;
    for (const DrawnText& t : dialog.GetDrawnTexts())
        if (t.selector == 1) comments.push_back(t.text.str());
    return comments;
}

}  // namespace

TEST_F(ResultDialogsWindow, OverallShowsScoresCommentsAndWeights) {
    struct Case {
        const char* what;
        int all, pron, pitch, intensity, timing;
        std::vector<std::string> comments;  // pronunciation, pitch, timing, intensity, overall
    } cases[] = {
        {"all 100",
         100, 100, 100, 100, 100,
         {"Your pronunciation is excellent!", "Your pitch is excellent!", "Your timing is excellent!",
          "Your emphasis is excellent!", "Your speaking skills are excellent!"}},
        {"0 and -1 alike",
         0, -1, 0, 55, -1,
         {"Is your microphone working?", "Is your microphone working?", "Is your microphone working?",
          "Your emphasis needs improvement.", "Is your microphone working?"}},
        {"timing and intensity not graded",
         72, 81, 64, -1, -1,
         {"Your pronunciation is good!", "Your pitch is mediocre.", "", "", "Your speaking skills are not bad."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int all = c.all, pron = c.pron, pitch = c.pitch, intensity = c.intensity, timing = c.timing;
        int wPron = 40, wPitch = 20, wIntensity = 15, wTiming = 25;
        CAllDlg dialog(Skin(40), SkinWidth(40), SkinHeight(40), true, &m_app, true, 0, 0, &all, &pron, &pitch,
                       &intensity, &timing, &wPron, &wPitch, &wIntensity, &wTiming, nullptr);
        const int code = RunModal(dialog, [&] {
            dialog.Refresh();
            testsupport::RunEventsFor(100);
            EXPECT_EQ(Comments(dialog), c.comments);
            std::vector<std::string> numbers;
            for (const DrawnText& t : dialog.GetDrawnTexts())
                if (t.selector != 1) numbers.push_back(t.text.str());
            EXPECT_EQ(numbers,
                      (std::vector<std::string>{std::to_string(c.pron), std::to_string(c.pitch),
                                                std::to_string(c.timing), std::to_string(c.intensity),
                                                std::to_string(c.all), "40", "20", "25", "15"}));
            // The overall score and comment stand in white, the rest dark.
            for (const DrawnText& t : dialog.GetDrawnTexts())
                EXPECT_EQ(t.colour, t.rect.top >= 273 && t.rect.top < 300 ? result::kWhite : result::kDark)
                    << t.text.str();
            EXPECT_EQ(dialog.FindWindow(CAllDlg::kClose)->GetPosition(), wxPoint(314, 2));
            if (c.all == 72) Shoot(dialog, "result-all.png");
            Click(dialog.FindWindow(CAllDlg::kClose));
        });
        EXPECT_EQ(code, IDOK);
    }
}

TEST_F(ResultDialogsWindow, OverallFromAttemptScoresShowsEachFieldInItsRow) {
    // Every value distinct, so a field wired to the wrong row shows.
    AttemptScores scores;
    scores.overall = 77;
    scores.pronunciation = 91;
    scores.pitch = 45;
    scores.timing = 62;
    scores.intensity = 38;
    scores.pronunciationWeight = 40;
    scores.pitchWeight = 25;
    scores.intensityWeight = 15;
    scores.timingWeight = 20;
    ResultDialogPlace place;
    place.bitmap = Skin(40);
    place.width = SkinWidth(40);
    place.height = SkinHeight(40);
    place.userData = &m_app;
    place.centre = true;
    CAllDlg dialog(place, scores);
    auto numbers = [&] {
        std::vector<std::string> shown;
        for (const DrawnText& t : dialog.GetDrawnTexts())
            if (t.selector != 1) shown.push_back(t.text.str());
        return shown;
    };
    RunModal(dialog, [&] {
        dialog.Refresh();
        testsupport::RunEventsFor(100);
        // Rows as laid out: pronunciation, pitch, timing, intensity, overall; then the weights.
        EXPECT_EQ(numbers(), (std::vector<std::string>{"91", "45", "62", "38", "77", "40", "25", "20", "15"}));
        EXPECT_EQ(Comments(dialog),
                  (std::vector<std::string>{"Your pronunciation is very good!", "Your pitch is bad.",
                                            "Your timing is mediocre.", "Your emphasis is way off.",
                                            "Your speaking skills are not bad."}));
        // The scores stay the caller's: a later value shows at the next paint.
        scores.timing = 100;
        dialog.Refresh();
        testsupport::RunEventsFor(100);
        EXPECT_EQ(numbers()[2], "100");
        Click(dialog.FindWindow(CAllDlg::kClose));
    });
}

namespace {

// Eleven phonemes in three words: rows 0-4, 5-8 and 9-10, so the tenth
// visible row is the first row of the third word.
std::vector<Word> ElevenPhonemes() {
    return {Pron("banana", "b@n{n", {95, 70, 71, 55, 80}), Pron("cat", "k{ts", {60, 61, 100, 0}),
            Pron("dog", "dO", {90, 20})};
}

}  // namespace

TEST_F(ResultDialogsWindow, PronunciationRowsScrollHoverAndReplay) {
    const CUtteranceAlignment alignment = Alignment(CPhonemeSet::PS_QEP, ElevenPhonemes());
    int score = 64;
    FakeReplay teacher, learner;
    teacher.entries = {{0, 22100}, {22100, 23000}, {23000, 40000}, {40000, 41000}, {41000, 51000}};
    learner.entries = teacher.entries;
    CPronDlg dialog(Skin(41), SkinWidth(41), SkinHeight(41), true, &m_app, true, 0, 0, &alignment, &score, 0,
                    &m_work, &teacher, &learner, nullptr, 0, 0, &m_option);
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetRows(), 11);
        EXPECT_EQ(dialog.GetMaxScroll(), 1);
        wxScrollBar* bar = dialog.ScrollBar();
        ASSERT_TRUE(bar);
        EXPECT_TRUE(bar->IsEnabled());
        EXPECT_EQ(bar->GetRange(), 2) << "positions 0 and 1";
        EXPECT_EQ(bar->GetRect(), wxRect(462, 84, 20, 280));

        // 70 is orange with 807, 71 plain, 55 red with 805.
        const auto seventy = dialog.TextsOfRow(1);
        ASSERT_EQ(TextAt(seventy, 303).rect.left, 303);
        EXPECT_EQ(TextAt(seventy, 303).text, "Your pronunciation of the sound is rough.");
        EXPECT_EQ(TextAt(seventy, 303).colour, result::kOrange);
        const auto seventyOne = dialog.TextsOfRow(2);
        EXPECT_EQ(seventyOne.size(), 2u) << "symbol and score only";
        EXPECT_EQ(TextAt(seventyOne, 257).colour, result::kDark);
        EXPECT_EQ(TextAt(dialog.TextsOfRow(3), 303).text, "Your pronunciation needs improvement.");
        EXPECT_EQ(TextAt(dialog.TextsOfRow(3), 303).colour, result::kRed);
        EXPECT_EQ(TextAt(dialog.TextsOfRow(0), 3).text, "banana");
        EXPECT_EQ(TextAt(dialog.TextsOfRow(9), 3).text, "dog");

        // The red of a weak row reaches the screen as RGB (156, 44, 44).
        testsupport::RunEventsFor(100);
        const wxRect r = dialog.GetScreenRect();
        std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(r.x, r.y, r.width, r.height));
        ASSERT_TRUE(shot);
        int red = 0;
        for (int y = 84 + 3 * 28; y < 84 + 4 * 28; ++y)
            for (int x = 19 + 257; x < 19 + 300; ++x)
                red += shot->Pixel(x, y) == 0xFF9C2C2Cu ? 1 : shot->Pixel(x, y) == 0xFF2C2C9Cu ? -1000 : 0;
        EXPECT_GT(red, 0) << "pixels of the red score 55, and none of blue and red swapped";

        // Hover: the teacher icon of the tenth visible row, a frame 27 pixels high.
        PointAt(dialog, 140, 84 + 9 * 28 + 12);
        EXPECT_EQ(dialog.GetHoverRow(), 9);
        EXPECT_EQ(dialog.GetHoverColumn(), CPronDlg::COL_TEACHER);
        ASSERT_TRUE(dialog.IsHoverFramed());
        EXPECT_EQ(dialog.GetHoverFrame().bottom - dialog.GetHoverFrame().top, 27);
        // A plain row's phoneme column is no cell; the first word's row is.
        PointAt(dialog, 240, 84 + 2 * 28 + 12);
        EXPECT_FALSE(dialog.IsHoverFramed());
        PointAt(dialog, 240, 84 + 1 * 28 + 12);
        EXPECT_TRUE(dialog.IsHoverFramed());
        EXPECT_EQ(dialog.GetHoverFrame().bottom - dialog.GetHoverFrame().top, 28);
        Shoot(dialog, "result-pron.png");

        // A click on the first word's teacher icon plays entry 0 and locks for its ticks.
        PointAt(dialog, 140, 84 + 12);
        wxUIActionSimulator input;
        input.MouseClick();
        testsupport::RunEventsUntil([&] { return !teacher.played.empty(); });
        EXPECT_EQ(teacher.played, std::vector<int>{0});
        EXPECT_TRUE(dialog.IsTeacherLocked());
        EXPECT_LE(dialog.GetTeacherTicks(), 10);
        // While locked, the learner icon does nothing.
        PointAt(dialog, 190, 84 + 12);
        input.MouseClick();
        testsupport::RunEventsFor(50);
        EXPECT_TRUE(learner.played.empty());
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return !dialog.IsTeacherLocked(); }));
        // The second word's learner entry 2 plays once the lock is gone.
        PointAt(dialog, 190, 84 + 5 * 28 + 12);
        input.MouseClick();
        testsupport::RunEventsUntil([&] { return !learner.played.empty(); });
        EXPECT_EQ(learner.played, std::vector<int>{2});

        // A turn of the wheel scrolls one row; a second one stays at the end.
        for (int turn = 0; turn < 2; ++turn) {
            wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
            wheel.m_wheelRotation = -120;
            dialog.GetEventHandler()->ProcessEvent(wheel);
        }
        EXPECT_EQ(dialog.GetScrollPos(), 1);
        EXPECT_EQ(bar->GetThumbPosition(), 1);
        wxScrollEvent up(wxEVT_SCROLL_LINEUP, bar->GetId(), 0, wxVERTICAL);
        up.SetEventObject(bar);
        bar->GetEventHandler()->ProcessEvent(up);
        EXPECT_EQ(dialog.GetScrollPos(), 0);
    });
}

TEST_F(ResultDialogsWindow, PronunciationEdgesOfTheTables) {
    FakeReplay teacher, learner;
    teacher.entries = {{0, 5000}};  // only the first word's entry; word 1 has none
    int score = 50;
    // Threshold 80: every score up to 80 is red, and 80 has no comment.
    const CUtteranceAlignment mandarinLike = Alignment(
        CPhonemeSet::PS_QEP, {Pron("one", "wVn", {80, 75, 81}), Pron("", "", {}), Pron("two", "tu", {10, 90})});
    CPronDlg dialog(Skin(41), SkinWidth(41), SkinHeight(41), true, &m_app, true, 0, 0, &mandarinLike, &score, 0,
                    &m_work, &teacher, &learner, nullptr, 0, 0, &m_option);
    dialog.SetPhonemeThreshold(80);
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetRows(), 5) << "a word without phonemes takes no row";
        EXPECT_FALSE(dialog.ScrollBar()->IsEnabled());
        EXPECT_EQ(TextAt(dialog.TextsOfRow(0), 303).colour, result::kRed);
        EXPECT_EQ(TextAt(dialog.TextsOfRow(0), 303).text, "") << "string 808 is not in the table";
        EXPECT_EQ(TextAt(dialog.TextsOfRow(1), 303).colour, result::kRed);
        EXPECT_EQ(TextAt(dialog.TextsOfRow(2), 303).rect.left, -1);
        // Scrolling a list that fits does nothing.
        dialog.OnVScroll(wxEVT_SCROLL_LINEDOWN, 0);
        dialog.OnWheel(-120);
        EXPECT_EQ(dialog.GetScrollPos(), 0);
        // Rows past the list are inert.
        PointAt(dialog, 140, 84 + 7 * 28 + 12);
        EXPECT_FALSE(dialog.IsHoverFramed());
        wxUIActionSimulator input;
        input.MouseClick();
        // The second word (row 3) has no teacher entry 2: no replay, no lock.
        PointAt(dialog, 140, 84 + 3 * 28 + 12);
        ASSERT_TRUE(dialog.IsHoverFramed());
        input.MouseClick();
        testsupport::RunEventsFor(50);
        EXPECT_TRUE(teacher.played.empty());
        EXPECT_FALSE(dialog.IsTeacherLocked());
    });
}

// The comments of one view stand in one size, whether short ("This sounds incorrect", 802) or long
// ("You are saying this sound wrong", 801, "Your pronunciation needs improvement.", 806): the largest
// in which each fits its column.
TEST_F(ResultDialogsWindow, PronunciationCommentsStandInOneSize) {
    FakeReplay teacher, learner;
    int score = 40;
    const CUtteranceAlignment english =
        Alignment(CPhonemeSet::PS_QEP, {Pron("cat", "k{t", {25, 15, 5}), Pron("dog", "dOg", {65, 35, 90})});
    CPronDlg dialog(Skin(41), SkinWidth(41), SkinHeight(41), true, &m_app, true, 0, 0, &english, &score, 0,
                    &m_work, &teacher, &learner, nullptr, 0, 0, &m_option);
    RunModal(dialog, [&] {
        std::set<std::string> texts;
        std::set<LONG> sizes;
        for (const CResultListDlg::RowText& t : dialog.GetDrawnTexts())
            if (t.text.selector == 3 && !t.text.text.IsEmpty()) {
                texts.insert(t.text.text.str());
                sizes.insert(t.text.pixels);
            }
        EXPECT_TRUE(texts.count(CSkinTextDialog::BundleString(802).str())) << "the short comment is shown";
        EXPECT_GE(texts.size(), 4u);
        EXPECT_EQ(sizes.size(), 1u) << "comments in " << sizes.size() << " sizes";
        Shoot(dialog, "result-pron-comments.png");
    });
}

// A Mandarin word of two syllables (yi4 liao3) in Pinyin: the last phoneme of each syllable carries
// that syllable's tone, and no other phoneme carries one.
TEST_F(ResultDialogsWindow, PronunciationShowsEachSyllablesTone) {
    Word yiliao = Pron("yi liao", "#ilw", {90, 90, 90, 90}, "43");
    yiliao.syllables = {0, 2};
    CUtteranceAlignment alignment;
    ASSERT_TRUE(Alignment(CPhonemeSet::PS_QCP, {yiliao}).ConvertPhonemeSet(CPhonemeSet::PS_PINYIN, alignment));
    const CWordAlignment& word = alignment[0];
    ASSERT_EQ(word.GetNumSyllables(), 2u);
    int score = 90;
    CPronDlg dialog(Skin(41), SkinWidth(41), SkinHeight(41), true, &m_app, true, 0, 0, &alignment, &score, 0,
                    &m_work, nullptr, nullptr, nullptr, 0, 0, &m_option);
    RunModal(dialog, [&] {
        ASSERT_EQ(dialog.GetRows(), static_cast<int>(word.GetNumPhonemes()));
        for (DWORD i = 0; i < word.GetNumPhonemes(); ++i) {
            const std::string shown = TextAt(dialog.TextsOfRow(static_cast<int>(i)), 194).text.str();
            ASSERT_FALSE(shown.empty()) << i;
            const char last = shown.back();
            const char tone = i + 1 == word.GetSyllableStartPhoneme(1) ? '4' : i + 1 == word.GetNumPhonemes() ? '3' : 0;
            if (tone != 0)
                EXPECT_EQ(last, tone) << "phoneme " << i << ": " << shown;
            else
                EXPECT_FALSE(last >= '1' && last <= '5') << "phoneme " << i << ": " << shown;
        }
    });
}

TEST_F(ResultDialogsWindow, TipsOpenForAWeakPhonemeAndForJapaneseWords) {
    std::vector<PronTipsRequest> opened;
    CPronDlg::SetTipsOpener([&](wxWindow&, const PronTipsRequest& r) { opened.push_back(r); });
    int score = 40;
    FakeReplay teacher, learner;
    // English: a click on a weak phoneme asks for its tips, no kana.
    {
        const CUtteranceAlignment english = Alignment(CPhonemeSet::PS_QEP, {Pron("cat", "k{t", {90, 30, 90})});
        CPronDlg dialog(Skin(41), SkinWidth(41), SkinHeight(41), true, &m_app, true, 0, 0, &english, &score, 0,
                        &m_work, &teacher, &learner, nullptr, 0, 0, &m_option);
        RunModal(dialog, [&] {
            PointAt(dialog, 240, 84 + 28 + 12);
            wxUIActionSimulator().MouseClick();
            testsupport::RunEventsFor(80);
            EXPECT_EQ(dialog.GetHoverRow(), -1) << "the hover is cleared after a phoneme click";
        });
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].phoneme, '{');
        EXPECT_EQ(opened[0].tone, 9);
        EXPECT_TRUE(opened[0].vowel);
        EXPECT_FALSE(opened[0].hasKana);
    }
    // Japanese: the word buttons of the weak words give their kana names; a word in kanji has none
    // and asks for the page of its first weak sound.
    opened.clear();
    struct JapaneseWord {
        const char* word;
        const char* phonemes;
        const char* name;
        std::size_t firstWeak;  // the sounds before it score 90, the others 50
    } words[] = {{"かあさん", "kaasaN", "82A982A082B382F1", 0},
                 {"きょうと", "kyouto", "82AB82E582A4", 0},
                 {"コーヒー", "koohii", "82B1815B82D0", 0},
                 {"東京", "toukyou", "", 3},
                 {"は", "wa", "82CDw", 0}};
    std::vector<Word> given;
    for (const JapaneseWord& w : words) {
        std::vector<int> grades(std::string(w.phonemes).size(), 50);
        std::fill_n(grades.begin(), w.firstWeak, 90);
        given.push_back(Pron(Sjis(w.word), w.phonemes, grades, "0"));
    }
    const CUtteranceAlignment japanese = Alignment(CPhonemeSet::PS_QJP, given);
    CPronDlg dialog(Skin(41), SkinWidth(41), SkinHeight(41), true, &m_app, true, 0, 0, &japanese, &score, 0,
                    &m_work, &teacher, &learner, nullptr, 3, 3, &m_option);
    RunModal(dialog, [&] {
        int row = 0;
        for (const JapaneseWord& w : words) {
            const int visible = row - dialog.GetScrollPos();
            if (visible >= 10) {
                dialog.OnVScroll(wxEVT_SCROLL_THUMBTRACK, row);
                PointAt(dialog, 300, 300);  // leave the hit area so the next move is a new cell
            }
            PointAt(dialog, 60, 84 + (row - dialog.GetScrollPos()) * 28 + 12);
            EXPECT_EQ(dialog.GetHoverColumn(), CPronDlg::COL_WORD) << w.word;
            EXPECT_TRUE(dialog.IsHoverFramed()) << w.word;
            wxUIActionSimulator().MouseClick();
            testsupport::RunEventsFor(60);
            row += int(std::string(w.phonemes).size());
        }
    });
    ASSERT_EQ(opened.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(opened[i].kana, words[i].name) << words[i].word;
        EXPECT_EQ(opened[i].hasKana, *words[i].name != 0) << words[i].word;
        EXPECT_EQ(opened[i].phoneme, words[i].phonemes[words[i].firstWeak]) << words[i].word;
        EXPECT_EQ(opened[i].l2Type, 3);
        // The page asked for has a name: never ".../QJP/enUS/.htm".
        const CString address = prontips::TipsAddress("server", "enUS", prontips::kRomaji, opened[i].phoneme, 9,
                                                      opened[i].hasKana ? opened[i].kana.GetString() : nullptr);
        EXPECT_EQ(address.Find("/.htm"), -1) << words[i].word << ": " << address.GetString();
    }
}

TEST_F(ResultDialogsWindow, PronunciationDrawsAtMostTwoHundredRows) {
    std::vector<Word> words;
    for (int i = 0; i < 21; ++i) words.push_back(Pron("word", "w3dwIdwOdw", std::vector<int>(10, 50)));
    const CUtteranceAlignment a = Alignment(CPhonemeSet::PS_QEP, words);
    int score = 50;
    FakeReplay teacher, learner;
    CPronDlg dialog(Skin(41), SkinWidth(41), SkinHeight(41), true, &m_app, true, 0, 0, &a, &score, 0, &m_work,
                    &teacher, &learner, nullptr, 0, 0, &m_option);
    RunModal(dialog, [&] {
        EXPECT_EQ(dialog.GetRows(), CPronDlg::kMaxRows);
        EXPECT_EQ(dialog.GetMaxScroll(), CPronDlg::kMaxRows - 10);
        EXPECT_TRUE(dialog.TextsOfRow(CPronDlg::kMaxRows).empty());
        dialog.OnVScroll(wxEVT_SCROLL_BOTTOM, 0);
        EXPECT_EQ(dialog.GetScrollPos(), 190);
        PointAt(dialog, 240, 84 + 9 * 28 + 12);
        EXPECT_TRUE(dialog.IsHoverFramed()) << "the last row drawn is live";
    });
}

// The tips page of a weak sound takes the keyboard into its web view; Escape there closes the
// tips, and Escape then closes the Pronunciation view, as before the tips opened (keys pressed
// through the window system, the pointer on the window that is to take them).
TEST_F(ResultDialogsWindow, EscapeClosesThePronunciationViewAfterItsTips) {
    lessonserver::LessonServer demo;
    ASSERT_TRUE(demo.ServeFolder(testsupport::DemoDir()));
    ASSERT_TRUE(demo.Start());
    const CString server = ("127.0.0.1:" + std::to_string(demo.Port())).c_str();
    testsupport::ExpectDialogs expected({"Pronunciation Tips"});
    const auto pressOver = [](wxWindow& window, int key) {
        wxUIActionSimulator input;
        const wxRect place = window.GetScreenRect();
        input.MouseMove(place.x + place.width / 2, place.y + place.height / 2);
        testsupport::RunEventsFor(80);
        if (key == 0)
            input.MouseClick();
        else
            input.Char(key);
        testsupport::RunEventsFor(150);
    };
    bool tipsShown = false, tipsClosed = false;
    CPronDlg::SetTipsOpener([&](wxWindow& parent, const PronTipsRequest& request) {
        parent.CallAfter([&] {
            CPronAnalysis* tips = nullptr;
            ASSERT_TRUE(testsupport::RunEventsUntil([&] {
                for (wxWindow* window : wxTopLevelWindows)
                    if (auto* shown = dynamic_cast<CPronAnalysis*>(window); shown && shown->IsShownOnScreen())
                        tips = shown;
                return tips && tips->Browser().IsLoaded();
            }));
            tipsShown = true;
            pressOver(*tips->Browser().Window(), 0);  // the page takes the keyboard
            pressOver(*tips->Browser().Window(), WXK_ESCAPE);
            tipsClosed = testsupport::RunEventsUntil([&] { return !tips->IsModal(); }, 3000);
            if (!tipsClosed) tips->EndModal(IDCANCEL);
        });
        RunPronAnalysis(parent, request, &m_app, server, parent.GetScreenPosition());
    });
    int score = 40;
    FakeReplay teacher, learner;
    const CUtteranceAlignment english = Alignment(CPhonemeSet::PS_QEP, {Pron("good", "gUd", {90, 90, 30})});
    CPronDlg dialog(Skin(41), SkinWidth(41), SkinHeight(41), true, &m_app, true, 0, 0, &english, &score, 0, &m_work,
                    &teacher, &learner, nullptr, 0, 0, &m_option);
    bool viewClosed = false;
    RunModal(dialog, [&] {
        PointAt(dialog, 240, 84 + 2 * 28 + 12);
        wxUIActionSimulator().MouseClick();
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return tipsShown; }));
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return tipsClosed; }, 5000)) << "Escape in the tips page";
        pressOver(dialog, WXK_ESCAPE);
        viewClosed = testsupport::RunEventsUntil([&] { return !dialog.IsModal(); }, 3000);
    });
    EXPECT_TRUE(viewClosed) << "Escape in the Pronunciation view after its tips";
    demo.Stop();
}
