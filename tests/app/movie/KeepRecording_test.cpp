/*
 * Drives keep-recording sessions against a fake audio device and compares the saved file with the
 * samples that were delivered. A session begins with a START message, takes blocks from the fake
 * input, and ends with a STOP message whose file name decides whether anything is saved. Meanwhile
 * the meter sends levels to a test window, which also logs the calls it receives. The later tests
 * cover names and folders without a recording, and the upload of stored answers through the same
 * window.
 */
#include "app/movie/KeepRecording.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/web/Profiles.h"
#include "tests/app/movie/RecordingWindow.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// One block is 2,048 samples of 16 bits, enough for the meter to measure one group.
constexpr std::size_t kBlockBytes = 4096;

// A file that cannot be opened gives an empty vector, so a missing recording shows up as a wrong
// size.
std::vector<BYTE> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Member order matters: the recorder is built from the window and the meter, and the meter's
// callback reaches the window. Members are destroyed in reverse, so the recorder goes first, then
// the meter, and the window outlives both.
class KeepRecordingTest : public audiotest::FakeAudioTest {
protected:
    void SetUp() override {
        FakeAudioTest::SetUp();
        // Recordings go below this home folder, which keeps each test's files inside its own
        // temporary folder.
        window.home = folder.path().c_str();
        meter.SetProgress([this](int level) { window.SetLevelBar(level); });
        meter.SetEnabled(true);
    }
    // Starts keep-recording and delivers `blocks` whole blocks of the source.
    void Record(const std::vector<BYTE>& source, std::size_t blocks) {
        fake().SetCaptureSource(source);
        ASSERT_TRUE(recorder.StartKeepRecord("<FlashGame Action=\"START_KEEP_RECORDING\" />"));
        for (std::size_t i = 0; i < blocks; ++i) {
            // Waits until the input has room for data, so that the next Deliver can be taken
            // whole. A failed assertion here leaves only this helper; the calling test goes on.
            ASSERT_TRUE(fake().WaitForCaptureRoom());
            ASSERT_EQ(fake().Deliver(kBlockBytes), kBlockBytes);
        }
    }
    std::string Saved(const char* name) { return folder.path() + "/Temp/learner/" + name; }

    testsupport::TempFolder folder;
    RecordingWindow window;
    CFlashRecProgress meter;
    CKeepRecorder recorder{window, meter};
};

}  // namespace

// The permission bits of a path (-1 when it does not exist).
int Mode(const std::string& path) {
    struct stat st {};
    // The mask drops the file type bits and keeps the permissions, so the result compares directly
    // with values such as 0700.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(KeepRecordingTest, StopSavesTheDeliveredSamplesUnderTheMoviesName) {
    // A folder left open by an earlier run is made private.
    ASSERT_EQ(::mkdir((folder.path() + "/Temp").c_str(), 0755), 0);
    const std::vector<BYTE> source = audiotest::Samples16(3 * 2048, -8000, 5);
    Record(source, 3);
    // Levels arrive on their own time, so the test waits for one per block before it stops the
    // recording.
    ASSERT_TRUE(audiotest::WaitUntil([&] { return window.Levels().size() >= 3; })) << "the meter follows the input";
    ASSERT_TRUE(recorder.StopKeepRecord("<FlashGame Action=\"STOP_KEEP_RECORDING\" FileName=\"  rec1.wav \" />"));
    const std::vector<BYTE> file = FileBytes(Saved("rec1.wav"));
    // The 44 bytes are the WAV header in front of the samples: three blocks of 4,096 bytes give a
    // file of 12,332.
    ASSERT_EQ(file.size(), 44 + source.size());
    EXPECT_EQ(std::vector<BYTE>(file.begin() + 44, file.end()), source);
    EXPECT_EQ(Mode(folder.path() + "/Temp"), 0700);
    EXPECT_EQ(Mode(folder.path() + "/Temp/learner"), 0700);
    EXPECT_EQ(Mode(Saved("rec1.wav")), 0600) << "the learner's voice is the learner's";
    EXPECT_EQ(fake().OpenInputs(), 0) << "the input closed";
    const auto calls = window.Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"BeginKeepRecordingLook", "EndKeepRecordingLook"}));
    EXPECT_EQ(window.Levels().back(), 0) << "the bar drops when recording stops";
}

// Stop takes what the device captured last, a part of a block, before the input closes.
TEST_F(KeepRecordingTest, StopKeepsThePartBlockCapturedLast) {
    const std::size_t tail = 1000;  // bytes of a third block
    // Samples16 counts samples, not bytes, hence the division by two: 9,192 bytes are 4,596
    // samples.
    const std::vector<BYTE> source = audiotest::Samples16((2 * kBlockBytes + tail) / 2, -6000, 7);
    Record(source, 2);
    ASSERT_TRUE(fake().WaitForCaptureRoom());
    ASSERT_EQ(fake().Deliver(tail), tail);
    ASSERT_TRUE(recorder.StopKeepRecord("<FlashGame Action=\"STOP_KEEP_RECORDING\" FileName=\"rec2.wav\" />"));
    const std::vector<BYTE> file = FileBytes(Saved("rec2.wav"));
    ASSERT_EQ(file.size(), 44 + source.size());
    EXPECT_EQ(std::vector<BYTE>(file.begin() + 44, file.end()), source);
}

