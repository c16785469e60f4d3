/*
 * Turns the formants of a stretch of frames into a typicality score in two ways. The English path
 * averages a capped range ratio per frame and maps the mean to a score through breakpoints that
 * depend on phoneme and length. The Japanese and Mandarin paths look up a box, take the fraction
 * of frames outside it and subtract a stepped deduction, which Mandarin also weights by phoneme
 * and length. The tables are filled in the constructors and only read afterwards; the shared range
 * database is created under a lock on first use.
 */
#include "engine/grading/FormantGrader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/analysis/Utterance.h"
#include "engine/frontend/VamloEngine.h"
#include "engine/frontend/WaveFrame.h"

namespace {

// ---- English ----

// Breakpoints x1, x2, x3 of the mean ratio, below a phoneme's frame limit and at or above it.
struct Breakpoints {
    char phoneme;
    // A stretch of exactly this many frames already uses atOrAbove.
    DWORD frameLimit;
    double below[3];
    double atOrAbove[3];
};

constexpr Breakpoints kBreakpoints[] = {
    {'3', 15, {0.0, 0.028, 0.044}, {0.003, 0.046, 0.038}},
    {'@', 12, {0.0, 0.036, 0.046}, {0.017, 0.052, 0.065}},
    {'A', 10, {0.0, 0.05, 0.077}, {0.0, 0.099, 0.131}},
    {'E', 10, {0.0, 0.008, 0.027}, {0.0, 0.018, 0.047}},
    {'I', 30, {0.0, 0.06, 0.095}, {0.02, 0.061, 0.091}},
    {'O', 10, {0.0, 0.106, 0.181}, {0.0, 0.109, 0.176}},
    {'R', 10, {0.0, 0.001, 0.002}, {0.001, 0.005, 0.024}},
    {'U', 10, {0.0, 0.01, 0.013}, {0.001, 0.008, 0.011}},
    {'V', 9, {0.0, 0.02, 0.03}, {0.007, 0.034, 0.049}},
    {'W', 15, {0.004, 0.033, 0.052}, {0.004, 0.028, 0.038}},
    {'Y', 15, {0.0, 0.018, 0.045}, {0.0, 0.027, 0.057}},
    {'c', 20, {0.005, 0.01, 0.02}, {0.005, 0.01, 0.049}},
    {'e', 11, {0.0, 0.058, 0.101}, {0.0, 0.089, 0.116}},
    {'i', 10, {0.0, 0.056, 0.115}, {0.0, 0.074, 0.205}},
    {'j', 20, {0.005, 0.01, 0.05}, {0.005, 0.1, 0.205}},
    {'l', 20, {0.005, 0.01, 0.15}, {0.055, 0.1, 0.25}},
    {'o', 10, {0.0, 0.035, 0.055}, {0.0, 0.059, 0.084}},
    {'r', 20, {0.005, 0.01, 0.19}, {0.005, 0.01, 0.165}},
    {'u', 10, {0.0, 0.037, 0.089}, {0.0, 0.051, 0.102}},
    {'w', 20, {0.005, 0.015, 0.135}, {0.09, 0.13, 0.2}},
    {'y', 15, {0.001, 0.005, 0.006}, {0.006, 0.014, 0.017}},
    {'{', 10, {0.0, 0.005, 0.02}, {0.009, 0.016, 0.047}},
};
// Used for a phoneme without a row above, such as 'm', whatever its length.
constexpr double kDefaultBreakpoints[3] = {0.001, 0.01, 0.015};
// Paired by index with the five x values in ScoreOfMeanRatio: a mean up to x1 scores 0, x2 scores
// 80, and 100 is reached at x3.
constexpr double kBreakpointScores[5] = {0, 0, 80, 100, 100};
constexpr double kLastBreakpoint = 0.5;

// The cast drops the fraction, so range checks compare whole Hz and an F3 below 1 Hz counts as 0,
// which the box check takes as no F3.
int TruncatedHz(double hz) { return static_cast<int>(hz); }

// The database's lifetime: one instance for the process, made on first use.
std::mutex g_rangeLock;
// Created, fetched and reset only while g_rangeLock is held.
std::unique_ptr<CFormantRange> g_range;

// ---- Japanese and Mandarin boxes ----

constexpr double kJPRatioA[4] = {1.0, 3.0, 2.85, 6.64};
constexpr double kJPRatioE[4] = {1.65, 5.3, 1.68, 6.0};
constexpr double kJPRatioI[4] = {3.3, 20.0, 5.57, 11.48};
constexpr double kJPRatioJ[4] = {4.0, 30.0, 4.39, 10.13};
constexpr double kJPRatioL[4] = {1.0, 7.5, 4.39, 10.13};
constexpr double kJPRatioM[4] = {1.6, 15.0, 4.39, 10.13};
constexpr double kJPRatioN[4] = {1.6, 12.5, 4.39, 10.13};
constexpr double kJPRatioNg[4] = {1.5, 12.5, 4.39, 10.13};
constexpr double kJPRatioO[4] = {1.2, 4.5, 2.96, 6.66};
constexpr double kJPRatioU[4] = {1.5, 6.5, 4.53, 9.2};
constexpr double kJPRatioW[4] = {1.0, 5.0, 4.39, 10.13};

struct JPBox {
    char phoneme;
    int f1Low, f1High, f2Low, f2High, f3Low, f3High;
    // Points to four values in the order the constructor copies them: F2/F1 low and high, then
    // F3/F1 low and high.
    const double* ratios;
};

// One box per phoneme, shared by its states 3, 4 and 5.
constexpr JPBox kJPBoxes[] = {
    {'a', 200, 1400, 800, 1900, 1400, 5000, kJPRatioA}, {'e', 200, 1000, 1300, 2700, 1700, 5000, kJPRatioE},
    {'i', 100, 650, 1700, 4000, 2000, 5000, kJPRatioI}, {'j', 100, 600, 1600, 3500, 1500, 5000, kJPRatioJ},
    {'r', 200, 1000, 600, 2000, 1500, 5000, kJPRatioL}, {'m', 100, 750, 700, 3000, 1500, 5000, kJPRatioM},
    {'n', 100, 750, 500, 3000, 1500, 5000, kJPRatioN},  {'N', 100, 750, 600, 3000, 1500, 5000, kJPRatioNg},
    {'M', 100, 750, 600, 3000, 1500, 5000, kJPRatioNg}, {'o', 100, 900, 500, 2000, 1500, 3400, kJPRatioO},
    {'u', 200, 725, 850, 2400, 2000, 3215, kJPRatioU},  {'w', 100, 800, 400, 1700, 1500, 5000, kJPRatioW},
};
constexpr int kJPFirstState = 3;
constexpr int kJPStatesPerPhoneme = 3;
// Twelve boxes with three states each make 36 rows, which fit the 40 available. The base class
// appends without checking its capacity, so this assertion is what stops a longer table from
// writing past the array.
static_assert(std::size(kJPBoxes) * kJPStatesPerPhoneme <= CFormantGraderJP::kMaxRows,
              "Japanese formant boxes exceed the grader's capacity");

// Mandarin boxes, counted from speech (tools/grading/make-formant-tables.sh). A key without a box
// scores 100.
constexpr CFormantBox kTWBoxes[] = {
#include "engine/grading/FormantBoxesTW.inc"
};
static_assert(std::size(kTWBoxes) <= CFormantGraderTW::kMaxRows,
              "Mandarin formant boxes exceed the grader's capacity");

}  // namespace

