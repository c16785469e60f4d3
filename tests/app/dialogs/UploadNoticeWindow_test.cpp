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

// Every test here runs the notice; its boxes are recorded.
class UploadNoticeWindow : public SkinnedDialogFixture {
protected:
    void SetUp() override {
        SkinnedDialogFixture::SetUp();
        m_previous = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT) {
            m_boxes.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override {
        platform::SetMessageBoxHandler(m_previous);
        SkinnedDialogFixture::TearDown();
    }
    // One answer (sentence 3 of learner "12") for the upload address; the archive in the
    // test's temporary folder, "failed" beside it after a refusal.
    web::StudentAudioUploadJob Job(const std::string& uploadUrl) {
        web::StudentAudioUploadJob job;
        job.records.push_back(ORALCONTEST{std::vector<std::int16_t>(4410, 1000), 3});
        job.strAccountID = "12";
        job.strUserName = "learner";
        job.strTempFolder = (m_temp.path() + "/").c_str();
        job.strUploadUrl = uploadUrl.c_str();
        job.strFailedUploadPath = m_temp.file("failed").c_str();
        return job;
    }

    testsupport::TempFolder m_settings;
    testsupport::ScopedEnv m_env{"KELO_SETTINGS_DIR", m_settings.path()};
    testsupport::TempFolder m_temp;
    std::vector<CString> m_boxes;
    platform::MessageBoxHandler m_previous;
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
    const auto result = RunNotice(Job("http://127.0.0.1:1/upload"));  // nothing listens there
    EXPECT_EQ(result.code, 0);
    EXPECT_FALSE(result.uploaded);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].str().rfind("Fail to upload audio files.", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(m_temp.file("failed")));
    EXPECT_FALSE(std::filesystem::exists(m_temp.file("learner.zip")));
}

// A request to quit (SIGTERM's path) while the answers go to a server that never answers:
// the notice ends, its upload with it, and the notice is gone within a second or two, with
// no box and the upload counted as stopped.
TEST_F(UploadNoticeWindow, AQuitRequestEndsTheNoticeAndItsUploadToASilentServer) {
    testsupport::SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    platform::QuitOnRequest quit;
    std::chrono::steady_clock::time_point asked;
    web::StudentAudioUploadResult result;
    {
        CUploadStuAudio notice(nullptr, std::make_unique<web::StudentAudioUploadJob>(Job(silent.Url("/upload"))));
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
    EXPECT_LT(goneMs, 3000) << "the notice's end waited for its upload";
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.uploaded);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    EXPECT_FALSE(std::filesystem::exists(m_temp.file("failed"))) << "nothing is moved aside while closing";
}

}  // namespace
