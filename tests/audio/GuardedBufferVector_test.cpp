/*
 * Exercises a store of wave blocks shared between a writer and its readers, and the iterator that
 * walks the samples in it. The blocks hold known ascending values, so a wrong block, offset or
 * sign shows up as a wrong number. The store tests cover blocking reads, the end-of-recording
 * flag, emptying and recycling; the iterator tests then read such stores sample by sample. Where a
 * reader must already be blocked, it runs in std::async and the writer holds back until
 * ObservedStore reports the wait.
 */
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "audio/GuardedBufferVector.h"

namespace {

using Iterator = CGuardedBufferVectorIterator;

// A block of 16-bit samples first, first + 1, ...
std::shared_ptr<CWaveBuffer> Block16(int first, int count) {
    auto block = std::make_shared<CWaveBuffer>();
    // Two bytes per sample, sized before the loop because the bytes are written straight into the
    // buffer by index.
    block->SetBytesCount(DWORD(count * 2));
    for (int i = 0; i < count; ++i) {
        // The cast wraps negative values to two's complement, and the low byte is stored first: -2
        // becomes 0xFFFE and is stored as FE FF.
        const auto v = static_cast<std::uint16_t>(first + i);
        block->GetBuffer()[2 * i] = BYTE(v & 0xFF);
        block->GetBuffer()[2 * i + 1] = BYTE(v >> 8);
    }
    return block;
}

// A store whose test can see when a reader has started its wait: the added
// event is signalled beforehand, and a waiting reader resets it under the lock.
class ObservedStore : public CGuardedBufferVector {
public:
    ObservedStore() { SetWaveFormat(1, 22050, 16); }
    // Call this before the reader starts. Armed later, it could undo the reader's reset and wake
    // it with nothing added.
    void ArmWaitProbe() { m_added.Set(); }
    void AwaitReaderWaiting() {
        while (m_added.IsSignalled()) std::this_thread::yield();
    }
};

}  // namespace

TEST(GuardedStore, ReaderWaitsForTheNextBlock) {
    ObservedStore store;
    // While this flag is false the recording counts as running, so reading past the last block
    // waits instead of giving null.
    store.SetNoMoreBufferToAdd(false);
    store.AddTail(Block16(0, 4));
    store.ArmWaitProbe();
    auto reader = std::async(std::launch::async, [&] { return store.GetAt(1); });
    store.AwaitReaderWaiting();
    auto block = Block16(100, 4);
    store.AddTail(block);
    // Compares the pointers: the reader gets the very block that was added, not a copy.
    EXPECT_EQ(reader.get(), block);
}

TEST(GuardedStore, EndingReleasesWaitingReadersWithNull) {
    ObservedStore store;
    store.SetNoMoreBufferToAdd(false);
    store.ArmWaitProbe();
    auto reader = std::async(std::launch::async, [&] { return store.GetAt(0); });
    store.AwaitReaderWaiting();
    // No block is ever added here, so only the end of the recording can wake the reader.
    store.SetNoMoreBufferToAdd(true);
    EXPECT_EQ(reader.get(), nullptr);
    EXPECT_EQ(store.GetAt(5), nullptr) << "an ended store never waits";
}

TEST(GuardedStore, OneWaitOnlyForABlockTwoAhead) {
    ObservedStore store;
    store.SetNoMoreBufferToAdd(false);
    store.AddTail(Block16(0, 1));
    store.ArmWaitProbe();
    // Index 2 needs two more blocks, but the reader waits only once. The AddTail below wakes it
    // with two blocks present, index 2 is still missing, and it returns null. Null from a running
    // store therefore does not mean that the recording has ended.
    auto reader = std::async(std::launch::async, [&] { return store.GetAt(2); });
    store.AwaitReaderWaiting();
    store.AddTail(Block16(1, 1));
    EXPECT_EQ(reader.get(), nullptr);
    EXPECT_EQ(store.GetNumBuffers(), 2u);
}

TEST(GuardedStore, OnlyAnEndedStoreIsEmptied) {
    CGuardedBufferVector store;
    store.SetNoMoreBufferToAdd(false);
    store.AddTail(Block16(0, 1));
    // While the recording runs the call is refused and the block stays in place.
    EXPECT_FALSE(store.RemoveAllBuffers());
    EXPECT_EQ(store.GetNumBuffers(), 1u);
    store.SetNoMoreBufferToAdd(true);
    EXPECT_TRUE(store.RemoveAllBuffers());
    EXPECT_EQ(store.GetNumBuffers(), 0u);
    EXPECT_EQ(store.GetBeginIndex(), 0u);
}

