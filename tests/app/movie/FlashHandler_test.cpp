#include "app/movie/FlashHandler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/movie/FlashXmlParser.h"
#include "app/movie/MessageFramer.h"
#include "app/movie/OpeningPeers.h"
#include "audio/ErrorReport.h"
#include "platform/LoopbackSocket.h"
#include "platform/Settings.h"
#include "tests/app/movie/RecordingSink.h"
#include "tests/support/MovieTestClient.h"
#include "tests/support/ProcStatus.h"
#include "tests/support/WaitCeiling.h"

namespace {

constexpr int kReplyMs = 5000;
// How long a test waits to see that nothing arrives.
constexpr int kQuietMs = 300;

// Start ports of this test process: spread by process id, so parallel test
// processes mostly search different ranges (the search moves on from taken ports).
FlashPortOptions TestPorts() {
    const int slot = static_cast<int>(getpid() % 1000);
    FlashPortOptions ports;
    ports.socketPort = 20000 + slot * 8;
    ports.socketPortAllow = 30000 + slot * 8;
    ports.socketPortWeb = 52000 + slot * 8;
    return ports;
}

// True when nothing holds 127.0.0.1:port now.
bool PortIsFree(int port) {
    int error = 0;
    const int fd = platform::CreateTcpSocket(&error);
    const bool free = fd >= 0 && platform::BindLoopback(fd, static_cast<std::uint16_t>(port)) == 0 &&
                      platform::ListenSocket(fd, 1) == 0;
    platform::CloseSocket(fd);
    return free;
}

std::string FiveSentences(const char* third = "c.owv") {
    std::string xml = "<FlashGame Action=\"PRELOAD\"><Sentences>";
    const char* files[] = {"a.owv", "b.owv", third, "d.owv", "e.owv"};
    for (int i = 0; i < 5; ++i) {
        xml += "<Sentence Index=\"" + std::to_string(i) + "\" OWVUrl=\"http://127.0.0.1/" + files[i] +
               "\">text</Sentence>";
    }
    return xml + "</Sentences></FlashGame>";
}

class FlashHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { Start(TestPorts()); }
    void TearDown() override {
        client.Close();
        bridge.reset();
    }

    void Start(const FlashPortOptions& ports) {
        client.Close();
        bridge.reset();  // joins the threads: no call of the old bridge comes later
        sink.Forget();
        bridge = std::make_unique<CFlashHandler>(ports);
        bridge->SetCommandSink(&sink);
        bridge->SetFlashSender(&sender);
        bridge->SetServer("http://127.0.0.1:8080/lessons");
        bridge->SetAutoRec(true);
        ASSERT_TRUE(bridge->OnSocketProc());
        ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(bridge->GetSocketPort()))) << client.LastError();
        // Connected once the bridge answers: the policy request on the movie port.
        ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
        ASSERT_TRUE(client.ReadReply(kReplyMs).has_value());
    }

    // Sends a message and waits until the sink saw `calls` calls in all.
    std::vector<std::string> Run(const std::string& message, std::size_t calls, int timeoutMs = 5000) {
        EXPECT_TRUE(client.SendMessage(message));
        return sink.WaitFor(calls, timeoutMs);
    }

    // Starts the log at debug level into a file of its own; StopLog returns its text.
    void StartLog() {
        ASSERT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, kLogKey, "vessadbug", 5));
        const char* dir = std::getenv("KELO_SETTINGS_DIR");
        const std::string log =
            std::string(dir ? dir : "/tmp") + "/movie-peer-" + std::to_string(getpid()) + ".log";
        ASSERT_EQ(CErrorReport::LogStart(kLogKey, "vessadbug", log.c_str(), false), 1);
    }
    std::string StopLog() {
        const std::string path = CErrorReport::GetLogFilePath().str();
        CErrorReport::LogStop();
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kLogKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            RegDeleteValue(key, "vessadbug");
            RegCloseKey(key);
        }
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(path.c_str());
        return text.str();
    }
    // Lets the movie server accept another connection.
    void DisconnectMovie() {
        client.Close();
        ASSERT_EQ(sink.WaitFor(1), std::vector<std::string>{"OnDisconnected"});
        sink.Forget();
    }

    static constexpr char kLogKey[] = "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion";
    // Short, so that the test of a movie that stops reading ends soon; no
    // other test fills a socket's buffers.
    static constexpr int kStallLimitMs = 2000;

    RecordingSink sink;
    CFlashSender sender{kStallLimitMs};
    std::unique_ptr<CFlashHandler> bridge;
    MovieTestClient client;
};

