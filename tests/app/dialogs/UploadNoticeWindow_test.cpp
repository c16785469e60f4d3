// The upload notice (under tools/xvfb-test.sh), run as the main window runs it
// for the movie's command worker (a call on the UI thread that shows it
// modally): closed by the upload's own worker, or ended by a request to quit,
// which ends its upload too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "app/dialogs/UploadStuAudio.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/gui/QuitRequest.h"
#include "tests/app/dialogs/SkinnedDialogFixture.h"
#include "tests/support/SilentServer.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// Every test here runs the notice, from the test or from a worker while the test waits.
class UploadNoticeWindow : public SkinnedDialogFixture {
protected:
    testsupport::ExpectDialogs m_notice{{"Kelo Upload"}};
};

// Runs the notice of the job as the main window does, and gives its result.
web::StudentAudioUploadResult RunNotice(web::StudentAudioUploadJob job) {
    CUploadStuAudio notice(nullptr, std::make_unique<web::StudentAudioUploadJob>(std::move(job)));
    notice.ShowModal();
    return notice.GetResult();
}

TEST_F(UploadNoticeWindow, InvisibleNoticeShowsTextAndClosesWithoutAnswers) {
    CUploadStuAudio dialog(nullptr, std::make_unique<web::StudentAudioUploadJob>());
    wxSize size(-1, -1);
    wxString text;
    dialog.CallAfter([&] {
        size = dialog.GetSize();
        text = dialog.GetNoticeText();
    });
    dialog.ShowModal();
    EXPECT_EQ(static_cast<DWORD>(dialog.GetResult().code), 0xFFFFFFFFu);
    EXPECT_LE(size.x, 1);
    EXPECT_LE(size.y, 1);
    EXPECT_EQ(text, "Uploading your vioce files... Don't close Kelo.");
}

TEST_F(UploadNoticeWindow, RefusedUploadMovesTheArchiveAndCloses) {
    testsupport::TempFolder settings;
    testsupport::ScopedEnv env("KELO_SETTINGS_DIR", settings.path());
    testsupport::TempFolder temp;
    std::vector<CString> boxes;
    auto previous = platform::SetMessageBoxHandler([&](const CString& text, const CString&, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    web::StudentAudioUploadJob job;
    job.records.push_back(ORALCONTEST{std::vector<std::int16_t>(4410, 1000), 3});
    job.strAccountID = "12";
    job.strUserName = "learner";
    job.strTempFolder = (temp.path() + "/").c_str();
    job.strUploadUrl = "http://127.0.0.1:1/upload";  // nothing listens there
    job.strFailedUploadPath = temp.file("failed").c_str();
    const auto result = RunNotice(std::move(job));
    platform::SetMessageBoxHandler(previous);
    EXPECT_EQ(result.code, 0);
    EXPECT_FALSE(result.uploaded);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].str().rfind("Fail to upload audio files.", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(temp.file("failed")));
    EXPECT_FALSE(std::filesystem::exists(temp.file("learner.zip")));
}

// A request to quit (SIGTERM's path) while the answers go to a server that never answers:
// the notice ends, its upload with it, and the notice is gone within a second or two, with
// no box and the upload counted as stopped.
TEST_F(UploadNoticeWindow, AQuitRequestEndsTheNoticeAndItsUploadToASilentServer) {
    testsupport::TempFolder settings;
    testsupport::ScopedEnv env("KELO_SETTINGS_DIR", settings.path());
    testsupport::TempFolder temp;
    testsupport::SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    int boxes = 0;
    auto previous = platform::SetMessageBoxHandler([&](const CString&, const CString&, UINT) {
        ++boxes;
        return IDOK;
    });
    web::StudentAudioUploadJob job;
    job.records.push_back(ORALCONTEST{std::vector<std::int16_t>(4410, 1000), 3});
    job.strAccountID = "12";
    job.strUserName = "learner";
    job.strTempFolder = (temp.path() + "/").c_str();
    job.strUploadUrl = silent.Url("/upload").c_str();
    job.strFailedUploadPath = temp.file("failed").c_str();
    platform::QuitOnRequest quit;
    std::chrono::steady_clock::time_point asked;
    web::StudentAudioUploadResult result;
    {
        CUploadStuAudio notice(nullptr, std::make_unique<web::StudentAudioUploadJob>(std::move(job)));
        notice.CallAfter([&] {
            // The answers are encoded and on their way to the silent server.
            testsupport::RunEventsFor(1500);
            asked = std::chrono::steady_clock::now();
            quit.Request();
        });
        notice.ShowModal();
        result = notice.GetResult();
    }
    const auto goneMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    platform::SetMessageBoxHandler(previous);
    EXPECT_LT(goneMs, 3000) << "the notice's end waited for its upload";
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.uploaded);
    EXPECT_EQ(boxes, 0);
    EXPECT_FALSE(std::filesystem::exists(temp.file("failed"))) << "nothing is moved aside while closing";
}

}  // namespace
