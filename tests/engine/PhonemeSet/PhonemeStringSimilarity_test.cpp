/*
 * Checks how recognised phonemes are matched to a reference string: each recognised phoneme gets
 * the index of its reference partner, or -1 if it has none. Similar phonemes may pair as well as
 * equal ones, and the indices keep their order.
 */
#include "engine/PhonemeSet/PhonemeStringSimilarity.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Map(const char* reference, const char* recognised) {
    CString b(recognised);
    std::vector<int> mapping(b.GetLength() + 1, 99);  // one guard value past the end
    CFindLongestCommonSubstring::GetManualToMachineMapping(reference, b, mapping.data());
    EXPECT_EQ(mapping.back(), 99) << "written past the recognised phonemes";
    mapping.pop_back();
    return mapping;
}

TEST(PhonemeStringSimilarity, Mappings) {
    // For "kAt" and "kt" the "t" maps to reference index 2, stepping over "A". With "a" against
    // "aaa" the one reference phoneme is used once, by the first match.
    struct Case {
        const char* reference;
        const char* recognised;
        std::vector<int> mapping;
    } cases[] = {
        {"kAt", "kVt", {0, 1, 2}},  // "V" and "A" pair
        {"kAt", "kt", {0, 2}},        {"kt", "kAt", {0, -1, 1}}, {"pVp", "pAp", {0, 1, 2}},
        {"pAp", "pEp", {0, -1, 2}},  // paired by position, not the same phoneme
        {"p@p", "pAp", {0, -1, 2}},  // pairs are not transitive
        {"pVp", "p@p", {0, 1, 2}},    {"fiD", "vIT", {0, 1, 2}}, {"uoE", "UO{", {0, 1, 2}},
        {"abc", "xyz", {-1, -1, -1}}, {"abcd", "ad", {0, 3}},    {"a", "aaa", {0, -1, -1}},
        {"", "kAt", {-1, -1, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Map(c.reference, c.recognised), c.mapping) << c.reference << " / " << c.recognised;
}

TEST(PhonemeStringSimilarity, EmptyRecognisedStringWritesNothing) {
    EXPECT_TRUE(Map("kAt", "").empty());
    EXPECT_TRUE(Map("", "").empty());
    // Nothing is written for an empty recognised string, so a null array is accepted.
    CFindLongestCommonSubstring::GetManualToMachineMapping("kAt", "", nullptr);
}

TEST(PhonemeStringSimilarity, TableStartsCleared) {
    // The extra row and column stand for the empty prefixes.
    CFindLongestCommonSubstring::CDPTable table(2, 3);
    ASSERT_EQ(table.GetNumRows(), 3);
    ASSERT_EQ(table.GetNumColumns(), 4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(table.At(i, j).length, 0);
            EXPECT_EQ(table.At(i, j).direction, 0);
        }
    CFindLongestCommonSubstring::CDPTable empty;
    EXPECT_EQ(empty.GetNumRows(), 0);
}

}  // namespace