TEST_F(FlashHandlerTest, QueuesMessagesAsTheyAreFramedOnTheSocket) {
    const std::string a = MovieAction("UPLOAD_TEST_SCORE", "Id=\"a\"");
    const std::string b = MovieAction("UPLOAD_TEST_SCORE", "Id=\"b\"");
    const std::string c = MovieAction("UPLOAD_TEST_SCORE", "Id=\"c\"");
    // Two messages and the start of a third, an empty message, the third's end
    // over two more blocks.
    ASSERT_TRUE(client.SendRaw(a + '\0' + b + '\0' + c.substr(0, 10)));
    EXPECT_EQ(sink.WaitFor(2).size(), 2u);
    ASSERT_TRUE(client.SendRaw(c.substr(10, 10)));
    ASSERT_TRUE(client.SendRaw(c.substr(20) + '\0' + '\0'));
    const auto calls = sink.WaitFor(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"UploadTestScore " + a, "UploadTestScore " + b,
                                               "UploadTestScore " + c}));
}

TEST_F(FlashHandlerTest, DropsAMessageOverOneMebibyteAndServesTheNext) {
    const std::string tooLong =
        MovieAction("UPLOAD_TEST_SCORE", std::string(kelo::movie::kMaxMessageBytes, 'x').c_str());
    ASSERT_TRUE(client.SendRaw(tooLong + '\0'));
    const auto calls = Run(MovieAction("STOPREC"), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"StopAutoRecord"});
}

