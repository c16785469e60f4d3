// Window tests of the browser wrapper's events on pages of the test lesson
// server (run under tools/xvfb-test.sh): loads, vetoes, new windows, errors.
#include "platform/gui/WebBrowser.h"

#include <gtest/gtest.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/gui/BrowserWindowFixture.h"
#include "tests/support/WxTestApp.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// Every event as a line: "loaded <url>", "error <url> <status>", "state 10" ...
class EventLog : public platform::WebBrowserEvents {
public:
    // The line is logged before the decision, so a refused navigation leaves its trace too. cancel
    // is written either way: an address that contains ".owv", such as /S1.owv, is refused, and
    // /two.htm goes ahead.
    void OnNavigating(platform::WebBrowser&, const std::string& url, const std::string&, bool& cancel) override {
        lines.push_back("navigating " + url);
        cancel = url.find(".owv") != std::string::npos;
    }
    void OnNavigated(platform::WebBrowser&, const std::string& url) override { lines.push_back("navigated " + url); }
    void OnLoaded(platform::WebBrowser&, const std::string& url) override {
        lines.push_back("loaded " + url);
        ++loaded;
    }
    // The message is not logged, so the tests do not depend on its wording. A failure without an
    // HTTP answer, such as a refused connection, is logged with status 0.
    void OnError(platform::WebBrowser&, const std::string& url, int httpStatus, const std::string&) override {
        lines.push_back("error " + url + " " + std::to_string(httpStatus));
    }
    void OnLoadStart(platform::WebBrowser&) override { lines.push_back("start"); }
    void OnLoadEnd(platform::WebBrowser&) override { lines.push_back("end"); }
    void OnNewWindow(platform::WebBrowser&, const std::string& url) override { lines.push_back("newwindow " + url); }
    // Back comes first, then forward: "state 10" means that the browser can go back but not
    // forward, "state 01" the reverse.
    void OnCommandState(platform::WebBrowser&, bool back, bool forward) override {
        lines.push_back(std::string("state ") + (back ? "1" : "0") + (forward ? "1" : "0"));
    }

    std::vector<std::string> lines;
    // LoadBy waits on this count and not on the lines, because the lines are emptied between steps
    // while the count keeps growing.
    int loaded = 0;
};

lessonserver::Reply Html(const std::string& body, int status = 200) {
    return lessonserver::Reply{status, {{"Content-Type", "text/html"}}, body, "", 0};
}

class WebBrowserWindow : public BrowserWindowFixture {
protected:
    void SetUp() override {
        BrowserWindowFixture::SetUp();
        // The base's SetUp may leave browser null. Even a skip or a fatal failure there returns
        // from that function alone, so this line still runs and has to check.
        if (browser) browser->SetEvents(&log);
    }

    // Starts a navigation and waits for the next completed page; the events it raised.
    std::vector<std::string> LoadBy(const std::function<void()>& start) {
        log.lines.clear();
        // Taken before start runs, so that a page that completes quickly still counts as new.
        const int before = log.loaded;
        start();
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void. After a timeout
        // the lines gathered so far are still returned and show how far the load came.
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return log.loaded > before; }));
        return log.lines;
    }
    std::vector<std::string> Load(const std::string& url) {
        return LoadBy([&] { browser->Navigate(url); });
    }
    // The id is pasted between single quotes in the script, so it must contain none.
    void Click(const std::string& id) { browser->RunScript("document.getElementById('" + id + "').click()"); }

    // Asks the server what reached it, so a request that raised no event is found as well. The
    // target must match exactly, query string included.
    bool WasRequested(const std::string& path) const {
        for (const auto& request : server.Requests())
            if (request.target == path) return true;
        return false;
    }

    EventLog log;
};

using Lines = std::vector<std::string>;

TEST_F(WebBrowserWindow, LoadsRaiseTheirEventsInOrder) {
    server.SetRoute("/one.htm", Html("<html><body><a id=next href='/two.htm'>two</a></body></html>"));
    server.SetRoute("/two.htm", Html("<html><body>two</body></html>"));
    const std::string one = server.Url("/one.htm"), two = server.Url("/two.htm");

    // The first page: nothing to go back to yet.
    EXPECT_EQ(Load(one), (Lines{"navigating " + one, "start", "navigated " + one, "end", "loaded " + one}));
    // Here "state 10" appears, since the first page is now in the history; it comes between
    // "navigated" and "end".
    EXPECT_EQ(LoadBy([&] { Click("next"); }),
              (Lines{"navigating " + two, "start", "navigated " + two, "state 10", "end", "loaded " + two}));
    EXPECT_TRUE(browser->CanGoBack());
    // The order of the lines is left open on the way back: the last must be page one's completion,
    // and "state 01" must occur somewhere, because now forward is possible and back is not.
    const Lines back = LoadBy([&] { browser->GoBack(); });
    EXPECT_EQ(back.back(), "loaded " + one);
    EXPECT_NE(std::find(back.begin(), back.end(), "state 01"), back.end());
    EXPECT_TRUE(browser->CanGoForward());
}

