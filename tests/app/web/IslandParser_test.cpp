// Lesson pages read into the session objects: the island's schema by table.
#include "app/web/IslandParser.h"

#include <gtest/gtest.h>

#include "app/web/IslandReader.h"
#include "app/web/WebErrors.h"
#include "platform/CodePage.h"
#include "platform/HttpClient.h"
#include "tests/support/IslandSession.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// Checks how a lesson page's island is found by FindIsland and read by ParseIslandPage into the
// session objects. IslandTest wraps fragments of markup into a whole page, parses it, and keeps
// the outcome in its members. Those objects last for a whole test, so several parses in a row show
// what a later page overwrites, keeps or resets. The tests go from one full page through tables of
// faulty ones to pages fetched over HTTP in two encodings.
const char kLogin[] =
    "<LoginInfo SessionID=\"AB\" WebServiceURL=\"http://h/svc\" SessionControlTimeInterval=\"5\" AccountID=\"acc\" "
    "UserName=\"user\" NickName=\"nick\"/>";

// Records what the parser puts in the teacher list. ResetContent empties the lines but leaves the
// selection, so selected can still hold an index from an earlier page; -1 means that nothing was
// ever selected.
class FakeComboBox : public ITeacherComboBox {
public:
    void ResetContent() override { lines.clear(); }
    int AddString(const CString& text) override {
        lines.push_back(text.str());
        return static_cast<int>(lines.size()) - 1;
    }
    int SetCurSel(int index) override { return selected = index; }
    std::vector<std::string> lines;
    int selected = -1;
};

// Inherits the session objects, so tests name system, student, teacher, dialog and contest
// directly. gtest builds a new fixture for each test, and nothing carries over between tests.
class IslandTest : public ::testing::Test, protected testsupport::IslandSession {
protected:
    void SetUp() override { teacher.SetTeacherComboBox(&combo); }
    // Puts the login first, the fragments inside Components, and rest after it, where RPC and
    // ClientActions belong. An empty login gives a page without LoginInfo. Returns the parser's
    // code, 1 for success.
    int Parse(const std::string& components, const std::string& login = kLogin, const std::string& rest = "") {
        const std::string page = lessonserver::IslandPage(
            "<KeloApplication>" + login + "<Components>" + components + "</Components>" + rest + "</KeloApplication>");
        return ParsePage(page);
    }
    // The targets last for one call only, so the two values that the session objects do not hold
    // are copied out, after a failure too. "web.host/" is the server put in front of a service URL
    // that has none.
    int ParsePage(const std::string& page, const char* type = "text/html; charset=UTF-8") {
        web::IslandTargets targets = Targets("web.host/");
        const int result = web::ParseIslandPage(page, type, targets);
        singleTeacher = targets.singleTeacher;
        selectedTeacherID = targets.selectedTeacherID.str();
        return result;
    }

    FakeComboBox combo;
    int singleTeacher = 0;
    std::string selectedTeacherID;
};

// Tag and attribute names match in any case, but the value must be exactly Kelo. The end is found
// by counting tags of the same name: in the nested row the inner end tag closes the inner xml, so
// "after" still belongs to the island and "tail" does not.
TEST(IslandReader, FindsTheElementWithIdKeloInAnyCase) {
    const struct {
        const char* what;
        const char* page;
        bool found;
        const char* content;
    } cases[] = {
        {"upper-case tag, bare value", "<BODY><XML ID=Kelo><A/></XML></BODY>", true, "<A/>"},
        {"lower-case, double quotes", "<xml id=\"Kelo\"><KeloApplication/></xml>", true, "<KeloApplication/>"},
        {"single quotes, other tag", "<div class=x Id='Kelo'>t</DIV>", true, "t"},
        {"nested same tag counted", "<xml id=Kelo><xml>in</xml>after</xml>tail", true, "<xml>in</xml>after"},
        {"in a comment is ignored", "<!-- <xml id=Kelo>no</xml> --><p>x</p>", false, ""},
        {"value in another case", "<xml id=kelo>x</xml>", false, ""},
        {"id as part of another name", "<xml data-id=Kelo>x</xml>", false, ""},
        {"no end tag: to the end", "<xml id=Kelo><A/>", true, "<A/>"},
        {"none", "<html><body>plain</body></html>", false, ""},
    };
    for (const auto& c : cases) {
        std::string content;
        EXPECT_EQ(web::FindIsland(c.page, content), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(content, c.content) << c.what;
        }
    }
}

