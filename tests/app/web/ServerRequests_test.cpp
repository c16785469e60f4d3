// The main dialog's requests to the loopback lesson server: session requests
// from the profiles, at most two attempts with their pauses, and the page
// procedures' client data as the server's decoder reads it.
#include "app/web/ServerRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/web/WebErrors.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

using lessonserver::Reply;

Reply Body(const std::string& body) { return Reply{200, {}, body, "", 0}; }

// Runs a server and a manager for each test, with profiles whose values need encoding. The pauses
// are recorded instead of slept, so their length and order can be compared at no cost in time.
class ServerRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        manager.SetSleep([this](int ms) { pausesMs.push_back(ms); });
        system.SetWebServiceURL(server.Url("/svc/").c_str());
        // The ampersand needs XML escaping first and URL encoding after it. The space and the
        // number sign need only the latter, and the number sign also delimits the template's
        // placeholders.
        system.SetSessionID("S&1 #2");
        system.SetSessionControlTimeInterval(20);
        student.SetStudentAccountID("acc<7>");
    }
    void TearDown() override { server.Stop(); }

    // The ClientData the server's decoder got with the last request, and its path.
    std::pair<std::string, std::string> LastRequest() const {
        // The local copy keeps the reference to target valid until the return. With no request
        // recorded, the result is a pair of empty strings.
        const auto requests = server.Requests();
        if (requests.empty()) return {};
        const std::string& target = requests.back().target;
        const auto query = target.find('?');
        // Form decoding removes only the URL encoding. The XML escapes remain, which is why the
        // expected texts contain "&amp;" and "&lt;".
        auto form = lessonserver::DecodeForm(target.substr(query + 1));
        return {target.substr(0, query), form["ClientData"]};
    }

    lessonserver::LessonServer server;
    CWebManager manager;
    std::vector<int> pausesMs;
    CSystemProfile system;
    CStudentProfile student;
};

