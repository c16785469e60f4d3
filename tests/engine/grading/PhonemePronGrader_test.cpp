/*
 * Checks how the registry of phoneme graders fills itself, hands out graders and owns them. It is
 * filled on the first request only if nothing has been stored in it before, and it deletes a
 * grader when another takes its place or when the registry is destroyed. A counter of live test
 * graders makes these deletions visible.
 */
#include "engine/grading/PhonemePronGrader.h"

#include <gtest/gtest.h>

namespace {

// Counts the graders alive, to see which the registry deletes.
int g_alive = 0;

class CountedGrader : public CPhonemePronGrader {
public:
    CountedGrader() : CPhonemePronGrader('a', 'b') { ++g_alive; }
    ~CountedGrader() override { --g_alive; }
};

TEST(PhonemePronGraderMap, MandarinRegistryFillsOnFirstRequest) {
    CPhonemePronGraderMap_QCP map;
    // This request finds an empty registry and triggers the filling; the lookups below use what it
    // stored.
    CPhonemePronGrader* u = map.GetGrader('u');
    ASSERT_NE(u, nullptr);
    EXPECT_NE(dynamic_cast<CPhonemePronGrader_QCP_U*>(u), nullptr);
    EXPECT_NE(dynamic_cast<CPhonemePronGrader_QCP_I*>(map.GetGrader('i')), nullptr);
    EXPECT_EQ(map.GetGrader('a'), nullptr);
    EXPECT_EQ(u->GetFirstPhoneme(), '-');
    EXPECT_EQ(u->GetSecondPhoneme(), 0);
    EXPECT_EQ(u->Grade(), 0);
}

TEST(PhonemePronGraderMap, ReplacingAGraderDeletesTheOldOneAndKeepsTheSame) {
    {
        // The inner scope ends the registry's life before the final count is read.
        CPhonemePronGraderMap_QCP map;
        auto* first = new CountedGrader;
        EXPECT_EQ(map.SetGrader('x', first), first);
        // Deleting the old grader without comparing pointers would leave the registry holding a
        // dead object here.
        EXPECT_EQ(map.SetGrader('x', first), first);  // stored again: kept
        EXPECT_EQ(g_alive, 1);
        auto* second = new CountedGrader;
        // From here on first points to a deleted object and must not be used.
        map.SetGrader('x', second);
        EXPECT_EQ(g_alive, 1);
        EXPECT_EQ(map.GetGrader('x'), second);  // the registry was not empty: not filled
        EXPECT_EQ(map.GetGrader('u'), nullptr);
    }
    EXPECT_EQ(g_alive, 0);  // the destructor deletes the rest
}

TEST(PhonemeIndex, StartsAtZeroAndCopies) {
    CPhonemeIndex index;
    EXPECT_EQ(index.GetWordIndex(), 0u);
    EXPECT_EQ(index.GetPhonemeIndex(), 0u);
    index.SetWordIndex(3);
    index.SetPhonemeIndex(7);
    // The copy must carry both indexes, not just the word's.
    CPhonemeIndex copy = index;
    EXPECT_EQ(copy.GetWordIndex(), 3u);
    EXPECT_EQ(copy.GetPhonemeIndex(), 7u);
}

}  // namespace
