/*
 * Checks how voice files are named, looked up and filed under a home folder, and how the cache
 * there is cut back when it grows too large. CheckFileExistence answers with a code: 0 to
 * download, 1 found on disk, 2 already loaded, 3 waiting in the temporary folder. The manager
 * remembers the current file, so a test that wants the disk consulted again calls ForgetCurrent
 * first. A clean-up has two steps, which some tests run separately: a walk that adds up sizes and
 * orders files by age, then the deletion of the oldest.
 */
#include "app/shell/FileManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/shell/CacheManager.h"
#include "app/shell/ZorvanSetting.h"
#include "tests/support/platform_TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The unit for cache sizes here: six such files are over the cache limit and four are not, while a
// clean-up leaves three.
constexpr ULONGLONG kHundredMillion = 100000000;

// A sparse file of that many bytes, last written at the given second.
void makeFile(const std::string& path, ULONGLONG bytes, time_t writtenSec) {
    // Makes the parent folders as well, so tests can name files in lesson folders that do not
    // exist yet.
    fs::create_directories(fs::path(path).parent_path());
    // O_TRUNC lets the same call rewrite an existing file, which is how one test gives a file a
    // newer time.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path;
    // Extending with ftruncate sets the size without writing data, so even a 5 GiB file takes
    // hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    // The first entry is the access time, the second the modification time. Both get the given
    // second, so the order by age does not depend on how fast the test runs.
    const timespec times[2] = {{writtenSec, 0}, {writtenSec, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// Gives each test a home folder and a manager of its own. The folder is declared before the
// manager and so outlives it.
class Cache : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(manager.SetHomeDirectory(home.path().c_str()), 1); }
    std::string cached(const std::string& name) const { return home.file("Cache/" + name); }

    testsupport::TempFolder home;
    CFileManager manager;
};

}  // namespace

// The converted name is lower case with separators turned into "-" and inner dots into "_". The
// folder comes from what follows "-lessons-", cut to 13 characters: "abcdefghijklmnopq" gives
// "abcdefghijklm". Names without that part share one fixed folder.
TEST(FileNames, ConvertedAndFiledByLesson) {
    struct Row {
        const char* object;
        const char* name;
        const char* folder;
    } rows[] = {
        {"/a/lessons/b.owv", "-a-lessons-b", "b\\"},
        {"/c/lessons/abcdefghijklmnopq.owv", "-c-lessons-abcdefghijklmnopq", "abcdefghijklm\\"},
        {"/demo/x.y.owv", "-demo-x_y", "vml-dem-99999\\"},
        {"/q/a:b?c*d|e<f>g\"h#i%j.owv", "-q-a-b-c-d-e-f-g-h-i-j", "vml-dem-99999\\"},
        // The second byte of a Big5 character may be a backslash: it is not converted.
        {"/\xA4\x5C.owv", "-\xA4\x5C", "vml-dem-99999\\"},
    };
    for (const Row& row : rows) {
        // Takes off the 4 characters of ".owv"; otherwise its dot would be converted too.
        CString name = CString(row.object).Left(CString(row.object).GetLength() - 4);
        CFileManager::ConvertString(name);
        EXPECT_EQ(name, row.name) << row.object;
        // GetFolder is given the name already converted, so the order of these calls matters.
        EXPECT_EQ(CFileManager::GetFolder(name), row.folder) << row.object;
    }
    // The extension counts in any case, but the path must be relative: a leading slash or a drive
    // letter rules it out.
    EXPECT_TRUE(CFileManager::IsOWVRelativePath("Lesson1/Sent.OWV"));
    EXPECT_FALSE(CFileManager::IsOWVRelativePath("/srv/lesson/a.owv")) << "an absolute Linux path";
    EXPECT_FALSE(CFileManager::IsOWVRelativePath("c:\\a.owv"));
    EXPECT_FALSE(CFileManager::IsOWVRelativePath("a.wav"));
}

