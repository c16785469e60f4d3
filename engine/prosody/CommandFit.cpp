/*
 * Fits a log-frequency contour as a sum of smoothed accent steps, phrase impulses and a constant
 * base. Extract derives starting commands from valleys in the filtered contours, and the fit
 * stages then nudge one parameter at a time, keeping a nudge only if the error drops. All stages
 * work on the same Model, so each starts from the commands the previous one left. Trial moves
 * overwrite the component estimates, which is why every pass and every stage synthesises again
 * before its results are used.
 */
#include "engine/prosody/CommandFit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "audio/ErrorReport.h"

namespace commandfit {

namespace {

// Frames are compared with this value exactly, so the caller must store precisely 3.0. It
// corresponds to about 20 Hz.
constexpr float kUnvoicedLogF0 = 3.0f;  // the log contour's value on unvoiced frames
constexpr int kMinPauseFrames = 41;
constexpr int kMaxPasses = 1000;  // a stage stops after this many passes whatever the threshold

// Ga(x) = 1 - (1 + beta x) e^(-beta x) for x >= 0, else 0: the accent's step response.
double StepResponse(double x, double beta) {
    // Value and slope are both zero at x = 0, so an accent rises smoothly, and it approaches 1
    // later. With beta 0.2 and x = 10 the result is 1 - 3e^(-2), about 0.59.
    return x >= 0 ? 1.0 - (1.0 + beta * x) * std::exp(-beta * x) : 0.0;
}

// 100 Ap alpha^2 k e^(-alpha k): the phrase's impulse response k frames after its onset.
double ImpulseResponse(double k, double ap, double alpha) {
    // Peaks at k = 1 / alpha with height 100 Ap alpha / e: alpha 0.02 and Ap 0.5 peak after 50
    // frames at about 0.37. PhraseAmplitudes inverts this relation. There is no guard for negative
    // k, so callers choose the frames.
    return 100.0 * ap * alpha * alpha * k * std::exp(-alpha * k);
}

void SynthesizeAccents(const Model& m) {
    std::fill(m.accEst, m.accEst + m.n, 0.0f);
    for (int a = 0; a < *m.nAccents; ++a) {
        const ACCENT& c = m.accents[a];
        // Truncation may begin one frame before T1, where the step response is still 0. The tail
        // is cut 49 frames after the offset; at beta 0.2 about 0.0006 of the amplitude is left by
        // then.
        const int from = std::max(0, static_cast<int>(c.T1)),
                  to = std::min(m.n - 1, static_cast<int>(c.T2) + 49);
        // The response is capped at 0.9 of Aa, which AccentAmplitudes makes up for by dividing the
        // wanted peak by 0.9.
        for (int t = from; t <= to; ++t)
            m.accEst[t] += static_cast<float>(
                c.Aa * std::min(0.9, StepResponse(t - c.T1, c.beta) - StepResponse(t - c.T2, c.beta)));
    }
}

void SynthesizePhrases(const Model& m) {
    std::fill(m.phrEst, m.phrEst + m.n, 0.0f);
    for (int p = 0; p < *m.nPhrases; ++p) {
        const PHRASE& c = m.phrases[p];
        // Rounding the onset up keeps t - T0 from being negative, where the impulse formula would
        // give a negative phrase component.
        const int from = std::max(0, static_cast<int>(std::ceil(c.T0))),
                  to = std::min(m.n - 1, static_cast<int>(c.end));
        for (int t = from; t <= to; ++t)
            m.phrEst[t] += static_cast<float>(ImpulseResponse(t - c.T0, c.Ap, c.alpha));
    }
}

// The one adaptive-step rule: try a move, keep it when the error falls, else undo it and turn
// round (halving the step on the second failure in a row). moveBound limits the move,
// afterBound the result.
void StepParameter(float& value, int& direction, float& step, int& failed,
                   const std::function<double()>& error, const std::function<void(float&)>& moveBound,
                   const std::function<void(float&)>& afterBound) {
    // With step 4 going up, a failed move turns the direction down; if that fails too, it turns up
    // again with step 2. An unchanged or NaN error counts as a failure. Undoing restores only the
    // value, not the estimates that error() may have rewritten.
    const double before = error();
    const float old = value;
    value += direction ? step : -step;
    if (moveBound) moveBound(value);
    const double after = error();
    if (!(after < before)) {
        value = old;
        direction = !direction;
        if (failed) {
            step /= 2;
            failed = 0;
        } else {
            failed = 1;
        }
    } else {
        failed = 0;
    }
    // Runs after kept and undone moves alike, whereas moveBound acts before the second error is
    // measured.
    if (afterBound) afterBound(value);
}

// The step of lnFb lives in m.base and isn't reset here, so it carries over from stage to stage.
void ResetState(Model& m) {
    for (int a = 0; a < *m.nAccents; ++a) ResetFitState(m.accents[a]);
    for (int p = 0; p < *m.nPhrases; ++p) ResetFitState(m.phrases[p]);
}

// Later accents move down one place, so a loop must look at the same index again, and a reference
// to the deleted slot now means the next accent.
void DeleteAccent(Model& m, int index) {
    std::copy(m.accents + index + 1, m.accents + *m.nAccents, m.accents + index);
    --*m.nAccents;
}

// A phrase's end and alpha are not among these, so fitting never changes them.
enum class Parameter { Beta, Base, Aa, T1, T2, Ap, T0 };

// Applies the step rule to one parameter of every command in turn against target (weights,
// model part). Returns nothing; the passes measure the error around all optimisers.
void Optimise(Model& m, Parameter which, const float* target, const float* weight, int part) {
    // Each trial needs a new synthesis for its move to show in the error; only the components that
    // the chosen part measures are rebuilt.
    auto error = [&] {
        if (part == 1)
            SynthesizeAccents(m);
        else if (part == 2)
            SynthesizePhrases(m);
        else {
            SynthesizeAccents(m);
            SynthesizePhrases(m);
        }
        return ModelError(m, target, weight, part);
    };
    switch (which) {
        case Parameter::Base:
            StepBase(m, target, weight);
            return;
        case Parameter::Beta:
        case Parameter::Aa:
        case Parameter::T1:
        case Parameter::T2:
            for (int a = 0; a < *m.nAccents; ++a) {
                ACCENT& c = m.accents[a];
                if (which == Parameter::Beta)
                    StepParameter(c.beta, c.dirBeta, c.stepBeta, c.failBeta, error, {}, {});
                if (which == Parameter::Aa)
                    StepParameter(c.Aa, c.dirAa, c.stepAa, c.failAa, error, {},
                                  [](float& v) { v = std::max(v, 0.0f); });
                // T1 and T2 can't cross, and neither can leave the range set by T1min and T2max:
                // with bounds 30 and 60 an accent may shrink to 35..55 but not grow to 25..65.
                if (which == Parameter::T1)
                    StepParameter(
                        c.T1, c.dirT1, c.stepT1, c.failT1, error, [&c](float& v) { v = std::min(v, c.T2); },
                        [&c](float& v) { v = std::max(v, c.T1min); });
                if (which == Parameter::T2)
                    StepParameter(
                        c.T2, c.dirT2, c.stepT2, c.failT2, error, [&c](float& v) { v = std::max(v, c.T1); },
                        [&c](float& v) { v = std::min(v, c.T2max); });
            }
            return;
        case Parameter::Ap:
        case Parameter::T0:
            // Trial onsets of the first phrase are capped at the entry frame, while later phrases
            // move without a limit.
            for (int p = 0; p < *m.nPhrases; ++p) {
                PHRASE& c = m.phrases[p];
                if (which == Parameter::Ap)
                    StepParameter(c.Ap, c.dirAp, c.stepAp, c.failAp, error, {},
                                  [](float& v) { v = std::max(v, 0.0f); });
                else if (p == 0)
                    StepParameter(c.T0, c.dirT0, c.stepT0, c.failT0, error,
                                  [&m](float& v) { v = std::min(v, static_cast<float>(m.entry)); }, {});
                else
                    StepParameter(c.T0, c.dirT0, c.stepT0, c.failT0, error, {}, {});
            }
            return;
    }
}

// Passes of the optimisers in order while a pass lowers the error by more than the threshold;
// none unless the threshold is below limit.
void RunPasses(Model& m, const std::vector<Parameter>& order, const float* target, const float* weight,
               int part, double limit) {
    // The callers pass 1 or 100 as limit, so a threshold of 5 skips the separate and spline fits
    // yet still runs the contour fit.
    if (!(m.threshold < limit)) return;
    auto synthesizeAll = [&] {
        SynthesizeAccents(m);
        SynthesizePhrases(m);
    };
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        synthesizeAll();
        const double before = ModelError(m, target, weight, part);
        for (Parameter p : order) Optimise(m, p, target, weight, part);
        synthesizeAll();
        const double after = ModelError(m, target, weight, part);
        // With threshold 1e-6, a gain of 5e-7 ends the loop, as does a rising or NaN error. The
        // moves of that last pass stay in place.
        if (!(m.threshold < before - after)) break;
    }
}

struct Pause {
    int start, end;
};

// Unvoiced stretches of at least 41 frames that end before the last frame: from the last voiced
// frame before them (0 at the very beginning) to the first voiced frame after them.
std::vector<Pause> FindPauses(const float* logF0, int n) {
    std::vector<Pause> pauses;
    int t = 0;
    while (t < n) {
        if (logF0[t] != kUnvoicedLogF0) {
            ++t;
            continue;
        }
        const int first = t;
        while (t < n && logF0[t] == kUnvoicedLogF0) ++t;
        // Unvoiced frames 10 to 59 give the pause {9, 60}. A stretch that runs to the end has no
        // voiced frame after it and is left out.
        if (t - first >= kMinPauseFrames && t < n) pauses.push_back({first > 0 ? first - 1 : 0, t});
    }
    return pauses;
}

void AdjustToPauses(Model& m, const std::vector<Pause>& pauses) {
    for (int a = 0; a < *m.nAccents;) {
        ACCENT& c = m.accents[a];
        // Every pause is tested against these original times, not against the values changed for
        // an earlier pause.
        const float t1 = c.T1, t2 = c.T2;
        bool deleted = false;
        for (const Pause& p : pauses) {
            const float s = static_cast<float>(p.start), e = static_cast<float>(p.end);
            if (t2 > s && t2 <= e) c.T2 = s;
            if (t1 >= s && t1 < e && a != 0) c.T1 = e;
            // An accent spanning the whole pause keeps its longer side: 60..160 around a pause
            // 100..150 has 40 frames before and 10 after, so it becomes 60..100. A tie keeps the
            // later side.
            if (s > t1 && t2 > e) {
                if (s - t1 > t2 - e)
                    c.T2 = s;
                else
                    c.T1 = e;
            }
            // The loop must stop here, because c now refers to the next accent while t1 and t2
            // still belong to the deleted one.
            if (t1 >= s && t2 <= e) {
                DeleteAccent(m, a);
                dLog(CErrorReport::LOG_DEBUG, "deleting command %i remaining!", *m.nAccents);
                deleted = true;
                break;
            }
        }
        if (!deleted) ++a;
    }
}

// Sets no T2 or Aa: Extract fills T2 when it finds the next onset, and AccentAmplitudes computes
// Aa.
void InitAccent(ACCENT& c, float t1) {
    c = ACCENT{};
    c.T1 = t1;
    c.beta = 0.2f;
    ResetFitState(c);
}

void InitPhrase(PHRASE& c, float t0, float end, float alpha) {
    c = PHRASE{};
    c.T0 = t0;
    c.end = end;
    c.alpha = alpha;
    ResetFitState(c);
}

// Goes from left to right because each phrase subtracts what the earlier ones, whose Ap is already
// set, contribute at its peak. A later phrase with no positive low part reuses the previous
// distance.
void PhraseAmplitudes(Model& m, const float* low) {
    int distance = 0;  // a first phrase without a positive low part peaks at its onset
    for (int j = 0; j < *m.nPhrases; ++j) {
        PHRASE& c = m.phrases[j];
        const int from = std::max(0, static_cast<int>(std::ceil(c.T0)));
        // Up to the next phrase's onset; the last phrase's search ends at the exit frame.
        const int to = j + 1 < *m.nPhrases ? static_cast<int>(std::ceil(m.phrases[j + 1].T0)) - 1 : m.exit;
        double largest = 0.0;
        for (int t = from; t <= std::min(to, m.n - 1); ++t) {
            if (low[t] > largest) {
                largest = low[t];
                distance = static_cast<int>(t - c.T0);
            }
        }
        c.alpha = m.alpha;
        const int at = static_cast<int>(c.T0 + distance);
        double earlier = 0.0;
        for (int k = 0; k < j; ++k) {
            const PHRASE& e = m.phrases[k];
            earlier += ImpulseResponse(static_cast<int>(at - e.T0), e.Ap, e.alpha);
        }
        // 0.02718 is e / 100, which turns a peak height back into Ap: (0.4 - 0.1) * 0.02718 / 0.02
        // is about 0.41. Negative remainders become 0.
        c.Ap = static_cast<float>(std::max(0.0, (largest - earlier) * 0.02718 / c.alpha));
    }
}

void AccentAmplitudes(Model& m, const float* high, const std::vector<Pause>& pauses) {
    for (int a = 0; a < *m.nAccents; ++a) {
        ACCENT& c = m.accents[a];
        double largest = 0.0;
        for (int t = std::max(0, static_cast<int>(c.T1)); t < std::min(m.n, static_cast<int>(c.T2)); ++t)
            largest = std::max(largest, static_cast<double>(high[t]));
        double aa = largest * 1.1111112;
        // The length is tested before T2 is moved below. A peak of 0.18 over 30 frames gives 0.18
        // / 0.9 * 1.4 = 0.28.
        if (c.T2 - c.T1 < 40) aa *= 1.4;
        c.Aa = static_cast<float>(aa);
        const bool atPause = std::any_of(pauses.begin(), pauses.end(),
                                         [&](const Pause& p) { return c.T2 == static_cast<float>(p.start); });
        // The smoothed response outlasts its command, so the offset moves 20 frames earlier, but
        // not before T1. An offset cut at a pause stays; exact comparison works because
        // AdjustToPauses copied the same whole frame number.
        if (!atPause) c.T2 = std::max(c.T1, c.T2 - 20);
    }
}

}  // namespace

