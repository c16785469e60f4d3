/*
 * Pins down the contract of CShortString, a string that owns an exactly sized buffer or, when
 * empty, points at one shared constant. The tests drive it through assignment, appending, editing
 * in place and conversion to const char*, with null, empty and out-of-range arguments mixed in.
 * Two threads run through them: the shared constant must not be written to, and arguments may
 * point into the string's own buffer. The last test reads process-wide allocation counters, which
 * it has to clear before it counts.
 */
#include "engine/frontend/ShortString.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/MessageBox.h"

TEST(ShortString, EmptyStatesShareTheConstantAndNeverGiveNull) {
    CShortString s("abc");
    EXPECT_FALSE(s.IsEmpty());
    s = "";
    EXPECT_TRUE(s.IsEmpty());
    // Compares addresses, not text: an emptied string must go back to the shared constant instead
    // of keeping a buffer that holds just a terminator.
    EXPECT_EQ(static_cast<const char*>(s), CShortString::m_szEmptyString);
    s = "x";
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    ASSERT_NE(static_cast<const char*>(s), nullptr);
    EXPECT_STREQ(s, "");
    CShortString n(nullptr);
    EXPECT_TRUE(n.IsEmpty());
    s = "y";
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(ShortString, EqualityWithEmptyAndNull) {
    CShortString empty;
    CShortString word("word");
    EXPECT_TRUE(empty == "");
    EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
    EXPECT_FALSE(word == static_cast<const char*>(nullptr));
    EXPECT_FALSE(empty == "a");
    EXPECT_TRUE(word == "word");
    EXPECT_TRUE(word == CString("word"));
    EXPECT_TRUE(word != CString("Word"));
    EXPECT_TRUE(word != "wor");
    EXPECT_EQ(CString(word), CString("word"));
}

TEST(ShortString, IndexingOutsideTheTextIsHarmless) {
    CShortString s("abc");
    EXPECT_EQ(s.GetAt(-1), 0);
    EXPECT_EQ(s.GetAt(3), 0);
    EXPECT_EQ(s[1], 'b');
    // Index 3 is where the terminator of "abc" sits; storing 'x' there would leave the text
    // unterminated.
    s.SetAt(3, 'x');
    s.SetAt(-1, 'x');
    EXPECT_STREQ(s, "abc");
    s.SetAt(2, 'z');
    EXPECT_STREQ(s, "abz");
    CShortString e;
    // An empty string points at the shared constant, so a write that got through here would change
    // the other empty strings too.
    e.SetAt(0, 'x');
    EXPECT_TRUE(e.IsEmpty());
}

// Writing a terminator cuts the text there; an owned buffer never holds empty text.
TEST(ShortString, SetAtWithATerminatorShortensTheText) {
    CShortString s("abc");
    s.SetAt(1, '\0');
    EXPECT_STREQ(s, "a");
    EXPECT_EQ(s.GetLength(), 1);
    s.SetAt(0, '\0');
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(static_cast<const char*>(s), CShortString::m_szEmptyString);
    EXPECT_TRUE(s == "");
    s += "xy";  // usable again afterwards
    EXPECT_STREQ(s, "xy");
}

// One double-byte character anywhere leaves the whole text alone, its plain letters included: "ab"
// in the third row is not raised and its 'Z' is not lowered.
TEST(ShortString, CaseMappingSkipsDoubleByteTexts) {
    struct Case {
        const char* in;
        const char* upper;
        const char* lower;
    } cases[] = {
        {"abc", "ABC", "abc"},
        {"aB1-z", "AB1-Z", "ab1-z"},
        {"ab\xA4\x40Z", "ab\xA4\x40Z", "ab\xA4\x40Z"},  // Big5 character: untouched
        {"\x82\xA0x", "\x82\xA0x", "\x82\xA0x"},        // Shift-JIS
    };
    for (const Case& c : cases) {
        CShortString up(c.in), low(c.in);
        up.MakeUpper();
        low.MakeLower();
        EXPECT_STREQ(up, c.upper) << c.in;
        EXPECT_STREQ(low, c.lower) << c.in;
    }
    CShortString e;
    e.MakeUpper();
    EXPECT_TRUE(e.IsEmpty());
}

TEST(ShortString, RemoveCountsAndKeepsTheRest) {
    CShortString s("b0A1");
    EXPECT_EQ(s.Remove('0'), 1);
    EXPECT_STREQ(s, "bA1");
    EXPECT_EQ(s.Remove('q'), 0);
    EXPECT_STREQ(s, "bA1");
    CShortString all("aaa");
    EXPECT_EQ(all.Remove('a'), 3);
    EXPECT_TRUE(all.IsEmpty());
}

TEST(ShortString, CopiesAreIndependent) {
    auto* original = new CShortString("phoneme");
    CShortString copy(*original);
    delete original;
    EXPECT_STREQ(copy, "phoneme");
    CShortString assigned;
    assigned = copy;
    // Editing the source after the assignment would show through in assigned if the two shared a
    // buffer.
    copy.SetAt(0, 'P');
    EXPECT_STREQ(assigned, "phoneme");
    assigned = assigned;  // self-assignment keeps the text
    EXPECT_STREQ(assigned, "phoneme");
}

TEST(ShortString, AppendingGrowsExactly) {
    CShortString s;
    s += "ab";
    s += 'c';
    s += '\0';  // appends nothing
    s += CShortString("de");
    s += static_cast<const char*>(nullptr);
    s += "";
    EXPECT_STREQ(s, "abcde");
    EXPECT_EQ(s.GetLength(), 5);
}

TEST(ShortString, OwnTextAsArgumentSurvivesTheReallocation) {
    CShortString s("abc");
    // The argument is the string's own buffer, so the old text has to stay readable until it has
    // been copied into the larger one.
    s += static_cast<const char*>(s);
    EXPECT_STREQ(s, "abcabc");
    s += s;
    EXPECT_STREQ(s, "abcabcabcabc");
    s = static_cast<const char*>(s) + 9;  // a pointer into its own buffer, shorter text
    EXPECT_STREQ(s, "abc");
    s = static_cast<const char*>(s);  // same text, same length
    EXPECT_STREQ(s, "abc");
}

TEST(ShortString, LengthStepsOverDoubleByteCharacters) {
    // Two characters of two bytes each give 4: the length is in bytes, although the count steps by
    // character.
    EXPECT_EQ(CShortString("\xA4\x40\xA4\x41").GetLength(), 4);
    EXPECT_EQ(CShortString("a\xA4").GetLength(), 2);  // lead byte before the end counts once
    EXPECT_EQ(CShortString("").GetLength(), 0);
}

TEST(ShortString, ResizeStatisticsAreShownAndCleared) {
    CString shown;
    auto previous = platform::SetMessageBoxHandler([&](const CString& text, const CString&, UINT) {
        shown = text;
        return IDOK;
    });
    // The counters belong to the class and outlive each test. Showing them also resets them, so
    // the second call reports zeros, with an average of 0 where there is nothing to divide by.
    CShortString::ShowResizeStat();  // clears whatever earlier tests counted
    CShortString::ShowResizeStat();
    EXPECT_EQ(shown, "ncount = 0, total size=0.000000, avg=0.000000");
    {
        CShortString a("abc");  // 4 bytes
        a = "xyz";              // same length: no allocation
        a += "d";               // 5 bytes
    }
    // Must be read before the next ShowResizeStat clears it. The two allocations are 4 and 5
    // bytes, hence the total of 9 and the average of 4.5 below.
    EXPECT_EQ(CShortString::GetResizeCount(), 2u);
    CShortString::ShowResizeStat();
    EXPECT_EQ(shown, "ncount = 2, total size=9.000000, avg=4.500000");
    // The handler holds a reference to the local shown, so it must not stay installed after this
    // test returns.
    platform::SetMessageBoxHandler(previous);
}
