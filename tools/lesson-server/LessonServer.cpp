/*
 * Runs an HTTP server on the loopback address for lesson pages and scripted replies, and keeps the
 * requests it gets. One serving thread polls the sockets without blocking; a complete request
 * becomes a Job, a worker thread turns it into an Outgoing, and the serving thread takes that back
 * to send it. The descriptor moves along this path, and whoever holds it last closes it. Routes,
 * root folder, kept requests, finished replies and the stop flag are shared under m_mutex, while
 * limits and the request callback are read without it and so must be set before Start. The end of
 * the file holds helpers that decode request text and build reply bodies.
 */
#include "tools/lesson-server/LessonServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "tools/lesson-server/RequestHead.h"

namespace lessonserver {
namespace {

constexpr int kListenBacklog = 128;
constexpr int kPollMs = 20;             // how often the serving thread looks at the clock and Stop
// Size of one receive buffer and of one piece read from a file.
constexpr std::size_t kReadBytes = 16384;
constexpr int kErrorDrainMs = 1000;     // after an error reply, what the client still sends is read and
constexpr std::size_t kErrorDrainBytes = 1u << 20;  // dropped this long, so that it sees the reply

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 are where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// StatusReply also sends this text as the body, so the default keeps an unlisted status from
// having an empty one.
const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Content Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Stands in HTML files for the server's address, which a page cannot know beforehand because the
// port is chosen in Start.
constexpr const char* kServerToken = "@LESSON_SERVER@";

// Only the text is lowered, so `end` must be given in lower case.
bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && Lower(text.substr(text.size() - end.size())) == end;
}

std::string ContentType(const std::string& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".htm", "text/html"}, {".html", "text/html"}, {".css", "text/css"},  {".js", "text/javascript"},
        {".xml", "text/xml"},  {".png", "image/png"},  {".gif", "image/gif"}, {".txt", "text/plain"}};
    for (const auto& [extension, type] : kTypes)
        if (EndsWithIgnoringCase(path, extension)) return type;
    return "application/octet-stream";
}

// The reply to a path that holds a NUL or a ".." segment, or that resolves outside the served
// folder.
Reply Refused() {
    Reply reply;
    reply.status = 403;
    reply.body = "forbidden";
    return reply;
}

Reply NotFound() {
    Reply reply;
    reply.status = 404;
    reply.body = "not found";
    return reply;
}

// A reply of the status alone, its reason as the body.
std::string StatusReply(int status) {
    // For 408 the body is "Request Timeout", so Content-Length is 15.
    const std::string reason = Reason(status);
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
           std::to_string(reason.size()) + "\r\nConnection: close\r\n\r\n" + reason;
}

// What a kept request counts against Limits::recordBytes.
std::size_t RecordBytes(const RecordedRequest& request) {
    // Record adds and later subtracts this figure, so it must stay the same for an unchanged
    // request. The body counts twice, once by itself and once within raw.
    std::size_t bytes = sizeof request + request.method.size() + request.target.size() + request.body.size() +
                        request.raw.size();
    for (const auto& [name, value] : request.headers) bytes += name.size() + value.size();
    return bytes;
}

