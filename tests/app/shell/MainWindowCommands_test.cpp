// Window tests of the main dialog's commands: settings read at the start and
// saved on Close, the connect URL, private commands posted by a worker, the
// busy bar's timer 4 and the sentence timer 10, the menus and their commands,
// the teacher combo and the practice buttons' profile rules.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/AboutKeloDlg.h"
#include "app/dialogs/ClipPlayer.h"
#include "app/dialogs/MsgDlg.h"
#include "app/dialogs/SkinTextDialog.h"
#include "app/shell/WindowedMessageBox.h"
#include "app/shell/ZorvanDlgMovie.h"
#include "audio/ErrorReport.h"
#include "engine/frontend/VamloEngine.h"
#include "platform/HttpClient.h"
#include "platform/Settings.h"
#include "tests/app/shell/MainWindowFixture.h"
#include "tests/support/SkinFileBuilder.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

using mainwindowtest::MainWindow;

constexpr const char* kKey = "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion";

TEST(MainWindowUrls, ConnectUrlContinuesTheHomeQuery) {
    EXPECT_EQ(CZorvanDlg::GetConnectServerUrlWithSocket("http://h/Default_en.htm?ContentProvider=x", "a%26b&MAC=00-11",
                                                        1024, 300, 49152)
                  .str(),
              "http://h/Default_en.htm?ContentProvider=x&LaunchKeloArg=a%26b&MAC=00-11&SocketPort=1024&PPort=300"
              "&WPort=49152");
}

TEST(MainWindowUrls, HelpOpensOnlyWebAddresses) {
    // Each of these would reach the shell or the disk; none may start anything.
    for (const char* address : {"", "file:///etc/passwd", "javascript:alert(1)", "--help", "/bin/sh",
                                "http://host/a b", "http://host/\n-x", "ftp://host/"})
        EXPECT_FALSE(CZorvanDlg::OpenHelpAddress(address)) << address;
}

TEST(MainWindowUrls, PronunciationDialogTakesUpTo200Phonemes) {
    CUtteranceAlignment alignment;
    alignment.Init(2, nullptr, 0, CWaveFrameDef(), nullptr);
    alignment[0].SetPhonemesAndAllocPhonemeStartFrameArray(CString(std::string(150, 'a')));
    alignment[1].SetPhonemesAndAllocPhonemeStartFrameArray(CString(std::string(50, 'b')));
    EXPECT_TRUE(CZorvanDlg::FitsPronunciationDialog(alignment));
    alignment[1].SetPhonemesAndAllocPhonemeStartFrameArray(CString(std::string(51, 'b')));
    EXPECT_FALSE(CZorvanDlg::FitsPronunciationDialog(alignment)) << "201 phonemes";
}

