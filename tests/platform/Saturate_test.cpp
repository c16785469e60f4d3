#include "platform/Saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(SaturateToShort, TruncatesAndHoldsAtTheLimits) {
    const struct {
        const char* what;
        double in;
        short out;
    } cases[] = {
        {"in range, positive", 1234.9, 1234},
        {"in range, negative", -1234.9, -1234},
        {"top", 32767.0, 32767},
        {"just above the top", 32767.9, 32767},
        {"far above", 1.0e12, 32767},
        {"bottom", -32768.0, -32768},
        {"just below the bottom", -32768.9, -32768},
        {"far below", -1.0e12, -32768},
        {"infinity", std::numeric_limits<double>::infinity(), 32767},
        {"minus infinity", -std::numeric_limits<double>::infinity(), -32768},
        {"not a number", std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SaturateToShort(c.in), c.out) << c.what;
}
