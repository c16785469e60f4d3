#include "tools/lesson-server/LessonServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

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
constexpr std::size_t kReadBytes = 16384;
constexpr int kErrorDrainMs = 1000;     // after an error reply, what the client still sends is read and
constexpr std::size_t kErrorDrainBytes = 1u << 20;  // dropped this long, so that it sees the reply

bool SendAll(int fd, const std::string& bytes, int flags = 0) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | flags);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

constexpr const char* kServerToken = "@LESSON_SERVER@";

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
void SendStatus(int fd, int status, int flags) {
    const std::string reason = Reason(status);
    SendAll(fd,
            "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
                std::to_string(reason.size()) + "\r\nConnection: close\r\n\r\n" + reason,
            flags);
}

enum class Wait { Readable, TimedOut, Stopped };

// Waits until fd can be read, the deadline passes or stopping() says so.
template <typename Stopping>
Wait WaitReadable(int fd, std::chrono::steady_clock::time_point deadline, Stopping stopping) {
    for (;;) {
        const auto leftMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (leftMs <= 0) return Wait::TimedOut;
        if (stopping()) return Wait::Stopped;
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(std::min<long long>(leftMs, 100)));
        if (ready > 0) return Wait::Readable;
        if (ready < 0 && errno != EINTR) return Wait::Stopped;
    }
}

// Closes after an error reply: no more is sent, and what the client was still
// sending is read (for a while, up to a bound) so that the close does not reset
// the connection before the client has read the reply.
void CloseAfterError(int fd) {
    ::shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kErrorDrainMs);
    char buffer[kReadBytes];
    for (std::size_t drainedBytes = 0; drainedBytes < kErrorDrainBytes;) {
        if (WaitReadable(fd, deadline, [] { return false; }) != Wait::Readable) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        drainedBytes += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// What a kept request counts against Limits::recordBytes.
std::size_t RecordBytes(const RecordedRequest& request) {
    std::size_t bytes = sizeof request + request.method.size() + request.target.size() + request.body.size() +
                        request.raw.size();
    for (const auto& [name, value] : request.headers) bytes += name.size() + value.size();
    return bytes;
}

// The canonical form of an existing path; empty when it does not exist.
std::string Canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

LessonServer::~LessonServer() { Stop(); }

bool LessonServer::ServeFolder(const std::string& root) {
    const std::string canonical = Canonical(root);
    // The whole file system is never served.
    if (canonical.empty() || canonical == "/" || !platform::IsFolder(canonical.c_str())) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_root = canonical;
    return true;
}

Reply LessonServer::FolderReply(const std::string& path) const {
    std::string root;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        root = m_root;
    }
    if (root.empty()) return NotFound();
    const std::string decoded = DecodePath(path);
    if (decoded.find('\0') != std::string::npos) return Refused();
    std::size_t start = 0;
    while (start <= decoded.size()) {
        const std::size_t end = std::min(decoded.find_first_of("/\\", start), decoded.size());
        if (decoded.substr(start, end - start) == "..") return Refused();
        start = end + 1;
    }
    // The folder's own paths ignore case, as the system's do.
    const std::string file = Canonical(platform::MapPath((root + "/" + decoded).c_str()).GetString());
    if (file.empty()) return NotFound();
    if (file.compare(0, root.size() + 1, root + "/") != 0) return Refused();  // a link leads out
    if (platform::IsFolder(file.c_str())) return NotFound();
    std::ifstream in(file, std::ios::binary);
    if (!in) return NotFound();
    Reply reply;
    reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (EndsWithIgnoringCase(file, ".htm") || EndsWithIgnoringCase(file, ".html")) {
        const std::string address = "127.0.0.1:" + std::to_string(m_port);
        const std::string token = kServerToken;
        for (std::size_t at = reply.body.find(token); at != std::string::npos;
             at = reply.body.find(token, at + address.size()))
            reply.body.replace(at, token.size(), address);
    }
    reply.headers.emplace_back("Content-Type", ContentType(file));
    return reply;
}

bool LessonServer::Start() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, kListenBacklog) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_stop = false;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void LessonServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable()) m_thread.join();
    JoinFinishedWorkers(true);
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

