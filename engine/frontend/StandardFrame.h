// The system's standard analysis frame: every recording is captured, kept, uploaded and analysed
// at this rate and width, and cut into frames of this window and step. Every acoustic-model
// database starts with this definition (CPhonemeDB), and the program's recorders, the live
// aligner, the movie bridge and the tools take their numbers from here. A database may carry
// another definition in its file; code that has a database at hand reads the database's.
#pragma once

#include "engine/frontend/WaveFrame.h"
#include "platform/Types.h"

// Samples a second of every recording the system captures, keeps and analyses.
inline constexpr DWORD kStandardRateHz = 22050;
// Bits of one (mono) sample.
inline constexpr DWORD kStandardBitsPerSample = 16;
// One analysis frame's window, in samples (about 25 ms).
inline constexpr DWORD kStandardFrameSamples = 551;
// The step from one frame to the next, in samples (10 ms).
inline constexpr DWORD kStandardFrameShiftSamples = 220;

// A frame definition holding the four values above.
inline CWaveFrameDef StandardWaveFrameDef() {
    CWaveFrameDef def;
    def.SetNumSamplesPerSecond(kStandardRateHz);
    def.SetNumBitsPerSample(kStandardBitsPerSample);
    def.SetNumSamplesPerFrame(kStandardFrameSamples);
    def.SetNumSamplesBetweenFrames(kStandardFrameShiftSamples);
    return def;
}
