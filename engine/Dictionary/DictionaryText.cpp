/*
 * Reads tokens, strict decimal numbers and line remainders straight from the stream's buffer, and
 * compares names. Both ReadToken forms run through ReadTokenBytes, and the number readers take a
 * token first and pass its digits to ParseUnsigned. A token read stops in front of the white space
 * that ends it, so a ReadRestOfLine that follows begins with that byte. Running out of input or
 * meeting a malformed number sets failbit, which makes later reads fail until the caller clears
 * it.
 */
#include "engine/Dictionary/DictionaryText.h"

#include <climits>
#include <cstring>

namespace dictext {

namespace {

// Skips white space and hands the bytes of the next token to keep(byte, index)
// until maxKept + 1 are kept; the rest of the token is consumed. The bytes
// kept, or -1 with the stream failed when no token is left. Checks the stream
// as a sentry that skips no white space would, without its cost per token.
template <class Keep>
long ReadTokenBytes(std::istream& in, size_t maxKept, Keep keep) {
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return -1;
    }
    if (in.tie() != nullptr) in.tie()->flush();
    std::streambuf* sb = in.rdbuf();
    int c = sb->sgetc();
    while (c != EOF && IsSpace(c)) c = sb->snextc();
    if (c == EOF) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return -1;
    }
    size_t kept = 0;
    while (c != EOF && !IsSpace(c)) {
        if (kept <= maxKept) keep(static_cast<char>(c), kept++);
        c = sb->snextc();
    }
    // Sets eofbit alone, so a token that ends with the stream still counts; the next call then
    // fails at the good() check.
    if (c == EOF) in.setstate(std::ios::eofbit);
    return static_cast<long>(kept);
}

}  // namespace

bool ReadToken(std::istream& in, std::string& token, size_t maxKept) {
    token.clear();
    return ReadTokenBytes(in, maxKept, [&token](char c, size_t) { token.push_back(c); }) >= 0;
}

bool ReadToken(std::istream& in, char* token, size_t maxKept, size_t& length) {
    const long kept = ReadTokenBytes(in, maxKept, [token](char c, size_t i) { token[i] = c; });
    length = kept < 0 ? 0 : static_cast<size_t>(kept);
    token[length] = 0;
    return kept >= 0;
}

bool ParseUnsigned(std::string_view token, std::uint32_t& value) {
    // Ten digits reach 9999999999 at most, which v holds without overflow. Leading zeros count
    // towards the ten, so "00000000001" is refused.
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
    char token[kMaxNumberKept + 2];
    size_t length = 0;
    if (!ReadToken(in, token, kMaxNumberKept, length)) return false;
    if (ParseUnsigned(std::string_view(token, length), value)) return true;
    in.setstate(std::ios::failbit);
    return false;
}

bool ReadInt(std::istream& in, std::int32_t& value) {
    std::string token;
    if (!ReadToken(in, token, kMaxNumberKept)) return false;
    // True for either sign, since it only tells whether a character must be cut off; the sign
    // itself is taken from token[0] below.
    bool negative = !token.empty() && (token[0] == '-' || token[0] == '+');
    std::uint32_t magnitude = 0;
    if (ParseUnsigned(negative ? token.substr(1) : token, magnitude) &&
        magnitude <= (token[0] == '-' ? 2147483648u : 2147483647u)) {
        // Negated in 64 bits because 2147483648, allowed after a minus, has no positive 32-bit
        // form.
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
    // One byte beyond maxLength is kept to leave room for a CR. With maxLength 5, "abcde" and CR
    // LF passes, while "abcdef" fails on its size. tooLong catches a longer line whose last kept
    // byte happens to be a CR, which the pop would make look short enough. The stream stays good
    // in this case, unlike at the end of the stream.
    return !tooLong && line.size() <= maxLength;
}

int CompareNames(const char* a, const char* b) {
    int r = std::strcmp(a ? a : "", b ? b : "");  // strcmp compares as unsigned char
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace dictext