// The canonical form of an existing path; empty when it does not exist.
std::string Canonical(const std::string& path) {
    // realpath resolves links and dot segments, which is what lets FolderReply compare the result
    // with the root as plain text.
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

// A std::thread destroyed while joinable ends the process, so the threads are joined first. After
// an earlier Stop this finds nothing left to do.
LessonServer::~LessonServer() { Stop(); }

// On failure the folder set before stays in use. A change while serving applies to the requests
// whose FolderReply has not yet copied the root.
bool LessonServer::ServeFolder(const std::string& root) {
    const std::string canonical = Canonical(root);
    // The whole file system is never served.
    if (canonical.empty() || canonical == "/" || !platform::IsFolder(canonical.c_str())) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_root = canonical;
    return true;
}

// Checks the decoded path, resolves it on disk, and checks again that the result lies under the
// root. HTML comes back in memory with the token replaced; other files are only named, for Answer
// to open.
Reply LessonServer::FolderReply(const std::string& path) const {
    std::string root;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        root = m_root;
    }
    if (root.empty()) return NotFound();
    const std::string decoded = DecodePath(path);
    // The path goes on as a C string, which would end at a "%00", so the file looked up would
    // differ from the path checked.
    if (decoded.find('\0') != std::string::npos) return Refused();
    // Looks at whole segments between slashes or backslashes: "a/../b" is refused at its second
    // segment, while "a..b" passes.
    std::size_t start = 0;
    while (start <= decoded.size()) {
        // Without a further separator the segment ends at the end of the text; start then becomes
        // size + 1, which ends the loop.
        const std::size_t end = std::min(decoded.find_first_of("/\\", start), decoded.size());
        if (decoded.substr(start, end - start) == "..") return Refused();
        start = end + 1;
    }
    // The folder's own paths ignore case, as the system's do.
    const std::string file = Canonical(platform::MapPath((root + "/" + decoded).c_str()).GetString());
    if (file.empty()) return NotFound();
    // The slash after the root matters: with root /srv/web, the file /srv/web2/x shares the bare
    // prefix but not "/srv/web/". The root itself fails this test too, so a request for "/" gets
    // 403.
    if (file.compare(0, root.size() + 1, root + "/") != 0) return Refused();  // a link leads out
    if (platform::IsFolder(file.c_str())) return NotFound();
    Reply reply;
    // HTML is read whole because replacing the token changes its length, and the length is
    // announced before the body.
    if (EndsWithIgnoringCase(file, ".htm") || EndsWithIgnoringCase(file, ".html")) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return NotFound();
        reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const std::string address = "127.0.0.1:" + std::to_string(m_port);
        const std::string token = kServerToken;
        // The search goes on behind the inserted address, so replaced text is not scanned again.
        for (std::size_t at = reply.body.find(token); at != std::string::npos;
             at = reply.body.find(token, at + address.size()))
            reply.body.replace(at, token.size(), address);
    } else {
        // Tested here to give a 404, since Answer sends a file it cannot open as an empty body
        // under the reply's own status.
        if (::access(file.c_str(), R_OK) != 0) return NotFound();
        reply.file = file;  // sent from the disk a piece at a time
    }
    reply.headers.emplace_back("Content-Type", ContentType(file));
    return reply;
}

// When this returns true the port is known and Url can be used. On failure the socket is closed
// and m_listen is -1 again, so a later Stop has nothing to close.
bool LessonServer::Start() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, kListenBacklog) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    // Port, stop flag and worker count are set before the thread starts, as it reads them from its
    // first pass on.
    m_port = ntohs(address.sin_port);
    m_stop = false;
    // Without m_parallel one worker answers the requests one after another. The minimum of 1 is
    // needed because StartJobs would start nothing with 0.
    m_workerCount = m_parallel ? std::max<std::size_t>(1, m_limits.workers) : 1;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

// Returns once the serving thread and all workers have ended, so it can take as long as the
// longest delayed reply still under way.
void LessonServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable()) m_thread.join();
    // Comes after the serving thread's end, as that thread also changes m_workers, and before the
    // loop below, as workers still add to m_outgoing until they are joined.
    JoinFinishedWorkers(true);
    // Replies finished too late to be sent; their descriptors belong to nobody else now. No lock
    // is needed, since the threads have ended.
    for (const Outgoing& reply : m_outgoing) {
        if (reply.file >= 0) ::close(reply.file);
        ::close(reply.fd);
    }
    m_outgoing.clear();
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
}

bool LessonServer::Stopping() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stop;
}

std::string LessonServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Replaces the path's former replies and starts again at the first. An empty list makes Answer
// look in the folder instead.
void LessonServer::SetRoute(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = {std::move(replies), 0};
}

// Returns a copy, oldest first. Requests dropped for space or too large to keep are missing from
// it.
std::vector<RecordedRequest> LessonServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_requests.begin(), m_requests.end()};
}

// Waits on the number seen rather than the number kept, so requests that were not kept count as
// well. False means the timeout passed first.
bool LessonServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_recorded.wait_for(lock, timeout, [&] { return m_requestsSeen >= count; });
}

