/*
 * Gives callers the tracker with its fixed settings or with their own, and reads results back from
 * a finished track. The three tracking entry points only forward their arguments to
 * Sound_to_Pitch_any, which does the correlation and then the path. Sound_to_Pitch can also keep
 * the track as it was before the path, and Sound_to_Pitch_again turns that copy into a track for
 * another maximum without touching the samples. FindAdjustedMinMaxPitch reads place 1 of each
 * frame, so it needs a track whose path has been chosen.
 */
#include "engine/prosody/PraAutoCorrPDA.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "audio/ErrorReport.h"
#include "platform/MessageBox.h"

int Melder_error(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Cuts a message longer than 1023 characters instead of overrunning the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again.
    dLog(CErrorReport::LOG_ERROR, "%s", text);
    AfxMessageBox(CString(text), MB_OK);
    // The constant 0 lets a caller report and fail in one statement, as Sampled_shortTermAnalysis
    // does.
    return 0;
}

namespace {

// The engine's tracker: Hanning-windowed autocorrelation and its costs.
constexpr double kPeriodsPerWindow = 3.0;
// A minimum: ComputeGeometry raises it to maximum / minimum pitch when that is larger, so 50 to
// 1000 Hz gives 20.
constexpr int kCandidates = 15;
// The path finder scales the last two costs by 0.01 / time step: at 5 ms steps 0.14 counts as
// 0.28.
constexpr double kSilenceThreshold = 0.03, kVoicingThreshold = 0.45, kOctaveCost = 0.01, kOctaveJumpCost = 0.35,
                 kVoicedUnvoicedCost = 0.14;

}  // namespace

CPraPitch* CPraAutoCorrPDA::Sound_to_Pitch(const short* samples, long n, double dx, double timeStep,
                                           double minimumPitch, double maximumPitch, CPraPitch* unpathed,
                                           Refine refine) {
    return Sound_to_Pitch_any(samples, n, dx, timeStep, minimumPitch, kPeriodsPerWindow, kCandidates, kHanning,
                              kSilenceThreshold, kVoicingThreshold, kOctaveCost, kOctaveJumpCost,
                              kVoicedUnvoicedCost, maximumPitch, unpathed, refine);
}

CPraPitch* CPraAutoCorrPDA::Sound_to_Pitch_again(const CPraPitch& unpathed, long n, double dx, double timeStep,
                                                 double minimumPitch, double maximumPitch) {
    Geometry g;
    // Run again only for the derived sizes, so that they compare exactly with the stored ones.
    // With a minimum of 50 Hz, a track made for 1000 Hz holds 20 candidates and cannot serve 600
    // Hz, which needs 15.
    if (!ComputeGeometry(n, dx, timeStep, minimumPitch, kPeriodsPerWindow, kCandidates, kHanning, maximumPitch, g))
        return nullptr;
    // The frame grid, the candidate lists and the scores (against the floor) are those of
    // Sound_to_Pitch_any for the same recording; its ceiling only steers the path.
    if (unpathed.GetFloor() != minimumPitch || unpathed.GetDX() != g.timeStepSec ||
        unpathed.GetMaxNumCandidates() != g.maxnCandidates || unpathed.GetXMax() != static_cast<double>(n) * dx ||
        g.ceilingHz > unpathed.GetCeiling())
        return nullptr;
    try {
        // The path finder swaps candidates and sets the ceiling in place, so it works on a copy
        // and `unpathed` can serve again. The unique_ptr frees the copy if the path finder runs
        // out of memory.
        auto track = std::make_unique<CPraPitch>(unpathed);
        Pitch_pathFinder(track.get(), kSilenceThreshold, kVoicingThreshold, kOctaveCost, kOctaveJumpCost,
                         kVoicedUnvoicedCost, g.ceilingHz, 0);
        return track.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CPraPitch* CPraAutoCorrPDA::Sound_to_Pitch_ac(const short* samples, long n, double dx, double timeStep,
                                              double minimumPitch, double periodsPerWindow,
                                              int maxnCandidates, int accurate, double silenceThreshold,
                                              double voicingThreshold, double octaveCost,
                                              double octaveJumpCost, double voicedUnvoicedCost,
                                              double ceiling) {
    return Sound_to_Pitch_any(samples, n, dx, timeStep, minimumPitch, periodsPerWindow, maxnCandidates,
                              accurate, silenceThreshold, voicingThreshold, octaveCost, octaveJumpCost,
                              voicedUnvoicedCost, ceiling);
}

CPraPitch* CPraAutoCorrPDA::Sound_to_Pitch_cc(const short* samples, long n, double dx, double timeStep,
                                              double minimumPitch, double periodsPerWindow,
                                              int maxnCandidates, int accurate, double silenceThreshold,
                                              double voicingThreshold, double octaveCost,
                                              double octaveJumpCost, double voicedUnvoicedCost,
                                              double ceiling) {
    // Adding 2 maps accurate 0 and 1 to kCrossCorrelation and kCrossCorrelationAccurate.
    return Sound_to_Pitch_any(samples, n, dx, timeStep, minimumPitch, periodsPerWindow, maxnCandidates,
                              accurate + 2, silenceThreshold, voicingThreshold, octaveCost, octaveJumpCost,
                              voicedUnvoicedCost, ceiling);
}

int CPraAutoCorrPDA::Pitch_getMaxnCandidates(const CPraPitch& track) {
    int result = 0;
    // Frames count from 1, so the last index is included.
    for (long i = 1; i <= track.GetNumFrames(); ++i) result = std::max(result, track.GetFrame(i).nCandidates);
    return result;
}

bool CPraAutoCorrPDA::FindAdjustedMinMaxPitch(const CPraPitch& track, double& minimum, double& maximum) {
    std::vector<double> sorted;
    for (long i = 1; i <= track.GetNumFrames(); ++i) {
        const CPraPitchFrame& frame = track.GetFrame(i);
        // A frame with a single candidate holds just the unvoiced one and counts as 0.
        const double f = frame.nCandidates > 1 ? frame.GetCandidate(1).frequency : 0.0;
        if (f < 0) continue;
        if (f >= track.GetFloor() && f <= track.GetCeiling()) sorted.push_back(f);
    }
    if (sorted.empty()) {  // nothing voiced in range: the range stays as it is
        minimum = track.GetFloor();
        maximum = track.GetCeiling();
        return false;
    }
    std::sort(sorted.begin(), sorted.end());
    const size_t count = sorted.size();
    constexpr double lowerGapHz = 60.0, upperGapHz = 50.0;
    bool found = false;
    minimum = sorted[0];
    // Walks down from the quartile, so the gap nearest the middle wins and all values below it are
    // dropped. For 60, 70, 150, 160, 170, 180, 190, 200 it starts at q = 2, finds 150 - 70 = 80
    // and sets the minimum to 150. Fewer than four values skip the loop, leaving the smallest.
    for (size_t q = count / 4; q >= 1; --q) {
        if (sorted[q] - sorted[q - 1] > lowerGapHz) {
            minimum = sorted[q];
            found = true;
            break;
        }
    }
    maximum = sorted[count - 1];
    // The mirror image, walking up: the value below the first gap becomes the maximum. With eight
    // values only j = 7 is tested; with fewer than five, none.
    for (size_t j = 3 * count / 4 + 1; j <= count - 1; ++j) {
        if (sorted[j] - sorted[j - 1] > upperGapHz) {
            maximum = sorted[j - 1];
            return true;
        }
    }
    // No upper gap, so the answer rests on the lower search alone.
    return found;
}