TEST_F(IslandTest, AFullPageFillsTheProfiles) {
    // One entry beforehand, so that the size of 0 expected below proves the parse emptied the
    // store.
    contest.Append(ORALCONTEST{{1, 2}, 0});
    // Server and LessonMode appear twice with different values, to show which one wins.
    ASSERT_EQ(Parse("<AllowAutoRecord/><Server Key=\"k1\"/><Server Key=\"k2\"/><Toolbar Enabled=\"PrevNext\"/>"
                    "<LessonMode Mode=\"Passive\" Username=\"u1\" LessonID=\"L1\" ContestID=\"C1\"/>"
                    "<LessonMode Mode=\"OralContest\" Username=\"u2\" LessonID=\"L2\"/>"
                    "<RightBrowser Url=\"http://h/t?%s\"/>"
                    "<ComboBox><List><ListItem Selected=\"false\" Text=\"\" Value=\"7\"/>"
                    "<ListItem Selected=\"true\" Text=\"\xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\xAB\" Value=\"8\"/></List></ComboBox>"
                    "<TeacherPerformer Type=\"AudioOnly\" OWVUrl=\"http://h/a.owv\" PlayTimes=\"3\"/>"
                    "<StudentPerformer RecordTimes=\"4\" RecordRequired=\"yes\"/>",
                    kLogin,
                    "<RPC><Procedure Name=\"p\" URL=\"http://h/p?#AUTO_DATA#\"><AutoData><X a=\"1\">v</X></AutoData>"
                    "</Procedure></RPC><ClientActions><Action Name=\"c\"/></ClientActions>"),
              1);
    EXPECT_EQ(system.GetSessionID(), "AB");
    EXPECT_EQ(dialog.strSessionChecksum, "131");  // 65 + 66
    EXPECT_EQ(system.GetWebServiceURL(), "http://h/svc");
    EXPECT_EQ(system.GetSessionControlTimeInterval(), 5);
    EXPECT_EQ(system.m_strServerKey, "k2");  // the last Server stays
    // "PrevNext" names two buttons in one word and turns on both; Home is not named and stays at
    // 0.
    EXPECT_EQ(system.GetWebButtonState(WEB_PREV), 1);
    EXPECT_EQ(system.GetWebButtonState(WEB_NEXT), 1);
    EXPECT_EQ(system.GetWebButtonState(WEB_HOME), 0);
    EXPECT_EQ(system.GetWebButtonState(WEB_AUTORECORD), 1);
    EXPECT_EQ(dialog.nRecordLocked, 1);
    EXPECT_EQ(system.GetMode(), "OralContest");  // the second LessonMode stays
    EXPECT_EQ(system.m_strLessonID, "L2");
    EXPECT_EQ(system.m_strContestID, "");
    EXPECT_EQ(dialog.strContestID, "C1");  // kept where the page gave none
    EXPECT_EQ(dialog.nOralContest, 1);
    EXPECT_EQ(dialog.nRecordingFinished, 1);
    EXPECT_EQ(contest.Size(), 0u);
    EXPECT_EQ(student.GetStudentAccountID(), "acc");
    EXPECT_EQ(dialog.strAccountID, "acc");
    EXPECT_EQ(student.m_nRecordTimes, 4);
    EXPECT_EQ(student.m_nRecordRequired, 0);  // "yes" is neither true nor false
    // The first item has an empty Text and is listed as "Vessa". It still takes index 0, so the
    // selected second item is at index 1 and its Value, 8, becomes the teacher ID.
    EXPECT_EQ(combo.lines, (std::vector<std::string>{"Vessa", "\xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\xAB"}));
    EXPECT_EQ(combo.selected, 1);
    EXPECT_EQ(selectedTeacherID, "8");
    EXPECT_EQ(singleTeacher, 0);
    EXPECT_EQ(teacher.GetTeacherWebContentURL(), "http://h/t?%s");
    EXPECT_EQ(teacher.GetTeacherPerformerType(), 2);
    EXPECT_EQ(teacher.GetTeacherPerformerPlayTimes(), 3);
    ASSERT_EQ(webActions.size(), 1u);
    // The AutoData element is kept as markup with its own tags, while the #AUTO_DATA# mark in the
    // URL is still unreplaced after parsing.
    EXPECT_EQ(webActions.front().GetActionAutoData(), "<AutoData><X a=\"1\">v</X></AutoData>");
    EXPECT_EQ(webActions.front().GetWebServiceURL(), "http://h/p?#AUTO_DATA#");
}

