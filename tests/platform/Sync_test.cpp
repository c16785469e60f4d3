#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "platform/Sync.h"

using platform::Event;

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
    Event event(true);
    constexpr int kWaiters = 4;
    std::latch started(kWaiters);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i)
        threads.emplace_back([&] {
            started.count_down();
            if (event.Wait()) ++released;
        });
    started.wait();
    event.Set();
    for (auto& t : threads) t.join();
    EXPECT_EQ(released, kWaiters);
    EXPECT_TRUE(event.Wait(0));  // still signalled
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, SignalBetweenResetAndWaitIsNotLost) {
    Event event(true);
    const auto count = event.Reset();
    event.Set();
    event.Reset();  // another reader resets before this one waits
    EXPECT_TRUE(event.WaitSince(count, 0));
    EXPECT_FALSE(event.WaitSince(event.SignalCount(), 0)) << "no signal since: no wake";
}

TEST(Event, AutoResetHandsEachSignalToOneWaiter) {
    Event event(false);
    std::atomic<int> released{0};
    std::latch started(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            started.count_down();
            if (event.Wait(300)) ++released;
        });
    started.wait();
    event.Set();
    for (auto& t : threads) t.join();
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(event.IsSignalled());
}

TEST(Event, InitialStateAndTimeout) {
    Event set(false, true);
    EXPECT_TRUE(set.Wait(0));
    EXPECT_FALSE(set.Wait(0)) << "auto reset consumed the signal";
    Event unset(true, false);
    EXPECT_FALSE(unset.Wait(20));
}

TEST(NamedEvent, OneEventPerNameWhileHeld) {
    bool existed = true;
    auto a = platform::OpenNamedEvent("kelo.test.a", true, false, &existed);
    EXPECT_FALSE(existed);
    auto again = platform::OpenNamedEvent("kelo.test.a", false, true, &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(a, again);
    EXPECT_TRUE(again->IsManualReset()) << "the first open decides the kind";
    auto b = platform::OpenNamedEvent("kelo.test.b", true, false, &existed);
    EXPECT_NE(a, b);
    EXPECT_NE(platform::OpenNamedEvent("", true, false), platform::OpenNamedEvent("", true, false));

    a->Set();
    EXPECT_TRUE(b->Wait(0) == false && again->Wait(0));
    a.reset();
    again.reset();
    auto fresh = platform::OpenNamedEvent("kelo.test.a", true, false, &existed);
    EXPECT_FALSE(existed) << "released events leave the table";
    EXPECT_FALSE(fresh->IsSignalled());
}

TEST(Mutex, RecursiveAndTimeLimited) {
    platform::Mutex mutex;
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.Lock(0)) << "the owner may take it again";
    bool other = true;
    std::thread([&] { other = mutex.Lock(20); }).join();
    EXPECT_FALSE(other);
    mutex.Unlock();
    mutex.Unlock();
    std::thread([&] {
        platform::SingleLock lock(mutex, 1000);
        other = lock.IsLocked();
    }).join();
    EXPECT_TRUE(other);
}
