// The super-resolution pitch tracker (SRPD): per frame, the normalised
// cross-correlation of the stretch before the analysis point with the stretch
// after it at every lag between the shortest and the longest period, first on
// every decimation-th sample and then at full rate near the best lags; the
// best lag is refined by a fraction and accepted as voiced when its
// correlation passes an adaptive threshold.
//
// The caller owns the track and the parameters (the derived lags and the
// rounded pitch range are written back into them). Each call keeps its own
// reader state; calls on different tracks may run at the same time.
// Failures: SrpdTrackPitch returns -1 (and leaves the track alone) for a
// pitch range or sample rate that gives no valid lag range.
#pragma once

#include <vector>

#include "platform/Types.h"

struct CSrpdParameters {
    int sampleRateHz = 20000;
    double shiftMs = 2.5;
    double windowMs = 10.0;
    double minPitchHz = 40.0;    // becomes rate / Lmax
    double maxPitchHz = 400.0;   // becomes rate / Lmin
    int decimation = 2;          // step of the coarse search, samples
    double Tmin = 0.75;          // lowest correlation threshold
    double TmaxRatio = 0.85;     // threshold as a share of the previous frame's largest correlation
    double Thigh = 0.88;         // threshold after an unvoiced or silent frame
    double Tdh = 0.77;           // double check: a divisor of the chosen lag correlating above this wins
    int silenceThreshold = 240;  // sample units
    bool textOutput = false;     // writes "time pitch" per frame to the process log
    bool peakTracking = true;

    // Derived by SrpdTrackPitch: the longest and shortest lag, samples.
    int Lmax = 0, Lmin = 0;
};

class CSrpdPitchTrack {
public:
    CSrpdPitchTrack() = default;
    CSrpdPitchTrack(const CSrpdPitchTrack&) = default;
    CSrpdPitchTrack& operator=(const CSrpdPitchTrack&) = default;
    virtual ~CSrpdPitchTrack() = default;

    void Clear();
    // n frames, all 0 and unvoiced.
    void Resize(int n);
    int GetFrameCount() const { return m_frameCount; }
    double GetPitch(int i) const { return m_pitch[static_cast<size_t>(i)]; }
    bool IsVoiced(int i) const { return m_voiced[static_cast<size_t>(i)] != 0; }
    // Both are ignored for i outside 0 .. frames - 1.
    void SetPitch(int i, double hz);
    void SetVoiced(int i, bool voiced);
    int GetShiftSamples() const { return m_shiftSamples; }
    void SetShiftSamples(int samples) { m_shiftSamples = samples; }

private:
    int m_frameCount = 0;
    std::vector<double> m_pitch;  // Hz, 0 when unvoiced or silent
    std::vector<BYTE> m_voiced;
    int m_shiftSamples = 0;
};

// The number of frames of sampleCount samples with the given shift and window (samples): 0 when
// the samples do not fill one window.
long SrpdFrameCount(long sampleCount, int windowSamples, int shiftSamples);

// Tracks the pitch of sampleCount samples at rateHz into track (sized to the frame count first
// when allocate is set). Returns the number of frames analysed, or -1 when the parameters are
// refused: a lowest pitch at or below 0, a decimation below 1, or a highest pitch that makes the
// shortest lag 0 or not below the longest.
long SrpdTrackPitch(long sampleCount, const short* samples, int rateHz, CSrpdPitchTrack& track,
                    CSrpdParameters& parameters, bool allocate);