// ---- CFormantGrader ----

CFormantGrader::CFormantGrader() {
    // These rows serve FindRange. GetPenalty does not read them, since it takes its ratios from
    // the shared database, so changing a bound here leaves that score as it is.
    SetFormantRange('3', 275, 1400, 1000, 2000, 1550, 3303, 1.8, 5.83, 2.5, 6.75);
    SetFormantRange('@', 100, 1400, 700, 3200, 1500, 4500, 1.6, 7.5, 3.49, 8.95);
    SetFormantRange('{', 425, 1400, 1100, 2800, 2000, 5000, 1.5, 4.6, 2.96, 6.66);
    SetFormantRange('A', 200, 1400, 800, 1900, 1400, 5000, 1.0, 3.0, 2.85, 6.64);
    SetFormantRange('e', 150, 800, 1500, 3000, 1500, 5000, 2.5, 11.0, 2.96, 6.66);
    SetFormantRange('E', 200, 1000, 1300, 2700, 1700, 5000, 1.65, 5.3, 1.68, 6.0);
    SetFormantRange('i', 100, 650, 1700, 4000, 2000, 5000, 3.3, 20.0, 5.57, 11.48);
    SetFormantRange('I', 200, 700, 1400, 5000, 1500, 5000, 2.5, 10.0, 4.39, 10.13);
    SetFormantRange('j', 100, 600, 1600, 3500, 1500, 5000, 4.0, 30.0, 4.39, 10.13);
    SetFormantRange('l', 200, 1000, 600, 2000, 1500, 5000, 1.0, 7.5, 4.39, 10.13);
    SetFormantRange('m', 100, 750, 700, 3000, 1500, 5000, 1.6, 15.0, 4.39, 10.13);
    SetFormantRange('n', 100, 750, 500, 3000, 1500, 5000, 1.6, 12.5, 4.39, 10.13);
    SetFormantRange('N', 100, 750, 600, 3000, 1500, 5000, 1.5, 12.5, 4.39, 10.13);
    SetFormantRange('o', 100, 900, 500, 2000, 1500, 3400, 1.2, 4.5, 2.96, 6.66);
    SetFormantRange('O', 200, 950, 500, 1500, 1700, 3666, 1.0, 2.8, 3.61, 7.5);
    SetFormantRange('r', 100, 900, 800, 2500, 1500, 5000, 1.5, 8.0, 4.39, 10.13);
    SetFormantRange('R', 200, 800, 900, 2100, 1000, 3500, 1.8, 5.5, 2.7, 6.67);
    SetFormantRange('u', 100, 700, 500, 2600, 2142, 3248, 1.2, 9.5, 5.09, 10.24);
    SetFormantRange('U', 200, 725, 850, 2400, 2000, 3215, 1.5, 6.5, 4.53, 9.2);
    SetFormantRange('V', 150, 1000, 800, 2100, 1450, 3360, 1.5, 4.0, 3.15, 7.08);
    SetFormantRange('w', 100, 800, 400, 1700, 1500, 5000, 1.0, 5.0, 4.39, 10.13);
    SetFormantRange('W', 250, 1150, 700, 2500, 1400, 5000, 1.1, 3.5, 2.96, 6.66);
    SetFormantRange('y', 300, 800, 600, 2800, 1500, 5000, 1.3, 7.0, 2.96, 6.66);
    SetFormantRange('Y', 150, 1250, 900, 3000, 1300, 5000, 1.1, 6.75, 2.96, 6.66);
    SetFormantRange('x', 100, 600, 500, 3000, 1800, 3700, 1.4, 7.63, 5.09, 10.24);
}

