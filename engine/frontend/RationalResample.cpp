#include "engine/frontend/RationalResample.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <vector>

#include "engine/frontend/DoubleLanes.h"
#include "engine/frontend/IIRFilter.h"
#include "platform/Fatal.h"

namespace {

const int kMaxStopEdge = 41;
// Sections of one stage: an elliptic design of at most this many, used up to three times.
const int kMaxPrototypeSections = 40;
const int kMaxStageSections = 3 * kMaxPrototypeSections;

// The first 175 primes, 2 to 1039.
const int kPrimes[175] = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,   29,   31,   37,   41,   43,   47,  53,  59,  61,  67,  71,
    73,  79,  83,  89,  97,  101, 103, 107, 109,  113,  127,  131,  137,  139,  149, 151, 157, 163, 167, 173,
    179, 181, 191, 193, 197, 199, 211, 223, 227,  229,  233,  239,  241,  251,  257, 263, 269, 271, 277, 281,
    283, 293, 307, 311, 313, 317, 331, 337, 347,  349,  353,  359,  367,  373,  379, 383, 389, 397, 401, 409,
    419, 421, 431, 433, 439, 443, 449, 457, 461,  463,  467,  479,  487,  491,  499, 503, 509, 521, 523, 541,
    547, 557, 563, 569, 571, 577, 587, 593, 599,  601,  607,  613,  617,  619,  631, 641, 643, 647, 653, 659,
    661, 673, 677, 683, 691, 701, 709, 719, 727,  733,  739,  743,  751,  757,  761, 769, 773, 787, 797, 809,
    811, 821, 823, 827, 829, 839, 853, 857, 859,  863,  877,  881,  883,  887,  907, 911, 919, 929, 937, 941,
    947, 953, 967, 971, 977, 983, 991, 997, 1009, 1013, 1019, 1021, 1031, 1033, 1039};

// The prime factors of v in ascending order (v = 1 gives the single factor 1).
int Factor(int v, int* factors, double ratio) {
    if (v == 1) {
        factors[0] = 1;
        return 1;
    }
    int n = 0;
    for (int prime : kPrimes) {
        while (v % prime == 0 && n < kMaxResampleFactors) {
            factors[n++] = prime;
            v /= prime;
        }
    }
    if (v != 1) platform::Fatal("No simple factors for ratio %g", ratio);
    return n;
}

int StopEdge(double cutoff) { return int(0.5 / cutoff + 1e-6); }

// The cascade of second-order sections run as a pipeline: lane s of the registers below is section
// s, and while section s takes step t, section s + 1 takes step t - 2 (the output section s gave
// two ticks earlier). Each section so does its scalar operations in their order on
// the very values of the section-by-section loop, and the outputs keep their bits. Two ticks rather
// than one: a section's output reaches the next section's input through five dependent operations
// and a shift between lanes, twice the time of a section's own recurrence, so one tick behind would
// have every tick wait for that whole chain. Lanes past the last section run on zero coefficients
// and feed nothing. Lanes holds Width doubles; the members are inlined into their callers so that
// the wide instances take the caller's AVX2 build.
template <class Lanes, int Width, int Vectors>
class SectionPipeline {
public:
    static constexpr int kLanes = Width * Vectors;
    static constexpr size_t kDelayTicks = 2;

    __attribute__((always_inline)) SectionPipeline(const double* sections, int count) : last_(count - 1) {
        double coeff[5][kLanes] = {};
        for (int s = 0; s < count; ++s)
            for (int c = 0; c < 5; ++c) coeff[c][s] = sections[7 * s + (c < 3 ? c : c + 1)];
        Lanes* targets[5] = {b0_, b1_, b2_, a1_, a2_};
        for (int c = 0; c < 5; ++c) std::memcpy(targets[c], coeff[c], sizeof coeff[c]);
    }

