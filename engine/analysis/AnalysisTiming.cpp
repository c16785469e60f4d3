// Process-wide timing statistics of the analyses (milliseconds from the tick count), guarded by
// the engine lock like every analysis.
#include "engine/analysis/Utterance.h"

namespace {

// The two counters are the divisors for two separate index ranges of the sums: analyses for the AU
// entries, alignments for the VI entries.
struct Timing {
    DWORD analyses = 0;
    DWORD alignments = 0;
    double sumsMs[CUtterance::NumBreakdowns] = {};
};

Timing g_timing;

double Average(int index, DWORD count) {
    if (index < 0 || index >= CUtterance::NumBreakdowns || count == 0) return 0.0;
    // Turns a millisecond sum into mean seconds: 3000 ms over 2 analyses gives 1.5.
    return g_timing.sumsMs[index] / (count * 1000.0);
}

}  // namespace

void CUtterance::AddBreakdownTime(int index, DWORD ms) {
    if (index >= 0 && index < NumBreakdowns) g_timing.sumsMs[index] += ms;
}

void CUtterance::AddAnalyzeUtteranceTime(const DWORD ticks[6], int count) {
    // The ticks are boundaries, so count ticks give count - 1 intervals. The unsigned subtraction
    // stays right when the tick count wraps once.
    for (int i = 0; i + 1 < count && i < GetAUNumBreakdowns(); ++i) AddBreakdownTime(AU_DictionaryLookup + i, ticks[i + 1] - ticks[i]);
    ++g_timing.analyses;
}

void CUtterance::AddAssignPhonemeTime(const DWORD ticks[8], int count) {
    // Stops one entry short of the VI total, so the entry after the filled ones gets no time from
    // here.
    for (int i = 0; i + 1 < count && i < GetVINumBreakdowns() - 1; ++i) AddBreakdownTime(VI_Init + i, ticks[i + 1] - ticks[i]);
    ++g_timing.alignments;
}

double CUtterance::GetAnalyzeUtteranceAvgTime() {
    double seconds = 0.0;
    // The parts share one divisor, so their means add up to the mean of the whole.
    for (int i = 0; i < GetAUNumBreakdowns(); ++i) seconds += GetAUBreakdownTime(AU_DictionaryLookup + i);
    return seconds;
}

double CUtterance::GetAUBreakdownTime(int index) {
    return index >= AU_DictionaryLookup && index <= AU_PerceptedPitch ? Average(index, g_timing.analyses) : 0.0;
}

double CUtterance::GetVIBreakdownTime(int index) {
    return index >= VI_Init && index < NumBreakdowns ? Average(index, g_timing.alignments) : 0.0;
}

double CUtterance::GetBreakdownTime(int index, DWORD count) { return Average(index, count); }

DWORD CUtterance::GetAnalyzeUtteranceCount() { return g_timing.analyses; }
DWORD CUtterance::GetAssignPhonemeCount() { return g_timing.alignments; }

// Sums and counters are cleared together; otherwise the averages would mix old and new runs.
void CUtterance::ResetAnalyzeUtteranceTimingCount() { g_timing = Timing(); }
