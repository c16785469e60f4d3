/*
 * Checks by table that a run of clipped samples is counted from eight neighbouring samples on, at
 * a level of 30000 or beyond in either direction.
 */
#include "audio/ClippedRuns.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ClippedRuns, RunsOfClippedSamplesByTable) {
    const struct {
        const char* what;
        std::vector<short> samples;
        int runs;
    } rows[] = {
        {"no samples", {}, 0},
        {"8 in a row, both signs", {0, 0, 30000, -30000, 32767, -32768, 30000, 30000, 30000, 30000}, 1},
        {"7 in a row are not yet one", {0, 0, 30000, 30000, 30000, 30000, 30000, 30000, 30000, 0}, 0},
        {"one quiet sample in the middle breaks the run",
         {0, 0, 30000, 30000, 30000, 30000, 0, 30000, 30000, 30000, 30000, 30000}, 0},
        {"just below the level", {0, 0, 29999, 29999, 29999, 29999, 29999, 29999, 29999, 29999}, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CountClippedRuns(row.samples.data(), row.samples.size()), row.runs) << row.what;
    // A null pointer gives 0 even with a count of 10, so it must not be read.
    EXPECT_EQ(CountClippedRuns(nullptr, 10), 0);
}
