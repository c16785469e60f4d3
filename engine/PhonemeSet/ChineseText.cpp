#include "engine/PhonemeSet/ChineseText.h"

#include <string>
#include <string_view>
#include <vector>

#include "audio/ErrorReport.h"
#include "platform/CodePage.h"
#include "platform/DoubleByteText.h"

namespace {

// Big5 -> GB and GB -> Big5 through UTF-8 and the character mapping. The text ends at its
// first zero byte, as a zero-terminated text does.
CString ConvertChinese(const CString& text, UINT from, platform::ChineseScript to, UINT target,
                       const char* function) {
    std::string_view bytes(text.GetString());
    CString mapped;
    if (!platform::MapChineseCharacters(platform::CodePageToUtf8(from, bytes).str(), to, mapped))
        CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, function,
                                           "The Chinese character mapping is not available.");
    return platform::Utf8ToCodePage(target, mapped.str(), '?');
}

// Big5 characters of the corrections after a GB -> Big5 conversion.
constexpr std::string_view kLiMapped = "\xA8\xBD";  // "inside" as the mapping may give it
constexpr std::string_view kLiWanted = "\xB8\xCC";  // "inside" after a demonstrative
constexpr std::string_view kMe = "\xBB\xF2";        // question suffix
// Demonstratives: zhe (this), na (that), na (which).
constexpr std::string_view kBeforeLi[] = {"\xB3\x6F", "\xA8\xBA", "\xAD\xFE"};
// Words a question suffix follows: the demonstratives, zen (how), gan (do), shen (what),
// yue (about), sha (what), shen (very), yao (want) and me itself.
constexpr std::string_view kBeforeMe[] = {"\xB3\x6F", "\xA8\xBA", "\xAD\xFE", "\xAB\xE7",
                                          "\xB7\x46", "\xA4\xB0", "\xAC\xF9", "\xD4\xA3",
                                          "\xAC\xC6", "\xAD\x6E", "\xBB\xF2"};

template <size_t N>
bool IsOneOf(std::string_view character, const std::string_view (&list)[N]) {
    for (std::string_view c : list)
        if (c == character) return true;
    return false;
}

// Walks the Big5 text character by character and lets fix rewrite the character at i
// given the character before it; fix returns the new length of the character at i.
template <typename Fix>
void CorrectAfter(std::string& s, Fix fix) {
    std::string_view previous;
    size_t previousAt = 0;
    for (size_t i = 0; i < s.size();) {
        size_t length = fix(s, i, platform::CharBytes(s, i), previous);
        previousAt = i;
        i += length;
        previous = std::string_view(s).substr(previousAt, length);
    }
}

void CorrectBig5(std::string& s) {
    CorrectAfter(s, [](std::string& t, size_t i, size_t length, std::string_view previous) {
        if (std::string_view(t).substr(i, length) == kLiMapped && IsOneOf(previous, kBeforeLi))
            t.replace(i, length, kLiWanted);
        return length;
    });
    CorrectAfter(s, [](std::string& t, size_t i, size_t length, std::string_view previous) {
        if (t[i] != '?' || !IsOneOf(previous, kBeforeMe)) return length;
        t.replace(i, 1, kMe);
        return kMe.size();
    });
}

// Cuts text into tokens: a run of digits with at most one "." between digits, kept whole
// up to 49 bytes; otherwise one character. Every "-" is dropped.
std::vector<std::string> CutTokens(std::string_view text) {
    constexpr size_t kMaxNumber = 49;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::vector<std::string> tokens;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        if (digit(text[i])) {
            bool dot = false;
            while (end < text.size() && end - i < kMaxNumber) {
                if (digit(text[end])) {
                    ++end;
                } else if (text[end] == '.' && !dot && end + 1 < text.size() && digit(text[end + 1]) &&
                           end + 1 - i < kMaxNumber) {
                    dot = true;
                    ++end;
                } else {
                    break;
                }
            }
        } else {
            end = i + platform::CharBytes(text, i);
        }
        tokens.emplace_back(text.substr(i, end - i));
        i = end;
    }
    return tokens;
}

// The vowel clusters of Pinyin and the letter of each that carries the tone mark; of the
// clusters in a syllable the last in this table counts. "v" stands for u with umlaut.
struct SCluster {
    std::string_view letters;
    char marked;
};
const SCluster kClusters[] = {
    {"a", 'a'},  {"e", 'e'},  {"i", 'i'},   {"o", 'o'},  {"u", 'u'},  {"v", 'v'},  {"ai", 'a'}, {"ao", 'a'},
    {"ei", 'e'}, {"ia", 'a'}, {"iao", 'a'}, {"ie", 'e'}, {"io", 'o'}, {"iu", 'u'}, {"ou", 'o'}, {"uai", 'a'},
    {"ua", 'a'}, {"ue", 'e'}, {"ui", 'i'},  {"uo", 'o'}, {"lv", 'v'}, {"nv", 'v'},
};
constexpr size_t kFirstUmlautCluster = 20;  // "lv" and "nv" show the umlaut

