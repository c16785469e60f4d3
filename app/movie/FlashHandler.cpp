/*
 * Listens on three ports, for the movie's messages, policy requests and web commands, with a
 * thread for each and a worker that runs the movie's commands. The ports are bound before the
 * threads start. The movie thread cuts received bytes into messages and queues them; the worker
 * takes them one at a time, and replies go through the sender that holds the served socket. A
 * connection epoch tells a running command that its movie has gone, and a suspend event gates the
 * worker between commands. The destructor stops and joins the threads before it closes the
 * listening sockets.
 */
#include "app/movie/FlashHandler.h"

#include <unistd.h>

#include <cctype>
#include <chrono>

#include "app/movie/HttpGuard.h"
#include "app/movie/MessageFramer.h"
#include "app/movie/MovieCommandSink.h"
#include "app/movie/OpeningPeers.h"
#include "audio/ErrorReport.h"
#include "platform/Settings.h"

namespace {

const char kCloseApp[] = "CLOSEAPP";

constexpr int kBacklog = 5;
constexpr std::size_t kReceiveBytes = 4096;
// How often a reader whose queue is full looks again.
constexpr DWORD kRoomPollMs = 100;

constexpr int kLastMoviePort = 49151;
constexpr int kLastPrivilegedPort = 1023;
constexpr int kLastWebPort = 65535;
// Where the policy search starts again when ports below 1024 are refused.
constexpr int kUnprivilegedShift = 1024;

// A missing setting leaves the default in the port; a value out of range, such as 0 or 70000, is
// logged and leaves it too.
void ReadPort(const char* name, int& port) {
    DWORD value = 0;
    if (!platform::GetSettingDword(HKEY_LOCAL_MACHINE, kKeloRegistryKey, name, value)) return;
    if (value >= 1 && value <= 65535) {
        port = static_cast<int>(value);
    } else {
        dLog(CErrorReport::LOG_WARNING, "CFlashHandler - setting %s [%u] is not a port (1-65535); using %d", name,
             value, port);
    }
}

// The host of a server address such as "http://host:80/path" or "host".
// Empty when the host holds anything but letters, digits, '.' and '-'.
CString HostOf(const CString& server) {
    CString host = server;
    const int scheme = host.Find("://");
    if (scheme >= 0) host = host.Mid(scheme + 3);
    const int end = host.FindOneOf(":/?#");
    if (end >= 0) host = host.Mid(0, end);
    for (int i = 0; i < host.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(host[i]);
        // The host goes into a quoted attribute of the policy text, so quotes, angle brackets and
        // spaces must not get through. The cast to unsigned is needed because std::isalnum is
        // undefined for negative values other than EOF.
        if (!std::isalnum(c) && c != '.' && c != '-') return CString();
    }
    return host;
}

// A movie connection's opening: the bytes received before its first message
// ended. Zero bytes before the first message are empty messages and skipped.
enum class Opening { kWaiting, kMovie, kRefused };

// Judges the bytes received so far and can be called again as more arrive. An opening whose first
// byte is not '<' is refused at once, without waiting for the message to end. The reason is set
// only on a refusal.
Opening JudgeOpening(std::string& opening, const char*& why) {
    opening.erase(0, opening.find_first_not_of('\0'));
    if (opening.empty()) return Opening::kWaiting;
    if (opening.front() != '<') {
        why = "it does not open with '<'";
        return Opening::kRefused;
    }
    // Looked for before the size test, so the limit below applies only to a first message that has
    // not ended yet.
    if (opening.find('\0') != std::string::npos) return Opening::kMovie;
    if (opening.size() > kelo::movie::kMaxMessageBytes) {
        why = "its first message is over the message limit";
        return Opening::kRefused;
    }
    return Opening::kWaiting;
}

const char* ServerName(int server) {
    static const char* const kNames[] = {"movie", "policy", "web"};
    return kNames[server];
}

}  // namespace

FlashPortOptions ReadFlashPortSettings() {
    FlashPortOptions ports;
    ReadPort("SocketPort", ports.socketPort);
    ReadPort("SocketPortAllow", ports.socketPortAllow);
    ReadPort("SocketPortWeb", ports.socketPortWeb);
    return ports;
}