    // Filters steps 0 .. steps - 1 from a history of zeros: input(t) gives step t's sample (asked
    // in order of t), output(t, y) takes its filtered value (in order of t, each after input(t)).
    template <class Input, class Output>
    __attribute__((always_inline)) void Run(size_t steps, Input input, Output output) {
        State state = {};
        const size_t lag = kDelayTicks * size_t(last_);
        // Filling: a section whose first step is still ahead keeps its history of zeros.
        size_t t = 0;
        for (; t < lag; ++t) {
            Tick(state, t < steps ? input(t) : 0.0);
            for (int s = int(t / kDelayTicks) + 1; s < kLanes; ++s)
                state.w1[s / Width][s % Width] = state.w2[s / Width][s % Width] = 0.0;
        }
        for (; t < steps; ++t) {
            output(t - lag, Tick(state, input(t)));
            if (t % kQuietCheckTicks == 0) DropTinyMemories(state);
        }
        for (; t < steps + lag; ++t) output(t - lag, Tick(state, 0.0));
    }

private:
    // The sections' memories, the inputs of this tick and those of the next (each section's input
    // in its lane; lane 0 of the first register is taken by the recording's step).
    struct State {
        Lanes w1[Vectors], w2[Vectors], now[Vectors], next[Vectors];
    };

    // Over digital silence the memories decay towards the subnormal range, where every operation
    // on them takes the processor many times its usual time. A memory below kTinyMemory is set to
    // zero every kQuietCheckTicks ticks, long before it could get there. That changes no sample of
    // the stage that is not a zero: a sum with an operand of 2^-540 or more rounds such a change
    // away (it lies far below half the operand's last place), so only values far below the
    // smallest float change, and each of them is stored as a zero, though its sign may differ.
    static constexpr double kTinyMemory = 0x1p-600;
    static constexpr size_t kQuietCheckTicks = 64;

    __attribute__((always_inline)) static void DropTinyMemories(State& state) {
        const Lanes below = Lanes{} + kTinyMemory, above = Lanes{} - kTinyMemory, zero = {};
        const auto drop = [&](Lanes& v) {
            const auto tiny = (v < below) & (v > above) & (v != zero);
            v = (Lanes)((decltype(tiny))v & ~tiny);
        };
#pragma GCC unroll 4
        for (int k = 0; k < Vectors; ++k) {
            drop(state.w1[k]);
            drop(state.w2[k]);
        }
    }

    // One tick: every section one step; returns the last section's output.
    __attribute__((always_inline)) double Tick(State& state, double in) {
        Lanes x[Vectors];
#pragma GCC unroll 4
        for (int k = 0; k < Vectors; ++k) x[k] = state.now[k];
        Lanes first = {};
        first[0] = in;
        if constexpr (Width == 2)
            x[0] = __builtin_shufflevector(first, x[0], 0, 3);
        else
            x[0] = __builtin_shufflevector(first, x[0], 0, 5, 6, 7);
        Lanes y[Vectors];
#pragma GCC unroll 4
        for (int k = 0; k < Vectors; ++k) {
            const Lanes w = x[k] - a1_[k] * state.w1[k] - a2_[k] * state.w2[k];
            y[k] = b0_[k] * w + b1_[k] * state.w1[k] + b2_[k] * state.w2[k];
            state.w2[k] = state.w1[k];
            state.w1[k] = w;
        }
        // Each output moves one lane up, into the next section's input two ticks on.
#pragma GCC unroll 4
        for (int k = 0; k < Vectors; ++k) state.now[k] = state.next[k];
#pragma GCC unroll 4
        for (int k = Vectors - 1; k > 0; --k) {
            if constexpr (Width == 2)
                state.next[k] = __builtin_shufflevector(y[k - 1], y[k], 1, 2);
            else
                state.next[k] = __builtin_shufflevector(y[k - 1], y[k], 3, 4, 5, 6);
        }
        if constexpr (Width == 2)
            state.next[0] = __builtin_shufflevector(y[0], y[0], 0, 0);
        else
            state.next[0] = __builtin_shufflevector(y[0], y[0], 0, 0, 1, 2);
        return y[last_ / Width][last_ % Width];
    }

    Lanes b0_[Vectors], b1_[Vectors], b2_[Vectors], a1_[Vectors], a2_[Vectors];
    int last_;
};

