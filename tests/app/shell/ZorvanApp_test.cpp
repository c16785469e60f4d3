/*
 * Runs whole start-ups on the StartUp fixture and judges them by the recorded boxes, the runner's
 * copy of the launch data and the app's getters. The order of the checks is part of what is
 * tested: the string bundle is loaded before the single-instance lock is tried, and its number is
 * checked before the screen size. A refused start shows one box and never reaches the runner.
 * KELO_TEST_SCREEN decides which display tests run: one needs it unset, another needs it set.
 */
#include "app/shell/ZorvanApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "audio/ErrorReport.h"
#include "tests/app/shell/StartUpFixture.h"
#include "tests/support/ChildLock.h"

namespace {

using shelltest::kAnotherInstance;
using shelltest::StartUp;

// A child process holding the current user's lock until it is killed.
pid_t holdUserLockInChild() {
    // The lock object is static because it has to outlive the lambda: a local one would be
    // destroyed on return, while the child is still meant to hold the lock.
    return testsupport::HoldInChild([] {
        static CZorvanMutex held;  // the child's, kept until it is killed
        return held.CreateSingleMutex();
    });
}

}  // namespace

// Two reasons to refuse exist at once, a missing bundle and a held lock. The single box must name
// the bundle, which shows that it is tried first.
TEST_F(StartUp, WithoutBundleTheUserIsToldSoEvenWhenAnotherInstanceRuns) {
    std::filesystem::remove(root.file("program/Vdata/en-US/kelores.DLL"));
    const pid_t child = holdUserLockInChild();
    ASSERT_GT(child, 0);
    CZorvanApp app;
    EXPECT_EQ(Start(app), FALSE);
    // The child is ended before the assertions below, since a failing ASSERT leaves the test at
    // once and would skip this.
    testsupport::KillChild(child);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot Load kelores.DLL");
    EXPECT_EQ(boxes[0].caption, "Kelo");
    EXPECT_FALSE(app.DialogRan());
    EXPECT_EQ(runner.runs, 0);
}

TEST_F(StartUp, SecondInstanceIsToldAfterTheBundleLoaded) {
    const pid_t child = holdUserLockInChild();
    ASSERT_GT(child, 0);
    CZorvanApp app;
    EXPECT_EQ(Start(app), FALSE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kAnotherInstance);
    EXPECT_EQ(boxes[0].caption, "Kelo");
    testsupport::KillChild(child);
    // The killed instance left no lock: the next start gets past the lock.
    CZorvanApp next;
    // How this start ends depends on the display, so only its box is looked at, and just to see
    // that it is not the one about another copy.
    Start(next);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text, kAnotherInstance);
    EXPECT_EQ(runner.runs, 0);
}

// The bundle's number is string 5002, and 1210 is the lowest accepted. A missing string and one
// that is no number are refused just like 1209.
TEST_F(StartUp, OldOrUnnumberedBundleIsRefused) {
    struct Row {
        const char* what;
        std::map<int, std::string> strings;
    } rows[] = {
        {"no 5002", {{100, "Kelo"}, {5000, "en-US"}}},
        {"1209", {{100, "Kelo"}, {5000, "en-US"}, {5002, "1209"}}},
        {"not a number", {{100, "Kelo"}, {5002, "new"}}},
    };
    for (const Row& row : rows) {
        UseBundle(row.strings);
        // The fixture collects boxes for the whole test, so they are emptied to let each row count
        // its own.
        boxes.clear();
        CZorvanApp app;
        EXPECT_EQ(Start(app), FALSE) << row.what;
        ASSERT_EQ(boxes.size(), 1u) << row.what;
        EXPECT_EQ(boxes[0].text, "The resource DLL is too old.") << row.what;
        EXPECT_EQ(boxes[0].caption, "Kelo") << row.what;
    }
    // 1210 passes the check (start-up then goes on to the screen).
    UseBundle({{100, "Kelo"}, {1000, "screen %dx%d"}, {5002, "1210"}});
    boxes.clear();
    CZorvanApp app;
    Start(app);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text, "The resource DLL is too old.");
    EXPECT_EQ(app.GetResCulture(), "zh-TW") << "a bundle without string 5000";
    EXPECT_EQ(app.GetLangCode(), "zhTW");
}

TEST_F(StartUp, WithoutHomeDirectoryStartUpStops) {
    platform::SetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "HomeDirectory", "");
    CZorvanApp app;
    EXPECT_EQ(Start(app), FALSE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot find the install path.");
    EXPECT_EQ(boxes[0].caption, "Kelo");
}

