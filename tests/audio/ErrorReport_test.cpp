/*
 * Checks the process log from its start by a settings value to the lines in the file. The log is
 * static state of CErrorReport, so the fixture gives each test a fresh folder and settings place
 * and stops the log afterwards. Tests call Start with a level, write through the different
 * loggers, and read the file back through Lines or Body, which also check the time stamp and line
 * ending of each line. The cases cover level filtering, prefixes, cut texts, banners, paths,
 * exceptions and writing from several threads.
 */
#include "audio/ErrorReport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/Paths.h"
#include "platform/Settings.h"
#include "tests/support/platform_TempFolder.h"

namespace {

const char kKey[] = "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion";
const char kStars[] = "*************************************";

// "[YYYY-MM-DD hh:mm:ss] " at the head of the line.
bool HasTimeStamp(const std::string& line) {
    // In the shape a 'd' stands for a digit and any other character for itself. The shape is 22
    // characters long, with its closing space, which is the number Lines() cuts off.
    const std::string shape = "[dddd-dd-dd dd:dd:dd] ";
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

class ProcessLog : public testing::Test {
protected:
    // The log is static and would stay open into the next test. TearDown runs before the fixture's
    // members are destroyed, so the file is closed before its folder object goes.
    void TearDown() override { CErrorReport::LogStop(); }

    // Starts the log from a settings value, as the program does.
    int Start(DWORD value) {
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns int.
        EXPECT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKey, "vessadbug", value));
        return CErrorReport::LogStart(kKey, "vessadbug", log.c_str(), false);
    }

    std::string Raw() const { return testsupport::ReadWholeFile(log); }

    // The log's lines without their time stamps; every line must have one and end with CR LF.
    std::vector<std::string> Lines() const {
        std::string raw = Raw();
        std::vector<std::string> lines;
        size_t pos = 0;
        // end marks the CR of the next line end, and pos moves two characters on, past CR and LF.
        // When none is left, pos stands behind the last complete line.
        for (size_t end; (end = raw.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
            std::string line = raw.substr(pos, end - pos);
            EXPECT_TRUE(HasTimeStamp(line)) << line;
            lines.push_back(line.substr(22));
        }
        // If the file ends with CR LF, pos equals its size; anything else means that a line was
        // left unfinished.
        EXPECT_EQ(pos, raw.size()) << "text after the last line end";
        return lines;
    }

    // Lines after the start banner.
    std::vector<std::string> Body() const {
        auto lines = Lines();
        EXPECT_GE(lines.size(), 2u);
        // The EXPECT above does not stop the function, so a short log has to be kept away from the
        // indexing and the erase.
        if (lines.size() >= 2) {
            EXPECT_EQ(lines[0], kStars);
            EXPECT_EQ(lines[1], "* Start ...");
            lines.erase(lines.begin(), lines.begin() + 2);
        }
        return lines;
    }

    // The order matters: settings and log are initialised from dir, so dir has to be declared
    // before them.
    testsupport::TempFolder dir;
    testsupport::ScopedEnv settings{"KELO_SETTINGS_DIR", dir.path()};
    std::string log = dir.file("logs/kelo.log");
};

}  // namespace

TEST_F(ProcessLog, LevelComesFromTheLowByteOfTheSetting) {
    struct Case {
        DWORD value;
        int open;
        WORD level;
    };
    // The low byte decides and is capped at 5. 256 and 512 have a low byte of 0 and leave the log
    // closed, 0x103 gives 3, and 200 gives 5. 0x80 must count as 128 and not as a negative number,
    // so it gives 5 too.
    for (Case c :
         {Case{0, 0, 0}, Case{256, 0, 0}, Case{512, 0, 0}, Case{3, 1, 3}, Case{1, 1, 1}, Case{6, 1, 5},
          Case{200, 1, 5}, Case{0x80, 1, 5}, Case{0xFFFFFFFF, 1, 5}, Case{0x103, 1, 3}}) {
        EXPECT_EQ(Start(c.value), c.open) << c.value;
        EXPECT_EQ(CErrorReport::LogFileIsOpen(), c.open) << c.value;
        if (c.open) {
            EXPECT_EQ(CErrorReport::GetLogLevel(), c.level) << c.value;
            EXPECT_GE(CErrorReport::GetLogFileHandle(), 0);
        } else {
            EXPECT_EQ(CErrorReport::GetLogFileHandle(), -1);
        }
        // Each case needs a closed log, or the next Start would not show what its own value does.
        CErrorReport::LogStop();
    }
}

