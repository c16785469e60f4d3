// The Mandarin (Big5 or GB text) and Japanese (Shift-JIS text) sentence
// lookups of CDictionary. Written Mandarin and Japanese have no blanks between
// words, so the text is cut into units of its own: one character, one run of
// ASCII letters and digits, or one number, each with its trailing
// punctuation. Japanese text may group characters with "[" and "]", and an
// escape makes the following run of characters one unit. A unit is looked up
// whole, then character by character; numbers are spoken with place words.
// Japanese words whose characters are no words alone (曜 of 日曜日) would be
// unknown character by character: where a run of two-byte characters holds
// such a character, its unit is the longest word the run starts with.
#include <cstring>

#include "engine/Dictionary/Dictionary.h"
#include "engine/Dictionary/TextClasses.h"

namespace {

using lexicon::IsAsciiAlpha;
using lexicon::IsDigit;
using lexicon::Next;

using lexicon::IsWhiteOrPunct;
using lexicon::LeadingPunctBytes;
using lexicon::RemoveLeadingTrailing;
using lexicon::SkipPuncts;
using lexicon::SkipWhite;
using lexicon::TextClasses;

const TextClasses& kMandarinText = lexicon::kBig5Text;
const TextClasses& kJapaneseText = lexicon::kShiftJISText;

// The end of the punctuation after a unit that ends at k (stopping at "|", white space and,
// in Japanese text, "[").
int TrailingPunctsEnd(const TextClasses& c, const char* s, int k, int n) {
    while (k < n && s[k] != '|' && !(c.bracketGroups && s[k] == '[') && !c.isWhite(s, k, n) &&
           c.isPunct(s, k, n))
        k = Next(s, k, n);
    return k;
}

// Unit end; mode as for SkipaSingleByteOrTwoByteWordExceptBlank_JP (always 0
// for Mandarin text).
int UnitEnd(const TextClasses& c, const char* s, int k, int n, int mode) {
    if (k >= n || s[k] == '|' || c.isWhite(s, k, n)) return k;
    if (IsDigit(s[k])) {
        while (k < n && (IsDigit(s[k]) || s[k] == ',' || s[k] == '.')) ++k;
    } else if (IsAsciiAlpha(s[k])) {
        while (k < n && (IsAsciiAlpha(s[k]) || IsDigit(s[k]))) ++k;
    } else {
        k = Next(s, k, n);
    }
    if (mode == 2) {
        while (k < n && s[k] != '|' && !c.isWhite(s, k, n)) k = Next(s, k, n);
        return k;
    }
    if (mode == 1) {
        while (k < n && s[k] != ']') k = Next(s, k, n);
        if (k < n) ++k;
    }
    return TrailingPunctsEnd(c, s, k, n);
}

// Two-byte characters from k on that are neither white space nor punctuation: where they end.
int TwoByteRunEnd(const TextClasses& c, const char* s, int k, int n) {
    while (k < n && lexicon::IsLead(s[k]) && !IsWhiteOrPunct(c, s, k, n)) k = Next(s, k, n);
    return k;
}

// The text without its "]" characters (two-byte characters kept whole, so a
// second byte equal to "]" stays).
CString RemoveClosingBrackets(const CString& text) {
    const char* s = text;
    const int n = text.GetLength();
    CString kept;
    for (int i = 0; i < n;) {
        int next = Next(s, i, n);
        if (s[i] != ']') kept += CString(s + i, next - i);
        i = next;
    }
    return kept;
}

// Words that the number readings look up.
struct NumberWords {
    const char* currency;   // after an amount with "$"
    const char* percentOf;  // before a percentage
    const char* point;      // the decimal point
    const char* places[8];  // place words by the place of a digit, units first
};

const NumberWords kBig5Words = {
    "\xA4\xB8",
    "\xA6\xCA\xA4\xC0\xA4\xA7",
    "\xC2\x49",
    {"", "\xA4\x51", "\xA6\xCA", "\xA4\x64", "\xB8\x55", "\xA4\x51", "\xA6\xCA", "\xA4\x64"}};
const NumberWords kShiftJISWords = {
    "\x8C\xB3",
    "\x95\x53\x95\xAA\x94\x56",
    "\x93\x5F",
    {"", "\x8F\x5C", "\x95\x53", "\x90\xE7", "\x96\x9C", "\x8F\x5C", "\x95\x53", "\x90\xE7"}};

// Mandarin sentences of both regions are Big5 text to the engine (the
// program converts mainland sentences to GB only to show them); Japanese
// dictionaries are Shift-JIS and get the same characters in Shift-JIS.
const NumberWords& NumberWordsOf(CVamloEngine::LanguageType language) {
    return language == CVamloEngine::LANG_JP ? kShiftJISWords : kBig5Words;
}

// Appends a word made from the escape's pronunciations, named name. True.
bool AppendEscapeWord(const CEscapedString& escape, const CString& name, CWordsLookedup& out) {
    CWord* made = escape.CreateWord();
    made->SetWord(name);
    out.AppendForeignWord(made, false);
    return true;
}

// Longest piece of a key that the phrase lookup looks up on its own.
constexpr int kMaxPhrasePiece = 49;

// Longest run of two-byte characters that a Japanese text is matched against the words with.
constexpr int kMaxWordKeyBytes = 64;

bool IsNumericKey(const CString& key) {
    if (key.IsEmpty()) return false;
    for (int i = 0; i < key.GetLength(); ++i)
        if (!IsDigit(key[i]) && key[i] != '.') return false;
    return true;
}

}  // namespace

