// Splits a byte stream into messages that each end with a terminator byte: the
// zero byte of the movie's messages, the line feed of the page's web commands
// (where a carriage return before it is dropped too, so CRLF lines read alike).
//
// A message longer than kMaxMessageBytes is dropped whole: the framer forgets
// what it kept and skips to the next terminator, then goes on with the message
// after it. Empty messages are reported too (as empty text), so the caller can
// still wake its consumer. One framer belongs to one reading thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kelo::movie {

// The longest message or web-command line the bridge accepts: 1 MiB.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;

class MessageFramer {
public:
    // onMessage receives each complete message (without its terminator);
    // onDropped receives the number of bytes of each dropped one (at least
    // kMaxMessageBytes + 1; counted up to its terminator).
    MessageFramer(char terminator, std::function<void(std::string_view)> onMessage,
                  std::function<void(std::size_t)> onDropped = {});

    // Feeds the next block of the stream.
    void Feed(std::string_view block);
    // Forgets a partial message (the connection ended).
    void Reset();

private:
    void Deliver(std::string_view tail);

    char terminator_;
    std::function<void(std::string_view)> onMessage_;
    std::function<void(std::size_t)> onDropped_;
    std::string partial_;
    bool dropping_ = false;
    std::size_t droppedBytes_ = 0;
};

}  // namespace kelo::movie
