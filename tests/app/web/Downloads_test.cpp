// Lesson URLs classified, and voice files downloaded from the lesson server.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/shell/ZorvanApp.h"
#include "app/web/WebErrors.h"
#include "app/web/WebManager.h"
#include "platform/Settings.h"
#include "tests/support/platform_TempFolder.h"
#include "tests/support/TrickleServer.h"
#include "tests/support/WaitCeiling.h"
#include "tools/lesson-server/LessonServer.h"

namespace {

// Checks which number code CWebManager gives a lesson URL, and how its two download calls save or
// refuse a voice file fetched over HTTP. DownloadTest shares one server, one manager and one
// output path: a test registers its routes, downloads through both calls, and looks at the file
// before the next download replaces it. The last test has its own server, which sends so slowly
// that the download has to give up by itself.
TEST(ParseURL, ClassifiesLessonUrls) {
    const struct {
        const char* what;
        const char* url;
        int type;
        const char* file;    // m_strDownloadFile afterwards ("" not checked)
        const char* server;  // m_strDownloadServer afterwards ("" not checked)
    } cases[] = {
        {"lower-case .owv on HTTP", "http://Host.example/a/b.owv", 1, "/A/B.OWV", "HOST.EXAMPLE"},
        {"voice file with a query is a page", "http://host/a.owv?x=1", 2, "", ""},
        {"HTTPS voice file", "https://host/a.owv", web::kErrParseUrl, "", ""},
        {"LOCALFLASH with %20", "http://localflash/A%20B/C.OWV", 4, "/demo/flash/A B\\C.OWV", ""},
        {"LOCALFLASH climbing out", "HTTP://LOCALFLASH/../../X.OWV", 2, "", ""},
        {"LOCALFLASH climbing out in the middle", "HTTP://LOCALFLASH/A/../../X.OWV", 2, "", ""},
        {"demo sentence page", "file:///opt/KeloDemo/Pages/MAC042.HTM", 4, "/demo/data/QRTS\\ZUM042.owv", ""},
        {"demo page number over 256", "file:///opt/KeloDemo/Pages/MAC300.HTM", 2, "", ""},
        {"page without the MAC form", "http://host/lesson/page1.htm", 2, "", ""},
        {"local voice file named as it stands", "./voices/a.owv", 4, "./VOICES/A.OWV", ""},
    };
    for (const auto& c : cases) {
        // A new manager for each row, so that a file or server name left by an earlier row cannot
        // satisfy a later one.
        CWebManager manager;
        // These folders become the front of the expected paths: A%20B/C.OWV under LOCALFLASH gives
        // "/demo/flash/" plus "A B\C.OWV", with %20 decoded and the inner slash turned into a
        // backslash.
        manager.SetDemoFolders("/demo/data/", "/demo/flash/");
        CString url = c.url;
        EXPECT_EQ(manager.ParseURL(url), c.type) << c.what;
        if (*c.file) {
            EXPECT_EQ(manager.m_strDownloadFile, c.file) << c.what;
        }
        if (*c.server) {
            EXPECT_EQ(manager.m_strDownloadServer, c.server) << c.what;
        }
    }
    CWebManager manager;
    CString url = "http://h/x.owv";
    manager.ParseURL(url);
    EXPECT_EQ(url, "HTTP://H/X.OWV");  // the caller's string is upper-cased in place
}

class DownloadTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test downloads from a server
    // that did not start.
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    // The result of remove is ignored because a refused download may have left no file at the
    // path.
    void TearDown() override {
        server.Stop();
        std::remove(path.c_str());
    }
    // Reads in binary so that the bytes compare exactly. A missing file also gives an empty
    // string, so the return code has to be checked beside it.
    std::string Saved() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    lessonserver::LessonServer server;
    CWebManager manager;
    std::string path = ::testing::TempDir() + "web_download.owv";
};

