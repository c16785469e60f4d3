/*
 * Drives CFilter through its setters, DoFilter and PrintFilterInfo. Synthetic tones check what a
 * high-pass removes and keeps, bad arguments check the return codes and the state after a refused
 * setter, and copies are run after their source has been redesigned.
 */
#include "engine/frontend/Filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/SignalTestUtil.h"

TEST(CFilter, HighPassRemovesHumAndKeepsSpeechBand) {
    CFilter filter;
    ASSERT_TRUE(filter.SetHighPass(200, 22050, 4));
    EXPECT_EQ(filter.GetFilterType(), CFilter::HIGHPASS);
    const auto hum = sigtest::Tone(50.0, 22050, 22050, 10000.0);
    const auto voice = sigtest::Tone(1000.0, 22050, 22050, 10000.0);
    std::vector<short> out(hum.size());
    ASSERT_EQ(filter.DoFilter(hum.data(), hum.size(), out.data()), 0);
    // The limit is 60 out of 10000, about 44 dB down, for a tone two octaves below the 200 Hz
    // cutoff.
    EXPECT_LT(sigtest::Amplitude(out, 50.0, 22050, 11025), 0.006 * 10000);
    // A second filter, so nothing left over from the hum can reach the voice measurement.
    CFilter fresh;
    fresh.SetHighPass(200, 22050, 4);
    ASSERT_EQ(fresh.DoFilter(voice.data(), voice.size(), out.data()), 0);
    EXPECT_NEAR(sigtest::Amplitude(out, 1000.0, 22050, 11025), 10000, 100);
}

TEST(CFilter, ArgumentsAndStates) {
    CFilter filter;
    EXPECT_EQ(filter.PrintFilterInfo(), "Filter values not set.");
    short s = 0;
    EXPECT_EQ(filter.DoFilter(&s, 1, &s), -3);
    // Equal band edges are refused, and the object stays unset: type NONE, no cascade, DoFilter
    // still -3.
    EXPECT_FALSE(filter.SetBandPass(500, 500, 22050, 4));
    EXPECT_EQ(filter.GetFilterType(), CFilter::NONE);
    EXPECT_EQ(filter.GetFilter(), nullptr);
    EXPECT_EQ(filter.DoFilter(&s, 1, &s), -3);
    EXPECT_FALSE(filter.SetLowPass(1000, 22050, 5));
    EXPECT_EQ(filter.GetFilterType(), CFilter::NONE);
    EXPECT_FALSE(filter.SetLowPass(15000, 22050, 4));  // above half the rate
    EXPECT_FALSE(filter.SetHighPass(0, 22050, 4));
    EXPECT_EQ(filter.GetFilterType(), CFilter::NONE);
    ASSERT_TRUE(filter.SetBandStop(1000, 2000, 22050, 2));
    EXPECT_EQ(filter.DoFilter(nullptr, 1, &s), -1);
    EXPECT_EQ(filter.DoFilter(&s, 1, nullptr), -2);
    // A zero count succeeds even with both pointers null.
    EXPECT_EQ(filter.DoFilter(nullptr, 0, nullptr), 0);
    const CString info = filter.PrintFilterInfo();
    EXPECT_EQ(info.Find("Band-stop filter:\n#-sections= 1\n  section 0: ncoeff=5\n      a: "), 0)
        << info.GetString();
    // The memory is still all zeros because no call above has filtered a sample.
    EXPECT_NE(info.Find("\n      memory:  0.000000 0.000000 0.000000 0.000000 0.000000 0.000000\n"), -1);
}

TEST(CFilter, CopiesOwnTheirCascade) {
    CFilter a;
    ASSERT_TRUE(a.SetLowPass(1000, 16000, 4));
    CFilter b(a);
    CFilter c;
    c = a;
    // Different pointers show that the copy constructor built its own cascade.
    ASSERT_NE(b.GetFilter(), a.GetFilter());
    EXPECT_EQ(b.GetFilterType(), CFilter::LOWPASS);
    EXPECT_EQ(c.PrintFilterInfo(), a.PrintFilterInfo());
    a.SetHighPass(300, 16000, 2);  // frees a's old cascade; the copies keep theirs
    std::vector<short> in(100, 1000), out(100);
    EXPECT_EQ(b.DoFilter(in.data(), in.size(), out.data()), 0);
    EXPECT_EQ(c.DoFilter(in.data(), in.size(), out.data()), 0);
}
