// The lesson server against clients that break the rules: heads it cannot
// read, lengths past its bounds, senders that stall, floods of large bodies and
// of idle connections. It answers each with a status and stays up, within
// bounded memory and threads (read from /proc for the built program).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcStatus.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WaitCeiling.h"
#include "tests/support/platform_TempFolder.h"
#include "tools/lesson-server/LessonServer.h"
#include "tools/lesson-server/RequestHead.h"

// Sends malformed, oversized and stalled requests over raw sockets and checks the status that
// comes back, that later requests are still answered, and what the server holds meanwhile. The
// head parser is tested first on plain strings, without a connection. HostileClient then runs a
// server inside the test process, with limits tightened before it starts. LessonServerProgram
// spawns the built program instead, so that its memory and thread figures are not mixed with the
// test's own. There the port is the first line of the child's output and the request lines follow,
// so ReadLine calls must keep to that order.
extern char** environ;

namespace {

using testsupport::Connect;
using testsupport::Exchange;
using testsupport::Get;
using testsupport::RawReply;

// The length is free text and is not checked against the body, so a test can announce something
// that is no number, or more than it sends: Post("100", "only ten b") promises 100 bytes and
// delivers 10.
std::string Post(const std::string& length, const std::string& body = "") {
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + length + "\r\n\r\n" + body;
}

// A chunked body of 64 KiB in chunks of 4 KiB.
const std::string kChunks = [] {
    std::string chunks;
    // Chunk sizes are hexadecimal: 1000 is 4096 bytes, and 16 of them make 65536.
    for (int i = 0; i < 16; ++i) chunks += "1000\r\n" + std::string(4096, 'c') + "\r\n";
    // A chunk of size zero ends the body.
    return chunks + "0\r\n\r\n";
}();

// Status 0 means that the head was accepted; a refused head reports a body of 0 bytes whatever
// length it named.
TEST(RequestHead, ReadsLengthsStrictly) {
    // The bound is inclusive: 1000 is accepted and 1001 gets 413.
    constexpr std::size_t kMaxBodyBytes = 1000;
    const struct {
        const char* what;
        std::string head;
        int status;
        std::size_t bodyBytes;
    } cases[] = {
        {"no body", "GET /a?b=1 HTTP/1.1\r\nHost: h", 0, 0},
        {"a length", "POST /a HTTP/1.1\r\nContent-Length: 12", 0, 12},
        {"blanks around it, name in any case", "POST /a HTTP/1.1\r\ncontent-LENGTH: \t 7 \t", 0, 7},
        {"lines ending in LF alone", "POST /a HTTP/1.1\nContent-Length: 3\nHost: h", 0, 3},
        {"the bound itself", "POST /a HTTP/1.1\r\nContent-Length: 1000", 0, 1000},
        {"the same length twice", "POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5", 0, 5},
        {"one past the bound", "POST /a HTTP/1.1\r\nContent-Length: 1001", 413, 0},
        {"past every integer", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999", 413, 0},
        {"leading zeros", "POST /a HTTP/1.1\r\nContent-Length: 000000000000000000000000009", 0, 9},
        {"letters after digits", "POST /a HTTP/1.1\r\nContent-Length: 12x", 400, 0},
        {"letters after a huge number", "POST /a HTTP/1.1\r\nContent-Length: 99999999999999999999x", 400, 0},
        {"negative", "POST /a HTTP/1.1\r\nContent-Length: -1", 400, 0},
        {"hexadecimal", "POST /a HTTP/1.1\r\nContent-Length: 0x10", 400, 0},
        {"empty", "POST /a HTTP/1.1\r\nContent-Length:", 400, 0},
        {"two lengths that differ", "POST /a HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6", 400, 0},
        {"a chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked", 411, 0},
        {"chunked beside a length", "POST /a HTTP/1.1\r\nContent-Length: 5\r\ntransfer-encoding: chunked", 411, 0},
        {"another coding", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip", 411, 0},
        {"no target", "GET", 400, 0},
        {"no method", " /a HTTP/1.1", 400, 0},
        {"empty head", "", 400, 0},
    };
    for (const auto& c : cases) {
        // Form is judged before size. 99999999999999999999 does not fit in 64 bits but is a
        // well-formed number, so it gets 413, while the same digits followed by x get 400. Leading
        // zeros do not count towards the size, so a long run of them before a 9 is still 9. Any
        // Transfer-Encoding gets 411, even beside a valid length.
        const lessonserver::RequestHead head = lessonserver::ParseRequestHead(c.head, kMaxBodyBytes);
        EXPECT_EQ(head.status, c.status) << c.what;
        EXPECT_EQ(head.bodyBytes, c.bodyBytes) << c.what;
    }
    // A line without a colon is skipped and does not spoil the head. Header names are stored in
    // lower case, values lose the blanks around them but keep those inside, and the target keeps
    // its query.
    const lessonserver::RequestHead head =
        lessonserver::ParseRequestHead("POST /a?b HTTP/1.1\r\nX-Name:  v 1\r\nbad line\r\n", kMaxBodyBytes);
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/a?b");
    EXPECT_EQ(head.headers.size(), 1u);
    EXPECT_EQ(head.headers.at("x-name"), "v 1");
}

// headBytes leaves out the line end of the last head line, and bodyStart is the first byte after
// the empty line. In the first case the request line takes 14 + 2 bytes and "Host: h" 7, so the
// head is 23 bytes; two line ends later the body starts at 27.
TEST(RequestHead, EndsAtTheFirstEmptyLineOfEitherLineEnd) {
    const struct {
        const char* what;
        std::string bytes;
        std::size_t headBytes, bodyStart;
    } cases[] = {
        {"CR LF", "GET / HTTP/1.1\r\nHost: h\r\n\r\nbody", 23, 27},
        {"LF", "GET / HTTP/1.0\n\nbody", 14, 16},
        {"LF, then CR LF", "GET / HTTP/1.0\nHost: h\n\r\nbody", 22, 25},
        {"CR LF, then LF", "GET / HTTP/1.0\r\n\nbody", 14, 17},
        {"the first empty line counts", "GET / HTTP/1.0\n\nX: y\r\n\r\n", 14, 16},
        {"no empty line yet", "GET / HTTP/1.1\r\nHost: h\r\n\r", std::string::npos, std::string::npos},
        {"a lone CR is no line end", "GET / HTTP/1.1\r\r\n", std::string::npos, std::string::npos},
    };
    for (const auto& c : cases) {
        // Both fields are npos as long as the empty line is incomplete, as after "\r\n\r", where
        // the final LF is still to come.
        const lessonserver::HeadEnd end = lessonserver::FindHeadEnd(c.bytes);
        EXPECT_EQ(end.headBytes, c.headBytes) << c.what;
        EXPECT_EQ(end.bodyStart, c.bodyStart) << c.what;
    }
}

class HostileClient : public ::testing::Test {
protected:
    // Limits and routes are put in place before the server starts. Paths other than /a have no
    // reply of their own and get 404, unless a test also serves a folder.
    void Start(const lessonserver::Limits& limits) {
        server.SetLimits(limits);
        server.SetParallel(true);
        server.SetRoute("/a", lessonserver::Reply{200, {}, "fine", "", 0});
        ASSERT_TRUE(server.Start());
    }
    // GoogleTest builds a new fixture object for each test, so limits and recorded requests do not
    // carry over.
    lessonserver::LessonServer server;
};

TEST_F(HostileClient, EachBrokenRequestGetsItsStatusAndTheServerStaysUp) {
    lessonserver::Limits limits;
    limits.headBytes = 1024;
    // The bound that the 4097-byte post passes by a single byte.
    limits.bodyBytes = 4096;
    limits.requestMs = 300;  // only how soon a stalled sender is dropped
    Start(limits);
    // The 3000 bytes announced beside the chunked body lie within the 4096 bound, so the 411 there
    // can only come from the Transfer-Encoding.
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"length past every integer", Post("99999999999999999999"), 413},
        {"length past the bound", Post("4097", std::string(4097, 'x')), 413},
        {"malformed length", Post("12x", "twelve bytes"), 400},
        {"head past its bound", "GET /a HTTP/1.1\r\nX: " + std::string(2000, 'h'), 431},
        {"head that stalls", "GET /a HTTP/1.1\r\nHost: 1", 408},
        {"body that stalls", Post("100", "only ten b"), 408},
        // The status arrives whole although the client sends on after it.
        {"a chunked body", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + kChunks, 411},
        {"chunked beside a length",
         "POST /a HTTP/1.1\r\nContent-Length: 3000\r\nTransfer-Encoding: chunked\r\n\r\n" + kChunks, 411},
        {"a whole request after them", "GET /a HTTP/1.1\r\n\r\n", 200},
        {"a head of bare line feeds", "GET /a HTTP/1.0\n\n", 200},
    };
    // The requests go one after another to the same server, so each answer also shows that it
    // survived the request before.
    for (const auto& c : cases) EXPECT_EQ(Exchange(server.Port(), c.request).status, c.status) << c.what;
    // Only the whole ones were recorded.
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[0].target, "/a");
    EXPECT_EQ(server.Requests()[1].target, "/a");
    // The raw request keeps the bytes as they were sent; the bare line feeds are not turned into
    // CR LF.
    EXPECT_EQ(server.Requests()[1].raw, "GET /a HTTP/1.0\n\n");
}

