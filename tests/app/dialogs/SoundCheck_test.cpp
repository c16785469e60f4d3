// The sound check's volume sliders and noise measure.
#include "app/dialogs/SoundCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace soundcheck;

TEST(SoundCheckSlider, PositionsAndVolumes) {
    struct Case {
        int position;
        ULONG volume;
    };
    // Loud at the top.
    for (const Case& c : {Case{0, 65535}, Case{120, 0}, Case{60, 32767}, Case{-5, 65535}, Case{130, 0}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(VolumeOfPosition(c.position), c.volume);
    }
    EXPECT_EQ(PositionOfVolume(65535), 0);
    EXPECT_EQ(PositionOfVolume(0), 120);
    EXPECT_EQ(PositionOfVolume(32767), 61);  // 120 - trunc(59.998)
    EXPECT_EQ(PositionOfVolume(-1), 120);
    EXPECT_EQ(PositionOfVolume(1 << 20), 0);
}

// A slider over a mixer volume kept here, with every volume it sets.
struct MixerSlider {
    int volume = 32767;
    std::vector<ULONG> sets;
    VolumeSlider slider{[this] { return volume; }, [this](ULONG v) {
                            sets.push_back(v);
                            volume = static_cast<int>(v);
                            return 1;
                        }};
};

TEST(SoundCheckSlider, SetsTheVolumeOnlyWhenThePositionChanges) {
    MixerSlider mixer;
    VolumeSlider& slider = mixer.slider;
    const std::vector<ULONG>& sets = mixer.sets;
    slider.Init();
    EXPECT_EQ(slider.Position(), 61);
    EXPECT_TRUE(sets.empty()) << "reading the volume sets nothing";
    EXPECT_EQ(slider.MoveTo(0), 0);
    EXPECT_EQ(slider.MoveTo(-10), 0) << "clamped at the top";
    EXPECT_EQ(slider.PageDown(), 20);
    EXPECT_EQ(slider.LineDown(), 21);
    EXPECT_EQ(slider.LineUp(), 20);
    EXPECT_EQ(slider.MoveTo(200), 120);
    EXPECT_EQ(sets, (std::vector<ULONG>{65535, VolumeOfPosition(20), VolumeOfPosition(21), VolumeOfPosition(20), 0}));
    // A mixer that cannot be read leaves the slider at the bottom.
    VolumeSlider broken([] { return -1; }, [](ULONG) { return -1; });
    broken.Init();
    EXPECT_EQ(broken.Position(), 120);
}

// Restore sets the very volume read (not the nearest slider step), and only after a move.
TEST(SoundCheckSlider, RestorePutsBackTheVolumeItRead) {
    MixerSlider mixer;
    VolumeSlider& slider = mixer.slider;
    const std::vector<ULONG>& sets = mixer.sets;
    const int& volume = mixer.volume;
    slider.Init();
    slider.Restore();
    EXPECT_TRUE(sets.empty()) << "nothing moved, nothing to put back";
    slider.MoveTo(0);
    slider.MoveTo(90);
    slider.Restore();
    EXPECT_EQ(volume, 32767);
    EXPECT_EQ(slider.Position(), 61);
    slider.Restore();
    EXPECT_EQ(sets.size(), 3u) << "put back once";
    // A volume that could not be read is not made up.
    int setsOfBroken = 0;
    VolumeSlider broken([] { return -1; }, [&](ULONG) { return ++setsOfBroken; });
    broken.Init();
    broken.MoveTo(0);
    broken.Restore();
    EXPECT_EQ(setsOfBroken, 1);
}

TEST(SoundCheckNoise, AverageMeanAndExtremesOfKnownSamples) {
    const std::vector<std::int16_t> samples = {10, -30, 25, 5, -7, 40, -3, 0, 12, -50};
    const auto level = MeasureNoise(samples.data(), static_cast<DWORD>(samples.size()));
    ASSERT_TRUE(level);
    // Computed again here: sum 2, so the truncated average is 0; the mean
    // magnitude about that average is the mean of the absolute values.
    long long sum = 0, magnitude = 0;
    for (auto s : samples) sum += s;
    const int average = static_cast<int>(sum / static_cast<long long>(samples.size()));
    for (auto s : samples) magnitude += std::abs(s - average);
    EXPECT_EQ(level->average, average);
    EXPECT_EQ(level->mean, static_cast<DWORD>(magnitude / static_cast<long long>(samples.size())));
    EXPECT_EQ(level->largest, 40);
    EXPECT_EQ(level->smallest, -50);
    EXPECT_EQ(level->sampleCount, samples.size());

    const std::vector<std::int16_t> negative = {-7, -8};
    EXPECT_EQ(MeasureNoise(negative.data(), 2)->average, -7) << "truncated towards zero";
}

TEST(SoundCheckNoise, NoSamplesMeasureNothing) {
    EXPECT_FALSE(MeasureNoise(nullptr, 0));
    const std::int16_t one = 3;
    EXPECT_FALSE(MeasureNoise(&one, 0));
}

// The steps' help text names the deployment's help page in place of its own address.
TEST(SoundCheckText, WebAddressReplaced) {
    const std::string help = "http://127.0.0.1:8642/help/Help.htm";
    const struct {
        const char* what;
        const char* text;
        const char* address;
        const char* expected;
    } cases[] = {
        {"with a full stop", "Please see the FAQ, or on https://www.example.com.", help.c_str(),
         "Please see the FAQ, or on http://127.0.0.1:8642/help/Help.htm."},
        {"without one", "or on https://www.example.com", help.c_str(), "or on http://127.0.0.1:8642/help/Help.htm"},
        {"a path and words after", "on http://a.example/x.htm and more", "https://b/", "on https://b/ and more"},
        {"the last of two", "http://a/ or https://b/.", "https://c/", "http://a/ or https://c/."},
        {"no address", "Please check the volume.", help.c_str(), "Please check the volume."},
        {"no help page", "or on https://www.example.com.", "", "or on https://www.example.com."},
    };
    for (const auto& c : cases) EXPECT_EQ(WithWebAddress(c.text, c.address), c.expected) << c.what;
}
