/*
 * Turns Mandarin phonemes given as QCP characters into the numeric codes of the Zhuyin and Pinyin
 * display sets, and those codes into display text. Three constant row tables hold all the data.
 * The QCP lookups scan the rows directly, while the text lookup indexes two arrays that are filled
 * from the same rows on first use. A phoneme therefore takes two steps: QCP character to code,
 * then code to text through PhonemeToString. Nothing is modified once the arrays are built.
 */
#include "engine/PhonemeSet/DisplayPhonemeSets.h"

#include <array>

namespace {

// Codes 0 to 8 mean the same in both sets, so one row fills the same index in both text arrays.
struct SMarkerRow {
    char code;
    const char* zhuyin;  // Big5
    const char* pinyin;
};

// An initial has one code for both sets, so the BPMF and Pinyin lookups of initials return the
// same number.
struct SInitialRow {
    char qcp;
    char code;  // the same in both sets
    const char* zhuyin;
    const char* pinyin;
};

// A final has one Zhuyin form; in Pinyin it is spelt one way when the syllable has no
// initial and another after an initial.
struct SFinalRow {
    char qcp;
    char bpmf;
    const char* zhuyin;
    // Equal to pinyinAfter where the spelling does not depend on an initial (34 "a"). Otherwise
    // the two spellings have separate codes, such as 30 "yi" and 31 "i".
    char pinyinAlone;
    const char* pinyinAloneText;
    char pinyinAfter;
    const char* pinyinAfterText;
};

// clang-format off
const SMarkerRow kMarkers[] = {
    {0, "\xA1\x44", "0"},  // neutral tone
    {1, " ",        "1"},
    {2, "\xA3\xBD", "2"},
    {3, "\xA3\xBE", "3"},
    {4, "\xA3\xBF", "4"},
    {5, "_",        "_"},  // silence
    {6, ":",        ":"},  // word delimiter
    {7, "?",        "?"},  // unknown
    {8, "=",        "="},  // syllable separator
};

// Seven of these characters (s, S, r, Z, C, z, c) are also rows of kFinals under other codes, so a
// QCP character can only be looked up once its position in the syllable is known.
const SInitialRow kInitials[] = {
    {'b',  9, "\xA3\x74", "b"},
    {'p', 10, "\xA3\x75", "p"},
    {'d', 11, "\xA3\x78", "d"},
    {'t', 12, "\xA3\x79", "t"},
    {'g', 13, "\xA3\x7C", "g"},
    {'k', 14, "\xA3\x7D", "k"},
    {'f', 15, "\xA3\x77", "f"},
    {'h', 16, "\xA3\x7E", "h"},
    {'s', 17, "\xA3\xAA", "s"},
    {'S', 18, "\xA3\xA6", "sh"},
    {'x', 19, "\xA3\xA3", "x"},
    {'r', 20, "\xA3\xA7", "r"},
    {'j', 21, "\xA3\xA1", "j"},
    {'q', 22, "\xA3\xA2", "q"},
    {'Z', 23, "\xA3\xA4", "zh"},
    {'C', 24, "\xA3\xA5", "ch"},
    {'z', 25, "\xA3\xA8", "z"},
    {'c', 26, "\xA3\xA9", "c"},
    {'m', 27, "\xA3\x76", "m"},
    {'n', 28, "\xA3\x7A", "n"},
    {'l', 29, "\xA3\x7B", "l"},
};

// The sibilant initials also stand as finals: the syllables whose final is the bare
// sibilant. The QCP finals "(" and ")" have no code of their own.
const SFinalRow kFinals[] = {
//   QCP  BPMF  Zhuyin                 alone          after initial
    {'i', 30, "\xA3\xB8",         30, "yi",   31, "i"},
    {'u', 31, "\xA3\xB9",         32, "wu",   33, "u"},
    {'a', 32, "\xA3\xAB",         34, "a",    34, "a"},
    {'o', 33, "\xA3\xAC",         35, "o",    35, "o"},
    {'E', 34, "\xA3\xAE",         36, "ee",   36, "ee"},
    {'@', 35, "\xA3\xAD",         37, "e",    37, "e"},
    {'R', 36, "\xA3\xB7",         38, "er",   38, "er"},
    {'y', 37, "\xA3\xAF",         39, "ai",   39, "ai"},
    {'e', 38, "\xA3\xB0",         40, "ei",   40, "ei"},
    {'W', 39, "\xA3\xB1",         41, "ao",   41, "ao"},
    {'O', 40, "\xA3\xB2",         42, "ou",   42, "ou"},
    {'A', 41, "\xA3\xB3",         43, "an",   43, "an"},
    {'P', 42, "\xA3\xB5",         44, "ang",  44, "ang"},
    {'M', 43, "\xA3\xB6",         45, "eng",  45, "eng"},
    {'N', 44, "\xA3\xB4",         46, "en",   46, "en"},
    {'Q', 45, "\xA3\xB8\xA3\xAE", 47, "ye",   48, "ie"},
    {'Y', 46, "\xA3\xB8\xA3\xAF", 49, "yai",  49, "yai"},
    {'v', 47, "\xA3\xB8\xA3\xB3", 50, "yan",  51, "ian"},
    {'G', 48, "\xA3\xB8\xA3\xAB", 52, "ya",   53, "ia"},
    {'T', 49, "\xA3\xB8\xA3\xB5", 54, "yang", 55, "iang"},
    {'w', 50, "\xA3\xB8\xA3\xB1", 56, "yao",  57, "iao"},
    {'B', 51, "\xA3\xB8\xA3\xB4", 58, "yin",  59, "in"},
    {'D', 52, "\xA3\xB8\xA3\xB6", 60, "ying", 61, "ing"},
    {'V', 53, "\xA3\xB8\xA3\xB2", 62, "you",  63, "iu"},
    {'{', 54, "\xA3\xB9\xA3\xB3", 64, "wan",  65, "uan"},
    {'I', 55, "\xA3\xB9\xA3\xB6", 66, "weng", 67, "ong"},
    {'J', 56, "\xA3\xB9\xA3\xB4", 68, "wen",  69, "un"},
    {'K', 57, "\xA3\xB9\xA3\xAF", 70, "wai",  71, "uai"},
    {'L', 58, "\xA3\xB9\xA3\xAB", 72, "wa",   73, "ua"},
    {'H', 59, "\xA3\xB9\xA3\xB5", 74, "wang", 75, "uang"},
    {'}', 60, "\xA3\xB9\xA3\xB0", 76, "wei",  77, "ui"},
    {'[', 61, "\xA3\xB9\xA3\xAC", 78, "wo",   79, "uo"},
    {'U', 62, "\xA3\xBA",         80, "yu",   81, "v"},
    {'F', 63, "\xA3\xBA\xA3\xAE", 82, "yue",  83, "ue"},
    {'<', 64, "\xA3\xBA\xA3\xB3", 84, "yuan", 85, "uan"},
    {'>', 65, "\xA3\xBA\xA3\xB4", 86, "yun",  87, "un"},
    {'X', 66, "\xA3\xBA\xA3\xB6", 88, "yong", 89, "iong"},
    {']', 67, "\xA3\xB8\xA3\xAC", 90, "yo",   90, "yo"},
    {'S', 69, "\xA3\xA6",         92, "shi",  92, "shi"},
    {'Z', 71, "\xA3\xA4",         94, "zhi",  94, "zhi"},
    {'C', 72, "\xA3\xA5",         95, "chi",  95, "chi"},
    {'r', 70, "\xA3\xA7",         93, "ri",   93, "ri"},
    {'z', 73, "\xA3\xA8",         96, "zi",   96, "zi"},
    {'c', 74, "\xA3\xA9",         97, "ci",   97, "ci"},
    {'s', 68, "\xA3\xAA",         91, "si",   91, "si"},
};
// clang-format on

constexpr size_t kBpmfCodes = 75;
// Both sizes are one more than the highest code in the rows (74 and 97), which is also the last
// code each class passes to its base. A row with a higher code needs the size and that last code
// raised with it, since the arrays are filled without a range check.
constexpr size_t kPinyinCodes = 98;

// The display text of every code, gathered once from the tables above.
struct SDisplayTexts {
    // Entries start as null, so a code that no row fills reads as having no text.
    std::array<const char*, kBpmfCodes> zhuyin{};
    std::array<const char*, kPinyinCodes> pinyin{};