// Keeps the newest requests within recordBytes. With a limit of 1000, 900 bytes kept and 300 new,
// the oldest go until at most 1000 remain. A request above the limit is counted but not kept, and
// pushes no other out.
void LessonServer::Record(const RecordedRequest& request) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requestsSeen;
        const std::size_t bytes = RecordBytes(request);
        if (bytes <= m_limits.recordBytes) {
            m_requests.push_back(request);
            m_requestsKeptBytes += bytes;
            // Cannot drop the request just added, because that one alone fits the limit.
            while (m_requestsKeptBytes > m_limits.recordBytes) {
                m_requestsKeptBytes -= RecordBytes(m_requests.front());
                m_requests.pop_front();
            }
        }
    }
    // Notified after the lock is released, so that a woken waiter does not block on it at once.
    m_recorded.notify_all();
}

// A connection the serving thread holds: reading its request, sending its
// reply, or draining what it sends after an error status.
struct LessonServer::Connection {
    // A request goes from Head to Body and leaves as a Job; its reply returns as a new Connection
    // in Sending. Refuse goes straight from reading to Sending, and only such a reply continues to
    // Draining.
    enum class Stage { Head, Body, Sending, Draining };
    // Closed by Close alone, as there is no destructor. A Connection whose descriptor went to a
    // Job is erased without Close.
    int fd = -1;
    Stage stage = Stage::Head;
    Clock::time_point deadline;  // Head, Body: the whole request; Draining: the drain's end
    // Head: what came so far; Body: the head and its end.
    std::string bytes;
    // Filled once the end of the head is found, so it is valid from Body on.
    RequestHead head;
    std::string body;               // held only when requests are kept
    std::size_t bodyReadBytes = 0;  // counted whether held or not
    // Sending: out from outSentBytes, then the file's bytes from fileOffset.
    std::string out;
    std::size_t outSentBytes = 0;
    int file = -1;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLeftBytes = 0;
    // Start time and bytes sent together give Serve the average rate it checks.
    Clock::time_point sendStart;
    std::uint64_t sentBytes = 0;
    bool drainAfter = false;  // an error status: drain after it
    std::size_t drainedBytes = 0;

    bool Reading() const { return stage == Stage::Head || stage == Stage::Body; }
    // Leaves the descriptors' numbers in place, so the Connection must be erased right after and
    // not closed again.
    void Close() {
        if (file >= 0) ::close(file);
        ::close(fd);
    }
    // Sends the error status and drains afterwards.
    void Refuse(int status) {
        // Called on the serving thread while reading: no worker takes part, and the request is
        // neither recorded nor passed to the callback.
        stage = Stage::Sending;
        out = StatusReply(status);
        outSentBytes = 0;
        sendStart = Clock::now();
        drainAfter = true;
        // Frees what was read, so that it no longer counts towards the held bytes in Serve.
        bytes.clear();
        body.clear();
    }
};

