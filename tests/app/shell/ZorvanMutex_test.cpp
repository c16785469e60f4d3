/*
 * Checks the lock that keeps each user to one running copy, from the making of its name to the
 * taking and releasing of it. The user name is turned into 16-bit units, each unit is encoded by
 * itself, and bytes unfit for a file name are percent-escaped. The locks live in the
 * XDG_RUNTIME_DIR folder, so that variable is redirected before any is taken.
 */
#include "app/shell/ZorvanMutex.h"

#include <gtest/gtest.h>

#include "tests/support/platform_TempFolder.h"

TEST(SingleInstanceName, EncodesEachUnitThenEscapes) {
    struct Row {
        const char* what;
        const char* user;  // UTF-8
        const char* lock;
    } rows[] = {
        {"plain", "alice", "VessaPreventSecondInstance-alice"},
        {"two-byte", "Jos\xC3\xA9", "VessaPreventSecondInstance-Jos%C3%A9"},
        {"three-byte", "\xE7\x8E\x8B", "VessaPreventSecondInstance-%E7%8E%8B"},
        // U+1F600 is the pair D83D DE00, each unit encoded by itself.
        {"outside the basic plane", "\xF0\x9F\x98\x80", "VessaPreventSecondInstance-%ED%A0%BD%ED%B8%80"},
        {"no path parts", "../a b\\c", "VessaPreventSecondInstance-..%2Fa%20b%5Cc"},
        {"empty", "", "VessaPreventSecondInstance-"},
        {"invalid byte kept as a unit", "a\xFF", "VessaPreventSecondInstance-a%C3%BF"},
    };
    for (const Row& row : rows) EXPECT_EQ(SingleInstanceLockName(row.user), row.lock) << row.what;
}

TEST(SingleInstanceName, Utf8EncoderBoundaries) {
    std::vector<BYTE> out;
    // Both sides of each change in length: 0x7F is the last one-byte unit, 0x80 the first of two
    // bytes, 0x7FF the last of two and 0x800 the first of three.
    UTF8Encode2BytesUnicode({0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, out);
    EXPECT_EQ(out, (std::vector<BYTE>{0x41, 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}));
}

TEST(SingleInstanceMutex, OnePerUser) {
    testsupport::TempFolder dir;
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    CZorvanMutex first, second, other;
    EXPECT_EQ(first.CreateSingleMutex("alice"), 1);
    EXPECT_EQ(second.CreateSingleMutex("alice"), 0);
    EXPECT_EQ(other.CreateSingleMutex("bob"), 1) << "another user is not blocked";
    EXPECT_EQ(first.ReleaseSingleMutex(), 1);
    EXPECT_EQ(second.CreateSingleMutex("alice"), 1);
    // After its release the same object can take a lock under another name.
    EXPECT_EQ(first.CreateSingleMutex("a\xF0\x9F\x98\x80"), 1);
    EXPECT_EQ(testsupport::ReadWholeFile(dir.file("VessaPreventSecondInstance-a%ED%A0%BD%ED%B8%80")), "");
    EXPECT_TRUE(first.IsHeld());
}
