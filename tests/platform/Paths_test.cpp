/*
 * Checks how Windows-style paths and variables are turned into local ones, and the folder helpers
 * built around that. The text rules are tested on plain strings, with HOME or TMPDIR set for the
 * length of a scope. Case lookup, private folders and the check for being inside a folder need
 * real entries, so those tests build them in a temporary folder. These set up files and links
 * first, because the results depend on what is on disk.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <unistd.h>

#include "tests/support/platform_TempFolder.h"

TEST(Paths, MapPathTable) {
    testsupport::ScopedEnv home("HOME", "/home/learner");
    const CString program = platform::ProgramFolder();
    struct Case {
        const char* in;
        CString out;
    };
    // The drive letter goes, backslashes turn into slashes and repeated separators in a converted
    // path become one. A leading ".\" stands for the program folder, while "./" is left as it is.
    const Case cases[] = {
        {"/home/learner/Documents/Zorvan.Log", "/home/learner/Documents/Zorvan.Log"},
        {"/home/learner\\Documents\\Zorvan.Log", "/home/learner/Documents/Zorvan.Log"},
        {"%HOMEPATH%\\Documents\\Zorvan.Log", "/home/learner/Documents/Zorvan.Log"},
        {"C:\\Vamlo\\Kelo\\", "/Vamlo/Kelo/"},
        {"c:/Vamlo//Kelo\\\\x.txt", "/Vamlo/Kelo/x.txt"},
        {".\\Vdata\\en-US\\kelores.DLL", program + "Vdata/en-US/kelores.DLL"},
        {"Vdata\\x", "Vdata/x"},
        {"./Vdata/x", "./Vdata/x"},
        {"", ""},
        // A Shift-JIS character whose second byte is 0x5C stays whole.
        {"\\Data\\\x83\x5C\\a", "/Data/\x83\x5C/a"},
        // In UTF-8 no byte of a character can be a backslash.
        {"\\Data\\\xE3\x82\xBD\\a", "/Data/\xE3\x82\xBD/a"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::MapPath(c.in), c.out) << c.in;
}

TEST(Paths, Folders) {
    CString program = platform::ProgramFolder();
    ASSERT_GT(program.GetLength(), 1);
    EXPECT_EQ(program.Right(1), "/");
    // Needs an entry of this name in the program folder, so renaming it breaks the check.
    EXPECT_TRUE(platform::PathExists(program + "test_platform"));

    {
        testsupport::ScopedEnv home("HOME", "/home/learner/");
        EXPECT_EQ(platform::HomeFolder(), "/home/learner");
        // HOMEPATH and USERPROFILE are answered from HOME, without its trailing slash.
        EXPECT_EQ(platform::GetEnv("HOMEPATH"), "/home/learner");
        EXPECT_EQ(platform::GetEnv("USERPROFILE"), "/home/learner");
    }
    {
        testsupport::ScopedEnv tmp("TMPDIR", "/var/tmp");
        // TempFolder ends in a slash so a file name can be appended, while the TEMP variable comes
        // back without one.
        EXPECT_EQ(platform::TempFolder(), "/var/tmp/");
        EXPECT_EQ(platform::GetEnv("TEMP"), "/var/tmp");
    }
    EXPECT_EQ(platform::FolderOfPath("/a/b/c.log"), "/a/b/");
    EXPECT_EQ(platform::FolderOfPath("c.log"), "");
}

TEST(Paths, CreateFolders) {
    testsupport::TempFolder dir;
    // CreateFolder makes a single level and fails when the parent is missing; CreateFolders makes
    // the parents too.
    EXPECT_FALSE(platform::CreateFolder((dir.path() + "/a/b").c_str()));
    EXPECT_TRUE(platform::CreateFolders((dir.path() + "/a/b").c_str()));
    EXPECT_TRUE(platform::CreateFolder((dir.path() + "/a/b").c_str()));  // existing is no error
    testsupport::WriteWholeFile(dir.file("f"), "x");
    // An existing folder is accepted, but a plain file in its place is not.
    EXPECT_FALSE(platform::CreateFolder(dir.file("f").c_str()));
}

TEST(Paths, MapPathFindsFoldersWrittenInAnotherCase) {
    testsupport::TempFolder dir;
    ASSERT_TRUE(platform::CreateFolders((dir.path() + "/VData/en-US").c_str()));
    testsupport::WriteWholeFile(dir.file("VData/en-US/standard.qsk"), "x");
    // Two entries that differ only in case: the lesser in byte order wins.
    ASSERT_TRUE(platform::CreateFolder((dir.path() + "/Lessons").c_str()));
    // Both spellings can exist together only on a file system that tells case apart. "LESSONS"
    // matches neither exactly, and "L" (0x4C) sorts before "l" (0x6C), so "Lessons" is chosen.
    ASSERT_TRUE(platform::CreateFolder((dir.path() + "/lessons").c_str()));
    const std::string base = dir.path();
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"exact", base + "/VData/en-US/standard.qsk", base + "/VData/en-US/standard.qsk"},
        {"folder and file in other cases", base + "\\vdata\\EN-us\\STANDARD.QSK", base + "/VData/en-US/standard.qsk"},
        {"missing file keeps its name under the found folder", base + "/vdata/en-us/New.qsk",
         base + "/VData/en-US/New.qsk"},
        {"missing folder keeps the rest", base + "/VDATA/none/x", base + "/VData/none/x"},
        {"tie", base + "/LESSONS", base + "/Lessons"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::MapPath(c.in.c_str()), c.out.c_str()) << c.what;
}

TEST(Paths, PrivateFolderIsTheUsersAlone) {
    testsupport::TempFolder dir;
    EXPECT_TRUE(platform::MakePrivateFolder(dir.file("p").c_str()));
    EXPECT_TRUE(platform::MakePrivateFolder(dir.file("p").c_str())) << "an existing one is fine";
    ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0777), 0);
    // The mode given to mkdir is reduced by the umask, for example to 0755 under 022, so chmod
    // sets the open mode for certain.
    ASSERT_EQ(::chmod(dir.file("shared").c_str(), 0777), 0);
    EXPECT_FALSE(platform::MakePrivateFolder(dir.file("shared").c_str()));
    ASSERT_EQ(::symlink(dir.file("p").c_str(), dir.file("link").c_str()), 0);
    EXPECT_FALSE(platform::MakePrivateFolder(dir.file("link").c_str())) << "a link to a private folder is refused";
    EXPECT_EQ(platform::WithTrailingSlash("a"), "a/");
    // A backslash already counts as a trailing separator, and an empty path stays empty instead of
    // becoming the root.
    EXPECT_EQ(platform::WithTrailingSlash("a\\"), "a\\");
    EXPECT_EQ(platform::WithTrailingSlash(""), "");
}

TEST(Paths, DesktopFolderFromTheUserDirectories) {
    testsupport::TempFolder home;
    testsupport::ScopedEnv env("HOME", home.path());
    EXPECT_EQ(platform::DesktopFolder(), (home.path() + "/Desktop").c_str()) << "no user-dirs file";
    ASSERT_TRUE(platform::CreateFolders((home.path() + "/.config").c_str()));
    // A carriage return at the line's end and a trailing slash are dropped, and $HOME is expanded.
    // A relative folder is ignored, which leads back to the default Desktop.
    const struct {
        const char* line;
        std::string desktop;
    } rows[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\r", home.path() + "/Schreibtisch"},
        {"# a comment\nXDG_DESKTOP_DIR=\"/srv/desk/\"", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"relative\"", home.path() + "/Desktop"},
    };
    for (const auto& row : rows) {
        // Opening the stream empties the file left by the previous row, and the temporary closes
        // at the end of the statement, so the text is on disk before DesktopFolder reads it. The
        // music line comes first, so the wanted entry has to be searched for.
        std::ofstream(home.file(".config/user-dirs.dirs")) << "XDG_MUSIC_DIR=\"$HOME/Music\"\n" << row.line << "\n";
        EXPECT_EQ(platform::DesktopFolder(), row.desktop.c_str()) << row.line;
    }
}

TEST(Paths, InsideAFolderAfterEveryLinkIsFollowed) {
    testsupport::TempFolder dir;
    const std::string in = dir.path() + "/lessons";
    ASSERT_TRUE(platform::CreateFolders((in + "/unit").c_str()));
    // Shares its first letters with "lessons", so comparing paths as bare text prefixes would
    // wrongly count it as inside.
    ASSERT_TRUE(platform::CreateFolder((dir.path() + "/lessons2").c_str()));
    for (const std::string& file : {in + "/unit/a.owv", dir.path() + "/secret.owv", dir.path() + "/lessons2/b.owv"})
        std::ofstream(file) << "x";
    // One link leads out of the folder and the other leads in from outside, so the answer has to
    // follow where a path ends up, not how it is spelled.
    ASSERT_EQ(symlink((dir.path() + "/secret.owv").c_str(), (in + "/unit/link.owv").c_str()), 0);
    ASSERT_EQ(symlink((in + "/unit").c_str(), (dir.path() + "/shortcut").c_str()), 0);
    // Both sides have to exist: a missing file or folder gives false, as does an empty folder
    // name. The climbing path resolves to secret.owv beside the folder, although its text begins
    // with the folder's own path.
    struct Case {
        const char* what;
        std::string path;
        std::string folder;
        bool inside;
    } const cases[] = {
        {"a file below the folder", in + "/unit/a.owv", in, true},
        {"the folder given with a trailing slash", in + "/unit/a.owv", in + "/", true},
        {"the folder itself", in, in, true},
        {"reached through a link from outside", dir.path() + "/shortcut/a.owv", in, true},
        {"a link inside that leads out", in + "/unit/link.owv", in, false},
        {"a path that climbs out", in + "/unit/../../secret.owv", in, false},
        {"a sibling whose name starts alike", dir.path() + "/lessons2/b.owv", in, false},
        {"a file that does not exist", in + "/unit/none.owv", in, false},
        {"a folder that does not exist", in + "/unit/a.owv", dir.path() + "/none", false},
        {"an empty folder name", in + "/unit/a.owv", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsInsideFolder(c.path.c_str(), c.folder.c_str()), c.inside) << c.what;
}
