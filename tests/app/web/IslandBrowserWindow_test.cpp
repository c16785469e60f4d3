// Window test: lesson pages shown by the real browser (run under
// tools/xvfb-test.sh) fill the session objects from the bytes the browser
// wrapper reads, for a page in UTF-8 and one in Big5.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/web/WebManager.h"
#include "platform/CodePage.h"
#include "platform/gui/WebBrowser.h"
#include "tests/support/IslandSession.h"
#include "tests/support/WxTestApp.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// Shows one lesson island twice in a real wxWidgets browser window, as UTF-8 and as Big5, and
// expects the same teacher from both. The local server delivers the page, LoadCounter tells when
// it has loaded, and ReadDocument hands its text to CWebManager, which fills the session objects
// and this combo box. Loading and reading both finish through events, so the test runs the event
// loop until each is done before it goes on.
class NameComboBox : public ITeacherComboBox {
public:
    void ResetContent() override { names.clear(); }
    int AddString(const CString& text) override {
        names.push_back(text.str());
        return static_cast<int>(names.size()) - 1;
    }
    int SetCurSel(int index) override { return index; }
    std::vector<std::string> names;
};

// A count and not a flag, because one browser loads both pages: each pass waits for the number to
// rise above what it was before navigating.
class LoadCounter : public platform::WebBrowserEvents {
public:
    void OnLoaded(platform::WebBrowser&, const std::string&) override { ++loaded; }
    int loaded = 0;
};

TEST(IslandBrowserWindow, Utf8AndBig5PagesFillTheProfiles) {
    if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    ASSERT_TRUE(testsupport::StartToolkit());
    lessonserver::LessonServer server;
    ASSERT_TRUE(server.Start());

    const std::string name = "\xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\xAB";  // a Chinese teacher's name, UTF-8
    const std::string island =
        "<KeloApplication><LoginInfo SessionID=\"S1\" WebServiceURL=\"http://h/svc\" SessionControlTimeInterval=\"5\" "
        "AccountID=\"acc\" UserName=\"user\" NickName=\"nick\"/><Components><ComboBox><List>"
        "<ListItem Selected=\"true\" Text=\"" + name + "\" Value=\"7\"/></List></ComboBox></Components></KeloApplication>";
    const struct {
        const char* path;
        const char* charset;
        const char* tag;
    } pages[] = {{"/utf8.htm", "UTF-8", "xml"}, {"/big5.htm", "Big5", "XmL"}};
    // The Content-Type header names no charset, so the browser has only the page's own bytes to
    // tell the encoding from.
    for (const auto& page : pages)
        server.SetRoute(page.path, lessonserver::Reply{200, {{"Content-Type", "text/html"}},
                                                       lessonserver::IslandPage(island, page.tag, page.charset), "", 0});
    // The name as iconv reads the Big5 bytes the server sends.
    CString fromBig5;
    // Takes the name to Big5 and back. As the result must equal the original, fromBig5 can serve
    // as the expected name for both pages.
    ASSERT_TRUE(platform::CharsetToUtf8("Big5", platform::Utf8ToCodePage(platform::CP_BIG5, name).str(), fromBig5));
    ASSERT_EQ(fromBig5.str(), name);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "lesson", wxPoint(0, 0), wxSize(400, 300), wxBORDER_NONE);
    auto* browser = new platform::WebBrowser(frame, 1000, wxPoint(0, 0), wxSize(400, 300));
    LoadCounter counter;
    browser->SetEvents(&counter);
    frame->Show();

    for (const auto& page : pages) {
        // A new combo box and session for each page, so that the Big5 page cannot pass on values
        // the UTF-8 page left behind.
        NameComboBox combo;
        testsupport::IslandSession session;
        session.teacher.SetTeacherComboBox(&combo);
        CWebManager manager;
        manager.SetSystemProfile(&session.system);
        manager.SetStudentProfile(&session.student);
        manager.SetTeacherProfile(&session.teacher);
        manager.SetWebActionList(&session.webActions);
        manager.SetClientActionList(&session.clientActions);
        manager.SetOralContestStore(&session.contest);
        manager.SetIslandDialogValues(&session.dialog);

        // Read before Navigate; taken later, it could already include this page's load and the
        // wait would never end in success.
        const int before = counter.loaded;
        browser->Navigate(server.Url(page.path));
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return counter.loaded > before; })) << page.path;
        // Stays empty until the callback has run, which keeps "not read yet" apart from every code
        // ParseHTMLDocument can return.
        std::optional<int> result;
        browser->ReadDocument([&](const platform::WebDocument& document) {
            result = manager.ParseHTMLDocument(document.utf8, document.contentType);
        });
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return result.has_value(); })) << page.path;
        EXPECT_EQ(*result, 1) << page.path;
        EXPECT_EQ(combo.names, std::vector<std::string>{fromBig5.str()}) << page.path;
        EXPECT_EQ(session.teacher.GetSelectedTeacherName().str(), fromBig5.str()) << page.path;
        EXPECT_EQ(manager.m_strSelectedTeacherID.str(), "7") << page.path;
        EXPECT_EQ(session.dialog.strAccountID.str(), "acc") << page.path;
    }
    // Destroy on a top-level window only queues its deletion, so events run a little longer to
    // carry it out while the counter the browser reports to still exists.
    frame->Destroy();
    testsupport::RunEventsFor(50);
    server.Stop();
}

}  // namespace
