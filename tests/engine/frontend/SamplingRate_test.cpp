#include "engine/frontend/SamplingRate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/SignalTestUtil.h"

TEST(ConvertSamplingRate, KeepsAOneKilohertzToneAndCountsSamples) {
    const auto x = sigtest::Tone(1000.0, 22050, 22050, 10000.0);
    short* out = nullptr;
    int n = 0;
    ASSERT_EQ(ConvertSamplingRate(x.data(), int(x.size()), 22050, out, n, 16000, 1, true, false, false), 0);
    std::unique_ptr<short[]> hold(out);
    ASSERT_EQ(n, 16000);
    const std::vector<short> y(out, out + n);
    EXPECT_NEAR(sigtest::Amplitude(y, 1000.0, 16000, 800, 14400), 10000.0, 100.0);
    EXPECT_EQ(sigtest::AutocorrelationPitch(y, 16000, 800, 4000, 500, 2000), 1000.0);
}

TEST(ConvertSamplingRate, CountsAndRefusals) {
    const std::vector<short> x = {100, 200, 300};
    short* out = nullptr;
    int n = -1;
    ASSERT_EQ(ConvertSamplingRate(x.data(), 3, 44100, out, n, 22050, 1, false, true, false), 0);
    std::unique_ptr<short[]> hold(out);
    EXPECT_EQ(n, 2);  // 1.5 rounds up
    short* none = reinterpret_cast<short*>(&n);
    ASSERT_EQ(ConvertSamplingRate(x.data(), 0, 44100, none, n, 22050, 1, false, false, false), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ConvertSamplingRate(nullptr, 3, 44100, out, n, 22050, 1, false, false, false), -1);
    EXPECT_EQ(ConvertSamplingRate(x.data(), 3, 0, out, n, 22050, 1, false, false, false), -1);
    EXPECT_EQ(ConvertSamplingRate(x.data(), 3, 44100, out, n, 0, 1, false, false, false), -1);
    EXPECT_EQ(ConvertSamplingRate(x.data(), 3, 44100, out, n, 22050, 2, false, false, false), -1);
    // A factor the converter cannot serve: its negative result comes back, output released.
    out = hold.get();
    EXPECT_LT(ConvertSamplingRate(x.data(), 3, 44100, out, n, 44, 1, false, false, false), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0);
}
