// The autocorrelation pitch tracker: turns 16-bit samples into a CPraPitch
// track with up to maxnCandidates candidates per frame (sinc-interpolated
// correlation peaks), then a Viterbi path finder puts each frame's best
// candidate first.
//
// Ownership: the track returned by Sound_to_Pitch and its siblings is new and
// belongs to the caller (delete it); null means failure.
// Threads: the analyser holds no data; every call allocates its own work
// arrays. The FFT tables it uses are the engine's process-wide ones, so calls
// run one at a time behind the engine lock, as every analysis does.
// Failures: a recording too short for the window ("For this Sound, the
// parameter 'minimum pitch'\nmay not be less than %.8g Hz."), a window too
// short ("Analysis window too short.") and a recording shorter than the
// window ("Wav duration %f shorter than window length %f.") go through
// Melder_error (logged at level 1 and shown in a non-blocking message box)
// and give null. A failed allocation gives null. A silent recording is no
// error: every frame is unvoiced.
#pragma once

#include <cstdint>

#include "engine/prosody/PraPitch.h"

// Formats the message with printf rules, logs it at level 1 and shows it in a
// message box with an OK button. Returns 0.
int Melder_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The sum, the smallest and the largest of samples[0..n), n >= 1: the recording's mean and
// its largest distance from it. Whole numbers, so the same in whatever order they are taken.
struct SampleSummary {
    std::int64_t total;
    short lowest, highest;
};
SampleSummary SummariseSamples(const short* samples, long n);

class CPraAutoCorrPDA {
public:
    // How the core correlates a frame.
    enum Method : int { kHanning = 0, kGaussian = 1, kCrossCorrelation = 2, kCrossCorrelationAccurate = 3 };
    // Which candidates are refined. The path takes a candidate above the ceiling as unvoiced whatever
    // its exact frequency and strength, and never chooses it over the unvoiced candidate at place 1,
    // so for a caller that reads only the path (place 1 after it is chosen) those candidates may keep
    // their first estimate: the same path, the same place 1 in every frame, to the bit. Likewise a
    // frame too quiet for the path ever to choose a voiced candidate keeps only its unvoiced one.
    enum class Refine : int { kEvery = 0, kBelowCeiling = 1 };
    CPraAutoCorrPDA() = default;
    CPraAutoCorrPDA(const CPraAutoCorrPDA&) = default;
    CPraAutoCorrPDA& operator=(const CPraAutoCorrPDA&) = default;
    virtual ~CPraAutoCorrPDA() = default;

    // The tracker as the engine runs it: Hanning-windowed autocorrelation, 3 periods per window,
    // 15 candidates, silence 0.03, voicing 0.45, octave cost 0.01, octave-jump cost 0.35,
    // voiced/unvoiced cost 0.14, ceiling = maximumPitch. n samples, dx = 1 / sample rate
    // (seconds), timeStep in seconds (<= 0: automatic, periods / minimumPitch / 4).
    // `unpathed` (when not null) receives the track as it was before the path through it was chosen,
    // for Sound_to_Pitch_again.
    CPraPitch* Sound_to_Pitch(const short* samples, long n, double dx, double timeStep, double minimumPitch,
                              double maximumPitch, CPraPitch* unpathed = nullptr, Refine refine = Refine::kEvery);
    // What Sound_to_Pitch gives for the same recording of n samples with these arguments, made from
    // the `unpathed` track an earlier Sound_to_Pitch of it kept: a frame's candidates depend on the
    // minimum pitch and the time step, and on the maximum only through the number of candidates,
    // so only the path is chosen again. Null when `unpathed` cannot serve (it was tracked with
    // another minimum, time step or number of candidates, or with a lower maximum: its candidates
    // above that one may be unrefined), or when memory runs out.
    static CPraPitch* Sound_to_Pitch_again(const CPraPitch& unpathed, long n, double dx, double timeStep,
                                           double minimumPitch, double maximumPitch);
    // Autocorrelation with accurate = 0 (Hanning window) or 1 (Gaussian window).
    CPraPitch* Sound_to_Pitch_ac(const short* samples, long n, double dx, double timeStep,
                                 double minimumPitch, double periodsPerWindow, int maxnCandidates,
                                 int accurate, double silenceThreshold, double voicingThreshold,
                                 double octaveCost, double octaveJumpCost, double voicedUnvoicedCost,
                                 double ceiling);
    // Cross-correlation with accurate = 0 (normal) or 1 (accurate).
    CPraPitch* Sound_to_Pitch_cc(const short* samples, long n, double dx, double timeStep,
                                 double minimumPitch, double periodsPerWindow, int maxnCandidates,
                                 int accurate, double silenceThreshold, double voicingThreshold,
                                 double octaveCost, double octaveJumpCost, double voicedUnvoicedCost,
                                 double ceiling);

    // The range of the track's voiced values inside [floor, ceiling] with outliers cut at a gap:
    // 60 Hz in the lowest quarter, 50 Hz in the highest. True when a gap was found on either side.
    // With no voiced value in range: false, minimum = floor, maximum = ceiling.
    static bool FindAdjustedMinMaxPitch(const CPraPitch& track, double& minimum, double& maximum);

protected:
    // The sizes one analysis works with, all in samples unless named otherwise.
    struct Geometry {
        int maxnCandidates = 0;
        double timeStepSec = 0.0;
        double periodsPerWindow = 0.0;  // doubled for the Gaussian window
        int refinement = 3;             // refinement code of the candidates' peaks
        double interpolationDepth = 0.0;
        double ceilingHz = 0.0;  // at most the Nyquist frequency
        double windowSec = 0.0;  // dt_window
        long nsampPeriod = 0, halfnsampPeriod = 0;
        long nsampWindow = 0, halfnsampWindow = 0;
        long maximumLag = 0;
        long nsampFFT = 0;    // methods 0-1
        long brentIxmax = 0;  // largest lag the correlation is kept for
    };
    // Fills the geometry of a recording of n samples; false (after Melder_error) when the
    // recording or the window is too short.
    static bool ComputeGeometry(long n, double dx, double timeStep, double minimumPitch,
                                double periodsPerWindow, int maxnCandidates, int method, double ceiling,
                                Geometry& g);
    // The core; method 0 Hanning, 1 Gaussian, 2 cross-correlation, 3 accurate cross-correlation.
    CPraPitch* Sound_to_Pitch_any(const short* samples, long n, double dx, double timeStep,
                                  double minimumPitch, double periodsPerWindow, int maxnCandidates,
                                  int method, double silenceThreshold, double voicingThreshold,
                                  double octaveCost, double octaveJumpCost, double voicedUnvoicedCost,
                                  double ceiling, CPraPitch* unpathed = nullptr, Refine refine = Refine::kEvery);
    // The frame grid that fits windows of windowDuration symmetrically into nx samples of dx
    // seconds starting at x1. Returns 1, or 0 (after Melder_error) when the recording is shorter
    // than the window.
    static int Sampled_shortTermAnalysis(double dx, long nx, double x1, double windowDuration,
                                         double timeStep, long* numberOfFrames, double* firstTime);
    // Viterbi over the candidates: moves the best path's candidate of every frame to place 1.
    static void Pitch_pathFinder(CPraPitch* track, double silenceThreshold, double voicingThreshold,
                                 double octaveCost, double octaveJumpCost, double voicedUnvoicedCost,
                                 double ceiling, int pullFormants);
    // The largest nCandidates over frames 1..nx; 0 for an empty track.
    static int Pitch_getMaxnCandidates(const CPraPitch& track);
};
