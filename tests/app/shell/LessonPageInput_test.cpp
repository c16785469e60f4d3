// Window tests: the learner's pointer and keys (input through the X server)
// on real lesson pages of the lesson server. A "Passive" page lets the mouse
// select and play words once an attempt has ended, other pages do not; Space
// records and stops when it is let go, so that a held key, whose presses
// repeat, starts one recording and no Stop.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "app/shell/ZorvanDlg.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/app/shell/LessonPagesFixture.h"
#include "tests/support/WxTestApp.h"

namespace {

using lessonpagestest::Body;

constexpr char kSentence[] = "Open the window please.";

class LessonPageInput : public lessonpagestest::LessonPages {
protected:
    // Two pages with the sentence's teacher: an ordinary one and a "Passive" one.
    void SetUpPages() {
        lessonserver::Reply voice;
        voice.file = TeacherVoice(kSentence);
        server.SetRoute("/lessons/s.owv", voice);
        const std::string teacher = "<TeacherPerformer Type=\"Both\" OWVUrl=\"" + server.Url("/lessons/s.owv") +
                                    "\" PlayTimes=\"99\"/>";
        server.SetRoute("/lesson/plain.htm", Body(200, Island(teacher)));
        server.SetRoute("/lesson/passive.htm",
                        Body(200, Island("<LessonMode Mode=\"Passive\" Username=\"ann\" LessonID=\"L1\"/>" + teacher)));
    }
    // The window shown, on a page whose teacher sentence is in.
    void OpenOn(const char* page) {
        ASSERT_NO_FATAL_FAILURE(OpenDialog());
        dialog->Show();
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
        ASSERT_TRUE(Visit(server.Url(page)));
        ASSERT_EQ(dialog->m_objTeacherPerformer.GetWordCount(), 4) << (boxes.empty() ? "" : boxes.back());
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return States(*dialog) == "110100"; }));
        // Right clicks the window takes, counted before its own handler runs.
        dialog->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) {
            ++m_rightDowns;
            e.Skip();
        });
    }
    // The learner's speech waits on the capture; Deliver hands it over as the recorder takes it.
    const std::vector<short>& Speech() {
        const std::vector<short>& speech = analysisfixture::Speech(analysisfixture::kEnglish, kSentence, 150, "+m3");
        fake().SetCaptureSource(performertest::ScaledBytes(speech, 1.0));
        return speech;
    }
    void Deliver(const std::vector<short>& speech) {
        for (std::size_t done = 0; done < speech.size() * 2; done += 4096) {
            ASSERT_TRUE(fake().WaitForCaptureRoom());
            fake().Deliver(4096);
        }
    }
    // A graded attempt through the Record and Stop buttons, clicked.
    void GradedAttemptByClicks() {
        const std::vector<short>& speech = Speech();
        ClickButton(CZorvanDlg::IDC_RECORD);
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return States(*dialog) == "000010"; }));
        ASSERT_NO_FATAL_FAILURE(Deliver(speech));
        ClickButton(CZorvanDlg::IDC_STOP);
        ASSERT_TRUE(testsupport::RunEventsUntil(
            [&] { return !dialog->m_objStudentPerformer.IsRecording() && !dialog->IsStudentStopping(); }));
        ASSERT_EQ(dialog->m_objStudentPerformer.GetScored(), 1) << (boxes.empty() ? "" : boxes.back());
    }
    // The centre of a panel's block on the screen.
    wxPoint OnScreen(const CWaveBlock& block) const {
        const CPoint a = block.GetScreenTopLeftPoint(), b = block.GetScreenBottomRightPoint();
        return dialog->ClientToScreen(wxPoint((a.x + b.x) / 2, (a.y + b.y) / 2));
    }
    // A right click on the teacher's second word; true once the window has taken it.
    bool RightClickTeacherWord() {
        const int before = m_rightDowns;
        wxUIActionSimulator input;
        input.MouseMove(OnScreen(dialog->m_objTeacherPerformer.GetWaveBlock(2)));
        input.MouseClick(wxMOUSE_BTN_RIGHT);
        return testsupport::RunEventsUntil([&] { return m_rightDowns > before; });
    }

private:
    int m_rightDowns = 0;
};