CFlashHandler::CFlashHandler(const FlashPortOptions& ports)
    : m_ports(ports),
      m_nSocketPort(ports.socketPort),
      m_nSocketPortAllow(ports.socketPortAllow),
      m_nSocketPortWeb(ports.socketPortWeb),
      m_uid(static_cast<std::uint32_t>(getuid())) {
    // A caller may supply its own bind function, which is also told the server number. The default
    // ignores that number and binds to the loopback address, so other machines cannot reach the
    // ports.
    if (!m_ports.bind) {
        m_ports.bind = [](int fd, std::uint16_t port, int) { return platform::BindLoopback(fd, port); };
    }
}

// The order matters. The flags are cleared before the events and the wake signal, so that a thread
// that wakes finds its loop over. The listening sockets are closed after the joins, since a thread
// could otherwise still be waiting on a closed descriptor or on its reused number.
CFlashHandler::~CFlashHandler() {
    m_bSocketLoop = false;
    m_bWebLoop = false;
    m_bXmlProcRun = false;
    m_bSuspended = false;
    m_evtSuspend.Set();
    m_evtQueue.Set();
    m_wake.Signal();
    {
        // A reply blocked on a movie that stopped reading fails at once.
        std::lock_guard<std::mutex> hold(m_clientLock);
        platform::ShutdownSocket(m_hSocketClient);
    }
    for (std::thread* t : {&m_policyThread, &m_socketThread, &m_webThread, &m_worker}) {
        if (t->joinable()) t->join();
    }
    {
        std::lock_guard<std::mutex> hold(m_redirectLock);
        if (m_redirectThread.joinable()) m_redirectThread.join();
    }
    if (m_pFlashSender) m_pFlashSender->SetSocket(-1);
    platform::CloseSocket(m_hSocketListen);
    platform::CloseSocket(m_hSocketListenAllow);
    platform::CloseSocket(m_hSocketListenWeb);
}

// The lock is held only to store the host, which the policy thread and the worker read through
// PolicyText. An address without a usable host still gives a policy, for 127.0.0.1.
void CFlashHandler::SetServer(const CString& server) {
    CString host = HostOf(server);
    if (host.GetLength() == 0) {
        dLog(CErrorReport::LOG_WARNING, "CFlashHandler - no host in server address [%s]; the policy allows 127.0.0.1",
             static_cast<const char*>(server));
        host = "127.0.0.1";
    }
    std::lock_guard<std::mutex> hold(m_policyLock);
    m_strPolicyHost = host;
}

// The lock covers the copy of the host; the ports need none, as they are settled before the
// threads that call this start. With ports 5000 and 5002 the list reads "5000,5002", and just
// "5000" when the web port is -1.
CString CFlashHandler::PolicyText() const {
    CString host;
    {
        std::lock_guard<std::mutex> hold(m_policyLock);
        host = m_strPolicyHost;
    }
    // The bridge's ports that a movie opens: its messages' and, when served, the web commands'.
    CString ports;
    if (m_nSocketPortWeb > 0)
        ports.Format("%d,%d", m_nSocketPort, m_nSocketPortWeb);
    else
        ports.Format("%d", m_nSocketPort);
    CString text;
    text.Format("<cross-domain-policy><allow-access-from domain =\"%s\" to-ports =\"%s\"/></cross-domain-policy>",
                static_cast<const char*>(host), static_cast<const char*>(ports));
    return text;
}

