/*
 * Checks conversion between legacy code pages and UTF-8, by page number and by character set name,
 * along with Chinese script mapping and cutting text at character boundaries. Most tests run
 * tables of byte strings written as escapes, so the encoding of the source file does not matter.
 * Damaged or unmappable input is replaced and the rest still converts, whereas an unknown code
 * page or set name gives an empty result.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::CodePageToUtf8;
using platform::Utf8ToCodePage;

TEST(CodePage, ConvertsBothWays) {
    // Each row is converted in both directions, so it may hold only text that survives the round
    // trip.
    const struct {
        UINT codePage;
        const char* bytes;
        const char* utf8;
    } cases[] = {
        {platform::CP_BIG5, "\xB3\x6F\xB8\xCC a1?", "\xE9\x80\x99\xE8\xA3\xA1 a1?"},
        {platform::CP_GBK, "\xD5\xE2\xC0\xEF", "\xE8\xBF\x99\xE9\x87\x8C"},
        {platform::CP_SHIFT_JIS, "\x82\xA0\xB1", "\xE3\x81\x82\xEF\xBD\xB1"},
        {platform::CP_WINDOWS_1252, "caf\xE9", "caf\xC3\xA9"},
        {platform::CP_UTF_8, "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        {platform::CP_BIG5, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodePageToUtf8(c.codePage, c.bytes), c.utf8) << c.codePage;
        EXPECT_EQ(Utf8ToCodePage(c.codePage, c.utf8), c.bytes) << c.codePage;
    }
}

TEST(CodePage, UnconvertibleCharactersAreReplacedWhole) {
    // A simplified character Big5 lacks, between ASCII letters.
    EXPECT_EQ(Utf8ToCodePage(platform::CP_BIG5, "a\xE8\xBF\x99z"), "a?z");
    // The optional last argument takes the place of the default '?'; one replacement stands for
    // the whole three-byte character.
    EXPECT_EQ(Utf8ToCodePage(platform::CP_BIG5, "a\xE8\xBF\x99z", '#'), "a#z");
    // Bytes that are no UTF-8, a truncated sequence at the end.
    EXPECT_EQ(Utf8ToCodePage(platform::CP_GBK,
                             "a\xFF"
                             "b\xE4\xB8"),
              "a?b?");
    // E4 announces a three-byte sequence, but A cannot continue it, so only E4 is replaced and A
    // is kept. The literal is split because A is a hex digit and would otherwise join the escape.
    EXPECT_EQ(Utf8ToCodePage(platform::CP_GBK,
                             "\xE4"
                             "A"),
              "?A");
    // An undefined Big5 pair is stepped over whole: its trail byte is no ASCII letter.
    EXPECT_EQ(CodePageToUtf8(platform::CP_BIG5, "\xFF\x41x"), "\xEF\xBF\xBDx");
    // A lead byte cut off at the end.
    EXPECT_EQ(CodePageToUtf8(platform::CP_GBK, "a\xD5"), "a\xEF\xBF\xBD");
    // UTF-8 to UTF-8 is not a plain copy: the cut sequence is still replaced.
    EXPECT_EQ(CodePageToUtf8(platform::CP_UTF_8, "a\xC3"), "a\xEF\xBF\xBD");
}

TEST(CodePage, LongTextsAndUnknownCodePages) {
    std::string big5;
    std::string utf8;
    // This builds 6000 bytes of Big5 and 8000 of UTF-8, long enough to show up a fixed-size buffer
    // or a character split between two conversion steps.
    for (int i = 0; i < 2000; ++i) {
        big5 += "\xA4\xA4x";
        utf8 += "\xE4\xB8\xADx";
    }
    EXPECT_EQ(CodePageToUtf8(platform::CP_BIG5, big5), utf8);
    EXPECT_EQ(Utf8ToCodePage(platform::CP_BIG5, utf8), big5);
    EXPECT_EQ(CodePageToUtf8(12345, "abc"), "");
    EXPECT_EQ(Utf8ToCodePage(0, "abc"), "");
}

TEST(CodePage, ConvertsFromTheCharacterSetsPagesName) {
    const struct {
        const char* charset;
        std::string bytes;
        const char* utf8;
    } cases[] = {
        {"Big5", "\xB3\x6F\xB8\xCC a", "\xE9\x80\x99\xE8\xA3\xA1 a"},
        {"big5", "\xB3\x6F", "\xE9\x80\x99"},
        {"GBK", "\xD5\xE2\xC0\xEF", "\xE8\xBF\x99\xE9\x87\x8C"},
        {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},
        {"windows-1252", "caf\xE9", "caf\xC3\xA9"},
        {"UTF-8", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
        // A byte the set does not define becomes U+FFFD, a cut two-byte character too.
        {"UTF-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"Big5", "a\xB3", "a\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        CString utf8;
        EXPECT_TRUE(platform::CharsetToUtf8(c.charset, c.bytes, utf8)) << c.charset;
        EXPECT_EQ(utf8.str(), c.utf8) << c.charset;
    }
    // The old text makes it visible that a failed conversion clears its output.
    CString utf8("left over");
    EXPECT_FALSE(platform::CharsetToUtf8("no-such-set", "abc", utf8));
    EXPECT_FALSE(platform::CharsetToUtf8("", "abc", utf8));
    EXPECT_EQ(utf8.str(), "");
}

TEST(CodePage, MapsChineseCharacters) {
    CString mapped;
    // "zhe li" (here), traditional and simplified; ASCII stays.
    ASSERT_TRUE(platform::MapChineseCharacters("\xE9\x80\x99\xE8\xA3\xA1 ok",
                                               platform::ChineseScript::Simplified, mapped));
    EXPECT_EQ(mapped, "\xE8\xBF\x99\xE9\x87\x8C ok");
    ASSERT_TRUE(platform::MapChineseCharacters("\xE8\xBF\x99\xE9\x87\x8C",
                                               platform::ChineseScript::Traditional, mapped));
    EXPECT_EQ(mapped, "\xE9\x80\x99\xE8\xA3\xA1");
    // Empty input counts as success, so the return value, not an empty result, tells failure.
    ASSERT_TRUE(platform::MapChineseCharacters("", platform::ChineseScript::Traditional, mapped));
    EXPECT_EQ(mapped, "");
}

TEST(CodePage, WholeCharacterPrefixNeverCutsACharacter) {
    // The expected value is the longest prefix of at most maxBytes that ends between characters.
    // In "Big5 pair kept whole" the a and the first pair take 3 bytes; the second pair would need
    // 5, above the limit of 4, so the answer is 3.
    const struct {
        const char* what;
        UINT codePage;
        std::string text;
        size_t maxBytes, expected;
    } cases[] = {
        {"fits", platform::CP_WINDOWS_1252, "abc", 3, 3},
        {"ANSI byte by byte", platform::CP_WINDOWS_1252, "ab\xE9\xE9", 3, 3},
        {"Big5 pair kept whole", platform::CP_BIG5, "a\xA4\xA4\xA4\xE5", 4, 3},
        {"Big5 pair cut off", platform::CP_BIG5, "\xA4\xA4\xA4\xE5", 3, 2},
        {"Shift-JIS katakana is one byte", platform::CP_SHIFT_JIS, "\xB1\xB2\x82\xA0", 3, 2},
        {"Shift-JIS pair", platform::CP_SHIFT_JIS, "\xB1\x82\xA0", 2, 1},
        {"UTF-8 sequence", platform::CP_UTF_8, "a\xE4\xB8\xAD\xE6\x96\x87", 6, 4},
        {"nothing fits", platform::CP_UTF_8, "\xE4\xB8\xAD", 2, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::WholeCharacterPrefix(c.codePage, c.text, c.maxBytes), c.expected) << c.what;
}

}  // namespace