TEST_F(Cache, DecisionsForWebUrls) {
    CString location, cacheName;
    // Mixed case on purpose: the names expected below are all lower case.
    const char* url = "http://Lessons.Example.org/A/Lessons/B.owv";
    // Not anywhere yet: download into the temporary folder; the lesson folder is made.
    EXPECT_EQ(manager.CheckFileExistence(url, location, cacheName), 0);
    // The two paths differ in folder and in extension: the download goes to Temp as ".owv", the
    // cached file lies in its lesson folder as ".vsa".
    EXPECT_EQ(location, home.file("Temp/-a-lessons-b.owv").c_str());
    EXPECT_EQ(cacheName, cached("b/-a-lessons-b.vsa").c_str());
    EXPECT_TRUE(fs::is_directory(cached("b")));
    // The same URL again, and another host with the same object: already loaded, no disk.
    fs::remove_all(home.path() + "/Cache");
    EXPECT_EQ(manager.CheckFileExistence(url, location, cacheName), 2);
    // Only the object part of the address identifies a file; the host plays no part.
    EXPECT_EQ(manager.CheckFileExistence("http://mirror.example.org/a/lessons/b.owv", location, cacheName), 2);
    EXPECT_FALSE(fs::exists(home.path() + "/Cache")) << "decided without the disk";
    // Puts back the folder removed above, which the remaining steps need.
    fs::create_directories(home.path() + "/Cache");

    // Waiting in the temporary folder.
    manager.ForgetCurrent();
    testsupport::WriteWholeFile(home.file("Temp/-a-lessons-b.owv"), "voice");
    EXPECT_EQ(manager.CheckFileExistence(url, location, cacheName), 3);
    EXPECT_EQ(manager.GetCurrentFileName(), "-a-lessons-b.owv");
    // In the cache.
    manager.ForgetCurrent();
    // The test has not removed the copy in Temp, so the answer 1 also shows that the cache comes
    // before the temporary folder.
    testsupport::WriteWholeFile(cached("b/-a-lessons-b.vsa"), "voice");
    EXPECT_EQ(manager.CheckFileExistence(url, location, cacheName), 1);
    EXPECT_EQ(location, cacheName);
    EXPECT_EQ(manager.GetCurrentFileName(), "-a-lessons-b.vsa");

    EXPECT_EQ(manager.CheckFileExistence("no url at all", location, cacheName), CFileManager::kBadUrl);
}

// Demo addresses start with "./" and are resolved inside the demo folder without regard to case,
// although the Linux file system tells cases apart.
TEST_F(Cache, DemoFilesAreFoundInAnyCaseAndStayInTheirFolder) {
    testsupport::TempFolder install;
    // The folder is a static setting shared by the whole process, so it is set back at the end of
    // the test.
    CZorvanSetting::SetDemoInstallFolder((install.path() + "/").c_str());
    makeFile(install.file("KeloDemo/KeloDemo/FlashSettings/Lesson1/Sent.OWV"), 10, 1000);
    // Lies two levels above FlashSettings, exactly where "./../../secret.owv" would lead, so the
    // answer 0 below is not due to a missing file.
    makeFile(install.file("KeloDemo/secret.owv"), 10, 1000);
    CString location, cacheName;
    for (const char* url : {"./Lesson1/Sent.OWV", "./LESSON1/SENT.OWV"}) {
        manager.ForgetCurrent();
        EXPECT_EQ(manager.CheckFileExistence(url, location, cacheName), 1) << url;
        // Compares the files themselves, not the spelling of the paths, because the location may
        // keep the case of the request.
        EXPECT_TRUE(fs::equivalent(location.str(), install.file("KeloDemo/KeloDemo/FlashSettings/Lesson1/Sent.OWV")))
            << url << " gave " << location;
        EXPECT_TRUE(manager.IsLocal());
    }
    manager.ForgetCurrent();
    EXPECT_EQ(manager.CheckFileExistence("./../../secret.owv", location, cacheName), 0) << "leaves the demo folder";
    manager.ForgetCurrent();
    const std::string absolute = install.file("KeloDemo/secret.owv");
    EXPECT_EQ(manager.CheckFileExistence(absolute.c_str(), location, cacheName), 1) << "an absolute local path";
    CZorvanSetting::SetDemoInstallFolder("");
}

