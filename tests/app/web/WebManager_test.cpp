// Requests to the loopback lesson server: replies, codes, retries, downloads.
#include "app/web/WebManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/web/WebErrors.h"
#include "tests/support/TrickleServer.h"
#include "tests/support/WaitCeiling.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

using lessonserver::Reply;

// Builds a reply from its body and status, with the other fields left empty or zero, so the tables
// below need to name only what matters to the case.
Reply Body(const std::string& body, int status = 200) { return Reply{status, {}, body, "", 0}; }

// Each test gets its own server, action list and manager. The manager works on the fixture's
// actions through a pointer, so tests read the parsed offers there. Its sleep is replaced by one
// that notes the milliseconds in pausesMs and returns at once, which keeps the retry tests fast
// and lets them check the pauses.
class WebManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes the test framework skip the test body, so no test runs
        // against a server that is not there.
        ASSERT_TRUE(server.Start());
        manager.SetRequestActionArray(&actions);
        manager.SetSleep([this](int ms) { pausesMs.push_back(ms); });
    }
    void TearDown() override { server.Stop(); }

    lessonserver::LessonServer server;
    CRequestActionArray actions;
    CWebManager manager;
    std::vector<int> pausesMs;
};

// Runs each row once by GET and once by POST. A row gives the replies in the order they are
// served, and the last one is repeated when more requests come: "500 throughout" lists one reply
// and is asked five times. The code is 16 for a Success root and 32 for a Fault root. A reply that
// arrives but cannot be understood is not asked for again, whereas a status 500 or an oversized
// reply uses up all five attempts.
TEST_F(WebManagerTest, GetAndPostRepliesGiveTheirCodes) {
    const std::string offer = lessonserver::SuccessReply("new", {{"yes", "http://h/u.exe", "12", "3456"}});
    const struct {
        const char* what;
        std::vector<Reply> replies;
        int expected;
        const char* message;
        std::size_t requests;
    } cases[] = {
        {"success", {Body(lessonserver::SuccessReply("hello"))}, 16, "hello", 1},
        {"fault", {Body(lessonserver::FaultReply("bad \xE4\xB8\xAD"))}, 32, "bad \xE4\xB8\xAD", 1},
        {"500 five times then success",
         {Body("", 500), Body("", 500), Body("", 500), Body("", 500), Body(lessonserver::SuccessReply("late"))},
         16, "late", 5},
        {"500 throughout: reply read all the same", {Body(lessonserver::FaultReply("down"), 500)}, 32, "down", 5},
        {"not XML", {Body("<html><body>Error</p>")}, web::kErrNoNode, "", 1},
        {"empty body", {Body("")}, web::kErrNoNode, "", 1},
        {"lower-case root", {Body("<success><ErrMsg>x</ErrMsg></success>")}, web::kErrReplyRoot, "", 1},
        {"success without ErrMsg", {Body("<Success/>")}, web::kErrNoElement, "", 1},
        {"fault without ErrMsg", {Body("<Fault/>")}, web::kErrNoElement, "", 1},
        {"offer without FileSize",
         {Body("<Success><ErrMsg/><RequestActions><Action Name=\"AutoUpdateInfo\"><AutoUpdateInfo><DownloadFlag>a"
               "</DownloadFlag><DownloadURL>b</DownloadURL><CurrentVersion>1</CurrentVersion></AutoUpdateInfo>"
               "</Action></RequestActions></Success>")},
         web::kErrNoElement, "", 1},
        {"reply over 4 MiB", {Body("<Success><ErrMsg>" + std::string(4u << 20, 'x') + "</ErrMsg></Success>")},
         web::kErrReply, "", 5},
    };
    for (const bool post : {false, true}) {
        for (const auto& c : cases) {
            server.SetRoute("/r", c.replies);
            // The server's record of requests grows from row to row, so the count for one row is
            // the difference from this value.
            const std::size_t before = server.Requests().size();
            const CString url = server.Url("/r").c_str();
            const int result = post ? manager.SendHTTPRequest_Post(url + "?a=1", false) : manager.SendHTTPRequest(url);
            EXPECT_EQ(result, c.expected) << c.what << (post ? " (POST)" : " (GET)");
            // Rows that expect a negative code do not compare the message, so the empty message in
            // an error row is only a filler.
            if (c.expected >= 0) {
                EXPECT_EQ(manager.GetHTTPRequestMessage(), c.message) << c.what;
            }
            EXPECT_EQ(server.Requests().size() - before, c.requests) << c.what;
            EXPECT_EQ(server.Requests().back().method, post ? "POST" : "GET");
        }
    }
}

TEST_F(WebManagerTest, RetriesPauseByTheTableBeforeEachAttempt) {
    server.SetRoute("/r", Body("", 500));
    EXPECT_EQ(manager.SendHTTPRequest(server.Url("/r").c_str()), web::kErrNoNode);
    // The first attempt has a pause of 0 and the four retries double from 500. With a real sleep
    // this would take 7500 ms.
    EXPECT_EQ(pausesMs, (std::vector<int>{0, 500, 1000, 2000, 4000}));
    pausesMs.clear();
    // A refused connection is retried like a status 500, so it also goes through five pauses, but
    // it ends in the send error because there is no reply to read.
    EXPECT_EQ(manager.SendHTTPRequest("http://127.0.0.1:1/none"), web::kErrSend);  // nobody listens
    EXPECT_EQ(pausesMs.size(), 5u);
}