TEST_F(WebBrowserWindow, VetoedNavigationsAndNewWindowsLoadNothing) {
    server.SetRoute("/one.htm", Html("<html><body><a id=voice href='/S1.owv'>voice</a> "
                                     "<a id=blank target=_blank href='/new.htm'>new</a></body></html>"));
    // The refused pages are served as well, so that a failed veto would show as a full load and a
    // request, not as a mere error.
    server.SetRoute("/S1.owv", Html("voice"));
    server.SetRoute("/new.htm", Html("<html><body>new</body></html>"));
    server.SetRoute("/two.htm", Html("<html><body>two</body></html>"));
    const std::string two = server.Url("/two.htm");
    Load(server.Url("/one.htm"));

    // Each step is followed by a load of another page, whose events come first
    // once the step raised nothing more.
    const struct {
        const char* what;
        std::function<void()> step;
        Lines expected;
    } rows[] = {
        {"a voice-file link", [&] { Click("voice"); }, {"navigating " + server.Url("/S1.owv")}},
        {"a voice file navigated to", [&] { browser->Navigate(server.Url("/S1.owv")); },
         {"navigating " + server.Url("/S1.owv")}},
        {"a link to a new window", [&] { Click("blank"); }, {"newwindow " + server.Url("/new.htm")}},
    };
    // The rows share one page: the later clicks find their links only because the earlier steps
    // left /one.htm in place.
    for (const auto& row : rows) {
        log.lines.clear();
        row.step();
        // The result is not checked: if no event comes, the empty log differs from the expected
        // line below.
        testsupport::RunEventsUntil([&] { return !log.lines.empty(); });
        testsupport::RunEventsFor(200);
        EXPECT_EQ(log.lines, row.expected) << row.what;
    }
    EXPECT_EQ(Load(two).front(), "navigating " + two);
    EXPECT_FALSE(WasRequested("/S1.owv"));
    EXPECT_FALSE(WasRequested("/new.htm"));
}

TEST_F(WebBrowserWindow, ErrorsComeBeforeTheirPageCompletes) {
    server.SetRoute("/missing.htm", Html("<html><body>not here</body></html>", 404));
    server.SetRoute("/broken.htm", Html("<html><body>broken</body></html>", 500));
    // Starting and stopping a second server yields an address where nothing listens any more, so
    // connecting to it is refused.
    lessonserver::LessonServer closed;
    ASSERT_TRUE(closed.Start());
    const std::string refused = closed.Url("/page.htm");
    closed.Stop();

    // An HTTP error still brings a page, so "navigated" comes before its error; a refused
    // connection brings none and lacks that line. In the three rows the error stands before "end"
    // and "loaded".
    const struct {
        const char* what;
        std::string url;
        Lines expected;
    } rows[] = {
        {"HTTP 404", server.Url("/missing.htm"),
         {"navigating " + server.Url("/missing.htm"), "start", "navigated " + server.Url("/missing.htm"),
          "error " + server.Url("/missing.htm") + " 404", "end", "loaded " + server.Url("/missing.htm")}},
        {"HTTP 500", server.Url("/broken.htm"),
         {"navigating " + server.Url("/broken.htm"), "start", "navigated " + server.Url("/broken.htm"),
          "error " + server.Url("/broken.htm") + " 500", "end", "loaded " + server.Url("/broken.htm")}},
        {"connection refused", refused, {"navigating " + refused, "start", "error " + refused + " 0", "end", "loaded " + refused}},
    };
    for (const auto& row : rows) {
        Lines lines = Load(row.url);
        // The rows load one after another in one browser, so the history, and with it the "state"
        // lines, depends on a row's position. Without them the rows can be compared alike.
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("state"); });
        EXPECT_EQ(lines, row.expected) << row.what;
    }
}

TEST_F(WebBrowserWindow, AResourceItCannotShowFailsAndCompletesNothing) {
    server.SetRoute("/two.htm", Html("<html><body>two</body></html>"));
    server.SetRoute("/file.bin", lessonserver::Reply{200, {{"Content-Type", "application/octet-stream"}}, "data", "", 0});
    const std::string file = server.Url("/file.bin");
    Load(server.Url("/two.htm"));
    log.lines.clear();
    browser->Navigate(file);
    // Load cannot be used, since it waits for "loaded", which must not come here; "end" as the
    // last line marks the finish instead.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !log.lines.empty() && log.lines.back() == "end"; }));
    testsupport::RunEventsFor(300);
    std::erase_if(log.lines, [](const std::string& line) { return line.starts_with("state"); });
    EXPECT_EQ(log.lines, (Lines{"navigating " + file, "start", "error " + file + " 0", "end"}));
    // Clearing the lines left the count alone, so the 1 is the completion of /two.htm and the file
    // added nothing.
    EXPECT_EQ(log.loaded, 1);
}

