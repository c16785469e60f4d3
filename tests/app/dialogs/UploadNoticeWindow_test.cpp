// The upload notice (under tools/xvfb-test.sh): run for a worker thread as
// the movie's command worker runs it, closed by the upload's own worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <thread>
#include <vector>

#include "app/dialogs/UploadStuAudio.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/gui/QuitRequest.h"
#include "tests/app/dialogs/SkinnedDialogFixture.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/platform_TempFolder.h"

namespace {

// Every test here runs the notice, from the test or from a worker while the test waits.
class UploadNoticeWindow : public SkinnedDialogFixture {
protected:
    testsupport::ExpectDialogs m_notice{{"Kelo Upload"}};
};

// Runs RunFromWorker on a thread of its own while this (UI) thread runs events.
web::StudentAudioUploadResult RunForWorker(web::StudentAudioUploadJob job) {
    std::atomic<bool> done{false};
    web::StudentAudioUploadResult result;
    std::thread worker([&] {
        result = CUploadStuAudio::RunFromWorker(nullptr, std::move(job));
        done = true;
    });
    const bool ended = testsupport::RunEventsUntil([&] { return done.load(); }, 15000);
    worker.join();
    EXPECT_TRUE(ended) << "the notice did not close";
    return result;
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

    EXPECT_EQ(static_cast<DWORD>(RunForWorker({}).code), 0xFFFFFFFFu) << "a worker is released as well";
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
    const auto result = RunForWorker(std::move(job));
    platform::SetMessageBoxHandler(previous);
    EXPECT_EQ(result.code, 0);
    EXPECT_FALSE(result.uploaded);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].str().rfind("Fail to upload audio files.", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(temp.file("failed")));
    EXPECT_FALSE(std::filesystem::exists(temp.file("learner.zip")));
}

// A worker waiting for the notice is let go once the program is asked to quit, though this
// (UI) thread runs no events and the notice never comes up; once events run again, the
// notice asked for is not shown.
TEST_F(UploadNoticeWindow, AWaitingWorkerIsLetGoWhenTheProgramQuits) {
    platform::QuitOnRequest quit;
    std::promise<web::StudentAudioUploadResult> answer;
    std::thread worker([&] { answer.set_value(CUploadStuAudio::RunFromWorker(nullptr, {})); });
    quit.Request();
    std::future<web::StudentAudioUploadResult> result = answer.get_future();
    const bool letGo = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!letGo) testsupport::RunEventsUntil([&] { return result.wait_for(std::chrono::seconds(0)) ==
                                                         std::future_status::ready; }, 30000);
    worker.join();
    EXPECT_TRUE(letGo) << "the worker waited for a notice the window never ran";
    EXPECT_EQ(result.get().code, -1);
    testsupport::RunEventsFor(200);  // the posted notice runs, and ends at once
    for (wxWindow* window : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<CUploadStuAudio*>(window), nullptr);
}

}  // namespace