void LessonServer::SetRoute(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = {std::move(replies), 0};
}

std::vector<RecordedRequest> LessonServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_requests.begin(), m_requests.end()};
}

bool LessonServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_recorded.wait_for(lock, timeout, [&] { return m_requestsSeen >= count; });
}

void LessonServer::Record(const RecordedRequest& request) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requestsSeen;
        const std::size_t bytes = RecordBytes(request);
        if (bytes <= m_limits.recordBytes) {
            m_requests.push_back(request);
            m_requestsKeptBytes += bytes;
            while (m_requestsKeptBytes > m_limits.recordBytes) {
                m_requestsKeptBytes -= RecordBytes(m_requests.front());
                m_requests.pop_front();
            }
        }
    }
    m_recorded.notify_all();
}

void LessonServer::Serve() {
    std::deque<Pending> pending;  // in the order they opened
    std::deque<Job> jobs;
    const std::size_t workerCount = m_parallel ? std::max<std::size_t>(1, m_limits.workers) : 1;
    std::vector<pollfd> waiting;
    while (!Stopping()) {
        JoinFinishedWorkers(false);
        for (; !jobs.empty() && m_workers.size() < workerCount; jobs.pop_front()) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            m_workers.push_back({std::thread([this, job = std::move(jobs.front()), done]() mutable {
                                     Answer(std::move(job));
                                     done->store(true);
                                 }),
                                 done});
        }
        const Clock::time_point now = Clock::now();
        for (auto connection = pending.begin(); connection != pending.end();) {
            if (now < connection->deadline) {
                ++connection;
                continue;
            }
            SendStatus(connection->fd, 408, MSG_DONTWAIT);
            ::close(connection->fd);
            connection = pending.erase(connection);
        }

        // New connections wait in the backlog while every place holds a whole head.
        const bool accepting = pending.size() + jobs.size() < m_limits.connections || !pending.empty();
        waiting.assign(1, pollfd{accepting ? m_listen : -1, POLLIN, 0});
        for (const Pending& connection : pending) waiting.push_back({connection.fd, POLLIN, 0});
        if (::poll(waiting.data(), waiting.size(), kPollMs) <= 0) continue;
        std::size_t index = 1;
        for (auto connection = pending.begin(); connection != pending.end(); ++index) {
            if (waiting[index].revents != 0 && ReadHead(*connection, jobs))
                connection = pending.erase(connection);
            else
                ++connection;
        }
        if (waiting[0].revents & POLLIN) AcceptConnection(pending, jobs);
    }
    for (const Pending& connection : pending) ::close(connection.fd);
    for (const Job& job : jobs) ::close(job.fd);
}

