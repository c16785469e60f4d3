/*
 * Runs the Big5 and GB converters and the Pinyin display over byte strings written as hex escapes.
 * The Big5 to GB cases are plain character mappings, while the way back also corrects a character
 * by the one before it. The by-token variants drop dashes and join the converted pieces.
 * ConvertPinyinToShow replaces a vowel and its tone digit with a single code. The second byte of a
 * two-byte character can equal an ASCII letter, so the text has to be walked by characters and not
 * by bytes.
 */
#include "engine/PhonemeSet/ChineseText.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char* input;
    const char* expected;
    const char* what;
};

TEST(ChineseText, Big5ToGB) {
    const TextCase cases[] = {
        {"", "", "empty"},
        {"abc 123 ?!", "abc 123 ?!", "ASCII, digits and ? stay"},
        {"\xB3\x6F\xB8\xCC", "\xD5\xE2\xC0\xEF", "zhe li (here)"},
        {"\xA4\xA4\xA4\xE5", "\xD6\xD0\xCE\xC4", "zhong wen: the same characters"},
        {"\xAB\xE1\xA8\xD3", "\xBA\xF3\xC0\xB4", "hou lai (later)"},
        {"x\xA4\xA4"
         "\0\xA4\xA4",
         "x\xD6\xD0", "the text ends at a zero byte"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(ConvertBig5ToGB(c.input), c.expected) << c.what;
    CString text = "\xB3\x6F";
    ConvertBig5ToGB(text);
    EXPECT_EQ(text, "\xB3\x6F") << "the caller's text is unchanged";
}

// Corrections run from left to right and build on earlier ones: in yao ? ? the first "?" becomes
// me after yao, and the second then follows me and becomes me too. A "?" from the input and one
// that replaces an unmappable character are treated alike.
TEST(ChineseText, GBToBig5) {
    const TextCase cases[] = {
        {"", "", "empty"},
        {"abc 12", "abc 12", "ASCII stays"},
        {"\xD5\xE2\xC0\xEF", "\xB3\x6F\xB8\xCC", "zhe li: li after zhe is U+88E1"},
        {"\xC4\xC7\xC0\xEF", "\xA8\xBA\xB8\xCC", "na li (there)"},
        {"\xCA\xB2\xC3\xB4", "\xA4\xB0\xBB\xF2", "shen me (what)"},
        // GB text already in traditional characters, so the mapping keeps li as A8 BD
        // and the correction after zhe applies.
        {"\xDF\x40\xC0\xEF\xB3\xCC", "\xB3\x6F\xB8\xCC\xB5\x7B", "zhe li cheng: corrected li"},
        {"\xB9\xAB\xC0\xEF", "\xA4\xBD\xA8\xBD", "gong li (kilometre): no demonstrative"},
        {"\xC0\xEF\xB3\xCC", "\xA8\xBD\xB5\x7B", "li at the start is not corrected"},
        // A character Big5 lacks becomes "?", and after shen (what) the "?" becomes me.
        {"\xC3\xB8", "?", "an unmappable character"},
        {"\xCA\xB2\xC3\xB8", "\xA4\xB0\xBB\xF2", "unmappable after shen"},
        {"\xCA\xB2?", "\xA4\xB0\xBB\xF2", "a ? of the GB text after shen"},
        {"\xD2\xAA??", "\xAD\x6E\xBB\xF2\xBB\xF2", "yao ? ?: me follows me"},
        {"a?", "a?", "? after a letter stays"},
        {"?", "?", "? at the start stays"},
        // Matches are made at character boundaries: here the bytes before the match are
        // the trail byte of chou (A4 B3) and "o" (6F), which together look like zhe.
        {"\xB3\xF0o\xC0\xEF\xB3\xCC", "\xA4\xB3o\xA8\xBD\xB5\x7B", "li after chou and o"},
        {"\xB3\xF0o?", "\xA4\xB3o?", "? after chou and o"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(ConvertGBToBig5(c.input), c.expected) << c.what;
}

TEST(ChineseText, TokenByToken) {
    EXPECT_EQ(ConvertBig5ToGBByToken(""), "");
    // Dashes go while points and blanks stay, so 3.14-15 becomes 3.1415.
    EXPECT_EQ(ConvertBig5ToGBByToken("\xB3\x6F-\xB8\xCC 3.14-15 1.2.3"), "\xD5\xE2\xC0\xEF 3.1415 1.2.3");
    EXPECT_EQ(ConvertGBToBig5ByToken("\xD5\xE2-\xC0\xEF x"), "\xB3\x6F\xB8\xCC x");
    // Li by itself becomes B8 CC, whereas li with cheng after it keeps A8 BD in the whole-text
    // cases, so the result depends on the neighbours converted with it.
    EXPECT_EQ(ConvertGBToBig5ByToken("\xC0\xEF"), "\xB8\xCC");
    std::string digits(120, '7');
    EXPECT_EQ(ConvertGBToBig5ByToken(digits + "-"), digits) << "long digit runs are cut, not lost";
}

// The tone selects the code of the marked vowel: a starts at 0x28 for tone 1, so hao3 gives 0x2A.
// The mark goes to a in ao, to o in ou, and to the last vowel in iu and ui. Without a tone, v
// after l is 0x40, and v after x is marked as u. Capitals have codes of their own, 0x04 for A with
// tone 4, and apply to the first letter of the text alone. A digit with no vowel before it just
// disappears.
TEST(ChineseText, PinyinToShow) {
    const struct {
        const char* pinyin;
        bool capitalize;
        const char* shown;
    } cases[] = {
        {"ni3hao3", false, "n\x32h\x2Ao"},
        {"ni3hao3", true, "N\x32h\x2Ao"},
        {"NI3HAO3", false, "n\x32h\x2Ao"},
        {"ni3 hao3", false, "n\x32 h\x2Ao"},
        {"ai4", true, "\x04i"},
        {"ai4", false, "\x2Bi"},
        {"e2", true, "\x06"},
        {"ou1", true, "\x25u"},
        {"wo3", true, "W\x36"},
        {"lv4", false, "l\x3F"},
        {"lv4", true, "L\x3F"},
        {"nv3", false, "n\x3E"},
        {"xv3", false, "x\x3A"},
        {"lv0", false, "l\x40"},
        {"lv", false, "l\x40"},
        {"ma", false, "ma"},
        {"ma", true, "Ma"},
        {"ng4", false, "ng"},
        {"r0", true, "R"},
        {"xiao3", false, "xi\x2Ao"},
        {"gui4", false, "gu\x33"},
        {"liu2", false, "li\x39"},
        {"xue2", false, "xu\x2D"},
        {"zhuang1", false, "zhu\x28ng"},
        {"jiong3", false, "ji\x36ng"},
        {"ba1ba", true,
         "B\x28"
         "ba"},
        {"4", false, ""},
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertPinyinToShow(c.pinyin, c.capitalize), c.shown) << c.pinyin << " " << c.capitalize;
}

TEST(ChineseText, PinyinStepsOverTwoByteCharacters) {
    // The trail bytes "a" (0x61) and "A" (0x41) of two-byte characters are neither
    // lower-cased nor marked.
    EXPECT_EQ(ConvertPinyinToShow("\xA4\x61ma3", false), "\xA4\x61m\x2A");
    // The literal is split because a hex escape takes in all hex digits that follow, so \x41a1
    // would be read as one number. The text starts with a two-byte character, so nothing is
    // capitalised and a with tone 1 keeps its small code 0x28.
    EXPECT_EQ(ConvertPinyinToShow("\xA4\x41"
                                  "a1",
                                  true),
              "\xA4\x41\x28");
}

}  // namespace
