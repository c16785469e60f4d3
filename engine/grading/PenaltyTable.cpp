/*
 * Fills the six fixed penalty tables with ascending bounds and a default for values above the last
 * bound. Lookup takes the first bound that fits, so the rows must stay in ascending order.
 */
#include "engine/grading/PenaltyTable.h"

template class CPenaltyTable<double, unsigned int>;
template class CPenaltyTable<unsigned int, unsigned int>;

CPlosiveConsonantPenaltyTable::CPlosiveConsonantPenaltyTable() {
    // A measure of 0.30 gives 10, and 0.50 passes every bound and gives 30.
    Fill({{0.25, 0}, {0.35, 10}, {0.45, 20}}, 30);
}

CTimingPercentDiffPenaltyTable::CTimingPercentDiffPenaltyTable() {
    // Bounds are inclusive fractions: 0.12 falls under 0.14 and costs 20.
    Fill({{0.05, 0},
          {0.10, 10},
          {0.14, 20},
          {0.18, 30},
          {0.22, 40},
          {0.26, 50},
          {0.30, 60},
          {0.34, 70},
          {0.38, 80},
          {0.42, 90}},
         100);
}

CTimingPausePenaltyTable::CTimingPausePenaltyTable() {
    Fill({{0, 0}, {1, 10}, {2, 20}}, 30);
}

CTimingPausePenaltyTable2::CTimingPausePenaltyTable2() {
    // Five or more pauses cost 50.
    Fill({{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}}, 50);
}

CIntensityPercentDiffPenaltyTable::CIntensityPercentDiffPenaltyTable() {
    // A difference of 17 costs 12, and 81 costs 100.
    Fill({{10, 0},
          {15, 5},
          {20, 12},
          {25, 19},
          {30, 26},
          {35, 33},
          {40, 40},
          {45, 50},
          {50, 60},
          {60, 70},
          {70, 80},
          {80, 90}},
         100);
}

CPitchPercentDiffPenaltyTable::CPitchPercentDiffPenaltyTable() {
    Fill({{10, 0},
          {17, 5},
          {24, 10},
          {30, 15},
          {36, 20},
          {42, 25},
          {48, 35},
          {55, 45},
          {60, 55},
          {65, 65},
          {70, 75},
          {75, 85},
          {80, 95}},
         100);
}
