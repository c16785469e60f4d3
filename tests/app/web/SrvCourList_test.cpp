// The installed-content report against the lesson server: the exact bytes of
// both requests, the host and port reached, and the failure paths.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/web/SrvCourList.h"
#include "platform/Settings.h"
#include "tests/support/platform_TempFolder.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// Sets only the status and the body, and leaves the reply's other members at their defaults.
lessonserver::Reply Answer(int status, std::string body) {
    lessonserver::Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

class CourseList : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.Start()); }

    // Reaches the lesson server whatever host and service a step names, and
    // records what was asked for.
    srv_cour_list::Connector ToServer() {
        // The returned pair is the address really connected to, while the names asked for go into
        // m_asked. The lambda holds the fixture's pointer, so it must not be used after the test
        // has ended.
        return [this](const std::string& host, const std::string& service) {
            m_asked.emplace_back(host, service);
            return std::make_pair(std::string("127.0.0.1"), std::to_string(m_server.Port()));
        };
    }

    lessonserver::LessonServer m_server;
    std::vector<std::pair<std::string, std::string>> m_asked;
};

// The upload's host and path come first among the arguments of transfer, yet the download runs
// first, because its content becomes the upload's body. An upload answered with an error status
// does not change the result of 0.
TEST_F(CourseList, DownloadAndUploadSendTheExactRequests) {
    const std::string list = "<?xml version=\"1.0\"?><List><Type>K 12</Type></List>";
    m_server.SetRoute(srv_cour_list::kDownloadPath, Answer(200, "\xEF\xBB\xBF" + list));
    m_server.SetRoute(srv_cour_list::kUploadPath, Answer(500, "oops"));

    srv_cour_list exchange(ToServer());
    EXPECT_EQ(exchange.transfer("a b.c", "central.example", srv_cour_list::kUploadPath, "name:8080",
                                srv_cour_list::kDownloadPath),
              0)
        << "an upload answered with 500 still counts";
    EXPECT_EQ(exchange.content(), list) << "the byte-order mark is cut, the declaration stays";

    ASSERT_EQ(m_asked.size(), 2u);
    // The text after the colon becomes the service, so "name:8080" is asked for as "name" and
    // "8080". A host without a port gets the service "http".
    EXPECT_EQ(m_asked[0], std::make_pair(std::string("name"), std::string("8080")));
    EXPECT_EQ(m_asked[1], std::make_pair(std::string("central.example"), std::string("http")));

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The Host header carries the name without the port, and it names the host asked for, not the
    // loopback address the connector returned.
    EXPECT_EQ(requests[0].raw, std::string("GET ") + srv_cour_list::kDownloadPath +
                                   " HTTP/1.1\r\nHost: name\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    // Both values are form-encoded with lower-case hex digits, so the key "a b.c" becomes
    // "a%20b%2ec". The list is sent with its XML declaration but without the byte-order mark.
    const std::string body = "ServerKey=a%20b%2ec&ContentTypeListXml="
                             "%3c%3fxml%20version%3d%221%2e0%22%3f%3e%3cList%3e%3cType%3eK%2012%3c%2fType%3e"
                             "%3c%2fList%3e";
    EXPECT_EQ(requests[1].raw, std::string("POST ") + srv_cour_list::kUploadPath +
                                   " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: " +
                                   std::to_string(body.size()) +
                                   "\r\nHost: central.example\r\nAccept: */*\r\nConnection: close\r\n\r\n" + body);
}

TEST_F(CourseList, FailedDownloadsEndWithoutAnUpload) {
    // The second case is one byte over the content bound. In the third, the header's value alone
    // fills the whole bound for the head, so the status line and the header names push it over.
    const struct {
        const char* what;
        lessonserver::Reply reply;
    } cases[] = {
        {"404", Answer(404, "<html>missing</html>")},
        {"content over 1 MiB", Answer(200, std::string(srv_cour_list::kMaxContentBytes + 1, '<'))},
        {"headers past their bound", lessonserver::Reply{200, {{"X-Long", std::string(srv_cour_list::kMaxHeadBytes, 'h')}},
                                                         "<L/>", "", 0}},
    };
    for (const auto& c : cases) {
        m_server.SetRoute(srv_cour_list::kDownloadPath, c.reply);
        const std::size_t before = m_server.Requests().size();
        srv_cour_list exchange(ToServer());
        EXPECT_EQ(exchange.transfer("k", "central.example", srv_cour_list::kUploadPath, "name",
                                    srv_cour_list::kDownloadPath),
                  1)
            << c.what;
        EXPECT_EQ(m_server.Requests().size(), before + 1) << c.what << ": only the download was sent";
    }
}

TEST_F(CourseList, ContentWithoutAnElementStaysWholeAndAnExactMiBIsRead) {
    // The two replies are served in turn to the two downloads. The second body consists of '<'
    // only, so cutting what precedes the first '<' would remove nothing, and its size shows that
    // the bound itself is still allowed. It also shows that a new download replaces the earlier
    // content instead of adding to it.
    m_server.SetRoute(srv_cour_list::kDownloadPath,
                      {Answer(200, "no markup"),
                       Answer(200, std::string(srv_cour_list::kMaxContentBytes, '<'))});
    srv_cour_list exchange(ToServer());
    ASSERT_EQ(exchange.download("name", srv_cour_list::kDownloadPath), 0);
    EXPECT_EQ(exchange.content(), "no markup");
    ASSERT_EQ(exchange.download("name", srv_cour_list::kDownloadPath), 0);
    EXPECT_EQ(exchange.content().size(), srv_cour_list::kMaxContentBytes);
}

TEST(CourseListSteps, RefusedConnectionsFail) {
    // A port nobody listens on: bind the server, note its port, stop it.
    lessonserver::LessonServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string port = std::to_string(closed.Port());
    closed.Stop();
    srv_cour_list exchange([&](const std::string&, const std::string&) {
        return std::make_pair(std::string("127.0.0.1"), port);
    });
    // Each step is called directly, because transfer would stop after the failed download and
    // never try the upload.
    EXPECT_EQ(exchange.download("name", "/x"), 1);
    EXPECT_EQ(exchange.upload("name", "/x"), 1);
}

TEST(CourseListSteps, FormEncodingKeepsOnlyUnreservedBytes) {
    // The full stop is encoded as %2e, although many URL encoders leave it alone, so swapping in
    // another encoder would change the request bytes. The last text is built with an explicit
    // length of 3, since a plain C string would end before its zero byte.
    const struct {
        const char* what;
        std::string text;
        std::string encoded;
    } cases[] = {
        {"unreserved", "Az09-_~", "Az09-_~"},
        {"space and full stop", "a b.c", "a%20b%2ec"},
        {"plus, ampersand, equals", "+&=", "%2b%26%3d"},
        {"bytes of 0x80 and above", "\xA4\xA4\xFF", "%a4%a4%ff"},
        {"control and zero bytes", std::string("\r\n\0", 3), "%0d%0a%00"},
    };
    for (const auto& c : cases) EXPECT_EQ(srv_cour_list::urlEncode(c.text), c.encoded) << c.what;
    EXPECT_EQ(srv_cour_list::charToHex(0x0A), "0a");
}

TEST_F(CourseList, WorkerSplitsHostAndKeyAndReportsToTheConfiguredHost) {
    testsupport::TempFolder settings;
    // Points the settings at a temporary folder, so the host written next does not end up among
    // the machine's own settings.
    testsupport::ScopedEnv env("KELO_SETTINGS_DIR", settings.path());
    ASSERT_TRUE(platform::SetSettingString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion",
                                           "CourseListHost", "report.example"));
    m_server.SetRoute(srv_cour_list::kDownloadPath, Answer(200, "<L/>"));
    m_server.SetRoute(srv_cour_list::kUploadPath, Answer(200, ""));
    // The worker takes no connector argument, so the shared default is replaced before the call.
    // It is reset right after, because this connector refers to the fixture, which does not
    // outlive the test.
    srv_cour_list::SetDefaultConnector(ToServer());
    // The slash separates host and key: "page.example:81" is where the list is downloaded, and
    // "KEY 1" is sent as ServerKey. The upload goes to the host from the settings. The string is
    // allocated for the worker, and the test keeps no pointer to it.
    const DWORD result = getServerCourseList(new CString("page.example:81/KEY 1"));
    srv_cour_list::SetDefaultConnector({});
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(m_asked.size(), 2u);
    EXPECT_EQ(m_asked[0], std::make_pair(std::string("page.example"), std::string("81")));
    EXPECT_EQ(m_asked[1], std::make_pair(std::string("report.example"), std::string("http")));
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].body, "ServerKey=KEY%201&ContentTypeListXml=%3cL%2f%3e");
    EXPECT_EQ(requests[1].headers.at("host"), "report.example");
}

}  // namespace