TEST_F(FlashHandlerTest, AFullQueueStopsTheReaderUntilTheWorkerMakesRoom) {
    bridge->Suspend();
    // 20 MiB of messages that run nothing, then one that does.
    const std::string filler = MovieAction("NOTHING", std::string(64 * 1024, 'p').c_str()) + '\0';
    constexpr int kFillers = 320;
    std::thread movie([&] {
        for (int i = 0; i < kFillers; ++i) client.SendRaw(filler);
        client.SendMessage(MovieAction("STOPREC"));
    });
    // The queue grows to its bound and stays there (the sender blocks meanwhile).
    std::size_t queued = 0;
    for (int i = 0; i < 500; ++i) {
        queued = bridge->Queue().SizeBytes();
        if (queued >= kMaxQueueBytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    queued = bridge->Queue().SizeBytes();
    EXPECT_GE(queued, kMaxQueueBytes);
    EXPECT_LE(queued, kMaxQueueBytes + filler.size() + 4096);
    bridge->Resume();
    // Nothing was lost: the last message runs after all the others.
    EXPECT_EQ(sink.WaitFor(1, 20000), std::vector<std::string>{"StopAutoRecord"});
    movie.join();
}

TEST_F(FlashHandlerTest, PolicyNamesTheServerHostAndTheMoviesPortsOnBothPorts) {
    ASSERT_GT(bridge->GetSocketPortWeb(), 0);
    const std::string expected = "<cross-domain-policy><allow-access-from domain =\"127.0.0.1\" to-ports =\"" +
                                 std::to_string(bridge->GetSocketPort()) + "," +
                                 std::to_string(bridge->GetSocketPortWeb()) + "\"/></cross-domain-policy>";
    const auto onPolicyPort =
        MovieTestClient::RequestPolicy(static_cast<std::uint16_t>(bridge->GetSocketPortAllow()), kReplyMs);
    ASSERT_TRUE(onPolicyPort.has_value());
    EXPECT_EQ(*onPolicyPort, expected);
    EXPECT_EQ(onPolicyPort->find('*'), std::string::npos);
    // Marked once the send returned, which may be just after the client read it.
    for (int i = 0; i < 100 && !bridge->GetPolicySent(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(bridge->GetPolicySent());
    ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
    EXPECT_EQ(client.ReadReply(kReplyMs), expected);

    // A host with characters that would change the policy text is not used.
    bridge->SetServer("http://evil\"/><allow-access-from domain=\"*");
    EXPECT_EQ(bridge->PolicyText().Find('*'), -1);
}

// The foreign peer: a child that drops to uid 65534, connects once, asks for
// the policy and reports (exit status 0) that it got no answer. Plain system
// calls only: the parent has threads.
int ForeignPeerAttempt(int port) {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
    static const char request[] = "<policy-file-request/>";
    if (send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) return 0;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kReplyMs) <= 0) return 4;  // neither answered nor closed
    char reply[256];
    return recv(fd, reply, sizeof reply, 0) > 0 ? 5 : 0;
}

TEST_F(FlashHandlerTest, AnotherUsersPeerIsClosedUnansweredAndLogged) {
    if (getuid() != 0) GTEST_SKIP() << "a foreign-uid peer needs root to drop to uid 65534";
    StartLog();
    DisconnectMovie();
    for (const int port : {bridge->GetSocketPort(), bridge->GetSocketPortAllow()}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(ForeignPeerAttempt(port));
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "port " << port;
    }
    const std::string text = StopLog();
    EXPECT_NE(text.find("refused a movie connection from [127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("refused a policy connection from [127.0.0.1:"), std::string::npos);
    EXPECT_NE(text.find("(uid 65534): another user's socket"), std::string::npos);

    // The movie of our own user is still served.
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(bridge->GetSocketPort())));
    ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
    EXPECT_TRUE(client.ReadReply(kReplyMs).has_value());
}

// What a web page can make the user's browser send to a local port.
std::string BrowserPost(int port, const std::string& body) {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nOrigin: http://evil.example\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string WebSocketOpening(int port) {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nOrigin: http://evil.example\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

TEST_F(FlashHandlerTest, ABrowsersRequestIsClosedUnansweredOnEveryPort) {
    using namespace std::string_literals;
    StartLog();
    DisconnectMovie();
    struct Port {
        const char* server;
        int port;
        std::string body;  // a command the port would obey
    };
    const Port ports[] = {
        {"movie", bridge->GetSocketPort(), "\0CLOSEAPP\0"s + MovieAction("STARTREC") + '\0'},
        {"policy", bridge->GetSocketPortAllow(), "<policy-file-request/>\0"s},
        {"web", bridge->GetSocketPortWeb(), "\nSELECT_TEACHER evil\n"},
    };
    for (const Port& p : ports) {
        for (const std::string& request : {BrowserPost(p.port, p.body), WebSocketOpening(p.port)}) {
            MovieTestClient browser;
            ASSERT_TRUE(browser.Connect(static_cast<std::uint16_t>(p.port))) << p.server;
            ASSERT_TRUE(browser.SendRaw(request));
            EXPECT_TRUE(browser.WaitClosedSilently(kReplyMs)) << p.server;
        }
    }
    // The movie and the page of the same run are served, and nothing of the
    // browser's ran before them (a queued CLOSEAPP would have ended the worker).
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(bridge->GetSocketPort())));
    ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
    EXPECT_TRUE(client.ReadReply(kReplyMs).has_value());
    EXPECT_EQ(Run(MovieAction("STOPREC"), 1), std::vector<std::string>{"StopAutoRecord"});
    MovieTestClient page;
    ASSERT_TRUE(page.Connect(static_cast<std::uint16_t>(bridge->GetSocketPortWeb())));
    ASSERT_TRUE(page.SendRaw("SELECT_TEACHER 17\n"));
    EXPECT_EQ(sink.WaitFor(2), (std::vector<std::string>{"StopAutoRecord", "SelectTeacher 17"}));

    const std::string text = StopLog();
    for (const Port& p : ports) {
        const std::string line = std::string("refused a ") + p.server + " connection from [127.0.0.1:";
        std::size_t count = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            if (text.find("it speaks HTTP (request line)", at) < text.find('\n', at)) ++count;
        }
        EXPECT_EQ(count, 2u) << p.server << "\n" << text;
    }
}

// Only a connection's opening tells a browser: lines of a lesson's text that look like HTTP
// headers later on are the movie's own, and the movie stays connected.
TEST_F(FlashHandlerTest, HeaderLinesInALessonTextKeepTheMovieConnected) {
    const std::string words = "<FlashGame Action=\"UPLOAD_TEST_SCORE\"><Doc>word list\nOrigin: Latin\r\n"
                              "Host: a family</Doc></FlashGame>";
    ASSERT_TRUE(client.SendMessage(words));
    EXPECT_EQ(Run(MovieAction("STOPREC"), 2), (std::vector<std::string>{"UploadTestScore " + words, "StopAutoRecord"}));
    ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
    EXPECT_TRUE(client.ReadReply(kReplyMs).has_value()) << "still the movie";
    EXPECT_EQ(sink.Calls().size(), 2u) << "no disconnection";
}

// The one movie connection is not held by a peer whose opening is no movie message: the
// connection is closed unanswered, and the movie that waits behind it is served. A peer that
// opens with anything but '<' is closed at once; one that sends nothing, or a first message that
// never ends, once the opening deadline has passed.
TEST_F(FlashHandlerTest, APeerThatOpensWithNoMovieMessageIsClosedAndTheMovieServed) {
    using namespace std::string_literals;
    const int ceilingMs = static_cast<int>(testsupport::WaitCeiling().count());
    const std::string clientHello = "\x16\x03\x01\x00\xc8\x01\x00\x00\xc4\x03\x03"s + std::string(32, '\x5a');
    struct Peer {
        const char* what;
        std::string opening;
    };
    const auto serveBehind = [&](const std::vector<Peer>& peers) {
        DisconnectMovie();
        for (const Peer& p : peers) {
            MovieTestClient peer;
            ASSERT_TRUE(peer.Connect(static_cast<std::uint16_t>(bridge->GetSocketPort()))) << p.what;
            if (!p.opening.empty()) {
                ASSERT_TRUE(peer.SendRaw(p.opening)) << p.what;
            }
            ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(bridge->GetSocketPort()))) << p.what;
            ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
            EXPECT_TRUE(client.ReadReply(ceilingMs).has_value()) << p.what;
            EXPECT_TRUE(peer.WaitClosedSilently(ceilingMs)) << p.what;
            DisconnectMovie();
        }
    };
    // A deadline that no wait of this test reaches: only the opening's first byte can close these.
    FlashPortOptions ports = TestPorts();
    ports.movieOpeningMs = 10 * ceilingMs;
    Start(ports);
    serveBehind({{"a TLS ClientHello", clientHello}, {"a stray line", "hello\n"}});
    // A short deadline: the peers that never complete an opening are let go.
    ports.movieOpeningMs = 1000;
    Start(ports);
    serveBehind({{"a peer that sends nothing", ""},
                 {"a bare GET", "GET"},
                 {"a first message that never ends", MovieAction("STARTREC")}});
    EXPECT_TRUE(sink.Calls().empty()) << "nothing of the peers ran: " << sink.Calls().front();
}

