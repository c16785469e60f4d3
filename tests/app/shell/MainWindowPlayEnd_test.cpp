// Window test of the practice loop's Record step against the end of the
// teacher's sound, as a learner runs it again and again: Teacher play, the
// device plays the sound (in parts, at once, or never), Record comes on only
// when the whole sound has been played, or when the player gives a lost end up
// after the sound's length and its margin; Record then records.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/shell/MainWindowFixture.h"

namespace {

using mainwindowtest::MainWindow;

TEST_F(MainWindow, RecordFollowsTheEndOfTheTeachersSound) {
    auto* dialog = NewDialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(OpenFliteTeacher(*dialog, "Good morning."));
    const CTeacherPerformer& panel = dialog->m_objTeacherPerformer;
    ASSERT_EQ(States(*dialog), "110100");

    // Teacher play, then Record once Record is on, then Stop; 20 times.
    const auto recordAfterThePlay = [&](int round) {
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return States(*dialog) == "110100"; }, 60000))
            << "round " << round << ": Record did not come back after the teacher";
        Press(*dialog, CZorvanDlg::IDC_RECORD);
        EXPECT_EQ(dialog->m_objStudentPerformer.IsRecording(), 1) << "round " << round;
        EXPECT_EQ(States(*dialog), "000010") << "round " << round;
        Press(*dialog, CZorvanDlg::IDC_STOP);
        EXPECT_EQ(dialog->m_objStudentPerformer.IsRecording(), 0) << "round " << round;
    };
    for (int round = 0; round < 20; ++round) {
        const std::size_t playedBefore = fake().Played().size();
        Press(*dialog, CZorvanDlg::IDC_TEACHER_PLAY);
        ASSERT_EQ(States(*dialog), "000000") << "round " << round;
        const std::size_t soundBytes = std::size_t(panel.GetPlayEndSample() - panel.GetPlayStartSample()) * 2;
        ASSERT_GT(soundBytes, 4000u);
        if (round % 2 == 0) {
            // Half the sound is heard; the cursor moves with it, and the rest is still to come.
            fake().Consume(soundBytes / 2);
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return panel.GetIndicatorX() > 0; }))
                << "round " << round;
            EXPECT_EQ(States(*dialog), "000000") << "round " << round << ": Record came on in the middle of the sound";
        }
        fake().Consume(1 << 22);
        recordAfterThePlay(round);
        EXPECT_EQ(fake().Played().size() - playedBefore, soundBytes) << "round " << round << ": the whole sound";
    }

    // A device that never plays the sound: Record still comes on, after the sound's length and the margin.
    Press(*dialog, CZorvanDlg::IDC_TEACHER_PLAY);
    ASSERT_EQ(States(*dialog), "000000");
    recordAfterThePlay(20);
    EXPECT_EQ(fake().Consume(1 << 22), 0u) << "the lost sound was taken back from the device";

    dialog->Destroy();
    testsupport::RunEventsFor(50);
}

// Another program holds the speakers: Teacher or Slow plays nothing, the practice buttons come back
// and the page may move on (nothing is playing).
TEST_F(MainWindow, APlayTheDeviceRefusesGivesTheButtonsBack) {
    auto* dialog = NewDialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(OpenFliteTeacher(*dialog, "Good morning."));
    for (const int button : {CZorvanDlg::IDC_TEACHER_PLAY, CZorvanDlg::IDC_SLOW_SPEED}) {
        SCOPED_TRACE(button == CZorvanDlg::IDC_TEACHER_PLAY ? "teacher" : "slow");
        ASSERT_EQ(States(*dialog), "110100");
        fake().FailNextOpen(platform::kMmAllocated);
        Press(*dialog, button);
        EXPECT_EQ(States(*dialog), "110100");
        EXPECT_EQ(dialog->m_objTeacherPerformer.IsPlaying(), 0);
        EXPECT_TRUE(dialog->OnBeforeNavigate2ExplorerContentBrowser("http://127.0.0.1:9/lesson/next.htm"));
    }
    Close(dialog);
}

}  // namespace