// Binds `fd` (created here) to the first port from `port` to lastPort that
// takes it; `port` ends as the port tried last. False when none did.
bool CFlashHandler::BindSearch(int server, int& port, int lastPort, int& fd) {
    bool first = true;
    for (; port <= lastPort; ++port) {
        int error = 0;
        fd = platform::CreateTcpSocket(&error);
        if (fd < 0) {
            dLog(CErrorReport::LOG_ERROR, "CFlashHandler - Invalid socket when create - [%s],[%d] in Port [%d]",
                 static_cast<const char*>(platform::SocketErrorText(error)), error, port);
            continue;
        }
        // Listening at once: on Linux two sockets with SO_REUSEADDR may both bind
        // one port while neither listens, and only the second listen would fail.
        error = m_ports.bind(fd, static_cast<std::uint16_t>(port), server);
        const char* step = "bind";
        if (error == 0) {
            error = platform::ListenSocket(fd, kBacklog);
            if (error == 0) return true;
            step = "listen";
        }
        // Each port is tried with a fresh socket. The -1 keeps the caller from holding a closed
        // descriptor when the search ends without success.
        platform::CloseSocket(fd);
        fd = -1;
        dLog(CErrorReport::LOG_WARNING, "CFlashHandler - Fail in %s (%s) - [%s],[%d] in Port [%d]", step,
             ServerName(server), static_cast<const char*>(platform::SocketErrorText(error)), error, port);
        // Ports below 1024 need privileges here: start again above them, once.
        if (first && error == EACCES && server == 1 && port < 1024) {
            dLog(CErrorReport::LOG_WARNING,
                 "CFlashHandler - Port [%d] is privileged; the policy search starts again at [%d]", port,
                 port + kUnprivilegedShift);
            // One less than the shift, because the loop adds 1: a refused port 843 becomes 1866
            // here and 1867 is tried next. The limit rises with it, since the former limit of 1023
            // would end the search at once.
            port += kUnprivilegedShift - 1;
            lastPort = kLastMoviePort;
        }
        first = false;
    }
    return false;
}

// The movie and policy ports are required, the web port is not. Each search starts at the
// configured port and moves up while ports are refused, so the ports in use may differ from the
// settings.
bool CFlashHandler::CreateAndBind() {
    if (!BindSearch(0, m_nSocketPort, kLastMoviePort, m_hSocketListen)) return false;
    const int lastPolicyPort = m_nSocketPortAllow <= kLastPrivilegedPort ? kLastPrivilegedPort : kLastMoviePort;
    if (!BindSearch(1, m_nSocketPortAllow, lastPolicyPort, m_hSocketListenAllow)) {
        // Gives up the movie port as well and puts both numbers back, so that another attempt
        // starts from the configured ports and not from where this search stopped.
        platform::CloseSocket(m_hSocketListen);
        m_hSocketListen = -1;
        m_nSocketPort = m_ports.socketPort;
        m_nSocketPortAllow = m_ports.socketPortAllow;
        return false;
    }
    if (!BindSearch(2, m_nSocketPortWeb, kLastWebPort, m_hSocketListenWeb)) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - no web-command port is free; web commands are not served");
        // The -1 keeps the port out of the policy text. The web thread finds no listening socket
        // and returns at once.
        m_nSocketPortWeb = -1;
    }
    dLog(CErrorReport::LOG_MEDIUM, "CFlashHandler - Create and Bind use Port1 [%d], Port2 [%d], Port3 [%d].",
         m_nSocketPort, m_nSocketPortAllow, m_nSocketPortWeb);
    m_bWorkSocket = true;
    return true;
}

// The sockets come before the threads, since each server thread uses its listening descriptor as
// soon as it starts. m_bSocketProc becomes true only when all four threads have been started.
bool CFlashHandler::OnSocketProc() {
    m_bSocketProc = false;
    m_bXmlProcRun = false;
    m_bSuspended = false;
    m_evtSuspend.Set();
    if (!CreateAndBind()) return false;
    try {
        m_policyThread = std::thread(&CFlashHandler::DoPolicyProc, this);
        m_socketThread = std::thread(&CFlashHandler::DoSocketProc, this);
        m_webThread = std::thread(&CFlashHandler::DoSocketWebProc, this);
        // Set before the worker starts, because DoXmlProc ends when it finds the flag false.
        m_bXmlProcRun = true;
        m_worker = std::thread(&CFlashHandler::DoXmlProc, this);
    } catch (const std::system_error& e) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - a bridge thread did not start - [%s]", e.what());
        m_bXmlProcRun = false;
        return false;
    }
    m_bSocketProc = true;
    return true;
}

