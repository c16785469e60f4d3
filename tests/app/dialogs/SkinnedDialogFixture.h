// The fixture of the program's dialog window tests (under tools/xvfb-test.sh):
// the toolkit started, the resource bundle as the dialog bundle, an
// application object with the default skin loaded, and helpers that click a
// control through the toolkit's input simulator and save a screenshot.
#pragma once

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/dialogs/HintDlg.h"
#include "app/shell/ZorvanApp.h"
#include "platform/gui/DialogBuilder.h"
#include "platform/gui/ResourceBundle.h"
#include "platform/gui/Screen.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WxTestApp.h"

class SkinnedDialogFixture : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
        ASSERT_TRUE(testsupport::StartToolkit());
        m_bundle = platform::ResourceBundle::Open(testsupport::KeloresFile().c_str());
        ASSERT_TRUE(m_bundle);
        platform::SetDialogBundle(m_bundle.get());
        ASSERT_EQ(m_app.GetSkin().LoadSkin((testsupport::SkinDir() + "/standard.qsk").c_str()), 0);
    }
    void TearDown() override {
        CHintDlg::SetPageOpener(nullptr);
        platform::SetDialogBundle(nullptr);
        m_app.GetSkin().FreeSkin();
    }
    static void Click(wxWindow* control) {
        ASSERT_TRUE(control);
        ASSERT_TRUE(testsupport::ClickOnScreen(control)) << "not on the screen";
    }
    static void Shoot(wxWindow& window, const char* name) { testsupport::SaveWindowPicture(window, name); }

    std::unique_ptr<platform::ResourceBundle> m_bundle;
    CZorvanApp m_app;
};