// AddToCache is called after each hit as well as after the download. Counting every call would
// bring the total to 4000 after three replays; it has to stay at 1000.
TEST_F(Cache, AReplayedHitIsCountedOnce) {
    const char* url = "http://h/x/lessons/one.owv";
    CString location, cacheName;
    ASSERT_EQ(manager.CheckFileExistence(url, location, cacheName), 0);
    testsupport::WriteWholeFile(cacheName.str(), std::string(1000, 'v'));  // downloaded and moved
    ASSERT_EQ(manager.AddToCache(cacheName), 1);
    EXPECT_EQ(manager.GetCurrentCacheSize(), 1000u);
    for (int replay = 0; replay < 3; ++replay) {
        // Without this the manager would answer 2 from memory and the cached file would not be
        // looked up at all.
        manager.ForgetCurrent();
        ASSERT_EQ(manager.CheckFileExistence(url, location, cacheName), 1);
        ASSERT_EQ(manager.AddToCache(cacheName), 1);
    }
    EXPECT_EQ(manager.GetCurrentCacheSize(), 1000u);
    // A file that does not exist gives a negative result.
    EXPECT_LT(manager.AddToCache(home.file("missing.vsa").c_str()), 0);
}

TEST_F(Cache, CleanUpKeepsTheNewestUnderTheThreshold) {
    // Files f0 to f5 are written one second apart and alternate between two folders, so the right
    // ones go only if age is compared across the whole cache and not folder by folder.
    for (int i = 0; i < 6; ++i) makeFile(cached("l" + std::to_string(i % 2) + "/f" + std::to_string(i)), kHundredMillion, 1000 + i);
    // A size of 0 stands for "unknown" and makes the clean-up walk the disk, where it finds 600
    // million bytes. The oldest three files go and f3 to f5 stay.
    manager.SetCurrentCacheSize(0);  // not counted yet
    ASSERT_EQ(manager.DoCleanUp(), 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fs::exists(cached("l" + std::to_string(i % 2) + "/f" + std::to_string(i))), i >= 3) << i;
    EXPECT_EQ(manager.GetCurrentCacheSize(), 3 * kHundredMillion);
    EXPECT_EQ(manager.GetCurrentCacheSizeSetting(), 3 * kHundredMillion);

    // Between 0 and the limit nothing happens, even with more on disk.
    makeFile(cached("l0/g"), 3 * kHundredMillion, 900);
    // The remembered size decides, not the disk: it is set to 400 million while 600 million are
    // there. The file g is the oldest, so it would be the first to go if a clean-up ran.
    manager.SetCurrentCacheSize(4 * kHundredMillion);
    ASSERT_EQ(manager.DoCleanUp(), 1);
    EXPECT_TRUE(fs::exists(cached("l0/g")));
    // Start-up asks for a clean-up only for 0 or above the limit.
    EXPECT_TRUE(CFileManager::NeedsCleanUpAtStart(0));
    // The limit itself is still allowed; only one byte more asks for a clean-up.
    EXPECT_FALSE(CFileManager::NeedsCleanUpAtStart(CFileManager::kCacheLimitBytes));
    EXPECT_TRUE(CFileManager::NeedsCleanUpAtStart(CFileManager::kCacheLimitBytes + 1));
}

// Runs the walk and the deletion as separate steps, so that a file can change in between.
TEST_F(Cache, ARewrittenFileSurvives) {
    for (int i = 0; i < 6; ++i) makeFile(cached("f" + std::to_string(i)), kHundredMillion, 1000 + i);
    CCacheManager cache;
    cache.SetCacheDirectory(home.path() + "/Cache/");
    // The result 1 says that the total is above the limit.
    ASSERT_EQ(cache.CheckDirectorySize(), 1);
    makeFile(cached("f0"), kHundredMillion, 5000);  // rewritten after the walk
    // The walk had put f0, f1 and f2 beyond the threshold. Since f0 has a new time it is left
    // alone, so two files go and four remain, 400 million bytes.
    ASSERT_EQ(cache.CleanUpCacheFiles(cache.GetThresholdNodePos()), 1);
    EXPECT_TRUE(fs::exists(cached("f0")));
    EXPECT_FALSE(fs::exists(cached("f1")));
    EXPECT_EQ(cache.GetDirectorySize(), 4 * kHundredMillion);
}