// The fixture provides a bundle for en-US only, so a zh-TW locale finds none. Culture, language
// code, dialog font and title must then all come out as the English ones, and the log must name
// the culture that was given up.
TEST_F(StartUp, CultureWithoutBundleFallsBackToEnglish) {
    if (std::getenv("KELO_TEST_SCREEN")) GTEST_SKIP() << "reads the screen class of no display";
    // Overrides the fixture's English locale until the end of this test; it has to be in place
    // before Start reads it.
    testsupport::ScopedEnv taiwan("LC_ALL", "zh_TW.UTF-8");
    platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "vessadbug", 5);
    // The font is an outside file that may be absent on the machine, so the check that depends on
    // it is made only when it was copied.
    const bool haveFont = std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (haveFont)  // a font shipped in the installation folder, not the working folder
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root.file("install/KAIU.ttf"));
    CZorvanApp app;
    Start(app);
    EXPECT_EQ(app.GetUICulture(), "en-US");
    EXPECT_EQ(app.GetResCulture(), "en-US");
    EXPECT_EQ(app.GetLangType(), 3);
    EXPECT_EQ(app.GetLangCode(), "enUS");
    EXPECT_EQ(g_strDlgFont, "MS Sans Serif");
    EXPECT_EQ(g_strMsgTitle, "Kelo");
    // Without a display the screen is 0 x 0, below every class.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("(0x0)"), std::string::npos) << boxes[0].text;
    const std::string log = testsupport::ReadWholeFile(root.file("home/Documents/Zorvan.Log"));
    EXPECT_NE(log.find("no resources for culture zh-TW: using en-US"), std::string::npos) << log;
    EXPECT_NE(log.find("Binding simkai.ttf: 0"), std::string::npos) << "a missing font file adds none";
    if (haveFont) {
        EXPECT_NE(log.find("Binding KAIU.ttf: 1"), std::string::npos) << log;
    }
}

// The low ten bits of a language number are the language, the rest the region. Regions count:
// 0x0804 and 0x1004 give zh-CN, while 0x1804, also Chinese, falls to en-US. So does 0x0811,
// although it shares its language bits with Japanese 0x0411.
TEST(UICulture, FromTheLanguageNumber) {
    struct Row {
        WORD language;
        const char* culture;
    } rows[] = {{0x0404, "zh-TW"}, {0x0C04, "zh-TW"}, {0x1404, "zh-TW"}, {0x0804, "zh-CN"}, {0x1004, "zh-CN"},
                {0x0411, "ja-JP"}, {0x0412, "ko-KR"}, {0x042A, "vi-VN"}, {0x0419, "ru-RU"}, {0x0409, "en-US"},
                {0x0407, "en-US"}, {0x1804, "en-US"}, {0x0811, "en-US"}};
    for (const Row& row : rows) EXPECT_EQ(UICultureOfLanguage(row.language), row.culture) << row.language;
}

// Start-up on a private X server of KELO_TEST_SCREEN's size.
class StartUpWindow : public StartUp {};

TEST_F(StartUpWindow, RunsTheMainDialogOrRefusesTheScreen) {
    const char* screen = std::getenv("KELO_TEST_SCREEN");
    if (!screen) GTEST_SKIP() << "runs under tools/xvfb-test.sh";
    CZorvanApp app;
    app.SetCommandLine("lesson=7 demo");
    // FALSE comes back whether the dialog ran or the screen was refused, so the result alone tells
    // nothing; the boxes and the runner's count do.
    EXPECT_EQ(Start(app), FALSE);
    if (std::string(screen) == "799x600") {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text,
                  "Sorry, Kelo does not support this screen resolution. (799x600)\nFor best viewing quality, "
                  "please change your screen resolution to 1024x768.");
        EXPECT_EQ(boxes[0].caption, "Kelo");
        EXPECT_EQ(runner.runs, 0);
        return;
    }
    // The streamed text is evaluated only when the expectation fails, that is, when there is a
    // first box to show.
    EXPECT_TRUE(boxes.empty()) << boxes[0].text;
    ASSERT_EQ(runner.runs, 1);
    EXPECT_TRUE(app.DialogRan());
    EXPECT_EQ(runner.last.width, 1010);
    EXPECT_EQ(runner.last.height, 720);
    EXPECT_EQ(runner.backgroundWidth, 1010) << "skin image 0 is the background";
    // Counted by the runner during the dialog, because the skin is already gone once Start
    // returns.
    EXPECT_GT(runner.skinItemsWhileRunning, 0);
    EXPECT_EQ(runner.last.commandLine, "lesson=7 demo");
    EXPECT_EQ(runner.last.app, &app);
    EXPECT_EQ(runner.last.resources, app.GetResourceModule());
    EXPECT_TRUE(runner.last.canMove);
    EXPECT_TRUE(runner.last.center);
    EXPECT_EQ(app.GetSkin().GetBitmap(0), nullptr) << "the skin is freed after the dialog";
    EXPECT_EQ(app.GetSkinName(), "standard");
    EXPECT_EQ(app.GetResolutionString(), "1024x768");
}
