// The lesson server's reader of a request head (the request line and the
// header lines, up to but not including the empty line). It keeps no state and
// may be called from any thread.
//
// A head is refused with a status instead of a guess: 400 when the request
// line lacks a method or a target, or when Content-Length is not a decimal
// number or is given twice with different values; 413 when the body it
// announces is longer than maxBodyBytes (a number too long for any integer
// included); 411 when it names a Transfer-Encoding (chunked bodies are not
// read: a body needs its Content-Length, and one given beside the encoding
// is not trusted). Header lines without a colon are passed over; lines may end
// in CR LF or LF.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace lessonserver {

struct RequestHead {
    int status = 0;  // 0: a request to answer; otherwise the error status to send
    std::string method;
    std::string target;                          // path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case, values without leading blanks
    std::size_t bodyBytes = 0;                   // from Content-Length; 0 without one
};

RequestHead ParseRequestHead(std::string_view head, std::size_t maxBodyBytes);

// Where a head ends: the first empty line, its lines ending in CR LF or LF
// ("\r\n\r\n", "\n\n", "\n\r\n", "\r\n\n").
struct HeadEnd {
    std::size_t headBytes = std::string_view::npos;  // the head without its last line end; npos: no end yet
    std::size_t bodyStart = std::string_view::npos;  // the first byte after the empty line
    bool Found() const { return headBytes != std::string_view::npos; }
};
HeadEnd FindHeadEnd(std::string_view bytes);

}  // namespace lessonserver
