#include "tools/lesson-server/LessonServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/CodePage.h"
#include "platform/Paths.h"

namespace lessonserver {
namespace {

constexpr std::size_t kMaxRequestBytes = 8u << 20;

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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
        case 403: return "Forbidden";
        case 404: return "Not Found";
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
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listen, 16) != 0 ||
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

std::string LessonServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LessonServer::SetRoute(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes[path] = {std::move(replies), 0};
}

std::vector<RecordedRequest> LessonServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool LessonServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_recorded.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void LessonServer::Serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) return;
        }
        if (m_parallel) JoinFinishedWorkers(false);
        pollfd waiting{m_listen, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0) continue;
        const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        if (!m_parallel) {
            Answer(connection);
            ::close(connection);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_workers.push_back({std::thread([this, connection, done] {
                                 Answer(connection);
                                 ::close(connection);
                                 done->store(true);
                             }),
                             done});
    }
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

void LessonServer::Answer(int connection) {
    std::string bytes;
    char buffer[16384];
    std::size_t headerEnd = std::string::npos;
    std::size_t bodyBytes = 0;
    RecordedRequest request;
    for (;;) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, 5000) <= 0) return;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > kMaxRequestBytes) return;
        if (headerEnd == std::string::npos) {
            headerEnd = bytes.find("\r\n\r\n");
            if (headerEnd == std::string::npos) continue;
            std::istringstream head(bytes.substr(0, headerEnd));
            std::string line;
            std::getline(head, line);
            std::istringstream first(line);
            first >> request.method >> request.target;
            while (std::getline(head, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const std::size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                request.headers[Lower(line.substr(0, colon))] = value;
            }
            const auto length = request.headers.find("content-length");
            if (length != request.headers.end()) bodyBytes = std::min<std::size_t>(std::stoul("0" + length->second), kMaxRequestBytes);
        }
        if (bytes.size() >= headerEnd + 4 + bodyBytes) break;
    }
    request.body = bytes.substr(headerEnd + 4, bodyBytes);
    request.raw = bytes.substr(0, headerEnd + 4 + bodyBytes);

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
        m_requests.push_back(request);
    }
    m_recorded.notify_all();
    if (!routed) reply = FolderReply(path);

    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    std::string body = reply.body;
    if (!reply.file.empty()) {
        std::ifstream in(reply.file, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    SendAll(connection, head + (request.method == "HEAD" ? std::string() : body));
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
