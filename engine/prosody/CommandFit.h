// The superpositional intonation model behind the intonation fit
// (Interpolation.h): synthesis of the phrase and accent components from their
// commands, extraction of commands from the high- and low-pass parts of the
// log spline, and their refinement by analysis-by-synthesis.
//
// Frames are 10 ms; contours are natural-log Hz. The model refers to the
// caller's arrays (n frames each; kMaxAccents and kMaxPhrases commands) and
// owns nothing. Progress lines go to standard output.
#pragma once

#include "engine/prosody/Prosody.h"

namespace commandfit {

// One parameter's adaptive step: direction (1 up, 0 down), step size and failure flag.
struct StepState {
    int direction = 0;
    float step = 0.0001f;
    int failed = 0;
};

struct Model {
    int n = 0, entry = 0, exit = 0;  // the fitted frames are entry..exit
    float alpha = 0.02f;             // the global phrase time constant, per frame
    bool automaticBase = true;       // lnFb is searched (else fixed)
    float threshold = 1e-6f;         // a pass must lower the error by more than this
    ACCENT* accents = nullptr;
    int* nAccents = nullptr;
    PHRASE* phrases = nullptr;
    int* nPhrases = nullptr;
    float* accCmd = nullptr;
    float* accEst = nullptr;
    float* phrCmd = nullptr;
    float* phrEst = nullptr;
    float* est = nullptr;
    float* lnFb = nullptr;
    StepState base;  // lnFb's step, kept across passes: 0.0001, downwards
};

// Fills the command arrays from the commands and synthesises both components and est.
void Synthesize(Model& model);

// The error sum |target - model| x weight over entry..exit, divided by exit - entry (0 when
// that is below 1). The model is the accent component (part 1), the phrase component (part 2)
// or both plus lnFb (part 0).
double ModelError(const Model& model, const float* target, const float* weight, int part);

// One adaptive step of lnFb against the full model.
void StepBase(Model& model, const float* target, const float* weight);

// Replaces the commands by those found in the high-pass part `high` and low-pass part `low` of the
// log spline (both shifted in place as the extraction prescribes) and the log contour `logF0`
// (3.0 on unvoiced frames).
void Extract(Model& model, float* high, float* low, const float* logF0);

// The fitting stages; each resets the commands' step state first and synthesises at its end.
void SeparateFit(Model& model, const float* high, const float* low);
void SplineFit(Model& model, const float* logSpline);
void ContourFit(Model& model, const float* logF0, const Prosody* frames);

// Sets each accent's bounds (T1min, T2max) to its current T1 and T2.
void TakeBounds(Model& model);

}  // namespace commandfit
