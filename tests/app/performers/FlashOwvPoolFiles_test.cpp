// The reference pool's voice files from the lesson server: downloaded into the temporary folder,
// analysed, moved into the cache after the background analysis and taken from there next time;
// failed downloads reported, and only this preload's downloads deleted after a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/performers/FlashOwvPool.h"
#include "app/shell/FileManager.h"
#include "app/web/WebManager.h"
#include "platform/MessageBox.h"
#include "tests/app/performers/SpeechFixture.h"
#include "tests/support/TrickleServer.h"
#include "tests/support/WaitCeiling.h"
#include "tests/support/platform_TempFolder.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

using namespace performertest;
namespace fs = std::filesystem;

// A file manager whose cache may hold only a little.
class SmallCache : public CFileManager {
public:
    explicit SmallCache(ULONGLONG limitBytes) : m_limitBytes(limitBytes) {}
    ULONGLONG GetCacheLimitSize() const override { return m_limitBytes; }

private:
    ULONGLONG m_limitBytes;
};

// The bytes of the files in a folder and its subfolders.
std::uintmax_t FolderBytes(const std::string& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

class PoolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        ASSERT_EQ(files_.SetHomeDirectory(home_.path().c_str()), 1);
        pool_.SetLanguageOption(&language_);
        previous_ = platform::SetMessageBoxHandler([this](const CString& text, const CString&, UINT) {
            boxes_.push_back(text.str());
            return IDOK;
        });
    }
    void TearDown() override { platform::SetMessageBoxHandler(previous_); }

    // Serves a flite voice file of the sentence at path; its address.
    CString Serve(const std::string& path, const std::string& sentence) {
        lessonserver::Reply reply;
        reply.file = FliteVoiceFile(voices_.path(), sentence, "EN");
        server_.SetRoute(path, reply);
        return server_.Url(path).c_str();
    }
    std::size_t RequestsFor(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server_.Requests()) n += r.target.rfind(path + "?random_number=", 0) == 0;
        return n;
    }

    testsupport::TempFolder home_;
    testsupport::TempFolder voices_;
    lessonserver::LessonServer server_;
    CFileManager files_;
    CWebManager web_;
    TestLanguage language_;
    CFlashOwvPool pool_;
    platform::MessageBoxHandler previous_;
    std::vector<std::string> boxes_;
};