// Each pass joins and starts workers, takes over finished replies, ends late connections, then
// polls and moves each ready connection one step. Connections and jobs belong to this thread alone
// and need no lock.
void LessonServer::Serve() {
    std::list<Connection> connections;  // in the order they opened
    std::deque<Job> jobs;
    std::vector<pollfd> waiting;
    // polled[i] belongs to waiting[i + 1], as entry 0 is the listening socket. The pointers stay
    // valid when others are erased because connections is a list.
    std::vector<Connection*> polled;
    while (!Stopping()) {
        // Comes before StartJobs, since a finished worker holds its place until it is joined.
        JoinFinishedWorkers(false);
        StartJobs(jobs);
        {
            // Workers do not wake the poll, so a finished reply may wait up to kPollMs before it
            // is taken here.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (; !m_outgoing.empty(); m_outgoing.pop_front()) {
                Outgoing& reply = m_outgoing.front();
                Connection& connection = connections.emplace_back();
                connection.fd = reply.fd;
                connection.stage = Connection::Stage::Sending;
                connection.out = std::move(reply.bytes);
                connection.file = reply.file;
                connection.fileLeftBytes = reply.fileBytes;
                connection.sendStart = Clock::now();
            }
        }

        const Clock::time_point now = Clock::now();
        // At least 1, as it is divided by below.
        const std::size_t minBytesPerSec = std::max<std::size_t>(1, m_limits.sendBytesPerSec);
        for (auto connection = connections.begin(); connection != connections.end();) {
            bool late = false;
            if (connection->stage == Connection::Stage::Sending) {
                // The grace of a request's time, then at least the minimum rate on average.
                const auto allowed = std::chrono::milliseconds(m_limits.requestMs) +
                                     std::chrono::milliseconds(connection->sentBytes * 1000 / minBytesPerSec);
                // With requestMs 5000, a rate of 1000 bytes per second and 3000 bytes sent, a
                // reply may have taken 5000 + 3000 = 8000 ms so far.
                late = now - connection->sendStart > allowed;
            } else {
                late = now >= connection->deadline;
            }
            if (!late) {
                ++connection;
            } else if (connection->Reading()) {
                // The refusal sets a new sendStart, so the client has time to receive the 408.
                connection->Refuse(408);
                ++connection;
            } else {
                // Reset: what the kernel still holds for the reader is dropped.
                const linger abort{1, 0};
                ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                connection->Close();
                connection = connections.erase(connection);
            }
        }

        // Bodies held for the records stay within their bound: past it, the
        // readers of bodies wait (or time out) until workers have taken some.
        std::size_t heldBytes = 0;
        for (const Job& job : jobs) heldBytes += job.raw.size() + job.body.size();
        for (const Connection& connection : connections) heldBytes += connection.bytes.size() + connection.body.size();
        // With recordBytes 0 no bodies are held, so there is nothing to wait for.
        const bool bodiesWait = m_limits.recordBytes > 0 && heldBytes >= m_limits.recordBytes;

        // New connections wait in the backlog while every place holds a whole request.
        const std::size_t busy = connections.size() + jobs.size() + m_workers.size();
        const bool anyReading = std::any_of(connections.begin(), connections.end(),
                                            [](const Connection& c) { return c.Reading(); });
        // poll skips a descriptor of -1. A full server still listens while some connection is
        // reading, because AcceptConnection can close that one to make room.
        waiting.assign(1, pollfd{busy < m_limits.connections || anyReading ? m_listen : -1, POLLIN, 0});
        polled.clear();
        for (Connection& connection : connections) {
            short events = POLLIN;
            if (connection.stage == Connection::Stage::Sending) events = POLLOUT;
            // Even with no events asked for, poll reports errors and hang-ups, so a client that
            // has gone is still noticed.
            if (connection.stage == Connection::Stage::Body && bodiesWait) events = 0;
            waiting.push_back({connection.fd, events, 0});
            polled.push_back(&connection);
        }
        // A timeout or an interrupted call leads back to the top, where Stop and the deadlines are
        // looked at.
        if (::poll(waiting.data(), waiting.size(), kPollMs) <= 0) continue;
        for (std::size_t index = 1; index < waiting.size(); ++index) {
            if (waiting[index].revents == 0) continue;
            Connection* connection = polled[index - 1];
            // True means that the Connection is closed or its descriptor handed to a Job; either
            // way it must leave the list before the next pass.
            if (Step(*connection, jobs)) {
                connections.remove_if([connection](const Connection& c) { return &c == connection; });
            }
        }
        // Done after the steps because accepting may erase a reading connection that `polled`
        // still points to.
        if (waiting[0].revents & POLLIN) AcceptConnection(connections, busy);
    }
    // Descriptors held by workers are not among these; they arrive in m_outgoing and are closed by
    // Stop.
    for (Connection& connection : connections) connection.Close();
    for (const Job& job : jobs) ::close(job.fd);
}

// Starts a thread per job in order of arrival while places are free; the other jobs wait in the
// queue.
void LessonServer::StartJobs(std::deque<Job>& jobs) {
    for (; !jobs.empty() && m_workers.size() < m_workerCount; jobs.pop_front()) {
        // Shared by the thread and its entry in m_workers, so that the serving thread can tell
        // without blocking whether a join would return at once.
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_workers.push_back({std::thread([this, job = std::move(jobs.front()), done]() mutable {
                                 Outgoing reply = Answer(std::move(job));
                                 {
                                     std::lock_guard<std::mutex> lock(m_mutex);
                                     m_outgoing.push_back(std::move(reply));
                                 }
                                 // Set last, after the reply is stored and the lock released, so
                                 // that joining a worker marked done hardly waits.
                                 done->store(true);
                             }),
                             done});
    }
}

// Takes one connection per call. It is made non-blocking because a recv or send that waited would
// hold up all the others.
void LessonServer::AcceptConnection(std::list<Connection>& connections, std::size_t busy) {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (busy >= m_limits.connections) {
        // The list is in order of opening, so the first one still reading is the oldest. It is
        // closed without a reply; requests already complete are left alone.
        const auto oldest = std::find_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return c.Reading(); });
        if (oldest != connections.end()) {
            oldest->Close();
            connections.erase(oldest);
        }
    }
    Connection& connection = connections.emplace_back();
    connection.fd = fd;
    // One deadline for the whole request: bytes that trickle in do not extend it.
    connection.deadline = Clock::now() + std::chrono::milliseconds(m_limits.requestMs);
}

