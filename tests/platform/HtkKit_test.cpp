#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/htk/Heap.h"
#include "platform/htk/Random.h"
#include "platform/htk/Shell.h"

using namespace platform::htk;

namespace {

TEST(KitHeap, StackDisposeFreesTheItemAndEverythingAfterIt) {
    MemHeap heap;
    CreateHeap(heap, "test", HeapKind::Stack, 1, 0.0f, 64, 64);
    EXPECT_TRUE(heap.IsCreated());
    EXPECT_EQ(heap.Name(), "test");
    void* a = New(heap, 10);
    void* b = New(heap, 40);
    void* c = New(heap, 200);  // larger than a block: gets a block of its own
    std::memset(c, 0x5a, 200);
    std::size_t afterA = heap.BytesInUse();
    EXPECT_GE(afterA, 250u);
    Dispose(heap, b);
    EXPECT_LT(heap.BytesInUse(), afterA);
    // The freed space is served again, starting where b was.
    EXPECT_EQ(New(heap, 8), b);
    EXPECT_NE(a, b);
    ResetHeap(heap);
    EXPECT_EQ(heap.BytesInUse(), 0u);
    EXPECT_NE(New(heap, 1), nullptr);
    DeleteHeap(heap);
    EXPECT_FALSE(heap.IsCreated());
}

TEST(KitHeap, FixedHeapReusesReturnedElements) {
    MemHeap heap;
    CreateHeap(heap, "cells", HeapKind::Fixed, 24, 1.0f, 2, 8);
    void* p[5];
    for (auto& q : p) {
        q = New(heap, 24);
        std::memset(q, 1, 24);
    }
    EXPECT_EQ(heap.BytesInUse(), 5u * 24u);
    Dispose(heap, p[3]);
    EXPECT_EQ(New(heap, 0), p[3]);
    DeleteHeap(heap);
}

TEST(KitVectors, OneBasedWithLength) {
    MemHeap heap;
    CreateHeap(heap, "vectors", HeapKind::Stack, 1, 0.0f, 1000, 1000);
    Vector v = CreateVector(heap, 5);
    ShortVec s = CreateShortVec(heap, 3);
    EXPECT_EQ(VectorSize(v), 5);
    EXPECT_EQ(ShortVecSize(s), 3);
    EXPECT_EQ(VectorSize(nullptr), 0);
    EXPECT_EQ(ShortVecSize(nullptr), 0);
    for (int i = 1; i <= 5; ++i) v[i] = static_cast<float>(i);
    for (int i = 1; i <= 3; ++i) s[i] = static_cast<std::int16_t>(-i);
    EXPECT_EQ(VectorSize(v), 5);  // writing elements leaves the length alone
    Vector w = CreateVector(heap, 5);
    CopyVector(v, w);
    EXPECT_EQ(w[5], 5.0f);
    ZeroVector(v);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[5], 0.0f);
    EXPECT_EQ(s[3], -3);
    ZeroShortVec(s);
    EXPECT_EQ(s[3], 0);
    DeleteHeap(heap);
}

TEST(KitVectorsDeathTest, CopyOfDifferentSizesIsFatal) {
    MemHeap heap;
    CreateHeap(heap, "vectors", HeapKind::Stack, 1, 0.0f, 1000, 1000);
    Vector a = CreateVector(heap, 3);
    Vector b = CreateVector(heap, 4);
    EXPECT_DEATH(CopyVector(a, b), "ERROR \\[\\+5270\\]  CopyVector: sizes differ 3 vs 4");
    DeleteHeap(heap);
}

TEST(KitHeapDeathTest, MisuseIsFatal) {
    MemHeap heap;
    EXPECT_DEATH(New(heap, 4), "\\+5191");
    CreateHeap(heap, "h", HeapKind::Stack, 1, 0.0f, 16, 16);
    int outside = 0;
    EXPECT_DEATH(Dispose(heap, &outside), "\\+5175");
    EXPECT_DEATH(CreateHeap(heap, "h", HeapKind::Stack, 1, 0.0f, 16, 16), "\\+5105");
    DeleteHeap(heap);
}