// More silent peers than the movie server reads at once: each one more lets the one that has
// waited longest go, so a movie that connects after them all is still served; once it is, the
// peers still waiting are let go too. All of them are closed unanswered.
TEST_F(FlashHandlerTest, MoreSilentPeersThanTheServerReadsLetTheOldestGo) {
    const int ceilingMs = static_cast<int>(testsupport::WaitCeiling().count());
    FlashPortOptions ports = TestPorts();
    ports.movieOpeningMs = 10 * ceilingMs;  // no deadline closes them here
    Start(ports);
    DisconnectMovie();
    constexpr std::size_t kMore = 4;
    std::vector<std::unique_ptr<MovieTestClient>> peers;
    for (std::size_t i = 0; i < kelo::movie::OpeningPeers::kMaxPeers + kMore; ++i) {
        peers.push_back(std::make_unique<MovieTestClient>());
        ASSERT_TRUE(peers.back()->Connect(static_cast<std::uint16_t>(bridge->GetSocketPort()))) << i;
        ASSERT_TRUE(peers.back()->SendRaw("<")) << i;
    }
    for (std::size_t i = 0; i < kMore; ++i) EXPECT_TRUE(peers[i]->WaitClosedSilently(ceilingMs)) << i;
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(bridge->GetSocketPort()))) << client.LastError();
    ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
    EXPECT_TRUE(client.ReadReply(ceilingMs).has_value()) << "the movie behind the silent peers";
    for (std::size_t i = kMore; i < peers.size(); ++i) EXPECT_TRUE(peers[i]->WaitClosedSilently(ceilingMs)) << i;
    EXPECT_TRUE(sink.Calls().empty());
}

TEST_F(FlashHandlerTest, PortSearchSkipsTakenAndRefusedPorts) {
    FlashPortOptions ports = TestPorts();
    // A taken movie port: the next one.
    int error = 0;
    const int holder = platform::CreateTcpSocket(&error);
    ASSERT_EQ(platform::BindLoopback(holder, static_cast<std::uint16_t>(ports.socketPort + 4)), 0);
    ASSERT_EQ(platform::ListenSocket(holder, 1), 0);
    ports.socketPort += 4;
    // Policy ports below 1024 refused (EACCES), as for a user without privileges.
    ports.socketPortAllow = 300;
    ports.bind = [](int fd, std::uint16_t port, int server) {
        if (server == 1 && port < 1024) return EACCES;
        return platform::BindLoopback(fd, port);
    };
    const bool policyPortFree = PortIsFree(1324);
    Start(ports);
    EXPECT_EQ(bridge->GetSocketPort(), ports.socketPort + 1);
    if (policyPortFree) {
        EXPECT_EQ(bridge->GetSocketPortAllow(), 1324);
    }
    EXPECT_GE(bridge->GetSocketPortAllow(), 1324);
    EXPECT_TRUE(MovieTestClient::RequestPolicy(static_cast<std::uint16_t>(bridge->GetSocketPortAllow()), kReplyMs));
    platform::CloseSocket(holder);
}

TEST_F(FlashHandlerTest, EveryWebPortTakenLeavesABridgeWithoutWebCommands) {
    FlashPortOptions ports = TestPorts();
    ports.bind = [](int fd, std::uint16_t port, int server) {
        return server == 2 ? EADDRINUSE : platform::BindLoopback(fd, port);
    };
    Start(ports);
    EXPECT_EQ(bridge->GetSocketPortWeb(), -1);
    EXPECT_TRUE(bridge->GetSocketProc());
    EXPECT_EQ(Run(MovieAction("STOPREC"), 1), std::vector<std::string>{"StopAutoRecord"});
}

TEST_F(FlashHandlerTest, WebCommandSelectsATeacher) {
    MovieTestClient page;
    ASSERT_TRUE(page.Connect(static_cast<std::uint16_t>(bridge->GetSocketPortWeb())));
    ASSERT_TRUE(page.SendRaw("NAVIGATE http://x\r\nSELECT_TEACHER\nSELECT_TEACHER 17 more\r\n"));
    EXPECT_EQ(sink.WaitFor(1), std::vector<std::string>{"SelectTeacher 17"});
}

