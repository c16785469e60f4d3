// Text in the system's double-byte code pages (Big5, GB, Shift-JIS): every
// byte of 0x80 or above starts a two-byte character whose second byte may be
// any byte, an ASCII letter or "]" included. Code that scans such text steps
// over characters with these helpers, so a second byte is never taken for a
// character of its own. A lead byte with no byte after it (the text ends) is
// a character of one byte. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Bytes of the character that starts at text[i] of an n-byte text (i < n).
inline size_t CharBytes(const char* text, size_t i, size_t n) {
    return IsLeadByte(text[i]) && i + 1 < n ? 2 : 1;
}
inline size_t CharBytes(std::string_view text, size_t i) { return CharBytes(text.data(), i, text.size()); }
// Bytes of the character at p of a zero-terminated text (*p != 0).
inline size_t CharBytes(const char* p) { return IsLeadByte(p[0]) && p[1] != 0 ? 2 : 1; }

// True when the last character of text is a lead byte without its second
// byte: appending anything to such text would change its last character.
bool EndsInLoneLeadByte(std::string_view text);

// Upper-cases the single-byte letters a to z and leaves every two-byte
// character as it is (its second byte included). This is the one
// upper-casing rule of the lexicon's names and keys.
void UpperCaseSingleByteLetters(std::string& text);
std::string UpperCasedSingleByteLetters(std::string_view text);

}  // namespace platform
