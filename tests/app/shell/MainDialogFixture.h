// The main dialog's window-test base: the fake audio device, the toolkit, the
// resource bundle, the standard skin of the screen's class, the file manager's
// home in a temporary folder, and message boxes recorded in `boxes` (a Yes/No
// box answers `answer`, other boxes their default button). Runs only under
// tools/xvfb-test.sh; elsewhere the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ZorvanApp.h"
#include "controls/VCComm.h"
#include "controls/VamloSkin.h"
#include "platform/MessageBox.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "tests/support/WxTestApp.h"
#include "tests/support/audio_DeviceTest.h"
#include "tests/support/platform_TempFolder.h"

class MainDialogTest : public audiotest::FakeAudioTest {
protected:
    void SetUp() override {
        FakeAudioTest::SetUp();
        if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
        ASSERT_TRUE(testsupport::StartToolkit());
        setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);  // the file manager's home
        m_bundle = platform::ResourceBundle::Open(KELORES_FILE);
        ASSERT_TRUE(m_bundle);
        platform::SetDialogBundle(m_bundle.get());
        const UINT screenClass = CVCComm().GetKeloScreenResolution();
        const char* suffix = screenClass == 1 ? "-l" : screenClass == 3 ? "-m" : "";
        ASSERT_EQ(skin.LoadSkin((std::string(KELO_SKIN_DIR) + "/standard" + suffix + ".qsk").c_str()), 0);
        launch.background = skin.GetBitmap(0);
        launch.width = skin.GetWidth(0);
        launch.height = skin.GetHeight(0);
        m_previous = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT type) {
            boxes.push_back(text.str());
            return (type & MB_TYPEMASK) == MB_YESNO && answer ? answer : platform::DefaultButton(type);
        });
    }
    void TearDown() override {
        platform::SetMessageBoxHandler(m_previous);
        platform::SetDialogBundle(nullptr);
        skin.FreeSkin();
        FakeAudioTest::TearDown();
    }

    CVamloSkin skin;
    MainDialogLaunch launch;
    std::vector<std::string> boxes;
    int answer = 0;  // 0: the default button
    testsupport::TempFolder folder;

private:
    std::unique_ptr<platform::ResourceBundle> m_bundle;
    platform::MessageBoxHandler m_previous;
};