// Both passes of one stage (see RunResamplingStage) through the pipeline; false when it has too
// few lanes for the sections.
template <class Lanes, int Width, int Vectors>
__attribute__((always_inline)) inline bool PipelinedStage(const float* input, unsigned n, float* out, size_t L,
                                                          size_t M, size_t steps, int nsec,
                                                          const double* sections) {
    using Pipeline = SectionPipeline<Lanes, Width, Vectors>;
    if (nsec < 1 || nsec > Pipeline::kLanes) return false;
    Pipeline pipeline(sections, nsec);
    // Counters in place of t % L, t / L and t % M: every step is asked once, in order.
    size_t phaseIn = 0, next = 0, phaseOut = 0, stored = 0;
    pipeline.Run(
        steps,
        [&](size_t) {
            double x = 0.0;
            if (phaseIn == 0 && next < n) x = double(input[next]);
            if (phaseIn == 0) ++next;
            if (++phaseIn == L) phaseIn = 0;
            return x;
        },
        [&](size_t, double y) {
            if (phaseOut == 0) out[stored++] = float(y);
            if (++phaseOut == M) phaseOut = 0;
        });
    size_t readIndex = stored, readPhase = 0, writeIndex = stored, writePhase = 0;
    pipeline.Run(
        steps,
        [&](size_t) {
            double x = 0.0;
            if (readPhase == 0) x = double(out[--readIndex]);
            if (++readPhase == M) readPhase = 0;
            return x;
        },
        [&](size_t, double y) {
            if (writePhase == 0) out[--writeIndex] = float(y);
            if (++writePhase == M) writePhase = 0;
        });
    return true;
}

bool PairPipelinedStage(const float* input, unsigned n, float* out, size_t L, size_t M, size_t steps, int nsec,
                        const double* sections) {
    return PipelinedStage<DoublePair, 2, 3>(input, n, out, L, M, steps, nsec, sections) ||
           PipelinedStage<DoublePair, 2, 4>(input, n, out, L, M, steps, nsec, sections);
}

KELO_WIDE_LANES bool WidePipelinedStage(const float* input, unsigned n, float* out, size_t L,
                                                         size_t M, size_t steps, int nsec,
                                                         const double* sections) {
    return PipelinedStage<WideLanes, 4, 2>(input, n, out, L, M, steps, nsec, sections);
}

}  // namespace

void GroupResamplingFactors(const int* up, int nUp, const int* down, int nDown, int* stageCount,
                            ResampleStage* stages) {
    int count = 0;
    int U = 1, D = 1, next = 0;
    double d = 1.0;
    auto emit = [&](int u, int m) { stages[count++] = ResampleStage{u, 0.5 / std::max(u, m), m}; };
    for (int i = 0; i < nUp; ++i) {
        U *= up[i];
        d *= up[i];
        if (next < nDown && d / down[next] > 0.999999) {
            D *= down[next];
            d /= down[next];
            ++next;
            while (next < nDown && d / down[next] >= 0.999999) {
                D *= down[next];
                d /= down[next];
                ++next;
            }
        }
        if (D != 1 && next < nDown) {
            emit(U, D);
            U = D = 1;
        }
    }
    if (next >= nDown) {
        emit(U, D);
    } else {
        emit(U, down[next++]);
        while (next < nDown) emit(1, down[next++]);
    }
    *stageCount = count;
}

void PlanResamplingStages(double ratio, int* stageCount, ResampleStage* stages) {
    int p = 0, q = 0;
    if (ratio > 0.0 && ratio * 999.0 < 2.0e9) {
        for (int d = 1; d <= 999; ++d) {
            const int n = int(d * ratio + 0.5);
            if (std::fabs(ratio - double(n) / d) <= 1e-6) {
                p = n;
                q = d;
                break;
            }
        }
    }
    if (p < 1) platform::Fatal("No simple factors for ratio %g", ratio);
    int up[kMaxResampleFactors], down[kMaxResampleFactors];
    const int nUp = Factor(p, up, ratio);
    const int nDown = Factor(q, down, ratio);
    GroupResamplingFactors(up, nUp, down, nDown, stageCount, stages);
}

void BilinearSections(double c, int order, const double* analog, double* digital) {
    const double c2 = c * c;
    for (int i = 0; i < order / 2; ++i) {
        const double* s = analog + 7 * i;
        double* z = digital + 7 * i;
        double b0 = s[0] * c2 + 2 * s[1] * c + 4 * s[2];
        double b1 = 2 * s[0] * c2 - 8 * s[2];
        double b2 = s[0] * c2 - 2 * s[1] * c + 4 * s[2];
        const double a0 = s[3] * c2 + 2 * s[4] * c + 4 * s[5];
        const double a1 = (2 * s[3] * c2 - 8 * s[5]) / a0;
        const double a2 = (s[3] * c2 - 2 * s[4] * c + 4 * s[5]) / a0;
        const double gain = (1.0 + a1 + a2) / (b0 + b1 + b2);
        b0 *= gain;
        b1 *= gain;
        b2 *= gain;
        z[0] = b0;
        z[1] = b1;
        z[2] = b2;
        z[3] = 1.0;
        z[4] = a1;
        z[5] = a2;
        z[6] = 0.0;
    }
}

