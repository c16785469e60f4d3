/*
 * Sorts the characters of a text into blanks and punctuation, for Big5 or Shift-JIS, and frees
 * words of both. Each table pairs the two tests of one encoding, and the functions below call
 * through its pointers, so one walk serves both. The walks move by whole characters, because the
 * second byte of a two-byte character can equal an ASCII mark.
 */
#include "engine/Dictionary/TextClasses.h"

#include <cctype>

#include "engine/frontend/VamloEngine.h"

namespace lexicon {

namespace {

const unsigned char* Bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

bool IsAsciiPunct(char c) { return !IsLead(c) && std::ispunct(static_cast<unsigned char>(c)) != 0; }

// A lead byte at i = n - 1 has no second byte to look up and counts as neither blank nor
// punctuation, here and in the tests below.
bool IsBig5WhiteAt(const char* s, int i, int n) {
    return IsLead(s[i]) ? i + 1 < n && CVamloEngine::IsBig5WhiteSpace(s + i) : IsSingleByteSpace(s[i]);
}
bool IsBig5PunctAt(const char* s, int i, int n) {
    return IsLead(s[i]) ? i + 1 < n && CVamloEngine::IsBig5Punct(s + i) : IsAsciiPunct(s[i]);
}
bool IsShiftJISWhiteAt(const char* s, int i, int n) {
    return IsLead(s[i]) ? i + 1 < n && CVamloEngine::IsShiftJISWhiteSpace(Bytes(s + i))
                        : IsSingleByteSpace(s[i]);
}
bool IsShiftJISPunctAt(const char* s, int i, int n) {
    return IsLead(s[i]) ? i + 1 < n && CVamloEngine::IsShiftJISPunct(Bytes(s + i)) : IsAsciiPunct(s[i]);
}

}  // namespace

const TextClasses kBig5Text{IsBig5WhiteAt, IsBig5PunctAt, false};
const TextClasses kShiftJISText{IsShiftJISWhiteAt, IsShiftJISPunctAt, true};

bool IsWhiteOrPunct(const TextClasses& c, const char* s, int i, int n) {
    return c.isWhite(s, i, n) || c.isPunct(s, i, n);
}

int SkipWhite(const TextClasses& c, const char* s, int i, int n) {
    while (i < n && c.isWhite(s, i, n)) i = Next(s, i, n);
    return i;
}

int SkipPuncts(const TextClasses& c, const char* s, int i, int n) {
    while (i < n && s[i] != '|' && c.isPunct(s, i, n)) i = Next(s, i, n);
    return i;
}

int LeadingPunctBytes(const TextClasses& c, const char* s, int n) {
    int i = 0;
    while (i < n && IsWhiteOrPunct(c, s, i, n)) i = Next(s, i, n);
    return i;
}

CString RemoveLeadingTrailing(const TextClasses& c, const CString& word, int& leading, int& trailingStart) {
    const char* s = word;
    const int n = word.GetLength();
    leading = LeadingPunctBytes(c, s, n);
    // Walk the rest by characters and keep where the trailing run begins.
    trailingStart = n;
    // In "(a-b)!" leading is 1; "-" sets trailingStart to 2, "b" puts it back to 6, ")" sets it to
    // 4 and "!" leaves it there, so Mid(1, 3) gives "a-b". A word of marks alone has leading = n
    // and gives an empty result.
    bool inRun = false;
    for (int i = leading; i < n; i = Next(s, i, n)) {
        bool punct = IsWhiteOrPunct(c, s, i, n);
        if (punct && !inRun) trailingStart = i;
        if (!punct) trailingStart = n;
        inRun = punct;
    }
    return word.Mid(leading, trailingStart - leading);
}

}  // namespace lexicon