// Returns the accepted descriptor, -1 when the accept failed, or -2 when the peer was refused and
// its socket closed here. The check is given this process's user id, so that a connection from
// another user's program can be told apart and refused.
int CFlashHandler::AcceptOneChecked(int listenFd, const char* server, CString& address) {
    int error = 0;
    const int fd = platform::AcceptConnection(listenFd, &error);
    if (fd < 0) {
        dLog(CErrorReport::LOG_ERROR, "CFlashHandler - Fail in accept API (%s) - [%s],[%d]", server,
             static_cast<const char*>(platform::SocketErrorText(error)), error);
        return -1;
    }
    const platform::PeerCheck peer = platform::CheckLocalPeer(fd, m_uid);
    address = peer.address;
    if (peer.verdict == platform::PeerVerdict::kAccepted) return fd;
    // Indexed by the verdict's number, so the texts must keep the order of platform::PeerVerdict.
    static const char* const kWhy[] = {"accepted", "not a loopback address", "another user's socket",
                                       "its socket owner is unknown"};
    dLog(CErrorReport::LOG_ERROR, "CFlashHandler - refused a %s connection from [%s] (uid %lld): %s; closed unanswered",
         server, static_cast<const char*>(peer.address), static_cast<long long>(peer.uid),
         kWhy[static_cast<int>(peer.verdict)]);
    platform::CloseSocket(fd);
    return -2;
}

void CFlashHandler::LogHttpPeer(const char* server, const CString& address, const char* reason) {
    dLog(CErrorReport::LOG_ERROR,
         "CFlashHandler - refused a %s connection from [%s]: it speaks HTTP (%s), as a web page would; "
         "closed unanswered",
         server, static_cast<const char*>(address), reason);
}

void CFlashHandler::DoPolicyProc() {
    using kelo::movie::OpeningPeers;
    OpeningPeers requests(m_hSocketListenAllow, m_wake, m_ports.policyRequestMs);
    const OpeningPeers::Accept accept = [this](CString& address) {
        return AcceptOneChecked(m_hSocketListenAllow, "policy", address);
    };
    // One request a connection, the first bytes that come: the policy when they
    // ask for it (up to their zero byte, if any), then the connection is closed.
    const OpeningPeers::Judge judge = [this](OpeningPeers::Peer& peer) {
        if (peer.opening.empty()) return OpeningPeers::Step::kWait;
        if (CString(peer.opening.substr(0, peer.opening.find('\0'))) == "<policy-file-request/>") {
            const CString policy = PolicyText();
            // The length plus 1 includes the terminating zero byte, which ends a message for the
            // movie. The flag becomes true only when SendAll reports no error.
            m_bPolicySent = platform::SendAll(peer.fd, policy, static_cast<std::size_t>(policy.GetLength()) + 1,
                                              m_ports.policyRequestMs) == 0;
        }
        return OpeningPeers::Step::kClose;
    };
    const OpeningPeers::Ended ended = [this](const OpeningPeers::Peer& peer, OpeningPeers::End why, int) {
        if (why == OpeningPeers::End::kHttp) LogHttpPeer("policy", peer.address, peer.guard.Reason());
    };
    OpeningPeers::Peer never;  // the judge serves no request
    while (m_bSocketLoop && requests.Next(accept, judge, ended, never)) {
    }
}

// Runs on the movie thread when a served movie closes, fails or turns out to speak HTTP. The epoch
// is raised before the event is set, so a preload loop that wakes sees the change. The sink is
// told last, after the sender has let go of the old socket.
void CFlashHandler::ClearConnection() {
    // The gone movie's commands first, so none of them runs after the sink forgot it.
    m_XmlQue.Clear();
    if (m_pFlashSender) m_pFlashSender->SetSocket(-1);
    m_bConnected = false;
    m_bPolicySent = false;
    ++m_nConnectionEpoch;
    m_evtQueue.Set();  // a command waiting for this movie's messages sees it has gone
    if (m_pSink) m_pSink->OnDisconnected();
}

// Also covers the bridge's closing, when ClearConnection did not run. The stored descriptor is
// reset before the caller closes it: the destructor shuts down whatever is stored here, and a
// closed number may by then belong to another socket.
void CFlashHandler::ForgetMovieSocket(int fd) {
    if (m_pFlashSender && m_pFlashSender->GetSocket() == fd) m_pFlashSender->SetSocket(-1);
    m_bConnected = false;
    std::lock_guard<std::mutex> hold(m_clientLock);
    m_hSocketClient = -1;
}

