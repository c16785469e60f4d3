/*
 * Computes the stylised log pitch of one contour and, when the arguments ask for it, runs the
 * phrase and accent model over it. Raw f0 is copied, cleaned of spikes and reduced to targets, a
 * spline is laid through them, and after that both contour and spline change from Hz to natural
 * logs for the split and the model. The model's stages share one Model that points into the
 * caller's arrays, so their results need no copying back. Work arrays are local vectors, so the
 * early error returns need no cleanup.
 */
#include "engine/prosody/Interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/ErrorReport.h"
#include "engine/prosody/CommandFit.h"
#include "engine/prosody/PitchTargets.h"

// Writes just the direction, step and failure fields, so the rest of the accent stays as it is.
// Unlike the other directions, dirAa starts at 0.
void ResetFitState(ACCENT& accent) {
    accent.dirT1 = 1;
    accent.dirT2 = 1;
    accent.dirAa = 0;
    accent.dirBeta = 1;
    accent.stepT1 = 2.0f;
    accent.stepT2 = 2.0f;
    accent.stepAa = 0.025f;
    accent.stepBeta = 0.005f;
    accent.failT1 = accent.failT2 = accent.failAa = accent.failBeta = 0;
}

void ResetFitState(PHRASE& phrase) {
    phrase.dirT0 = 1;
    phrase.dirAp = 1;
    phrase.dirAlpha = 1;
    phrase.stepT0 = 2.0f;
    phrase.stepAp = 0.025f;
    phrase.stepAlpha = 0.005f;
    phrase.failT0 = phrase.failAp = phrase.failAlpha = 0;
}

namespace {

constexpr float kLowestSplineHz = 30.0f;
constexpr float kUnvoicedLog = 3.0f;
constexpr int kEdgeSearchFrames = 10;

// A null entry reads as empty text, because atoi, atof and strstr must not be given a null
// pointer.
const char* Argument(char* argv[], int i) { return argv[i] ? argv[i] : ""; }

// ln of a spline value in Hz, 0 where that would be negative.
float LogOrZero(float hz) { return hz > 1.0f ? std::log(hz) : 0.0f; }

// The spline in Hz becomes ln Hz; frames before the first usable frame near the entry and after
// the exit take the values there. Returns the first frame of the log spline's own values.
int LogSpline(std::vector<float>& spline, int entry, int exit) {
    // The search distance stands when the frame ten before entry is already usable, or when no
    // frame up to entry is. Otherwise the earliest usable frame sets it: with entry 50, frame 40
    // below 30 Hz and frame 43 the first at 30 Hz or more, offset is 7 and first becomes 43.
    int offset = kEdgeSearchFrames;
    if (entry >= kEdgeSearchFrames &&
        spline[static_cast<size_t>(entry - kEdgeSearchFrames)] < kLowestSplineHz) {
        for (int k = entry - kEdgeSearchFrames; k <= entry; ++k) {
            if (spline[static_cast<size_t>(k)] >= kLowestSplineHz) {
                offset = entry - k;
                break;
            }
        }
    }
    int first = 0;
    if (entry >= kEdgeSearchFrames) {
        first = entry - offset;
        // The edge is taken before the loop overwrites its frame. The next loop starts at first +
        // 1, since a second logarithm of frame first would spoil it.
        const float edge = LogOrZero(spline[static_cast<size_t>(first)]);
        for (int t = 0; t <= first; ++t) spline[static_cast<size_t>(t)] = edge;
        for (int t = first + 1; t <= exit; ++t)
            spline[static_cast<size_t>(t)] = LogOrZero(spline[static_cast<size_t>(t)]);
    } else {
        for (int t = 0; t <= exit; ++t)
            spline[static_cast<size_t>(t)] = LogOrZero(spline[static_cast<size_t>(t)]);
    }
    // Frame exit already holds a logarithm here, so it is copied unchanged. This must follow the
    // conversion above.
    for (size_t t = static_cast<size_t>(exit) + 1; t < spline.size(); ++t)
        spline[t] = spline[static_cast<size_t>(exit)];
    return first;
}

}  // namespace