    SDisplayTexts() {
        for (const SMarkerRow& row : kMarkers) {
            zhuyin[row.code] = row.zhuyin;
            pinyin[row.code] = row.pinyin;
        }
        for (const SInitialRow& row : kInitials) {
            zhuyin[row.code] = row.zhuyin;
            pinyin[row.code] = row.pinyin;
        }
        // Where both Pinyin codes are equal the same entry is simply written twice with the same
        // text.
        for (const SFinalRow& row : kFinals) {
            zhuyin[row.bpmf] = row.zhuyin;
            pinyin[row.pinyinAlone] = row.pinyinAloneText;
            pinyin[row.pinyinAfter] = row.pinyinAfterText;
        }
    }
};

// Built on the first call and kept for the rest of the program. The entries point to string
// literals, so the pointers stay valid as well.
const SDisplayTexts& DisplayTexts() {
    static const SDisplayTexts texts;
    return texts;
}

// Gives null for a code outside the set. The set matters from code 30 on, where the numbering
// parts: 32 is the Zhuyin of QCP "a" but "wu" in Pinyin, and 80 is "yu" in Pinyin but lies beyond
// the Zhuyin codes.
const char* DisplayText(PhonemeSetType type, char code) {
    if (code < 0) return nullptr;
    const SDisplayTexts& texts = DisplayTexts();
    size_t i = static_cast<size_t>(code);
    if (type == CPhonemeSet::PS_BPMF) return i < texts.zhuyin.size() ? texts.zhuyin[i] : nullptr;
    return i < texts.pinyin.size() ? texts.pinyin[i] : nullptr;
}

const SInitialRow* FindInitial(char qcp) {
    for (const SInitialRow& row : kInitials)
        if (row.qcp == qcp) return &row;
    return nullptr;
}

// Searches finals only: "s" gives the row with BPMF code 68 here, while FindInitial gives code 17
// for the same character.
const SFinalRow* FindFinal(char qcp) {
    for (const SFinalRow& row : kFinals)
        if (row.qcp == qcp) return &row;
    return nullptr;
}

}  // namespace