TEST_F(FlashHandlerTest, PreloadRepliesReadyOrTheFailingSentence) {
    Run(FiveSentences(), 2);
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"SENTENCES_READY\" />");
    EXPECT_EQ(bridge->GetMaxSentenceIndex(), 4);

    Run(FiveSentences("missing.owv"), 4);
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"2\" ErrType=\"-1\"/>");

    // An index beyond three-digit names fails before anything is fetched, and the last preload's
    // sentences go with it: the indexes of the commands after it are all out of range.
    Run(FiveSentences(), 6);
    ASSERT_TRUE(client.ReadReply(kReplyMs));
    for (const char* index : {"1000", "2000000000"}) {
        SCOPED_TRACE(index);
        sink.Forget();
        const auto calls = Run(std::string("<FlashGame Action=\"PRELOAD\"><Sentences><Sentence Index=\"") + index +
                                   "\" OWVUrl=\"u\"/Sentence></Sentences></FlashGame>",
                               2);
        EXPECT_EQ(calls, (std::vector<std::string>{"ClearScores", "DropSentences"}));
        EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"-1\" ErrType=\"0\"/>");
        EXPECT_EQ(bridge->GetMaxSentenceIndex(), -1);
        const auto renewed = Run(MovieAction("RENEW", "SentenceIdxArray=\"0\" Mode=\"Both\""), 5);
        EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"-100\" />");
        EXPECT_EQ(renewed.back(), "AdjustMaxPause");  // nothing added, nothing shown
    }
}

TEST_F(FlashHandlerTest, CandidateCommandsCheckIndexesAgainstThePreload) {
    Run(FiveSentences(), 2);
    ASSERT_TRUE(client.ReadReply(kReplyMs));
    sink.Forget();

    Run(MovieAction("ADD", "SentenceIdxArray=\"7\""), 1);
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"407\" />");
    EXPECT_EQ(sink.WaitFor(1), std::vector<std::string>{"AdjustMaxPause"});  // nothing added for 7

    // An index at the 32-bit limit: the code is worked out in 64 bits.
    Run(MovieAction("CLEAR", "SentenceIdxArray=\"99999999999\""), 1);
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"2147484047\" />");

    sink.Forget();
    const auto calls = Run(MovieAction("RENEW", "SentenceIdxArray=\"3,4\" Mode=\"TextOnly\""), 5);
    EXPECT_EQ(calls, (std::vector<std::string>{"ClearCandidates", "AddCandidate 3", "AddCandidate 4",
                                               "AdjustMaxPause", "ShowSentence 3 1"}));
    sink.Forget();
    EXPECT_EQ(Run(MovieAction("RENEW", "SentenceIdxArray=\"0\" Mode=\"Both\""), 5).front(), "ClearScores");
}

TEST_F(FlashHandlerTest, PreloadLoopCollectsSentencesAndRefusesAFarIndex) {
    ASSERT_TRUE(client.SendMessage(MovieAction("PRELOADLOOP")));
    ASSERT_TRUE(client.SendMessage("<Sentence Index=\"0\" OWVUrl=\"http://h/a.owv\">x</Sentence>"));
    ASSERT_TRUE(client.SendMessage("<Sentence Index=\"1\" OWVUrl=\"http://h/b.owv\">x</Sentence>"));
    ASSERT_TRUE(client.SendMessage("PreLoadSentenceLoopClose"));
    EXPECT_EQ(sink.WaitFor(2).back(), "Preload http://h/a.owv http://h/b.owv");
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"SENTENCES_READY\" />");

    ASSERT_TRUE(client.SendMessage(MovieAction("PRELOADLOOP")));
    ASSERT_TRUE(client.SendMessage("<Sentence Index=\"5000\" OWVUrl=\"http://h/a.owv\">x</Sentence>"));
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"-1\" ErrType=\"0\"/>");
    EXPECT_EQ(sink.WaitFor(4).back(), "DropSentences");
    EXPECT_EQ(bridge->GetMaxSentenceIndex(), -1);
    // The gate is open again: the next command runs.
    EXPECT_EQ(Run(MovieAction("STOPREC"), 5).back(), "StopAutoRecord");
}

TEST_F(FlashHandlerTest, PlayOwvPlaysTheListAndRepliesOnce) {
    EXPECT_EQ(Run(MovieAction("PLAYOWV", "SentenceIdxArray=\"2,0,1\""), 1),
              std::vector<std::string>{"Play 2 0 1"});
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"PLAY_OWV_OK\" />");
    EXPECT_FALSE(client.ReadReply(kQuietMs).has_value());

    sink.playResult = IMovieCommandSink::PlayResult::kNotPlayed;  // a failed playback sends nothing
    Run(MovieAction("PLAYOWV", "SentenceIdxArray=\"1\""), 2);
    EXPECT_FALSE(client.ReadReply(kQuietMs).has_value());
}

