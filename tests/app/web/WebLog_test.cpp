// The session id never stands in a web-client log line.
#include "app/web/WebLog.h"

#include <gtest/gtest.h>

#include "app/web/IslandParser.h"
#include "tests/support/IslandSession.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

TEST(WebLog, TheSessionIdIsShownAsStars) {
    web::SetLoggedSessionId("S&1");
    EXPECT_EQ(web::MaskSessionId("ClientData=<SessionID>S&1</SessionID> again S&1"),
              "ClientData=<SessionID>***</SessionID> again ***");
    web::SetLoggedSessionId("");
    EXPECT_EQ(web::MaskSessionId("S&1"), "S&1");
}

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
