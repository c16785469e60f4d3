// The bridge to a lesson movie on the same machine. Three TCP servers on
// 127.0.0.1: the movie-message server (zero-terminated messages both ways),
// the policy server (answers the movie player's policy request) and the
// web-command server (text lines from the page). The movie's messages queue in
// a CXmlQue and one command worker runs them strictly one after another
// through IMovieCommandSink; replies go back through the CFlashSender.
//
// Peers: a connection is served only when it comes from a loopback address and
// its socket belongs to this program's user (the uid column of /proc/net/tcp);
// any other is closed unanswered and logged. So is a connection that speaks
// HTTP (a web page driving the user's browser, HttpGuard), before any of its
// bytes are queued or obeyed. A movie connection opens with a movie message:
// until its first message has ended (its zero byte), it is not the movie yet;
// one that opens with anything but '<' (a TLS ClientHello, a stray "GET"), or
// whose first message has not ended within movieOpeningMs of the accept, is
// closed and logged, so that it cannot hold the one movie connection while the
// real movie waits. While no movie is served, the movie server takes every
// connection as it comes and reads all the openings side by side, each against
// its own deadline (OpeningPeers), and serves the first whose first message
// ends (the others are closed); the policy server reads its requests the same way. The
// web-command server reads every connection's lines side by side too, for as long as each
// stays open. So peers that connect and say nothing delay neither the movie, nor its policy,
// nor a page's command.
//
// Bounds: a movie message over 1 MiB is dropped (the reader skips to its end);
// a web-command connection whose line grows over 1 MiB is closed; the queue
// holds at most 16 MiB, and while it is full the reader stops reading, so TCP
// holds back the rest. At most 16 connections wait on each server (one more
// closes the one that has waited longest), and a web-command connection silent
// for webIdleMs is closed. At most
// one redirect-permission waiter exists (repeated requests share its grant).
// A command that fails inside (out of memory) is logged and answered with
// SYS_ERROR ErrCode -102; the worker goes on.
//
// Threads: the owner (the UI thread) calls OnSocketProc, Suspend, Resume, the
// setters and the destructor; OnSocketProc starts the four threads, the
// destructor wakes and joins them (and the redirect-permission waiter), and
// shuts the movie's connection down so that a reply stuck on a peer that stopped
// reading ends at once. The sink and the sender must outlive the handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/movie/FlashSender.h"
#include "app/movie/XmlQue.h"
#include "platform/CString.h"
#include "platform/LoopbackSocket.h"
#include "platform/Sync.h"

class IMovieCommandSink;

// Where the three servers start their port search.
struct FlashPortOptions {
    int socketPort = 1024;      // movie messages; the search goes up to 49151
    int socketPortAllow = 300;  // policy; up to 1023 (49151 when it starts at 1024 or above)
    int socketPortWeb = 49152;  // web commands; up to 65535
    int webIdleMs = 10000;      // a web-command connection silent this long is closed
    int movieOpeningMs = 5000;  // a movie connection's first message must end within this
    int policyRequestMs = 5000;  // a policy connection's request must come within this
    // Binds a socket to 127.0.0.1:port; 0 or an errno value. `server` is 0
    // movie, 1 policy, 2 web. Tests replace it to simulate refused ports.
    std::function<int(int fd, std::uint16_t port, int server)> bind;
};

// The start ports from the machine-scope values "SocketPort",
// "SocketPortAllow" and "SocketPortWeb" under "SOFTWARE\Vamlo\Kelo\CurrentVersion";
// a missing value or one outside 1 to 65535 keeps the default.
FlashPortOptions ReadFlashPortSettings();

class CFlashHandler {
public:
    explicit CFlashHandler(const FlashPortOptions& ports = ReadFlashPortSettings());
    virtual ~CFlashHandler();
    CFlashHandler(const CFlashHandler&) = delete;
    CFlashHandler& operator=(const CFlashHandler&) = delete;

    // Wiring (before OnSocketProc).
    void SetCommandSink(IMovieCommandSink* sink) { m_pSink = sink; }
    void SetFlashSender(CFlashSender* sender) { m_pFlashSender = sender; }
    // The learning server's address: its host is the one the policy allows.
    // Any thread (the window hands it over at start-up and on each server change).
    void SetServer(const CString& server);
    void SetAutoRec(bool bAutoRec) { m_bAutoRec = bAutoRec; }
    bool GetAutoRec() const { return m_bAutoRec; }

    // Binds the three servers and starts the four threads. False when the
    // movie-message or policy server found no port, or a thread did not start.
    bool OnSocketProc();
    // Closes and opens the gate the command worker passes between messages.
    int Suspend();
    int Resume();
    bool IsSuspended() const { return m_bSuspended; }
    // Queues "CLOSEAPP" (the main window's close button, through CFlashQue).
    void CloseApp();

    bool GetSocketProc() const { return m_bSocketProc; }
    bool GetWorkSocket() const { return m_bWorkSocket; }
    bool GetProcess() const { return m_worker.joinable(); }
    int GetSocketPort() const { return m_nSocketPort; }
    int GetSocketPortAllow() const { return m_nSocketPortAllow; }
    // -1 when no web port was free (the bridge then serves no web commands).
    int GetSocketPortWeb() const { return m_nSocketPortWeb; }
    bool IsConnected() const { return m_bConnected; }
    bool GetPolicySent() const { return m_bPolicySent; }
    int GetMaxSentenceIndex() const { return m_nMaxSentenceIndex; }