TEST_F(FlashHandlerTest, FormatsAndProgress) {
    const auto calls = Run(MovieAction("SetPhonemeFormat", "Format=\"en_DJ en_KK zh_PINYIN\""), 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"EnglishPhonemeDisplay 1", "ChinesePhonemeDisplay 3",
                                               "EnglishPhonemeDisplay 0"}));
    ASSERT_TRUE(
        client.SendMessage(MovieAction("GET_PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO", "Part=\"PartA\"")));
    EXPECT_EQ(client.ReadReply(kReplyMs),
              "<FlashGame APReturn=\"PROGRESS_OF_ANALYZING_KEEP_REC_AUDIO\" Percentage=\"75\" />");
}

TEST_F(FlashHandlerTest, RedirectPermissionWaitsForTheDialogGateAndTheDrainedQueue) {
    const auto gate = platform::OpenNamedEvent("FlashPageAndApDialogSync", true, true);
    gate->Reset();  // a modal result dialog is open
    ASSERT_TRUE(client.SendMessage(MovieAction("REQUIRE_AUTO_REDIRECT")));
    EXPECT_FALSE(client.ReadReply(kQuietMs).has_value());

    // Messages held in the queue behind a closed suspend gate.
    ASSERT_TRUE(client.SendMessage(MovieAction("STOPREC")));
    sink.WaitFor(1);
    bridge->Suspend();
    ASSERT_TRUE(client.SendMessage(MovieAction("UPLOAD_TEST_SCORE")));
    for (int i = 0; i < 500 && bridge->Queue().IsEmpty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(bridge->Queue().IsEmpty());
    gate->Set();
    EXPECT_FALSE(client.ReadReply(kQuietMs).has_value());
    bridge->Resume();
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"PERMIT_AUTO_REDIRECT\"/>");
}

TEST_F(FlashHandlerTest, SuspendHoldsCommandsAndCloseAppRunsLast) {
    EXPECT_EQ(bridge->Resume(), 0);  // without Suspend: nothing changes
    EXPECT_EQ(Run(MovieAction("STOPREC"), 1).size(), 1u);
    sink.Forget();

    bridge->Suspend();
    ASSERT_TRUE(client.SendMessage(MovieAction("STARTREC")));
    ASSERT_TRUE(client.SendMessage(MovieAction("STOPREC")));
    // The close request queued behind them, then a message after it.
    const std::size_t bothBytes = MovieAction("STARTREC").size() + MovieAction("STOPREC").size();
    for (int i = 0; i < 500 && bridge->Queue().SizeBytes() < bothBytes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(bridge->Queue().SizeBytes(), bothBytes);
    bridge->CloseApp();
    ASSERT_TRUE(client.SendMessage(MovieAction("CLEAR", "SentenceIdxArray=\"0\"")));
    EXPECT_TRUE(sink.Calls().empty());
    bridge->Resume();
    EXPECT_EQ(sink.WaitFor(3), (std::vector<std::string>{"StartAutoRecord 1", "StopAutoRecord", "CloseApp"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuietMs));
    EXPECT_EQ(sink.Calls().size(), 3u);  // the worker has ended
}

// Whether the movie ends its connection in order or by a reset (a crashed player), the bridge
// forgets it: its queued commands never run and the sink hears of the disconnect.
TEST_F(FlashHandlerTest, ADisconnectEmptiesTheQueue) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "orderly close");
        bridge->Suspend();
        ASSERT_TRUE(client.SendMessage(MovieAction("STARTREC")));
        ASSERT_TRUE(client.SendMessage(MovieAction("STOPREC")));
        if (reset) {
            client.Abort();
        } else {
            client.Close();
        }
        EXPECT_EQ(sink.WaitFor(1), std::vector<std::string>{"OnDisconnected"});
        EXPECT_TRUE(bridge->Queue().IsEmpty());
        bridge->Resume();
        EXPECT_FALSE(bridge->IsConnected());
        EXPECT_FALSE(bridge->GetPolicySent());

        // A new movie is served. Its command runs after anything the worker still held, so the
        // calls up to it show that the gone movie's commands never ran.
        ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(bridge->GetSocketPort())));
        EXPECT_EQ(Run(MovieAction("STOPREC"), 2), (std::vector<std::string>{"OnDisconnected", "StopAutoRecord"}));
        sink.Forget();
    }
}