// Keys reach the key filter while the page's focus is anywhere but in an editable element; typed
// into a field that takes text (also in a child frame) or into editable content, they are the
// page's alone. The page sees every key either way (the filter here swallows none). Real X keys.
TEST_F(WebBrowserWindow, KeysTypedIntoEditableElementsAreThePagesAlone) {
    // The fields take up the top of the page, the lowest ending near 90 + 20 = 110 pixels, so a
    // click further down hits none of them.
    const char* box = "position:absolute;width:80px;height:20px;";
    // Events in a frame do not bubble to the outer document, so the frame has its own listeners;
    // they may set the parent's title because a srcdoc frame shares its origin. The text goes
    // inside a double-quoted srcdoc, so it must hold no double quotes.
    const std::string inner = "<input id=inner><script>"
                              "document.addEventListener('focusin', () => parent.document.title = 'inner');"
                              "document.addEventListener('keydown', () => parent.document.title = 'key');</script>";
    // When the focus moves between fields, focusout writes "none" first and focusin then writes
    // the new id; a plain blur leaves "none".
    server.SetRoute("/fields.htm",
                    Html(std::string("<html><body style='margin:0'>") +
                         "<input id=text style='" + box + "left:10px;top:10px'>"
                         "<input id=email type=email style='" + box + "left:110px;top:10px'>"
                         "<input id=readonly readonly value=r style='" + box + "left:210px;top:10px'>"
                         "<input id=check type=checkbox style='" + box + "left:10px;top:50px'>"
                         "<textarea id=area style='" + box + "left:110px;top:50px'></textarea>"
                         "<div id=edit contenteditable=true style='" + box + "left:210px;top:50px'>e</div>"
                         "<iframe id=frame srcdoc=\"" + inner + "\" style='" + box + "left:10px;top:90px'></iframe>"
                         "<script>document.addEventListener('click', () => document.title = 'clicked');"
                         "document.addEventListener('focusin', e => document.title = e.target.id);"
                         "document.addEventListener('focusout', () => document.title = 'none');"
                         "document.addEventListener('keydown', () => document.title = 'key');</script>"
                         "</body></html>"));
    Load(server.Url("/fields.htm"));
    std::vector<int> filtered;
    browser->SetKeyFilter([&filtered](const platform::WebKey& key) {
        if (!key.release) filtered.push_back(key.code);
        return false;
    });
    // The page takes the keyboard: a click on its empty lower part.
    const auto title = [this] { return browser->View()->GetCurrentTitle().utf8_string(); };
    ASSERT_TRUE(testsupport::ClickOnScreen(browser));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return title() == "clicked"; })) << "the page did not take the click";
    // The order matters: "nothing focused" needs the text input focused just before it, or blur
    // would raise no focusout and the title would not become "none".
    const struct {
        const char* what;
        std::string script;  // moves the focus
        std::string focused;  // the title the page gives it
        bool windowsKey;
    } rows[] = {
        {"a text input", "document.getElementById('text').focus()", "text", false},
        {"nothing focused", "document.activeElement.blur()", "none", true},
        {"an e-mail input", "document.getElementById('email').focus()", "email", false},
        {"a read-only input", "document.getElementById('readonly').focus()", "readonly", true},
        {"a checkbox", "document.getElementById('check').focus()", "check", true},
        {"a textarea", "document.getElementById('area').focus()", "area", false},
        {"editable content", "document.getElementById('edit').focus()", "edit", false},
        {"an input in a child frame", "document.getElementById('frame').contentDocument.getElementById('inner').focus()",
         "inner", false},
    };
    for (const auto& row : rows) {
        browser->RunScript(row.script);
        // The new title also replaces the "key" of the previous row, so the wait for the key below
        // cannot end on an old one.
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return title() == row.focused; })) << row.what << ": " << title();
        filtered.clear();
        wxUIActionSimulator input;
        input.Char('x');
        // An empty list proves something only once the key has gone through, so the page's own
        // keydown is awaited before the filter is judged.
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return title() == "key"; })) << row.what << ": the page saw no key";
        // (A key that the page leaves unhandled comes to the filter once more as WebKit passes it on.)
        EXPECT_EQ(!filtered.empty(), row.windowsKey) << row.what;
        // Repeats are allowed, other keys are not: two 'x' give 2 == 2, an empty list gives 0 ==
        // 0, and an 'x' with another key gives 1 against 2.
        EXPECT_EQ(std::count(filtered.begin(), filtered.end(), 'x'), static_cast<long>(filtered.size())) << row.what;
    }
    // The filter refers to the local list, so it must not stay installed after the test returns.
    browser->SetKeyFilter({});
}

}  // namespace