void Synthesize(Model& m) {
    std::fill(m.accCmd, m.accCmd + m.n, 0.0f);
    std::fill(m.phrCmd, m.phrCmd + m.n, 0.0f);
    for (int a = 0; a < *m.nAccents; ++a) {
        const ACCENT& c = m.accents[a];
        for (int t = std::max(0, static_cast<int>(c.T1)); t <= std::min(m.n - 1, static_cast<int>(c.T2)); ++t)
            m.accCmd[t] = c.Aa;
    }
    for (int p = 0; p < *m.nPhrases; ++p) {
        const PHRASE& c = m.phrases[p];
        // An onset before the contour is shown at frame 0, since the first phrase usually starts
        // before the entry frame; one past the end is not drawn.
        const int t = c.T0 < 0 ? 0 : static_cast<int>(c.T0);
        if (t < m.n) m.phrCmd[t] = c.Ap;
    }
    SynthesizeAccents(m);
    SynthesizePhrases(m);
    // The base is not included in est; ModelError adds lnFb itself for part 0.
    for (int t = 0; t < m.n; ++t) m.est[t] = m.accEst[t] + m.phrEst[t];
}

double ModelError(const Model& m, const float* target, const float* weight, int part) {
    if (m.exit - m.entry < 1) return 0.0;
    // Reads the estimates as they stand, so they must be synthesised beforehand. Without weights
    // each frame counts as 1, and a weight of 0 takes a frame out of the sum.
    double sum = 0.0;
    for (int t = std::max(0, m.entry); t <= std::min(m.exit, m.n - 1); ++t) {
        double model = 0.0;
        if (part == 1)
            model = m.accEst[t];
        else if (part == 2)
            model = m.phrEst[t];
        else
            model = m.accEst[t] + m.phrEst[t] + *m.lnFb;
        sum += std::fabs(target[t] - model) * (weight ? weight[t] : 1.0f);
    }
    return sum / (m.exit - m.entry);
}