// A client that asks for target and then reads nothing: once the kernel's
// buffers are full, the reply can go no further.
int StalledReader(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer, set before connecting, so that little of the reply can pile up on
    // the client's side.
    const int receiveBytes = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // Callers must check for -1; otherwise they own the descriptor and close it.
        return -1;
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

// A client that announces a body and sends one byte of it.
int StalledUpload(int port) {
    const int fd = Connect(port);
    // Leaves the server waiting for the other 99999 bytes.
    const std::string request = Post("100000", "x");
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the test process.
    if (fd >= 0) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

// A file far larger than what the kernel buffers of a connection take.
constexpr std::size_t kLargeFileBytes = 16u << 20;
void WriteLargeFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1u << 20, 'v');
    // The size is a whole number of blocks, 16 of 1 MiB, so the file comes out at exactly
    // kLargeFileBytes. It is closed on return, before anyone asks for it.
    for (std::size_t written = 0; written < kLargeFileBytes; written += block.size()) out << block;
}

TEST_F(HostileClient, AReplyReadTooSlowlyIsCutOff) {
    testsupport::TempFolder folder;
    WriteLargeFile(folder.file("large.owv"));
    ASSERT_TRUE(server.ServeFolder(folder.path()));
    lessonserver::Limits limits;
    limits.requestMs = 200;
    // At this rate the 16 MiB file takes one second. The reader below takes at most 4096 bytes 20
    // times a second, 81920 in all, and would need about 205 seconds.
    limits.sendBytesPerSec = 16u << 20;
    Start(limits);
    const int fd = StalledReader(server.Port(), "/large.owv");
    ASSERT_GE(fd, 0);
    // Reads on, 4 KiB every 50 ms (under 100 KiB a second), until the server closes.
    std::size_t receivedBytes = 0;
    bool closed = false;
    // Ends the loop if the server does not close, so that the test fails instead of hanging.
    const auto ceiling = std::chrono::steady_clock::now() + testsupport::WaitCeiling();
    char buffer[4096];
    while (!closed && std::chrono::steady_clock::now() < ceiling) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) receivedBytes += static_cast<std::size_t>(n);
        // 0 is an orderly close and -1 an error such as a reset; a cut-off may show up as either.
        closed = n <= 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
    EXPECT_TRUE(closed) << "the slow reader was not cut off";
    // A close also follows a complete reply, so only the missing bytes prove that the reply was
    // cut short.
    EXPECT_LT(receivedBytes, kLargeFileBytes) << "the reply came whole";
    EXPECT_EQ(Exchange(server.Port(), "GET /a HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(HostileClient, KeepsTheLatestRequestsWithinItsBound) {
    lessonserver::Limits limits;
    // A request is held both raw and as its body: 64 bytes of head and 3000 of body, plus the body
    // again, make 6064. Three come to 18192, four to 24256.
    limits.recordBytes = 20000;  // three of the requests below, not four
    Start(limits);
    // No route matches /upload, hence the 404, but the request is read whole and recorded all the
    // same.
    for (char c = 'a'; c <= 'e'; ++c) EXPECT_EQ(Exchange(server.Port(), Post("3000", std::string(3000, c))).status, 404);
    // Waits for five although only three are kept, so the count must include requests already
    // dropped from the record.
    EXPECT_TRUE(server.WaitForRequests(5, std::chrono::seconds(60)));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The oldest go first: 'a' and 'b' are gone, and the rest stay in order of arrival.
    EXPECT_EQ(requests[0].body, std::string(3000, 'c'));
    EXPECT_EQ(requests[2].body, std::string(3000, 'e'));
    EXPECT_EQ(requests[2].raw, Post("3000", std::string(3000, 'e')));
}

// The built kelo-lesson-server, serving a folder with one page.
class LessonServerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(folder.file("page.htm")) << "a page";
        int out[2];
        // Both pipe ends close in the child on exec; only the copy made as its descriptor 1 stays
        // open there.
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // argv wants writable strings, so both are kept in locals that outlive the spawn call.
        std::string program = testsupport::ProgramPath("kelo-lesson-server"), root = folder.path();
        char* argv[] = {program.data(), root.data(), nullptr};
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The write end is already closed here, so reading ends once the child has gone. Stored
        // before the spawn is checked, so that TearDown closes it in either case.
        output = out[0];
        ASSERT_EQ(spawned, 0);
        // The program prints its port first. If no line comes, stoi throws on the empty string and
        // the test fails here.
        port = std::stoi(ReadLine());
    }
    void TearDown() override {
        // pid is -1 until a child is spawned, and kill with -1 would signal every process the user
        // may signal.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A process killed by SIGTERM does not count as exited, so the program has to handle
            // the signal and return 0 by itself.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the server ended badly: " << status;
        }
        if (output >= 0) ::close(output);
    }
    // The server's next line of output ("" when none comes in a minute).
    std::string ReadLine() {
        // One read may bring half a line or several, so whatever follows the first line end stays
        // in pending for the next call.
        for (;;) {
            const std::size_t end = pending.find('\n');
            if (end != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            pollfd readable{output, POLLIN, 0};
            char buffer[4096];
            if (::poll(&readable, 1, 60000) <= 0) return "";
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            // 0 means that the child has closed its output; a partial line left in pending is not
            // returned.
            if (n <= 0) return "";
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // A figure of the server's /proc/<pid>/status (kB, or a count).
    long Status(const std::string& name) const { return testsupport::ProcStatusValue(name, pid); }

    testsupport::TempFolder folder;
    pid_t pid = -1;
    int output = -1;
    int port = 0;
    std::string pending;
};

constexpr long kBoundKb = 96 * 1024;  // far above the server's own needs, far below what it was sent

TEST_F(LessonServerProgram, AHugeLengthIsRefusedAndTheServerAnswersOn) {
    EXPECT_EQ(Exchange(port, Post("99999999999999999999")).status, 413);
    EXPECT_EQ(Exchange(port, Post("12x")).status, 400);
    EXPECT_EQ(Get(port, "/page.htm").body, "a page");
    // This is the first line after the port, so the two refused requests printed nothing.
    EXPECT_EQ(ReadLine(), "GET /page.htm");  // each request is printed as it comes
}

TEST_F(LessonServerProgram, LargeBodiesAtOnceLeaveMemoryBounded) {
    constexpr int kPosts = 20;
    // Twenty bodies of 8 MiB are 160 MiB, well over the 96 MiB bound, so the server cannot hold
    // them all at once and pass.
    const std::string post = Post(std::to_string(8u << 20), std::string(8u << 20, 'p'));
    std::vector<int> statuses(kPosts);
    std::vector<std::thread> clients;
    // Each thread writes only its own element of a vector that is already full size, so no lock is
    // needed; i is captured by value because the loop goes on changing it.
    for (int i = 0; i < kPosts; ++i) clients.emplace_back([&, i] { statuses[i] = Exchange(port, post).status; });
    for (std::thread& client : clients) client.join();
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(statuses[i], 404) << "post " << i;
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(ReadLine(), "POST /upload");
    // The peak and not the current figure, since the memory may have been given back by now.
    const long peakKb = Status("VmHWM");
    // A reading of 0 or less would slip under the upper bound without showing anything.
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, kBoundKb) << "the server's peak resident memory";
    EXPECT_EQ(Get(port, "/page.htm").status, 200);
}

TEST_F(LessonServerProgram, SlowClientsHoldNeitherTheAnswersNorMemory) {
    WriteLargeFile(folder.file("large.owv"));
    constexpr int kSlowClients = 8;
    std::vector<int> slow;
    for (int i = 0; i < kSlowClients; ++i) {
        slow.push_back(StalledReader(port, "/large.owv"));
        ASSERT_GE(slow.back(), 0);
    }
    // Waiting for these lines makes sure that the server has taken up all eight downloads before
    // the uploads join them.
    for (int i = 0; i < kSlowClients; ++i) EXPECT_EQ(ReadLine(), "GET /large.owv");
    for (int i = 0; i < kSlowClients; ++i) {
        slow.push_back(StalledUpload(port));
        ASSERT_GE(slow.back(), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    const RawReply page = Exchange(port, "GET /page.htm HTTP/1.1\r\n\r\n",
                                   static_cast<int>(testsupport::Scaled(std::chrono::seconds(10)).count()));
    const auto waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(page.body, "a page") << "no answer while slow clients were connected";
    RecordProperty("page_wait_ms", static_cast<int>(waitedMs));
    std::printf("the page came after %lld ms, %d slow clients connected\n", static_cast<long long>(waitedMs),
                2 * kSlowClients);
    // Read while all 16 slow clients are still connected. Eight replies of 16 MiB held whole would
    // be 128 MiB, above the bound.
    const long residentKb = Status("VmRSS");
    EXPECT_GT(residentKb, 0);
    EXPECT_LT(residentKb, kBoundKb) << "the replies are held in memory";
    std::printf("resident: %ld kB\n", residentKb);
    for (const int fd : slow) ::close(fd);
}

TEST_F(LessonServerProgram, IdleConnectionsHoldNeitherThreadsNorTheServer) {
    std::vector<int> idle;
    for (int i = 0; i < 300; ++i) {
        const int fd = Connect(port);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    EXPECT_EQ(Get(port, "/page.htm").body, "a page");
    const long threads = Status("Threads");
    EXPECT_GT(threads, 0);
    // A thread per connection would put this above 300. The bound takes the worker count from the
    // default Limits.
    EXPECT_LE(threads, 2 + static_cast<long>(lessonserver::Limits().workers)) << "main, server and its workers";
    EXPECT_LT(Status("VmRSS"), kBoundKb);
    // Closed only now, because the figures above count only while the connections are open.
    for (const int fd : idle) ::close(fd);
}

}  // namespace
