/*
 * Checks that a penalty table maps a value to the penalty of the first entry whose bound is at or
 * above it, and to the default when no entry reaches it. Tables filled by hand and tables that
 * come with their entries go through the same LookupPenalty. The last test runs over contour types
 * and character codes to pin down which ones the energy contour predicates accept.
 */
#include "engine/grading/PenaltyTable.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/grading/EnergyContourTables.h"

namespace {

TEST(PenaltyTable, PlosiveLookupTakesTheFirstBoundAtOrAboveTheValue) {
    // The bounds 0.25, 0.35 and 0.45 carry 0, 10 and 20. A value on a bound belongs to that entry,
    // so 0.25 costs 0 and 0.2501 moves on to 10, while 0.46 passes the last bound and gets the
    // default 30.
    const CPlosiveConsonantPenaltyTable table;
    const struct {
        double value;
        unsigned penalty;
    } cases[] = {{0.0, 0}, {0.25, 0}, {0.2501, 10}, {0.35, 10}, {0.45, 20}, {0.46, 30}, {5.0, 30}};
    for (const auto& c : cases) EXPECT_EQ(table.LookupPenalty(c.value), c.penalty) << c.value;
}

TEST(PenaltyTable, EmptyTableGivesItsDefaultForAnyValue) {
    CPenaltyTable<double, unsigned int> table;
    table.SetDefaultPenalty(7);
    for (double v : {-1e9, 0.0, 0.5, 1e9}) EXPECT_EQ(table.LookupPenalty(v), 7u) << v;
    // Growing the table and clearing it again must not disturb the default of 7.
    table.SetNumEntries(2);
    table.SetNumEntries(0);
    EXPECT_EQ(table.GetNumEntries(), 0u);
    EXPECT_EQ(table.LookupPenalty(0.0), 7u);
}

TEST(PenaltyTable, WritesPastTheEntriesAreIgnoredAndReadsGiveZero) {
    CPlosiveConsonantPenaltyTable table;
    table.SetRange(5, 99.0);
    table.SetPenalty(5, 99);
    // Index 3 is the first one past the three entries, where an off-by-one check would let the
    // write through.
    table.SetRange(3, 99.0);
    ASSERT_EQ(table.GetNumEntries(), 3u);
    EXPECT_EQ(table.GetRange(5), 0.0);
    EXPECT_EQ(table.GetPenalty(5), 0u);
    EXPECT_EQ(table.LookupPenalty(50.0), 30u);  // no entry reaches it: still the default
    EXPECT_DOUBLE_EQ(table.GetRange(2), 0.45);
    EXPECT_EQ(table.GetPenalty(2), 20u);
}

TEST(PenaltyTable, CopiesOwnTheirEntries) {
    CPenaltyTable<double, unsigned int> a;
    a.SetNumEntries(1);
    a.SetRange(0, 1.0);
    a.SetPenalty(0, 5);
    a.SetDefaultPenalty(9);
    CPenaltyTable<double, unsigned int> b(a);
    // Written after the copy: if both tables shared their entries, b would answer 6 below instead
    // of 5.
    a.SetPenalty(0, 6);
    EXPECT_EQ(b.LookupPenalty(0.5), 5u);
    EXPECT_EQ(b.LookupPenalty(2.0), 9u);
    b = a;
    EXPECT_EQ(b.LookupPenalty(0.5), 6u);
}

TEST(PenaltyTable, FixedTablesHoldTheirEntries) {
    const CTimingPercentDiffPenaltyTable timing;
    EXPECT_EQ(timing.GetNumEntries(), 10u);
    EXPECT_EQ(timing.LookupPenalty(0.05), 0u);
    EXPECT_EQ(timing.LookupPenalty(0.2), 40u);
    EXPECT_EQ(timing.LookupPenalty(0.43), 100u);
    EXPECT_EQ(CTimingPausePenaltyTable().LookupPenalty(2u), 20u);
    EXPECT_EQ(CTimingPausePenaltyTable().LookupPenalty(3u), 30u);
    EXPECT_EQ(CTimingPausePenaltyTable2().LookupPenalty(4u), 40u);
    EXPECT_EQ(CTimingPausePenaltyTable2().LookupPenalty(5u), 50u);
    EXPECT_EQ(CIntensityPercentDiffPenaltyTable().LookupPenalty(55u), 70u);
    EXPECT_EQ(CIntensityPercentDiffPenaltyTable().LookupPenalty(81u), 100u);
    EXPECT_EQ(CPitchPercentDiffPenaltyTable().LookupPenalty(18u), 10u);
    EXPECT_EQ(CPitchPercentDiffPenaltyTable().LookupPenalty(80u), 95u);
    EXPECT_EQ(CPitchPercentDiffPenaltyTable().LookupPenalty(81u), 100u);
}

}  // namespace

namespace {

TEST(EnergyContourTables, PeaksAndTwoPeakPhonemes) {
    int peaks = 0;
    for (int t = CWaveFrame::ContourNone; t <= CWaveFrame::ContourRiseEnd; ++t)
        peaks += grading::IsEnergyPeak(static_cast<CWaveFrame::EnergyContourType>(t));
    // With the count fixed at two, the two named types below are the only peaks in the range.
    EXPECT_EQ(peaks, 2);
    EXPECT_TRUE(grading::IsEnergyPeak(CWaveFrame::ContourPeak));
    EXPECT_TRUE(grading::IsEnergyPeak(CWaveFrame::ContourRiseEnd));
    std::string twoPeak;
    // Codes are visited in ascending order, so the expected string must be sorted by character
    // code. Code 0 is left out here and checked on its own.
    for (int c = 1; c < 256; ++c)
        if (grading::IsTwoPeakPhoneme(static_cast<char>(c))) twoPeak += static_cast<char>(c);
    EXPECT_EQ(twoPeak, "AEOYeijor{");
    EXPECT_FALSE(grading::IsTwoPeakPhoneme('\0'));
}

}  // namespace
