// The per-frame prosody record that the intonation fit reads, and the phrase
// and accent commands of the superpositional intonation model (a slow phrase
// component from impulse commands plus an accent component from step
// commands, on a natural-log Hz scale above a base frequency).
//
// Times are analysis frames of 10 ms; alpha and beta are per frame. The
// records are plain data: callers keep arrays of kMaxAccents and kMaxPhrases.
#pragma once

// One analysis frame: four single-precision floats in this order.
struct Prosody {
    float f0;         // Hz, 0 when unvoiced
    float voiced;     // 1.0 voiced, 0.0 unvoiced
    float amplitude;  // sqrt(frame energy x the utterance's largest frame energy)
    float weight;     // 1.0
};

// Room callers keep for commands.
inline constexpr int kMaxAccents = 100;
inline constexpr int kMaxPhrases = 100;

// An accent command: a step from T1 to T2 with amplitude Aa, followed by the
// state of its fit (direction 1 = upwards, 0 = downwards; failure 1 after a
// rejected move).
struct ACCENT {
    float T1;                                // onset frame
    float T2;                                // offset frame
    float Aa;                                // amplitude (log Hz)
    float beta;                              // time constant per frame
    float T1min;                             // T1 as extracted or given: the lower bound of T1 during the fit
    float T2max;                             // T2 as extracted or given: the upper bound of T2 during the fit
    int dirT1, dirT2, dirAa, dirBeta;        // initially 1, 1, 0, 1
    float stepT1, stepT2, stepAa, stepBeta;  // initially 2.0, 2.0, 0.025, 0.005
    int failT1, failT2, failAa, failBeta;    // initially 0
};

// A phrase command: an impulse at T0 with amplitude Ap whose response is
// synthesised up to the end frame, followed by the state of its fit.
struct PHRASE {
    float T0;                         // onset frame
    float end;                        // last frame of its synthesis
    float Ap;                         // amplitude
    float alpha;                      // time constant per frame
    int dirT0, dirAp, dirAlpha;       // initially 1, 1, 1
    float stepT0, stepAp, stepAlpha;  // initially 2.0, 0.025, 0.005
    int failT0, failAp, failAlpha;    // initially 0
};

// Resets the fit state of a command to its initial values.
void ResetFitState(ACCENT& accent);
void ResetFitState(PHRASE& phrase);
