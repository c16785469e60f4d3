// Window test: the main window's own content browser. A lesson page from the
// lesson server loads, its island (hidden on the page) names a sentence that
// comes into the teacher panel, and a voice-file link clicked on the page
// brings another sentence; a page whose lesson data cannot be read shows a
// status line, and so does a server that does not answer, mid-lesson or at
// start-up. Screenshots: lesson-page.png (the page and the teacher panel's
// wave and words), lesson-unreadable.png, lesson-no-server.png and
// startup-no-server.png (the status lines).
#include <gtest/gtest.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/ServerDlg.h"
#include "app/shell/ZorvanDlg.h"
#include "platform/gui/Screen.h"
#include "platform/gui/WebBrowser.h"
#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// The titles of the shown top-level windows (what may stand over the page).
std::string TopWindowTitles() {
    std::string titles;
    for (const wxWindow* w : wxTopLevelWindows)
        if (w->IsShown()) titles += "[" + w->GetLabel().utf8_string() + "]";
    return titles;
}

class LessonBrowserWindow : public mainwindowtest::MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_settings = std::make_unique<testsupport::ScopedEnv>("KELO_SETTINGS_DIR", folder.file("settings"));
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        if (dialog) {
            dialog->SetBrowsers(nullptr, nullptr);
            dialog->Destroy();
            testsupport::RunEventsFor(50);
        }
        server.Stop();
        MainWindow::TearDown();
    }
    static lessonserver::Reply Page(const std::string& body) {
        lessonserver::Reply reply;
        reply.body = body;
        reply.headers.push_back({"Content-Type", "text/html; charset=UTF-8"});
        return reply;
    }

    // A lesson page whose teacher sentence is the voice file at `voice`, with more of a body.
    std::string TeacherPage(const std::string& voice, const std::string& body) const {
        std::string page = lessonserver::IslandPage(
            "<KeloApplication><LoginInfo SessionID=\"S1\" WebServiceURL=\"" + server.Url("/svc/") +
            "\" SessionControlTimeInterval=\"5\" AccountID=\"acc\" UserName=\"user\" NickName=\"n\"/><Components>"
            "<TeacherPerformer Type=\"Both\" OWVUrl=\"" + server.Url(voice) +
            "\" PlayTimes=\"3\"/></Components></KeloApplication>");
        page.replace(page.find("</Body>"), 0, body);
        return page;
    }
    // The window shown with its own browsers, on the page at `path` once its teacher sentence is in.
    void OpenOnPage(const std::string& path) {
        dialog = NewDialog();
        ASSERT_TRUE(dialog);
        dialog->m_objSetting.m_dwInitValue = CStudentPerformer::kSoundCheckMeasured;
        dialog->Show();
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
        dialog->UseOwnBrowsers();
        ASSERT_NE(dialog->GetContentBrowser(), nullptr);
        dialog->NavigateExplorerContentBrowser(server.Url(path).c_str());
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.HasRecording() != 0; }))
            << (boxes.empty() ? "" : boxes.back());
    }

    // The status line's ground (#FFF4CE) covers part of the page's top quarter once WebKit has
    // painted it (the page's place on the screen read at each look).
    static bool StatusShown(const platform::WebBrowser& browser) {
        const wxRect page = browser.GetScreenRect();
        std::unique_ptr<platform::Bitmap> area(
            platform::CaptureScreen(page.x, page.y, page.width, page.height / 4));
        int ground = 0;
        for (int y = 0; area && y < area->Height(); ++y)
            for (int x = 0; x < area->Width(); ++x) ground += (area->Pixel(x, y) & 0xFFFFFF) == 0xFFF4CE;
        return ground > 2000;
    }
    // The window shown, its browsers set apart until the engine data is in: the start-up
    // navigation (to the absent home server) runs its course meanwhile, so that none of its
    // events (a failed first page brings the server dialog over the window) reaches the page
    // handlers once the view is the window's own again. The content browser, or null.
    platform::WebBrowser* ShowWindowApart() {
        dialog = NewDialog();
        if (!dialog) return nullptr;
        dialog->m_objSetting.m_dwInitValue = CStudentPerformer::kSoundCheckMeasured;
        dialog->Show();
        if (!testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); })) return nullptr;
        return dialog->GetContentBrowser();
    }
    // The page's status line, read from the page through its title once it holds `part`.
    static std::string StatusText(platform::WebBrowser& browser, const std::string& part) {
        browser.RunScript("document.title = document.getElementById('kelo-status').textContent;");
        testsupport::RunEventsUntil([&] {
            return browser.View()->GetCurrentTitle().utf8_string().find(part) != std::string::npos;
        });
        return browser.View()->GetCurrentTitle().utf8_string();
    }
    // The window as the learner sees it, saved as a screenshot.
    void SaveWindow(const char* name) const {
        const wxRect place = dialog->GetScreenRect();
        std::unique_ptr<platform::Bitmap> shot(
            platform::CaptureScreen(place.x, place.y, place.width, place.height));
        ASSERT_TRUE(shot);
        EXPECT_TRUE(platform::SavePng(*shot, testsupport::ScreenshotPath(name).c_str()));
    }

    lessonserver::LessonServer server;
    CZorvanDlg* dialog = nullptr;