TEST(GuardedStore, RecyclingStaysBelowBothLimits) {
    CGuardedBufferVector store;
    std::vector<std::shared_ptr<CWaveBuffer>> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(Block16(i, 1));
        store.AddTail(blocks.back());
    }
    store.ResetRecyleCounters();
    EXPECT_EQ(store.GetRecycledBuffer(), nullptr) << "reader 0 starts with limit 0";
    store.SetRecycleEnd(0, 5);
    // A raw pointer, so that remembering block 0 for the comparison adds no owner to it.
    const CWaveBuffer* heldByCaller = blocks[0].get();
    blocks.clear();  // only the store holds them now
    for (int i = 0; i < 5; ++i) {
        auto block = store.GetRecycledBuffer();
        ASSERT_NE(block, nullptr) << i;
        if (i == 0) {
            EXPECT_EQ(block.get(), heldByCaller);
        }
        EXPECT_EQ(store.GetAt(DWORD(i)), nullptr) << "a recycled slot reads as null";
    }
    // Blocks 0 to 4 have been handed out and limit 5 is exclusive, so block 5 stays. The store
    // still counts 8 because recycling empties slots without removing them, which keeps later
    // indexes valid.
    EXPECT_EQ(store.GetRecycledBuffer(), nullptr);
    EXPECT_EQ(store.GetNumBuffers(), 8u);
    store.SetRecycleEnd(1, 6);
    // The lower limit decides: with 6 and 0xFFFFFFFF, block 5 may go but block 6 may not.
    store.SetRecycleEnd(0, 0xFFFFFFFF);
    EXPECT_NE(store.GetRecycledBuffer(), nullptr);
    EXPECT_EQ(store.GetRecycledBuffer(), nullptr) << "the second reader's limit holds";
}