TEST_F(FlashHandlerTest, RepeatedRedirectRequestsShareOneWaiterAndItsGrant) {
    const auto gate = platform::OpenNamedEvent("FlashPageAndApDialogSync", true, true);
    gate->Reset();  // a modal result dialog is open: every grant waits
    const long before = testsupport::ProcStatusValue("Threads");
    std::string flood;
    for (int i = 0; i < 20000; ++i) flood += MovieAction("REQUIRE_AUTO_REDIRECT") + '\0';
    ASSERT_TRUE(client.SendRaw(flood));
    // Every request has run once the message after them has.
    ASSERT_EQ(Run(MovieAction("STOPREC"), 1, 120000), std::vector<std::string>{"StopAutoRecord"});
    EXPECT_LE(testsupport::ProcStatusValue("Threads"), before + 2);
    EXPECT_FALSE(client.ReadReply(kQuietMs).has_value());
    gate->Set();
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"PERMIT_AUTO_REDIRECT\"/>");
    EXPECT_FALSE(client.ReadReply(kQuietMs).has_value());
    // A request after the grant waits for a grant of its own.
    ASSERT_TRUE(client.SendMessage(MovieAction("REQUIRE_AUTO_REDIRECT")));
    EXPECT_EQ(client.ReadReply(kReplyMs), "<FlashGame APReturn=\"PERMIT_AUTO_REDIRECT\"/>");
}

TEST_F(FlashHandlerTest, ARefusedOrFailingCommandIsAnsweredAndTheNextRuns) {
    const std::string kFailed = "<FlashGame APReturn=\"SYS_ERROR\" ErrCode=\"-102\" />";
    std::string list;
    for (int i = 0; i < 20000; ++i) list += ",0";
    sink.playResult = IMovieCommandSink::PlayResult::kRefused;  // beyond the joining bounds
    Run(MovieAction("PLAYOWV", ("SentenceIdxArray=\"" + list + "\"").c_str()), 1);
    EXPECT_EQ(client.ReadReply(kReplyMs), kFailed);
    sink.playThrows = true;  // out of memory inside the command
    ASSERT_TRUE(client.SendMessage(MovieAction("PLAYOWV", "SentenceIdxArray=\"1\"")));
    EXPECT_EQ(client.ReadReply(kReplyMs), kFailed);
    EXPECT_EQ(Run(MovieAction("STOPREC"), 2).back(), "StopAutoRecord");
    ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
    EXPECT_TRUE(client.ReadReply(kReplyMs).has_value());
}

TEST_F(FlashHandlerTest, APreloadLoopEndsWhenItsMovieDisconnects) {
    ASSERT_TRUE(client.SendMessage(MovieAction("PRELOADLOOP")));
    ASSERT_TRUE(client.SendMessage("<Sentence Index=\"0\" OWVUrl=\"http://h/a.owv\">x</Sentence>"));
    ASSERT_EQ(sink.WaitFor(1), std::vector<std::string>{"ClearScores"});  // the loop is collecting
    sink.Forget();
    DisconnectMovie();
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(bridge->GetSocketPort())));
    ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
    // The policy comes first: no reply of the old movie's list reaches the new one.
    EXPECT_EQ(client.ReadReply(kReplyMs), bridge->PolicyText().str());
    EXPECT_EQ(Run(MovieAction("STOPREC"), 1), std::vector<std::string>{"StopAutoRecord"});
    EXPECT_FALSE(bridge->IsSuspended());
}

// A movie that sends but never reads: a socket with a small receive buffer.
int StalledMovie(int port, int requests) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    static const char request[] = "<policy-file-request/>";
    std::string flood;
    for (int i = 0; i < requests; ++i) flood.append(request, sizeof request);
    platform::SendAll(fd, flood.data(), flood.size());
    return fd;
}

TEST_F(FlashHandlerTest, AMovieThatStopsReadingIsLetGoAndTheShutdownCompletes) {
    DisconnectMovie();
    // Replies of some 10 MB: more than both ends' buffers hold.
    constexpr int kRequests = 100000;
    const int stalled = StalledMovie(bridge->GetSocketPort(), kRequests);
    ASSERT_GE(stalled, 0);
    EXPECT_EQ(sink.WaitFor(1, 60000), std::vector<std::string>{"OnDisconnected"});
    // The next movie is answered.
    ASSERT_TRUE(client.Connect(static_cast<std::uint16_t>(bridge->GetSocketPort())));
    ASSERT_TRUE(client.SendMessage("<policy-file-request/>"));
    EXPECT_TRUE(client.ReadReply(60000).has_value());
    close(stalled);
    client.Close();

    // Another one stops reading; closing the bridge does not wait for it.
    const int second = StalledMovie(bridge->GetSocketPort(), kRequests);
    ASSERT_GE(second, 0);
    auto closing = std::async(std::launch::async, [&] { bridge.reset(); });
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    closing.wait();
    close(second);
}

TEST_F(FlashHandlerTest, AnIdleWebConnectionDoesNotHoldBackTheNextPage) {
    FlashPortOptions ports = TestPorts();
    ports.webIdleMs = 200;
    Start(ports);
    MovieTestClient idle;
    ASSERT_TRUE(idle.Connect(static_cast<std::uint16_t>(bridge->GetSocketPortWeb())));
    MovieTestClient page;
    ASSERT_TRUE(page.Connect(static_cast<std::uint16_t>(bridge->GetSocketPortWeb())));
    ASSERT_TRUE(page.SendRaw("SELECT_TEACHER 17\n"));
    EXPECT_EQ(sink.WaitFor(1, 60000), std::vector<std::string>{"SelectTeacher 17"});
    EXPECT_TRUE(idle.WaitClosedSilently(kReplyMs));
}