void LessonServer::AcceptConnection(std::deque<Pending>& pending, const std::deque<Job>& jobs) {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (pending.size() + jobs.size() >= m_limits.connections && !pending.empty()) {
        ::close(pending.front().fd);
        pending.pop_front();
    }
    // A client that stops reading cannot hold a worker for longer than a request may take.
    const timeval sendTimeout{m_limits.requestMs / 1000, (m_limits.requestMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    pending.push_back({fd, Clock::now() + std::chrono::milliseconds(m_limits.requestMs), {}});
}

bool LessonServer::ReadHead(Pending& connection, std::deque<Job>& jobs) {
    char buffer[kReadBytes];
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (n <= 0) {
        ::close(connection.fd);
        return true;
    }
    connection.bytes.append(buffer, static_cast<std::size_t>(n));
    const std::size_t headEnd = FindHeadEnd(connection.bytes);
    const bool tooLong = headEnd == std::string::npos ? connection.bytes.size() > m_limits.headBytes
                                                      : headEnd > m_limits.headBytes;
    if (headEnd == std::string::npos && !tooLong) return false;
    jobs.push_back({connection.fd, connection.deadline, std::move(connection.bytes), headEnd, tooLong ? 431 : 0});
    return true;
}

void LessonServer::Answer(Job job) {
    const int fd = job.fd;
    RequestHead head;
    head.status = job.status;
    if (head.status == 0) head = ParseRequestHead(std::string_view(job.bytes).substr(0, job.headBytes), m_limits.bodyBytes);
    if (head.status != 0) {
        SendStatus(fd, head.status, 0);
        CloseAfterError(fd);
        return;
    }
    // The body: what came with the head, then the rest; held only when requests are kept.
    const bool keepBody = m_limits.recordBytes > 0;
    const std::size_t headWithEndBytes = job.headBytes + kHeadEndBytes;
    std::string body = job.bytes.substr(headWithEndBytes, keepBody ? head.bodyBytes : 0);
    std::size_t receivedBytes = std::min(job.bytes.size() - headWithEndBytes, head.bodyBytes);
    char buffer[kReadBytes];
    while (receivedBytes < head.bodyBytes) {
        const Wait wait = WaitReadable(fd, job.deadline, [this] { return Stopping(); });
        if (wait == Wait::TimedOut) SendStatus(fd, 408, 0);
        const ssize_t n = wait == Wait::Readable
                              ? ::recv(fd, buffer, std::min(sizeof buffer, head.bodyBytes - receivedBytes), 0)
                              : 0;
        if (n <= 0) {
            ::close(fd);
            return;
        }
        if (keepBody) body.append(buffer, static_cast<std::size_t>(n));
        receivedBytes += static_cast<std::size_t>(n);
    }
    RecordedRequest request;
    request.method = std::move(head.method);
    request.target = std::move(head.target);
    request.headers = std::move(head.headers);
    job.bytes.resize(headWithEndBytes);
    request.raw = std::move(job.bytes) + body;
    request.body = std::move(body);

    Reply reply = NotFound();
    bool routed = false;
    const std::string path = request.target.substr(0, request.target.find('?'));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto route = m_routes.find(path);
        if (route != m_routes.end() && !route->second.first.empty()) {
            auto& [replies, next] = route->second;
            reply = replies[std::min(next, replies.size() - 1)];
            ++next;
            routed = true;
        }
    }
    Record(request);
    if (m_onRequest) m_onRequest(request);
    if (!routed) reply = FolderReply(path);

    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    std::string replyBody = std::move(reply.body);
    if (!reply.file.empty()) {
        std::ifstream in(reply.file, std::ios::binary);
        replyBody.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string replyHead = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) replyHead += name + ": " + value + "\r\n";
    replyHead += "Content-Length: " + std::to_string(replyBody.size()) + "\r\nConnection: close\r\n\r\n";
    SendAll(fd, replyHead + (request.method == "HEAD" ? std::string() : replyBody));
    ::close(fd);
}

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

std::string PercentDecode(const std::string& part, bool plusIsSpace) {
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (plusIsSpace && part[i] == '+') {
            out += ' ';
        } else if (part[i] == '%' && i + 2 < part.size() && std::isxdigit(static_cast<unsigned char>(part[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(part[i + 2]))) {
            out += static_cast<char>(std::stoi(part.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += part[i];
        }
    }
    return out;
}

}  // namespace

std::string DecodePath(const std::string& path) { return PercentDecode(path, false); }

std::map<std::string, std::string> DecodeForm(const std::string& text) {
    auto decode = [](const std::string& part) { return PercentDecode(part, true); };
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string field = text.substr(start, end - start);
        if (!field.empty()) {
            const std::size_t equals = field.find('=');
            fields[decode(field.substr(0, equals))] = equals == std::string::npos ? "" : decode(field.substr(equals + 1));
        }
        start = end + 1;
    }
    return fields;
}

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

std::string IslandPage(const std::string& islandXmlUtf8, const std::string& tag, const std::string& charset) {
    const std::string page = "<!DOCTYPE html>\n<HTML><Head><META http-equiv=\"Content-Type\" content=\"text/html; charset=" +
                             charset + "\"><title>Lesson</title></Head>\n<Body><P>Lesson page</P>\n<" + tag +
                             " ID=Kelo>" + islandXmlUtf8 + "</" + tag + ">\n</Body></HTML>\n";
    if (Lower(charset) == "big5") return platform::Utf8ToCodePage(950, page).str();
    return page;
}

}  // namespace lessonserver