TEST(KitShell, WarningsReturnAndFatalReportsEndTheProcess) {
    testing::internal::CaptureStdout();
    HError(-3, "just a note %d", 7);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(" WARNING [-3]  just a note 7 in ", 0), 0u) << out;
    EXPECT_DEATH(HError(6370, "bad %s", "thing"),
                 "  ERROR \\[\\+6370\\]  bad thing\n FATAL ERROR - Terminating program");
}

TEST(KitShell, NoConfigurationAndRepeatableRandomValues) {
    int trace = 42;
    EXPECT_FALSE(GetConfig("HSIGP", "TRACE", trace));
    EXPECT_EQ(trace, 42);
    SeedRandom(11);
    float first[8];
    for (float& f : first) {
        f = RandomValue();
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 1.0f);
    }
    SeedRandom(11);
    for (float f : first) EXPECT_EQ(RandomValue(), f);
}

// The engine generator draws the C library's rand() sequence: seeds 0 and 1 (the same sequence),
// small ones, the largest the Schrage steps take without a sign and those past it.
TEST(KitRandom, DrawsTheCLibrarySequence) {
    for (unsigned seed : {0u, 1u, 2u, 11u, 12345u, 2147483646u, 2147483647u, 2147483648u, 4294967295u}) {
        std::srand(seed);
        AdditiveRandom random(seed);
        const int draws = seed == 1u ? 3000000 : 200000;
        int first = -1;
        for (int i = 0; i < draws; ++i) {
            const int expected = std::rand();
            const int got = random.Next();
            if (got != expected) {
                first = i;
                break;
            }
        }
        EXPECT_EQ(first, -1) << "seed " << seed;
    }
}

// Values drawn many at a time are the C library's sequence too, whatever the run lengths (within,
// at and across the blocks the draw works in) and mixed with single draws.
TEST(KitRandom, DrawingManyAtOnceKeepsTheSequence) {
    std::srand(3);
    AdditiveRandom random(3);
    int at = 0;
    for (int count : {0, 1, 2, 3, 30, 31, 32, 255, 256, 257, 512, 1000, -4, 400, 5}) {
        // One slot past the run, which must stay as it is.
        std::vector<int> got(static_cast<size_t>(std::max(count, 0)) + 1, -1);
        random.Next(got.data(), count);
        EXPECT_EQ(got.back(), -1) << "run of " << count;
        got.pop_back();
        for (int value : got) ASSERT_EQ(value, std::rand()) << "value " << at++ << ", run of " << count;
        ASSERT_EQ(random.Next(), std::rand()) << "after a run of " << count;
        ++at;
    }
}

// Reseeding the C library (as the interface does from the clock) leaves the engine's sequence alone,
// and the front end's values follow the engine generator.
TEST(KitRandom, EngineSequenceIgnoresTheCLibrarysSeed) {
    EngineRandom().Seed(5);
    const int a = EngineRandom().Next();
    std::srand(999);
    const int b = EngineRandom().Next();
    AdditiveRandom reference(5);
    EXPECT_EQ(a, reference.Next());
    EXPECT_EQ(b, reference.Next());
    SeedRandom(7);
    std::srand(3);
    AdditiveRandom seven(7);
    EXPECT_EQ(RandomValue(), static_cast<float>(seven.Next() & 0x7fff) / 32767.0f);
}

TEST(KitShell, GlobalStackIsMadeOnce) {
    InitMemory();
    ASSERT_TRUE(GlobalStack().IsCreated());
    EXPECT_EQ(GlobalStack().Name(), "Global Stack");
    InitMemory();
    EXPECT_TRUE(GlobalStack().IsCreated());
}

}  // namespace
