// The lesson server's reader of a request head (the request line and the
// header lines, up to but not including the empty line). It keeps no state and
// may be called from any thread.
//
// A head is refused with a status instead of a guess: 400 when the request
// line lacks a method or a target, or when Content-Length is not a decimal
// number or is given twice with different values; 413 when the body it
// announces is longer than maxBodyBytes (a number too long for any integer
// included). Header lines without a colon are passed over; lines may end in
// CR LF or LF.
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

// Where the empty line that ends a head begins ("\r\n\r\n"), or npos.
inline std::size_t FindHeadEnd(std::string_view bytes) { return bytes.find("\r\n\r\n"); }
inline constexpr std::size_t kHeadEndBytes = 4;

}  // namespace lessonserver