// Stored values come in when the dialog starts; Close waits for the engine
// data, saves the settings with the engine versions and ends the window's run
// (the program's loop), once.
TEST_F(MainWindow, SettingsComeInAtStartAndGoOutOnClose) {
    platform::SetSettingDword(HKEY_CURRENT_USER, kKey, "InitValue", 7);
    platform::SetSettingDword(HKEY_CURRENT_USER, kKey, "AverageValue", 300);
    platform::SetSettingDword(HKEY_CURRENT_USER, kKey, "CacheSize", 12345);
    platform::SetSettingString(HKEY_CURRENT_USER, kKey, "ORNUVer", "1.2.3");
    platform::SetSettingDword(HKEY_CURRENT_USER, kKey, "HasShownTipForButtons", 1);
    launch.commandLine = "lesson=1&evil=2 x";
    CZorvanDlg dialog(launch, skin, CString(DataFolder({}).c_str()));
    // The home server is absent here: its failed page may ask for another server at any time while
    // the window starts or closes, and the test takes that request without a dialog.
    int serverRequests = 0;
    dialog.m_onServerDialog = [&] { ++serverRequests; };
    int closes = 0;
    dialog.CallAfter([&] {
        EXPECT_EQ(dialog.m_objSetting.m_dwInitValue, 7u);
        EXPECT_EQ(dialog.m_objSetting.m_strORNUVer.str(), "1.2.3");
        EXPECT_EQ(dialog.m_objStudentPerformer.GetBackgroundNoiseValue(), 300) << "the stored room noise";
        EXPECT_EQ(dialog.m_bIsFirstButtonClick, 0);
        EXPECT_EQ(dialog.m_bIsFirstWordPlay, 1);
        // The connect URL: the home URL, the encoded command line (it adds no keys), the adapter, the ports.
        const std::string url = dialog.GetLastNavigation().str();
        const std::string home = dialog.m_objSetting.m_strHomeURL.str();
        ASSERT_FALSE(home.empty());
        EXPECT_EQ(url.rfind(home + "&LaunchKeloArg=lesson%3D1%26evil%3D2%20x&MAC=", 0), 0u) << url;
        // The ports the movie bridge found (from 1024, 300 and 49152 on; tests running beside
        // this one may hold the first ones).
        ASSERT_NE(dialog.GetMovie(), nullptr);
        const CFlashHandler& bridge = dialog.GetMovie()->Handler();
        const std::string ports = "&SocketPort=" + std::to_string(bridge.GetSocketPort()) +
                                  "&PPort=" + std::to_string(bridge.GetSocketPortAllow()) +
                                  "&WPort=" + std::to_string(bridge.GetSocketPortWeb());
        EXPECT_GE(bridge.GetSocketPort(), 1024);
        EXPECT_NE(url.find(ports), std::string::npos) << url;
        EXPECT_EQ(dialog.GetCurrentURL().str(), home);
        // The failed home page asks for another server before Close (as on a busy machine, where
        // Close waits for the engine data long after the page failed): the test takes the request.
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return serverRequests > 0; }));
        ++closes;
        Press(dialog, CZorvanDlg::IDC_CLOSE);
    });
    dialog.Run();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_TRUE(dialog.IsEngineDataLoaded()) << "Close waited for the engine data";
    CString version;
    ASSERT_TRUE(platform::GetSettingString(HKEY_CURRENT_USER, kKey, "ORNUVer", version));
    const std::string expected = std::to_string(CVamloEngine::GetVersion() + 10000) + ".";
    EXPECT_EQ(version.str().rfind(expected, 0), 0u) << version.str();
    DWORD cache = 0;
    ASSERT_TRUE(platform::GetSettingDword(HKEY_CURRENT_USER, kKey, "CacheSize", cache));
    EXPECT_EQ(cache, 12345u);
    // A second Close does nothing: nothing is saved again.
    dialog.m_objSetting.m_strORNUVer = "changed";
    Press(dialog, CZorvanDlg::IDC_CLOSE);
    ASSERT_TRUE(platform::GetSettingString(HKEY_CURRENT_USER, kKey, "ORNUVer", version));
    EXPECT_NE(version.str(), "changed");
}

