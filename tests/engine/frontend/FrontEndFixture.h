// The process's one front end (the engine's), made on first use. It also starts the kit and the
// kernels' heap that the kernel tests rely on.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "engine/frontend/SignalProcessing.h"
#include "platform/Saturate.h"

inline CSignalProcessing& TestFrontEnd() { return GetEngineSignalProcessing(); }

inline CWaveFrameDef StandardFrameDef() {
    CWaveFrameDef def;
    def.SetNumSamplesPerSecond(22050);
    def.SetNumBitsPerSample(16);
    def.SetNumSamplesPerFrame(551);
    def.SetNumSamplesBetweenFrames(220);
    return def;
}

// A speech-like test signal: a voiced tone with a gliding pitch and several harmonics under a
// syllable-rate envelope, plus a little noise. Repeatable for a given seed.
inline std::vector<short> SpeechLikeSignal(std::size_t n, unsigned seed = 1, int rate = 22050) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 60.0);
    std::vector<short> out(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f0 = 120.0 + 40.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
        phase += 2.0 * std::numbers::pi * f0 / rate;
        double v = 0.0;
        for (int h = 1; h <= 8; ++h) v += std::sin(h * phase) / h;
        const double envelope = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
        v = 4000.0 * envelope * v + noise(gen);
        out[i] = SaturateToShort(v);
    }
    return out;
}

// Codes a whole recording the way the utterance analysis does; returns frames x 39 features
// (empty when a step fails).
inline std::vector<float> CodeRecording(const std::vector<short>& samples,
                                        const CSignalProcessingOption& options,
                                        const CWaveFrameDef& def = StandardFrameDef(),
                                        IOConfigRec* recordOut = nullptr) {
    CSignalProcessing& fe = TestFrontEnd();
    IOConfigRec rec;
    if (!fe.Reset(rec, static_cast<DWORD>(samples.size()), def, options)) return {};
    const DWORD frames = fe.GetNumFrames(), cols = fe.GetNumComponents();
    std::vector<float> rows(static_cast<std::size_t>(frames) * cols);
    for (DWORD i = 0; i < frames; ++i)
        if (!fe.ComputeMFCC(rec,
                            samples.data() + static_cast<std::size_t>(i) * fe.GetNumSamplesBetweenFrames(),
                            rows.data() + static_cast<std::size_t>(i) * cols))
            return {};
    if (rec.eNormalise) fe.NormalizeLogEnergy(rec, rows.data(), frames);
    fe.ComputeDeltaAccelerate(rec, rows.data());
    if (recordOut != nullptr) *recordOut = rec;
    fe.Complete();
    return rows;
}