// Word play with the mouse: off on an ordinary page, and on a "Passive" page
// until an attempt has ended; then a right click plays the teacher's word and
// a drag over the learner's words plays the words dragged over.
TEST_F(LessonPageInput, APassivePageLetsTheMouseSelectAndPlayWords) {
    SetUpPages();
    ASSERT_NO_FATAL_FAILURE(OpenOn("/lesson/plain.htm"));
    const CTeacherPerformer& teacher = dialog->m_objTeacherPerformer;
    const CStudentPerformer& learner = dialog->m_objStudentPerformer;
    ASSERT_NO_FATAL_FAILURE(GradedAttemptByClicks());
    ASSERT_TRUE(RightClickTeacherWord());
    EXPECT_FALSE(teacher.IsPlaying()) << "an ordinary page has no word play";

    ASSERT_TRUE(Visit(server.Url("/lesson/passive.htm")));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return States(*dialog) == "110100"; }));
    ASSERT_TRUE(RightClickTeacherWord());
    EXPECT_FALSE(teacher.IsPlaying()) << "no word play before the learner's attempt has ended";

    ASSERT_NO_FATAL_FAILURE(GradedAttemptByClicks());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return States(*dialog) == "111101"; }));
    const CWaveBlock& word = teacher.GetWaveBlock(2);
    ASSERT_EQ(word.GetKind(), CAlignmentBlock::KIND_WORD);
    const size_t playedBefore = fake().Played().size();
    ASSERT_TRUE(RightClickTeacherWord());
    ASSERT_TRUE(teacher.IsPlaying());
    EXPECT_EQ(States(*dialog), "000000");
    EXPECT_EQ(teacher.GetPlayStartSample(), word.GetWaveSampleStart());
    EXPECT_EQ(teacher.GetPlayEndSample(), word.GetWaveSampleEnd());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] {
        fake().Consume(1 << 22);
        return !teacher.IsPlaying() && States(*dialog) == "111101";
    }));
    // The word's samples, not the sentence's, went to the device.
    const size_t wordBytes = size_t(word.GetWaveSampleEnd() - word.GetWaveSampleStart()) * 2;
    EXPECT_GT(fake().Played().size() - playedBefore, wordBytes / 2);
    EXPECT_LT(fake().Played().size() - playedBefore, wordBytes * 2);
    EXPECT_EQ(dialog->m_objSetting.m_dwHasShownTipForWordPlay, 1u);

    // A drag over the learner's words from the first to the third selects them;
    // Space does nothing meanwhile; the release plays the selection.
    ASSERT_GT(learner.GetBlockCount(), 4);
    wxUIActionSimulator input;
    input.MouseMove(OnScreen(learner.GetWaveBlock(0)));
    input.MouseDown();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return learner.IsSelectedMultiWords() != 0; }));
    input.MouseMove(OnScreen(learner.GetWaveBlock(2)));
    input.MouseMove(OnScreen(learner.GetWaveBlock(4)));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return learner.GetSelectionLast() == 4; }));
    EXPECT_EQ(learner.GetSelectionFirst(), 0);
    input.Char(' ');
    input.MouseUp();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return learner.IsPlaying(); }));
    EXPECT_EQ(States(*dialog), "000000") << "Space with a selection under way does not record";
    EXPECT_EQ(learner.GetPlayStartSample(), learner.GetWaveBlock(0).GetWaveSampleStart());
    EXPECT_EQ(learner.GetPlayEndSample(), learner.GetWaveBlock(4).GetWaveSampleEnd());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] {
        fake().Consume(1 << 22);
        return !learner.IsPlaying();
    }));
}

// Space held down repeats its presses: only its release records, once. The
// next tap stops and the attempt is graded.
TEST_F(LessonPageInput, SpaceRecordsAndStopsWhenLetGo) {
    SetUpPages();
    ASSERT_NO_FATAL_FAILURE(OpenOn("/lesson/plain.htm"));
    int presses = 0;
    dialog->Bind(wxEVT_CHAR_HOOK, [&presses](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_SPACE) ++presses;
        e.Skip();
    });
    const std::vector<short>& speech = Speech();
    wxUIActionSimulator input;
    // Without a window manager the keyboard follows the pointer: it rests on the window's top.
    const wxRect place = dialog->GetScreenRect();
    input.MouseMove(place.x + place.width / 2, place.y + 5);
    for (int i = 0; i < 4; ++i) input.KeyDown(WXK_SPACE);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return presses >= 4; }));
    EXPECT_EQ(States(*dialog), "110100") << "a press alone does nothing";
    EXPECT_EQ(fake().OpenInputs(), 0) << "no recording started while the key was held";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    input.KeyUp(WXK_SPACE);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return States(*dialog) == "000010"; }));
    ASSERT_NO_FATAL_FAILURE(Deliver(speech));
    EXPECT_TRUE(dialog->m_objStudentPerformer.IsRecording()) << "the held key started one recording, no Stop";
    input.Char(' ');
    ASSERT_TRUE(testsupport::RunEventsUntil(
        [&] { return !dialog->m_objStudentPerformer.IsRecording() && !dialog->IsStudentStopping(); }));
    EXPECT_EQ(dialog->m_objStudentPerformer.GetScored(), 1) << (boxes.empty() ? "" : boxes.back());
    EXPECT_EQ(States(*dialog), "111101");
}

}  // namespace
