// Character classes of the sentence lookups. Every byte of 0x80 or above
// starts a two-byte character (Big5, GB or Shift-JIS) and is never a digit,
// letter or blank; full-width blanks and punctuation come from the engine's
// tables. Positions are byte indexes i into a text s of n bytes. Pure
// functions; any thread.
#pragma once

#include "platform/CString.h"
#include "platform/DoubleByteText.h"

namespace lexicon {

inline bool IsLead(char c) { return platform::IsLeadByte(c); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAsciiAlnum(char c) { return IsDigit(c) || IsAsciiAlpha(c); }
inline bool IsSingleByteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The start of the character after the one at i (never past n).
inline int Next(const char* s, int i, int n) {
    return i + static_cast<int>(platform::CharBytes(s, static_cast<size_t>(i), static_cast<size_t>(n)));
}

// White space and punctuation of one kind of text.
struct TextClasses {
    bool (*isWhite)(const char* s, int i, int n);
    bool (*isPunct)(const char* s, int i, int n);
    bool bracketGroups;  // "[" opens a unit of its own (Japanese text)
};

// English and Mandarin text: ASCII classes and the Big5 tables.
extern const TextClasses kBig5Text;
// Japanese text: ASCII classes and the Shift-JIS tables.
extern const TextClasses kShiftJISText;

bool IsWhiteOrPunct(const TextClasses& c, const char* s, int i, int n);
// The first position at or after i that is no white space.
int SkipWhite(const TextClasses& c, const char* s, int i, int n);
// The first position at or after i that is no punctuation or is "|".
int SkipPuncts(const TextClasses& c, const char* s, int i, int n);
// Bytes of the white space and punctuation that s[0, n) starts with.
int LeadingPunctBytes(const TextClasses& c, const char* s, int n);
// word without its leading and trailing white space and punctuation; leading
// gets the bytes cut at the front, trailingStart where the cut end begins.
CString RemoveLeadingTrailing(const TextClasses& c, const CString& word, int& leading, int& trailingStart);

}  // namespace lexicon