private:
    std::unique_ptr<testsupport::ScopedEnv> m_settings;
};

TEST_F(LessonBrowserWindow, APageBringsItsSentenceAndALinkAnother) {
    lessonserver::Reply first, second;
    first.file = performertest::FliteVoiceFile(folder.path(), "Nice to meet you.", "EN");
    second.file = performertest::FliteVoiceFile(folder.path(), "See you tomorrow.", "EN");
    server.SetRoute("/lessons/s1.owv", first);
    server.SetRoute("/LESSONS/S2.OWV", second);
    server.SetRoute("/lesson/page.htm",
                    Page(TeacherPage("/lessons/s1.owv", "<a id=voice href=\"/lessons/s2.owv\">Next sentence</a>")));
    ASSERT_NO_FATAL_FAILURE(OpenOnPage("/lesson/page.htm"));
    platform::WebBrowser* browser = dialog->GetContentBrowser();
    testsupport::RunEventsFor(500);
    SaveWindow("lesson-page.png");

    // The link: no page loads, the sentence comes by the download worker.
    fake().Consume(1 << 22);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_objTeacherPerformer.IsPlaying(); }));
    browser->RunScript("document.getElementById('voice').click()");
    ASSERT_TRUE(testsupport::RunEventsUntil(
        [&] {
            for (const auto& r : server.Requests())
                if (r.target.rfind("/LESSONS/S2.OWV?random_number=", 0) == 0) return true;
            return false;
        },
        10000));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_bDownloadThreadBusy.load(); }));
    EXPECT_EQ(dialog->m_objTeacherPerformer.HasRecording(), 1);
    EXPECT_EQ(browser->CurrentUrl(), server.Url("/lesson/page.htm")) << "the page stays";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// The page's lesson data is broken: the window writes its status line at the top of the page.
TEST_F(LessonBrowserWindow, UnreadableLessonDataShowsAStatusLineOnThePage) {
    server.SetRoute("/lesson/broken.htm",
                    Page(lessonserver::IslandPage("<KeloApplication><Components><TeacherPerformer")));
    platform::WebBrowser* browser = ShowWindowApart();
    ASSERT_NE(browser, nullptr);
    dialog->UseOwnBrowsers();
    dialog->NavigateExplorerContentBrowser(server.Url("/lesson/broken.htm").c_str());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return StatusShown(*browser); }))
        << "page " << browser->CurrentUrl() << ", windows: " << TopWindowTitles()
        << (boxes.empty() ? "" : ", message: " + boxes.back());
    SaveWindow("lesson-unreadable.png");
    EXPECT_FALSE(dialog->Button(CZorvanDlg::IDC_RECORD)->IsEnabled());
}

