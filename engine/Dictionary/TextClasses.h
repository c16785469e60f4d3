// Single-byte character classes of the sentence lookups. Every byte of 0x80 or
// above starts a two-byte character (Big5, GB or Shift-JIS) and is never a
// digit, letter or blank.
#pragma once

namespace lexicon {

inline bool IsLead(char c) { return static_cast<unsigned char>(c) >= 0x80; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAsciiAlnum(char c) { return IsDigit(c) || IsAsciiAlpha(c); }
inline bool IsSingleByteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The start of the character after the one at i (never past n).
inline int Next(const char* s, int i, int n) { return (IsLead(s[i]) && i + 1 < n) ? i + 2 : i + 1; }

}  // namespace lexicon