TEST_F(ProcessLog, ClosedLogWritesNothing) {
    Start(0);
    dLog(0, "x");
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, "A::B()", "x");
    CErrorReport::LogSystemErrorText(ENOENT);
    // Stopping a log that never opened must not create the file just to write the end banner.
    CErrorReport::LogStop();
    EXPECT_FALSE(platform::PathExists(log.c_str()));
}

// At level 3 a line passes if its level is 3 or lower, so levels 5 and 4 are dropped. dLog writes
// the bare text, while LogInformation puts a prefix for the level in front; for level 0 that
// prefix is just a space.
TEST_F(ProcessLog, LinesPassByLevel) {
    ASSERT_EQ(Start(3), 1);
    dLog(5, "debug");
    dLog(4, "heavy");
    dLog(3, "warning %d", 3);
    dLog(0, "always");
    CErrorReport::LogInformation(5, "info debug");
    CErrorReport::LogInformation(3, "info %s", "warning");
    CErrorReport::LogInformation(1, "info error");
    CErrorReport::LogInformation(0, "info zero");
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, "A::B()", "start");
    EXPECT_EQ(Body(), (std::vector<std::string>{"warning 3", "always", "[WRN] info warning",
                                                "[ERR] <!> info error", " info zero"}));
}

TEST_F(ProcessLog, ComposedLinesAndPrefixes) {
    ASSERT_EQ(Start(5), 1);
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, "A::B()", "x");
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_MEDIUM, "A::B()", "x");
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_WARNING, "A::B()", "x");
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_HEAVY, "A::B()", "x");
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_DEBUG, "A::B()", "x");
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_NONE, "A::B()", "x");
    // The logged number is the low part of the code: 0xF00002C7 holds 0x2C7, which is 711.
    CErrorReport::LogErrorCode(static_cast<int>(0xF00002C7), "COWave::Load()");
    CErrorReport::LogUnkownError("F()");
    // Percent signs in the function name and in the text must come out as they are. If either were
    // used as a format, %s and %d would read arguments that do not exist.
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, "P%s%d::Q()", "100%s done");
    EXPECT_EQ(Body(),
              (std::vector<std::string>{
                  "[ERR] <A::B()> <!> x", "[MED] <A::B()> x", "[WRN] <A::B()> x", "[HVY] <A::B()> x",
                  "[DBG] <A::B()> x", "x", "[ERR] <COWave::Load()> <!> Program Error-->Error Code NO:711",
                  "[ERR] <F()> <!> Unkown Error", "[ERR] <P%s%d::Q()> <!> 100%s done"}));
}

// The limits are 4095 characters for dLog, 3999 for LogInformation and 499 for
// LogFunctionOperation. LogInformation's prefix comes on top of its limit, but
// LogFunctionOperation's counts towards it: "[ERR] <F()> <!> " takes 16 characters, which leaves
// 483 of the text. The time stamp is not part of any of these counts.
TEST_F(ProcessLog, LongTextsAreCut) {
    ASSERT_EQ(Start(5), 1);
    std::string a5000(5000, 'a');
    dLog(1, "%s", a5000.c_str());
    CErrorReport::LogInformation(2, "%s", a5000.c_str());
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_NONE, "F()", std::string(600, 'b').c_str());
    CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, "F()", std::string(600, 'c').c_str());
    auto body = Body();
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0], std::string(4095, 'a'));
    EXPECT_EQ(body[1], "[MED] " + std::string(3999, 'a'));
    EXPECT_EQ(body[2], std::string(499, 'b'));
    EXPECT_EQ(body[3], "[ERR] <F()> <!> " + std::string(499 - 16, 'c'));
}

