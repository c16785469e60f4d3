/*
 * Splits the head of an HTTP request into method, target and headers, and finds where such a head
 * ends in received bytes. ParseRequestHead takes lines off the front of one view, the request line
 * first, then header lines until the view is empty. A bad request line returns at once, while a
 * bad header only sets the status and reading goes on, so a later line can still turn a 413 into a
 * 400.
 */
#include "tools/lesson-server/RequestHead.h"

#include <cctype>

namespace lessonserver {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The inner cast matters: std::tolower is undefined for negative values, which bytes above
    // 0x7f give where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The next line of text (without its LF and a CR before it); text moves past it.
std::string_view NextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without an LF the rest of the text is the last line, and the view ends up empty, which ends
    // the caller's loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The status a Content-Length value gives (0 when it is fine), and its bytes.
int ReadContentLength(std::string_view value, std::size_t maxBodyBytes, std::size_t& bytes) {
    value = TrimBlanks(value);
    if (value.empty()) return 400;
    bytes = 0;
    bool tooLong = false;
    for (const char c : value) {
        if (c < '0' || c > '9') return 400;
        const std::size_t digit = static_cast<std::size_t>(c - '0');
        // Tested before multiplying, so the sum neither overflows nor passes the limit. With a
        // limit of 100, 10 then 0 passes (10 > 100 / 10 is false), but 10 then 1 does not (99 / 10
        // is 9).
        if (tooLong || digit > maxBodyBytes || bytes > (maxBodyBytes - digit) / 10) {
            tooLong = true;  // read on: a later non-digit still makes it malformed
            continue;
        }
        bytes = bytes * 10 + digit;
    }
    return tooLong ? 413 : 0;
}

}  // namespace

RequestHead ParseRequestHead(std::string_view head, std::size_t maxBodyBytes) {
    RequestHead request;
    std::string_view requestLine = NextLine(head);
    const std::size_t methodEnd = requestLine.find(' ');
    if (methodEnd == 0 || methodEnd == std::string_view::npos) {
        request.status = 400;
        return request;
    }
    request.method = std::string(requestLine.substr(0, methodEnd));
    requestLine = TrimBlanks(requestLine.substr(methodEnd + 1));
    request.target = std::string(requestLine.substr(0, requestLine.find(' ')));
    if (request.target.empty()) {
        request.status = 400;
        return request;
    }
    bool lengthSeen = false;
    bool encodingSeen = false;
    while (!head.empty()) {
        const std::string_view line = NextLine(head);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = Lower(line.substr(0, colon));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (name == "content-length") {
            std::size_t bytes = 0;
            const int status = ReadContentLength(value, maxBodyBytes, bytes);
            if (status == 0 && lengthSeen && bytes != request.bodyBytes) request.status = 400;
            if (status != 0 && request.status != 400) request.status = status;
            request.bodyBytes = bytes;
            lengthSeen = true;
        } else if (name == "transfer-encoding") {
            encodingSeen = true;
        }
        // A repeated name keeps its last value.
        request.headers[name] = std::string(value);
    }
    if (encodingSeen && request.status == 0) request.status = 411;
    // A refused number may have been read in part: "12x" leaves 12 here.
    if (request.status != 0) request.bodyBytes = 0;
    return request;
}

HeadEnd FindHeadEnd(std::string_view bytes) {
    HeadEnd end;
    for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
        std::size_t next = lf + 1;
        if (next < bytes.size() && bytes[next] == '\r') ++next;
        // An LF with nothing after it yet is no end; both fields stay npos.
        if (next >= bytes.size() || bytes[next] != '\n') continue;
        // For "GET / HTTP/1.1\r\n\r\n" the first LF is at 15, so headBytes is 14 and bodyStart 18.
        end.headBytes = lf > 0 && bytes[lf - 1] == '\r' ? lf - 1 : lf;
        end.bodyStart = next + 1;
        return end;
    }
    return end;
}

}  // namespace lessonserver
