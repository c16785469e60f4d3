// The lesson server serving a folder: what a browser and the web client get
// for pages and voice files by any case of their paths, the server token in
// pages only, and the paths that must never leave the folder. Requests are
// sent raw, so that nothing on the client side tidies a path first.
#include "tools/lesson-server/LessonServer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/RawHttp.h"
#include "tests/support/platform_TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Connect;
using testsupport::Get;
using testsupport::RawReply;
using testsupport::WriteWholeFile;

const std::string kPage = "<html><a href=\"http://@LESSON_SERVER@/Lesson1/s1.owv\">one</a></html>";
// The length 21 is given because the bytes hold a NUL at index 3, where a plain C string would
// end. It counts 6 bytes before the token and the token's 15. The token is there so that a server
// filling it in by mistake changes the body and fails the comparison.
const std::string kVoice = std::string("OWV\0\x01 @LESSON_SERVER@ ", 21) + std::string(64, '\x7f');

// root/Lesson1/{Lesson1.htm, s1.owv, notes.txt}, root/inside.htm (a link to
// the page), root/out (a link to a folder beside root) and outside/secret.txt.
class LessonFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.file("root/Lesson1"));
        fs::create_directories(dir.file("outside"));
        WriteWholeFile(dir.file("root/Lesson1/Lesson1.htm"), kPage);
        WriteWholeFile(dir.file("root/Lesson1/s1.owv"), kVoice);
        WriteWholeFile(dir.file("root/Lesson1/notes.txt"), "see @LESSON_SERVER@");
        WriteWholeFile(dir.file("outside/secret.txt"), "secret");
        fs::create_symlink(dir.file("root/Lesson1/Lesson1.htm"), dir.file("root/inside.htm"));
        fs::create_directory_symlink(dir.file("outside"), dir.file("root/out"));
        // ServeFolder refuses a folder that is missing, so the tree is built first. The port is
        // read only after Start.
        ASSERT_TRUE(server.ServeFolder(dir.file("root")));
        ASSERT_TRUE(server.Start());
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(server.Port()); }

    // Members are destroyed in reverse order, so the server goes before the folder it serves; keep
    // dir declared first.
    testsupport::TempFolder dir;
    lessonserver::LessonServer server;
};