TEST_F(KeepRecordingTest, UnsafeNamesAndAStopWithoutStartSaveNothing) {
    EXPECT_FALSE(recorder.StopKeepRecord("<FlashGame FileName=\"rec1.wav\" />")) << "no START before";
    EXPECT_TRUE(window.Calls().empty());

    // Each name would leave the learner's folder, add a level below it, contain a backslash or be
    // blank after trimming. Every round starts a new recording, so a refused stop must end the
    // session before it.
    for (const char* name : {"../rec1.wav", "sub/rec1.wav", "..", "a\\b.wav", "   "}) {
        Record(audiotest::Samples16(2048), 1);
        const std::string message = std::string("<FlashGame FileName=\"") + name + "\" />";
        EXPECT_FALSE(recorder.StopKeepRecord(message.c_str())) << name;
        EXPECT_FALSE(recorder.IsKeepRecording()) << name << ": the recording ended all the same";
    }
    // "../rec1.wav" would land here if the name were joined to the learner's folder unchecked.
    EXPECT_FALSE(std::ifstream(folder.path() + "/Temp/rec1.wav").good());
    EXPECT_FALSE(std::ifstream(folder.path() + "/rec1.wav").good());
}

TEST(KeepRecordingNames, FileNameAndFolderByTable) {
    // The name is the last quoted value in the message, whatever its attribute is called, so
    // "last.wav" wins over FileName. Blanks around it are trimmed.
    const struct {
        const char* message;
        bool ok;
        const char* name;
    } rows[] = {
        {"<FlashGame Action=\"STOP_KEEP_RECORDING\" FileName=\" rec1.wav \" />", true, "rec1.wav"},
        {"<FlashGame A=\"x\" FileName=\"first.wav\" Other=\"last.wav\" />", true, "last.wav"},
        {"<FlashGame FileName=\"../up.wav\" />", false, ""},
        {"<FlashGame FileName=\"/etc/x\" />", false, ""},
        {"no quotes", false, ""},
    };
    for (const auto& row : rows) {
        CString name;
        EXPECT_EQ(CKeepRecorder::KeepRecFileName(row.message, name), row.ok) << row.message;
        if (row.ok) {
            EXPECT_EQ(name, row.name) << row.message;
        }
    }
    EXPECT_EQ(CKeepRecorder::RecordingsFolder("/home/a/", "bob"), "/home/a/Temp/bob/");
    // The slash in the user name becomes an underscore, so "../x" cannot climb out of Temp.
    EXPECT_EQ(CKeepRecorder::RecordingsFolder("/home/a", "../x"), "/home/a/Temp/.._x/")
        << "the page's user name stays one folder";
}

TEST(AnswerUpload, OnlyRecordedAnswersAreUploadedAndARefusalIsShown) {
    // Both blanks and commas separate the indexes.
    EXPECT_EQ(CKeepRecorder::ParseAnswerIndexes("<FlashGame Idx=\"3 9,12\" />"), (std::vector<int>{3, 9, 12}));
    EXPECT_EQ(CKeepRecorder::ParseAnswerIndexes("<FlashGame />"), std::vector<int>{});
    EXPECT_EQ(CKeepRecorder::ParseAnswerIndexes("<FlashGame Idx=\"99999999999999999999999,4\" />"),
              (std::vector<int>{2147483647, 4}))
        << "many digits are held, not overflowed";

    RecordingWindow window;
    CFlashRecProgress meter;
    CKeepRecorder recorder(window, meter);
    COralContestStore answers;
    // Each entry holds the samples and the index they answer. Index 3 is stored twice to show
    // which answer is taken.
    answers.Append({{1, 2, 3}, 3});
    answers.Append({{4, 5}, 3});
    answers.Append({{6}, 4});
    EXPECT_TRUE(recorder.UploadStudentAudio("<FlashGame Action=\"UPLOAD_STUDENT_AUDIO\" Idx=\"3 9\" />", answers));
    ASSERT_EQ(window.uploaded.size(), 1u) << "9 has no answer";
    EXPECT_EQ(window.uploaded[0].samples, (std::vector<std::int16_t>{1, 2, 3})) << "the first answer of 3";
    EXPECT_NE(window.uploadName.Find("/learner@Kelo_"), -1) << window.uploadName.str();
    // A successful upload shows no message.
    EXPECT_TRUE(window.Calls().empty());

    // A refusal: the notice names the file that holds the answers, or says none does.
    window.uploadResult = false;
    // An unset value leaves the window's default, where the file carries the upload name; an empty
    // text means that no file was kept.
    const struct {
        std::optional<CString> kept;
        const char* notice;
    } refusals[] = {
        {std::nullopt, "ShowMessage Kept as learner@Kelo_"},
        {CString("/home/u/Temp/learner.zip"), "ShowMessage Kept as /home/u/Temp/learner.zip"},
        {CString(), "ShowMessage Not kept"},
    };
    for (std::size_t i = 0; i < std::size(refusals); ++i) {
        window.keptFile = refusals[i].kept;
        // Index 4 has an answer, so the false result comes from the refused upload and not from an
        // empty selection.
        EXPECT_FALSE(recorder.UploadStudentAudio("<FlashGame Idx=\"4\" />", answers));
        const auto calls = window.Calls();
        // The window's log grows over the rounds, so round i adds exactly entry i.
        ASSERT_EQ(calls.size(), i + 1);
        // Searching backwards from position 0 tests only the start of the text, so whatever
        // follows the expected words is left open.
        EXPECT_EQ(calls[i].rfind(refusals[i].notice, 0), 0u) << calls[i];
    }
}