// The message is appended before the event is set, so that a worker woken by it finds the message.
// An empty message is not queued.
void CFlashHandler::OnMovieMessage(std::string_view message) {
    if (!message.empty()) m_XmlQue.Append(CString(std::string(message)));
    m_evtQueue.Set();
}

void CFlashHandler::LogRefusedOpening(const CString& address, const char* why) {
    dLog(CErrorReport::LOG_ERROR,
         "CFlashHandler - closed a movie connection from [%s]: its opening is not a movie message (%s)",
         static_cast<const char*>(address), why);
}

// One movie is served at a time. The openings of the waiting connections are read until one holds
// an ended message; that connection then stays in the inner loop until it closes, fails, speaks
// HTTP or the bridge closes, and after that the search starts again.
void CFlashHandler::DoSocketProc() {
    using kelo::movie::OpeningPeers;
    kelo::movie::MessageFramer framer(
        '\0', [this](std::string_view message) { OnMovieMessage(message); },
        [](std::size_t bytes) {
            dLog(CErrorReport::LOG_ERROR, "CFlashHandler::DoSocketProc - dropped a message of %zu bytes (over %zu)",
                 bytes, kelo::movie::kMaxMessageBytes);
        });
    OpeningPeers openings(m_hSocketListen, m_wake, m_ports.movieOpeningMs);
    const OpeningPeers::Accept accept = [this](CString& address) {
        return AcceptOneChecked(m_hSocketListen, "movie", address);
    };
    const OpeningPeers::Judge judge = [this](OpeningPeers::Peer& peer) {
        const char* why = "";
        switch (JudgeOpening(peer.opening, why)) {
            case Opening::kRefused:
                LogRefusedOpening(peer.address, why);
                return OpeningPeers::Step::kClose;
            case Opening::kMovie:
                return OpeningPeers::Step::kServe;
            case Opening::kWaiting:
                break;
        }
        return OpeningPeers::Step::kWait;
    };
    const OpeningPeers::Ended ended = [this](const OpeningPeers::Peer& peer, OpeningPeers::End why, int error) {
        CString text;
        switch (why) {
            case OpeningPeers::End::kTimedOut:
                text.Format("no message ended within %d ms", m_ports.movieOpeningMs);
                LogRefusedOpening(peer.address, text);
                break;
            case OpeningPeers::End::kDisplaced:
                text.Format("%zu later connections were waiting for their openings", OpeningPeers::kMaxPeers);
                LogRefusedOpening(peer.address, text);
                break;
            case OpeningPeers::End::kOtherServed:
                LogRefusedOpening(peer.address, "another connection became the movie first");
                break;
            case OpeningPeers::End::kHttp:
                LogHttpPeer("movie", peer.address, peer.guard.Reason());
                break;
            case OpeningPeers::End::kPeerClosed:
                dLog(CErrorReport::LOG_MEDIUM, "CFlashHandler::DoSocketProc - Connect close");
                break;
            case OpeningPeers::End::kReceiveError:
                dLog(CErrorReport::LOG_ERROR, "CFlashHandler::DoSocketProc - Recv Error - [%s],[%d]",
                     static_cast<const char*>(platform::SocketErrorText(error)), error);
                ++m_nConnectionEpoch;
                m_evtQueue.Set();
                break;
        }
    };
    std::string passed;
    char buffer[kReceiveBytes];
    OpeningPeers::Peer movie;
    // No movie served: every connection's opening is read until one's first message ends.
    while (m_bSocketLoop && openings.Next(accept, judge, ended, movie)) {
        const int fd = movie.fd;
        {
            std::lock_guard<std::mutex> hold(m_clientLock);
            m_hSocketClient = fd;
        }
        // Its first message has ended: this is the movie, served alone until it goes
        // (later connections wait in the listening queue; those read meanwhile were let go).
        ++m_nConnectionEpoch;
        // The sender gets the socket before the opening is fed to the framer, since feeding queues
        // the first message and the worker may answer it at once.
        if (m_pFlashSender) m_pFlashSender->SetSocket(fd);
        m_bConnected = true;
        // Drops an unfinished message of the previous movie, which would otherwise be joined to
        // this one's first bytes. The opening can hold more than one message, and the framer
        // separates them.
        framer.Reset();
        framer.Feed(movie.opening);
        for (;;) {
            // A full queue: read nothing until the worker made room.
            while (m_bSocketLoop && !m_XmlQue.WaitForRoom(kRoomPollMs)) {
            }
            // Another result, such as the wake signal at closing, leaves without ClearConnection;
            // the steps after the loop still detach the socket and close it.
            if (platform::WaitReadable(fd, m_wake) != platform::WaitResult::kReady) break;
            int error = 0;
            const long received = platform::ReceiveSome(fd, buffer, sizeof buffer, &error);
            if (received == 0) {
                dLog(CErrorReport::LOG_MEDIUM, "CFlashHandler::DoSocketProc - Connect close");
                ClearConnection();
                break;
            }
            if (received < 0) {
                // A reset (a movie that crashed) ends the movie as a close does.
                dLog(CErrorReport::LOG_ERROR, "CFlashHandler::DoSocketProc - Recv Error - [%s],[%d]",
                     static_cast<const char*>(platform::SocketErrorText(error)), error);
                ClearConnection();
                break;
            }
            // The guard goes on watching after the opening, and what it lets through comes back in
            // `passed`. When it finds HTTP, the bytes of that read do not reach the framer.
            if (movie.guard.Inspect(std::string_view(buffer, static_cast<std::size_t>(received)), passed) ==
                kelo::movie::HttpGuard::Verdict::kHttp) {
                LogHttpPeer("movie", movie.address, movie.guard.Reason());
                ClearConnection();
                break;
            }
            framer.Feed(passed);
        }
        ForgetMovieSocket(fd);
        platform::CloseSocket(fd);
    }
    dLog(CErrorReport::LOG_MEDIUM, "CFlashHandler::DoSocketProc - ended (loop %d)", m_bSocketLoop ? 1 : 0);
}