TEST_F(IslandTest, SchemaItemsMissingOrEmptyGiveTheirCodes) {
    const std::string login = kLogin;
    // Cuts the attribute from its name through its closing quote: for SessionID that is the whole
    // of SessionID="AB". The inner find gives the opening quote, the outer one the closing quote,
    // and the + 1 takes that quote along.
    auto without = [&](const char* attribute) {
        std::string l = login;
        const std::size_t at = l.find(std::string(attribute) + "=");
        l.erase(at, l.find('"', l.find('"', at) + 1) - at + 1);
        return l;
    };
    // Removes only the text between the quotes, so SessionID="AB" becomes SessionID="" and the
    // attribute is present but empty.
    auto emptied = [&](const char* attribute) {
        std::string l = login;
        const std::size_t at = l.find('"', l.find(std::string(attribute) + "=")) + 1;
        l.erase(at, l.find('"', at) - at);
        return l;
    };
    // In LoginInfo a missing attribute gives kErrNoElement and an empty one kErrNoValue. The rows
    // for the other elements give kErrNoValue for both, except that an empty RightBrowser Url and
    // a Procedure without AutoData give kErrNoElement, and an unknown performer Type gives
    // kErrBadValue.
    const struct {
        std::string what, components, login, rest;
        int code;
    } cases[] = {
        {"SessionID missing", "", without("SessionID"), "", web::kErrNoElement},
        {"SessionID empty", "", emptied("SessionID"), "", web::kErrNoValue},
        {"WebServiceURL missing", "", without("WebServiceURL"), "", web::kErrNoElement},
        {"interval empty", "", emptied("SessionControlTimeInterval"), "", web::kErrNoValue},
        {"AccountID missing", "", without("AccountID"), "", web::kErrNoElement},
        {"UserName empty", "", emptied("UserName"), "", web::kErrNoValue},
        {"NickName missing", "", without("NickName"), "", web::kErrNoElement},
        {"Server without Key", "<Server/>", login, "", web::kErrNoValue},
        {"Server Key empty", "<Server Key=\"\"/>", login, "", web::kErrNoValue},
        {"Toolbar Enabled empty", "<Toolbar Enabled=\"\"/>", login, "", web::kErrNoValue},
        {"LessonMode without Mode", "<LessonMode Username=\"u\" LessonID=\"l\"/>", login, "", web::kErrNoValue},
        {"LessonMode Username empty", "<LessonMode Mode=\"m\" Username=\"\" LessonID=\"l\"/>", login, "", web::kErrNoValue},
        {"LessonMode without LessonID", "<LessonMode Mode=\"m\" Username=\"u\"/>", login, "", web::kErrNoValue},
        {"RecordTimes empty", "<StudentPerformer RecordTimes=\"\"/>", login, "", web::kErrNoValue},
        {"RightBrowser Url empty", "<RightBrowser Url=\"\"/>", login, "", web::kErrNoElement},
        {"ListItem without Selected", "<ComboBox><List><ListItem Text=\"t\" Value=\"v\"/></List></ComboBox>", login, "",
         web::kErrNoValue},
        {"ListItem without Text", "<ComboBox><List><ListItem Selected=\"true\" Value=\"v\"/></List></ComboBox>", login,
         "", web::kErrNoValue},
        {"ListItem Value empty", "<ComboBox><List><ListItem Selected=\"true\" Text=\"t\" Value=\"\"/></List></ComboBox>",
         login, "", web::kErrNoValue},
        {"TeacherPerformer without Type", "<TeacherPerformer OWVUrl=\"u\" PlayTimes=\"1\"/>", login, "", web::kErrNoValue},
        {"TeacherPerformer unknown Type", "<TeacherPerformer Type=\"both\" OWVUrl=\"u\" PlayTimes=\"1\"/>", login, "",
         web::kErrBadValue},
        {"TeacherPerformer OWVUrl empty", "<TeacherPerformer Type=\"Both\" OWVUrl=\"\" PlayTimes=\"1\"/>", login, "",
         web::kErrNoValue},
        {"TeacherPerformer without PlayTimes", "<TeacherPerformer Type=\"Both\" OWVUrl=\"u\"/>", login, "",
         web::kErrNoValue},
        {"Procedure without Name", "", login, "<RPC><Procedure URL=\"u\"><AutoData/></Procedure></RPC>", web::kErrNoValue},
        {"Procedure URL empty", "", login, "<RPC><Procedure Name=\"n\" URL=\"\"><AutoData/></Procedure></RPC>",
         web::kErrNoValue},
        {"Procedure without AutoData", "", login, "<RPC><Procedure Name=\"n\" URL=\"u\"/></RPC>", web::kErrNoElement},
        {"client action without Name", "", login, "<ClientActions><Action/></ClientActions>", web::kErrNoValue},
    };
    // All rows parse into the same session objects, so each code must come out whatever the rows
    // before have left there.
    for (const auto& c : cases) EXPECT_EQ(Parse(c.components, c.login, c.rest), c.code) << c.what;
}

