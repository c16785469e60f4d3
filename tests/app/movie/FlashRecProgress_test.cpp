#include "app/movie/FlashRecProgress.h"

#include <gtest/gtest.h>

#include <vector>

TEST(LevelMeter, LevelsByTable) {
    // Each row: the peaks of consecutive measured groups and the levels shown after each.
    const struct {
        const char* what;
        std::vector<int> peaks;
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
    loud.resize(3072, 32767);
    meter.ShowRawEnergy(loud.data(), loud.size());
    EXPECT_EQ(meter.GetLevel(), 100) << "3,072 samples: two groups";
}
