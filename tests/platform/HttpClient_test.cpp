// The HTTP client against the loopback lesson server.
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "tests/support/TrickleServer.h"
#include "tests/support/WaitCeiling.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

using lessonserver::Reply;

// Gives a test its own running server, so the record behind Requests() starts empty and the tests
// can compare exact counts. A failed Start() is a fatal assertion, which makes gtest skip the test
// body; TearDown still runs after it.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    void TearDown() override { server.Stop(); }
    lessonserver::LessonServer server;
};

TEST_F(HttpClientTest, GetReadsStatusTypeAndBody) {
    server.SetRoute("/a", Reply{201, {{"Content-Type", "text/xml"}}, "<Success/>", "", 0});
    platform::HttpRequest request;
    // The route is registered as "/a" while the request adds a query. The reply shows the server
    // matches on the path alone, and the recorded target must still carry "?x=1".
    request.url = server.Url("/a?x=1");
    platform::HttpReply reply;
    ASSERT_TRUE(platform::HttpPerform(request, reply)) << reply.error;
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.contentType, "text/xml");
    EXPECT_EQ(reply.body, "<Success/>");
    // Fatal, because the next line indexes the first entry.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/a?x=1");
}

TEST_F(HttpClientTest, PostSendsByteCountAndNoExpect) {
    server.SetRoute("/p", Reply{200, {}, "ok", "", 0});
    platform::HttpRequest request;
    request.method = platform::HttpRequest::Method::Post;
    request.url = server.Url("/p");
    request.body = std::string(2000, 'a') + "\xE4\xB8\xAD";  // bytes, not characters, are counted
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    platform::HttpReply reply;
    ASSERT_TRUE(platform::HttpPerform(request, reply)) << reply.error;
    // A copy of the record; at() throws if nothing reached the server, which fails the test
    // instead of reading past the end.
    const auto recorded = server.Requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    // 2000 letters plus the three UTF-8 bytes of one character make 2003. Counting characters
    // would give 2001 and cut the body short.
    EXPECT_EQ(recorded.headers.at("content-length"), "2003");
    // An Expect header would ask the server for an interim answer before the body is sent. count()
    // is used because at() would throw on the absent key.
    EXPECT_EQ(recorded.headers.count("expect"), 0u);
    EXPECT_EQ(recorded.body, request.body);
}

TEST_F(HttpClientTest, FollowsHttpRedirectsButNeverToOtherSchemes) {
    server.SetRoute("/from", Reply{302, {{"Location", "/to"}}, "", "", 0});
    server.SetRoute("/to", Reply{200, {}, "arrived", "", 0});
    server.SetRoute("/file", Reply{302, {{"Location", "file:///etc/passwd"}}, "", "", 0});
    server.SetRoute("/loop", Reply{302, {{"Location", "/loop"}}, "", "", 0});
    platform::HttpRequest request;
    platform::HttpReply reply;
    request.url = server.Url("/from");
    ASSERT_TRUE(platform::HttpPerform(request, reply));
    EXPECT_EQ(reply.body, "arrived");

    request.url = server.Url("/file");
    // The server does answer this one with its 302, so the failure has to come from the client
    // refusing the file: target.
    EXPECT_FALSE(platform::HttpPerform(request, reply));
    // The same reply object served the request before, so this also covers what a failed call
    // leaves in it. A usual passwd file has an entry for root.
    EXPECT_EQ(reply.body.find("root"), std::string::npos);

    request.url = server.Url("/loop");
    EXPECT_FALSE(platform::HttpPerform(request, reply));
    // /from and /to make 2, the refused /file redirect makes 1, and /loop makes 11: the first
    // request plus the 10 redirects followed from it.
    EXPECT_EQ(server.Requests().size(), 2u + 1u + 11u);  // at most 10 redirects followed

    // The scheme rule holds for the first URL too, not just for a redirect's target.
    request.url = "file:///etc/passwd";
    EXPECT_FALSE(platform::HttpPerform(request, reply));
}