TEST_F(IslandTest, PagesWithoutAWellFormedIslandResetTheProfiles) {
    // A good page first sets PlayTimes to 1, so that the 999 expected below can only come from a
    // reset.
    ASSERT_EQ(Parse("<TeacherPerformer Type=\"TextOnly\" OWVUrl=\"u\" PlayTimes=\"1\"/>"), 1);
    EXPECT_EQ(ParsePage("<html><body>no island</body></html>"), web::kErrNoIsland);
    EXPECT_EQ(teacher.GetTeacherPerformerType(), 34);
    EXPECT_EQ(teacher.GetTeacherPerformerPlayTimes(), 999);
    EXPECT_EQ(student.m_nRecordTimes, 999);
    // Without an island every button is on except auto record. A well-formed page without a
    // Toolbar does the opposite and leaves Prev off, as the next test shows.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(system.GetWebButtonState(i), i == WEB_AUTORECORD ? 0 : 1) << i;

    // Components is never closed, so the island is found but is not well-formed XML; that has its
    // own code, apart from kErrNoIsland.
    EXPECT_EQ(ParsePage(lessonserver::IslandPage("<KeloApplication><Components>\n<Server Key=\"k\"></KeloApplication>")),
              web::kErrIslandXml);
    EXPECT_EQ(teacher.GetTeacherPerformerType(), 34);
    // The page does contain an island; the content type is what makes the parse refuse it.
    EXPECT_EQ(ParsePage(lessonserver::IslandPage("<KeloApplication/>"), "image/png"), web::kErrNotHtml);
}