TEST_F(LessonFolder, ServesFilesByAnyCaseAndKeepsInsideTheFolder) {
    std::string page = kPage;
    // 15 is the length of the token, which stands once in kPage. The expected page thus carries
    // the real address, while the file on disk keeps the token.
    page.replace(page.find("@LESSON_SERVER@"), 15, "127.0.0.1:" + std::to_string(server.Port()));
    struct Case {
        const char* what;
        const char* target;
        int status;
        std::string body;  // checked for 200
        const char* type;  // checked for 200
    };
    // The status tells two refusals apart: 404 for a path with no file to send, 403 for one that
    // is not allowed. Any parent step gives 403, even one that would end inside. Escapes count as
    // what they decode to: %5C is a backslash, so that case climbs two levels from Lesson1 and
    // would reach outside beside root. Links are judged by where they lead: inside.htm ends in
    // root and is served, out does not.
    const Case cases[] = {
        {"page as written", "/Lesson1/Lesson1.htm", 200, page, "text/html"},
        {"page in upper case", "/LESSON1/LESSON1.HTM", 200, page, "text/html"},
        {"page in lower case with a query", "/lesson1/lesson1.htm?ContentProvider=&Prod=Kelo", 200, page,
         "text/html"},
        {"voice file in upper case, token left alone", "/LESSON1/S1.OWV?random_number=7", 200, kVoice,
         "application/octet-stream"},
        {"voice file in lower case", "/lesson1/s1.owv", 200, kVoice, "application/octet-stream"},
        {"token kept in other text files", "/lesson1/NOTES.TXT", 200, "see @LESSON_SERVER@", "text/plain"},
        {"percent-encoded name", "/Lesson1/Lesson1%2Ehtm", 200, page, "text/html"},
        {"link that stays inside", "/INSIDE.htm", 200, page, "text/html"},
        {"missing file", "/lesson1/s2.owv", 404, "", ""},
        {"folder", "/lesson1", 404, "", ""},
        {"parent at the top", "/../outside/secret.txt", 403, "", ""},
        {"parent after a folder", "/lesson1/../../outside/secret.txt", 403, "", ""},
        {"parent that stays inside is refused too", "/lesson1/../inside.htm", 403, "", ""},
        {"encoded parent", "/%2e%2E/outside/secret.txt", 403, "", ""},
        {"parent behind backslashes", "/lesson1%5C..%5C..%5Coutside%5Csecret.txt", 403, "", ""},
        {"encoded NUL", "/lesson1/lesson1.htm%00.txt", 403, "", ""},
        {"link leading out", "/out/secret.txt", 403, "", ""},
        {"link leading out in upper case", "/OUT/SECRET.TXT", 403, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawReply reply = Get(server.Port(), c.target);
        EXPECT_EQ(reply.status, c.status);
        // Checked before the skip below, so refusals are covered too: neither the file's content
        // nor an echo of its name may come back.
        EXPECT_EQ(reply.body.find("secret"), std::string::npos);
        if (c.status != 200) continue;
        EXPECT_EQ(reply.body, c.body);
        // The line end is part of the search, so a type with anything after it, such as a charset,
        // does not match.
        EXPECT_NE(reply.head.find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos) << reply.head;
    }
}

TEST_F(LessonFolder, RoutesComeBeforeFiles) {
    // The route is added while the server is already running and must win over the file of the
    // same path.
    server.SetRoute("/Lesson1/Lesson1.htm", lessonserver::Reply{200, {}, "<Success/>", "", 0});
    EXPECT_EQ(Get(server.Port(), "/Lesson1/Lesson1.htm").body, "<Success/>");
    // Routes match by exact case, unlike files: the upper-case path misses the route and gets the
    // page from the folder, recognised by the address filled in.
    EXPECT_NE(Get(server.Port(), "/LESSON1/LESSON1.HTM").body.find(Address()), std::string::npos);
}

TEST(LessonServerFolder, RefusesWhatIsNotAFolder) {
    testsupport::TempFolder dir;
    WriteWholeFile(dir.file("file.htm"), kPage);
    lessonserver::LessonServer server;
    EXPECT_FALSE(server.ServeFolder(dir.file("missing")));
    EXPECT_FALSE(server.ServeFolder(dir.file("file.htm")));
    // The root of the file system is a folder, yet it is refused: with it, every path on the
    // machine would lie inside.
    EXPECT_FALSE(server.ServeFolder("/"));
}

TEST(LessonServerFolder, TwoServersAtOnceOnFreePorts) {
    testsupport::TempFolder dir;
    lessonserver::LessonServer first, second;
    // The pairs hold pointers, so the loop sets up first and second themselves: first serves
    // folder a, second folder b.
    for (auto [server, name] : {std::pair{&first, "a"}, std::pair{&second, "b"}}) {
        fs::create_directories(dir.file(name));
        WriteWholeFile(dir.file(std::string(name) + "/Default_enUS.htm"), std::string(name) + " @LESSON_SERVER@");
        ASSERT_TRUE(server->ServeFolder(dir.file(name)));
        server->SetParallel(true);
        ASSERT_TRUE(server->Start());
    }
    ASSERT_GT(first.Port(), 0);
    ASSERT_GT(second.Port(), 0);
    // No port was asked for, so each server must have found one of its own.
    ASSERT_NE(first.Port(), second.Port());
    // A connection that says nothing (as a browser's spare one) holds neither server up.
    const int idle = Connect(first.Port());
    ASSERT_GE(idle, 0);
    // The letter shows which folder answered and the port which server filled in the token, so a
    // mix-up of either fails.
    EXPECT_EQ(Get(first.Port(), "/default_enus.htm").body, "a 127.0.0.1:" + std::to_string(first.Port()));
    EXPECT_EQ(Get(second.Port(), "/DEFAULT_ENUS.HTM").body, "b 127.0.0.1:" + std::to_string(second.Port()));
    ::close(idle);
    first.Stop();
    EXPECT_EQ(Get(second.Port(), "/Default_enUS.htm").status, 200);
}

}  // namespace