// No synthesis is needed for the trial, because lnFb enters only as a constant added in
// ModelError.
void StepBase(Model& m, const float* target, const float* weight) {
    StepParameter(*m.lnFb, m.base.direction, m.base.step, m.base.failed,
                  [&] { return ModelError(m, target, weight, 0); }, {}, {});
}

void TakeBounds(Model& m) {
    for (int a = 0; a < *m.nAccents; ++a) {
        m.accents[a].T1min = m.accents[a].T1;
        m.accents[a].T2max = m.accents[a].T2;
    }
}

void Extract(Model& m, float* high, float* low, const float* logF0) {
    const int n = m.n;
    int& nAcc = *m.nAccents;
    int& nPhr = *m.nPhrases;
    nAcc = nPhr = 0;
    // Puts the first phrase's peak on the entry frame: entry 10 and alpha 0.02 give an onset of
    // -40, and the response peaks 50 frames later.
    const float firstOnset = m.entry - 1.0f / m.alpha;
    float lastPeak = 0.0f;
    for (int i = 1; i <= n - 2; ++i) {
        if (high[i] > high[i - 1] && high[i] > high[i + 1]) {
            lastPeak = high[i];
        } else if (((high[i - 1] >= high[i] && high[i + 1] > high[i]) ||
                    (high[i - 1] > high[i] && high[i + 1] >= high[i]) || i == 1) &&
                   nAcc < kMaxAccents) {
            bool accept = false;
            // Frame 1 has no real valley before it, so it opens an accent only if the contour is
            // already high and one of the first frames after frame 0 is voiced.
            if (i == 1) {
                bool voiced = false;
                for (int k = 1; k <= std::min(9, n - 1); ++k) voiced = voiced || logF0[k] != kUnvoicedLogF0;
                accept = high[1] > 0.15f && voiced;
            } else {
                bool lowest = true;
                for (int k = std::max(0, i - 35); k <= std::min(n - 1, i + 34); ++k)
                    if (k != i && high[k] < high[i]) lowest = false;
                // A valley counts if it lies more than 0.15 below the last peak, such as 0.1 after
                // 0.3, or if nothing is lower from 35 frames before to 34 after.
                accept = lastPeak - high[i] > 0.15f || lowest;
            }
            if (accept) {
                InitAccent(m.accents[nAcc], static_cast<float>(i));
                // Each onset closes the previous accent, so onsets at 1, 40 and 90 give 1..40 and
                // 40..90, and the third is dropped after the loop.
                if (nAcc > 0) m.accents[nAcc - 1].T2 = static_cast<float>(i);
                ++nAcc;
            }
        }
        if (low[i] < low[i - 1] && low[i] < low[i + 1]) {
            // The same minimum can create the opening phrase and then, if it lies at least 75
            // frames after that onset, a second phrase too.
            if (i > m.entry && nPhr == 0)
                InitPhrase(m.phrases[nPhr++], firstOnset, static_cast<float>(n - 1), m.alpha);
            if (nPhr > 0 && nPhr < kMaxPhrases && i >= m.phrases[nPhr - 1].T0 + 75)
                InitPhrase(m.phrases[nPhr++], static_cast<float>(i), static_cast<float>(m.exit), m.alpha);
        }
    }
    if (nAcc > 0) --nAcc;  // the last accent has no offset
    if (nPhr == 0) InitPhrase(m.phrases[nPhr++], firstOnset, static_cast<float>(n - 1), m.alpha);

    // Must come before the amplitudes, which are searched within the adjusted times and need to
    // know which offsets lie at a pause.
    const std::vector<Pause> pauses = FindPauses(logF0, n);
    AdjustToPauses(m, pauses);

    double onsetMean = 0.0;
    for (int a = 0; a < nAcc; ++a) onsetMean += high[std::clamp(static_cast<int>(m.accents[a].T1), 0, n - 1)];
    if (nAcc > 0) onsetMean /= nAcc;
    for (int t = 0; t < n; ++t) {
        // Moves the mean accent onset level from one part to the other, so accents start near zero
        // while high + low stays the same.
        high[t] -= static_cast<float>(onsetMean);
        low[t] += static_cast<float>(onsetMean);
    }
    if (m.automaticBase) {
        // Using the lowest value as the base makes the low part non-negative over the fitted
        // frames once it is subtracted. A fixed base gives no such guarantee.
        float lowest = 1000.0f;
        for (int t = std::max(0, m.entry); t <= std::min(m.exit, n - 1); ++t)
            lowest = std::min(lowest, low[t]);
        *m.lnFb = lowest;
    }
    for (int t = 0; t < n; ++t) low[t] -= *m.lnFb;

    PhraseAmplitudes(m, low);
    AccentAmplitudes(m, high, pauses);
    // Runs after AccentAmplitudes because that may take 20 frames off: an accent of 30 frames is
    // then 10 long and goes, one of 31 stays.
    for (int a = 0; a < nAcc;) {
        if (m.accents[a].T2 - m.accents[a].T1 <= 10)
            DeleteAccent(m, a);
        else
            ++a;
    }
    // Has to follow the last change of T1 and T2, as the fits treat these times as outer limits.
    TakeBounds(m);
    Synthesize(m);
}

