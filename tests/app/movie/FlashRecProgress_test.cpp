/*
 * Feeds blocks of samples to a recording level meter and checks the level from 0 to 100 that it
 * shows. The first two tests call the measuring step directly and read the level back. The last
 * one runs the meter on a capture store, where levels arrive through a callback, and follows the
 * bar from a loud block to the end of the recording.
 */
#include "app/movie/FlashRecProgress.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/WaveIn.h"
#include "tests/support/WaitCeiling.h"

TEST(LevelMeter, LevelsByTable) {
    // Each row: the peaks of consecutive measured groups and the levels shown after each.
    const struct {
        const char* what;
        std::vector<int> peaks;
        // A level is the peak's share of full scale in percent: 16,384 of 32,768 gives 50. When a
        // silent group follows, the bar drops to two thirds of its last value, rounded down, so 40
        // becomes 26.
        std::vector<int> levels;
    } rows[] = {
        {"a peak of 16,384", {16384}, {50}},
        {"the bar rises at once and falls slowly", {29491, 0, 0, 0}, {90, 60, 40, 26}},
        {"-32,768 is the largest level", {-32768}, {100}},
        {"a louder group shows at once", {3277, 29491}, {10, 90}},
    };
    for (const auto& row : rows) {
        CFlashRecProgress meter;
        std::vector<int> shown;
        for (const int peak : row.peaks) {
            // One block of 2,048 samples: one measured group.
            std::vector<short> block(2048, 0);
            // Sample 100 lies in the first 1,024 samples, the only half of this block that is
            // measured.
            block[100] = static_cast<short>(peak);
            meter.ShowRawEnergy(block.data(), block.size());
            shown.push_back(meter.GetLevel());
        }
        EXPECT_EQ(shown, row.levels) << row.what;
    }
}

TEST(LevelMeter, OnlyGroupsThatEndBeforeTheLastSampleAreMeasured) {
    CFlashRecProgress meter;
    std::vector<short> loud(1024, 32767);
    meter.ShowRawEnergy(loud.data(), loud.size());
    EXPECT_EQ(meter.GetLevel(), 0) << "1,024 samples: no group";
    // The third group of 1,024 ends on the last sample, so it does not count.
    loud.resize(3072, 32767);
    meter.ShowRawEnergy(loud.data(), loud.size());
    EXPECT_EQ(meter.GetLevel(), 100) << "3,072 samples: two groups";
}

// A recording can end under a running meter: stopped, or suspended after an attempt
// was graded. The bar must then show no level, not the last one it measured.
TEST(LevelMeter, ARecordingThatEndsUnderTheMeterEmptiesTheBar) {
    CWaveIn capture;
    CGuardedBufferVector& store = capture.GetBufferVector();
    store.SetNoMoreBufferToAdd(false);
    std::mutex lock;
    std::condition_variable moved;
    std::vector<int> bars;
    CFlashRecProgress meter;
    meter.SetProgress([&](int level) {
        std::lock_guard<std::mutex> hold(lock);
        bars.push_back(level);
        moved.notify_all();
    });
    meter.SetEnabled(true);
    ASSERT_TRUE(meter.DoReadBuffer(capture));
    const auto barShows = [&](int level) {
        std::unique_lock<std::mutex> hold(lock);
        // Only the newest level is compared, so an older 0 cannot satisfy the wait for the final
        // one.
        return moved.wait_for(hold, testsupport::WaitCeiling(), [&] { return !bars.empty() && bars.back() == level; });
    };

    const std::vector<short> loud(2048, 29491);
    auto block = std::make_shared<CWaveBuffer>();
    block->CopyBuffer(loud.data(), DWORD(loud.size() * sizeof(short)));
    store.AddTail(block);
    ASSERT_TRUE(barShows(90));

    store.SetNoMoreBufferToAdd(true);
    EXPECT_TRUE(barShows(0));
    EXPECT_EQ(meter.GetLevel(), 0);
    meter.StopAndWait();
    EXPECT_FALSE(meter.IsRunning());
}
