// What Stop tells the learner: the score fields' text, and the volume
// warnings of a graded recording that was too soft or too loud (a window
// test on the fake audio device).
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "engine/VessaEngine.h"
#include "tests/app/shell/MainWindowFixture.h"

namespace {

using mainwindowtest::MainWindow;

TEST(MainWindowScores, RightAlignedInThreePlaces) {
    struct Row {
        int score;
        const char* text;
    };
    for (const Row& row : {Row{0, "  0"}, Row{7, "  7"}, Row{9, "  9"}, Row{10, " 10"}, Row{80, " 80"},
                           Row{99, " 99"}, Row{100, "100"}})
        EXPECT_EQ(CZorvanDlg::ShowScoreInteger(row.score).str(), row.text) << row.score;
}

// A graded attempt recorded too softly or too loudly is scored and the
// learner is told which way to change.
TEST_F(MainWindow, StopWarnsOfTooSoftAndTooLoudRecordings) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    struct Row {
        const char* what;
        double gain;
        const char* warning;
    };
    for (const Row& row :
         {Row{"soft", 0.02,
              "Kelo has detected that the volume of your recordings are too soft.\nNext time you record, please "
              "speak a little louder or move your microphone slightly closer to your mouth."},
          Row{"loud", 40.0,
              "Kelo has detected that the volume of your recordings are rather loud.\nNext time you record, please "
              "speak a little softer or move your microphone slightly away from your mouth."}}) {
        boxes.clear();
        ASSERT_NO_FATAL_FAILURE(RecordedAttempt(*dialog, "Hello, happy world.", row.gain));
        ASSERT_EQ(dialog->m_objStudentPerformer.GetScored(), 1) << row.what;
        ASSERT_FALSE(boxes.empty()) << row.what;
        EXPECT_EQ(boxes.front(), row.warning) << row.what;
        EXPECT_EQ(dialog->GetScoreText(0).str(),
                  CZorvanDlg::ShowScoreInteger(dialog->m_objStudentPerformer.GetAllScore()).str())
            << row.what << ": the scores are shown as well";
        EXPECT_TRUE(dialog->Button(CZorvanDlg::IDC_ALL)->IsEnabled()) << row.what;
        EXPECT_EQ(dialog->m_objStudentProfile.m_nRecorded, 1) << row.what << ": the sentence counts as recorded";
    }
    Close(dialog);
}

// While an attempt is graded against the teacher's sentence, the page does not move on; a new
// sentence opened meanwhile (as a lesson movie may ask) drops the attempt, and its grades, when
// they come, are not shown over the new sentence.
TEST_F(MainWindow, AnAttemptBeingGradedKeepsItsSentence) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    const char* const page = "http://127.0.0.1:9/lesson/page.htm";
    ASSERT_NO_FATAL_FAILURE(RecordBeforeStop(*dialog, "Hello, happy world.", 1.0));
    {
        std::unique_lock<platform::Mutex> latch(VessaEngineLock());  // the grading waits
        Click(*dialog, CZorvanDlg::IDC_STOP);
        ASSERT_TRUE(dialog->IsStudentStopping());
        // The capture is closed: the worker waits for the engine to grade.
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_objStudentPerformer.IsRecording(); }));
        EXPECT_FALSE(dialog->OnBeforeNavigate2ExplorerContentBrowser(page)) << "no navigation while grading";
    }
    WaitForStop(*dialog);
    ASSERT_EQ(dialog->m_objStudentPerformer.GetScored(), 1) << (boxes.empty() ? "" : boxes.back());
    EXPECT_EQ(dialog->m_objStudentProfile.m_nRecorded, 1);

    dialog->m_objStudentProfile.m_nRecorded = 0;
    ASSERT_NO_FATAL_FAILURE(RecordBeforeStop(*dialog, "Hello, happy world.", 1.0));
    Click(*dialog, CZorvanDlg::IDC_STOP);
    const std::string other = performertest::FliteVoiceFile(folder.path(), "See you tomorrow.", "EN");
    ASSERT_EQ(dialog->OpenTeacher(CString(other.c_str())), 1);
    EXPECT_FALSE(dialog->IsStudentStopping());
    // The worker has ended, its post queued: a call queued now runs after it.
    bool after = false;
    dialog->CallAfter([&after] { after = true; });
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return after; }));
    EXPECT_EQ(dialog->m_objStudentPerformer.HasRecording(), 0) << "the attempt is dropped";
    EXPECT_EQ(dialog->m_objStudentProfile.m_nRecorded, 0) << "and not counted";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dialog->GetScoreText(i).str(), "") << "no score shown, field " << i;
    EXPECT_TRUE(dialog->Button(CZorvanDlg::IDC_RECORD)->IsEnabled());
    Close(dialog);
}

}  // namespace
