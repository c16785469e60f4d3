/*
 * Checks growing, shrinking and clearing an array, including its range check.
 */
#include "platform/Array.h"

#include <gtest/gtest.h>

TEST(Array, AddSizeAndRemoveAll) {
    CArray<int, int> a;
    EXPECT_TRUE(a.IsEmpty());
    a.SetSize(0, 50);
    for (int i = 0; i < 120; ++i) EXPECT_EQ(a.Add(i * 2), i);
    EXPECT_EQ(a.GetSize(), 120);
    EXPECT_EQ(a[119], 238);
    a[3] = 7;
    EXPECT_EQ(a.GetAt(3), 7);
    a.SetSize(10);
    EXPECT_EQ(a.GetSize(), 10);
    EXPECT_EQ(a[9], 18);
    a.SetSize(12);
    // Index 11 held 22 before the cut to 10, so zero proves the slot was reset.
    EXPECT_EQ(a[11], 0);
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_THROW(a.GetAt(0), std::out_of_range);
}
