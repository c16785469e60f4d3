/*
 * Pins down the string class's byte handling, clamped extraction, editing, formatting and
 * tokenizing. Case changes and comparisons touch ASCII letters alone, so text in a multi-byte code
 * page keeps its bytes.
 */
#include "platform/CString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

TEST(CString, KeepsBytesOfAnyCodePage) {
    const char big5[] = "\xA4\xA4\xA4\xE5";  // two Big5 characters
    CString s(big5);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s.str(), std::string(big5));
    s.MakeUpper();
    EXPECT_EQ(s.str(), std::string(big5));
}

TEST(CString, ExtractionClampsLikeTheFramework) {
    CString s("abcdef");
    EXPECT_EQ(s.Mid(2), "cdef");
    EXPECT_EQ(s.Mid(2, 2), "cd");
    EXPECT_EQ(s.Mid(10), "");
    // A negative start counts as 0, and the count of 2 still applies from there.
    EXPECT_EQ(s.Mid(-3, 2), "ab");
    EXPECT_EQ(s.Left(10), "abcdef");
    EXPECT_EQ(s.Right(2), "ef");
    EXPECT_EQ(s.Right(-1), "");
}

TEST(CString, SearchReplaceAndTrim) {
    CString s("  a-b-c  ");
    EXPECT_EQ(s.Find('-'), 3);
    EXPECT_EQ(s.Find("b-"), 4);
    EXPECT_EQ(s.Find('-', 99), -1);
    EXPECT_EQ(s.ReverseFind('-'), 5);
    EXPECT_EQ(s.Trim(), "a-b-c");
    // Inserted text is not searched again, otherwise replacing "-" with "--" would never end.
    EXPECT_EQ(s.Replace("-", "--"), 2);
    EXPECT_EQ(s, "a--b--c");
    EXPECT_EQ(s.Remove('-'), 4);
    EXPECT_EQ(s, "abc");
    s.Insert(1, "XY");
    s.Delete(0, 1);
    EXPECT_EQ(s, "XYbc");
}

TEST(CString, FormatAndBuffer) {
    CString s;
    s.Format("%04d-%s", 7, "x");
    EXPECT_EQ(s, "0007-x");
    s.AppendFormat("%c", '!');
    EXPECT_EQ(s, "0007-x!");
    // The string itself may be an argument, even when the result outgrows its buffer.
    s.AppendFormat("%s%s%s", s.GetString(), s.GetString(), s.GetString());
    EXPECT_EQ(s, "0007-x!0007-x!0007-x!0007-x!");
    s.Format("[%s]", s.GetString());
    EXPECT_EQ(s, "[0007-x!0007-x!0007-x!0007-x!]");
    char* p = s.GetBuffer(32);
    std::snprintf(p, 32, "%s", "hi");
    s.ReleaseBuffer();
    EXPECT_EQ(s, "hi");
}

TEST(CString, TokenizeWalksAllTokens) {
    CString s("a, b,,c");
    int pos = 0;
    std::vector<std::string> got;
    // The end shows in pos becoming -1, not in an empty token; the run ",," yields no token of its
    // own.
    for (CString t = s.Tokenize(", ", pos); pos != -1; t = s.Tokenize(", ", pos)) got.push_back(t.str());
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CString, CompareNoCaseFoldsAsciiOnly) {
    EXPECT_EQ(CString("Hello").CompareNoCase("hELLO"), 0);
    EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
    // These bytes differ by 0x20, just as ASCII upper and lower case do, so a fold that ignored
    // the ASCII limit would call them equal.
    EXPECT_NE(CString("\xC0").CompareNoCase("\xE0"), 0);
}
