/*
 * Checks CVolScale, which measures the mean absolute level of the samples window by window and
 * scales the whole signal so that the loudest window reaches a standard mean. The sample after
 * each window closes it and is left out of the measurement, though it is scaled like the others.
 * When no window gives a usable level the samples pass unchanged, and results outside 16 bits are
 * held at the limits.
 */
#include "engine/frontend/VolumeScale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// The signed mean is about zero while the mean absolute level is exactly the given one, so only a
// measurement of magnitudes gives the expected factor.
std::vector<short> Alternating(size_t n, short level) {
    std::vector<short> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = (i % 2) ? short(-level) : level;
    return x;
}
}  // namespace

TEST(CVolScale, LoudestWindowReachesTheStandardMean) {
    // By default a window has 2000 samples and the standard mean is 5000. With 2000 samples no
    // closing sample follows, so nothing is measured or changed. With 2001 the mean of 1000 gives
    // a factor of 5, and a level of 250 gives 20.
    struct Case {
        size_t n;
        short level;
        short expected;
    };
    // A window counts only once the sample after it arrives.
    for (Case c : {Case{2000, 1000, 1000}, Case{2001, 1000, 5000}, Case{4001, 1000, 5000},
                   Case{6000, 2500, 5000}, Case{3000, 250, 5000}}) {
        auto x = Alternating(c.n, c.level);
        std::vector<short> out(c.n);
        CVolScale scale;
        EXPECT_EQ(scale.DoScale(x.data(), x.size(), out.data()), int(c.n));
        EXPECT_EQ(out[0], c.expected) << c.n << " " << c.level;
        EXPECT_EQ(out[1], -c.expected) << c.n << " " << c.level;
    }
}

TEST(CVolScale, LoudestOfSeveralWindowsAndSkippedSamples) {
    CVolScale scale;
    scale.SetWindowSize(4);
    scale.SetStandardMean(100.0);
    // Windows: [10 10 10 10] (closing sample 9999 skipped) [50 50 50 50] (closing 0); tail [7] unused.
    std::vector<short> x = {10, -10, 10, -10, 9999, 50, 50, -50, 50, 0, 7};
    std::vector<short> out(x.size());
    // The loudest window has a mean of 50, so the factor is 100 / 50 = 2. Had the 9999 been
    // measured, the factor would be far smaller.
    scale.DoScale(x.data(), x.size(), x.data());  // in place
    EXPECT_EQ(x[0], 20);
    EXPECT_EQ(x[5], 100);
    EXPECT_EQ(x[4], 19998);
    EXPECT_EQ(x[10], 14);
}

TEST(CVolScale, GuardsAndSaturation) {
    CVolScale scale;
    short s = 123;
    EXPECT_EQ(scale.DoScale(&s, 0, &s), -1);
    EXPECT_EQ(s, 123);
    // Silent windows would divide by zero: unchanged instead.
    std::vector<short> silent(5000, 0);
    // The first window covers indices 0 to 1999, so this sample closes it. The windows that are
    // measured hold only zeros.
    silent[2000] = 30000;  // a closing sample, never counted
    std::vector<short> out(silent.size());
    scale.DoScale(silent.data(), silent.size(), out.data());
    EXPECT_EQ(out, silent);
    // With a window size of zero nothing can be measured, so the samples are copied as they are
    // and the count is still returned.
    scale.SetWindowSize(0);
    std::vector<short> x = {100, 200, 300};
    EXPECT_EQ(scale.DoScale(x.data(), x.size(), out.data()), 3);
    EXPECT_EQ(out[2], 300);
    // Products beyond 16 bits hold at the limits.
    std::vector<short> loud = {20000, -20000, 1000, -7};
    // A factor of 2.5 takes 20000 to 50000, which is held at 32767, while -17.5 loses its fraction
    // and becomes -17.
    scale.DoScale(loud.data(), loud.size(), loud.data(), 2.5);
    EXPECT_EQ(loud, (std::vector<short>{32767, -32768, 2500, -17}));
}