// ---- text helpers -----------------------------------------------------------

int CDictionary::SkipWhiteSpaces_JP(const char* text, int i, int n) {
    return SkipWhite(kJapaneseText, text, i, n);
}

int CDictionary::GetPuncts_JP(const char* text, int i, int n) { return SkipPuncts(kJapaneseText, text, i, n); }

CString CDictionary::RemoveLeadingPunctsFromWord_JP(const CString& word, int& removed) {
    removed = LeadingPunctBytes(kJapaneseText, word, word.GetLength());
    return word.Mid(removed);
}

CString CDictionary::RemoveLeadingTrailingPunctsFromWord_JP(const CString& word, int& leading,
                                                            int& trailingStart) {
    return RemoveLeadingTrailing(kJapaneseText, word, leading, trailingStart);
}

int CDictionary::SkipaSingleByteOrTwoByteWordExceptBlank(const char* text, int i, int n) {
    return UnitEnd(kMandarinText, text, i, n, 0);
}

int CDictionary::SkipaSingleByteOrTwoByteWordExceptBlank_JP(const char* text, int i, int n, int mode) {
    return UnitEnd(kJapaneseText, text, i, n, mode);
}

// ---- sentence lookup --------------------------------------------------------

unsigned CDictionary::LookupSentence_TW(const char* s, CWordsLookedup& out, CString* wordTexts,
                                        unsigned maxWordTexts) const {
    return LookupSentence_TWJP(s, out, wordTexts, maxWordTexts, false);
}

unsigned CDictionary::LookupSentence_JP(const char* s, CWordsLookedup& out, CString* wordTexts,
                                        unsigned maxWordTexts) const {
    return LookupSentence_TWJP(s, out, wordTexts, maxWordTexts, true);
}