// The lesson server goes away and the learner follows a link: the page names
// the server that did not answer and what to do, and the server button, grey
// on the lesson page, opens the server dialog. Screenshot: lesson-no-server.png.
TEST_F(LessonBrowserWindow, AServerThatDoesNotAnswerIsNamedAndTheServerButtonChoosesAnother) {
    std::string page = lessonserver::IslandPage(
        "<KeloApplication><LoginInfo SessionID=\"S1\" WebServiceURL=\"" + server.Url("/svc/") +
        "\" SessionControlTimeInterval=\"5\" AccountID=\"acc\" UserName=\"user\" NickName=\"n\"/>"
        "<Components></Components></KeloApplication>");
    page.replace(page.find("</Body>"), 0,
                 "<a id=next href=\"/lesson/next.htm\" style=\"display:block;position:absolute;left:0;top:0;"
                 "width:100%;height:300px;font:bold 40px sans-serif\">Next lesson</a>");
    server.SetRoute("/lesson/page.htm", Page(page));
    platform::WebBrowser* browser = ShowWindowApart();
    ASSERT_NE(browser, nullptr);
    dialog->UseOwnBrowsers();
    dialog->NavigateExplorerContentBrowser(server.Url("/lesson/page.htm").c_str());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] {
        return browser->CurrentUrl() == server.Url("/lesson/page.htm") && !browser->IsBusy() &&
               dialog->m_objSystemProfile.GetSessionID() == "S1";
    }));
    testsupport::RunEventsFor(300);
    EXPECT_FALSE(dialog->Button(CZorvanDlg::IDC_SERVER)->IsEnabled()) << "the lesson page does not offer it";
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    server.Stop();

    // The learner clicks the link.
    const wxRect view = browser->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(view.x + 60, view.y + 100);
    testsupport::RunEventsFor(60);
    input.MouseClick();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return StatusShown(*browser); }))
        << "page " << browser->CurrentUrl() << ", windows: " << TopWindowTitles();
    const std::string status = StatusText(*browser, "did not answer");
    EXPECT_NE(status.find("The Kelo server " + host + " did not answer."), std::string::npos) << status;
    EXPECT_NE(status.find("check your Internet connection"), std::string::npos) << status;
    EXPECT_NE(status.find("press the server button (the globe) to choose another server"), std::string::npos)
        << status;
    SaveWindow("lesson-no-server.png");

    // The server button works: it opens the server dialog.
    testsupport::ExpectDialogs expected({"Kelo Server"});
    ASSERT_TRUE(dialog->Button(CZorvanDlg::IDC_SERVER)->IsEnabled());
    bool serverDialog = false;
    dialog->m_onDialogShown = [&](wxDialog& shown) {
        serverDialog = dynamic_cast<CServerDlg*>(&shown) != nullptr;
        shown.EndModal(wxID_CANCEL);
    };
    ASSERT_TRUE(testsupport::ClickOnScreen(dialog->Button(CZorvanDlg::IDC_SERVER)));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return serverDialog; }));
    dialog->m_onDialogShown = nullptr;
}