TEST_F(ServerRequestsTest, SessionRequestsCarryTheProfilesValues) {
    server.SetRoute("/svc/APRenewSessionTimeStamp", Body(lessonserver::SuccessReply("")));
    server.SetRoute("/svc/APRemoveRecordInSessionTimeStamp", Body(lessonserver::SuccessReply("")));
    server.SetRoute("/svc/APChangeTeacherID", Body(lessonserver::SuccessReply("")));
    CTeacherProfile teacher;
    // The count gives the list its entries, so it is set before AddTeacher. Passing true also
    // selects the teacher, and the selected teacher's ID is what the change request sends. Its
    // plus sign would arrive as a space if it were left unencoded.
    teacher.SetTeacherCount(1);
    CTeacherInfo chosen;
    chosen.SetTeacherName("Lin");
    chosen.SetTeacherID("T+9");
    teacher.AddTeacher(chosen, true);

    // The requests are built while this table is initialised, so the profiles must be complete
    // before it. The teacher row sends no account ID.
    const struct {
        const char* what;
        CString request;
        const char* path;
        const char* clientData;
    } rows[] = {
        {"renew", web::RenewSessionRequest(system, student), "/svc/APRenewSessionTimeStamp",
         "<ClientData><SessionID>S&amp;1 #2</SessionID><AccountID>acc&lt;7&gt;</AccountID>"
         "<TimeInterval>20</TimeInterval></ClientData>"},
        {"remove", web::RemoveSessionRecordRequest(system, student), "/svc/APRemoveRecordInSessionTimeStamp",
         "<ClientData><SessionID>S&amp;1 #2</SessionID><AccountID>acc&lt;7&gt;</AccountID></ClientData>"},
        {"change teacher", web::ChangeTeacherRequest(system, teacher), "/svc/APChangeTeacherID",
         "<ClientData><SessionID>S&amp;1 #2</SessionID><TeacherID>T+9</TeacherID></ClientData>"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(web::SendAtMostTwice(manager, row.request, row.what), 16) << row.what;
        const auto [path, clientData] = LastRequest();
        EXPECT_EQ(path, row.path) << row.what;
        EXPECT_EQ(clientData, row.clientData) << row.what;
    }
}

TEST_F(ServerRequestsTest, AtMostTwoAttemptsEachFollowedByASecondsPauseUnlessSuccessful) {
    const std::string success = lessonserver::SuccessReply("ok"), fault = lessonserver::FaultReply("busy");
    // Each pause list is in time order. For a fault and then success it is 0 before the first
    // send, 1000 after the failure and 0 before the second send. A second failure is followed by
    // another 1000, although no third attempt comes.
    const struct {
        const char* what;
        std::vector<Reply> replies;
        int expected;
        std::size_t requests;
        std::vector<int> pausesMs;  // the manager's pause before each send, and ours after a failure
    } rows[] = {
        {"success at once", {Body(success)}, 16, 1, {0}},
        {"a fault, then success", {Body(fault), Body(success)}, 16, 2, {0, 1000, 0}},
        {"faults throughout", {Body(fault)}, 32, 2, {0, 1000, 0, 1000}},
        {"a reply that is no XML", {Body("<html>down</p>")}, web::kErrNoNode, 2, {0, 1000, 0, 1000}},
    };
    for (const auto& row : rows) {
        // A route can take a list of replies, which are given out in turn, and the last one
        // repeats. The single fault of "faults throughout" therefore answers both attempts.
        server.SetRoute("/svc/APRenewSessionTimeStamp", row.replies);
        // The server keeps the requests of earlier rows, so each row counts only the difference.
        const std::size_t before = server.Requests().size();
        pausesMs.clear();
        EXPECT_EQ(web::SendAtMostTwice(manager, web::RenewSessionRequest(system, student), "renew"), row.expected)
            << row.what;
        EXPECT_EQ(server.Requests().size() - before, row.requests) << row.what;
        EXPECT_EQ(pausesMs, row.pausesMs) << row.what;
    }
}

TEST_F(ServerRequestsTest, ProcedureClientDataReachesTheServerUnchanged) {
    CWebAction action;
    action.m_strName = "APUploadTestScore";
    // This text is already XML, so it must arrive with its "&amp;" as it stands. A second escaping
    // would turn it into "&amp;amp;".
    action.m_strAutoData = "<AutoData><Lesson>L&amp;1</Lesson></AutoData>";
    action.m_strWebServiceURL = server.Url("/svc/Proc?AutoData=#AUTO_DATA#&ClientData=#CLIENT_DATA#").c_str();
    server.SetRoute("/svc/Proc", Body(lessonserver::SuccessReply("")));
    // The scores are given by position: total 87, pronunciation 90, timing 70, pitch 65 and
    // intensity 100. Reordering the fields of the struct would mix them up without a compile
    // error.
    const web::TestScores scores{87, 90, 70, 65, 100};

    // The settings are plain text and get escaped, so "Kids & Co" becomes "Kids &amp; Co". The
    // statistics are finished XML and are only wrapped. A null score pointer still produces every
    // score element, each with 0, and keeps the engine version.
    const struct {
        const char* what;
        CString clientData;
        const char* expected;
    } rows[] = {
        {"settings", web::KeloSettingsClientData("55.10001.10002", "1024x768", "zh-TW", "Kids & Co"),
         "<ClientData><Version>7.0.7018-55.10001.10002</Version><Resolution>1024x768</Resolution>"
         "<CultureName>zh-TW</CultureName><ContentProvider>Kids &amp; Co</ContentProvider></ClientData>"},
        {"a graded attempt", web::TestScoreClientData(55, &scores),
         "<ClientData><Score engine_version=\"55\"><Total>87</Total><Pronunciation>90</Pronunciation>"
         "<Timing>70</Timing><Pitch>65</Pitch><Intensity>100</Intensity></Score></ClientData>"},
        {"no graded attempt", web::TestScoreClientData(55, nullptr),
         "<ClientData><Score engine_version=\"55\"><Total>0</Total><Pronunciation>0</Pronunciation>"
         "<Timing>0</Timing><Pitch>0</Pitch><Intensity>0</Intensity></Score></ClientData>"},
        {"statistics", web::StatisticsClientData("<Statistics><Word Text=\"a&amp;b\"/></Statistics>"),
         "<ClientData><Statistics><Word Text=\"a&amp;b\"/></Statistics></ClientData>"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(web::SendAtMostTwice(manager, web::ProcedureRequest(action, row.clientData), row.what), 16);
        const auto requests = server.Requests();
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // recorded.
        ASSERT_FALSE(requests.empty());
        const std::string& target = requests.back().target;
        auto form = lessonserver::DecodeForm(target.substr(target.find('?') + 1));
        EXPECT_EQ(form["ClientData"], row.expected) << row.what;
        EXPECT_EQ(form["AutoData"], "<AutoData><Lesson>L&amp;1</Lesson></AutoData>") << row.what;
    }
}

}  // namespace