void DesignStageFilter(double cutoff, int* order, double* sections, int maxSections) {
    const double ws = 2.0 * std::numbers::pi * cutoff, wp = 0.9 * ws;
    const int S = StopEdge(cutoff);
    const double ts = std::tan(ws / 2.0), tp = std::tan(wp / 2.0);
    const double k = tp / ts;
    const double c = 2.0 * std::sqrt(tp * ts);
    int repeat;
    if (S >= 2 && S <= 19)
        repeat = 1;
    else if (S >= 20 && S <= 29)
        repeat = 2;
    else if (S >= 30 && S <= kMaxStopEdge)
        repeat = 3;
    else
        platform::Fatal("Filter design too difficult! Stopedge=%d", S);
    double analog[7 * kMaxPrototypeSections] = {};
    int n = 0;
    double ap, as;
    DesignEllipticPrototype(k, 0.2 / repeat, 80.0 / repeat, &n, analog, kMaxPrototypeSections, &ap, &as);
    if (n / 2 > kMaxPrototypeSections || repeat * n / 2 > maxSections)
        platform::Fatal("Filter design too difficult! Stopedge=%d", S);
    BilinearSections(c, n, analog, sections);
    for (int r = 1; r < repeat; ++r) std::copy(sections, sections + 7 * (n / 2), sections + 7 * (n / 2) * r);
    for (int i = 0; i < repeat * n / 2; ++i) {
        const double k2 = sections[7 * i + 5];
        const double k1 = sections[7 * i + 4] / (1.0 + k2);
        if ((1.0 - k1 * k1) * (1.0 - k2 * k2) < 1e-5)
            platform::Fatal("Filter will suffer from limit cycles...");
    }
    *order = repeat * n;
}

namespace {

// Both passes of one stage with the sections in turn for every step.
void SectionBySectionStage(const float* input, unsigned n, float* out, size_t L, size_t M, size_t steps, int nsec,
                           const double* sections) {
    std::vector<double> w1(nsec), w2(nsec);
    auto filter = [&](double x) {
        for (int s = 0; s < nsec; ++s) {
            const double* z = sections + 7 * s;
            const double w = x - z[4] * w1[s] - z[5] * w2[s];
            x = z[0] * w + z[1] * w1[s] + z[2] * w2[s];
            w2[s] = w1[s];
            w1[s] = w;
        }
        return x;
    };
    // Forwards at the high rate: the input on every L-th step, zeros between; every M-th output kept.
    size_t stored = 0;
    for (size_t t = 0; t < steps; ++t) {
        const double x = (t % L == 0 && t / L < n) ? double(input[t / L]) : 0.0;
        const double y = filter(x);
        if (t % M == 0) out[stored++] = float(y);
    }
    // Backwards over the kept values, again at the high rate, written back in place.
    std::fill(w1.begin(), w1.end(), 0.0);
    std::fill(w2.begin(), w2.end(), 0.0);
    for (size_t t = 0; t < steps; ++t) {
        const bool kept = (t % M == 0);
        const size_t index = stored - 1 - t / M;
        const double y = filter(kept ? double(out[index]) : 0.0);
        if (kept) out[index] = float(y);
    }
}

}  // namespace

bool RunResamplingStage(const float* input, unsigned n, float** output, unsigned* outCount,
                        const ResampleStage& stage, int order, const double* sections, CascadeRun run) {
    const size_t L = size_t(stage.up), M = size_t(stage.down);
    const size_t count = (L * n) / M;
    const size_t steps = L * n + 1024;
    if (count > 0xFFFFFFFFu - 1024) return false;
    float* out = new (std::nothrow) float[count + 1024]();
    if (out == nullptr) return false;
    const int nsec = order / 2;
    const bool wide = run == CascadeRun::Widest && HasWideLanes();
    const bool piped = run != CascadeRun::SectionBySection &&
                       ((wide && WidePipelinedStage(input, n, out, L, M, steps, nsec, sections)) ||
                        PairPipelinedStage(input, n, out, L, M, steps, nsec, sections));
    if (!piped) SectionBySectionStage(input, n, out, L, M, steps, nsec, sections);
    const float gain = float(L * M);
    size_t i = 0;
#if defined(__x86_64__)
    const __m128 gains = _mm_set1_ps(gain);
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(out + i), gains));
#endif
    for (; i < count; ++i) out[i] *= gain;
    *output = out;
    *outCount = unsigned(count);
    return true;
}

