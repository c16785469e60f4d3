// Test fixture for start-up: a private settings store, home, runtime and cache
// folder; an installation folder with the default skins; a program folder
// whose "Vdata/en-US/kelores.DLL" is the built bundle or one made by the test;
// a recording message-box handler and a recording main-dialog runner.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/shell/ZorvanApp.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/platform_TempFolder.h"

namespace shelltest {

// The box a second copy of the program shows while another one runs.
inline constexpr char kAnotherInstance[] =
    "Another copy of Kelo is running.\nPlease close it before launching this program.";

struct Box {
    std::string text;
    std::string caption;
};

class RecordingRunner : public IMainDialogRunner {
public:
    void RunMainDialog(const MainDialogLaunch& launch) override {
        ++runs;
        last = launch;
        backgroundWidth = launch.background ? launch.background->Width() : -1;
        skinItemsWhileRunning = launch.app ? launch.app->GetSkin().GetTotalItems() : 0;
    }
    int runs = 0;
    MainDialogLaunch last;
    int backgroundWidth = -1;
    int skinItemsWhileRunning = 0;
};

class StartUp : public testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        for (const char* sub : {"settings", "home", "run", "cache", "install/VData/en-US", "program/Vdata/en-US"})
            fs::create_directories(root.file(sub));
        fs::permissions(root.file("run"), fs::perms::owner_all);
        for (const auto& skin : fs::directory_iterator(testsupport::SkinDir()))
            fs::copy_file(skin.path(), root.file("install/VData/en-US/" + skin.path().filename().string()));
        fs::copy_file(testsupport::KeloresFile(), root.file("program/Vdata/en-US/kelores.DLL"));
        platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "HomeDirectory",
                                   (root.path() + "/install/").c_str());
        previous = platform::SetMessageBoxHandler([this](const CString& text, const CString& caption, UINT type) {
            boxes.push_back({text.str(), caption.str()});
            return platform::DefaultButton(type);
        });
    }
    void TearDown() override { platform::SetMessageBoxHandler(previous); }

    // Replaces the program folder's bundle by one holding these strings.
    void UseBundle(const std::map<int, std::string>& strings) {
        std::string table;
        for (const auto& [id, text] : strings) table += std::to_string(id) + "\t" + text + "\n";
        testsupport::WriteWholeFile(root.file("program/Vdata/en-US/kelores.DLL"),
                                    testsupport::ZipArchive({{"strings.txt", table}}));
    }

    // Runs start-up; the boxes shown.
    BOOL Start(CZorvanApp& app) {
        app.SetProgramFolder((root.path() + "/program/").c_str());
        const BOOL result = app.InitInstance(runner);
        app.ExitInstance();
        return result;
    }

    testsupport::TempFolder root;
    testsupport::ScopedEnv settings{"KELO_SETTINGS_DIR", root.file("settings")};
    testsupport::ScopedEnv home{"HOME", root.file("home")};
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", root.file("run")};
    testsupport::ScopedEnv cache{"XDG_CACHE_HOME", root.file("cache")};
    testsupport::ScopedEnv locale{"LC_ALL", "en_US.UTF-8"};
    RecordingRunner runner;
    std::vector<Box> boxes;
    platform::MessageBoxHandler previous;
};

}  // namespace shelltest
