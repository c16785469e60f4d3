// A lesson movie for tests: connects to the bridge's servers on 127.0.0.1,
// sends zero-terminated messages (or raw blocks, or web-command lines) and
// reads the zero-terminated replies with a time limit. One thread uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A lesson movie's message asking for `name`, with its other attributes as written ("Idx=\"3\"").
inline std::string MovieAction(const char* name, std::string_view attributes = "") {
    return std::string("<FlashGame Action=\"") + name + "\" " + std::string(attributes) + " />";
}

class MovieTestClient {
public:
    MovieTestClient() = default;
    ~MovieTestClient() { Close(); }
    MovieTestClient(const MovieTestClient&) = delete;
    MovieTestClient& operator=(const MovieTestClient&) = delete;

    // Connects to 127.0.0.1:port; false (and a message in LastError) on failure.
    bool Connect(std::uint16_t port);
    void Close();
    // Closes with a reset in place of an orderly end, as a movie that crashed does: the bridge's
    // next read fails.
    void Abort();
    bool IsConnected() const { return fd_ >= 0; }

    // Sends the bytes as given (the caller places the zero bytes).
    bool SendRaw(std::string_view bytes);
    // Sends the text and its terminating zero byte.
    bool SendMessage(std::string_view text) { return SendRaw(std::string(text) + '\0'); }

    // The next zero-terminated reply, waiting at most timeoutMs; nothing when
    // none came in time or the bridge closed the connection.
    std::optional<std::string> ReadReply(int timeoutMs);
    // True when the bridge closed the connection (or it failed) within timeoutMs
    // without sending anything.
    bool WaitClosedSilently(int timeoutMs);

    // Connects to the policy port, sends the policy request and returns the
    // reply (nothing when none came within timeoutMs).
    static std::optional<std::string> RequestPolicy(std::uint16_t port, int timeoutMs);

    const std::string& LastError() const { return error_; }

private:
    int fd_ = -1;
    std::string pending_;  // bytes received after the last complete reply
    std::string error_;
};
