/*
 * Copies a content list from one web server to another with hand-written HTTP requests.
 * getServerCourseList splits its parameter into page host and server key and calls transfer, which
 * runs download and then upload. The two steps share m_content and m_serverKey, so upload sends
 * whatever the last successful download stored. Both steps get their real connection target from
 * Endpoint, while the Host header keeps the name they were given.
 */
#include "app/web/SrvCourList.h"

// Asio needs <utility> first under C++20.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <exception>
#include <istream>
#include <memory>
#include <mutex>

#include "app/Deployment.h"
#include "platform/CString.h"
#include "platform/Settings.h"

namespace {

using boost::asio::ip::tcp;

// Guards g_defaultConnector. An object takes its copy when it is constructed, so a later
// SetDefaultConnector does not reach objects that already exist.
std::mutex g_connectorMutex;
srv_cour_list::Connector g_defaultConnector;

srv_cour_list::Connector DefaultConnector() {
    std::lock_guard<std::mutex> lock(g_connectorMutex);
    return g_defaultConnector;
}

// False on a deadline or transport error other than the peer's orderly close.
bool EndedCleanly(const tcp::iostream& stream) {
    // End of file is the normal end here, because the requests ask for "Connection: close".
    return !stream.error() || stream.error() == boost::asio::error::eof;
}

}  // namespace

srv_cour_list::srv_cour_list(Connector connector)
    : m_connect(connector ? std::move(connector) : DefaultConnector()) {}

void srv_cour_list::SetDefaultConnector(Connector connector) {
    std::lock_guard<std::mutex> lock(g_connectorMutex);
    g_defaultConnector = std::move(connector);
}

std::pair<std::string, std::string> srv_cour_list::Endpoint(const std::string& host,
                                                            const std::string& service) const {
    return m_connect ? m_connect(host, service) : std::make_pair(host, service);
}

int srv_cour_list::transfer(const std::string& xml_filename, const std::string& dest_servr_name,
                            const std::string& dest_uri_path, const std::string& src_servr_name,
                            const std::string& src_uri_path) {
    // Stored first because upload reads the key from the member, not from an argument.
    m_serverKey = xml_filename;
    if (download(src_servr_name, src_uri_path) != 0) return 1;
    return upload(dest_servr_name, dest_uri_path) != 0 ? 1 : 0;
}

int srv_cour_list::download(const std::string& svr_name, const std::string& uri_path) {
    try {
        std::string host = svr_name;
        std::string service = "http";
        // "page:8080" gives host "page" and service "8080"; without a colon the service stays
        // "http". The search is for the last colon.
        if (const std::size_t colon = svr_name.rfind(':'); colon != std::string::npos) {
            host = svr_name.substr(0, colon);
            service = svr_name.substr(colon + 1);
        }
        tcp::iostream stream;
        // Set before connect, so the deadline covers connecting as well as the exchange.
        stream.expires_after(std::chrono::seconds(kDeadlineSec));
        const auto [connectHost, connectService] = Endpoint(host, service);
        stream.connect(connectHost, connectService);
        if (!stream) return 1;

        stream << "GET " << uri_path << " HTTP/1.1\r\n"
               << "Host: " << host << "\r\n"
               << "Accept: */*\r\n"
               << "Connection: close\r\n\r\n";
        stream.flush();

        std::string content;
        // The content is read into a local and moved to m_content only after a complete reply, so
        // a failed download leaves the earlier content in place.
        if (ReadListReply(stream, content) != 0 || !EndedCleanly(stream)) return 1;
        m_content = std::move(content);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

int srv_cour_list::upload(const std::string& svr_name, const std::string& uri_path) {
    try {
        tcp::iostream stream;
        stream.expires_after(std::chrono::seconds(kDeadlineSec));
        const auto [connectHost, connectService] = Endpoint(svr_name, "http");
        stream.connect(connectHost, connectService);
        if (!stream) return 1;

        // The body is built before the headers because Content-Length needs its size in bytes
        // after encoding. Encoding also keeps a "&" or "=" inside the XML from being read as a
        // field separator.
        const std::string body = "ServerKey=" + urlEncode(m_serverKey) + "&ContentTypeListXml=" + urlEncode(m_content);
        stream << "POST " << uri_path << " HTTP/1.1\r\n"
               << "Content-Type: application/x-www-form-urlencoded\r\n"
               << "Content-Length: " << body.size() << "\r\n"
               << "Host: " << svr_name << "\r\n"
               << "Accept: */*\r\n"
               << "Connection: close\r\n\r\n"
               << body;
        stream.flush();

        // Filled because ReadReplyHead needs somewhere to put it; a reply with status 500 and a
        // readable head still returns 0.
        unsigned status = 0;
        return ReadReplyHead(stream, status) ? 0 : 1;
    } catch (const std::exception&) {
        return 1;
    }
}

// "." is not in the plain set, so "a.b c" becomes "a%2eb%20c".
std::string srv_cour_list::urlEncode(std::string_view toEncode) {
    std::string encoded;
    encoded.reserve(toEncode.size());
    for (const char ch : toEncode) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = c == '-' || c == '_' || c == '~' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z');
        if (plain)
            encoded += ch;
        else
            encoded += "%" + charToHex(c);
    }
    return encoded;
}

// The unsigned parameter keeps both indexes within 0 to 15: 0x2E gives "2" from the high half and
// "e" from the low half.
std::string srv_cour_list::charToHex(unsigned char c) {
    static const char kDigits[] = "0123456789abcdef";
    return {kDigits[c >> 4], kDigits[c & 0x0F]};
}

std::string CourseListHost() {
    // A setting that exists but is empty counts as missing, so the default host is used.
    CString host;
    if (platform::GetSettingString(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "CourseListHost", host) && !host.IsEmpty())
        return host.str();
    return kKeloCourseListHost;
}

DWORD getServerCourseList(void* pParam) {
    // Takes ownership before anything else, so every return path frees the string.
    std::unique_ptr<CString> parameter(static_cast<CString*>(pParam));
    if (!parameter) return 1;
    const std::string text = parameter->str();
    parameter.reset();
    const std::size_t slash = text.find('/');
    // Only the first slash separates: "page:8080/K1/x" gives host "page:8080" and key "K1/x".
    // Without a slash the whole text is the host and the key is empty.
    const std::string pageHost = text.substr(0, slash);
    const std::string serverKey = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    srv_cour_list exchange;
    return static_cast<DWORD>(exchange.transfer(serverKey, CourseListHost(), srv_cour_list::kUploadPath, pageHost,
                                                srv_cour_list::kDownloadPath));
}