TEST_F(HttpClientTest, ReplyLongerThanTheBoundIsRefused) {
    server.SetRoute("/big", Reply{200, {}, std::string(5000, 'x'), "", 0});
    platform::HttpRequest request;
    request.url = server.Url("/big");
    request.maxReplyBytes = 4096;
    platform::HttpReply reply;
    EXPECT_FALSE(platform::HttpPerform(request, reply));
    // The flag tells a reply over the bound from the other ways a request can fail.
    EXPECT_TRUE(reply.tooLarge);
    // The bound is inclusive: 5000 bytes pass a bound of 5000, while 4096 refused them above.
    request.maxReplyBytes = 5000;
    EXPECT_TRUE(platform::HttpPerform(request, reply));
    EXPECT_EQ(reply.body.size(), 5000u);
}

TEST(HttpClientDeadline, ASlowTransferIsAbortedBeforeTheServerEndsIt) {
    // Each row is built so that one limit ends the transfer. One byte per 100 ms is about 10 bytes
    // a second, far below 1024. 256 bytes per 50 ms is about 5120 a second, far above the minimum
    // of 1, so there the deadline of 1 s or 800 ms has to act.
    const struct {
        const char* what;
        std::size_t bytesPerTick;
        int tickMs;
        long minBytesPerSec, rateWindowSec, maxTransferSec, maxTransferMs;
    } cases[] = {
        {"below the minimum rate", 1, 100, 1024, 1, 0, 0},
        {"past the whole deadline", 256, 50, 1, 30, 1, 0},
        {"past the whole deadline in milliseconds", 256, 50, 1, 30, 0, 800},
    };
    for (const auto& c : cases) {
        testsupport::TrickleServer server(c.bytesPerTick, c.tickMs, testsupport::WaitCeiling());
        platform::HttpRequest request;
        request.url = server.Url("/slow.owv");
        request.minBytesPerSec = c.minBytesPerSec;
        request.rateWindowSec = c.rateWindowSec;
        request.maxTransferSec = c.maxTransferSec;
        request.maxTransferMs = c.maxTransferMs;
        const std::string path = ::testing::TempDir() + "http_slow.owv";
        std::string error;
        EXPECT_FALSE(platform::HttpDownloadToFile(request, path, nullptr, &error)) << c.what;
        // A failed download alone would not prove that a limit worked, since the server also ends
        // the transfer at its ceiling. Who closed first tells the two apart.
        EXPECT_TRUE(server.ClientLeftFirst()) << c.what << ": the client waited for the server to end it";
        std::remove(path.c_str());
    }
}