void CFormantGrader::SetFormantRange(char phoneme, int f1Low, int f1High, int f2Low, int f2High, int f3Low,
                                     int f3High, double f2f1Low, double f2f1High, double f3f1Low,
                                     double f3f1High) {
    // A row beyond kMaxRanges is dropped without notice, so adding many phonemes means raising
    // that constant as well.
    if (m_nRanges >= kMaxRanges) return;
    m_Ranges[m_nRanges++] = {phoneme, f1Low,   f1High,   f2Low,   f2High,  f3Low,
                             f3High,  f2f1Low, f2f1High, f3f1Low, f3f1High};
}

// The first match wins, so a second row for the same phoneme would never be found. The pointer
// refers into this grader and is valid only as long as the grader is.
const CFormantGrader::Range* CFormantGrader::FindRange(char phoneme) const {
    for (int i = 0; i < m_nRanges; ++i)
        if (m_Ranges[i].phoneme == phoneme) return &m_Ranges[i];
    return nullptr;
}

// The lock covers the creation and the fetch of the pointer, not the use of the returned
// reference. Callers go on reading the database after the lock is released.
CFormantRange& CFormantGrader::GetFormantRange() {
    std::lock_guard<std::mutex> guard(g_rangeLock);
    if (!g_range) g_range = std::make_unique<CFormantRange>();
    return *g_range;
}

// Destroys the object behind every reference handed out earlier, so no grading may be running when
// this is called.
void CFormantGrader::ReleaseFormantRange() {
    std::lock_guard<std::mutex> guard(g_rangeLock);
    g_range.reset();
}

