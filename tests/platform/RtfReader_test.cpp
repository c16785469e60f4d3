// The rich-text reader on small documents: tables, styles, escapes, ignored
// groups, and input that is not well formed.
#include <gtest/gtest.h>

#include <string>

#include "platform/RtfReader.h"

namespace {

using platform::ReadRtf;
using platform::RtfPlainText;

TEST(RtfReader, FontsColoursAndBoldBecomeRuns) {
    const auto runs = ReadRtf(
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f60\\fswiss{\\*\\panose 020b}KK Face;}}"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red51\\green153\\blue102;}\\pard\\b\\cf1\\f0 red /\\f60 kk\\f0/ "
        "\\par\\cf2 green\\b0  plain}");
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "red /");
    EXPECT_EQ(runs[0].font, "Times New Roman");
    EXPECT_EQ(runs[0].colour, 0x0000FFu);
    EXPECT_TRUE(runs[0].bold);
    EXPECT_EQ(runs[1].text, "kk");
    EXPECT_EQ(runs[1].font, "KK Face") << "the ignorable panose group adds nothing to the name";
    EXPECT_EQ(runs[2].text, "/ \n");
    EXPECT_EQ(runs[3].text, "green");
    EXPECT_EQ(runs[3].colour, 0x669933u);
    EXPECT_EQ(runs[4].text, " plain");
    EXPECT_FALSE(runs[4].bold);
}

TEST(RtfReader, EscapesAndCodePageBytes) {
    const auto runs = ReadRtf("{\\rtf1\\ansi\\ansicpg1252 a\\{b\\}c\\\\d\\'e9\\'80 \\unknown42 e}");
    EXPECT_EQ(RtfPlainText(runs), "a{b}c\\d\xC3\xA9\xE2\x82\xAC e");
}

TEST(RtfReader, ColourZeroAndUnknownIndexesAreTheDefault) {
    const auto runs = ReadRtf("{\\colortbl ;\\red1\\green2\\blue3;}\\cf0 a\\cf9 b\\cf1 c");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "ab");
    EXPECT_TRUE(runs[0].defaultColour);
    EXPECT_EQ(runs[1].colour, 0x030201u);
}

TEST(RtfReader, BadInputReadsWithoutFailing) {
    struct Case {
        const char* what;
        std::string rtf;
        std::string text;
    } cases[] = {
        {"unbalanced close", "}}a}b", "ab"},
        {"unclosed group", "{{{a", "a"},
        {"dangling backslash", "a\\", "a"},
        {"short hex", "a\\'4", "a\x04"},
        {"huge number", "\\cf99999999999999999 x", "x"},
        {"deep nesting", std::string(500, '{') + "deep" + std::string(500, '}') + "end", "deepend"},
    };
    for (const Case& c : cases) EXPECT_EQ(RtfPlainText(ReadRtf(c.rtf)), c.text) << c.what;
}

}  // namespace
