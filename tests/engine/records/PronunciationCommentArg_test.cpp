/*
 * Checks a small comment record that holds a type id, two numbers and a string. The tests cover
 * its zero and empty start, what happens to a read or write outside the two number slots, and that
 * a copy keeps its own values when the source changes.
 */
#include "engine/records/PronunciationCommentArg.h"

#include <gtest/gtest.h>

TEST(PronunciationCommentArg, StartsEmptyAndKeepsOnlyItsTwoNumbers) {
    CPronunciationCommentArg comment;
    EXPECT_EQ(comment.GetTypeID(), 0);
    EXPECT_EQ(comment.GetNumericArgument(0), 0);
    EXPECT_EQ(comment.GetNumericArgument(1), 0);
    EXPECT_TRUE(comment.GetStringArgument().IsEmpty());

    comment.SetNumericArgument(0, 3);
    comment.SetNumericArgument(1, 'a');
    comment.SetNumericArgument(2, 7);  // no third number: nothing changes
    EXPECT_EQ(comment.GetNumericArgument(0), 3);
    EXPECT_EQ(comment.GetNumericArgument(1), 'a');
    EXPECT_EQ(comment.GetNumericArgument(2), -1);
    // An index far past the slots gives the same -1 as index 2, so the getter checks its range.
    EXPECT_EQ(comment.GetNumericArgument(1000), -1);
}

TEST(PronunciationCommentArg, CopiesAreIndependent) {
    CPronunciationCommentArg comment;
    comment.SetTypeID(4);
    comment.SetNumericArgument(0, 'E');
    comment.SetStringArgument("vowel too short");
    CPronunciationCommentArg copy(comment);
    comment.SetStringArgument("changed");
    comment.SetTypeID(9);
    EXPECT_EQ(copy.GetTypeID(), 4);
    EXPECT_EQ(copy.GetNumericArgument(0), 'E');
    EXPECT_EQ(copy.GetStringArgument(), "vowel too short");
}