// For 'A' with 8 frames the lower triple 0, 0.05, 0.077 applies, and a mean of 0.025 lies halfway
// between x1 (score 0) and x2 (score 80). With 10 frames x2 is 0.099, so the same mean lies only a
// quarter of the way and scores less.
int CFormantGrader::ScoreOfMeanRatio(char phoneme, double mean, DWORD frameCount) {
    const double* triple = kDefaultBreakpoints;
    for (const Breakpoints& b : kBreakpoints)
        if (b.phoneme == phoneme) {
            triple = frameCount < b.frameLimit ? b.below : b.atOrAbove;
            break;
        }
    const double x[5] = {0.0, triple[0], triple[1], triple[2], kLastBreakpoint};
    for (int i = 0; i < 5; ++i) {
        // Skipping equal values too guarantees x[i - 1] <= mean < x[i], so the interval always has
        // a width. This matters because many rows have x1 = 0, the same as x[0].
        if (x[i] <= mean) continue;
        if (i == 0) return 0;
        return static_cast<int>(
            CVamloEngine::Interpolate(x[i - 1], kBreakpointScores[i - 1], x[i], kBreakpointScores[i], mean));
    }
    // Reached when the mean is at or above every breakpoint, so 0.5 and more is fully typical.
    return 100;
}

double CFormantGrader::GetPenalty(const CUtterance& utterance, char phoneme, DWORD first, DWORD end) const {
    return GetPenalty(utterance.GetWaveFrameArray(), utterance.GetNumFrames(), phoneme, first, end);
}

double CFormantGrader::GetPenalty(const CWaveFrame* frames, DWORD frameCount, char phoneme, DWORD first,
                                  DWORD end) const {
    // Null frames are treated as an utterance of length 0, which gives the score for an empty
    // stretch.
    end = std::min(end, frames ? frameCount : 0);
    if (first >= end) return 0.0;
    const CFormantRange& range = GetFormantRange();
    const std::string name(1, phoneme);
    double sum = 0.0;
    for (DWORD f = first; f < end; ++f) {
        const CWaveFrame& frame = frames[f];
        // The cap keeps one very typical frame from hiding untypical ones: ratios of 3, 0, 0 and 0
        // average 0.25, not 0.75.
        sum += std::min(1.0, range.GetRangeRatio(name, TruncatedHz(frame.GetF1()), TruncatedHz(frame.GetF2()),
                                                 TruncatedHz(frame.GetF3())));
    }
    return ScoreOfMeanRatio(phoneme, sum / (end - first), end - first);
}

// ---- boxes ----

double FractionOutsideBox(const CFormantBox& box, const CWaveFrame* frames, DWORD frameCount, DWORD first,
                          DWORD end, DWORD& stretchFrames) {
    end = std::min(end, frames ? frameCount : 0);
    // Set before the early return, so the caller gets a valid count, 0, for an empty range as
    // well.
    stretchFrames = first < end ? end - first : 0;
    if (first >= end) return -1.0;
    DWORD outside = 0;
    for (DWORD f = first; f < end; ++f) {
        const int f1 = TruncatedHz(frames[f].GetF1());
        const int f2 = TruncatedHz(frames[f].GetF2());
        const int f3 = TruncatedHz(frames[f].GetF3());
        // A frame without F3 is not held against the speaker, yet it stays in the divisor. With 10
        // frames, 4 of them without F3 and 3 outside, the result is 0.3 and not 0.5. Box bounds
        // themselves count as inside.
        if (f3 == 0) continue;
        if (f1 < box.f1Low || f1 > box.f1High || f2 < box.f2Low || f2 > box.f2High || f3 < box.f3Low ||
            f3 > box.f3High)
            ++outside;
    }
    return static_cast<double>(outside) / stretchFrames;
}

namespace {

// The deduction for a fraction q of frames outside: the last band that q passes.
double BandDeduction(double q, const double (&scale)[4]) {
    // The deductions replace each other and do not add up, and a band must be exceeded: exactly
    // 0.3 costs nothing. With the Japanese scale q = 0.6 passes 0.3 and 0.5 and costs 10, so the
    // score is 90.
    double deduction = 0.0;
    const double bands[4] = {0.3, 0.5, 0.8, 0.9};
    for (int i = 0; i < 4; ++i)
        if (q > bands[i]) deduction = scale[i];
    return deduction;
}

// The score of a box check: 100 without a box (both sides of a comparison agree), 0 for an empty
// stretch, else 100 less the deduction for the fraction outside and the stretch's frame count.
template <class Deduction>
double BoxScore(const CFormantBox* box, const CWaveFrame* frames, DWORD frameCount, DWORD first, DWORD end,
                Deduction deduction) {
    // Tested before the stretch, so a key without a box scores 100 even when there are no frames.
    if (!box) return 100.0;
    DWORD stretchFrames = 0;
    const double q = FractionOutsideBox(*box, frames, frameCount, first, end, stretchFrames);
    if (q < 0.0) return 0.0;
    return 100.0 - deduction(q, stretchFrames);
}

}  // namespace