// Returns true when the connection is finished here and must be erased, false when it is to be
// polled again.
bool LessonServer::Step(Connection& connection, std::deque<Job>& jobs) {
    switch (connection.stage) {
        case Connection::Stage::Head:
        case Connection::Stage::Body: return ReadRequest(connection, jobs);
        case Connection::Stage::Sending: return SendReply(connection);
        case Connection::Stage::Draining: return Drain(connection);
    }
    return false;
}

// Reads one piece per call: the head is gathered until its end is found, then the body is counted
// up to its announced length. The complete request goes to the job queue.
bool LessonServer::ReadRequest(Connection& connection, std::deque<Job>& jobs) {
    char buffer[kReadBytes];
    std::size_t wantedBytes = sizeof buffer;
    // Never 0 here, as a complete body has already left as a Job; so a recv of 0 below does mean
    // that the client closed.
    if (connection.stage == Connection::Stage::Body)
        wantedBytes = std::min(wantedBytes, connection.head.bodyBytes - connection.bodyReadBytes);
    const ssize_t n = ::recv(connection.fd, buffer, wantedBytes, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    // A client that goes before its request is complete gets no reply, and nothing is recorded.
    if (n <= 0) {
        connection.Close();
        return true;
    }
    const std::string_view received(buffer, static_cast<std::size_t>(n));
    const bool keepBody = m_limits.recordBytes > 0;
    if (connection.stage == Connection::Stage::Head) {
        connection.bytes.append(received);
        const HeadEnd end = FindHeadEnd(connection.bytes);
        // Once the end is found only the head counts, as body bytes may have come with it. With a
        // limit of 8192, 9000 bytes pass if the head ends at 500, but not if no end has come.
        const bool tooLong = end.Found() ? end.headBytes > m_limits.headBytes
                                         : connection.bytes.size() > m_limits.headBytes;
        if (tooLong) {
            connection.Refuse(431);
            return false;
        }
        if (!end.Found()) return false;
        connection.head = ParseRequestHead(std::string_view(connection.bytes).substr(0, end.headBytes),
                                           m_limits.bodyBytes);
        if (connection.head.status != 0) {
            connection.Refuse(connection.head.status);
            return false;
        }
        // What came after the head belongs to the body, as far as it announced.
        const std::string_view after = std::string_view(connection.bytes).substr(end.bodyStart);
        // If 10 bytes are announced and 4 came along, 6 are still to read; if 25 came, 10 are
        // taken and the rest is dropped.
        connection.bodyReadBytes = std::min(after.size(), connection.head.bodyBytes);
        // Must come before the resize, since `after` is a view into connection.bytes.
        if (keepBody) connection.body.assign(after.substr(0, connection.bodyReadBytes));
        // Leaves the head and its end only, as Answer joins these bytes and the body into raw.
        connection.bytes.resize(end.bodyStart);
        connection.stage = Connection::Stage::Body;
    } else {
        if (keepBody) connection.body.append(received);
        connection.bodyReadBytes += received.size();
    }
    // A request without a body passes this at once, in the same call that read its head.
    if (connection.bodyReadBytes < connection.head.bodyBytes) return false;
    // The descriptor now belongs to the job, so the Connection is erased without being closed.
    jobs.push_back({connection.fd, std::move(connection.head), std::move(connection.bytes), std::move(connection.body)});
    return true;
}

// Sends `out` first, which holds the head and any body from memory, then refills it from the file
// piece by piece. All progress is kept in the Connection, so the next call goes on where this one
// stopped.
bool LessonServer::SendReply(Connection& connection) {
    // A piece at a time, so that one fast reader does not keep the others waiting.
    constexpr std::size_t kStepBytes = 16 * kReadBytes;
    for (std::size_t stepSentBytes = 0; stepSentBytes < kStepBytes;) {
        if (connection.outSentBytes == connection.out.size()) {
            if (connection.fileLeftBytes == 0) break;
            // Never reads past the size announced, even if the file has grown since.
            connection.out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBytes, connection.fileLeftBytes)));
            const ssize_t n = ::pread(connection.file, connection.out.data(), connection.out.size(),
                                      static_cast<off_t>(connection.fileOffset));
            if (n <= 0) {  // the file became shorter than announced
                // Closing short of the announced length shows the client that the reply is
                // incomplete.
                connection.Close();
                return true;
            }
            // A read may give less than asked for; without this, stale bytes would be sent.
            connection.out.resize(static_cast<std::size_t>(n));
            connection.outSentBytes = 0;
            connection.fileOffset += static_cast<std::uint64_t>(n);
            connection.fileLeftBytes -= static_cast<std::uint64_t>(n);
        }
        // Without MSG_NOSIGNAL, sending to a client that has closed would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(connection.fd, connection.out.data() + connection.outSentBytes,
                                 connection.out.size() - connection.outSentBytes, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
        if (n <= 0) {
            connection.Close();
            return true;
        }
        connection.outSentBytes += static_cast<std::size_t>(n);
        connection.sentBytes += static_cast<std::uint64_t>(n);
        stepSentBytes += static_cast<std::size_t>(n);
    }
    // The step's share is used up but the reply is not; poll reports the socket again when it can
    // take more.
    if (connection.outSentBytes < connection.out.size() || connection.fileLeftBytes > 0) return false;
    if (!connection.drainAfter) {
        connection.Close();
        return true;
    }
    // No more is sent; what the client was still sending is read (for a while,
    // up to a bound) so that the close does not reset the connection before
    // the client has read the status.
    ::shutdown(connection.fd, SHUT_WR);
    connection.stage = Connection::Stage::Draining;
    connection.deadline = Clock::now() + std::chrono::milliseconds(kErrorDrainMs);
    connection.out.clear();
    return false;
}