// The home server is down when the program starts: its first page names the server and says what
// to do, as a link that fails mid-lesson does, under the server dialog that offers another server;
// the server button opens that dialog again. Screenshot: startup-no-server.png.
TEST_F(LessonBrowserWindow, AHomeServerThatDoesNotAnswerAtStartUpIsNamedOnThePage) {
    testsupport::ExpectDialogs expected({"Kelo Server"});
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    server.Stop();
    platform::WebBrowser* browser = ShowWindowApart();
    ASSERT_NE(browser, nullptr);
    int serverDialogs = 0;
    dialog->m_onDialogShown = [&](wxDialog& shown) {
        serverDialogs += dynamic_cast<CServerDlg*>(&shown) != nullptr;
        shown.EndModal(wxID_CANCEL);
    };
    // The start: the window's first page, the installed home page on the server that is gone.
    dialog->m_objSetting.m_strHomeServer = "127.0.0.1";
    dialog->UseOwnBrowsers();
    dialog->NavigateExplorerContentBrowser(("http://" + host + "/Default_enUS.htm?Version=1").c_str());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return StatusShown(*browser) && serverDialogs == 1; }))
        << "page " << browser->CurrentUrl() << ", windows: " << TopWindowTitles() << ", server dialogs "
        << serverDialogs;
    const std::string status = StatusText(*browser, "did not answer");
    EXPECT_NE(status.find("The Kelo server " + host + " did not answer."), std::string::npos) << status;
    EXPECT_NE(status.find("press the server button (the globe) to choose another server"), std::string::npos)
        << status;
    SaveWindow("startup-no-server.png");

    ASSERT_TRUE(dialog->Button(CZorvanDlg::IDC_SERVER)->IsEnabled());
    ASSERT_TRUE(testsupport::ClickOnScreen(dialog->Button(CZorvanDlg::IDC_SERVER)));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return serverDialogs == 2; }));
    dialog->m_onDialogShown = nullptr;
}

// The learner clicks into the lesson page, so the page has the keyboard, and taps Space: the
// window records, as Space does with the focus on the window; the next tap stops the recording
// and the attempt is graded; A plays the teacher. (Input through the X server.)
TEST_F(LessonBrowserWindow, SpaceRecordsAndStopsWithTheKeyboardInThePage) {
    const char* sentence = "Nice to meet you.";
    lessonserver::Reply voice;
    voice.file = performertest::FliteVoiceFile(folder.path(), sentence, "EN");
    server.SetRoute("/lessons/s1.owv", voice);
    server.SetRoute("/lesson/page.htm",
                    Page(TeacherPage("/lessons/s1.owv",
                                     "<p style=\"font:20px sans-serif;height:400px\">Say it after the teacher.</p>"
                                     "<script>document.addEventListener('click', () => { document.title = "
                                     "'clicked'; });</script>")));
    ASSERT_NO_FATAL_FAILURE(OpenOnPage("/lesson/page.htm"));
    platform::WebBrowser* browser = dialog->GetContentBrowser();
    // The page plays its teacher first; then Record is on.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] {
        fake().Consume(1 << 22);
        return !dialog->m_objTeacherPerformer.IsPlaying() && States(*dialog) == "110100";
    }));

    // A click on the page's text: the page has the keyboard.
    const wxRect view = browser->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(view.x + 80, view.y + 120);
    testsupport::RunEventsFor(60);
    input.MouseClick();
    ASSERT_TRUE(testsupport::RunEventsUntil(
        [&] { return browser->View()->GetCurrentTitle().utf8_string() == "clicked"; }));

    const std::vector<short>& speech = analysisfixture::Speech(analysisfixture::kEnglish, sentence, 150, "+m3");
    fake().SetCaptureSource(performertest::ScaledBytes(speech, 1.0));
    input.Char(' ');
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objStudentPerformer.IsRecording(); }))
        << "Space over the page did not record";
    EXPECT_EQ(States(*dialog), "000010");
    for (std::size_t done = 0; done < speech.size() * 2; done += 4096) {
        ASSERT_TRUE(fake().WaitForCaptureRoom());
        fake().Deliver(4096);
    }
    input.Char(' ');
    ASSERT_TRUE(testsupport::RunEventsUntil(
        [&] { return !dialog->m_objStudentPerformer.IsRecording() && !dialog->IsStudentStopping(); }));
    EXPECT_EQ(dialog->m_objStudentPerformer.GetScored(), 1) << (boxes.empty() ? "" : boxes.back());
    // A plays the teacher, from the page as from the window.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return States(*dialog) == "111101"; }));
    input.Char('a');
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objTeacherPerformer.IsPlaying(); }));
    ASSERT_TRUE(testsupport::RunEventsUntil([&] {
        fake().Consume(1 << 22);
        return !dialog->m_objTeacherPerformer.IsPlaying();
    }));
}

}  // namespace
