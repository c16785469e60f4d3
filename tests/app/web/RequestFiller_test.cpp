// Filled requests reach the server's standard decoder with every value intact.
#include "app/web/RequestFiller.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "app/web/WebManager.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

class RequestFillerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        // The manager pauses through this hook before a send, so an empty function keeps the tests
        // from waiting.
        manager.SetSleep([](int) {});
    }
    void TearDown() override { server.Stop(); }

    // The text of the element name inside the ClientData XML the server decoded.
    static std::string ClientDataItem(const std::string& clientData, const char* name) {
        // Parsing undoes the XML escaping, so the result can be compared with the raw value. A
        // missing element gives an empty string, which no entry of kValues equals.
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(clientData.c_str())) << clientData;
        return doc.child("ClientData").child(name).text().get();
    }

    lessonserver::LessonServer server;
    CWebManager manager;
};

// Each value holds something that the URL, the XML or the template could misread.
// "a#b#SESSION_ID#" contains a placeholder's own name, so filling text that was already filled
// would change it. "100%25 %zz" would decode to "100% ..." if its percent signs were not encoded
// themselves.
const struct {
    const char* what;
    const char* value;
} kValues[] = {
    {"ampersand", "a&b=c"},        {"plus", "a+b"},       {"number sign", "a#b#SESSION_ID#"},
    {"percent", "100%25 %zz"},     {"less than", "a<b>"}, {"space", "a b"},
    {"Chinese", "\xE8\x80\x81\xE5\xB8\xAB"},
};

TEST_F(RequestFillerTest, SessionRequestValuesReachTheDecoderUnchanged) {
    server.SetRoute("/svc/APChangeTeacherID", lessonserver::Reply{200, {}, lessonserver::SuccessReply(""), "", 0});
    for (const auto& v : kValues) {
        const CString request = web::BuildSessionRequest(server.Url("/svc").c_str(), web::kChangeTeacher,
                                                         web::kChangeTeacherData,
                                                         {{"#SESSION_ID#", v.value}, {"#TEACHER_ID#", v.value}});
        // This has to be a fatal assertion: after a failed send, the last recorded request could
        // belong to the previous value.
        ASSERT_EQ(manager.SendHTTPRequest(request), 16) << v.what;
        const std::string target = server.Requests().back().target;
        const auto fields = lessonserver::DecodeForm(target.substr(target.find('?') + 1));
        // A bare ampersand would show up here, since "a&b=c" would end ClientData early and add a
        // third field named "b".
        ASSERT_EQ(fields.size(), 2u) << v.what << ": " << target;
        EXPECT_EQ(fields.at("AutoData"), "") << v.what;
        EXPECT_EQ(ClientDataItem(fields.at("ClientData"), "SessionID"), v.value) << v.what;
        EXPECT_EQ(ClientDataItem(fields.at("ClientData"), "TeacherID"), v.value) << v.what;
    }
}

TEST_F(RequestFillerTest, ProcedureAndUploadValuesReachTheDecoderUnchanged) {
    server.SetRoute("/proc", lessonserver::Reply{200, {}, lessonserver::SuccessReply(""), "", 0});
    for (const auto& v : kValues) {
        // AutoData is escaped here by the test and compared as XML text, while FillXmlText escapes
        // the session ID itself, so that one is compared after parsing.
        const CString autoData = CString("<AutoData><Item>") + web::XmlEscape(v.value) + "</Item></AutoData>";
        const CString clientData =
            web::FillXmlText("<ClientData><SessionID>#SESSION_ID#</SessionID></ClientData>", {{"#SESSION_ID#", v.value}});
        const CString request = web::FillRequestTemplate(
            (server.Url("/proc") + "?AutoData=#AUTO_DATA#&ClientData=#CLIENT_DATA#").c_str(), autoData, clientData);
        ASSERT_EQ(manager.SendHTTPRequest_Post(request, false), 16) << v.what;
        // The request is built as a URL with a query, but the post carries the fields in its body,
        // so they are decoded from there.
        const auto fields = lessonserver::DecodeForm(server.Requests().back().body);
        EXPECT_EQ(fields.at("AutoData"), autoData.str()) << v.what;
        EXPECT_EQ(ClientDataItem(fields.at("ClientData"), "SessionID"), v.value) << v.what;
    }
}

TEST(RequestFiller, ServiceUrlEndingInSlashGetsNoSecondSlash) {
    EXPECT_EQ(web::BuildSessionRequest("http://h/svc/", web::kRenewSession, "x", {}),
              "http://h/svc/APRenewSessionTimeStamp?AutoData=&ClientData=x");
    EXPECT_EQ(web::BuildSessionRequest("http://h/svc", web::kRenewSession, "x", {}),
              "http://h/svc/APRenewSessionTimeStamp?AutoData=&ClientData=x");
}

}  // namespace