// The start is logged: the system (the distribution and the kernel), the screen class, the
// learner's recording file, the movie bridge's ports and the connect URL, then the end. When the
// bridge cannot make its sockets, the log says so and the connect URL carries the default ports.
TEST_F(MainWindow, StartIsLogged) {
    ASSERT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKey, "vessadbug", 5));
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    const int slot = static_cast<int>(getpid() % 1000);
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "sockets refused" : "sockets made");
        const std::string log = folder.file(refused ? "refused.log" : "made.log");
        ASSERT_EQ(CErrorReport::LogStart(kKey, "vessadbug", log.c_str(), false), 1);
        auto* dialog = new CZorvanDlg(launch, skin, CString(DataFolder({}).c_str()));
        dialog->m_moviePorts.socketPort = 23000 + slot * 8;
        dialog->m_moviePorts.socketPortAllow = 33000 + slot * 8;
        dialog->m_moviePorts.socketPortWeb = 55000 + slot * 8;
        if (refused) dialog->m_moviePorts.bind = [](int, std::uint16_t, int) { return EADDRINUSE; };
        ASSERT_TRUE(dialog->Create());
        dialog->SetBrowsers(nullptr, nullptr);
        const std::string url = dialog->GetLastNavigation().str();
        std::string ports;
        if (!refused) {
            const CFlashHandler& bridge = dialog->GetMovie()->Handler();
            ports = "<OnInitDialog>SocketPort:" + std::to_string(bridge.GetSocketPort()) +
                    ", SocketPortAllow:" + std::to_string(bridge.GetSocketPortAllow()) +
                    ", SocketPortWeb:" + std::to_string(bridge.GetSocketPortWeb());
        }
        Close(dialog);
        CErrorReport::LogStop();
        const std::string text = testsupport::ReadWholeFile(log);
        const auto line = [&](const std::string& what) {
            const size_t at = text.find(what);
            if (at == std::string::npos) return std::string();
            const size_t start = text.rfind('\n', at) + 1;
            return text.substr(start, text.find("\r\n", at) - start);
        };
        EXPECT_NE(line("OS version = ").find(std::string("Linux ") + system.release), std::string::npos)
            << text;
        EXPECT_NE(
            line("Screen Resolution = ")
                .find("Screen Resolution = 0(0:1024x768, 1:800x600, 2:800x480, 3:1024X600, 4:1366x768)"),
            std::string::npos)
            << text;
        EXPECT_NE(line("<OWV Save Path = (").find("VAMLOSample.owv)>"), std::string::npos) << text;
        if (refused) {
            EXPECT_NE(line("<OnInitDialog> Socket Create Fail"), "") << text;
            EXPECT_NE(url.find("&SocketPort=1024&PPort=300&WPort=49152"), std::string::npos) << url;
        } else {
            EXPECT_NE(line(ports), "") << text;
            EXPECT_EQ(line("Socket Create Fail"), "") << text;
        }
        // Leaving comes after the connect URL.
        const size_t connect = text.find("<OnInitDialog> strConnectUrl=" + url);
        const size_t leaving = text.find("<OnInitDialog> Leaving =Bye");
        ASSERT_NE(connect, std::string::npos) << text;
        ASSERT_NE(leaving, std::string::npos) << text;
        EXPECT_GT(leaving, connect);
    }
    platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKey, "vessadbug", 0);
}

// The first-use tips stand at the skin's places (items 80 and 83). A skin without them puts the
// button tip at its screen class's place and the word-play tip 20 pixels into the learner's
// information band (item 22).
TEST_F(MainWindow, TipsStandAtTheSkinsPlacesOrTheirDefaults) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_GT(skin.GetPosX(80) + skin.GetPosY(80), 0) << "the standard skin places the button tip";
    EXPECT_EQ(dialog->GetTipPlaces().button, wxPoint(skin.GetPosX(80), skin.GetPosY(80)));
    EXPECT_EQ(dialog->GetTipPlaces().wordPlay, wxPoint(skin.GetPosX(83), skin.GetPosY(83)));
    Close(dialog);

    using testsupport::SkinItem;
    const auto load = [&](CVamloSkin& loaded, const std::vector<SkinItem>& items) {
        const std::string path = folder.file("tips.qsk");
        testsupport::WriteWholeFile(path, testsupport::SkinFile(items));
        ASSERT_EQ(loaded.LoadSkin(path.c_str()), 0);
    };
    // The window at (0, 0) first, as every skin has it; the learner's band at (10, 588).
    const std::vector<SkinItem> plain = {{"Main window", 0, 0, 1010, 720, 0, 0, ""},
                                         {"Learner information", 22, 0, 990, 36, 10, 588, ""}};
    CVamloSkin without;
    ASSERT_NO_FATAL_FAILURE(load(without, plain));
    const struct {
        UINT screenClass;
        wxPoint button;
    } kDefaults[] = {{0, {870, 365}}, {1, {680, 285}}, {2, {680, 285}}, {3, {904, 255}}, {4, {1212, 355}}};
    for (const auto& row : kDefaults) {
        const CZorvanDlg::TipPlaces tips = CZorvanDlg::TipPositions(without, row.screenClass);
        EXPECT_EQ(tips.button, row.button) << row.screenClass;
        EXPECT_EQ(tips.wordPlay, wxPoint(30, 608)) << row.screenClass;
    }
    std::vector<SkinItem> placed = plain;
    placed.push_back({"Button tip", 80, 0, 0, 0, 500, 100, ""});
    placed.push_back({"Word tip", 83, 0, 0, 0, 40, 650, ""});
    CVamloSkin with;
    ASSERT_NO_FATAL_FAILURE(load(with, placed));
    const CZorvanDlg::TipPlaces tips = CZorvanDlg::TipPositions(with, 4);
    EXPECT_EQ(tips.button, wxPoint(500, 100));
    EXPECT_EQ(tips.wordPlay, wxPoint(40, 650));
}

