#include "engine/Dictionary/DictionaryText.h"

#include <climits>
#include <cstring>

namespace dictext {

bool ReadToken(std::istream& in, std::string& token, size_t maxKept) {
    token.clear();
    std::istream::sentry ok(in, true);
    if (!ok) {
        in.setstate(std::ios::failbit);
        return false;
    }
    std::streambuf* sb = in.rdbuf();
    int c = sb->sgetc();
    while (c != EOF && IsSpace(c)) c = sb->snextc();
    if (c == EOF) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return false;
    }
    while (c != EOF && !IsSpace(c)) {
        if (token.size() <= maxKept) token.push_back(static_cast<char>(c));
        c = sb->snextc();
    }
    if (c == EOF) in.setstate(std::ios::eofbit);
    return true;
}

bool ParseUnsigned(const std::string& token, std::uint32_t& value) {
    if (token.empty() || token.size() > 10) return false;
    std::uint64_t v = 0;
    for (char ch : token) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + static_cast<unsigned>(ch - '0');
    }
    if (v > UINT32_MAX) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool ReadUnsigned(std::istream& in, std::uint32_t& value) {
    std::string token;
    if (!ReadToken(in, token, 16)) return false;
    if (ParseUnsigned(token, value)) return true;
    in.setstate(std::ios::failbit);
    return false;
}

bool ReadInt(std::istream& in, std::int32_t& value) {
    std::string token;
    if (!ReadToken(in, token, 16)) return false;
    bool negative = !token.empty() && (token[0] == '-' || token[0] == '+');
    std::uint32_t magnitude = 0;
    if (ParseUnsigned(negative ? token.substr(1) : token, magnitude) &&
        magnitude <= (token[0] == '-' ? 2147483648u : 2147483647u)) {
        value = token[0] == '-' ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                                : static_cast<std::int32_t>(magnitude);
        return true;
    }
    in.setstate(std::ios::failbit);
    return false;
}

bool ReadRestOfLine(std::istream& in, std::string& line, size_t maxLength) {
    line.clear();
    std::istream::sentry ok(in, true);
    if (!ok) {
        in.setstate(std::ios::failbit);
        return false;
    }
    std::streambuf* sb = in.rdbuf();
    bool tooLong = false;
    for (int c = sb->sgetc();; c = sb->snextc()) {
        if (c == EOF) {
            in.setstate(std::ios::eofbit | std::ios::failbit);
            return false;
        }
        if (c == '\n') {
            sb->sbumpc();
            break;
        }
        if (line.size() <= maxLength)
            line.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return !tooLong && line.size() <= maxLength;
}

int CompareNames(const char* a, const char* b) {
    int r = std::strcmp(a ? a : "", b ? b : "");  // strcmp compares as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace dictext
