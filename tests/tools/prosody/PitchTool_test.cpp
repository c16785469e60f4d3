// kelo-pitch's pitch range: a low voice below the default floor is found once the floor is lowered;
// a range that cannot hold a pitch is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/TestPaths.h"

namespace {

struct PitchRun {
    int status = -1;
    std::vector<double> voicedHz;
};

PitchRun PitchTool(const std::string& file, const std::string& args) {
    PitchRun run;
    const std::string command = std::string("'") + testsupport::ProgramPath("kelo-pitch") + "' ac '" + file + "' 16000 " + args + " 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) return run;
    double t = 0, hz = 0;
    while (std::fscanf(out, "%lf %lf", &t, &hz) == 2)
        if (hz > 0) run.voicedHz.push_back(hz);
    const int status = ::pclose(out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

TEST(PitchTool, RangeOption) {
    // One second of a 60 Hz glottal-like pulse train (a decaying resonance every period), raw
    // 16-bit little-endian at 16 kHz.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("kelo-pitch-" + std::to_string(::getpid()) + ".raw");
    {
        std::ofstream out(file, std::ios::binary);
        const int rate = 16000, period = rate / 60;
        for (int i = 0; i < rate; ++i) {
            const double t = static_cast<double>(i % period) / rate;
            const auto s = static_cast<short>(12000.0 * std::exp(-t * 300.0) * std::sin(2 * std::numbers::pi * 700.0 * t));
            out.put(static_cast<char>(s & 0xff)).put(static_cast<char>((s >> 8) & 0xff));
        }
    }
    const PitchRun defaults = PitchTool(file.string(), "");
    EXPECT_EQ(defaults.status, 0);
    const PitchRun low = PitchTool(file.string(), "40 400");
    EXPECT_EQ(low.status, 0);
    ASSERT_FALSE(low.voicedHz.empty());
    EXPECT_NEAR(Median(low.voicedHz), 60.0, 2.0);
    // Under the default floor of 75 Hz the 60 Hz voice is not found as itself.
    for (double hz : defaults.voicedHz) EXPECT_GE(hz, 75.0);
    for (const char* bad : {"450 75", "10 400", "75 9000", "x 400"}) EXPECT_EQ(PitchTool(file.string(), bad).status, 2) << bad;
    std::filesystem::remove(file);
}

}  // namespace
