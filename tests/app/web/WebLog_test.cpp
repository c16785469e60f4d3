// The session id never stands in a web-client log line.
#include "app/web/WebLog.h"

#include <gtest/gtest.h>

#include "app/web/IslandParser.h"
#include "app/web/RequestFiller.h"
#include "platform/Url.h"
#include "tests/support/IslandSession.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// The id to hide is process-wide state, so each test here sets it back to empty at its end and
// leaves nothing for the next one to mask.
TEST(WebLog, TheSessionIdIsShownAsStars) {
    web::SetLoggedSessionId("S&1");
    EXPECT_EQ(web::MaskSessionId("ClientData=<SessionID>S&1</SessionID> again S&1"),
              "ClientData=<SessionID>***</SessionID> again ***");
    // With an empty id nothing is masked; the empty text must not be taken as found in the line.
    web::SetLoggedSessionId("");
    EXPECT_EQ(web::MaskSessionId("S&1"), "S&1");
}

TEST(WebLog, TheSessionIdIsHiddenInTheRequestsAsSent) {
    // The ids differ in what encoding does to them: "ticket-42" stays the same in each form, the
    // ampersand of "S&1" changes both in XML and in a URL, and the signs of the third change in a
    // URL but not in XML.
    for (const char* id : {"ticket-42", "S&1", "abc+def/gh="}) {
        web::SetLoggedSessionId(id);
        const web::Placeholders values = {{"#SESSION_ID#", id}, {"#ACCOUNT_ID#", "a"}};
        // What the web client writes: a session request, a page request whose auto data
        // holds the id as XML text, the client data it logs, and the id as it stands.
        const CString lines[] = {
            web::BuildSessionRequest("http://h/Svc", web::kRemoveSessionRecord, web::kRemoveSessionRecordData,
                                     values),
            web::FillRequestTemplate("http://h/Svc/Score?AutoData=#AUTO_DATA#&ClientData=#CLIENT_DATA#",
                                     web::FillXmlText("<AutoData><Session>#SESSION_ID#</Session></AutoData>", values),
                                     "<ClientData/>"),
            web::FillXmlText(web::kRemoveSessionRecordData, values),
            CString("session ") + id,
        };
        const CString xml = web::XmlEscape(id);
        const CString forms[] = {id, xml, platform::PercentEncode(id), platform::PercentEncode(xml)};
        for (const CString& line : lines) {
            const CString masked = web::MaskSessionId(line);
            // This check keeps the next one honest: a line that never held the id would pass the
            // search for its forms without any masking.
            EXPECT_NE(masked.Find("***"), -1) << id << ": " << masked.str();
            for (const CString& form : forms) EXPECT_EQ(masked.Find(form), -1) << form.str() << " in " << masked.str();
        }
    }
    web::SetLoggedSessionId("");
}

// The test does not set the id itself: parsing the page must take it from the SessionID attribute
// of LoginInfo and register it for masking.
TEST(WebLog, APageSetsTheSessionIdToHide) {
    testsupport::IslandSession session;
    web::IslandTargets targets = session.Targets("");
    const std::string page = lessonserver::IslandPage(
        "<KeloApplication><LoginInfo SessionID=\"ticket-42\" WebServiceURL=\"http://h/\" SessionControlTimeInterval=\"1\""
        " AccountID=\"a\" UserName=\"u\" NickName=\"n\"/></KeloApplication>");
    ASSERT_EQ(web::ParseIslandPage(page, "text/html", targets), 1);
    EXPECT_EQ(web::MaskSessionId("renew ticket-42"), "renew ***");
    web::SetLoggedSessionId("");
}

}  // namespace