CString CCodedPhonemeSet::PhonemeToString(char c) const {
    const char* text = DisplayText(GetPhonemeSetType(), c);
    return text ? CString(text) : CString();
}

CString CCodedPhonemeSet::StressToString(char c) const {
    // A digit has to become its code first, because its ASCII value is a phoneme code too: "0" is
    // 48, which Pinyin shows as "ie". Whatever is then not a tone is replaced by the unknown code,
    // so code 5 gives "?" here and not "_".
    if (c >= '0' && c <= '4') c = static_cast<char>(c - '0');
    return PhonemeToString(IsStress(c) ? c : kUnknownCode);
}

char CPhonemeSetBPMF::QCPInitial2BPMF(char initial) const {
    const SInitialRow* row = FindInitial(initial);
    return row ? row->code : kUnknownCode;
}

char CPhonemeSetBPMF::QCPFinal2BPMF(char final) const {
    const SFinalRow* row = FindFinal(final);
    return row ? row->bpmf : kUnknownCode;
}

char CPhonemeSetPinyin::QCPInitial2Pinyin(char initial) const {
    const SInitialRow* row = FindInitial(initial);
    return row ? row->code : kUnknownCode;
}

// The caller says whether the syllable has an initial. QCP "U" gives 80 ("yu") when alone and 81
// ("v") after an initial, while "a" gives 34 either way.
char CPhonemeSetPinyin::QCPFinal2Pinyin(char final, bool alone) const {
    const SFinalRow* row = FindFinal(final);
    if (!row) return kUnknownCode;
    return alone ? row->pinyinAlone : row->pinyinAfter;
}