// A worker posts the busy commands: the bar climbs by 10 each 100 ms tick up
// to 80 and waits there; the end sets 100, then 0, and parks the bar.
TEST_F(MainWindow, BusyBarClimbsTo80AndEndsAt0) {
    CZorvanDlg* dialog = NewDialog(InstalledDataFolder());
    ASSERT_NE(dialog, nullptr);
    std::vector<int> values;
    dialog->m_onProgress = [&](int percent) { values.push_back(percent); };
    std::thread([dialog] { dialog->PostCommand(CZorvanDlg::CMD_BUSY_START); }).join();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !values.empty(); }));
    auto* bar = dynamic_cast<wxGauge*>(dialog->FindWindow(1149));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetPosition(), wxPoint(skin.GetPosX(37), skin.GetPosY(37))) << "at its busy place";
    // The busy clip loops on the busy sign meanwhile.
    ASSERT_NE(dialog->GetBusyClip(), 0u);
    EXPECT_TRUE(ClipIsPlaying(dialog->GetBusyClip()));
    // Eight ticks up to 80; some more ticks, and the bar holds there.
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return values.size() >= 9; }));
    testsupport::RunEventsFor(300);
    EXPECT_EQ(values, (std::vector<int>{10, 10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(bar->GetValue(), 80);
    values.clear();
    std::thread([dialog] { dialog->PostCommand(CZorvanDlg::CMD_BUSY_END); }).join();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return values.size() >= 2; }));
    EXPECT_EQ(values, (std::vector<int>{100, 0}));
    EXPECT_EQ(bar->GetValue(), 0);
    EXPECT_EQ(bar->GetPosition(), wxPoint(skin.GetOutsideX(), skin.GetOutsideY())) << "parked again";
    EXPECT_EQ(dialog->GetBusyClip(), 0u) << "the idle picture again";
    testsupport::RunEventsFor(300);
    EXPECT_EQ(values.size(), 2u) << "timer 4 stopped";
    Close(dialog);
}

// The download and analysis cursors are the culture's PNG pictures; a picture that cannot be read leaves the toolkit's busy cursor and no toolkit notice (which
// would stop the window under a modal box).
TEST_F(MainWindow, BusyCursorsComeFromTheirPictures) {
    namespace fs = std::filesystem;
    const fs::path data = EngineDataFolder("program");
    fs::create_directories(data / "VData" / "en-US");
    fs::copy_file(fs::path(testsupport::SkinDir()) / "download.acu", data / "VData" / "en-US" / "download.acu");
    std::ofstream(data / "VData" / "en-US" / "analysis.acu") << "not a picture";

    struct Notices : wxLog {
        std::vector<std::string> texts;
        void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override {
            if (level <= wxLOG_Warning) texts.push_back(text.utf8_string());
        }
    } notices;
    wxLog* previous = wxLog::SetActiveTarget(&notices);
    CZorvanDlg* dialog = NewDialog(data.string());
    ASSERT_NE(dialog, nullptr);
    const auto cursorType = [dialog] { return gdk_cursor_get_cursor_type(dialog->GetCursor().GetCursor()); };

    std::thread([dialog] { dialog->PostCommand(CZorvanDlg::CMD_DOWNLOAD_CURSOR); }).join();
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return dialog->GetCursor().IsOk() && cursorType() == GDK_CURSOR_IS_PIXMAP; }))
        << "the download picture";
    std::thread([dialog] { dialog->PostCommand(CZorvanDlg::CMD_DOWNLOAD_CURSOR_END); }).join();
    std::thread([dialog] { dialog->PostCommand(CZorvanDlg::CMD_ANALYSIS_CURSOR); }).join();
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return dialog->GetCursor().IsOk() && cursorType() == GDK_WATCH; }))
        << "the busy cursor for a broken picture";
    testsupport::RunEventsFor(200);
    wxLog::SetActiveTarget(previous);
    EXPECT_TRUE(notices.texts.empty()) << notices.texts.front();
    Close(dialog);
}