// Sizes need more than 32 bits: 5 GiB would wrap to 1 GiB. Links in the cache are neither counted
// nor followed, so files outside it keep out of both the total and the deletion.
TEST_F(Cache, HugeFilesCountAndLinksAreNotFollowed) {
    testsupport::TempFolder outside;
    makeFile(outside.file("big/a"), 6 * kHundredMillion, 100);
    makeFile(outside.file("file"), 6 * kHundredMillion, 100);
    ASSERT_EQ(::symlink(outside.file("big").c_str(), cached("linked-folder").c_str()), 0);
    ASSERT_EQ(::symlink(outside.file("file").c_str(), cached("linked-file").c_str()), 0);
    makeFile(cached("new"), 1000, 2000);
    const ULONGLONG fiveGiB = 5ULL << 30;
    // Written before "new", so it is the older of the two and the one to go.
    makeFile(cached("huge"), fiveGiB, 1000);

    CCacheManager cache;
    cache.SetCacheDirectory(home.path() + "/Cache/");
    ASSERT_EQ(cache.CheckDirectorySize(), 1) << "5 GiB is above the limit";
    EXPECT_EQ(cache.GetDirectorySize(), fiveGiB + 1000) << "links are not counted";
    ASSERT_EQ(cache.DoCleanUp(), 1);
    EXPECT_FALSE(fs::exists(cached("huge")));
    EXPECT_TRUE(fs::exists(cached("new")));
    EXPECT_TRUE(fs::exists(outside.file("big/a")));
    EXPECT_TRUE(fs::exists(outside.file("file")));
    EXPECT_EQ(CFileUtility::GetFileSize(cached("new").c_str()), 1000);

    manager.SetCurrentCacheSize(fiveGiB);
    // The remembered size may be 5 GiB, but the setting has 32 bits. It stops at the largest value
    // instead of wrapping to 1 GiB, which would look like a much smaller cache at the next start.
    EXPECT_EQ(manager.GetCurrentCacheSizeSetting(), 0xFFFFFFFFu) << "the setting is held at its maximum";
}

TEST_F(Cache, BadSettingsAndMissingFolders) {
    CCacheManager cache;
    EXPECT_EQ(cache.DoCleanUp(), CCacheManager::kBadSettings) << "no folder";
    cache.SetCacheDirectory(home.path() + "/Cache/");
    // Equal values are refused too: the limit has to be strictly above the threshold.
    cache.SetCacheThresholdSize(10);
    cache.SetCacheLimitSize(10);
    EXPECT_EQ(cache.DoCleanUp(), CCacheManager::kBadSettings) << "limit not above threshold";
    // Makes the sizes valid again, so that the missing folder is the only thing wrong in the next
    // check.
    cache.SetCacheLimitSize(20);
    cache.SetCacheDirectory(home.path() + "/none/");
    EXPECT_EQ(cache.DoCleanUp(), CCacheManager::kBadSettings);
    CFileManager unset;
    // A home folder that does not exist is reported, not created.
    EXPECT_EQ(unset.SetHomeDirectory(home.file("none").c_str()), CFileManager::kNoHome);
}

TEST(CacheHome, PrivateFolderUnderTheUsersCache) {
    testsupport::TempFolder dir;
    // Declared after the folder, so the variable is restored before the folder it points to is
    // removed.
    testsupport::ScopedEnv cache("XDG_CACHE_HOME", dir.path());
    // The call also creates the folder, which the stat below relies on.
    EXPECT_EQ(CFileManager::DefaultHomeDirectory(), (dir.path() + "/kelo/").c_str());
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("kelo").c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: only the owner may read, write
    // or enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