unsigned CDictionary::LookupSentence_TWJP(const char* s, CWordsLookedup& out, CString* wordTexts,
                                          unsigned maxWordTexts, bool japanese) const {
    if (s == nullptr) return 0;
    const TextClasses& c = japanese ? kJapaneseText : kMandarinText;
    const int n = static_cast<int>(std::strlen(s));
    unsigned count = 0;
    int i = 0;
    while (i < n) {
        i = SkipWhite(c, s, i, n);
        if (i >= n) break;
        int mode = 0;
        if (japanese && s[i] == '[') {
            mode = 1;
            if (++i >= n) break;
        }
        CString escapeText;
        int j = i;
        if (s[j] == '|') {
            j = ExtractEscapedString(s, j + 1, escapeText);
            if (j < n && s[j] == '|') ++j;
        }
        int p = SkipPuncts(c, s, j, n);
        if (escapeText.IsEmpty()) {
            if (p >= n) break;
            if (c.isWhite(s, p, n)) {  // a run of punctuation that stands alone
                i = Next(s, p, n);
                continue;
            }
        }
        CString leadingPuncts(s + j, p - j);
        int k = p;
        if (p < n && !c.isWhite(s, p, n) && s[p] == '|') {
            k = ExtractEscapedString(s, p + 1, escapeText);
            if (k < n && s[k] == '|') ++k;
        }
        if (japanese && !escapeText.IsEmpty()) mode = 2;
        CEscapedString escape(escapeText);
        int e = UnitEnd(c, s, k, n, mode);
        if (japanese && mode == 0 && escape.IsEmpty()) e = WordUnitEnd_JP(s, k, e, n);
        if (e == k && escape.IsEmpty()) {
            if (e < n && s[e] == '\r') out.AppendEndOfLine();
            i = e + 1;
            continue;
        }
        CString unit = leadingPuncts + CString(s + k, e - k);
        if (mode == 1) unit = RemoveClosingBrackets(unit);
        const unsigned first = out.GetNumWordsLookedup();
        if (!SmartLookupWord_TWJP(unit, escape, out, japanese))
            out.AppendUnknownWord(unit, escape.ShowFirstPhonemeInUpperCase());
        bool flagPending = escape.ShowFirstPhonemeInUpperCase();
        for (unsigned w = first; w < out.GetNumWordsLookedup(); ++w) {
            CWordsLookedup::WordType type = out.GetWordType(w);
            if (type != CWordsLookedup::WORD_KNOWN && type != CWordsLookedup::WORD_UNKNOWN) continue;
            if (flagPending) {
                out[w].SetShowFirstPhonemeInUpperCase(true);
                flagPending = false;
            }
            if (escape.IsMust()) out[w].SetEscapedType(CEscapedString::ESC_MUST);
        }
        out.AppendWordDelimiter();
        if (count < maxWordTexts) wordTexts[count] = unit;
        ++count;
        i = e;
    }
    out.TrimLastWordDelimiter();
    return count;
}

int CDictionary::WordUnitEnd_JP(const char* s, int k, int e, int n) const {
    const int run = TwoByteRunEnd(kJapaneseText, s, k, n);
    bool everyCharacterKnown = true;
    for (int i = k; i < run && everyCharacterKnown; i = Next(s, i, n))
        everyCharacterKnown = FindWordForLookup(CString(s + i, Next(s, i, n) - i)) != nullptr;
    if (everyCharacterKnown) return e;
    // The longest word of the dictionary that the run starts with, if longer than a character.
    const int first = Next(s, k, n);
    int longest = first;
    for (int end = Next(s, first, n); end <= run && end - k <= kMaxWordKeyBytes; end = Next(s, end, n)) {
        if (FindWordForLookup(CString(s + k, end - k)) != nullptr) longest = end;
        if (end == run) break;
    }
    return longest == first ? e : TrailingPunctsEnd(kJapaneseText, s, longest, n);
}

bool CDictionary::SmartLookupWord_TW(CString unit, const CEscapedString& escape, CWordsLookedup& out) const {
    return SmartLookupWord_TWJP(unit, escape, out, false);
}

bool CDictionary::SmartLookupWord_JP(CString unit, const CEscapedString& escape, CWordsLookedup& out) const {
    return SmartLookupWord_TWJP(unit, escape, out, true);
}

bool CDictionary::SmartLookupWord_TWJP(const CString& unit, const CEscapedString& escape, CWordsLookedup& out,
                                       bool japanese) const {
    const TextClasses& c = japanese ? kJapaneseText : kMandarinText;
    if (escape.IsMust()) return AppendEscapeWord(escape, unit, out);
    int leading = 0, trailingStart = 0;
    CString key;
    if (escape.IsEquivalentWord()) {
        key = RemoveLeadingTrailing(c, escape.GetWord(), leading, trailingStart);
    } else {
        key = RemoveLeadingTrailing(c, unit, leading, trailingStart);
        const NumberWords& words = NumberWordsOf(m_Language);
        bool numeric = IsNumericKey(key);
        if (leading > 0 && unit[leading - 1] == '$' && numeric) key += words.currency;
        if (trailingStart < unit.GetLength() && unit[trailingStart] == '%' && numeric)
            key = words.percentOf + key;
    }
    bool endsWithPunct = false;
    if (japanese ? LookupWord_JP(key, out, endsWithPunct) : LookupWord_TW(key, out, endsWithPunct))
        return true;
    return escape.IsBackup() && AppendEscapeWord(escape, unit, out);
}

