/*
 * Collects the opening bytes of a connection until they can be told from an HTTP request line.
 * Inspect appends each block to held_ and has JudgeFirstLine look at the whole text again, so a
 * line split over several blocks is judged like one that came at once. Once the line is judged to
 * be something else, decided_ lets later blocks through until Reset.
 */
#include "app/movie/HttpGuard.h"

#include <array>
#include <cctype>

namespace kelo::movie {

namespace {

// The methods a page can make a browser send (others go through OPTIONS first).
constexpr std::array<std::string_view, 9> kMethods = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                                                      "CONNECT", "OPTIONS", "TRACE", "PATCH"};
constexpr std::size_t kLongestMethod = 16;

bool IsHttpVersion(std::string_view text) {
    return text.size() >= 8 && text.substr(0, 5) == "HTTP/" && std::isdigit(static_cast<unsigned char>(text[5])) &&
           text[6] == '.' && std::isdigit(static_cast<unsigned char>(text[7]));
}

}  // namespace

void HttpGuard::Reset() {
    decided_ = false;
    held_.clear();
    reason_ = "";
}

HttpGuard::FirstLine HttpGuard::JudgeFirstLine() const {
    // The method: upper-case letters, then a space.
    std::size_t token = 0;
    while (token < held_.size() && token <= kLongestMethod && std::isupper(static_cast<unsigned char>(held_[token])))
        ++token;
    // All bytes so far are capitals: "GE" may still become "GET", while 17 capitals exceed the
    // longest token.
    if (token == held_.size()) return token == 0 || token <= kLongestMethod ? FirstLine::kUndecided : FirstLine::kOther;
    if (token == 0 || token > kLongestMethod || held_[token] != ' ') return FirstLine::kOther;
    for (const std::string_view method : kMethods) {
        if (std::string_view(held_).substr(0, token) == method) return FirstLine::kRequest;
    }
    // Another token: a request line only when the line ends in an HTTP version.
    const std::size_t end = held_.find_first_of(std::string_view("\n\0", 2));
    if (end == std::string::npos) {
        return held_.size() < kMaxHeldBytes ? FirstLine::kUndecided : FirstLine::kOther;
    }
    std::string_view line = std::string_view(held_).substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t lastSpace = line.rfind(' ');
    // The last space must not be the one after the token, so a target stands between: "FOO /
    // HTTP/1.1" is a request, "FOO HTTP/1.1" is not.
    return lastSpace != token && IsHttpVersion(line.substr(lastSpace + 1)) ? FirstLine::kRequest : FirstLine::kOther;
}

HttpGuard::Verdict HttpGuard::Inspect(std::string_view block, std::string& release) {
    release.clear();
    if (decided_) {
        release.assign(block);
        return Verdict::kPass;
    }
    held_.append(block);
    switch (JudgeFirstLine()) {
        case FirstLine::kRequest:
            reason_ = "request line";
            return Verdict::kHttp;
        case FirstLine::kOther:
            decided_ = true;
            // Hands over the earlier held blocks together with this one, in order of arrival.
            release.swap(held_);
            held_.clear();
            break;
        case FirstLine::kUndecided:
            break;
    }
    return Verdict::kPass;
}

}  // namespace kelo::movie