    // The policy text: the learning server's host, the movie-message port.
    CString PolicyText() const;

    // Runs one message on the command worker; 0, or -101 after a failed preload.
    int DoXmlParser(const CString& str);
    // DoXmlParser, where a command that throws (out of memory) is logged and
    // answered with the failed-command SYS_ERROR instead of ending the worker.
    int RunOneMessage(const CString& str);

    CXmlQue& Queue() { return m_XmlQue; }

    // UTF-8 bytes to 16-bit characters: one-, two- and three-byte sequences as
    // one character, four-byte ones as a surrogate pair. A byte that starts no
    // sequence is skipped; a sequence cut off by the end ends the decoding.
    static void UTF8Decode2BytesUnicode(const std::string& input, std::u16string& output);
    // 16-bit characters to UTF-8: below 0x80 one byte, below 0x800 two, a
    // surrogate pair four, any other character three.
    static void UTF8Encode2BytesUnicode(const std::u16string& input, std::string& output);

private:
    bool CreateAndBind();
    bool BindSearch(int server, int& port, int lastPort, int& fd);
    void DoPolicyProc();
    void DoSocketProc();
    void DoSocketWebProc();
    void DoXmlProc();
    // Accepts one connection that is waiting: its socket when the peer check
    // passes, -2 when it refused the peer (closed), -1 when accept failed.
    int AcceptOneChecked(int listenFd, const char* server, CString& address);
    void LogHttpPeer(const char* server, const CString& address, const char* reason);
    void LogRefusedOpening(const CString& address, const char* why);
    void OnMovieMessage(std::string_view message);
    void OnWebCommand(std::string_view line);
    void ClearConnection();
    // Forgets the movie's connection as the sender and the destructor know it.
    void ForgetMovieSocket(int fd);

    // Commands (the sink does the work).
    bool Reply(const CString& text);
    bool PreLoadSentence(const CString& strXml);
    // abandoned: the movie disconnected while its list was being collected.
    bool PreLoadSentenceLoop(bool& abandoned);
    bool FinishPreload(const std::vector<CString>& list);
    // A sentence list refused unread: no index is valid and the sink drops the last sentences.
    void RefuseList();
    void SendPreloadResult(bool ok);
    int DoEditRCSet(int nType, const CString& strXml);
    void Play(const CString& strXml);
    void SetSentenceFormat(const CString& strXml);
    void SetPhonemeFormat(const CString& strXml);
    void RedirectPagePermission();
    void SendCommandFailed();
    void GetProgressOfAnalyzingKeepRecAudio(const CString& strXml);

    IMovieCommandSink* m_pSink = nullptr;
    CFlashSender* m_pFlashSender = nullptr;
    CXmlQue m_XmlQue;
    platform::Event m_evtQueue{false, false};
    platform::Event m_evtSuspend{false, true};
    platform::WakeSignal m_wake;

    std::atomic<bool> m_bSuspended{false};
    std::atomic<bool> m_bPolicySent{false};
    std::atomic<bool> m_bSocketLoop{true};
    std::atomic<bool> m_bWebLoop{true};
    std::atomic<bool> m_bXmlProcRun{false};
    std::atomic<bool> m_bSocketProc{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bWorkSocket{false};
    std::atomic<bool> m_bAutoRec{false};

    FlashPortOptions m_ports;
    int m_nSocketPort;
    int m_nSocketPortAllow;
    int m_nSocketPortWeb;
    mutable std::mutex m_policyLock;  // guards m_strPolicyHost: set by the owner, read by the policy server
    CString m_strPolicyHost = "127.0.0.1";
    std::uint32_t m_uid;
    std::atomic<int> m_nMaxSentenceIndex{0};
    // The preload's failure as the pool reported it (index, kind).
    int m_nPreloadFailIndex = -1;
    int m_nPreloadFailKind = 0;

    int m_hSocketListen = -1;
    int m_hSocketListenAllow = -1;
    int m_hSocketListenWeb = -1;
    std::mutex m_clientLock;  // guards m_hSocketClient against its closing
    int m_hSocketClient = -1;
    // Counts the movie's connections and disconnections: a command that waits
    // for more messages of one movie sees that it has gone.
    std::atomic<std::uint64_t> m_nConnectionEpoch{0};
    std::uint64_t m_nCommandEpoch = 0;  // the epoch when the running command was taken (worker only)

    std::thread m_policyThread, m_socketThread, m_webThread, m_worker;
    std::mutex m_redirectLock;
    std::thread m_redirectThread;
    std::atomic<bool> m_bRedirectWaiting{false};
};

// The main window's close request: queues "CLOSEAPP" for the command worker.
class CFlashQue {
public:
    explicit CFlashQue(CFlashHandler* handler) : m_pHandler(handler) {}
    virtual ~CFlashQue() = default;
    void CloseApp() { m_pHandler->CloseApp(); }

private:
    CFlashHandler* m_pHandler;
};