bool CDictionary::LookupWord_TW(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const {
    if (key.IsEmpty()) return true;
    return LookupSingleWord(key, out, endsWithPunct) || LookupTwoBytePhrase(key, out, endsWithPunct);
}

bool CDictionary::LookupWord_JP(const CString& key, CWordsLookedup& out, bool& endsWithPunct) const {
    return LookupWord_TW(key, out, endsWithPunct);
}

bool CDictionary::LookupTwoBytePhrase(const char* key, CWordsLookedup& out, bool& endsWithPunct) const {
    const unsigned saved = out.GetNumWordsLookedup();
    if (key == nullptr) return true;
    const int n = static_cast<int>(std::strlen(key));
    for (int i = 0; i < n;) {
        int end;
        if (IsDigit(key[i])) {
            bool dot = false;
            for (end = i; end < n && (IsDigit(key[end]) || (key[end] == '.' && !dot)); ++end)
                dot = dot || key[end] == '.';
        } else if (key[i] == '-') {
            ++i;
            continue;
        } else {
            end = Next(key, i, n);
        }
        bool found =
            end - i <= kMaxPhrasePiece && LookupSingleWord(CString(key + i, end - i), out, endsWithPunct);
        if (!found) {
            out.SetNumWordsLookedup(saved);
            return false;
        }
        i = end;
    }
    return true;
}

// ---- numbers ----------------------------------------------------------------

bool CDictionary::LookupDigits_TW(const CString& key, CWordsLookedup& out) const {
    CString u(key);
    u.Remove(',');
    int dot = u.Find('.');
    if (dot < 0) return LookupOneNumber_TW(u, out);
    const char* point = NumberWordsOf(m_Language).point;
    if (u.Find('.', dot + 1) < 0) {
        if (dot >= 1) LookupOneNumber_TW(u.Left(dot), out);
        LookupSingleWordInDictionary(point, out);
        for (int i = dot + 1; i < u.GetLength(); ++i) LookupSingleDigit_TW(u[i], out);
        return true;
    }
    // Several dots (a version or an address): every part is a whole number,
    // the parts joined by the point word.
    int from = 0;
    for (int next = dot; next >= 0; from = next + 1, next = u.Find('.', from)) {
        LookupOneNumber_TW(u.Mid(from, next - from), out);
        LookupSingleWordInDictionary(point, out);
    }
    LookupOneNumber_TW(u.Mid(from), out);
    return true;
}

bool CDictionary::LookupDigits_JP(const CString& key, CWordsLookedup& out) const {
    return LookupDigits_TW(key, out);
}

bool CDictionary::LookupOneNumber_TW(const CString& d, CWordsLookedup& out) const {
    const int length = d.GetLength();
    if (length >= 8) return false;
    if (length == 0) return true;
    if (d[0] == '0') {
        LookupSingleDigit_TW('0', out);
        return true;
    }
    const NumberWords& words = NumberWordsOf(m_Language);
    bool zeroPending = false;
    for (int i = 0; i < length; ++i) {
        const int place = length - 1 - i;
        const char c = d[i];
        if (c != '0' && zeroPending) {
            LookupSingleDigit_TW('0', out);
            zeroPending = false;
        }
        if (c == '0') {
            zeroPending = true;
            if (place % 4 != 0) continue;
        } else if (c != '1' || !(length == 2 && i == 0)) {  // 10 to 19 begin with the tens word
            LookupSingleDigit_TW(c, out);
        }
        if (*words.places[place] != 0) {
            LookupSingleWordInDictionary(words.places[place], out);
            zeroPending = false;
        }
    }
    return true;
}

bool CDictionary::LookupSingleDigit_TW(char c, CWordsLookedup& out) const {
    return LookupSingleWordInDictionary(CString(c), out);
}
