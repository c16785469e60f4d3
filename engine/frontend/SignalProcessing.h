// The MFCC front end: turns a 16-bit mono recording into one vector of 39 features per frame
// (12 liftered mel cepstra, log energy, and the delta and acceleration of each), with optional
// log-energy normalisation, cepstral mean removal and sample mean removal.
//
// The engine holds exactly one front end for the life of the process; it, its heaps and the
// kernels' caches are unlocked, so one utterance is coded at a time. For an utterance of n samples:
//   Reset; ComputeMFCC for each frame i (samples from i * step, into row i of a block of
//   frames x GetNumComponents floats); NormalizeLogEnergy when the record's eNormalise is set;
//   ComputeDeltaAccelerate; Complete.
#pragma once

#include "engine/frontend/DoubleLanes.h"
#include "engine/frontend/FeatureKernels.h"
#include "engine/frontend/WaveFrame.h"
#include "platform/Types.h"
#include "platform/htk/Heap.h"

class CSignalProcessingOption {
public:
    CSignalProcessingOption() = default;
    CSignalProcessingOption(const CSignalProcessingOption&) = default;
    CSignalProcessingOption& operator=(const CSignalProcessingOption&) = default;

    bool normalizeLogEnergy = false;     // normalise the log energy over the utterance
    bool normalizeCepstralMean = false;  // remove the utterance mean of the cepstra (target gains _Z)
    bool zeroSampleMean = false;         // remove each window's sample mean before analysis
};

class CSignalProcessing {
public:
    // The first front end of the process starts the kit and the kernels. Creating another one
    // (while one exists or after it was destroyed) is fatal.
    CSignalProcessing();
    virtual ~CSignalProcessing();
    CSignalProcessing(const CSignalProcessing&) = delete;
    CSignalProcessing& operator=(const CSignalProcessing&) = delete;

    bool IsActive() const { return m_bActive; }
    DWORD GetNumComponents() const { return m_dwNumComponents; }
    DWORD GetNumFrames() const { return m_dwNumFrames; }
    DWORD GetNumSamplesBetweenFrames() const { return m_dwNumSamplesBetweenFrames; }
    DWORD GetNumSamplesPerFrame() const { return m_dwNumSamplesPerFrame; }

    // Prepares the record and this object for one utterance of sampleCount samples. False when
    // the object is not active or the definition cannot be coded (zero rate, window or step, a
    // sampling rate above 10 MHz or a window above 1,048,576 samples).
    bool Reset(IOConfigRec& rec, DWORD sampleCount, const CWaveFrameDef& def,
               const CSignalProcessingOption& options);
    // Writes the 13 static values (columns 0 to 12) of the frame whose window starts at samples.
    // False when the coder produced a different number of values than set up.
    bool ComputeMFCC(IOConfigRec& rec, const short* samples, float* row);
    // Normalises column 12 over the first frameCount rows.
    void NormalizeLogEnergy(IOConfigRec& rec, float* rows, DWORD frameCount);
    // Fills columns 13 to 38 of every frame counted by Reset, and removes the cepstral means when asked.
    void ComputeDeltaAccelerate(IOConfigRec& rec, float* rows);
    // Frees everything the utterance's coding allocated.
    void Complete();

    // mean = sum x / n, variance = sum (x - mean)^2 / n; both 0 when n is 0. wide: the AVX2
    // encoding where the processor has it (HasWideLanes); the values are the same either way.
    static void ComputeRawEnergy(const short* samples, unsigned n, double& variance, double& mean,
                                 bool wide = HasWideLanes());
    // 10 log10(v / 0.32768) with v = mean of x^2 - (mean of x)^2; 0 when v is not above 0.
    static double ComputeVolumedB(const short* samples, unsigned n);

private:
    void InitIOConfigRec(IOConfigRec& rec, DWORD sampleCount, const CWaveFrameDef& def,
                         const CSignalProcessingOption& options);

    bool m_bActive = false;
    htk::MemHeap m_InBuf;
    DWORD m_dwNumComponents = 0;
    DWORD m_dwNumFrames = 0;
    DWORD m_dwNumSamplesBetweenFrames = 0;
    DWORD m_dwNumSamplesPerFrame = 0;

    static bool NoInstanceInstantiated;
};

// The engine's one front end, made on first use (thread-safe) and kept until the process ends.
// Every coding pass of the process (analysis, trainer, tests) goes through it, under the engine
// lock (engine/VessaEngine.h).
CSignalProcessing& GetEngineSignalProcessing();
