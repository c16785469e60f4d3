// Window tests: the pronunciation view after an attempt on a demo lesson as
// the lesson server serves it (its page names the teacher's voice file, which
// the window fetches). A Mandarin lesson's sounds are weak up to 80, each with
// its comment; in a Japanese lesson a word with a sound below 70 carries a
// word button, which the pointer frames.
#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/dialogs/PronAnalysis.h"
#include "app/dialogs/PronDlg.h"
#include "app/dialogs/ResultDrawing.h"
#include "platform/CodePage.h"
#include "tests/app/shell/LessonPagesFixture.h"
#include "tests/engine/analysis/AnalysisFixture.h"
#include "tests/support/TestPaths.h"

namespace {

struct DemoPage {
    const char* page;                           // under the built demo folder
    const char* dictionary;                     // laid whole in the program folder
    const analysisfixture::Language* language;  // of the synthesised learner
    const char* learner;                        // what the learner says (UTF-8)
};

// espeak-ng's Cantonese voice reading a Mandarin sentence: a learner with an accent, some of whose
// sounds score between 60 and 80.
const analysisfixture::Language kCantoneseAccent{"QCP_Dictory.txt", "ORNU-cdb.hmm", "yue", platform::CP_BIG5};

// One phoneme row of the view: its score and colour, and whether a comment stands beside it.
struct SoundRow {
    int score = -1;
    COLORREF colour = 0;
    bool comment = false;
};

class LessonResultViews : public lessonpagestest::LessonPages {
protected:
    // The demo's lesson page graded: the page visited, its teacher fetched, the learner recorded,
    // then the Pron button pressed; `look` sees the view while it runs.
    void GradeAndLook(const DemoPage& lesson, const std::function<void(CPronDlg&)>& look) {
        ASSERT_TRUE(server.ServeFolder(testsupport::DemoDir()));
        const std::string data = folder.file("program") + "/";
        mainwindowtest::LayEngineData(data, lesson.dictionary);
        std::filesystem::create_symlink(testsupport::SourcePath("data/") + lesson.dictionary,
                                        data + lesson.dictionary);
        OpenDialog(data);
        dialog->Show();
        ASSERT_TRUE(Visit(server.Url(lesson.page)));
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.HasRecording() == 1; }))
            << (boxes.empty() ? "" : boxes.back());
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->Button(CZorvanDlg::IDC_RECORD)->IsEnabled(); },
                                                60000));
        const std::vector<short>& speech = analysisfixture::Speech(*lesson.language, lesson.learner, 140);
        fake().SetCaptureSource(performertest::ScaledBytes(speech, 1.0));
        Press(*dialog, CZorvanDlg::IDC_RECORD);
        for (std::size_t done = 0; done < speech.size() * 2; done += 4096) {
            ASSERT_TRUE(fake().WaitForCaptureRoom());
            fake().Deliver(4096);
        }
        Press(*dialog, CZorvanDlg::IDC_STOP);
        ASSERT_EQ(dialog->m_objStudentPerformer.GetScored(), 1) << (boxes.empty() ? "" : boxes.back());
        bool shown = false;
        dialog->m_onResultDialogShown = [&](wxDialog& result) {
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return result.IsShownOnScreen(); }));
            testsupport::RunEventsFor(100);  // painted
            shown = true;
            auto* view = dynamic_cast<CPronDlg*>(&result);
            if (view) look(*view);
            result.EndModal(IDOK);
        };
        Press(*dialog, CZorvanDlg::IDC_PRON);
        dialog->m_onResultDialogShown = nullptr;
        EXPECT_TRUE(shown);
    }
    // The view's phoneme rows by row, read from what it drew.
    static std::map<int, SoundRow> SoundRows(const CPronDlg& view) {
        std::map<int, SoundRow> rows;
        for (const CResultListDlg::RowText& t : view.GetDrawnTexts()) {
            if (t.text.selector == 2) {
                rows[t.row].score = std::stoi(t.text.text.str());
                rows[t.row].colour = t.text.colour;
            } else if (t.text.selector == 3 && !t.text.text.IsEmpty()) {
                rows[t.row].comment = true;
            }
        }
        return rows;
    }
    // The rows at which words begin (their text in the word column).
    static std::vector<int> WordRows(const CPronDlg& view) {
        std::vector<int> rows;
        for (const CResultListDlg::RowText& t : view.GetDrawnTexts())
            if (t.text.selector == 0 && t.text.rect.left == 3) rows.push_back(t.row);
        return rows;
    }
};

