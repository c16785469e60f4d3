/*
 * Covers the frame layout in CWaveFrameDef and the per-frame data in CWaveFrame, with the text
 * form of each. A frame does not own its features: Init attaches a row of the caller's together
 * with its capacity, and Load writes into that row. A saved record holds the feature count, three
 * energies, two pitches and then the features. Load refuses a record with more features than were
 * attached.
 */
#include "engine/frontend/WaveFrame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/frontend/FrontEndFixture.h"

namespace {

TEST(WaveFrameDef, SecondsToFrames) {
    CWaveFrameDef def = StandardFrameDef();
    // 22050 samples at a step of 220 give 100.2, and the fraction is dropped; half a second gives
    // 50.1 and so 50.
    EXPECT_EQ(def.SecondsToNumFrames(1.0), 100u);
    EXPECT_EQ(def.SecondsToNumFrames(0.5), 50u);
    EXPECT_EQ(def.SecondsToNumFrames(0.0), 0u);
    def.SetNumSamplesBetweenFrames(0);
    // A step of zero, also found in a default definition, would divide by zero, so the result is 0
    // frames.
    EXPECT_EQ(def.SecondsToNumFrames(3.0), 0u);
    EXPECT_EQ(CWaveFrameDef().SecondsToNumFrames(1.0), 0u);
}

TEST(WaveFrameDef, EqualityCoversEveryField) {
    const CWaveFrameDef base = StandardFrameDef();
    EXPECT_EQ(CWaveFrameDef(base), base);
    // Each pass changes a single field, so a comparison that leaves one out fails with that
    // field's number.
    for (int field = 0; field < 4; ++field) {
        CWaveFrameDef other = base;
        if (field == 0) other.SetNumSamplesPerSecond(16000);
        if (field == 1) other.SetNumBitsPerSample(8);
        if (field == 2) other.SetNumSamplesPerFrame(400);
        if (field == 3) other.SetNumSamplesBetweenFrames(160);
        EXPECT_FALSE(other == base) << field;
        EXPECT_TRUE(other != base) << field;
    }
}

TEST(WaveFrameDef, TextFormRoundTrips) {
    std::stringstream text;
    // The plain numpunct writes no thousands separators, so 22050 stays one number. The locale
    // takes ownership of the facet and deletes it.
    text.imbue(std::locale(std::locale::classic(), new std::numpunct<char>));
    EXPECT_EQ(StandardFrameDef().Save(text), 0);
    EXPECT_EQ(text.str(), "22050 16 551 220");
    // The extra word keeps the stream from reaching its end inside Load, which is what makes the
    // result 0.
    text << " next";
    CWaveFrameDef read;
    EXPECT_EQ(read.Load(text), 0);
    EXPECT_EQ(read, StandardFrameDef());
    // Ending right after the numbers leaves the stream at its end: reported as -1.
    std::istringstream last("8000\r\n8 200 80");
    EXPECT_EQ(read.Load(last), -1);
    // The numbers are stored all the same, in spite of the -1.
    EXPECT_EQ(read.GetNumSamplesBetweenFrames(), 80u);
}

TEST(WaveFrame, DefaultsAndCopiesShareTheFeatureRow) {
    CWaveFrame frame;
    EXPECT_EQ(frame.GetFeatures(), nullptr);
    EXPECT_EQ(frame.GetNumOfFeatures(), 0u);
    EXPECT_FALSE(frame.IsVoiced());
    EXPECT_EQ(frame.GetEnergyContourType(), CWaveFrame::ContourNone);
    float row[3] = {1.0f, 2.0f, 3.0f};
    frame.Init(row, 3);
    frame.SetF2(1500.0);
    frame.SetTonePitch(7);
    // The copy takes over the pointer and not the values, so both frames depend on row staying
    // alive.
    CWaveFrame copy = frame;
    EXPECT_EQ(copy.GetFeatures(), row);
    EXPECT_EQ(copy.GetFeature(2), 3.0f);
    EXPECT_EQ(copy.GetF2(), 1500.0);
    EXPECT_EQ(copy.GetTonePitch(), 7u);
}

TEST(WaveFrame, SaveThenLoadRestoresTheTextFields) {
    // Values such as 0.1f and pi need up to nine significant digits to come back as the same
    // float, which the exact comparisons below demand.
    float row[4] = {0.1f, -2.5e-7f, 1.0e10f, static_cast<float>(std::numbers::pi)};
    CWaveFrame frame;
    frame.Init(row, 4);
    frame.SetEnergy(0.75f);
    frame.SetDCEnergy(-0.0123456f);
    frame.SetPerceptedEnergy(1.0f / 3.0f);
    frame.SetPitch(180);
    frame.SetPerceptedPitch(95);
    std::stringstream text;
    ASSERT_EQ(frame.Save(text), 0);
    EXPECT_EQ(text.str().rfind("4 0.75 ", 0), 0u) << text.str();
    EXPECT_EQ(text.str().find('\n'), std::string::npos);

    float back[4] = {};
    CWaveFrame read;
    read.Init(back, 4);
    // The first formant and the voiced flag are not part of the text, so Load must leave them as
    // they were set here.
    read.SetF1(700.0);
    read.SetVoiced(true);
    ASSERT_EQ(read.Load(text), 0);
    EXPECT_FALSE(text.fail());
    EXPECT_EQ(read.GetNumOfFeatures(), 4u);
    EXPECT_EQ(read.GetEnergy(), 0.75f);
    EXPECT_EQ(read.GetDCEnergy(), -0.0123456f);
    EXPECT_EQ(read.GetPerceptedEnergy(), 1.0f / 3.0f);
    EXPECT_EQ(read.GetPitch(), 180u);
    EXPECT_EQ(read.GetPerceptedPitch(), 95u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], row[i]) << i;
    EXPECT_EQ(read.GetF1(), 700.0);
    EXPECT_TRUE(read.IsVoiced());
}