TEST_F(WebManagerTest, UpdateOffersAreKeptAndAnUnknownActionStopsTheList) {
    server.SetRoute("/r", Body(lessonserver::SuccessReply("m", {{"yes", "http://h/u.exe", "12", "3456"},
                                                                 {"none", "", "x", ""}})));
    ASSERT_EQ(manager.SendHTTPRequest(server.Url("/r").c_str()), 16);
    ASSERT_EQ(actions.GetActionNum(), 2);
    EXPECT_EQ(actions.GetActionName(0), "AutoUpdateInfo");
    EXPECT_EQ(actions.GetActionParameter(0)->StrDownloadURL, "http://h/u.exe");
    EXPECT_EQ(actions.GetActionParameter(0)->nCurrentVersion, 12);
    EXPECT_EQ(actions.GetActionParameter(0)->FileSize, 3456);
    EXPECT_EQ(actions.GetActionParameter(1)->strDownloadFlag, "none");
    EXPECT_EQ(actions.GetActionParameter(1)->nCurrentVersion, 0);  // not a number

    std::string reply = lessonserver::SuccessReply("m", {{"yes", "u", "1", "2"}});
    // The reply now lists a good offer, the unknown "Reboot" and a further AutoUpdateInfo.
    // GetActionNum gives the 3 actions listed, while GetActionCount gives the 1 that was read
    // before the list stopped. The two offers of the first reply no longer count.
    reply.insert(reply.find("</RequestActions>"), "<Action Name=\"Reboot\"/><Action Name=\"AutoUpdateInfo\"/>");
    server.SetRoute("/r", Body(reply));
    EXPECT_EQ(manager.SendHTTPRequest(server.Url("/r").c_str()), web::kErrBadValue);
    EXPECT_EQ(actions.GetActionNum(), 3);
    EXPECT_EQ(actions.GetActionCount(), 1);  // the offer before the unknown action is kept
    EXPECT_EQ(actions.GetActionName(0), "AutoUpdateInfo");
}

// The part before the first question mark is the target and the rest is the body, so "?a=1?b=2"
// sends "a=1?b=2" with its second question mark intact.
TEST_F(WebManagerTest, PostSplitsAtTheFirstQuestionMark) {
    server.SetRoute("/p", Body(lessonserver::SuccessReply("")));
    ASSERT_EQ(manager.SendHTTPRequest_Post((server.Url("/p") + "?a=1?b=2").c_str(), false), 16);
    auto recorded = server.Requests().back();
    EXPECT_EQ(recorded.target, "/p");
    EXPECT_EQ(recorded.body, "a=1?b=2");
    EXPECT_EQ(recorded.headers.at("content-type"), "application/x-www-form-urlencoded");

    // Without a question mark the body is empty, yet the request must still state a Content-Length
    // of 0.
    ASSERT_EQ(manager.SendHTTPRequest_Post(server.Url("/p").c_str(), false), 16);
    recorded = server.Requests().back();
    EXPECT_EQ(recorded.headers.at("content-length"), "0");
    EXPECT_EQ(recorded.body, "");
}

// The first request fills the actions and the message, so that the later checks can show that the
// score post changed neither.
TEST_F(WebManagerTest, AsyncPostSendsOnceAndLeavesTheActionsAlone) {
    server.SetRoute("/r", Body(lessonserver::SuccessReply("m", {{"yes", "u", "1", "2"}})));
    ASSERT_EQ(manager.SendHTTPRequest(server.Url("/r").c_str()), 16);
    server.SetRoute("/p", Body("", 500));
    const std::size_t before = server.Requests().size();
    // The route answers 500 and the result is still 16, with a single request: this call neither
    // retries nor turns the status into an error.
    EXPECT_EQ(manager.DoSendXmlScore((server.Url("/p") + "?score=1").c_str()), 16);
    EXPECT_EQ(server.Requests().size() - before, 1u);
    EXPECT_EQ(actions.GetActionNum(), 1);
    EXPECT_EQ(manager.GetHTTPRequestMessage(), "m");
    // An empty address gives 0xFFFFFFFF, which is -1 as an int.
    EXPECT_EQ(manager.DoSendXmlScore(""), static_cast<int>(0xFFFFFFFFu));
}

}  // namespace

namespace {

// A server that never finishes its reply holds a request only until the request's deadline,
// however long the server would go on; a request whose cancel flag is set sends nothing.
TEST_F(WebManagerTest, ARequestEndsAtItsDeadlineOrWhenCancelled) {
    testsupport::TrickleServer trickle(1, 100, testsupport::WaitCeiling());
    // The braces hold the deadline in milliseconds and the cancel flag; a null flag means that
    // nothing can cancel this request.
    EXPECT_EQ(manager.SendHTTPRequest(trickle.Url("/svc/APRenewSessionTimeStamp"), {1000, nullptr}), web::kErrSend);
    EXPECT_TRUE(trickle.ClientLeftFirst()) << "the server's reply ran to its end: the request had no deadline";
    EXPECT_EQ(pausesMs, std::vector<int>{0}) << "no retry starts past the deadline";

    // The flag is set before the call, so the request must end before anything is sent.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(manager.SendHTTPRequest(server.Url("/svc/APRenewSessionTimeStamp"), {web::kRequestDeadlineMs, &cancel}),
              web::kErrSend);
    // The first half talked to the trickle server, so the fixture's own server must have recorded
    // nothing in the whole test.
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace

