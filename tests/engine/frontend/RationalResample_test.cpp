#include "engine/frontend/RationalResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Fatal.h"

namespace {

std::vector<float> FloatTone(double hz, int count, double rate, double amp) {
    std::vector<float> x(count);
    for (int i = 0; i < count; ++i) x[i] = float(amp * std::sin(2 * std::numbers::pi * hz * i / rate));
    return x;
}

// Fatal reports unwind as exceptions carrying their message.
struct FatalToException {
    platform::FatalHandler previous;
    FatalToException() {
        previous = platform::SetFatalHandler([](const char* m) { throw std::runtime_error(m); });
    }
    ~FatalToException() { platform::SetFatalHandler(previous); }
};

std::string FatalMessage(double inRate, double outRate) {
    FatalToException guard;
    std::vector<float> x(100, 1.0f);
    float* out = nullptr;
    unsigned n = 0;
    try {
        ResampleByRationalFactors(x.data(), x.size(), int(inRate), &out, &n, int(outRate));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    delete[] out;
    return "";
}

// One stage run over x with its designed filter, the cascade run as asked.
std::vector<float> StageOutput(const std::vector<float>& x, const ResampleStage& stage, CascadeRun run) {
    std::vector<double> sections(7 * 120);
    int order = 0;
    DesignStageFilter(stage.cutoff, &order, sections.data(), 120);
    float* out = nullptr;
    unsigned count = 0;
    EXPECT_TRUE(RunResamplingStage(x.data(), unsigned(x.size()), &out, &count, stage, order, sections.data(), run));
    std::unique_ptr<float[]> hold(out);
    return std::vector<float>(out, out + count);
}

// The number of sections of the stage's filter.
int StageSections(const ResampleStage& stage) {
    std::vector<double> sections(7 * 120);
    int order = 0;
    DesignStageFilter(stage.cutoff, &order, sections.data(), 120);
    return order / 2;
}

}  // namespace

TEST(RationalResample, PlansStagesFromPrimeFactors) {
    ResampleStage stages[kMaxResampleFactors + 1];
    int n = 0;
    PlanResamplingStages(0.5, &n, stages);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(stages[0].up, 1);
    EXPECT_EQ(stages[0].down, 2);
    EXPECT_DOUBLE_EQ(stages[0].cutoff, 0.25);
    PlanResamplingStages(320.0 / 441.0, &n, stages);
    ASSERT_EQ(n, 4);
    const int expected[4][2] = {{4, 3}, {4, 3}, {4, 7}, {5, 7}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stages[i].up, expected[i][0]) << i;
        EXPECT_EQ(stages[i].down, expected[i][1]) << i;
        EXPECT_DOUBLE_EQ(stages[i].cutoff, 0.5 / std::max(expected[i][0], expected[i][1])) << i;
    }
    PlanResamplingStages(3.0, &n, stages);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(stages[0].up, 3);
    EXPECT_EQ(stages[0].down, 1);
}

TEST(RationalResample, HalvingKeepsALowToneWithoutDelayAndRemovesAHighOne) {
    const int n = 22050;
    const auto low = FloatTone(500.0, n, 22050, 10000.0);
    float* out = nullptr;
    unsigned count = 0;
    ASSERT_EQ(ResampleByRationalFactors(low.data(), n, 22050, &out, &count, 11025), 0);
    std::unique_ptr<float[]> hold(out);
    EXPECT_EQ(count, unsigned(n / 2));
    // Zero phase: the output lines up with the tone at the new rate.
    double maxErr = 0.0;
    for (unsigned i = 500; i < count - 500; ++i)
        maxErr = std::max(maxErr, std::fabs(out[i] - 10000.0 * std::sin(2 * std::numbers::pi * 500.0 * i / 11025)));
    EXPECT_LT(maxErr, 10000.0 * 0.03);  // within the 0.2 dB pass-band ripple

    const auto high = FloatTone(7000.0, n, 22050, 10000.0);
    float* out2 = nullptr;
    ASSERT_EQ(ResampleByRationalFactors(high.data(), n, 22050, &out2, &count, 11025), 0);
    std::unique_ptr<float[]> hold2(out2);
    double peak = 0.0;
    for (unsigned i = 500; i < count - 500; ++i) peak = std::max(peak, double(std::fabs(out2[i])));
    EXPECT_LT(peak, 10.0);  // at least 60 dB down
}

