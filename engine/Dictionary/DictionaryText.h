// Token-level reading of dictionary text: tokens go into growing strings and
// are bounded by the callers; numbers are read strictly; line ends may be
// CR LF. Names are ordered by one comparison everywhere (bytes as unsigned
// values, a prefix first).
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace dictext {

// Characters kept of a token before it counts as too long for every reader.
constexpr size_t kMaxTokenKept = 4096;

inline bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and reads one token. At most maxKept + 1 bytes are kept
// (so a caller sees that a token exceeds maxKept); the rest of a longer token
// is consumed. Returns false, with the stream failed, when no token is left.
bool ReadToken(std::istream& in, std::string& token, size_t maxKept = kMaxTokenKept);
// The same into token, which holds maxKept + 2 bytes: the bytes kept are
// terminated and length tells how many (0 when no token is left).
bool ReadToken(std::istream& in, char* token, size_t maxKept, size_t& length);

// Bytes kept of a token read as a number (a longer token is no number).
constexpr size_t kMaxNumberKept = 16;

// Unsigned decimal token (digits only, at most 32 bits).
bool ReadUnsigned(std::istream& in, std::uint32_t& value);
bool ParseUnsigned(std::string_view token, std::uint32_t& value);
// Signed decimal token.
bool ReadInt(std::istream& in, std::int32_t& value);

// The rest of the current line without its line end (a CR before the LF is
// dropped). False when the line has no line end before the end of the stream,
// or holds more than maxLength bytes (the line is consumed either way).
bool ReadRestOfLine(std::istream& in, std::string& line, size_t maxLength);

// <0, 0, >0 comparing bytes as unsigned values; a prefix sorts first.
int CompareNames(const char* a, const char* b);

}  // namespace dictext