TEST_F(ProcessLog, StopBannerIsWrittenOnce) {
    ASSERT_EQ(Start(1), 1);
    dLog(1, "work");
    CErrorReport::LogStop();
    EXPECT_FALSE(CErrorReport::LogFileIsOpen());
    // The second stop and the line after it find the log closed and add nothing, so the end banner
    // stands in the file once.
    CErrorReport::LogStop();
    dLog(0, "after");
    EXPECT_EQ(Lines(), (std::vector<std::string>{kStars, "* Start ...", "work", "* End.", kStars}));
}

TEST_F(ProcessLog, SystemErrorTextHasNoTimeStamp) {
    CErrorReport::LogSystemErrorText(ENOENT);  // closed: nothing
    ASSERT_EQ(Start(1), 1);
    CErrorReport::LogSystemErrorText(999999);  // no text for this number: nothing
    CErrorReport::LogSystemErrorText(ENOENT);
    // This record has no time stamp, holds a CR LF inside and does not end with one, so Lines()
    // would reject it; the test compares the raw end of the file instead.
    std::string raw = Raw();
    std::string record =
        "[ERR] <!> The error message from system for code number:[2] is [No such file or directory\r\n].";
    // The sizes are unsigned, so the subtraction in the next check would wrap round if the file
    // were shorter than the record.
    ASSERT_GE(raw.size(), record.size());
    EXPECT_EQ(raw.substr(raw.size() - record.size()), record);
    EXPECT_EQ(raw.find("999999"), std::string::npos);
}

TEST_F(ProcessLog, ExceptionLoggers) {
    ASSERT_EQ(Start(1), 1);
    CErrorReport::LogCFileException(CFileException(CFileException::fileNotFound, ENOENT, "a.wav"), "F()");
    CErrorReport::LogCMemoryException(CMemoryException(), "F()");
    // The general logger gets a file exception here: the heading is the general "MFC Error", yet
    // the text is still the file exception's own, with the file name in it.
    CErrorReport::LogCException(CFileException(CFileException::invalidFile, -1, "b.wav"), "F()");
    // The parts of the message are joined without a separator, so the context value 7 runs
    // straight into "No message from MFC" in the expected line.
    CErrorReport::LogCInternetException(CInternetException(12002, 7), "F()");
    CErrorReport::LogCOleException(COleException(0x80004005, "failed"), "F()");
    CErrorReport::LogCOleDispatchException(COleDispatchException(nullptr, "Src"), "F()");
    CErrorReport::LogComErrorException(_com_error(ENOENT), "F()");
    CErrorReport::LogCUserException(CUserException(), "F()");
    CErrorReport::LogCResourceException(CResourceException(), "F()");
    auto body = Body();
    ASSERT_EQ(body.size(), 9u);
    EXPECT_EQ(body[0], "[ERR] <F()> <!> MFC File Error-->a.wav was not found.");
    EXPECT_EQ(body[1], "[ERR] <F()> <!> MFC Memory Error-->Out of memory.");
    EXPECT_EQ(body[2], "[ERR] <F()> <!> MFC Error-->An invalid file handle was used with b.wav.");
    EXPECT_EQ(
        body[3],
        "[ERR] <F()> <!> MFC Internet Error-->CInternetException caught. error code = 12002, context value = "
        "7No message from MFC");
    EXPECT_EQ(body[4], "[ERR] <F()> <!> MFC Ole Error-->COleException caught. SCODE = 80004005 ,failed");
    EXPECT_EQ(body[5], "[ERR] <F()> <!> MFC Ole Dispatch Error-->Srcunknown errorNo message from MFC");
    EXPECT_EQ(
        body[6],
        "[ERR] <F()> <!> COM Error-->Code = 00000002, Code meaning = No such file or directory, Source = "
        "(null), Error Description = (null), ");
    // For the last two only the head of the line is compared: rfind with position 0 matches at the
    // very start or not at all.
    EXPECT_EQ(body[7].rfind("[ERR] <F()> <!> MFC User Error-->", 0), 0u);
    EXPECT_EQ(body[8].rfind("[ERR] <F()> <!> MFC Resource Error-->", 0), 0u);
}