TEST(RationalResample, ConstantStaysConstantThroughSeveralStages) {
    std::vector<float> x(8820, 1000.0f);
    float* out = nullptr;
    unsigned count = 0;
    ASSERT_EQ(ResampleByRationalFactors(x.data(), x.size(), 44100, &out, &count, 32000), 0);
    std::unique_ptr<float[]> hold(out);
    EXPECT_NEAR(double(count), 8820.0 * 32000 / 44100, 4.0);
    for (unsigned i = count / 4; i < 3 * count / 4; ++i) ASSERT_NEAR(out[i], 1000.0f, 5.0f) << i;
}

TEST(RationalResample, ImpossibleDesignsAreFatal) {
    {
        FatalToException guard;
        ResampleStage stages[kMaxResampleFactors + 1];
        int n = 0;
        try {
            PlanResamplingStages(std::sqrt(0.5), &n, stages);
            ADD_FAILURE() << "no fatal report";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No simple factors for ratio 0.707107");
        }
    }
    EXPECT_EQ(FatalMessage(16000, 16000), "Filter design too difficult! Stopedge=1");
    EXPECT_NE(FatalMessage(999, 43).find("Filter design for this sampling rate is too"), std::string::npos);
    EXPECT_EQ(FatalMessage(1, 1049), "No simple factors for ratio 1049");  // a prime beyond the table
    float* out = reinterpret_cast<float*>(1);
    unsigned n = 5;
    EXPECT_EQ(ResampleByRationalFactors(nullptr, 10, 22050, &out, &n, 11025), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ResampleByRationalFactors(nullptr, 0, 0, &out, &n, 11025), -1);
}

// The pipelined cascade against the section-by-section loop, bit for bit, on a speech-like signal
// that starts and ends in digital silence (the zeros' signs must come out as the loop has them).
// The stages give 5, 6, 8 and 9 sections: every pipeline and the loop beyond them, with pairs and
// with four sections to a register where the processor has AVX2.
TEST(RationalResample, PipelinedStageIsTheSectionBySectionStage) {
    const int n = 6000;
    std::vector<float> x(n, 0.0f);
    for (int i = 1000; i < 5000; ++i)
        x[i] = float(8000.0 * std::sin(2 * std::numbers::pi * 130.0 * i / 22050) *
                         std::sin(2 * std::numbers::pi * 700.0 * i / 22050) +
                     500.0 * std::sin(2 * std::numbers::pi * 2400.0 * i / 22050));
    struct Row {
        int up, down;
    };
    for (Row row : {Row{1, 2}, Row{4, 3}, Row{3, 1}, Row{1, 25}, Row{1, 35}}) {
        const ResampleStage stage{row.up, 0.5 / std::max(row.up, row.down), row.down};
        SCOPED_TRACE(testing::Message() << row.up << "/" << row.down << ", " << StageSections(stage) << " sections");
        const std::vector<float> plain = StageOutput(x, stage, CascadeRun::SectionBySection);
        for (CascadeRun run : {CascadeRun::Pairs, CascadeRun::Widest}) {
            const std::vector<float> piped = StageOutput(x, stage, run);
            ASSERT_EQ(piped.size(), plain.size());
            EXPECT_EQ(std::memcmp(piped.data(), plain.data(), sizeof(float) * piped.size()), 0)
                << (run == CascadeRun::Pairs ? "pairs" : "widest");
        }
    }
}

