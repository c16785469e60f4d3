// The installed-content report: after a lesson page of the learning service
// has loaded, a short worker fetches the list of content types from the web
// server that delivered the page and posts it, with the installation's server
// key, to the learning service's central web service.
//
// srv_cour_list is a minimal HTTP/1.1 client over TCP socket streams, each
// with a deadline of 60 s from its start. Every step returns 0 on success and
// 1 on any failure (no connection, a reply that is not HTTP, a download status
// other than 200, a reply cut short, a content over kMaxContentBytes, the
// deadline passed, any standard exception; a reply's status line and headers
// longer than kMaxHeadBytes). Nothing is logged or retried.
//
// Connecting goes through a connector that maps the host and service a step
// names to the host and service really reached (the identity by default);
// tests reach a loopback server with it. The requests still name the host the
// step was given.
//
// One object per worker: nothing here is shared between threads, except the
// process-wide connector, which is set before any worker starts.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Types.h"

class srv_cour_list {
public:
    // (host, service) -> (host, service) to connect to.
    using Connector = std::function<std::pair<std::string, std::string>(const std::string& host,
                                                                       const std::string& service)>;

    static constexpr const char* kDownloadPath = "/Upload/VessaWeb4Content/OrvelSettings/ContentTypeList.xml";
    static constexpr const char* kUploadPath = "/QuillonWebService/Agent.asmx/UploadSchoolInstalledContent";
    static constexpr int kDeadlineSec = 60;
    // The largest content list read; a longer one fails the download.
    static constexpr std::size_t kMaxContentBytes = 1u << 20;
    // The largest status line and headers of a reply read; longer ones fail the step.
    static constexpr std::size_t kMaxHeadBytes = 64u << 10;

    explicit srv_cour_list(Connector connector = {});

    // Downloads from the source and, when that succeeded, uploads the content
    // with xml_filename as the server key. 0 when both succeeded, else 1.
    int transfer(const std::string& xml_filename, const std::string& dest_servr_name,
                 const std::string& dest_uri_path, const std::string& src_servr_name,
                 const std::string& src_uri_path);
    // GET of the list. svr_name may end in ":" and a service or port; the Host
    // header then carries the name alone. The content keeps everything from
    // its first "<" (all of it when there is none).
    int download(const std::string& svr_name, const std::string& uri_path);
    // Form POST of the server key and the content to port 80 of svr_name. The
    // reply's status is read but not judged.
    int upload(const std::string& svr_name, const std::string& uri_path);

    // Form encoding: "-", digits, ASCII letters, "_" and "~" pass; every other
    // byte becomes "%" and two lower-case hexadecimal digits.
    static std::string urlEncode(std::string_view toEncode);
    static std::string charToHex(unsigned char c);

    // Reads a download's reply up to its end: the status must be 200 after an
    // "HTTP/" version, the headers end in an empty line, the body fits
    // kMaxContentBytes. 0 with content set (from the body's first "<"), else 1
    // with content unchanged.
    static int ReadListReply(std::istream& reply, std::string& content);
    // Reads a reply's status line (its version must begin with "HTTP/") and its
    // headers up to the empty line, kMaxHeadBytes at most; false otherwise.
    static bool ReadReplyHead(std::istream& reply, unsigned& status);

    const std::string& content() const { return m_content; }

    // The connector of objects made without one (tests set it; empty: the identity).
    static void SetDefaultConnector(Connector connector);

private:
    std::pair<std::string, std::string> Endpoint(const std::string& host, const std::string& service) const;

    Connector m_connect;
    std::string m_content;
    std::string m_serverKey;
};

// The machine-scope setting "CourseListHost", or the deployment's default.
std::string CourseListHost();

// Worker-thread procedure. pParam is a CString allocated with new, holding
// the page's host, "/" and the server key; the worker takes ownership and
// frees it. Reports to the host of CourseListHost(). Returns transfer's result.
DWORD getServerCourseList(void* pParam);