// A return of -1 comes before any output is written. With -6 or -8 the pitch copy is complete,
// nTargets is 0 and lnFb still has the caller's value.
int interpolation(int argc, char* argv[], Prosody* frames, int n, int entry, int exit, float* pitch,
                  float* qsp, float* high, float* low, float* est, float* xRed, float* yRed, int& nTargets,
                  ACCENT* accents, int& nAccents, float* accCmd, float* accEst, PHRASE* phrases,
                  int& nPhrases, float* phrCmd, float* phrEst, float& lnFb) {
    if (argc < 7 || argv == nullptr) {
        dLog(CErrorReport::LOG_ERROR, "Usage: interpolation filename entry exit error Fb|auto alpha");
        return -1;
    }
    const int mode = std::atoi(Argument(argv, 2));
    const int subMode = std::atoi(Argument(argv, 3));
    const float threshold = static_cast<float>(std::atof(Argument(argv, 4)));
    const bool automaticBase = std::strstr(Argument(argv, 5), "auto") != nullptr;
    const float baseHz = static_cast<float>(std::atof(Argument(argv, 5)));
    // The rate per second becomes a rate per 10-ms frame: 2.0 gives 0.02.
    const float alpha = static_cast<float>(std::atof(Argument(argv, 6))) / 100.0f;
    nTargets = 0;
    nAccents = std::clamp(nAccents, 0, kMaxAccents);
    nPhrases = std::clamp(nPhrases, 0, kMaxPhrases);
    if (n < 1) return 0;

    // 1-2: copies, cleared outputs, the fitted range.
    std::vector<float> f0(static_cast<size_t>(n));
    // Two copies with different fates: pitch keeps the raw values for the caller, while f0 is the
    // working contour that later steps clean and turn into logs.
    for (int t = 0; t < n; ++t) f0[static_cast<size_t>(t)] = pitch[t] = frames[t].f0;
    for (float* out : {qsp, high, low, est, xRed, yRed, accCmd, accEst, phrCmd, phrEst})
        std::fill(out, out + n, 0.0f);
    if (entry == -1)
        for (entry = 0; entry < n && frames[entry].f0 == 0.0f; ++entry) {
        }
    if (exit == -1)
        for (exit = n - 1; exit >= 0 && frames[exit].f0 == 0.0f; --exit) {
        }
    // A scan over a contour of zeros ends at n or at -1. Both bounds then become -1, which makes
    // fitted false below and skips every step that indexes by them.
    if (entry >= n || exit < 0) entry = exit = -1;  // nothing voiced
    entry = std::clamp(entry, -1, n - 1);
    exit = std::clamp(exit, -1, n - 1);
    const bool fitted = entry >= 0 && exit >= entry;

    // 3-5: spikes, targets, reduction.
    pitchtargets::RemoveSpikes(f0.data(), n);
    std::vector<float> xTarget(static_cast<size_t>(n)), yTarget(static_cast<size_t>(n));
    if (pitchtargets::cible(f0.data(), n, xTarget.data(), yTarget.data()) < 0) {
        dLog(CErrorReport::LOG_ERROR, "Error %d! Cible Error", -6);
        return -6;
    }
    int nReduced = 0;
    pitchtargets::reduc(xTarget.data(), yTarget.data(), n, xRed, yRed, nReduced);

    // 6: the spline through the targets, with a target of 0 Hz at each end.
    std::vector<float> spline(f0);
    if (nReduced >= 2) {
        std::vector<float> xs(static_cast<size_t>(nReduced) + 2), ys(static_cast<size_t>(nReduced) + 2);
        std::copy(xRed, xRed + nReduced, xs.begin() + 1);
        std::copy(yRed, yRed + nReduced, ys.begin() + 1);
        // The vectors start as zeros, so the first target is already 0 Hz at 0 ms and the last
        // needs just its time: 200 frames put it at 2000 ms.
        xs.back() = static_cast<float>(n) * 10.0f;
        nReduced += 2;
        // The caller's arrays have room for n targets, so the edge targets are copied back only if
        // the longer list still fits.
        if (nReduced <= n) {
            std::copy(xs.begin(), xs.end(), xRed);
            std::copy(ys.begin(), ys.end(), yRed);
        }
        if (pitchtargets::qsp(xs.data(), ys.data(), nReduced, n, spline.data()) < 0) {
            dLog(CErrorReport::LOG_ERROR, "Error %d! QSP", -8);
            return -8;
        }
    }
    nTargets = nReduced;

    // 7: log contour and log spline.
    for (float& f : f0) f = f > 0 ? std::log(f) : kUnvoicedLog;
    std::vector<float> logSpline(static_cast<size_t>(n), 0.0f);
    if (fitted) {
        const int first = LogSpline(spline, entry, exit);
        // 8-9: high and low parts; nothing outside entry..exit.
        pitchtargets::SplitHighLow(spline.data(), n, first, exit, high, low);
        // Clearing comes after the split, which has to see the values held beyond the edges rather
        // than a drop to 0.
        for (int t = 0; t < n; ++t) {
            if (t < entry || t > exit) {
                spline[static_cast<size_t>(t)] = high[t] = low[t] = 0.0f;
            }
        }
        std::copy(spline.begin(), spline.end(), qsp);
        logSpline = spline;
    }

    // 10: the model's stages, then its final step.
    commandfit::Model model;
    model.n = n;
    model.entry = entry;
    model.exit = exit;
    model.alpha = alpha;
    model.automaticBase = automaticBase;
    model.threshold = threshold;
    model.accents = accents;
    model.nAccents = &nAccents;
    model.phrases = phrases;
    model.nPhrases = &nPhrases;
    model.accCmd = accCmd;
    model.accEst = accEst;
    model.phrCmd = phrCmd;
    model.phrEst = phrEst;
    model.est = est;
    model.lnFb = &lnFb;
    // Modes 2 and 3 fit whatever the sub-mode; other modes except 4 need a nonzero one. Mode 0
    // with sub-mode 0 therefore goes straight to the synthesis.
    const bool fitsCommands = mode == 2 || mode == 3 || (mode != 4 && subMode != 0);
    if (fitsCommands && !automaticBase && baseHz > 0) lnFb = std::log(baseHz);
    if (fitted) {
        // These modes skip Extract and work from the commands the caller passed in, so the bounds
        // are taken before the first pass.
        if (mode == 2 || mode == 3) commandfit::TakeBounds(model);
        if (mode == 2) {
            commandfit::SplineFit(model, logSpline.data());
            if (subMode != 3) commandfit::ContourFit(model, f0.data(), frames);
        } else if (mode == 3) {
            commandfit::ContourFit(model, f0.data(), frames);
        } else if (fitsCommands) {
            commandfit::Extract(model, high, low, f0.data());
            // Sub-modes add up: 1 stops after extraction, 2 adds the separate fit, 3 the spline
            // fit, and 4 or more, or a negative value, runs all four stages.
            if (subMode >= 2 || subMode < 0) commandfit::SeparateFit(model, high, low);
            if (subMode >= 3 || subMode < 0) commandfit::SplineFit(model, logSpline.data());
            if (subMode >= 4 || subMode < 0) commandfit::ContourFit(model, f0.data(), frames);
        }
    }
    commandfit::Synthesize(model);
    std::vector<float> weight(static_cast<size_t>(n));
    // The exact comparison works because unvoiced frames were assigned this very constant. They
    // get weight 0.
    for (int t = 0; t < n; ++t)
        weight[static_cast<size_t>(t)] = f0[static_cast<size_t>(t)] != kUnvoicedLog ? 1.0f : 0.0f;
    if (fitted) commandfit::StepBase(model, f0.data(), weight.data());
    return 0;
}
