// Window tests of what the browser wrapper reads and draws of a page (run under
// tools/xvfb-test.sh): the top document's bytes in UTF-8 from its character
// set, the data island never drawn (island-hidden.png), the mouse filter.
#include <gtest/gtest.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/gui/Bitmap.h"
#include "platform/gui/Screen.h"
#include "platform/gui/WebBrowser.h"
#include "tests/platform/gui/BrowserWindowFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

class LoadCounter : public platform::WebBrowserEvents {
public:
    void OnLoaded(platform::WebBrowser&, const std::string&) override { ++loaded; }
    int loaded = 0;
};

class WebDocumentWindow : public BrowserWindowFixture {
protected:
    void SetUp() override {
        BrowserWindowFixture::SetUp();
        if (browser) browser->SetEvents(&counter);
    }

    // The type goes out without a charset, so the character set has to come from the page itself
    // or from the browser's default.
    void Serve(const std::string& path, const std::string& body, const std::string& type = "text/html") {
        server.SetRoute(path, lessonserver::Reply{200, {{"Content-Type", type}}, body, "", 0});
    }
    bool Load(const std::string& path) {
        const int before = counter.loaded;
        browser->Navigate(server.Url(path));
        return testsupport::RunEventsUntil([&] { return counter.loaded > before; }, 10000);
    }
    // Turns the callback into a return value; an empty result means that no answer came before the
    // wait ran out.
    std::optional<platform::WebDocument> Read() {
        std::optional<platform::WebDocument> document;
        browser->ReadDocument([&](const platform::WebDocument& d) { document = d; });
        testsupport::RunEventsUntil([&] { return document.has_value(); });
        return document;
    }

    // The browser's pixels once the page has drawn a frame and two captures
    // 150 ms apart agree. WebKit draws after the page completes: the page's
    // own second animation frame marks its first painted frame in the title,
    // and a capture of a drawn page is never of one colour (an undrawn view is).
    std::unique_ptr<platform::Bitmap> SteadyShot() {
        // Numbered so that the title set for an earlier shot of the same page cannot end this
        // wait; the first mark is "painted-1".
        const std::string mark = "painted-" + std::to_string(++m_shots);
        browser->RunScript("requestAnimationFrame(() => requestAnimationFrame(() => { document.title = '" + mark +
                           "'; }))");
        if (!testsupport::RunEventsUntil([&] { return browser->View()->GetCurrentTitle() == mark; })) return nullptr;
        std::unique_ptr<platform::Bitmap> last;
        testsupport::RunEventsUntil([&] {
            testsupport::RunEventsFor(150);
            // Reads the screen and not the window, so the browser must lie at the top left corner
            // with nothing over it.
            std::unique_ptr<platform::Bitmap> shot(platform::CaptureScreen(0, 0, kWidth, kHeight));
            // On the first round last is null, so at least two captures are needed. last is
            // replaced after the comparison, which would otherwise have no older shot to look at.
            const bool steady = last && shot && !OneColour(*shot) && Differing(*last, *shot) == 0;
            last = std::move(shot);
            return steady;
        });
        // If the wait ran out, this is the latest capture, steady or not.
        return last;
    }
    static bool OneColour(const platform::Bitmap& shot) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (shot.Pixel(x, y) != shot.Pixel(0, 0)) return false;
        return true;
    }
    // Each unequal pixel adds 1, so 0 means that the compared area is identical. Both bitmaps must
    // cover kWidth by kHeight.
    static int Differing(const platform::Bitmap& a, const platform::Bitmap& b) {
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) differing += a.Pixel(x, y) != b.Pixel(x, y);
        return differing;
    }

    LoadCounter counter;
    int m_shots = 0;
};

// A page in UTF-8 whose island has mixed-case tags and a Chinese name.
std::string LessonPage(const std::string& charset) {
    // Only the meta tag follows charset; the bytes stay UTF-8, so a caller who names another set
    // must convert them.
    return "<!DOCTYPE html>\n<HTML><Head><META http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset +
           "\"></Head>\n<Body><P>\xE8\xAA\xB2\xE6\x96\x87 Lesson</P>\n<XmL ID=Kelo><KeloApplication><TeacherName>"
           "\xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\xAB</TeacherName></KeloApplication></XmL>\n</Body></HTML>\n";
}