// Timer 10 keeps waiting while teacher play is off and downloads the
// profile's sentence once it is on, then stops.
TEST_F(MainWindow, SentenceTimerWaitsForTeacherPlay) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    std::vector<std::string> downloads;
    dialog->m_downloadOWVFile = [&](const CString& url) {
        downloads.push_back(url.str());
        return 1;
    };
    dialog->m_objTeacherProfile.SetDownloadOWVFileURL("http://127.0.0.1:1/lesson1/s1.owv");
    dialog->StartSentenceDownloadTimer();
    testsupport::RunEventsFor(700);
    EXPECT_TRUE(downloads.empty()) << "teacher play is off";
    const std::string teacher = performertest::FliteVoiceFile(folder.path(), "Good morning.", "EN");
    ASSERT_EQ(dialog->OpenTeacher(CString(teacher.c_str())), 1);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !downloads.empty(); }));
    EXPECT_EQ(downloads.front(), "http://127.0.0.1:1/lesson1/s1.owv");
    testsupport::RunEventsFor(600);
    EXPECT_EQ(downloads.size(), 1u) << "the timer ended";
    Close(dialog);
}

// The engine worker's commands 511 and 512 show string 1019 with the code.
TEST_F(MainWindow, EngineDataCommandsShowTheCorruptionMessage) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    boxes.clear();
    std::thread([dialog] {
        dialog->PostCommand(CZorvanDlg::kDictionaryFailed, -3);
        dialog->PostCommand(CZorvanDlg::kModelsFailed, -2);
    }).join();
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[0], "ORNU files are corrupted. Please reinstall Kelo. (Di-3)");
    EXPECT_EQ(boxes[1], "ORNU files are corrupted. Please reinstall Kelo. (Ph-2)");
    Close(dialog);
}

// File, Tools and Help open their menus; Help opens the help address, About
// shows the version and the engine data's version.
TEST_F(MainWindow, MenusOfTheWindowButtons) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    std::vector<UINT> items;
    int choose = 0;
    dialog->m_chooseMenuCommand = [&](const platform::Menu& menu) {
        items.clear();
        for (const platform::MenuItem& item : menu.items) items.push_back(item.command);
        return choose;
    };
    const struct {
        int button;
        std::vector<UINT> commands;
    } menus[] = {{CZorvanDlg::IDC_FILE, {32772}}, {CZorvanDlg::IDC_TOOLS, {32773}}, {CZorvanDlg::IDC_HELP, {32774, 32775}}};
    for (const auto& m : menus) {
        items.clear();
        Press(*dialog, m.button);
        EXPECT_EQ(items, m.commands) << m.button;
    }
    std::vector<std::string> opened;
    dialog->m_openAddress = [&](const CString& address) {
        opened.push_back(address.str());
        return true;
    };
    choose = CZorvanDlg::ID_MENU_HELP;
    Press(*dialog, CZorvanDlg::IDC_HELP);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find("FAQ"), std::string::npos) << opened[0];
    // A deployment names its own help page with the machine setting "HelpAddress".
    {
        testsupport::ScopedEnv settings("KELO_SETTINGS_DIR", folder.file("settings"));
        const char* help = "http://127.0.0.1:8642/help/Help.htm";
        ASSERT_TRUE(platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "HelpAddress", help));
        Press(*dialog, CZorvanDlg::IDC_HELP);
        ASSERT_EQ(opened.size(), 2u);
        EXPECT_EQ(opened[1], help);
    }

    dialog->m_objSetting.m_strORNUVer = "10055.10001.10002";
    EXPECT_EQ(dialog->GetAboutVersionText().str(), "7.0.7018-10055.10001.10002");
    bool aboutShown = false;
    dialog->m_onDialogShown = [&](wxDialog& shown) {
        aboutShown = dynamic_cast<CAboutKeloDlg*>(&shown) != nullptr;
        shown.EndModal(wxID_OK);
    };
    choose = CZorvanDlg::ID_MENU_ABOUT;
    Press(*dialog, CZorvanDlg::IDC_HELP);
    EXPECT_TRUE(aboutShown);
    Close(dialog);
}