template <int N>
double CFormantBoxGrader<N>::GetPenalty(const CUtterance& utterance, char phoneme, int state, DWORD first,
                                        DWORD end, bool enoughPhonemes) const {
    // Calls the virtual overload, so the derived grader's own deductions apply.
    return GetPenalty(utterance.GetWaveFrameArray(), utterance.GetNumFrames(), phoneme, state, first, end,
                      enoughPhonemes);
}
// The member template is defined in this source file, so each size in use must be instantiated
// here. A grader with another capacity needs its own line, or linking fails.
template class CFormantBoxGrader<CFormantGraderJP::kMaxRows>;
template class CFormantBoxGrader<CFormantGraderTW::kMaxRows>;

CFormantGraderJP::CFormantGraderJP() {
    // Each box is stored three times, for states 3, 4 and 5, and always with the enough-phonemes
    // flag true. A lookup with the flag false therefore finds no box and scores 100.
    for (const JPBox& b : kJPBoxes)
        for (int s = 0; s < kJPStatesPerPhoneme; ++s)
            SetFormantRange({b.phoneme, kJPFirstState + s, b.f1Low, b.f1High, b.f2Low, b.f2High, b.f3Low,
                             b.f3High, b.ratios[0], b.ratios[1], b.ratios[2], b.ratios[3], true});
}

double CFormantGraderJP::GetPenalty(const CWaveFrame* frames, DWORD frameCount, char phoneme, int state,
                                    DWORD first, DWORD end, bool enoughPhonemes) const {
    return BoxScore(FindBox(phoneme, state, enoughPhonemes), frames, frameCount, first, end,
                    [](double q, DWORD) {
                        // The largest deduction is 50, so a stretch that has frames never scores
                        // below 50.
                        static constexpr double kDeductions[4] = {2.5, 10.0, 25.0, 50.0};
                        return BandDeduction(q, kDeductions);
                    });
}

CFormantGraderTW::CFormantGraderTW() {
    for (const CFormantBox& b : kTWBoxes) SetFormantRange(b);
}

double CFormantGraderTW::DeductionWeight(char phoneme, DWORD stretchFrames, bool enoughPhonemes) {
    double w = 1.0;
    // One or two frames are weak evidence, so their deduction shrinks, and more strongly when
    // there are enough phonemes to judge by.
    if (stretchFrames <= 2) w = enoughPhonemes ? 0.2 : 0.5;
    // The test for 0 is needed because strchr also finds the terminating null. The two lists
    // overlap, and then both factors apply: 'F' over 2 frames with enough phonemes gets 0.2 * 0.5
    // * 0.8 = 0.08.
    if (phoneme != 0 && std::strchr("[PHyVQ)XI<FOsLoMG}", phoneme)) w *= enoughPhonemes ? 0.5 : 0.8;
    if (phoneme != 0 && std::strchr("ofeazSA(CwyZWVNU{cFsL", phoneme)) w *= enoughPhonemes ? 0.8 : 0.9;
    return w;
}

double CFormantGraderTW::GetPenalty(const CWaveFrame* frames, DWORD frameCount, char phoneme, int state,
                                    DWORD first, DWORD end, bool enoughPhonemes) const {
    return BoxScore(FindBox(phoneme, state, enoughPhonemes), frames, frameCount, first, end,
                    [&](double q, DWORD stretchFrames) {
                        const double w = DeductionWeight(phoneme, stretchFrames, enoughPhonemes);
                        // The weight never exceeds 1, so the score cannot drop below 0. With q =
                        // 0.95 a weight of 1 deducts 100 and leaves 0, while a weight of 0.08
                        // deducts 8 and leaves 92.
                        const double deductions[4] = {5.0 * w, 20.0 * w, 50.0 * w, 100.0 * w};
                        return BandDeduction(q, deductions);
                    });
}
