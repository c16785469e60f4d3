// Fixture of the window tests driven by lesson pages: the test plays the
// browser. It asks the window before each navigation, fetches the page from
// the lesson server and reports it complete, as the browser wrapper does.
#pragma once

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/ZorvanDlg.h"
#include "platform/HttpClient.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/platform_TempFolder.h"
#include "tools/lesson-server/LessonServer.h"

namespace lessonpagestest {

class FakeBrowser : public ILessonBrowser {
public:
    void Navigate(const CString& url) override { navigated.push_back(url.str()); }
    void GoBack() override { calls += "back "; }
    void GoForward() override { calls += "forward "; }
    void Stop() override { calls += "stop "; }
    void Reload() override { calls += "reload "; }
    std::string calls;
    void Place(int x, int y, int, int) override { place = {x, y}; }
    void ShowStatus(const CString& text) override { statuses.push_back(text.str()); }
    std::vector<std::string> navigated;
    std::vector<std::string> statuses;
    std::pair<int, int> place{0, 0};
};

inline lessonserver::Reply Body(int status, const std::string& body, const char* type = "text/html; charset=UTF-8") {
    lessonserver::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.push_back({"Content-Type", type});
    return reply;
}

class LessonPages : public mainwindowtest::MainWindow {
protected:
    void SetUp() override {
        MainWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Yes/No boxes answer `answer`; the fixture restores its own handler's predecessor.
        platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT type) {
            boxes.push_back(text.str());
            return (type & MB_TYPEMASK) == MB_YESNO ? answer : platform::DefaultButton(type);
        });
        m_settings = std::make_unique<testsupport::ScopedEnv>("KELO_SETTINGS_DIR", folder.file("settings"));
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(other.Start());
        server.SetRoute("/svc/APRenewSessionTimeStamp", Body(200, lessonserver::SuccessReply("ok"), "text/xml"));
        server.SetRoute("/svc/APRemoveRecordInSessionTimeStamp",
                        Body(200, lessonserver::SuccessReply("ok"), "text/xml"));
    }
    void TearDown() override {
        if (dialog) {
            dialog->Destroy();
            testsupport::RunEventsFor(50);
        }
        server.Stop();
        other.Stop();
        MainWindow::TearDown();
    }

    // What a fixture of its own sets before the window is made.
    virtual void BeforeCreate(CZorvanDlg&) {}
    // The window on a data folder (EngineDataFolder by default); unless waitForEngineData is
    // false, the engine data is loaded when it returns.
    void OpenDialog(const std::string& data = {}, bool waitForEngineData = true) {
        dialog = new CZorvanDlg(launch, skin, CString(DataFolder(data).c_str()));
        BeforeCreate(*dialog);
        ASSERT_TRUE(dialog->Create());
        dialog->SetBrowsers(&content, &teacher);
        dialog->m_webSleep = [this](int ms) { pauses.push_back(ms); };
        dialog->m_objWebManager.SetSleep([](int) {});
        dialog->m_onServerDialog = [this] { commands.push_back(CZorvanDlg::CMD_SERVER_DIALOG); };
        // The sound check of a first session is done already (the wizard has its own tests).
        dialog->m_objSetting.m_dwInitValue = CStudentPerformer::kSoundCheckMeasured;
        if (!waitForEngineData) return;
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
        ASSERT_TRUE(boxes.empty()) << boxes.front();
    }
    // What the browser does for a link or address: ask, then load and report;
    // then, unless settle is false, the page's transfers (its sentence, its
    // uploads) end beside the window and the window goes on from them.
    // False when the window cancelled the navigation.
    bool Visit(const std::string& url, bool settle = true) {
        if (!dialog->OnBeforeNavigate2ExplorerContentBrowser(url.c_str())) return false;
        platform::HttpRequest request;
        request.url = url;
        platform::HttpReply reply;
        {
            const platform::TransfersAllowedHere browser;  // the stand-in browser's own fetch
            platform::HttpPerform(request, reply);
        }
        static int document = 0;
        const void* id = &document + (++m_visits % 2);
        dialog->OnNavigateComplete2ExplorerContentBrowser(id);
        if (reply.status >= 400) dialog->OnNaviageErrorExplorerContentBrowser(url.c_str(), int(reply.status));
        dialog->OnDocumentCompleteExplorerContentBrowser(id, url.c_str(), reply.body, reply.contentType);
        if (settle) Settle();
        return true;
    }
    // Until the window's transfers ended and their results were taken (up to the wait ceiling).
    void Settle() {
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return dialog->m_objWebManager.Transfers().Pending() == 0; }))
            << "the window's transfers did not end";
    }
    std::string Island(const std::string& components, const std::string& procedures = "",
                       const char* interval = "5") const {
        return lessonserver::IslandPage(
            "<KeloApplication><LoginInfo SessionID=\"S3CR3T\" WebServiceURL=\"" + server.Url("/svc/") +
            "\" SessionControlTimeInterval=\"" + interval +
            "\" AccountID=\"acc\" UserName=\"user\" NickName=\"n\"/><Components>" + components +
            "</Components><RPC>" + procedures + "</RPC></KeloApplication>");
    }
    // A page procedure: the web action `name` sent to `path` of the lesson server.
    std::string Procedure(const std::string& name, const std::string& path) const {
        return "<Procedure Name=\"" + name + "\" URL=\"" + server.Url(path) +
               "?AutoData=#AUTO_DATA#&amp;ClientData=#CLIENT_DATA#\"><AutoData><Lesson>L1</Lesson></AutoData>"
               "</Procedure>";
    }
    std::vector<lessonserver::RecordedRequest> RequestsTo(const std::string& path) const {
        std::vector<lessonserver::RecordedRequest> found;
        for (const auto& r : server.Requests())
            if (r.target.compare(0, path.size(), path) == 0) found.push_back(r);
        return found;
    }
    // The learner clicks a button of the window with the pointer (input through the X server;
    // the window shown). The caller waits for what the click does.
    void ClickButton(int id) {
        const wxRect r = dialog->Button(id)->GetScreenRect();
        wxUIActionSimulator input;
        input.MouseMove(r.GetPosition() + wxPoint(r.width / 2, r.height / 2));
        input.MouseClick();
    }
    int CommandCount(int id) const { return int(std::count(commands.begin(), commands.end(), id)); }
    static void SetMachineValue(const char* name, const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKeloRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  ERROR_SUCCESS);
        RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
        RegCloseKey(key);
    }
    std::string TeacherVoice(const std::string& sentence) {
        return performertest::FliteVoiceFile(folder.path(), sentence, "EN");
    }

    int answer = IDYES;
    lessonserver::LessonServer server, other;
    FakeBrowser content, teacher;
    CZorvanDlg* dialog = nullptr;
    std::vector<int> pauses;
    std::vector<int> commands;

private:
    std::unique_ptr<testsupport::ScopedEnv> m_settings;
    int m_visits = 0;
};

}  // namespace lessonpagestest