TEST_F(PoolFiles, DownloadedFilesAreAnalysedThenMovedIntoTheCache) {
    const std::vector<CString> addresses = {Serve("/lessons/unit1/hello.owv", "Hello, happy world."),
                                            Serve("/lessons/unit1/morning.owv", "Good morning.")};
    std::vector<CString> local;
    bool moveCache = false;
    ASSERT_EQ(pool_.DownLoadFiles(addresses, local, files_, web_, moveCache), 2);
    EXPECT_TRUE(moveCache);
    ASSERT_EQ(local.size(), 2u);
    for (const CString& file : local) {
        EXPECT_TRUE(fs::exists(file.str())) << file.str();
        EXPECT_EQ(file.str().rfind(files_.GetTempDirectory().str(), 0), 0u) << file.str() << " waits in Temp/";
    }
    EXPECT_EQ(RequestsFor("/lessons/unit1/hello.owv"), 1u);
    EXPECT_EQ(RequestsFor("/lessons/unit1/morning.owv"), 1u);

    ASSERT_EQ(pool_.PreLoad(local, language_.GetPhonemeDB(0), language_.GetDictionary(0)), 0);
    ASSERT_EQ(pool_.AfterLoad(moveCache, addresses, &files_, &web_), 0);
    EXPECT_TRUE(pool_.WaitForAfterLoadToComplete());
    EXPECT_TRUE(pool_.OwvIsAnalyzed(0, 0));
    EXPECT_TRUE(pool_.OwvIsAnalyzed(1, 0));
    for (const CString& file : local) EXPECT_FALSE(fs::exists(file.str())) << file.str() << " moved away";

    // The next preload takes both from the cache without a request.
    std::vector<CString> again;
    ASSERT_EQ(pool_.DownLoadFiles(addresses, again, files_, web_, moveCache), 2);
    EXPECT_FALSE(moveCache);
    ASSERT_EQ(again.size(), 2u);
    for (const CString& file : again) {
        EXPECT_TRUE(fs::exists(file.str())) << file.str();
        EXPECT_EQ(file.str().rfind(files_.GetCacheDirectory().str(), 0), 0u) << file.str() << " is in Cache/";
    }
    EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(PoolFiles, AFailedDownloadIsReportedAndOnlyThisPreloadsDownloadsAreDeleted) {
    const CString cached = Serve("/lessons/unit2/cached.owv", "Good morning.");
    std::vector<CString> local;
    bool moveCache = false;
    ASSERT_EQ(pool_.DownLoadFiles({cached}, local, files_, web_, moveCache), 1);
    pool_.MoveFiles({cached}, files_, web_);

    const CString fresh = Serve("/lessons/unit2/fresh.owv", "Hello, happy world.");
    const CString missing = server_.Url("/lessons/unit2/missing.owv").c_str();
    EXPECT_EQ(pool_.DownLoadFiles({cached, fresh, missing}, local, files_, web_, moveCache), CFlashOwvPool::ERR_DOWNLOAD);
    ASSERT_EQ(local.size(), 3u) << "every address is tried and listed";
    EXPECT_EQ(local[0].str().rfind(files_.GetCacheDirectory().str(), 0), 0u);
    EXPECT_TRUE(fs::exists(local[1].str()));
    EXPECT_FALSE(fs::exists(local[2].str())) << "the failed download leaves no file";
    EXPECT_EQ(RequestsFor("/lessons/unit2/missing.owv"), 2u) << "tried once more the direct way";
    EXPECT_FALSE(boxes_.empty()) << "the learner is told";

    const std::vector<CString> listed = local;
    pool_.ClearFiles(local);
    EXPECT_TRUE(local.empty());
    EXPECT_TRUE(fs::exists(listed[0].str())) << "the cached file stays";
    EXPECT_FALSE(fs::exists(listed[1].str())) << "this preload's download is deleted";
}

TEST_F(PoolFiles, APreloadDownloadsNoMoreThanTheCacheHoldsAndLeavesNothingBehind) {
    constexpr std::size_t kFileBytes = 40000;
    std::vector<CString> addresses;
    for (const std::string name : {"a", "b", "c", "d"}) {
        lessonserver::Reply reply;
        reply.body = std::string(kFileBytes, name[0]);
        server_.SetRoute("/lessons/big/" + name + ".owv", reply);
        addresses.push_back(server_.Url("/lessons/big/" + name + ".owv").c_str());
    }
    SmallCache files(2 * kFileBytes + kFileBytes / 2);  // two of the files, not three
    ASSERT_EQ(files.SetHomeDirectory(home_.path().c_str()), 1);
    std::vector<CString> local;
    bool moveCache = false;
    EXPECT_EQ(pool_.DownLoadFiles(addresses, local, files, web_, moveCache), CFlashOwvPool::ERR_DOWNLOAD);
    EXPECT_EQ(RequestsFor("/lessons/big/a.owv") + RequestsFor("/lessons/big/b.owv"), 2u);
    EXPECT_EQ(RequestsFor("/lessons/big/c.owv"), 1u) << "the file past the bound is not tried again";
    EXPECT_EQ(RequestsFor("/lessons/big/d.owv"), 0u) << "nothing after it is fetched";
    const std::uintmax_t keptBytes = FolderBytes(files.GetTempDirectory().str());
    EXPECT_EQ(keptBytes, 2 * kFileBytes) << "only the files within the bound are kept";
    std::printf("Temp/ after the refused preload: %ju bytes\n", keptBytes);

    pool_.ClearFiles(local);  // as a failed preload does
    EXPECT_EQ(FolderBytes(files.GetTempDirectory().str()), 0u) << "nothing is left in Temp/";
}

// Many failed files of one preload are one box: how many, the first, and the log for the rest.
TEST_F(PoolFiles, TheFailuresOfOnePreloadShowOneBox) {
    std::vector<CString> addresses;
    for (int i = 0; i < 12; ++i) addresses.push_back(server_.Url("/lessons/gone/s" + std::to_string(i) + ".owv").c_str());
    std::vector<CString> local;
    bool moveCache = false;
    EXPECT_EQ(pool_.DownLoadFiles(addresses, local, files_, web_, moveCache), CFlashOwvPool::ERR_DOWNLOAD);
    EXPECT_EQ(RequestsFor("/lessons/gone/s11.owv"), 2u) << "every address is still tried";
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].find("12 files"), std::string::npos) << boxes_[0];
    EXPECT_NE(boxes_[0].find(addresses[0].str() + "\""), std::string::npos) << boxes_[0];
    EXPECT_EQ(boxes_[0].find("s1.owv"), std::string::npos) << "only the first is named: " << boxes_[0];
}

