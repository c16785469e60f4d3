/*
 * Pins the rules of a bounded number field without opening a window: which keys pass, which ranges
 * are taken, how a text becomes a number and what a changed text leads to. The range given to
 * SetMaxMinRange is the one OnChange later judges by, and a refused call leaves the earlier range
 * in force.
 */
#include "controls/NumberEditRules.h"

#include <gtest/gtest.h>

using Change = NumberEditRules::Change;

TEST(NumberEditRules, KeysAndRange) {
    for (int key : {int('0'), int('5'), int('9'), NumberEditRules::kBackspace}) EXPECT_TRUE(NumberEditRules::Accepts(key)) << key;
    for (int key : {int('a'), int('Z'), int('-'), int('+'), int(' '), int('.'), 127, 0x1B}) EXPECT_FALSE(NumberEditRules::Accepts(key)) << key;
    NumberEditRules rules;
    // The arguments run maximum, minimum, minimum length: 99 over 5 is valid, 10 under 20 is not,
    // and equal bounds such as 7 and 7 are.
    EXPECT_EQ(rules.SetMaxMinRange(99, 5, 2), 1);
    EXPECT_EQ(rules.SetMaxMinRange(10, 20, 1), 0);  // refused: the range stays
    EXPECT_EQ(rules.Max(), 99);
    EXPECT_EQ(rules.Min(), 5);
    EXPECT_EQ(rules.MinLength(), 2);
    EXPECT_EQ(rules.SetMaxMinRange(7, 7, 0), 1);
}

TEST(NumberEditRules, ValuesAsTheCLibraryReadsThem) {
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"", 0}, {"42", 42}, {"  17x", 17}, {"-3", -3}, {"+8", 8}, {"x9", 0},
        {"2147483648", 2147483648LL},           // past the 32-bit range: still the number
        {"999999999999999", 999999999999999LL},  // the longest text read
        {"99999999999999999999999", INT64_MAX},  // saturates instead of overflowing
    };
    for (const auto& c : cases) EXPECT_EQ(NumberEditRules::Value(c.text), c.value) << c.text;
}

TEST(NumberEditRules, WhatAChangeLeadsTo) {
    NumberEditRules rules;
    ASSERT_EQ(rules.SetMaxMinRange(50, 10, 2), 1);
    const struct {
        const char* what;
        const char* text;
        bool afterBackspace;
        Change expected;
    } cases[] = {
        {"one digit, below the minimum length", "1", false, Change::None},
        {"in range", "25", false, Change::None},
        {"below the range", "05", false, Change::ReplaceAndWarn},
        {"above the range", "51", false, Change::ReplaceAndWarn},
        {"beyond 32 bits", "4294967306", false, Change::ReplaceAndWarn},
        {"16 characters read as 15", "0000000000000255", false, Change::None},
    };
    // 4294967306 is 2^32 + 10, which cut to 32 bits would be 10 and wrongly pass. The 16
    // characters ending in 255 lose their last digit and read as 25, which is in range.
    for (const auto& c : cases) EXPECT_EQ(rules.OnChange(c.text, c.afterBackspace), c.expected) << c.what;
    // An emptied text after Backspace is replaced quietly when the minimum length allows the check.
    ASSERT_EQ(rules.SetMaxMinRange(50, 10, 0), 1);
    // The empty text reads as 0, below 10, so both calls replace it and only the Backspace flag
    // decides about the warning.
    EXPECT_EQ(rules.OnChange("", true), Change::ReplaceQuietly);
    EXPECT_EQ(rules.OnChange("", false), Change::ReplaceAndWarn);
}