// Ends when the client closes, on an error, or at 1048576 bytes; Serve ends it at the deadline.
bool LessonServer::Drain(Connection& connection) {
    char buffer[kReadBytes];
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (n > 0) connection.drainedBytes += static_cast<std::size_t>(n);
    if (n > 0 && connection.drainedBytes < kErrorDrainBytes) return false;
    connection.Close();
    return true;
}

// Runs on a worker thread and holds the lock only to pick the reply, so slow replies do not block
// the others. A route goes before the folder.
LessonServer::Outgoing LessonServer::Answer(Job job) {
    RecordedRequest request;
    request.method = std::move(job.head.method);
    request.target = std::move(job.head.target);
    request.headers = std::move(job.head.headers);
    // Built while job.body is still there; the next line moves it away.
    request.raw = std::move(job.raw) + job.body;
    request.body = std::move(job.body);

    Reply reply = NotFound();
    bool routed = false;
    // Routes and files are found without the query; the recorded target keeps it.
    const std::string path = request.target.substr(0, request.target.find('?'));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto route = m_routes.find(path);
        if (route != m_routes.end() && !route->second.first.empty()) {
            auto& [replies, next] = route->second;
            // Replies are given in turn and the last one repeats: two replies are picked as 0, 1,
            // 1, 1.
            reply = replies[std::min(next, replies.size() - 1)];
            ++next;
            routed = true;
        }
    }
    // Recorded before the reply is sent, so a client that has its answer can count on the request
    // having been seen.
    Record(request);
    // Called without the lock, so it may call SetRoute or Requests. The routed reply is already
    // chosen, so a new route counts from the next request. Parallel workers may call it at the
    // same time.
    if (m_onRequest) m_onRequest(request);
    if (!routed) reply = FolderReply(path);

    // The delay keeps the worker's place, so with a single worker later requests wait as well.
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    Outgoing outgoing;
    outgoing.fd = job.fd;
    std::uint64_t bodyBytes = reply.body.size();
    if (!reply.file.empty()) {
        // An unreadable file is an empty body.
        outgoing.file = ::open(reply.file.c_str(), O_RDONLY | O_CLOEXEC);
        // The size is taken from the open descriptor, so the length announced belongs to the very
        // file that is sent.
        struct stat info {};
        if (outgoing.file >= 0 && (::fstat(outgoing.file, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(outgoing.file);
            outgoing.file = -1;
        }
        bodyBytes = outgoing.file >= 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    outgoing.bytes = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    // The reply's own headers go out as given; the length and Connection lines are added after
    // them, so a route that sets these would send them twice.
    for (const auto& [name, value] : reply.headers) outgoing.bytes += name + ": " + value + "\r\n";
    outgoing.bytes += "Content-Length: " + std::to_string(bodyBytes) + "\r\nConnection: close\r\n\r\n";
    // HEAD gets the same head, with the length the body would have, but no body.
    if (request.method == "HEAD") {
        if (outgoing.file >= 0) ::close(outgoing.file);
        outgoing.file = -1;
    } else if (outgoing.file >= 0) {
        outgoing.fileBytes = bodyBytes;
    } else {
        outgoing.bytes += reply.body;
    }
    return outgoing;
}

// With `all` false only workers marked done are joined, which keeps the serving thread from
// waiting; Stop passes true and waits for each.
void LessonServer::JoinFinishedWorkers(bool all) {
    for (auto worker = m_workers.begin(); worker != m_workers.end();) {
        if (all || worker->done->load()) {
            worker->thread.join();
            worker = m_workers.erase(worker);
        } else {
            ++worker;
        }
    }
}

namespace {

// Decodes in one pass, so "%252e" becomes "%2e" and not ".". An incomplete or malformed escape
// such as "%4" or "%zz" stays as it is.
std::string PercentDecode(const std::string& part, bool plusIsSpace) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (plusIsSpace && part[i] == '+') {
            out += ' ';
        } else if (part[i] == '%' && i + 2 < part.size() && std::isxdigit(static_cast<unsigned char>(part[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(part[i + 2]))) {
            out += static_cast<char>(std::stoi(part.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop itself steps over the percent sign.
            i += 2;
        } else {
            out += part[i];
        }
    }
    return out;
}

}  // namespace

// A plus sign stays a plus sign, as it means a space only in form data.
std::string DecodePath(const std::string& path) { return PercentDecode(path, false); }

// Splits before decoding, so an escaped "&" or "=" stays within its value: "a=1&b=x%26y&c" gives a
// = "1", b = "x&y" and c empty. A repeated name keeps its last value.
std::map<std::string, std::string> DecodeForm(const std::string& text) {
    auto decode = [](const std::string& part) { return PercentDecode(part, true); };
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string field = text.substr(start, end - start);
        if (!field.empty()) {
            // Only the first "=" divides the field: "a=b=c" gives the value "b=c".
            const std::size_t equals = field.find('=');
            fields[decode(field.substr(0, equals))] = equals == std::string::npos ? "" : decode(field.substr(equals + 1));
        }
        start = end + 1;
    }
    return fields;
}

// The message and the offers' texts are put in as they are, so they must already be valid XML
// content. Without offers the RequestActions element is left out.
std::string SuccessReply(const std::string& message, const std::vector<UpdateOffer>& offers) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Success><ErrMsg>" + message + "</ErrMsg>";
    if (!offers.empty()) {
        xml += "<RequestActions>";
        for (const UpdateOffer& o : offers)
            xml += "<Action Name=\"AutoUpdateInfo\"><AutoUpdateInfo><DownloadFlag>" + o.flag + "</DownloadFlag><DownloadURL>" +
                   o.url + "</DownloadURL><CurrentVersion>" + o.version + "</CurrentVersion><FileSize>" + o.size +
                   "</FileSize></AutoUpdateInfo></Action>";
        xml += "</RequestActions>";
    }
    return xml + "</Success>";
}

std::string FaultReply(const std::string& message) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Fault><ErrMsg>" + message + "</ErrMsg></Fault>";
}

// Puts the XML into the page inside an element named by `tag`. Only big5, in any case, has the
// page converted, to code page 950; with any other charset the bytes stay as given and the name is
// just written into the META line.
std::string IslandPage(const std::string& islandXmlUtf8, const std::string& tag, const std::string& charset) {
    const std::string page = "<!DOCTYPE html>\n<HTML><Head><META http-equiv=\"Content-Type\" content=\"text/html; charset=" +
                             charset + "\"><title>Lesson</title></Head>\n<Body><P>Lesson page</P>\n<" + tag +
                             " ID=Kelo>" + islandXmlUtf8 + "</" + tag + ">\n</Body></HTML>\n";
    if (Lower(charset) == "big5") return platform::Utf8ToCodePage(950, page).str();
    return page;
}

}  // namespace lessonserver
