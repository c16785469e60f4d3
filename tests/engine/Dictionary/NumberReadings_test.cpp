/*
 * Checks how a written number token is classified and which alternative spoken forms are generated
 * for it. The Readings helper calls the generator and hands back the new forms in order, so the
 * tests can compare whole lists or just the first or last form. Small parts stay as digits inside
 * a reading, with hyphens between the spoken pieces.
 */
#include "engine/Dictionary/NumberReadings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts one entry in the array before the call, then checks that it survives and that the returned
// count equals the number of forms added. With includePlain false, the straightforward reading is
// left out.
std::vector<std::string> Readings(const char* token, bool includePlain = true) {
    CStringArray out;
    out.Add("kept");  // readings are appended, nothing is removed
    int n = GetAlternativePronunciationsForNumberAndOrdinal(token, out, includePlain);
    std::vector<std::string> r;
    for (int i = 1; i < out.GetSize(); ++i) r.push_back(out[i].str());
    EXPECT_EQ(out[0], "kept");
    EXPECT_EQ(n, static_cast<int>(r.size())) << token;
    return r;
}

using V = std::vector<std::string>;

}  // namespace

// The kinds are 1 for a cardinal, 2 for an ordinal, 3 for dollars, 4 for percent, 5 for a leading
// minus, 6 for a range and 0 for anything else. An ordinal's suffix must fit its number: "11th" is
// accepted and "11st" is not. Punctuation around the token is ignored, as in "1,234.".
TEST(NumberReadings, Classification) {
    struct Case {
        const char* token;
        unsigned kind;
    } cases[] = {
        {"1,234.", 1}, {"21ST", 2}, {"2nd", 2},   {"3rd", 2},  {"11th", 2},     {"12th", 2}, {"113th", 2},
        {"11st", 0},   {"22nd", 2}, {"$5", 3},    {"50%", 4},  {"%", 4},        {"-7", 5},   {"1990-2000", 6},
        {"21-st", 0},  {"5-", 0},   {"$", 0},     {"5a", 0},   {"5-6-7", 0},    {"", 0},     {"\"42\";", 1},
        {"5%x", 0},    {"-5-6", 5}, {"$21st", 0}, {"1st2", 0}, {"\xA4\x40", 0}, {"-", 0},    {"hello", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(IsNumberOrOrdinal(c.token), c.kind) << c.token;
}

TEST(NumberReadings, Cardinals) {
    // The cardinal comes first, then its variants with "a" for the leading 1 and without "and",
    // then the single digits, then the pairs.
    EXPECT_EQ(Readings("1234"),
              (V{"1-thousand-2-hundred-and-34", "a-thousand-2-hundred-and-34", "1-thousand-2-hundred-34",
                 "a-thousand-2-hundred-34", "1-2-3-4", "12-34"}));
    EXPECT_EQ(Readings("1234", false), (V{"a-thousand-2-hundred-and-34", "1-thousand-2-hundred-34",
                                          "a-thousand-2-hundred-34", "1-2-3-4", "12-34"}));
    // Zeros give two digit-by-digit forms, one with 0 and one with o.
    EXPECT_EQ(Readings("1000"), (V{"1-thousand", "a-thousand", "1-0-0-0", "1-o-o-o", "10-hundred"}));
    EXPECT_EQ(Readings("21"), (V{"21", "2-1", "20-first"}));
    EXPECT_EQ(Readings("32"), (V{"32", "3-2"}));
    EXPECT_EQ(Readings("10"), (V{"10", "1-0", "1-o", "tenth"}));
    EXPECT_EQ(Readings("5"), (V{"5", "fifth"}));
    EXPECT_EQ(Readings("12000"), (V{"12-thousand", "1-2-0-0-0", "1-2-o-o-o"}));
    EXPECT_EQ(Readings("2005"), (V{"2-thousand-and-5", "2-thousand-5", "2-0-0-5", "2-o-o-5", "20-o-5"}));
    EXPECT_EQ(Readings("105")[0], "1-hundred-and-5");
    EXPECT_EQ(Readings("105")[1], "a-hundred-and-5");
    EXPECT_EQ(Readings("1984").back(), "19-84");
    EXPECT_EQ(Readings("1900").back(), "19-hundred");
    EXPECT_EQ(Readings("123").back(), "1-23");
    EXPECT_EQ(Readings("105").back(), "1-o-5");
    EXPECT_EQ(Readings("05"), (V{"05", "0-5", "o-5", "00-fifth"}));
    EXPECT_EQ(Readings("100").back(), "1-hundred");
    EXPECT_EQ(Readings("1000000")[0], "1-million");
    // Sixteen digits: no cardinal reading, still the digit-by-digit ones.
    EXPECT_EQ(Readings("1234567890123456"),
              (V{"1-2-3-4-5-6-7-8-9-0-1-2-3-4-5-6", "1-2-3-4-5-6-7-8-9-o-1-2-3-4-5-6"}));
}

TEST(NumberReadings, OrdinalsAmountsAndRanges) {
    EXPECT_EQ(Readings("121st"), (V{"1-hundred-and-20-first", "1-hundred-20-first"}));
    EXPECT_EQ(Readings("100th"), (V{"1-hundredth"}));
    EXPECT_EQ(Readings("12th"), (V{"twelvth"}));
    // The only form of "12th" is the plain one, so nothing is left.
    EXPECT_EQ(Readings("12th", false), V{});
    EXPECT_EQ(Readings("$1"), (V{"1-dollar", "1"}));
    // The forms with "dollars" come first, followed by the same five without the unit. A single
    // dollar takes the singular.
    EXPECT_EQ(Readings("$1900"),
              (V{"1-thousand-and-9-hundred-dollars", "a-thousand-and-9-hundred-dollars",
                 "1-thousand-9-hundred-dollars", "a-thousand-9-hundred-dollars", "19-hundred-dollars",
                 "1-thousand-and-9-hundred", "a-thousand-and-9-hundred", "1-thousand-9-hundred",
                 "a-thousand-9-hundred", "19-hundred"}));
    EXPECT_EQ(Readings("50%"), (V{"50-percent"}));
    // A lone percent sign is classified as kind 4, yet it holds no number to read.
    EXPECT_EQ(Readings("%"), V{});
    EXPECT_EQ(Readings("-7"), (V{"minus-7"}));
    // Each form of the left number is paired with each form of the right one, the right changing
    // fastest: 5 and fifth with 6 and sixth make four.
    EXPECT_EQ(Readings("5-6"), (V{"5-to-6", "5-to-sixth", "fifth-to-6", "fifth-to-sixth"}));
    // Both sides drop their plain form, so only the pair of ordinals remains.
    EXPECT_EQ(Readings("5-6", false), (V{"fifth-to-sixth"}));
    EXPECT_EQ(Readings("hello"), V{});
    EXPECT_EQ(Readings("$5-6"), V{});
    EXPECT_EQ(Readings("1-21st"), V{});
}
