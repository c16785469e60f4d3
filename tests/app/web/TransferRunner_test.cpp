// The transfer runner: work beside the caller, results through the poster in
// the order the transfers end, the stop and the deadline seen by the work,
// and a stalled download ended by the stop so that Join returns.
#include "app/web/TransferRunner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/web/WebManager.h"
#include "tests/support/TrickleServer.h"

namespace {

using namespace std::chrono_literals;

// The window's queue: the runner posts into it, the test runs what came.
class Window {
public:
    // The returned function keeps the address of this Window, so the Window has to outlive the
    // runner's use of it. Workers may call it from their own threads, hence the lock.
    web::CTransferRunner::Poster Poster() {
        return [this](std::function<void()> call) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_calls.push_back(std::move(call));
            m_posted.notify_all();
        };
    }
    // Runs the posted calls until count have run (false after a ceiling).
    bool RunUntil(std::size_t count) {
        // m_ran counts over the Window's whole life, so count is a running total: RunUntil(1)
        // followed by RunUntil(2) runs one more call, not two.
        while (m_ran < count) {
            std::unique_lock<std::mutex> hold(m_lock);
            // The 30 s ceiling applies to each wait, not to the whole loop. The predicate also
            // covers a call that was posted before the wait began.
            if (!m_posted.wait_for(hold, 30s, [this] { return !m_calls.empty(); })) return false;
            std::function<void()> call = std::move(m_calls.front());
            m_calls.pop_front();
            // The lock is released first so that workers can post while the call runs, and so that
            // a call which itself posts does not lock the same mutex twice.
            hold.unlock();
            call();
            ++m_ran;
        }
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_calls;
    std::size_t m_ran = 0;
};

// The held work ends when release is set, and that happens in the quick result, which RunUntil
// runs on this thread. A runner that took one transfer at a time would keep "quick" waiting for
// the 60 s deadline of "held", and the results would come in the other order.
TEST(TransferRunner, AHeldTransferHoldsNeitherTheCallerNorTheNextOne) {
    std::atomic<bool> stop{false};
    Window window;
    web::CTransferRunner runner(stop);
    runner.SetPoster(window.Poster());
    std::atomic<bool> release{false};
    std::vector<std::string> results;
    const auto start = std::chrono::steady_clock::now();
    runner.Run<std::string>(
        "held", 60000,
        [&](const web::TransferScope& scope) {
            while (!release && !scope.Over()) std::this_thread::sleep_for(5ms);
            return std::string("held");
        },
        [&](std::string r) { results.push_back(r); });
    runner.Run<std::string>(
        "quick", 60000, [](const web::TransferScope&) { return std::string("quick"); },
        [&](std::string r) {
            results.push_back(r);
            release = true;
        });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "Run returned only once the work had ended";
    // The quick work may have ended by now, so a transfer has to count as pending while its result
    // still waits in the queue.
    EXPECT_EQ(runner.Pending(), 2);
    ASSERT_TRUE(window.RunUntil(2));
    EXPECT_EQ(results, (std::vector<std::string>{"quick", "held"})) << "each result as its transfer ended";
    runner.Join();
    EXPECT_EQ(runner.Pending(), 0);
}

TEST(TransferRunner, TheWorkSeesTheStopAndWhatIsLeftOfItsDeadline) {
    std::atomic<bool> stop{false};
    Window window;
    web::CTransferRunner runner(stop);
    runner.SetPoster(window.Poster());
    struct Seen {
        int leftMs = 0;
        int capMs = 0;
        bool stopped = false;
    };
    std::vector<Seen> seen;
    const auto look = [](const web::TransferScope& scope) {
        return Seen{scope.LeftMs(), scope.Limits(web::kRequestDeadlineMs).deadlineMs, scope.Over()};
    };
    runner.Run<Seen>("long", 60000, look, [&](Seen s) { seen.push_back(s); });
    // Each result is run before the next transfer starts, so seen[0], seen[1] and seen[2] match
    // the long, past and stopped transfers.
    ASSERT_TRUE(window.RunUntil(1));
    runner.Run<Seen>("past", 1, [&](const web::TransferScope& scope) {
        std::this_thread::sleep_for(20ms);
        return look(scope);
    }, [&](Seen s) { seen.push_back(s); });
    ASSERT_TRUE(window.RunUntil(2));
    // The stop does not keep new work from running: the third transfer still starts and posts its
    // result, and it is the scope that reports the stop.
    stop = true;
    runner.Run<Seen>("stopped", 60000, look, [&](Seen s) { seen.push_back(s); });
    ASSERT_TRUE(window.RunUntil(3));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GT(seen[0].leftMs, 50000);
    EXPECT_EQ(seen[0].capMs, web::kRequestDeadlineMs) << "one request gets at most its own deadline";
    EXPECT_FALSE(seen[0].stopped);
    EXPECT_EQ(seen[1].leftMs, 0);
    EXPECT_TRUE(seen[1].stopped) << "past its deadline";
    EXPECT_TRUE(seen[2].stopped) << "after the stop";
}

// A download stalled by its peer: the owner's stop ends it, and Join returns within seconds.
TEST(TransferRunner, TheStopEndsAStalledDownloadAndJoinReturns) {
    testsupport::TrickleServer peer(1, 1000, std::chrono::minutes(5));
    CWebManager web;
    Window window;
    web.Transfers().SetPoster(window.Poster());
    const std::string path = testing::TempDir() + "/transfer-runner-stalled.bin";
    std::atomic<bool> begun{false};
    int result = 0;
    // Ten minutes is far beyond the 30 s that RunUntil waits, so the transfer's own deadline
    // cannot be what ends the download here.
    web.Transfers().Run<int>(
        "stalled", 600000,
        [&](const web::TransferScope&) {
            begun = true;
            return web.GetDownloadFile(CString(peer.Url("/s1.owv").c_str()), CString(path.c_str()));
        },
        [&](int r) { result = r; });
    while (!begun) std::this_thread::sleep_for(5ms);
    // begun is set just before the download call, so this pause gives the request time to connect
    // and stall before it is stopped.
    std::this_thread::sleep_for(300ms);
    const auto stopped = std::chrono::steady_clock::now();
    web.StopDownloads();
    ASSERT_TRUE(window.RunUntil(1));
    web.Transfers().Join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 10s);
    EXPECT_LT(result, 0) << "a stopped download is no download";
}

}  // namespace