// Closing stops the downloads: the one in flight ends (its server would feed it for the whole
// ceiling), the addresses after it are not tried, and no box is shown.
TEST_F(PoolFiles, StoppedDownloadsEndAPreloadAtOnceWithoutABox) {
    testsupport::TrickleServer stalled(256, 20, testsupport::WaitCeiling());
    const std::vector<CString> addresses = {stalled.Url("/a.owv").c_str(), server_.Url("/lessons/after.owv").c_str()};
    std::vector<CString> local;
    bool moveCache = false;
    std::thread closing([&] {
        // Once the first file has begun to arrive.
        const auto end = std::chrono::steady_clock::now() + testsupport::WaitCeiling();
        while (std::chrono::steady_clock::now() < end && FolderBytes(files_.GetTempDirectory().str()) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        web_.StopDownloads();
    });
    EXPECT_EQ(pool_.DownLoadFiles(addresses, local, files_, web_, moveCache), CFlashOwvPool::ERR_DOWNLOAD);
    closing.join();
    EXPECT_TRUE(stalled.ClientLeftFirst()) << "the download ran on after the stop";
    EXPECT_EQ(RequestsFor("/lessons/after.owv"), 0u);
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

// A server that drips its file (fast enough for each download's own rate bound): the whole
// preload ends by its deadline. Each download gets what is left of the preload's time, so the
// second try of the same file (the direct one) gets none, and the address after it is not tried.
TEST_F(PoolFiles, ADrippingServerEndsThePreloadByItsDeadline) {
    constexpr long kPreloadSec = 3;
    testsupport::TrickleServer dripping(256, 20, testsupport::WaitCeiling());
    const std::vector<CString> addresses = {dripping.Url("/a.owv").c_str(), server_.Url("/lessons/after.owv").c_str()};
    std::vector<CString> local;
    bool moveCache = false;
    pool_.SetPreloadMaxSec(kPreloadSec);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pool_.DownLoadFiles(addresses, local, files_, web_, moveCache), CFlashOwvPool::ERR_DOWNLOAD);
    const double tookSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A second or so past the deadline for the last transfer to end; a second try of its own
    // would double it.
    EXPECT_LT(tookSec, kPreloadSec + 1.9) << "the preload ran past its deadline";
    EXPECT_TRUE(dripping.ClientLeftFirst());
    EXPECT_EQ(RequestsFor("/lessons/after.owv"), 0u);
    ASSERT_EQ(boxes_.size(), 1u) << "the failures of the preload show one box";
}

TEST_F(PoolFiles, AnEmptyListIsAnError) {
    std::vector<CString> local = {"stale"};
    bool moveCache = false;
    EXPECT_EQ(pool_.DownLoadFiles({}, local, files_, web_, moveCache), CFlashOwvPool::ERR_NO_FILES);
    EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