TEST_F(IslandTest, EdgeCasesOfTheSchema) {
    // Without LoginInfo the previous page's login stays; a service URL without
    // "://" gets "http://" and the web server in front.
    std::string login = kLogin;
    login.replace(login.find("http://h/svc"), 12, "svc/");
    ASSERT_EQ(Parse("", login), 1);
    EXPECT_EQ(system.GetWebServiceURL(), "http://web.host/svc/");
    // Succeeds with no LoginInfo at all, and the session and account from the parse before must
    // still be there.
    ASSERT_EQ(Parse("", ""), 1);
    EXPECT_EQ(system.GetSessionID(), "AB");
    EXPECT_EQ(student.GetStudentAccountID(), "acc");
    EXPECT_EQ(system.GetWebButtonState(WEB_PREV), 0);
    EXPECT_EQ(dialog.nRecordingFinished, 1);  // no LessonMode

    // Button names are matched by case: "prev" is accepted without an error but turns nothing on.
    ASSERT_EQ(Parse("<Toolbar Enabled=\"prev\"/>"), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(system.GetWebButtonState(i), 0) << i;

    // One teacher; then TRUE in capitals fails after the earlier items were added.
    ASSERT_EQ(Parse("<ComboBox><List><ListItem Selected=\"true\" Text=\"t\" Value=\"v\"/></List></ComboBox>"), 1);
    EXPECT_EQ(singleTeacher, 1);
    EXPECT_EQ(Parse("<ComboBox><List><ListItem Selected=\"false\" Text=\"a\" Value=\"1\"/>"
                    "<ListItem Selected=\"TRUE\" Text=\"b\" Value=\"2\"/></List></ComboBox>"),
              web::kErrBadValue);
    // A failure does not undo the items already added, so a caller that gets an error code may
    // still find a partly filled list.
    EXPECT_EQ(combo.lines, (std::vector<std::string>{"a"}));
    EXPECT_EQ(teacher.GetTeacherPerformerType(), 34);
}

// Unlike a page shown in the browser, the reply's bytes are turned into UTF-8 here by the test
// itself, by the code page in the table.
TEST_F(IslandTest, Big5AndUtf8PagesFromTheServerGiveTheSameTeacher) {
    lessonserver::LessonServer server;
    ASSERT_TRUE(server.Start());
    const std::string name = "\xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\xAB";  // a Chinese teacher's name
    const std::string island = "<KeloApplication><Components><ComboBox><List><ListItem Selected=\"true\" Text=\"" +
                               name + "\" Value=\"1\"/></List></ComboBox></Components></KeloApplication>";
    // Code page 0 marks a body that is already UTF-8 and is passed on unchanged; 950 is the
    // Windows code page for Big5.
    const struct {
        const char* charset;
        const char* tag;
        UINT codePage;
    } pages[] = {{"UTF-8", "xml", 0}, {"Big5", "XmL", 950}};
    for (const auto& p : pages) {
        // Both passes use the same path, so the route has to be set again before each request.
        server.SetRoute("/page.htm", lessonserver::Reply{200, {{"Content-Type", std::string("text/html; charset=") + p.charset}},
                                                         lessonserver::IslandPage(island, p.tag, p.charset), "", 0});
        platform::HttpRequest request;
        request.url = server.Url("/page.htm");
        platform::HttpReply reply;
        ASSERT_TRUE(platform::HttpPerform(request, reply)) << reply.error;
        // What the browser wrapper hands over: the page's bytes in UTF-8.
        const std::string utf8 = p.codePage ? platform::CodePageToUtf8(p.codePage, reply.body).str() : reply.body;
        // On the second pass the type still says Big5 although the text is already UTF-8. The
        // parser must not convert it again, or the name would come out wrong.
        ASSERT_EQ(ParsePage(utf8, reply.contentType.c_str()), 1) << p.charset;
        // The combo box is shared by both passes, so a size of 1 also shows that the second page
        // cleared the first one's list. It is an ASSERT because the next line reads element 0.
        ASSERT_EQ(combo.lines.size(), 1u);
        EXPECT_EQ(combo.lines[0], name) << p.charset;
        EXPECT_EQ(teacher.GetSelectedTeacherName(), name) << p.charset;
    }
    server.Stop();
}

}  // namespace
