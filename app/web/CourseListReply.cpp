// srv_cour_list's readers of the replies it gets: plain stream reading with
// every length bounded, apart from the sockets (SrvCourList.cpp).
#include <istream>
#include <sstream>
#include <string>
#include <utility>

#include "app/web/SrvCourList.h"

namespace {

// Reads one line (without its LF) of at most budgetBytes, which it lessens;
// false at the stream's end before a LF or past the budget.
bool ReadHeadLine(std::istream& stream, std::string& line, std::size_t& budgetBytes) {
    line.clear();
    for (char c; stream.get(c);) {
        if (budgetBytes == 0) return false;
        --budgetBytes;
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

// Reads the status line ("HTTP/1.1 200 OK\r"), after any blank lines or
// spaces; false when the version token is not HTTP's or no status follows.
bool ReadStatusLine(std::istream& stream, unsigned& status, std::size_t& budgetBytes) {
    std::string line;
    while (line.find_first_not_of(" \t\r") == std::string::npos)
        if (!ReadHeadLine(stream, line, budgetBytes)) return false;
    std::istringstream words(line);
    std::string version;
    words >> version >> status;
    return words && version.compare(0, 5, "HTTP/") == 0;
}

// Reads header lines up to the empty one; false when the stream ends first.
bool SkipHeaders(std::istream& stream, std::size_t& budgetBytes) {
    std::string header;
    while (ReadHeadLine(stream, header, budgetBytes))
        if (header == "\r" || header.empty()) return true;
    return false;
}

// Reads the rest of the stream into body; false past maxBytes.
bool ReadToEnd(std::istream& stream, std::string& body, std::size_t maxBytes) {
    char buffer[8192];
    for (;;) {
        stream.read(buffer, sizeof buffer);
        const auto got = static_cast<std::size_t>(stream.gcount());
        if (body.size() + got > maxBytes) return false;
        body.append(buffer, got);
        if (!stream) return true;
    }
}

}  // namespace

bool srv_cour_list::ReadReplyHead(std::istream& reply, unsigned& status) {
    std::size_t headBudgetBytes = kMaxHeadBytes;
    return ReadStatusLine(reply, status, headBudgetBytes) && SkipHeaders(reply, headBudgetBytes);
}

int srv_cour_list::ReadListReply(std::istream& reply, std::string& content) {
    unsigned status = 0;
    if (!ReadReplyHead(reply, status) || status != 200) return 1;
    std::string body;
    if (!ReadToEnd(reply, body, kMaxContentBytes)) return 1;
    const std::size_t start = body.find('<');
    content = start == std::string::npos ? std::move(body) : body.substr(start);
    return 0;
}