// Help on a machine without a web browser: no opener at all, or one that finds
// no browser. The help address is shown in a selectable, read-only text that
// the learner can copy; OK closes it.
TEST_F(MainWindow, HelpWithoutABrowserShowsTheAddressToCopy) {
    testsupport::ExpectDialogs expected({"Kelo Help"});
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    dialog->m_chooseMenuCommand = [](const platform::Menu&) { return int(CZorvanDlg::ID_MENU_HELP); };
    const std::string empty = folder.file("no-opener");
    const std::string failing = folder.file("failing-opener");
    std::filesystem::create_directories(empty);
    std::filesystem::create_directories(failing);
    {
        std::ofstream opener(failing + "/xdg-open");
        opener << "#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n";
    }
    std::filesystem::permissions(failing + "/xdg-open", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    const struct {
        const char* name;
        std::string folder;
    } cases[] = {{"no opener", empty}, {"no browser", failing}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("PATH", c.folder.c_str(), 1);
        std::string address, title;
        bool editable = true;
        dialog->m_onDialogShown = [&](wxDialog& shown) {
            title = shown.GetTitle().utf8_string();
            wxTextCtrl* text = nullptr;
            for (wxWindow* child : shown.GetChildren())
                if (auto* field = dynamic_cast<wxTextCtrl*>(child)) text = field;
            ASSERT_NE(text, nullptr);
            editable = text->IsEditable();
            text->SelectAll();
            address = text->GetStringSelection().utf8_string();
            ASSERT_TRUE(testsupport::RunEventsUntil([&] { return shown.IsShownOnScreen(); }));
            testsupport::RunEventsFor(100);
            EXPECT_TRUE(testsupport::ClickOnScreen(shown.FindWindow(wxID_OK)));
        };
        Click(*dialog, CZorvanDlg::IDC_HELP);
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !address.empty(); }));
        setenv("PATH", savedPath.c_str(), 1);
        EXPECT_EQ(address, CSkinTextDialog::BundleString(5005).str()) << "the whole address, selected";
        EXPECT_FALSE(editable);
        EXPECT_EQ(title, "Kelo Help");
        dialog->m_onDialogShown = nullptr;
        testsupport::RunEventsFor(100);
    }
    Close(dialog);
}

