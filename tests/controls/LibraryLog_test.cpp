// The library log is opened when the library loads, so each case runs a small
// program (tests/support/probes) copied into a folder of its own, with a
// settings store of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Settings.h"
#include "tests/support/TestPaths.h"
#include "tests/support/platform_TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Each case gets a fresh folder for the program and another for the settings. The order of the
// fields matters: env is built from settings.path(), so settings must be declared before it, and
// it outlives env on destruction.
class LibraryLog : public testing::Test {
protected:
    void SetUp() override {
        program = folder.file("probe");
        fs::copy_file(testsupport::ProgramPath("vamlocom_log_probe"), program);
    }
    void SetSwitch(DWORD value) {
        ASSERT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vamlo\\", "commdbug", value));
    }
    void Run(const std::string& args) {
        // The quotes keep a path with spaces in one piece, while args stays bare so that the shell
        // splits it into words.
        std::string command = "'" + program + "' " + args;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string Log() const { return testsupport::ReadWholeFile(folder.file("vamlocom.log")); }
    // The log's lines without their time stamps (each checked for its form).
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::string log = Log();
        size_t start = 0;
        for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = log.substr(start, end - start);
            // A line is "[", a stamp of 19 characters, "] " and the message, so the message begins
            // at 22.
            EXPECT_GE(line.size(), 22u) << line;
            EXPECT_EQ(line[0], '[');
            EXPECT_EQ(line.substr(20, 2), "] ") << line;
            lines.push_back(line.substr(22));
        }
        // start stands just past the last CR LF, so a tail without an ending would leave it short
        // of the size.
        EXPECT_EQ(start, log.size()) << "every line ends in CR LF";
        return lines;
    }

    testsupport::TempFolder folder;
    testsupport::TempFolder settings;
    testsupport::ScopedEnv env{"KELO_SETTINGS_DIR", settings.path()};
    std::string program;
};

const char kStars[] = "*************************************";

}  // namespace

TEST_F(LibraryLog, SwitchOffWritesNoFile) {
    Run("hello");
    // The first run had no switch stored at all, this one has a stored zero; neither may create
    // the file.
    SetSwitch(0);
    Run("hello");
    EXPECT_FALSE(fs::exists(folder.file("vamlocom.log")));
}

TEST_F(LibraryLog, EveryStartReplacesTheLog) {
    SetSwitch(1);
    Run("first-run");
    Run("second-run --load-string");
    const std::vector<std::string> expected = {kStars,    "* Start ...", "second-run",
                                               "<LoadString> Initialization failed.", "* End.", kStars};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(LibraryLog, LongMessagesAreCut) {
    SetSwitch(0x100);  // any non-zero value
    Run("--long 5000");
    std::vector<std::string> lines = Lines();
    // Two lines open the log and two close it, which leaves the message at index 2.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], std::string(4095, 'x'));
}