TEST_F(DownloadTest, BothDownloadsSaveTheVoiceFileOrFail) {
    // The length is given because the fourth byte is zero: built from the bare literal, the string
    // would end after "OWV" and lose 4 of its 7 bytes.
    const std::string voice("OWV\0\1\2\3", 7);
    server.SetRoute("/v.owv", lessonserver::Reply{200, {}, voice, "", 0});
    server.SetRoute("/empty.owv", lessonserver::Reply{200, {}, "", "", 0});
    server.SetRoute("/error.owv", lessonserver::Reply{404, {}, "<html>Not here</html>", "", 0});
    // A redirect that leaves HTTP for a local file has to fail and not copy that file.
    server.SetRoute("/to-file.owv", lessonserver::Reply{302, {{"Location", "file:///etc/hostname"}}, "", "", 0});
    // False runs GetDownloadFile and true GetInternetDownloadFile, and both must meet the same
    // expectations.
    for (const bool internet : {false, true}) {
        auto download = [&](const char* route) {
            const CString url = (server.Url(route) + "?random_number=7").c_str();
            return internet ? manager.GetInternetDownloadFile(url, path.c_str()) : manager.GetDownloadFile(url, path.c_str());
        };
        EXPECT_EQ(download("/v.owv"), 1);
        EXPECT_EQ(Saved(), voice);
        EXPECT_EQ(download("/empty.owv"), 1);
        // The 7 bytes of the previous download must be gone, since both go to the same path.
        EXPECT_EQ(Saved(), "");
        EXPECT_EQ(download("/error.owv"), web::kErrDownload) << "an error page is no voice file";
        EXPECT_EQ(download("/to-file.owv"), web::kErrDownload);
        EXPECT_EQ(download("/missing.owv"), web::kErrDownload);
    }
    EXPECT_EQ(server.Requests().back().headers.at("user-agent"), "User Web");
}

TEST_F(DownloadTest, AFileLongerThanTheBoundStopsAndLeavesNothing) {
    // The settings folder is temporary, so the limit written below stays within this test. It is
    // declared before the variable that points to it and so outlives it.
    testsupport::TempFolder settings;
    testsupport::ScopedEnv settingsDir("KELO_SETTINGS_DIR", settings.path());
    EXPECT_EQ(CWebManager::MaxDownloadBytes(), CWebManager::kDefaultMaxDownloadBytes);
    ASSERT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "MaxDownloadBytes", 4096));
    server.SetRoute("/bound.owv", lessonserver::Reply{200, {}, std::string(4096, 'v'), "", 0});
    // One byte past the limit plus 1 MiB, 1052673 bytes in all, against exactly 4096 for the route
    // that must still succeed.
    server.SetRoute("/past.owv", lessonserver::Reply{200, {}, std::string(4097 + (1u << 20), 'v'), "", 0});
    for (const bool internet : {false, true}) {
        auto download = [&](const char* route) {
            const CString url = server.Url(route).c_str();
            return internet ? manager.GetInternetDownloadFile(url, path.c_str()) : manager.GetDownloadFile(url, path.c_str());
        };
        EXPECT_EQ(download("/bound.owv"), 1);
        EXPECT_EQ(Saved().size(), 4096u);
        EXPECT_EQ(download("/past.owv"), web::kErrDownload);
        // The successful download just before left 4096 bytes at this path, so the refused one
        // must leave neither its own part nor that older file.
        EXPECT_FALSE(std::filesystem::exists(path)) << "no part of the file is left";
    }
}

TEST(SlowDownload, ASenderFarBelowAnyLessonFilesRateIsLeft) {
    // Two bytes a second, for longer than the download may take.
    testsupport::TrickleServer server(1, 500, testsupport::WaitCeiling(2 * 1000 * CWebManager::kDownloadMaxSec));
    CWebManager manager;
    const std::string path = ::testing::TempDir() + "web_slow.owv";
    const CString url = (server.Url("/slow.owv") + "?random_number=7").c_str();
    // Bytes keep arriving every half second, so waiting for silence on the connection would not
    // end this; the download needs a limit on its time or rate.
    EXPECT_EQ(manager.GetInternetDownloadFile(url, path.c_str()), web::kErrDownload);
    // The error code alone could also come from the server closing first, so the server is asked
    // which side ended the connection.
    EXPECT_TRUE(server.ClientLeftFirst()) << "the download waited for the server to end it";
    std::printf("the slow download was left after %lld ms\n", static_cast<long long>(server.Served().count()));
    std::remove(path.c_str());
}

}  // namespace