// The pop-sound hint's "?" opens the hint's own page beside the deployment's help page, which the
// demo lesson server serves; on a machine without a browser it shows the page's address to copy,
// as Help does, never the toolkit's error box.
TEST_F(MainWindow, PopSoundHelpIsTheDemoServersPageOrItsAddressToCopy) {
    testsupport::ExpectDialogs expected({"Kelo Help"});
    lessonserver::LessonServer server;
    ASSERT_TRUE(server.ServeFolder(testsupport::DemoDir()));
    ASSERT_TRUE(server.Start());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    testsupport::ScopedEnv settings("KELO_SETTINGS_DIR", folder.file("settings"));
    ASSERT_TRUE(platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "HelpAddress",
                                           (base + "/help/Help.htm").c_str()));
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    CHintDlg* pop = dialog->m_pPopSound;
    ASSERT_NE(pop, nullptr);
    const auto pressHelp = [&] {
        dialog->ShowHint(pop);
        ASSERT_TRUE(testsupport::RunEventsUntil([&] { return pop->IsShownOnScreen(); }));
        testsupport::RunEventsFor(150);
        ASSERT_TRUE(testsupport::ClickOnScreen(pop->FindWindow(CHintDlg::kFaqButton)));
    };

    std::vector<std::string> opened;
    dialog->m_openAddress = [&](const CString& address) {
        opened.push_back(address.str());
        return true;
    };
    ASSERT_NO_FATAL_FAILURE(pressHelp());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], base + "/help/PopSound.htm");
    platform::HttpRequest request;
    request.url = opened[0];
    platform::HttpReply reply;
    {
        const platform::TransfersAllowedHere check;  // the test's own look at the page, not the window's
        ASSERT_TRUE(platform::HttpPerform(request, reply));
    }
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("popping sound"), std::string::npos) << "the server's page for this hint";

    // No browser: the address to copy.
    dialog->m_openAddress = nullptr;
    const std::string empty = folder.file("no-opener");
    std::filesystem::create_directories(empty);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    setenv("PATH", empty.c_str(), 1);
    std::string shownAddress;
    dialog->m_onDialogShown = [&](wxDialog& shown) {
        for (wxWindow* child : shown.GetChildren())
            if (auto* field = dynamic_cast<wxTextCtrl*>(child)) shownAddress = field->GetValue().utf8_string();
        shown.EndModal(wxID_OK);
    };
    ASSERT_NO_FATAL_FAILURE(pressHelp());
    EXPECT_TRUE(testsupport::RunEventsUntil([&] { return !shownAddress.empty(); }));
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(shownAddress, base + "/help/PopSound.htm");
    dialog->m_onDialogShown = nullptr;
    pop->Hide();
    Close(dialog);
}

// The teacher combo: choosing the selected teacher again does nothing; another
// teacher is told to the server and the page reloads with a fresh URL.
TEST_F(MainWindow, TeacherChoiceTellsTheServerOnlyOfAChange) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    CTeacherProfile& teachers = dialog->m_objTeacherProfile;
    teachers.SetTeacherCount(2);
    CTeacherInfo ann, bob;
    ann.SetTeacherName("Ann"), ann.SetTeacherID("T1");
    bob.SetTeacherName("Bob"), bob.SetTeacherID("T2");
    ASSERT_EQ(teachers.AddTeacher(ann, true), 1);
    ASSERT_EQ(teachers.AddTeacher(bob, false), 2);
    auto* combo = dynamic_cast<wxChoice*>(dialog->FindWindow(CZorvanDlg::IDC_COMBO));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 2u);
    EXPECT_EQ(combo->GetSelection(), 0);
    std::vector<std::string> told;
    dialog->m_onTeacherChanged = [&](const CString& id) { told.push_back(id.str()); };
    const std::string before = dialog->GetLastNavigation().str();

    dialog->NewOnSelchangeComboTeacherList("T1");
    EXPECT_TRUE(told.empty()) << "the selected teacher again";
    EXPECT_EQ(dialog->GetLastNavigation().str(), before);

    combo->SetSelection(1);
    dialog->OnSelchangeComboTeacherList();
    EXPECT_EQ(told, (std::vector<std::string>{"T2"}));
    const std::string reload = dialog->GetLastNavigation().str();
    EXPECT_EQ(reload.rfind(dialog->GetCurrentURL().str() + "&TT=", 0), 0u) << reload;

    dialog->NewOnSelchangeComboTeacherList("nobody");  // the first teacher
    EXPECT_EQ(told.back(), "T1");
    EXPECT_EQ(combo->GetSelection(), 0);
    Close(dialog);
}

