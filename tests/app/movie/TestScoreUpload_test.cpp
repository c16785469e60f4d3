/*
 * Follows a test score from the movie's message to the form that reaches the server. MovieDoc
 * takes the Doc element out of the message, BuildRequest fills it into the request's templates,
 * and the request is sent either directly by CWebManager or by the worker of CTestScoreUpload. A
 * local lesson server keeps the requests it gets, so the tests can decode and compare them. The
 * last two tests load the worker with many posts and check their order, the threads and memory
 * used, and how fast closing ends them.
 */
#include "app/movie/TestScoreUpload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/performers/FlashOwvPool.h"
#include "app/performers/RTMultiUttAlignment.h"
#include "app/web/WebManager.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/SilentServer.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// The standard form decoding of one value: %XX and "+" for a space.
std::string FormDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must be there, so a "%" cut off at the end is copied as it stands. Text
        // after "%" that is not hexadecimal makes stoi throw, which fails the test.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// The value of name=... in a form body.
std::string FormValue(const std::string& body, const std::string& name) {
    // The "&" in front lets the first field match like the others and keeps "Data" from matching
    // inside "AutoData". It also shifts the text by one, so the position found is that of the name
    // in body itself: for "A=1&B=2" and "B" it is 4, and the value starts at 4 + 1 + 1 = 6.
    const std::size_t at = ("&" + body).find("&" + name + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 1;
    // For the last field find gives npos, and the huge length that results is cut by substr at the
    // end of the body.
    return FormDecode(body.substr(start, body.find('&', start) - start));
}

const char kMessage[] =
    "<FlashGame Action=\"UPLOAD_TEST_SCORE\"><Doc><Item Q=\"1\">a &amp; b</Item></Doc></FlashGame>";

}  // namespace

TEST(MovieDoc, OneElementOrNothingByTable) {
    // The Doc comes back as it was written, with "&amp;" still escaped, because it is put into
    // another XML text afterwards. In the refused rows doc is not looked at.
    const struct {
        const char* what;
        const char* message;
        bool ok;
        const char* doc;
    } rows[] = {
        {"a plain Doc", kMessage, true, "<Doc><Item Q=\"1\">a &amp; b</Item></Doc>"},
        {"no </FlashGame>", "<FlashGame Action=\"UPLOAD_TEST_SCORE\"><Doc><A/></Doc>", false, ""},
        {"no <Doc>", "<FlashGame Action=\"UPLOAD_TEST_SCORE\"><A/></FlashGame>", false, ""},
        {"an unclosed element", "<FlashGame><Doc><A></Doc></FlashGame>", false, ""},
        {"markup after the Doc", "<FlashGame><Doc/><Doc></Doc><X/></FlashGame>", false, ""},
        {"a Doc that closes the request's XML early", "<FlashGame><Doc></Doc></ClientData><x></FlashGame>", false, ""},
    };
    for (const auto& row : rows) {
        CString doc;
        EXPECT_EQ(CTestScoreUpload::MovieDoc(row.message, doc), row.ok) << row.what;
        if (row.ok) {
            EXPECT_EQ(doc, row.doc) << row.what;
        }
    }
}

TEST(TestScoreRequest, TheServerGetsOnePostWithTheMoviesDoc) {
    lessonserver::LessonServer server;
    ASSERT_TRUE(server.Start());
    server.SetRoute("/score", lessonserver::Reply{200, {}, lessonserver::SuccessReply(""), "", 0});
    CString doc;
    ASSERT_TRUE(CTestScoreUpload::MovieDoc(kMessage, doc));
    // The movie's Doc takes the place of the empty <Doc/> in the AutoData, and the statistics are
    // wrapped in a ClientData element. Both then replace their #...# marks in the address, and
    // what follows the "?" arrives as the form body of the post.
    const CString request = CTestScoreUpload::BuildRequest(
        (server.Url("/score") + "?AutoData=#AUTO_DATA#&ClientData=#CLIENT_DATA#").c_str(),
        "<AutoData><User>u1</User><Doc/></AutoData>", doc, "<Statistics><S a=\"1\"/></Statistics>");
    CWebManager web;
    EXPECT_EQ(web.DoSendXmlScore(request), 16);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& post = requests.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(FormValue(post.body, "AutoData"),
              "<AutoData><User>u1</User><Doc><Item Q=\"1\">a &amp; b</Item></Doc></AutoData>");
    EXPECT_EQ(FormValue(post.body, "ClientData"), "<ClientData><Statistics><S a=\"1\"/></Statistics></ClientData>");
    server.Stop();
}

