// A pitch track: a regularly sampled series of frames, each with a short list
// of pitch candidates (frequency in Hz and correlation strength), the unvoiced
// candidate (frequency 0) always among them. After the path finder of
// CPraAutoCorrPDA has run, candidate 1 of every frame is the track's value for
// that frame (0 = unvoiced).
//
// Sequences are 1-based: frames 1..nx, candidates 1..nCandidates. Element 0 of
// both arrays exists and is never used. Frame i lies at x1 + (i - 1) dx seconds.
//
// The classes are plain values (copyable); a track is owned by whoever created
// it (Sound_to_Pitch hands it to the caller, who deletes it). No locks: one
// thread uses a track at a time.
#pragma once

#include <fstream>
#include <vector>

#include "platform/CString.h"

class CPraPitchCandidate {
public:
    CPraPitchCandidate() = default;
    CPraPitchCandidate(double frequencyHz, double strengthValue)
        : frequency(frequencyHz), strength(strengthValue) {}
    CPraPitchCandidate(const CPraPitchCandidate&) = default;
    CPraPitchCandidate& operator=(const CPraPitchCandidate&) = default;
    virtual ~CPraPitchCandidate() = default;

    double frequency = 0.0;  // Hz; 0 means unvoiced
    double strength = 0.0;   // correlation strength, 0 to 1
};

class CPraPitchFrame {
public:
    CPraPitchFrame() = default;
    CPraPitchFrame(const CPraPitchFrame&) = default;
    CPraPitchFrame& operator=(const CPraPitchFrame&) = default;
    virtual ~CPraPitchFrame() = default;

    // Candidate array of n + 1 elements (all (0, 0)), nCandidates = n. Returns 1.
    int Pitch_Frame_init(int n);
    // Candidate array of n + 1 elements; nCandidates is left alone.
    void AllocCandidates(int n);

    // Candidate i (1..capacity), unchecked.
    CPraPitchCandidate& GetCandidate(int i) { return candidates[static_cast<size_t>(i)]; }
    const CPraPitchCandidate& GetCandidate(int i) const { return candidates[static_cast<size_t>(i)]; }
    // Frequency of candidate 1 when there are at least two candidates, else 0.
    double GetFirstCandidateFrequency() const;
    double GetIntensity() const { return intensity; }
    void SetIntensity(double value) { intensity = value; }
    // The capacity of the candidate list (array size - 1).
    int GetCapacity() const { return candidates.empty() ? 0 : static_cast<int>(candidates.size()) - 1; }

    int nCandidates = 0;                         // valid candidates (1 = only the unvoiced one)
    double intensity = 0.0;                      // local peak / global peak of the recording, at most 1
    std::vector<CPraPitchCandidate> candidates;  // 1..nCandidates valid; [0] unused
};

class CPraPitch {
public:
    CPraPitch() = default;
    CPraPitch(const CPraPitch&) = default;
    CPraPitch& operator=(const CPraPitch&) = default;
    virtual ~CPraPitch() = default;

    // Stores the fields and gives every frame 1..nt one candidate (the unvoiced one) in an
    // array of two with room for maxnCandidates + 1. Returns 1.
    int Pitch_create(double xmin, double xmax, long nt, double dt, double t1, double ceiling,
                     int maxnCandidates);
    // Frame array of n + 1 default frames.
    void AllocFrames(long n);

    double GetXMin() const { return m_xmin; }
    double GetXMax() const { return m_xmax; }
    double GetDX() const { return m_dx; }
    double GetX1() const { return m_x1; }
    long GetNumFrames() const { return m_nx; }
    double GetCeiling() const { return m_ceiling; }
    double GetFloor() const { return m_floor; }
    int GetMaxNumCandidates() const { return m_maxnCandidates; }
    // Frame i (1..nx), unchecked.
    CPraPitchFrame& GetFrame(long i) { return m_frames[static_cast<size_t>(i)]; }
    const CPraPitchFrame& GetFrame(long i) const { return m_frames[static_cast<size_t>(i)]; }

    void SetCeiling(double ceilingHz) { m_ceiling = ceilingHz; }
    // Stores only values >= 0.
    void SetFloor(double floorHz) {
        if (floorHz >= 0) m_floor = floorHz;
    }

    // True when f < 0, f < floor or f > ceiling (so 0 is out of range whenever the floor is positive).
    bool PitchOutOfRange(double f) const { return f < 0 || f < m_floor || f > m_ceiling; }
    // floor((t - x1) / dx) + 1: the frame at or before time t (seconds).
    long SecondToLowIndex(double t) const;

    // Writes the track as a PitchTier text file: one point per frame, the frequency of candidate 1
    // (0 when out of range). Returns 0.
    int WriteToPitchTier(std::fstream& out) const;
    // The same into a file (Windows-style paths are mapped); -1 when it cannot be opened.
    int WriteToPitchTier(const CString& path) const;

private:
    double m_xmin = 0.0;  // seconds
    double m_xmax = 1.0;  // seconds
    double m_dx = 1.0;    // seconds between frames
    double m_x1 = 0.0;    // seconds, time of frame 1
    long m_nx = 0;
    double m_ceiling = 0.0;  // Hz
    double m_floor = 0.0;    // Hz
    int m_maxnCandidates = 0;
    std::vector<CPraPitchFrame> m_frames;  // 1..nx valid; [0] unused
};

// Frame index from time, floor((t - x1) / dx) + 1, and time from frame index, x1 + (i - 1) dx.
long Sampled_xToLowIndex(const CPraPitch& track, double t);
double Sampled_indexToX(const CPraPitch& track, long i);