// Expects the arrays as Extract left them: the base is already subtracted from low, and neither
// part's error adds lnFb.
void SeparateFit(Model& m, const float* high, const float* low) {
    ResetState(m);
    dLog(CErrorReport::LOG_DEBUG, "Optimizing accents, threshold : %f !", static_cast<double>(m.threshold));
    RunPasses(m, {Parameter::Beta, Parameter::Aa, Parameter::T1, Parameter::T2}, high, nullptr, 1, 1.0);
    dLog(CErrorReport::LOG_DEBUG, "Optimizing phrases, threshold: %f !", static_cast<double>(m.threshold));
    RunPasses(m, {Parameter::Ap, Parameter::T0}, low, nullptr, 2, 1.0);
    Synthesize(m);
}

void SplineFit(Model& m, const float* logSpline) {
    // Earlier fitting can shrink accents, so very short ones are removed before their parameters
    // are stepped again.
    for (int a = 0; a < *m.nAccents;) {
        if (m.accents[a].T2 - m.accents[a].T1 <= 5)
            DeleteAccent(m, a);
        else
            ++a;
    }
    ResetState(m);
    dLog(CErrorReport::LOG_DEBUG, "Fitting to spline contour !");
    std::vector<Parameter> order = {Parameter::Beta, Parameter::Base, Parameter::Aa, Parameter::T1,
                                    Parameter::T2,   Parameter::Ap,   Parameter::T0};
    // A fixed base must not be stepped, but it still counts in the error.
    if (!m.automaticBase) std::erase(order, Parameter::Base);
    RunPasses(m, order, logSpline, nullptr, 0, 1.0);
    Synthesize(m);
}

void ContourFit(Model& m, const float* logF0, const Prosody* frames) {
    std::vector<float> weight(static_cast<size_t>(m.n));
    // Unvoiced frames get weight 0, so their marker value of 3.0 can't pull the model down.
    for (int t = 0; t < m.n; ++t)
        weight[static_cast<size_t>(t)] =
            logF0[t] != kUnvoicedLogF0 ? frames[t].amplitude * frames[t].weight : 0.0f;
    ResetState(m);
    dLog(CErrorReport::LOG_DEBUG, "Fitting to extracted contour !");
    std::vector<Parameter> order = {Parameter::Beta, Parameter::Base, Parameter::Aa, Parameter::T1,
                                    Parameter::T2,   Parameter::Ap,   Parameter::T0};
    if (!m.automaticBase) std::erase(order, Parameter::Base);
    RunPasses(m, order, logF0, weight.data(), 0, 100.0);
    Synthesize(m);
}

}  // namespace commandfit