TEST(TestScoreRequest, AMalformedDocOrNoResultSendsNothing) {
    lessonserver::LessonServer server;
    ASSERT_TRUE(server.Start());
    CWebManager web;
    CRTMultiUttAlignment aligner;
    CFlashOwvPool pool;
    CTestScoreUpload upload;
    upload.SetWebAction("<AutoData><Doc/></AutoData>", (server.Url("/score") + "?AutoData=#AUTO_DATA#").c_str());
    EXPECT_FALSE(upload.UpLoadTestScore("<FlashGame><Doc><A></Doc></FlashGame>", aligner, pool, web));
    EXPECT_FALSE(upload.UpLoadTestScore("<FlashGame><Doc><A/></Doc>", aligner, pool, web));
    // This message is well formed, so the refusal comes from the fresh aligner and pool, which
    // hold no result.
    EXPECT_FALSE(upload.UpLoadTestScore(kMessage, aligner, pool, web)) << "no live result yet";
    // Join waits for posts already taken, so a request sent by mistake would have reached the
    // server before the check below.
    upload.Join();
    EXPECT_TRUE(server.Requests().empty());
    server.Stop();
}

namespace {

TEST(TestScoreRequest, AFloodOfUploadsPostsInOrderOnOneWorker) {
    lessonserver::LessonServer server;
    ASSERT_TRUE(server.Start());
    // A slow server: the posts pile up behind the first.
    server.SetRoute("/score", lessonserver::Reply{200, {}, lessonserver::SuccessReply(""), "", 20});
    CWebManager web;
    CTestScoreUpload upload;
    // Both values are read after the server has started and before the first post, so the
    // differences cover what the posts add.
    const long threadsBefore = testsupport::ProcStatusValue("Threads");
    const long before = testsupport::ProcStatusValue("VmSize");
    std::vector<std::string> accepted;
    for (int i = 0; i < 200; ++i) {
        const std::string data = "<N>" + std::to_string(i) + "</N>";
        const CString request =
            CTestScoreUpload::BuildRequest((server.Url("/score") + "?AutoData=#AUTO_DATA#").c_str(), data.c_str(), "", "");
        // Post may turn a request down while too many are waiting. Just the accepted ones are
        // noted, and the number in the data identifies each of them at the server.
        if (upload.Post(web, request)) accepted.push_back(data);
    }
    // A thread a post kept 8 MiB of stack each until the end (1.6 GB for 200). Now one worker
    // (beside the lesson server's own threads), with room for the allocator's per-thread arenas
    // (64 MiB of address space each).
    EXPECT_LE(testsupport::ProcStatusValue("Threads") - threadsBefore, 12);
    // VmSize is given in kB, so the limit is 512 MiB. It is measured before Join, while the worker
    // still exists.
    EXPECT_LT(testsupport::ProcStatusValue("VmSize") - before, 512 * 1024);
    // How many more get in depends on how fast the server answers, so this is a lower bound.
    EXPECT_GE(accepted.size(), CTestScoreUpload::kMaxWaitingPosts);
    // With the web manager still running, Join lets the waiting posts go out before it returns.
    // After StopDownloads, as in the next test, they are dropped.
    upload.Join();
    std::vector<std::string> posted;
    for (const auto& request : server.Requests()) posted.push_back(FormValue(request.body, "AutoData"));
    EXPECT_EQ(posted, accepted) << "each accepted upload posted once, in order";
    server.Stop();
}

// Closing (the web manager's downloads stopped) while posts wait behind one that a silent
// server holds: the running post ends within a second or so, the waiting ones are dropped
// unsent, none is taken after it, and the worker is joined at once.
TEST(TestScoreRequest, ClosingEndsThePostsToASilentServer) {
    testsupport::SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    CWebManager web;
    CTestScoreUpload upload;
    const CString request =
        CTestScoreUpload::BuildRequest((silent.Url("/score") + "?AutoData=#AUTO_DATA#").c_str(), "<N/>", "", "");
    int queued = 0;
    for (int i = 0; i < 17; ++i) queued += upload.Post(web, request) ? 1 : 0;
    EXPECT_GE(queued, static_cast<int>(CTestScoreUpload::kMaxWaitingPosts));
    // Closing must meet a post that is already running. Without this wait the worker might not
    // have connected yet, and the test would prove less.
    ASSERT_TRUE(silent.WaitForConnection(10000)) << "the first post did not reach the server";
    const auto closing = std::chrono::steady_clock::now();
    // Stopping comes before Join, because it is what ends the running post. Join alone would have
    // to wait for that post's own timeout.
    web.StopDownloads();
    upload.Join();
    const auto joinedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing).count();
    EXPECT_LT(joinedMs, 3000) << "17 posts of up to 10 s each held the join";
    EXPECT_FALSE(upload.Post(web, request)) << "no post is taken once closing has begun";
}

}  // namespace