int ResampleByRationalFactors(const float* in, unsigned n, int inRate, float** out, unsigned* outCount,
                              int outRate) {
    if (out == nullptr || outCount == nullptr) return -1;
    *out = nullptr;
    *outCount = 0;
    if ((in == nullptr && n > 0) || inRate < 1 || outRate < 1) return -1;
    ResampleStage stages[kMaxResampleFactors + 1];
    int nStages = 0;
    PlanResamplingStages(double(outRate) / inRate, &nStages, stages);
    for (int i = 0; i < nStages; ++i) {
        if (StopEdge(stages[i].cutoff) > kMaxStopEdge)
            platform::Fatal(
                "\nFilter design for this sampling rate is too\ndifficult. Try another frequency so that "
                "the\n"
                "relationship between the required and \ninitial sampling rates is simpler\n");
    }
    std::vector<double> sections(7 * kMaxStageSections);
    const float* current = in;
    unsigned currentCount = n;
    std::unique_ptr<float[]> result;  // the previous stage's output
    for (int i = 0; i < nStages; ++i) {
        int order = 0;
        DesignStageFilter(stages[i].cutoff, &order, sections.data(), kMaxStageSections);
        float* next = nullptr;
        unsigned nextCount = 0;
        if (!RunResamplingStage(current, currentCount, &next, &nextCount, stages[i], order, sections.data()))
            return -1;
        result.reset(next);
        current = next;
        currentCount = nextCount;
    }
    *out = result.release();
    *outCount = currentCount;
    return 0;
}

void ShortsToFloats(const short* in, unsigned count, float* out) {
    unsigned i = 0;
#if defined(__x86_64__)
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Each sample into the high half of a 32-bit lane, shifted down with its sign.
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(out + i, _mm_cvtepi32_ps(low));
        _mm_storeu_ps(out + i + 4, _mm_cvtepi32_ps(high));
    }
#endif
    for (; i < count; ++i) out[i] = in[i];
}

namespace {

// From here on std::lround has no value of its own (2^63).
constexpr double kNoRoundedValue = 9223372036854775808.0;

}  // namespace

void RoundToShorts(const float* in, unsigned count, short* out) {
    // A float is exact as a double, and so is v +- 0.5 wherever the sum reaches 1 or more (below
    // 2^-30 the rounded sum still lies under 1), so its truncation is lround's value. The limits
    // are applied first: the rounding of a value beyond them gives the limit too. lround has no
    // value for NaN and from 2^63 on: it gives LONG_MIN there, held at -32768.
    unsigned i = 0;
#if defined(__x86_64__)
    const __m128d lowest = _mm_set1_pd(-32768.0), highest = _mm_set1_pd(32767.0);
    const __m128d sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5), noValue = _mm_set1_pd(kNoRoundedValue);
    const auto rounded = [&](__m128d v) {
        // maxpd gives its second operand for a NaN: -32768.
        const __m128d tooLarge = _mm_cmpge_pd(v, noValue);
        const __m128d limited = _mm_min_pd(_mm_max_pd(v, lowest), highest);
        const __m128d held = _mm_or_pd(_mm_and_pd(tooLarge, lowest), _mm_andnot_pd(tooLarge, limited));
        return _mm_cvttpd_epi32(_mm_add_pd(held, _mm_or_pd(_mm_and_pd(held, sign), half)));
    };
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(in + i);
        const __m128i four = _mm_unpacklo_epi64(rounded(_mm_cvtps_pd(v)), rounded(_mm_cvtps_pd(_mm_movehl_ps(v, v))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four, four));
    }
#endif
    for (; i < count; ++i) {
        const double v = in[i];
        if (!(v > -32768.0) || v >= kNoRoundedValue) {
            out[i] = -32768;
        } else if (v >= 32767.0) {
            out[i] = 32767;
        } else {
            const double magnitude = std::trunc(std::fabs(v) + 0.5);
            out[i] = static_cast<short>(v < 0.0 ? -magnitude : magnitude);
        }
    }
}