// Mandarin: every sound scored up to 80 is red with its comment (80 itself has none), above 80 plain.
TEST_F(LessonResultViews, AMandarinLessonMarksSoundsUpTo80) {
    int between = 0;  // sounds above 60 and up to 80: weak only in a Mandarin lesson
    std::string scores;
    ASSERT_NO_FATAL_FAILURE(GradeAndLook(
        {"/lesson3/lesson3.htm", "QCP_Dictory.txt", &kCantoneseAccent, "我是學生"}, [&](CPronDlg& view) {
            const std::map<int, SoundRow> rows = SoundRows(view);
            ASSERT_FALSE(rows.empty());
            for (const auto& [row, sound] : rows) {
                SCOPED_TRACE("row " + std::to_string(row) + " scored " + std::to_string(sound.score));
                between += sound.score > 60 && sound.score <= 80;
                scores += " " + std::to_string(sound.score);
                if (sound.score <= 80) {
                    EXPECT_EQ(sound.colour, result::kRed);
                    EXPECT_EQ(sound.comment, sound.score < 80);
                } else {
                    EXPECT_EQ(sound.colour, result::kDark);
                    EXPECT_FALSE(sound.comment);
                }
            }
            EXPECT_EQ(view.GetHitArea().left, 129) << "no word buttons outside Japanese lessons";
        }));
    EXPECT_GT(between, 0) << "the attempt has a sound between 60 and 80, where the lessons differ; scores:" << scores;
}

// Japanese: the pointer over the word column of a word with a sound below 70 frames its button; a
// click opens the tips dialog on a page with a name (a word in kanji, which has no kana, asks for
// the page of its first weak sound).
TEST_F(LessonResultViews, AJapaneseLessonGivesWeakWordsAButton) {
    int weakWords = 0;
    std::vector<std::string> asked;  // the tips dialogs' addresses, after the server name
    ASSERT_NO_FATAL_FAILURE(GradeAndLook(
        {"/lesson4/lesson4.htm", "QJP_Dictory.txt", &analysisfixture::kJapanese, "きょう わ いい てんき です ね"},
        [&](CPronDlg& view) {
            const std::map<int, SoundRow> rows = SoundRows(view);
            const std::vector<int> words = WordRows(view);
            ASSERT_FALSE(words.empty());
            const CResultListDlg::Layout& layout = view.GetLayout();
            // A tips dialog that opens is read and closed.
            const testsupport::ExpectDialogs tipsDialogs{"Kelo Pronunciation Tips"};
            wxTimer watch;
            watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                for (wxWindow* window : wxTopLevelWindows) {
                    auto* tips = dynamic_cast<CPronAnalysis*>(window);
                    if (!tips || !tips->IsModal()) continue;
                    const std::string address = tips->TipsAddress().str();
                    const std::string path = address.substr(std::min(address.find('/', 7), address.size()));
                    asked.push_back(path);
                    tips->EndModal(IDOK);
                }
            });
            watch.Start(100);
            for (std::size_t w = 0; w < words.size(); ++w) {
                const int first = words[w], end = w + 1 < words.size() ? words[w + 1] : 1 << 30;
                bool weak = false;
                for (auto it = rows.lower_bound(first); it != rows.end() && it->first < end; ++it)
                    weak = weak || it->second.score < 70;
                if (first >= layout.visibleRows) continue;  // out of sight without scrolling
                weakWords += weak;
                // The pointer over the word's button.
                const wxPoint at = view.ClientToScreen(wxPoint(60, layout.view.top + first * layout.rowHeightPixels + 14));
                wxUIActionSimulator input;
                input.MouseMove(at);
                testsupport::RunEventsUntil([&] { return view.GetHoverRow() == first; });
                SCOPED_TRACE("word at row " + std::to_string(first) + (weak ? ", weak" : ""));
                EXPECT_EQ(view.GetHoverRow(), first);
                EXPECT_EQ(view.GetHoverColumn(), CPronDlg::COL_WORD);
                EXPECT_EQ(view.IsHoverFramed(), weak) << "a button exactly on the words with a weak sound";
                if (!weak) continue;
                const std::size_t before = asked.size();
                input.MouseClick();
                EXPECT_TRUE(testsupport::RunEventsUntil([&] { return asked.size() > before; }, 60000))
                    << "the word button opened no tips";
                // The next word's move is a new cell.
                input.MouseMove(view.ClientToScreen(wxPoint(5, 5)));
                testsupport::RunEventsUntil([&] { return view.GetHoverRow() == -1; });
            }
            watch.Stop();
        }));
    EXPECT_GT(weakWords, 0) << "the attempt has a word with a sound below 70";
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(weakWords));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].rfind("/KeloAPSettings/PronunciationTips/QJP/", 0), 0u) << asked[i];
        EXPECT_EQ(asked[i].find("/.htm"), std::string::npos) << "a page without a name: " << asked[i];
    }
}

}  // namespace