TEST_F(ProcessLog, WindowsStylePathUnderTheHomeFolder) {
    testsupport::ScopedEnv home("HOME", dir.path());
    platform::CreateFolder(dir.file("Documents").c_str());
    // The setting is written by hand because Start() would open the fixture's own path instead of
    // the one built here.
    ASSERT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKey, "vessadbug", 2));
    // The path is built with backslashes, and the log must report it with forward slashes under
    // the folder that HOME now names.
    CString path = platform::GetEnv("HOMEPATH") + "\\Documents\\Zorvan.Log";
    ASSERT_EQ(CErrorReport::LogStart(kKey, "vessadbug", path, false), 1);
    EXPECT_EQ(CErrorReport::GetLogFilePath(), (dir.file("Documents/Zorvan.Log")).c_str());
    // Stopping first writes the end banner, which the next check looks for in the file.
    CErrorReport::LogStop();
    EXPECT_NE(testsupport::ReadWholeFile(dir.file("Documents/Zorvan.Log")).find("* End."), std::string::npos);
}

TEST_F(ProcessLog, StartCreatesTheLastFolderOnlyAndReportsAFailedCreate) {
    ASSERT_EQ(Start(5), 1);  // creates "logs"
    CErrorReport::LogStop();
    EXPECT_TRUE(platform::PathExists(log.c_str()));
    // Start() reads this member on each call, so the new path is used from here on.
    log = dir.file("a/b/kelo.log");  // two missing levels: only "b" would be made, which fails
    EXPECT_EQ(Start(5), 0);
    EXPECT_FALSE(CErrorReport::LogFileIsOpen());
}

TEST_F(ProcessLog, StartAtAGivenLevelIsRelativeToTheProgramFolder) {
    // The file goes into the program's folder and not into the temporary one, so the process id
    // keeps test runs at the same time apart.
    std::string name = "kelo-test-" + std::to_string(::getpid()) + ".log";
    ASSERT_EQ(CErrorReport::LogStart(name.c_str(), 2), 1);
    dLog(3, "hidden");
    dLog(2, "shown");
    CErrorReport::LogStop();
    // The name is appended directly, so the program folder has to end with a separator.
    std::string path = platform::ProgramFolder().str() + name;
    std::string raw = testsupport::ReadWholeFile(path);
    // The file is removed before the checks, as it lies outside the folder the fixture manages.
    std::remove(path.c_str());
    EXPECT_NE(raw.find("shown"), std::string::npos);
    EXPECT_EQ(raw.find("hidden"), std::string::npos);
}

TEST_F(ProcessLog, LinesOfThreadsDoNotMix) {
    ASSERT_EQ(Start(5), 1);
    constexpr int kThreads = 4, kLines = 200;
    // The latch holds the four threads until all have arrived, so that they write at the same time
    // and not one after another.
    std::latch go(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            go.arrive_and_wait();
            // Each thread writes lines of 300 times its own letter, so a mixed line shows up as
            // one with two letters or a wrong length.
            std::string text(300, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) dLog(5, "%s", text.c_str());
        });
    for (auto& th : threads) th.join();
    auto body = Body();
    // 4 threads with 200 lines each give 800; a lost or torn line would change the count.
    ASSERT_EQ(body.size(), static_cast<size_t>(kThreads * kLines));
    // The order among threads is free, so each line is compared with its own first letter and not
    // with a fixed text.
    for (const auto& line : body) EXPECT_EQ(line, std::string(300, line[0]));
}
