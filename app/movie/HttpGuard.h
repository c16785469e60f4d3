// Tells a browser's request from the bridge's own protocols. A web page can
// make the user's browser open a connection to a local port, but only by
// speaking HTTP (a WebSocket opens with HTTP too), and an HTTP connection
// opens with its request line ("POST / HTTP/1.1"). The movie's zero-terminated
// XML and the page's web-command lines never open like that, so a connection
// that does is closed before any of its bytes reach a framer.
//
// Only a connection's opening is judged: once its first line has shown that it
// is no request line, everything after it passes as it comes, so a lesson text
// with a line such as "Origin: Latin" reaches the framer like any other.
//
// Feed the guard each received block before the framer: it answers kPass with
// the bytes the framer may take now (the first bytes are held back until the
// first line shows whether it is a request line), or kHttp when the stream
// opens as a browser's, after which the caller closes the connection and feeds
// nothing. One guard per connection (Reset between connections); one reading
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelo::movie {

class HttpGuard {
public:
    enum class Verdict { kPass, kHttp };

    // `release` gets the bytes that may be framed now (possibly none).
    Verdict Inspect(std::string_view block, std::string& release);
    // What made the stream HTTP (for the log).
    const char* Reason() const { return reason_; }
    // True once the first bytes were judged not to be a request line.
    bool Passed() const { return decided_; }
    void Reset();

    // The first line is held back at most this long; a longer one that starts
    // with no HTTP method is not a request line.
    static constexpr std::size_t kMaxHeldBytes = 8192;

private:
    enum class FirstLine { kUndecided, kRequest, kOther };
    FirstLine JudgeFirstLine() const;

    bool decided_ = false;
    std::string held_;
    const char* reason_ = "";
};

}  // namespace kelo::movie