// Peers that connect to the web-command port and say nothing hold no page back: the page that
// connects after eight of them is heard at once, while they are still open (their silence
// deadline is far beyond every wait here).
TEST_F(FlashHandlerTest, SilentWebPeersHoldNoPageBack) {
    const int ceilingMs = static_cast<int>(testsupport::WaitCeiling().count());
    FlashPortOptions ports = TestPorts();
    ports.webIdleMs = 10 * ceilingMs;
    Start(ports);
    const auto webPort = static_cast<std::uint16_t>(bridge->GetSocketPortWeb());
    MovieTestClient silent[8];
    for (MovieTestClient& peer : silent) ASSERT_TRUE(peer.Connect(webPort)) << peer.LastError();
    MovieTestClient page;
    ASSERT_TRUE(page.Connect(webPort)) << page.LastError();
    ASSERT_TRUE(page.SendRaw("SELECT_TEACHER 17\n"));
    EXPECT_EQ(sink.WaitFor(1, ceilingMs), std::vector<std::string>{"SelectTeacher 17"});
    for (MovieTestClient& peer : silent) EXPECT_FALSE(peer.WaitClosedSilently(kQuietMs)) << "a silent peer still open";
}

// Each web-command connection's lines are its own: a line that comes in pieces on one
// connection is not joined with another's; a connection whose line grows past the line limit
// is closed, and the others are served on.
TEST_F(FlashHandlerTest, EachWebConnectionsLinesAreItsOwn) {
    const auto webPort = static_cast<std::uint16_t>(bridge->GetSocketPortWeb());
    MovieTestClient first, second, flood;
    ASSERT_TRUE(first.Connect(webPort) && second.Connect(webPort) && flood.Connect(webPort));
    ASSERT_TRUE(first.SendRaw("SELECT_TEA"));
    ASSERT_TRUE(flood.SendRaw("SELECT_TEACHER 3"));
    ASSERT_TRUE(second.SendRaw("SELECT_TEACHER 2\r\n"));
    EXPECT_EQ(sink.WaitFor(1), std::vector<std::string>{"SelectTeacher 2"});
    ASSERT_TRUE(flood.SendRaw(std::string(kelo::movie::kMaxMessageBytes, '9')));
    EXPECT_TRUE(flood.WaitClosedSilently(static_cast<int>(testsupport::WaitCeiling().count())));
    ASSERT_TRUE(first.SendRaw("CHER 1\n"));
    EXPECT_EQ(sink.WaitFor(2), (std::vector<std::string>{"SelectTeacher 2", "SelectTeacher 1"}));
}

TEST(FlashPortSettings, StartPortsComeFromTheMachineScope) {
    const char kKey[] = "SOFTWARE\\Vamlo\\Kelo\\CurrentVersion";
    const FlashPortOptions defaults = ReadFlashPortSettings();
    ASSERT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKey, "SocketPort", 2048));
    ASSERT_TRUE(platform::SetSettingDword(HKEY_LOCAL_MACHINE, kKey, "SocketPortAllow", 70000));  // not a port
    ASSERT_TRUE(platform::SetSettingDword(HKEY_CURRENT_USER, kKey, "SocketPortWeb", 50000));     // user scope
    const FlashPortOptions ports = ReadFlashPortSettings();
    EXPECT_EQ(ports.socketPort, 2048);
    EXPECT_EQ(ports.socketPortAllow, 300);
    EXPECT_EQ(ports.socketPortWeb, 49152);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(root, kKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
        for (const char* name : {"SocketPort", "SocketPortAllow", "SocketPortWeb"}) RegDeleteValue(key, name);
        RegCloseKey(key);
    }
    EXPECT_EQ(ReadFlashPortSettings().socketPort, defaults.socketPort);
}

TEST(FlashSender, EmptyTextCountsAsSentAndNoMovieFails) {
    CFlashSender sender;
    EXPECT_FALSE(sender.SendClientMsg("<x/>"));
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    sender.SetSocket(fds[0]);
    EXPECT_TRUE(sender.SendClientMsg(""));
    EXPECT_TRUE(sender.SendClientMsg("<y/>"));
    char buffer[16] = {};
    EXPECT_EQ(recv(fds[1], buffer, sizeof buffer, 0), 5);  // only "<y/>" and its zero byte
    EXPECT_STREQ(buffer, "<y/>");
    close(fds[1]);
    // The peer has gone: a failure, not SIGPIPE.
    EXPECT_FALSE(sender.SendClientMsg("<z/>"));
    close(fds[0]);
}

}  // namespace