TEST(WaveFrame, RefusesBadStreamsAndOversizedRecords) {
    CWaveFrame frame;
    std::stringstream failed;
    failed.setstate(std::ios_base::failbit);
    EXPECT_EQ(frame.Save(failed), -1);
    EXPECT_EQ(frame.Load(failed), -1);
    // A stream that was never opened still reports good until the first read, so this failure
    // shows up later than the failbit above.
    std::ifstream notOpen;
    EXPECT_EQ(frame.Load(notOpen), -1);

    float row[2] = {5.0f, 6.0f};
    frame.Init(row, 2);
    // Three features do not fit in a row of two. The old count, row and pitch must all survive, so
    // the count has to be checked before anything is stored.
    std::istringstream tooMany("3 1 1 1 100 100 9 9 9");
    EXPECT_EQ(frame.Load(tooMany), -1);
    EXPECT_TRUE(tooMany.fail());
    EXPECT_EQ(frame.GetNumOfFeatures(), 2u);
    EXPECT_EQ(row[0], 5.0f);
    EXPECT_EQ(frame.GetPitch(), 0u);

    // Without Init the capacity is zero, and even one feature is too many.
    CWaveFrame bare;
    std::istringstream any("1 0 0 0 0 0 4");
    EXPECT_EQ(bare.Load(any), -1);
}

// A short record does not shrink the attached vector: a full one read after it still fits.
TEST(WaveFrame, ShortRecordKeepsTheAttachedCapacity) {
    std::vector<float> row(39, 0.0f);
    CWaveFrame frame;
    frame.Init(row.data(), 39);
    std::ostringstream full;
    full << "39 0.5 0.25 0.125 130 140";
    for (int i = 0; i < 39; ++i) full << ' ' << i;
    // Both records sit in one stream. The first Load must consume exactly its ten features, or the
    // second would not begin at the count of 39.
    std::istringstream records("10 1 1 1 100 100 1 2 3 4 5 6 7 8 9 10 " + full.str());
    ASSERT_EQ(frame.Load(records), 0);
    EXPECT_EQ(frame.GetNumOfFeatures(), 10u);
    ASSERT_EQ(frame.Load(records), 0);
    EXPECT_FALSE(records.fail());
    EXPECT_EQ(frame.GetNumOfFeatures(), 39u);
    EXPECT_EQ(frame.GetPitch(), 130u);
    EXPECT_EQ(row[38], 38.0f);
    // Still bounded by what was attached.
    std::istringstream tooMany("40 0 0 0 0 0");
    // The limit is the 39 attached by Init, whatever the records read in between contained.
    EXPECT_EQ(frame.Load(tooMany), -1);
}

}  // namespace
