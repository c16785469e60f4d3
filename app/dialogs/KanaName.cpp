/*
 * Reduces a word to the kana of its sound and spells their bytes in hexadecimal. TipsName runs the
 * chain: punctuation off, CheckChouonSokuon, ToHex, then a phoneme suffix for two particular
 * results. All string work is on Shift-JIS bytes, two to a kana, so sizes and offsets count bytes.
 * The first character alone decides whether a word is treated as hiragana, katakana or neither.
 */
#include "app/dialogs/KanaName.h"

#include <algorithm>
#include <set>
#include <string>

#include "engine/Dictionary/Dictionary.h"
#include "platform/CodePage.h"

namespace kana {

namespace {

// Shift-JIS code ranges of the two syllabaries (lead byte, trail range).
constexpr unsigned char kHiraganaLead = 0x82, kHiraganaFirst = 0x9F, kHiraganaLast = 0xF1;
constexpr unsigned char kKatakanaLead = 0x83, kKatakanaFirst = 0x40, kKatakanaLast = 0x96;
// Escapes keep these bytes Shift-JIS whatever the source encoding, while the tables below are
// UTF-8 and pass through TableOf.
const std::string kSmallTsu = "\x82\xC1";       // っ
const std::string kSmallTsuKata = "\x83\x62";   // ッ
const std::string kLongMark = "\x81\x5B";       // ー

// Doubled kana such as ああ are absent because CheckChouonSokuon tests for equal halves itself.
const char* const kTwoKana =
    "かあ があ さあ ざあ たあ だあ なあ はあ ばあ ぱあ まあ やあ らあ わあ きい ぎい しい じい ちい ぢい にい ひい "
    "びい ぴい みい りい くう ぐう すう ずう つう づう ぬう ふう ぶう ぷう むう ゆう えい けい げい せい ぜい てい "
    "でい ねい へい べい ぺい めい れい けえ げえ せえ ぜえ てえ でえ ねえ へえ べえ ぺえ めえ れえ おう こう ごう "
    "そう ぞう とう どう のう ほう ぼう ぽう もう よう ろう こお ごお そお ぞお とお どお のお ほお ぼお ぽお もお "
    "よお ろお";
const char* const kThreeKana =
    "きゃあ きゅう きょう きょお ぎゃあ ぎゅう ぎょう ぎょお しゃあ しゅう しょう しょお じゃあ じゅう じょう "
    "じょお ちゃあ ちゅう ちょう ちょお にゃあ にゅう にょう にょお ひゃあ ひゅう ひょう ひょお びゃあ びゅう "
    "びょう びょお ぴゃあ ぴゅう ぴょう ぴょお みゃあ みゅう みょう みょお りゃあ りゅう りょう りょお てぃい "
    "でぃい てゅう でゅう つぁあ つぃい つぇい つぇえ つぉう つぉお ふぁあ ふぃい ふぇい ふぇえ ふぉう ふぉお";

// A table of blank-separated UTF-8 entries as Shift-JIS strings.
std::set<std::string> TableOf(const char* utf8) {
    const std::string sjis = platform::Utf8ToCodePage(platform::CP_SHIFT_JIS, utf8).str();
    std::set<std::string> table;
    size_t start = 0;
    while (start < sjis.size()) {
        // A byte search cannot split a character, since 0x20 is never a Shift-JIS trail byte.
        size_t end = sjis.find(' ', start);
        if (end == std::string::npos) end = sjis.size();
        if (end > start) table.insert(sjis.substr(start, end - start));
        start = end + 1;
    }
    return table;
}

bool IsHiragana(const std::string& s) {
    return s.size() >= 2 && static_cast<unsigned char>(s[0]) == kHiraganaLead &&
           static_cast<unsigned char>(s[1]) >= kHiraganaFirst && static_cast<unsigned char>(s[1]) <= kHiraganaLast;
}

bool IsKatakana(const std::string& s) {
    // The range spans 0x7F, which Shift-JIS does not use as a trail byte.
    return s.size() >= 2 && static_cast<unsigned char>(s[0]) == kKatakanaLead &&
           static_cast<unsigned char>(s[1]) >= kKatakanaFirst && static_cast<unsigned char>(s[1]) <= kKatakanaLast;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Katakana to hiragana, character by character as the Japanese locale maps
// them (ァ to ミ and ム to ン have hiragana; ヴ, ヵ, ヶ, the long mark and
// anything else stay).
std::string ToHiragana(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const bool twoBytes = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        // Single-byte characters, and a lead byte cut off at the end of the string, are copied
        // unchanged.
        if (!twoBytes || i + 1 >= s.size()) {
            out += s[i++];
            continue;
        }
        const auto trail = static_cast<unsigned char>(s[i + 1]);
        // Katakana trail bytes skip 0x7F while the hiragana ones run on, so the offset drops by
        // one after it: ミ 0x837E gives 0x82DD and ム 0x8380 gives 0x82DE.
        if (lead == kKatakanaLead && trail >= 0x40 && trail <= 0x7E) {
            out += static_cast<char>(kHiraganaLead);
            out += static_cast<char>(trail + 0x5F);  // ァ 0x8340 -> ぁ 0x829F
        } else if (lead == kKatakanaLead && trail >= 0x80 && trail <= 0x93) {
            out += static_cast<char>(kHiraganaLead);
            out += static_cast<char>(trail + 0x5E);  // ム 0x8380 -> む 0x82DE
        } else {
            out += s.substr(i, 2);
        }
        i += 2;
    }
    return out;
}

}  // namespace

CString CheckChouonSokuon(const CString& word) {
    // Both tables are converted once, on the first call, and kept for the life of the program.
    static const std::set<std::string> twoKana = TableOf(kTwoKana);
    static const std::set<std::string> threeKana = TableOf(kThreeKana);
    std::string s = word.str();
    if (IsHiragana(s)) {
        if (s.size() == 4) {
            const std::string first = s.substr(0, 2), second = s.substr(2, 2);
            // かあ is in the table and becomes か; かさ matches no test and stays whole.
            if (first == second || second == kSmallTsu || twoKana.count(s)) s.resize(2);
        } else if (s.size() >= 6) {
            // At most one kana goes. The table test looks at the first three kana but the cut is
            // at the end: きょう becomes きょ, and きょうと becomes きょう.
            if (EndsWith(s, kSmallTsu) || threeKana.count(s.substr(0, 6))) s.resize(s.size() - 2);
        }
        return CString(s.c_str());
    }
    if (IsKatakana(s)) {
        // The size test keeps a lone ッ from being cut to nothing. カー (834A 815B) loses its mark
        // and comes out as か (82A9); a long mark inside the word stays.
        if (s.size() > 2 && (EndsWith(s, kLongMark) || EndsWith(s, kSmallTsuKata))) s.resize(s.size() - 2);
        return CString(ToHiragana(s).c_str());
    }
    return CString();
}

CString ToHex(const CString& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // Bytes must be unsigned here: as a negative char, 0x82 would index before the digits.
    for (unsigned char c : bytes.str()) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0xF];
    }
    return CString(hex.c_str());
}

CString TipsName(const CString& word, const CString& phonemes) {
    int leading = 0, trailingStart = 0;
    // The two positions are required by the call but not used afterwards.
    const CString middle = CDictionary::RemoveLeadingTrailingPunctsFromWord_JP(word, leading, trailingStart);
    CString name = ToHex(CheckChouonSokuon(middle));
    // These are は and へ after reduction, so はあ and ハ, which also end up as 82CD, take the suffix
    // too. A word that reduced to nothing keeps an empty name.
    if ((name == "82CD" || name == "82D6") && !phonemes.IsEmpty()) name += phonemes[0];
    return name;
}

}  // namespace kana