// Splits at spaces and ignores what follows the argument: "SELECT_TEACHER 7 x" selects "7". With
// no argument, or with two spaces after the command, the argument is empty and nothing is done.
void CFlashHandler::OnWebCommand(std::string_view line) {
    if (line.empty()) return;
    const std::size_t space = line.find(' ');
    const std::string_view command = line.substr(0, space);
    std::string_view argument;
    if (space != std::string_view::npos) {
        argument = line.substr(space + 1);
        argument = argument.substr(0, argument.find(' '));
    }
    if (command == "SELECT_TEACHER") {
        if (!argument.empty() && m_pSink) m_pSink->SelectTeacher(CString(std::string(argument)));
    }
    // "NAVIGATE" and anything else: nothing to do.
}

void CFlashHandler::DoSocketWebProc() {
    if (m_hSocketListenWeb < 0) return;  // no web port was free
    using kelo::movie::OpeningPeers;
    // Every connection's lines are read as they come, side by side (OpeningPeers, which
    // serves none of them alone): a page that connects behind silent peers is heard at once.
    // The framer is fed whole lines only, so it holds nothing between peers; each peer's
    // unfinished line stays in its own opening.
    kelo::movie::MessageFramer framer(
        '\n', [this](std::string_view line) { OnWebCommand(line); },
        [](std::size_t bytes) {
            dLog(CErrorReport::LOG_ERROR, "CFlashHandler::DoSocketWebProc - dropped a line of %zu bytes", bytes);
        });
    OpeningPeers pages(m_hSocketListenWeb, m_wake, m_ports.webIdleMs);
    const OpeningPeers::Accept accept = [this](CString& address) {
        return AcceptOneChecked(m_hSocketListenWeb, "web", address);
    };
    const OpeningPeers::Judge judge = [this, &framer](OpeningPeers::Peer& peer) {
        // Silence is counted from a peer's last bytes.
        peer.deadline = OpeningPeers::Clock::now() + std::chrono::milliseconds(m_ports.webIdleMs);
        // Feeds everything up to the last newline and keeps the rest: when the lines "A" and "B"
        // have come and "C" has no newline yet, A and B are run and C stays in the opening.
        const std::size_t lineEnd = peer.opening.rfind('\n');
        if (lineEnd != std::string::npos) {
            framer.Feed(std::string_view(peer.opening).substr(0, lineEnd + 1));
            peer.opening.erase(0, lineEnd + 1);
        }
        // Tested after the whole lines are gone, so the limit counts one unfinished line and not a
        // burst of short ones.
        if (peer.opening.size() <= kelo::movie::kMaxMessageBytes) return OpeningPeers::Step::kWait;
        dLog(CErrorReport::LOG_ERROR,
             "CFlashHandler::DoSocketWebProc - [%s] sent a line of over %zu bytes; closed",
             static_cast<const char*>(peer.address), kelo::movie::kMaxMessageBytes);
        return OpeningPeers::Step::kClose;
    };
    const OpeningPeers::Ended ended = [this](const OpeningPeers::Peer& peer, OpeningPeers::End why, int error) {
        switch (why) {
            case OpeningPeers::End::kTimedOut:
                dLog(CErrorReport::LOG_WARNING,
                     "CFlashHandler::DoSocketWebProc - [%s] sent nothing for %d ms; closed",
                     static_cast<const char*>(peer.address), m_ports.webIdleMs);
                break;
            case OpeningPeers::End::kDisplaced:
                dLog(CErrorReport::LOG_WARNING,
                     "CFlashHandler::DoSocketWebProc - [%s] closed: %zu later connections were open",
                     static_cast<const char*>(peer.address), OpeningPeers::kMaxPeers);
                break;
            case OpeningPeers::End::kHttp:
                LogHttpPeer("web", peer.address, peer.guard.Reason());
                break;
            case OpeningPeers::End::kPeerClosed:
                dLog(CErrorReport::LOG_MEDIUM, "CFlashHandler::DoSocketWebProc - Connect close");
                break;
            case OpeningPeers::End::kReceiveError:
                dLog(CErrorReport::LOG_ERROR, "CFlashHandler::DoSocketWebProc - Recv Error - [%s],[%d]",
                     static_cast<const char*>(platform::SocketErrorText(error)), error);
                break;
            case OpeningPeers::End::kOtherServed:
                break;  // the judge serves no page alone
        }
    };
    OpeningPeers::Peer never;
    while (m_bWebLoop && pages.Next(accept, judge, ended, never)) {
    }
}