// Font codes of the marked vowels for tones 1 to 4, lower case and upper case.
struct SToneCodes {
    char vowel;
    unsigned char lower[4];
    unsigned char upper[4];
};
// clang-format off
const SToneCodes kToneCodes[] = {
    {'a', {0x28, 0x29, 0x2A, 0x2B}, {0x01, 0x02, 0x03, 0x04}},
    {'e', {0x2C, 0x2D, 0x2E, 0x2F}, {0x05, 0x06, 0x07, 0x08}},
    {'i', {0x30, 0x31, 0x32, 0x33}, {0x21, 0x22, 0x23, 0x24}},
    {'o', {0x34, 0x35, 0x36, 0x37}, {0x25, 0x26, 0x5B, 0x5C}},
    {'u', {0x38, 0x39, 0x3A, 0x3B}, {0x5E, 0x5F, 0x60, 0x61}},
    {'v', {0x38, 0x39, 0x3A, 0x3B}, {0x5E, 0x5F, 0x60, 0x61}},  // "v" alone shows as u
};
const SToneCodes kUmlautCodes = {'v', {0x3C, 0x3D, 0x3E, 0x3F}, {0x7B, 0x7C, 0x7D, 0x7E}};
// clang-format on
constexpr char kUmlautNeutral = 0x40;
constexpr char kUmlautNeutralUpper = 0x09;

// One syllable: its bytes, which of them are single-byte characters (the bytes of a
// two-byte character are never matched or changed), and its tone.
struct SSyllable {
    std::string text;
    std::vector<bool> single;
    int tone = 0;

    size_t Find(std::string_view letters) const {
        for (size_t i = text.find(letters); i != std::string::npos; i = text.find(letters, i + 1)) {
            bool whole = true;
            for (size_t k = 0; k < letters.size(); ++k) whole = whole && single[i + k];
            if (whole) return i;
        }
        return std::string::npos;
    }
    void ReplaceAll(char letter, char code) {
        for (size_t i = 0; i < text.size(); ++i)
            if (single[i] && text[i] == letter) text[i] = code;
    }
};

// Lower-cases the text and cuts it into syllables at the tone digits (which are dropped).
std::vector<SSyllable> CutSyllables(const std::string& in) {
    std::vector<SSyllable> syllables;
    SSyllable current;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (platform::CharBytes(in, i) == 2) {
            current.text.append(in, i, 2);
            current.single.insert(current.single.end(), 2, false);
            ++i;
        } else if (c >= '0' && c <= '4') {
            current.tone = c - '0';
            syllables.push_back(std::move(current));
            current = SSyllable();
        } else {
            current.text += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            current.single.push_back(true);
        }
    }
    if (!current.text.empty()) syllables.push_back(std::move(current));  // neutral tone
    return syllables;
}

void MarkTone(SSyllable& syllable, bool capitalize) {
    const SCluster* cluster = nullptr;
    size_t index = std::size(kClusters);
    while (index-- > 0 && !cluster)
        if (syllable.Find(kClusters[index].letters) != std::string::npos) cluster = &kClusters[index];
    bool usedUpperCode = false;
    if (cluster) {
        bool umlaut = cluster - kClusters >= static_cast<std::ptrdiff_t>(kFirstUmlautCluster);
        bool upper = capitalize && syllable.Find(std::string_view(&cluster->marked, 1)) == 0;
        if (syllable.tone == 0) {
            if (umlaut) syllable.ReplaceAll('v', upper ? kUmlautNeutralUpper : kUmlautNeutral);
        } else {
            const SToneCodes* codes = &kUmlautCodes;
            if (!umlaut)
                for (const SToneCodes& row : kToneCodes)
                    if (row.vowel == cluster->marked) codes = &row;
            const unsigned char* row = upper ? codes->upper : codes->lower;
            syllable.ReplaceAll(cluster->marked, static_cast<char>(row[syllable.tone - 1]));
            usedUpperCode = upper;
        }
    }
    if (capitalize && !usedUpperCode && !syllable.text.empty() && syllable.single[0]) {
        char& first = syllable.text[0];
        if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
    }
}

}  // namespace

CString ConvertBig5ToGB(CString text) {
    return ConvertChinese(text, platform::CP_BIG5, platform::ChineseScript::Simplified, platform::CP_GBK,
                          "ConvertBig5ToGB()");
}

CString ConvertGBToBig5(CString text) {
    CString big5 = ConvertChinese(text, platform::CP_GBK, platform::ChineseScript::Traditional,
                                  platform::CP_BIG5, "ConvertGBToBig5()");
    CorrectBig5(big5.str());
    return big5;
}

CString ConvertBig5ToGBByToken(CString text) {
    CString result;
    for (const std::string& token : CutTokens(text.GetString())) result += ConvertBig5ToGB(token);
    return result;
}

CString ConvertGBToBig5ByToken(CString text) {
    CString result;
    CString previous;
    for (const std::string& token : CutTokens(text.GetString())) {
        CString converted = ConvertChinese(token, platform::CP_GBK, platform::ChineseScript::Traditional,
                                           platform::CP_BIG5, "ConvertGBToBig5ByToken()");
        if (converted == kLiMapped && (previous == kBeforeLi[0] || previous == kBeforeLi[1]))
            converted = kLiWanted;
        result += converted;
        previous = converted;
    }
    return result;
}

CString ConvertPinyinToShow(CString pinyin, bool capitalizeFirst) {
    std::vector<SSyllable> syllables = CutSyllables(pinyin.str());
    CString shown;
    for (size_t k = 0; k < syllables.size(); ++k) {
        MarkTone(syllables[k], capitalizeFirst && k == 0);
        shown += syllables[k].text;
    }
    return shown;
}