// Long digital silence takes the filters' memories down towards the subnormal range, where the
// pipelines set them to zero. The outputs keep their values against the loop, which never does
// (zeros may differ in sign), and the halved samples keep every bit. The silences (2.7 s each) are
// long enough for the memories to pass 2^-600 and reach the subnormals in the loop.
TEST(RationalResample, PipelinedStageAfterLongSilenceKeepsEverySample) {
    std::vector<float> x;
    for (int burst = 0; burst < 2; ++burst) {
        for (int i = 0; i < 3000; ++i)
            x.push_back(float(9000.0 * std::sin(2 * std::numbers::pi * 180.0 * i / 22050) *
                              std::sin(2 * std::numbers::pi * 900.0 * i / 22050)));
        x.insert(x.end(), 60000, 0.0f);
    }
    for (int down : {2, 3}) {
        const ResampleStage stage{1, 0.5 / down, down};
        SCOPED_TRACE(testing::Message() << "1/" << down << ", " << StageSections(stage) << " sections");
        const std::vector<float> plain = StageOutput(x, stage, CascadeRun::SectionBySection);
        std::vector<short> plainShorts(plain.size());
        RoundToShorts(plain.data(), unsigned(plain.size()), plainShorts.data());
        for (CascadeRun run : {CascadeRun::Pairs, CascadeRun::Widest}) {
            const std::vector<float> piped = StageOutput(x, stage, run);
            ASSERT_EQ(piped.size(), plain.size());
            const char* name = run == CascadeRun::Pairs ? "pairs" : "widest";
            for (size_t i = 0; i < piped.size(); ++i) ASSERT_EQ(piped[i], plain[i]) << name << " " << i;
            std::vector<short> pipedShorts(piped.size());
            RoundToShorts(piped.data(), unsigned(piped.size()), pipedShorts.data());
            EXPECT_EQ(pipedShorts, plainShorts) << name;
        }
    }
}

// The halving's edges: samples to floats and resampled floats back to samples, against the plain
// conversion and std::lround held at the 16-bit limits, over lengths that leave every tail.
TEST(RationalResample, SampleConversionsEqualThePlainOnesBitForBit) {
    std::vector<short> every;
    for (int v = -32768; v <= 32767; ++v) every.push_back(short(v));
    std::vector<float> floats(every.size() + 3);
    for (unsigned count : {0u, 1u, 7u, 8u, 13u, unsigned(every.size())}) {
        std::fill(floats.begin(), floats.end(), -1.0f);
        ShortsToFloats(every.data(), count, floats.data());
        for (unsigned i = 0; i < count; ++i) ASSERT_EQ(floats[i], float(every[i])) << i;
        EXPECT_EQ(floats[count], -1.0f);  // nothing past the end
    }

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
                                 1e-40f, -1e-40f, 1e-9f, 32766.5f, 32767.0f, 32767.49f, 32767.5f, 32768.0f,
                                 -32767.5f, -32768.0f, -32768.49f, -32768.5f, -32769.0f, 1e10f, -1e10f, 9.2233715e18f, 9.223372e18f, 1e30f, -1e30f, inf,
                                 -inf, nan, 12345.5f, -12345.5f, 0.50000006f, 1.4999999f};
    // A resampled tone as the halving stores it, beyond full scale at its peaks.
    const std::vector<float> tone = FloatTone(123.4, 4001, 16000.0, 40000.0);
    values.insert(values.end(), tone.begin(), tone.end());
    std::vector<short> rounded(values.size() + 1, 7);
    RoundToShorts(values.data(), unsigned(values.size()), rounded.data());
    for (size_t i = 0; i < values.size(); ++i) {
        const long plain = std::clamp(std::lround(values[i]), -32768L, 32767L);
        ASSERT_EQ(rounded[i], plain) << i << " " << values[i];
    }
    EXPECT_EQ(rounded.back(), 7);
    // The same values one at a time, through the plain loop the lanes leave to the tail.
    for (size_t i = 0; i < 40; ++i) {
        short one = 7;
        RoundToShorts(&values[i], 1, &one);
        EXPECT_EQ(one, rounded[i]) << i;
    }
}
