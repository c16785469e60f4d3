// The test lesson server: an HTTP/1.1 server on 127.0.0.1 (never another
// address) for the web client's tests and the local demo. Routes are matched by
// path (the request target without its query); each gives a status, headers
// and body bytes or a file, optionally after a delay. A route may hold a
// sequence of replies: each request takes the next, the last one repeats.
// Requests are recorded (within a bound, see Limits) and can be awaited.
// Unknown paths give 404.
//
// Start binds an ephemeral port and runs one thread that accepts connections,
// reads requests (head and body) and sends replies, all without blocking; a
// request read whole goes to a worker thread, which finds its reply and hands
// it back to be sent (each reply closes its connection). Without SetParallel
// one worker finds replies at a time, in arrival order; with it up to
// Limits::workers at once, as a browser that holds several connections open
// needs. A slow sender or reader holds only its own connection, never a
// worker. Stop ends and joins them all. A fixture starts it in SetUp and stops
// it in TearDown. Routes may be set and records read from any thread.
//
// A hostile or broken client cannot stop it or make it grow (Limits): a head
// it cannot read gives 400, a head or body past its bound 431 or 413, a body
// sent with a Transfer-Encoding 411, a request not complete in time 408; after
// such a status what the client still sends is read and dropped for a moment,
// so that it sees the status. A reply read slower than Limits::sendBytesPerSec
// is cut off. Connections past the bound close the oldest one still sending
// its request. Files are sent from the disk a piece at a time.
//
// ServeFolder adds files: a path that no route names is looked up under the
// folder, ignoring ASCII case (the web client upper-cases what it asks for),
// never outside it: a "..", a NUL or a link leading out of the folder gives
// 403. In .htm and .html files the token "@LESSON_SERVER@" becomes
// "127.0.0.1:<port>", so pages can name their files by absolute URLs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tools/lesson-server/RequestHead.h"

namespace lessonserver {

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
    std::string body;      // sent when file is empty
    std::string file;      // a file whose bytes are the body
    int delayMs = 0;       // wait before answering
};

struct RecordedRequest {
    std::string method;
    std::string target;                         // path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string raw;  // the request's bytes as received: head and body
};

// Bounds against a hostile or broken client.
struct Limits {
    std::size_t headBytes = 64u << 10;    // request line and headers; a longer head: 431
    std::size_t bodyBytes = 16u << 20;    // a longer announced body: 413
    std::size_t recordBytes = 64u << 20;  // requests kept for Requests() (heads and bodies, counted
                                          // twice as they are held twice); the oldest go first.
                                          // 0: none kept, and bodies are read but not held
    std::size_t connections = 256;        // open and not yet answered; a new one past it closes the
                                          // oldest that has not sent its whole head
    std::size_t workers = 8;              // answering at once with SetParallel
    int requestMs = 30000;                // from the connection's opening to its whole request: 408
    std::size_t sendBytesPerSec = 16384;  // after requestMs of grace a reply is sent at least this fast on
                                          // average, or its connection is closed
};

class LessonServer {
public:
    LessonServer() = default;
    ~LessonServer();
    LessonServer(const LessonServer&) = delete;
    LessonServer& operator=(const LessonServer&) = delete;

    // Binds 127.0.0.1 on a free port and starts serving. False when it cannot.
    bool Start();
    void Stop();

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path) const;

    void SetRoute(const std::string& path, Reply reply) { SetRoute(path, std::vector<Reply>{std::move(reply)}); }
    void SetRoute(const std::string& path, std::vector<Reply> replies);

    // Serves the files under root (see above). False when root is not a folder.
    bool ServeFolder(const std::string& root);
    // Before Start: answer connections in parallel.
    void SetParallel(bool parallel) { m_parallel = parallel; }
    // Before Start.
    void SetLimits(const Limits& limits) { m_limits = limits; }
    // Before Start: called on a worker thread for each request read whole, before
    // it is answered (its body is empty when Limits::recordBytes is 0).
    void SetOnRequest(std::function<void(const RecordedRequest&)> onRequest) { m_onRequest = std::move(onRequest); }

    // The requests kept (the latest, within Limits::recordBytes), oldest first.
    std::vector<RecordedRequest> Requests() const;
    // Waits until at least count requests were read whole (kept or not); false
    // after the timeout.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    using Clock = std::chrono::steady_clock;
    struct Connection;
    // A request read whole, for a worker.
    struct Job {
        int fd = -1;
        RequestHead head;
        std::string raw;   // the head and its end as received
        std::string body;  // empty when Limits::recordBytes is 0
    };
    // A reply found by a worker, to be sent: bytes, then the file's.
    struct Outgoing {
        int fd = -1;
        std::string bytes;
        int file = -1;
        std::uint64_t fileBytes = 0;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void Serve();
    void AcceptConnection(std::list<Connection>& connections, std::size_t busy);
    // Reads what a connection sent or sends what it waits for; true when it is
    // done with (handed to a worker or closed).
    bool Step(Connection& connection, std::deque<Job>& jobs);
    bool ReadRequest(Connection& connection, std::deque<Job>& jobs);
    bool SendReply(Connection& connection);
    bool Drain(Connection& connection);
    void StartJobs(std::deque<Job>& jobs);
    Outgoing Answer(Job job);
    void Record(const RecordedRequest& request);
    // The reply of the served folder for a request path (query removed).
    Reply FolderReply(const std::string& path) const;
    void JoinFinishedWorkers(bool all);
    bool Stopping() const;

    int m_listen = -1;
    int m_port = 0;
    bool m_stop = false;
    bool m_parallel = false;
    Limits m_limits;
    std::function<void(const RecordedRequest&)> m_onRequest;
    std::string m_root;  // canonical, without a trailing '/'; empty: no folder
    std::thread m_thread;
    std::size_t m_workerCount = 1;
    std::vector<Worker> m_workers;  // answers under way, owned by the serving thread
    std::deque<Outgoing> m_outgoing;  // found by workers, not yet taken to be sent (under m_mutex)
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_recorded;
    std::map<std::string, std::pair<std::vector<Reply>, std::size_t>> m_routes;  // replies, next index
    std::deque<RecordedRequest> m_requests;
    std::size_t m_requestsKeptBytes = 0;
    std::size_t m_requestsSeen = 0;
};

// Percent-decoding of a URL path (%XX a byte, "+" stays).
std::string DecodePath(const std::string& path);

// The server's standard decoder of a query or form body
// (application/x-www-form-urlencoded: "&" between fields, "=" after a name,
// "+" a space, %XX a byte). A name given twice keeps its last value.
std::map<std::string, std::string> DecodeForm(const std::string& text);

// Builders of what the learning server sends.
// A Success reply with the message and, for each entry, an "AutoUpdateInfo"
// action (flag, URL, version, size).
struct UpdateOffer {
    std::string flag, url, version, size;
};
std::string SuccessReply(const std::string& message, const std::vector<UpdateOffer>& offers = {});
std::string FaultReply(const std::string& message);
// An HTML page (UTF-8 text given) whose body holds the island XML inside an
// element with the given tag ("xml", "XML", ...) and id "Kelo"; charset
// "UTF-8" or "Big5" (then the page's bytes are Big5).
std::string IslandPage(const std::string& islandXmlUtf8, const std::string& tag = "xml",
                       const std::string& charset = "UTF-8");

}  // namespace lessonserver