// The owner's stop ends a transfer that the server keeps feeding (it would run
// for the whole ceiling), and a request made after it never reaches the server.
TEST(HttpClientStop, TheOwnersStopEndsATransferInFlightAndRefusesLaterOnes) {
    testsupport::TrickleServer server(256, 20, testsupport::WaitCeiling());
    const std::string path = ::testing::TempDir() + "http_stopped.owv";
    // A file left by an earlier run would already have a size above zero, and the owner thread
    // would stop the transfer before its body began.
    std::remove(path.c_str());
    // Written by the owner thread while the transfer runs on this one, hence atomic. The request
    // keeps its address, so it has to outlive the calls below.
    std::atomic<bool> stop{false};
    platform::HttpRequest request;
    request.url = server.Url("/stalled.owv");
    request.stop = &stop;
    // The stop comes once the body has begun to arrive.
    std::thread owner([&] {
        // Bounds the polling, so that join() returns even if the file never gets any bytes.
        const auto end = std::chrono::steady_clock::now() + testsupport::WaitCeiling();
        for (;;) {
            std::error_code error;
            const auto bytes = std::filesystem::file_size(path, error);
            // Until the download creates the file, file_size reports an error through the code
            // instead of throwing, and the loop goes on.
            if ((!error && bytes > 0) || std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stop = true;
    });
    std::string error;
    EXPECT_FALSE(platform::HttpDownloadToFile(request, path, nullptr, &error));
    owner.join();
    EXPECT_NE(error.find("stopped"), std::string::npos) << error;
    EXPECT_TRUE(server.ClientLeftFirst()) << "the transfer ran on after the stop";

    platform::HttpReply reply;
    // The stop flag is still set, so this request is refused before it starts and its status stays
    // 0.
    EXPECT_FALSE(platform::HttpPerform(request, reply));
    EXPECT_TRUE(reply.stopped);
    EXPECT_EQ(reply.status, 0);
    std::remove(path.c_str());
}

TEST_F(HttpClientTest, LoopbackNeverGoesThroughTheEnvironmentsProxy) {
    // A proxy that does not exist: a request through it would fail.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    server.SetRoute("/a", Reply{200, {}, "direct", "", 0});
    platform::HttpRequest request;
    request.url = server.Url("/a");
    platform::HttpReply reply;
    const bool ok = platform::HttpPerform(request, reply);
    // Cleared before the assertions: a fatal one returns at once and would leave the dead proxy
    // set for later tests.
    unsetenv("http_proxy");
    ASSERT_TRUE(ok) << reply.error;
    EXPECT_EQ(reply.body, "direct");
}

TEST_F(HttpClientTest, DownloadWritesBodyAndFailsOnErrorStatus) {
    const std::string path = ::testing::TempDir() + "http_download.bin";
    // The length is given because the body starts with a zero byte; built from the bare literal
    // the string would be empty. Three control bytes and the five letters of "voice" make 8.
    server.SetRoute("/v.owv", Reply{200, {}, std::string("\0\1\2voice", 8), "", 0});
    server.SetRoute("/empty.owv", Reply{200, {}, "", "", 0});
    platform::HttpRequest request;
    request.userAgent = "User Web";
    request.url = server.Url("/v.owv");
    long status = 0;
    ASSERT_TRUE(platform::HttpDownloadToFile(request, path, &status, nullptr));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\0\1\2voice", 8));
    EXPECT_EQ(server.Requests().back().headers.at("user-agent"), "User Web");

    request.url = server.Url("/empty.owv");
    // An empty body with status 200 counts as a successful download.
    EXPECT_TRUE(platform::HttpDownloadToFile(request, path, &status, nullptr));

    request.url = server.Url("/missing.owv");
    EXPECT_FALSE(platform::HttpDownloadToFile(request, path, &status, nullptr));
    // The status is handed out even though the call fails, so a caller can tell a missing file
    // from a broken connection.
    EXPECT_EQ(status, 404);

    // Past its bound a download stops, says why and keeps nothing.
    request.url = server.Url("/v.owv");
    // One byte less than the 8-byte body; the bound of 8 further down lets it through.
    request.maxReplyBytes = 7;
    std::string error;
    EXPECT_FALSE(platform::HttpDownloadToFile(request, path, &status, &error));
    EXPECT_NE(error.find("bound of 7 bytes"), std::string::npos) << error;
    EXPECT_FALSE(std::ifstream(path).good());
    request.maxReplyBytes = 8;
    EXPECT_TRUE(platform::HttpDownloadToFile(request, path, &status, nullptr));
    std::remove(path.c_str());
}

}  // namespace

// The check of test builds: a request on the refused thread stops the process
// with its URL named, every request elsewhere runs, and an allowance lets the
// refused thread's own fetch through.
TEST_F(HttpClientTest, ARequestOnTheRefusedThreadStopsTheProcess) {
    // In this style the child runs the test program anew up to the death statement, rather than
    // going on from a bare fork, which would carry over just the calling thread. SetUp runs again
    // there, so the port may differ and the pattern accepts any number.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    server.SetRoute("/page", lessonserver::Reply{200, {}, "page", "", 0});
    platform::HttpRequest request;
    request.url = server.Url("/page");
    EXPECT_DEATH(
        {
            platform::RefuseTransfersOnThisThread();
            platform::HttpReply reply;
            platform::HttpPerform(request, reply);
        },
        "A transfer on the window's thread \\(http://127.0.0.1:[0-9]+/page\\)");

    // The mark set in the death statement was made in the child process, so this process has to
    // set its own.
    platform::RefuseTransfersOnThisThread();
    // Written by the worker and read after join(), so it needs no atomic.
    bool elsewhere = false;
    std::thread([&] {
        platform::HttpReply reply;
        elsewhere = platform::HttpPerform(request, reply) && reply.body == "page";
    }).join();
    platform::HttpReply here;
    {
        // Lifts the refusal for as long as this object lives, which is why it has a block of its
        // own.
        const platform::TransfersAllowedHere allowed;
        platform::HttpPerform(request, here);
    }
    // Taken back before the assertions, since later tests run on this same thread and their
    // requests would stop the process.
    platform::RefuseTransfersOnThisThread(false);
    EXPECT_TRUE(elsewhere) << "a worker's request";
    EXPECT_EQ(here.body, "page") << "an allowed request";
}