// One command runs at a time, in the order of the queue. None is taken until WaitForEngineData has
// returned, though the movie thread may already be queueing messages.
void CFlashHandler::DoXmlProc() {
    if (m_pSink) m_pSink->WaitForEngineData();
    while (m_bXmlProcRun) {
        // The gate is looked at between commands, so Suspend does not interrupt one that is
        // running. The run flag is tested again after the wait, because the destructor opens the
        // gate too.
        if (m_bSuspended) {
            dLog(CErrorReport::LOG_DEBUG, "DoXmlProc Lock by AP");
            m_evtSuspend.Wait();
            dLog(CErrorReport::LOG_DEBUG, "DoXmlProc UnLock by AP");
            if (!m_bXmlProcRun) break;
        }
        // Read before the queue is tried: a message signalled between a take that found nothing
        // and the wait changes the count, and the wait returns at once.
        const std::uint64_t signals = m_evtQueue.SignalCount();
        m_nCommandEpoch = m_nConnectionEpoch;  // before the take: the message's movie is this one or later
        bool found = false;
        const CString message = m_XmlQue.GetAndRemove(&found);
        if (!found) {
            m_evtQueue.WaitSince(signals);
            m_evtQueue.Reset();
            continue;
        }
        // Leaves the loop and so ends the thread; messages queued behind this one are not run.
        if (message == kCloseApp) {
            if (m_pSink) m_pSink->CloseApp();
            break;
        }
        RunOneMessage(message);
    }
}

// Holds the worker back from its next command. The event is reset before the flag is set, because
// a worker that sees the flag goes straight to the event and would pass one that is still open.
int CFlashHandler::Suspend() {
    m_evtSuspend.Reset();
    m_bSuspended = true;
    return 0;
}

// The exchange makes a Resume without a Suspend before it do nothing.
int CFlashHandler::Resume() {
    if (m_bSuspended.exchange(false)) m_evtSuspend.Set();
    return 0;
}

// Goes through the queue, so that the sink's CloseApp is called on the worker thread and not on
// the caller's.
void CFlashHandler::CloseApp() {
    m_XmlQue.Append(kCloseApp);
    m_evtQueue.Set();
}