TEST_F(WebDocumentWindow, ReadsTheTopDocumentInItsCharacterSet) {
    Serve("/utf8.htm", LessonPage("UTF-8"));
    Serve("/big5.htm", platform::Utf8ToCodePage(platform::CP_BIG5, LessonPage("Big5")).str());
    Serve("/notes.txt", "plain notes", "text/plain");
    // The text expected for Big5 still names Big5 in its meta tag: reading converts the bytes and
    // leaves the wording as it is.
    const struct {
        const char* path;
        const char* charset;
        std::string utf8;
        const char* type;
    } rows[] = {
        {"/utf8.htm", "UTF-8", LessonPage("UTF-8"), "text/html"},
        {"/big5.htm", "Big5", LessonPage("Big5"), "text/html"},
        {"/notes.txt", "windows-1252", "plain notes", "text/plain"},  // no charset given
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(Load(row.path)) << row.path;
        const auto document = Read();
        ASSERT_TRUE(document) << row.path;
        EXPECT_TRUE(document->read) << row.path;
        EXPECT_TRUE(document->converted) << row.path;
        EXPECT_EQ(document->url, server.Url(row.path));
        EXPECT_EQ(document->contentType, row.type) << row.path;
        EXPECT_EQ(document->charset, row.charset) << row.path;
        EXPECT_EQ(document->utf8, row.utf8) << row.path;
    }
}

TEST_F(WebDocumentWindow, ReadStillPendingWhenTheBrowserGoesIsNeverAnswered) {
    Serve("/utf8.htm", LessonPage("UTF-8"));
    ASSERT_TRUE(Load("/utf8.htm"));
    bool answered = false;
    // No events run between the request and Destroy, so the answer is still outstanding when the
    // browser goes.
    browser->ReadDocument([&](const platform::WebDocument&) { answered = true; });
    browser->Destroy();
    browser = nullptr;
    testsupport::RunEventsFor(500);
    EXPECT_FALSE(answered);
}

TEST_F(WebDocumentWindow, IslandIsNeverDrawn) {
    const std::string head = "<!DOCTYPE html><html><body style='margin:8px;font:16px sans-serif'><p>Lesson page</p>";
    const std::string island = "<XML ID=Kelo><KeloApplication><LoginInfo UserName='learner'/>island text"
                               "</KeloApplication></XML>";
    const std::string tail = "<p>After the island</p></body></html>";
    Serve("/with.htm", head + island + tail);
    Serve("/without.htm", head + tail);
    // The same element under another id is drawn: the island would show.
    std::string other = island;
    // The first "Kelo" is the id, at offset 8 after "<XML ID=", so the id alone becomes Other and
    // KeloApplication stays.
    other.replace(other.find("Kelo"), 4, "Other");
    Serve("/other.htm", head + other + tail);

    ASSERT_TRUE(Load("/with.htm"));
    const auto with = SteadyShot();
    ASSERT_TRUE(with);
    EXPECT_TRUE(platform::SavePng(*with, testsupport::ScreenshotPath("island-hidden.png").c_str()));
    ASSERT_TRUE(Load("/without.htm"));
    const auto without = SteadyShot();
    ASSERT_TRUE(Load("/other.htm"));
    const auto shown = SteadyShot();
    ASSERT_TRUE(without && shown);
    // Equal pixels also mean that the island takes up no room: a gap would move the paragraph
    // after it.
    EXPECT_EQ(Differing(*with, *without), 0);
    // Proves that the comparison can see a drawn island; without this, two equal shots would say
    // little.
    EXPECT_GT(Differing(*shown, *without), 0);
}

TEST_F(WebDocumentWindow, MouseFilterSwallowsWhatItChooses) {
    // The page writes each press ("d") and release ("u") with its DOM button into the title.
    Serve("/mouse.htm",
          "<!DOCTYPE html><html><head><title>-</title></head><body style='margin:0;height:300px' "
          "onmousedown=\"document.title+='d'+event.button\" onmouseup=\"document.title+='u'+event.button\" "
          "oncontextmenu='return false'></body></html>");
    std::vector<platform::WebMouseButton> seen;
    // The filter numbers the right button 3, while the DOM's event.button calls it 2. Returning
    // true keeps the press from the page; its release passes.
    browser->SetMouseFilter([&](const platform::WebMouseButton& button) {
        seen.push_back(button);
        return button.button == 3 && !button.release;  // right presses never reach the page
    });
    ASSERT_TRUE(Load("/mouse.htm"));
    testsupport::RunEventsFor(300);

    wxUIActionSimulator input;
    // (200, 150) lies inside the body's height of 300 pixels. The simulator moves in screen
    // coordinates, hence ClientToScreen.
    input.MouseMove(frame->ClientToScreen(wxPoint(200, 150)));
    testsupport::RunEventsFor(100);
    input.MouseClick(wxMOUSE_BTN_RIGHT);
    testsupport::RunEventsFor(100);
    input.MouseClick(wxMOUSE_BTN_LEFT);
    // The left release is the last of the four events, so "u0" in the title means that the others
    // are through.
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return browser->View()->GetCurrentTitle().Contains("u0"); }));
    // Starting from "-", the right press is swallowed, its release adds "u2", then the left button
    // adds "d0" and "u0".
    EXPECT_EQ(browser->View()->GetCurrentTitle(), "-u2d0u0");
    // Four and not three: the filter was asked about the swallowed press as well. The first entry
    // is the right press, the last the left release.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].button, 3);
    EXPECT_FALSE(seen[0].release);
    EXPECT_EQ(seen[3].button, 1);
    EXPECT_TRUE(seen[3].release);
}

}  // namespace