TEST(GuardedStore, BlocksUnderAReaderAreNeitherRecycledNorFreed) {
    CGuardedBufferVector store;
    store.SetWaveFormat(1, 22050, 16);
    store.AddTail(Block16(7, 2));
    store.AddTail(Block16(9, 2));
    store.SetNoMoreBufferToAdd(true);
    Iterator it(&store);
    int v = 0;
    ASSERT_TRUE(it.GetNextData(v));
    // A limit of 2 covers both blocks, yet nothing is handed out: block 0 is held by the iterator,
    // and block 1 is not taken in its place.
    store.SetRecycleEnd(2);
    EXPECT_EQ(store.GetRecycledBuffer(), nullptr) << "the reader stands on block 0";
    ASSERT_TRUE(store.RemoveAllBuffers());
    // The iterator shares ownership of its current block, so samples 7 and 8 stay readable after
    // the store has dropped it.
    ASSERT_TRUE(it.GetData(v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(it.GetNextData(v));
    EXPECT_EQ(v, 8);
    EXPECT_FALSE(it.GetNextData(v)) << "block 1 is gone with the emptied store";
    EXPECT_FALSE(it.Valid());
}

TEST(GuardedIterator, WalksBlocksAndEndsWithTheRecording) {
    CGuardedBufferVector store;
    store.SetWaveFormat(1, 22050, 16);
    store.AddTail(Block16(-2, 3));
    store.AddTail(Block16(1, 2));
    Iterator it(&store);
    EXPECT_TRUE(it.Valid());
    // A new iterator stands one place before the first sample, so that the first GetNextData lands
    // on index 0. The time stamp follows the same index and starts one sample below zero.
    EXPECT_EQ(it.GetLocalIndex(), -1);
    // The size of one sample in bytes, 16 / 8 = 2, not that of the block, which has 6 bytes.
    EXPECT_EQ(it.GetDataSize(), 2u);
    EXPECT_DOUBLE_EQ(it.GetTimeStamp(), -1.0 / 22050);
    int v = 99;
    EXPECT_FALSE(it.GetData(v)) << "no sample before the first";

    std::vector<int> read;
    std::vector<std::pair<DWORD, int>> positions;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(it.GetNextData(v));
        read.push_back(v);
        positions.emplace_back(it.GetGlobalIndex(), it.GetLocalIndex());
    }
    EXPECT_EQ(read, (std::vector<int>{-2, -1, 0, 1, 2})) << "16-bit samples are sign-extended";
    // Block 0 holds three samples, so the fourth read is the first one in block 1.
    EXPECT_EQ(positions[3], std::make_pair(DWORD(1), 0)) << "crossing into block 1";
    short s = 0;
    // GetData reads the current sample again without moving.
    ASSERT_TRUE(it.GetData(s));
    EXPECT_EQ(s, 2);

    store.SetNoMoreBufferToAdd(true);
    EXPECT_FALSE(it.GetNextData(v));
    // Running off the end invalidates the position, but the blocks remain, so SetToBegin can start
    // over.
    EXPECT_FALSE(it.Valid());
    EXPECT_EQ(it.GetLocalIndex(), -1);
    EXPECT_EQ(it.GetDataSize(), 0u);
    EXPECT_TRUE(it.SetToBegin()) << "back on the first block";
    ASSERT_TRUE(it.GetNextData(v));
    EXPECT_EQ(v, -2);
}

TEST(GuardedIterator, EightBitSamplesAreSigned) {
    CGuardedBufferVector store;
    store.SetWaveFormat(1, 8000, 8);
    auto block = std::make_shared<CWaveBuffer>();
    // Taken as two's complement, 0x80 is -128; the usual 8-bit WAV convention would make it the
    // midpoint.
    const BYTE bytes[] = {0x7F, 0x80, 0xFF};
    block->CopyBuffer(bytes, 3);
    store.AddTail(block);
    store.SetNoMoreBufferToAdd(true);
    Iterator it(&store);
    std::vector<int> read;
    for (int v; it.GetNextData(v);) read.push_back(v);
    EXPECT_EQ(read, (std::vector<int>{127, -128, -1}));
}

TEST(GuardedIterator, SetToLast) {
    CGuardedBufferVector store;
    store.SetWaveFormat(1, 22050, 16);
    Iterator detached;
    EXPECT_FALSE(detached.SetToLast());
    store.SetNoMoreBufferToAdd(true);
    Iterator it(&store);
    EXPECT_FALSE(it.Valid()) << "an empty ended store has no first block";
    // True here does not promise a readable sample, so callers must still check GetData.
    EXPECT_TRUE(it.SetToLast()) << "empty store: true, position left alone";
    EXPECT_EQ(it.GetGlobalIndex(), 0u);
    store.AddTail(Block16(0, 3));
    store.AddTail(Block16(10, 4));
    EXPECT_TRUE(Iterator(&store).SetToLast());
    Iterator last(&store);
    ASSERT_TRUE(last.SetToLast());
    int v = 0;
    ASSERT_TRUE(last.GetData(v));
    // The last sample of the last block: 10 + 3 = 13, at local index 3.
    EXPECT_EQ(v, 13);
    EXPECT_EQ(last.GetGlobalIndex(), 1u);
    EXPECT_EQ(last.GetLocalIndex(), 3);
}

TEST(GuardedIterator, TimeStampCountsWholeBlocks) {
    CGuardedBufferVector store;
    store.SetWaveFormat(1, 22050, 16);
    for (int b = 0; b < 4; ++b) store.AddTail(Block16(0, 2048));
    store.SetNoMoreBufferToAdd(true);
    Iterator it(&store);
    int v;
    // The first read lands on index 0, so 6144 + 101 reads end at local index 100 of block 3,
    // which is sample 6244 of the recording.
    for (int i = 0; i < 3 * 2048 + 101; ++i) ASSERT_TRUE(it.GetNextData(v));
    EXPECT_EQ(it.GetGlobalIndex(), 3u);
    EXPECT_EQ(it.GetLocalIndex(), 100);
    EXPECT_DOUBLE_EQ(it.GetTimeStamp(), (100 + 3 * 2048) / 22050.0);
}

TEST(GuardedIterator, ComparisonAndCopies) {
    CGuardedBufferVector a, b;
    for (CGuardedBufferVector* s : {&a, &b}) {
        s->SetWaveFormat(1, 22050, 16);
        s->AddTail(Block16(0, 2));
        s->AddTail(Block16(2, 2));
        s->SetNoMoreBufferToAdd(true);
    }
    Iterator x(&a), y(&b);
    EXPECT_FALSE(x == y);
    EXPECT_FALSE(x < y || y < x) << "different stores are not ordered";

    int v;
    x.GetNextData(v);
    Iterator copy = x;
    EXPECT_TRUE(copy == x);
    // The copy starts on sample 0 of block 0; two steps take it over sample 1 into block 1.
    copy.GetNextData(v);
    copy.GetNextData(v);
    EXPECT_TRUE(x < copy);
    EXPECT_FALSE(copy < x);
    EXPECT_EQ(copy.GetGlobalIndex(), 1u);
    ASSERT_TRUE(x.GetData(v));
    EXPECT_EQ(v, 0) << "the copy moves on its own";
    Iterator detached;
    // An iterator without a store is not even equal to itself, so equality cannot be used to
    // recognise one.
    EXPECT_FALSE(detached == detached);
}

TEST(GuardedIterator, ReadersFollowALiveRecording) {
    // 50 * 64 = 3200 values, which fit in 16 bits without wrapping, so each sample equals its
    // position.
    constexpr int kBlocks = 50, kPerBlock = 64;
    CGuardedBufferVector store;
    store.SetWaveFormat(1, 22050, 16);
    // Added before the readers start, so that building an iterator need not wait for a block while
    // the main thread is held at the latch.
    store.AddTail(Block16(0, kPerBlock));
    store.SetNoMoreBufferToAdd(false);
    std::latch readersReady(2);
    auto readAll = [&] {
        Iterator it(&store);
        readersReady.count_down();
        std::vector<int> read;
        for (int v; it.GetNextData(v);) read.push_back(v);
        return read;
    };
    auto r1 = std::async(std::launch::async, readAll);
    auto r2 = std::async(std::launch::async, readAll);
    readersReady.wait();
    for (int b = 1; b < kBlocks; ++b) store.AddTail(Block16(b * kPerBlock, kPerBlock));
    // Without this the read loops would wait for more blocks and the get() calls below would not
    // return.
    store.SetNoMoreBufferToAdd(true);
    std::vector<int> expected(kBlocks * kPerBlock);
    for (int i = 0; i < int(expected.size()); ++i) expected[i] = i;
    EXPECT_EQ(r1.get(), expected);
    EXPECT_EQ(r2.get(), expected);
}