// The page's profiles decide the buttons after an operation: plays and
// recordings left, the teacher list.
TEST_F(MainWindow, ProfilesDecideThePracticeButtons) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return dialog->IsEngineDataLoaded(); }));
    const std::string teacher = performertest::FliteVoiceFile(folder.path(), "Thank you.", "EN");
    ASSERT_EQ(dialog->OpenTeacher(CString(teacher.c_str())), 1);
    EXPECT_EQ(States(*dialog), "110100");

    // One play left: after it, teacher play and slow play are off; Record stays.
    dialog->m_objTeacherProfile.SetTeacherPerformerPlayTimes(1);
    Press(*dialog, CZorvanDlg::IDC_TEACHER_PLAY);
    fake().Consume(1 << 22);
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return !dialog->m_objTeacherPerformer.IsPlaying(); }));
    testsupport::RunEventsUntil([&] { return States(*dialog) == "000100"; });
    EXPECT_EQ(States(*dialog), "000100");

    // No recordings left: Record is off either way (a page's lock of Record: MovieLessonPages).
    dialog->m_objTeacherProfile.SetTeacherPerformerPlayTimes(5);
    dialog->SetupButtonAfterTeacherPlayStop();
    EXPECT_EQ(States(*dialog), "110100");
    dialog->m_objStudentProfile.SetStudentPerformerRecordTimes(0);
    dialog->SetupButtonAfterStudentRecordStop(0);
    EXPECT_EQ(States(*dialog), "110000");

    // The combo: on with several teachers, off with exactly one.
    wxWindow* combo = dialog->FindWindow(CZorvanDlg::IDC_COMBO);
    dialog->m_objTeacherProfile.SetTeacherCount(2);
    dialog->SetupButtonAfterTeacherPlayStop();
    EXPECT_TRUE(combo->IsEnabled());
    dialog->m_objTeacherProfile.SetTeacherCount(1);
    dialog->SetupButtonAfterTeacherPlayStop();
    EXPECT_FALSE(combo->IsEnabled());
    Close(dialog);
}

// The program's notices and questions show in the window's skinned message
// dialog (skin image 74) once the program's message boxes are installed.
TEST_F(MainWindow, NoticesAndQuestionsShowInTheSkinnedMessageDialog) {
    CZorvanDlg* dialog = NewDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->Show();
    CWindowedMessageBox windowed([] { return platform::CP_WINDOWS_1252; });
    std::vector<int> modes;
    int answer = wxID_OK;
    dialog->m_onDialogShown = [&](wxDialog& shown) {
        auto* message = dynamic_cast<CMsgDlg*>(&shown);
        ASSERT_NE(message, nullptr);
        modes.push_back(message->GetMode());
        EXPECT_EQ(shown.GetSize(), wxSize(skin.GetWidth(74), skin.GetHeight(74)));
        if (modes.size() == 1) Shoot(shown, "main-notice.png");
        shown.EndModal(answer);
    };
    // Command 511: the corruption notice.
    dialog->OnPrivateCommand(CZorvanDlg::kDictionaryFailed, -3);
    ASSERT_EQ(modes, (std::vector<int>{CMsgDlg::kNotice}));
    EXPECT_EQ(dialog->GetLastMessage().str(), "ORNU files are corrupted. Please reinstall Kelo. (Di-3)");
    // A question: the dialog's Yes (100) and No (101) are the box's.
    answer = CMsgDlg::kYes;
    EXPECT_EQ(platform::MessageBox("Skip?", "Kelo", MB_YESNO | MB_APPLOOK), IDYES);
    answer = CMsgDlg::kNo;
    EXPECT_EQ(platform::MessageBox("Skip?", "Kelo", MB_YESNO | MB_APPLOOK), IDNO);
    EXPECT_EQ(modes, (std::vector<int>{CMsgDlg::kNotice, CMsgDlg::kQuestion, CMsgDlg::kQuestion}));
    Close(dialog);
}

}  // namespace
