// The rank scan's tables, their cache per loaded database, and the per-frame bound.
#include "engine/analysis/RankScan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>

#include "engine/frontend/HMMText.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/PhonemeSet/PhonemeSet.h"

namespace {

constexpr unsigned kLeadDimensions = CRankTables::kLeadDimensions;
// The dimensions the bound adds between its tests, in the lead as after it.
constexpr unsigned kBoundBlock = 6;
static_assert(kLeadDimensions % kBoundBlock == 0, "the lead is whole blocks");
constexpr size_t kCachedDatabases = 4;

// True when all four of a comparison's lanes are true: where Wide, one mask of the lanes (an AVX2
// build only); otherwise the halves and-ed, then the pairs.
template <bool Wide>
inline __attribute__((always_inline)) bool AllLanes(const WideMask& lanes) {
    if constexpr (Wide) {
        return AllWideLanes(lanes);
    } else {
        auto all = lanes & __builtin_shufflevector(lanes, lanes, 2, 3, 0, 1);
        all &= __builtin_shufflevector(all, all, 1, 0, 3, 2);
        return all[0] != 0;
    }
}

constexpr size_t kLeadRecord = CRankTables::kLeadRecord;
constexpr unsigned kFloatDimensions = CRankTables::kFloatDimensions;
static_assert((kFloatDimensions - kLeadDimensions) % kBoundBlock == 0 && kFloatDimensions % 2 == 0,
              "the float lead is the lead and whole blocks, in whole pairs");

// The leading partial distances of a four of mixtures from the doubles (`record` its lead record,
// `mean` and `inverse` its lead dimensions, dimension by dimension): gconst plus the weighted
// squares of frame x's first kLeadDimensions features, added block by block; after each block the
// four is compared with its stops for the frame, `stops`, and true is returned where all four
// already pass theirs. A four that passes early keeps the shorter sum in lead (its distance only
// grows with more dimensions, so that sum bounds it as well). Every lane takes the same steps in
// the same order, so the sums are the same to the bit whichever registers run them (one AVX
// register where the Wide encoding runs, two SSE2 registers otherwise).
template <bool Wide>
inline __attribute__((always_inline)) bool LeadFour(const WideLanes* xs, const double* record, const double* mean,
                                                    const double* inverse, const WideLanes& stops, double* lead) {
    WideLanes sums, mu, iv;
    std::memcpy(&sums, record + CRankTables::kGconstAt, sizeof sums);
    bool pass = false;
    for (unsigned d = 0; d < kLeadDimensions && !pass; d += kBoundBlock) {
#pragma GCC unroll 6
        for (unsigned k = d; k < d + kBoundBlock; ++k) {
            std::memcpy(&mu, mean + 4 * k, sizeof mu);
            std::memcpy(&iv, inverse + 4 * k, sizeof iv);
            const WideLanes diff = xs[k] - mu;
            sums += diff * diff * iv;
        }
        pass = AllLanes<Wide>(sums > stops);
    }
    std::memcpy(lead, &sums, sizeof sums);
    return pass;
}

// What a bound from the halves keeps of the floats' sum of weighted squares: less than one, by more
// than their rounding (see HalfLead).
constexpr double kFloatShare = 1.0 - 0x1p-10;

// Eight half floats as their bits, and eight 32-bit words.
using HalfEight = uint16_t __attribute__((vector_size(8 * sizeof(uint16_t))));
using WordEight = uint32_t __attribute__((vector_size(8 * sizeof(uint32_t))));

// The eight half floats at p, each 0 or normal as the lead records keep them, as floats (exactly)
// in out, in whole-number arithmetic: the sign moved to a float's, the 15-biased exponent rebiased
// to 127 where the half is not 0, and the 10 bits of the fraction put at the top of a float's 23.
inline __attribute__((always_inline)) void PlainHalvesAsFloats(const char* p, WideFloats& out) {
    HalfEight halves;
    std::memcpy(&halves, p, sizeof halves);
    const WordEight h = __builtin_convertvector(halves, WordEight);
    const WordEight magnitude = (h & 0x7fffu) << 13;
    const WordEight rebias = __builtin_bit_cast(WordEight, magnitude != 0u) & (112u << 23);
    out = __builtin_bit_cast(WideFloats, (magnitude + rebias) | ((h & 0x8000u) << 16));
}

// The same by one F16C conversion: for KELO_WIDE_FUSED functions only (the compiler builds it
// into them).
#if defined(__x86_64__)
KELO_WIDE_FUSED inline void WideHalvesAsFloats(const char* p, WideFloats& out) {
    __m128i halves;
    std::memcpy(&halves, p, sizeof halves);
    out = __builtin_bit_cast(WideFloats, _mm256_cvtph_ps(halves));
}
#endif

// The eight half floats at p as floats in out: where Wide, WideHalvesAsFloats; otherwise
// PlainHalvesAsFloats. Both are exact, so both give the same floats.
template <bool Wide>
inline __attribute__((always_inline)) void HalvesAsFloats(const char* p, WideFloats& out) {
#if defined(__x86_64__)
    if constexpr (Wide) {
        WideHalvesAsFloats(p, out);
        return;
    }
#endif
    PlainHalvesAsFloats(p, out);
}

// The float dimensions of a frame as the bounds take them: per pair of dimensions, the first
// dimension's feature in four lanes, then the second's, as floats.
using FloatFrame = std::array<WideFloats, kFloatDimensions / 2>;

FloatFrame FloatFrameOf(const double* x) {
    FloatFrame xf;
    for (unsigned p = 0; p < kFloatDimensions / 2; ++p) {
        const float a = static_cast<float>(x[2 * p]), b = static_cast<float>(x[2 * p + 1]);
        xf[p] = WideFloats{a, a, a, a, b, b, b, b};
    }
    return xf;
}

// a * b + c rounded once, lane by lane, by the FMA instructions, in out: for KELO_WIDE_FUSED
// functions only (the compiler builds it into them).
#if defined(__x86_64__)
KELO_WIDE_FUSED inline void WideFusedMultiplyAdd(const WideFloats& a, const WideFloats& b, const WideFloats& c,
                                                 WideFloats& out) {
    out = __builtin_bit_cast(WideFloats, _mm256_fmadd_ps(__builtin_bit_cast(__m256, a), __builtin_bit_cast(__m256, b),
                                                         __builtin_bit_cast(__m256, c)));
}
#endif

// Whether the plain bounds sum by fused multiply-adds too: where every processor of the family has
// them as one instruction (64-bit ARM), yes; on x86-64, where a processor without them would have
// to emulate each, they sum by operations that round on their own and take off the frame's
// UnfusedAllowance.
#if defined(__x86_64__)
constexpr bool kPlainFused = false;
#else
constexpr bool kPlainFused = true;
#endif

// a * b + c rounded once, lane by lane, in out: where Wide, WideFusedMultiplyAdd; otherwise
// std::fma (plain code where kPlainFused only).
template <bool Wide>
inline __attribute__((always_inline)) void FusedMultiplyAdd(const WideFloats& a, const WideFloats& b,
                                                            const WideFloats& c, WideFloats& out) {
#if defined(__x86_64__)
    if constexpr (Wide) {
        WideFusedMultiplyAdd(a, b, c, out);
        return;
    }
#endif
    for (unsigned i = 0; i < 8; ++i) out[i] = std::fma(a[i], b[i], c[i]);
}

// Four floats as doubles (exactly), in out: where Wide, by one AVX conversion (built into
// KELO_WIDE_FUSED functions only); otherwise by the vector extension's.
#if defined(__x86_64__)
KELO_WIDE_FUSED inline void WideFloatsAsDoubles(const FloatFour& four, WideLanes& out) {
    out = __builtin_bit_cast(WideLanes, _mm256_cvtps_pd(__builtin_bit_cast(__m128, four)));
}
#endif

template <bool Wide>
inline __attribute__((always_inline)) void FloatsAsDoubles(const FloatFour& four, WideLanes& out) {
#if defined(__x86_64__)
    if constexpr (Wide) {
        WideFloatsAsDoubles(four, out);
        return;
    }
#endif
    out = __builtin_convertvector(four, WideLanes);
}

// Bounds below a four's partial distances over the kFloatDimensions from its half floats (`record`
// its lead record, the pairs of dimensions side by side), for Frames frames at once (`xs`), left
// in leads[k * leadStride] for frame k: the four's floor offsets plus kFloatShare of the floats'
// sum of squares of x * scale - scaled mean (all dimensions at once, without a test between
// blocks, whose outcome no branch could foresee: the sum only grows). Where Fused, each difference
// and each step of the sum is one fused multiply-add; otherwise each operation rounds on its own,
// and frame k's allowance[k] (UnfusedAllowance) is taken off its bounds as well. The halves are
// converted once for all the frames; each frame's sum takes the very steps it would take alone.
// Where a bound's four lanes are finite and pass their stops, so do the doubles' distances over
// those dimensions (HalfLead says why).
template <bool Wide, bool Fused, size_t Frames>
inline __attribute__((always_inline)) void FloatBounds(const FloatFrame* xs, const double* allowance,
                                                       const double* record, double* leads, size_t leadStride) {
    const char* halves = reinterpret_cast<const char*>(record + CRankTables::kFloatsAt);
    const WideLanes share = {kFloatShare, kFloatShare, kFloatShare, kFloatShare};
    WideLanes floor;
    std::memcpy(&floor, record + CRankTables::kFloorAt, sizeof floor);
    WideFloats sums[Frames] = {}, offset, scale;
#pragma GCC unroll 2
    for (unsigned p = 0; p < kFloatDimensions / 2; ++p) {
        HalvesAsFloats<Wide>(halves + 2 * p * sizeof(HalfEight), offset);
        HalvesAsFloats<Wide>(halves + (2 * p + 1) * sizeof(HalfEight), scale);
#pragma GCC unroll 4
        for (size_t k = 0; k < Frames; ++k) {
            if constexpr (Fused) {
                WideFloats diff;
                FusedMultiplyAdd<Wide>(xs[k][p], scale, offset, diff);
                FusedMultiplyAdd<Wide>(diff, diff, sums[k], sums[k]);
            } else {
                const WideFloats diff = xs[k][p] * scale + offset;
                sums[k] += diff * diff;
            }
        }
    }
#pragma GCC unroll 4
    for (size_t k = 0; k < Frames; ++k) {
        const FloatFour both = __builtin_shufflevector(sums[k], sums[k], 0, 1, 2, 3) +
                               __builtin_shufflevector(sums[k], sums[k], 4, 5, 6, 7);
        WideLanes sum;
        FloatsAsDoubles<Wide>(both, sum);
        WideLanes bound = floor + sum * share;
        if constexpr (!Fused) bound -= WideLanes{allowance[k], allowance[k], allowance[k], allowance[k]};
        std::memcpy(leads + k * leadStride, &bound, sizeof bound);
    }
}

// What the unfused bounds of frame x (its features in the scan's order) take off for the rounding
// of each product x * scale before its offset is added, `scaleMost` the largest scale of each
// float dimension over the tables (HalfLead says why).
double UnfusedAllowance(const double* x, const std::array<double, kFloatDimensions>& scaleMost) {
    double sum = 0.0;
    for (unsigned k = 0; k < kFloatDimensions; ++k) {
        const double xs = static_cast<double>(static_cast<float>(x[k])) * scaleMost[k];
        sum += xs * xs;
    }
    return 0x1p-35 * (1.0 + 0x1p-20) * sum;
}

// The float bounds of every four of `count` mixtures (a multiple of four) for Frames frames, `x`
// their features in the scan's order, frame k's into leads + k * leadStride.
template <bool Wide, bool Fused, size_t Frames>
inline __attribute__((always_inline)) void BoundMixtures(const double* const* x,
                                                         const std::array<double, kFloatDimensions>& scaleMost,
                                                         const double* records, double* leads, size_t leadStride,
                                                         size_t count) {
    FloatFrame xs[Frames];
    double allowance[Frames] = {};
    for (size_t k = 0; k < Frames; ++k) {
        xs[k] = FloatFrameOf(x[k]);
        if constexpr (!Fused) allowance[k] = UnfusedAllowance(x[k], scaleMost);
    }
    for (size_t j = 0; j < count; j += 4, records += kLeadRecord)
        FloatBounds<Wide, Fused, Frames>(xs, allowance, records, leads + j, leadStride);
}

// BoundMixtures for `frames` frames, one to CRankScan::kBatchFrames.
template <bool Wide, bool Fused>
inline __attribute__((always_inline)) void BoundMixturesOf(size_t frames, const double* const* x,
                                                           const std::array<double, kFloatDimensions>& scaleMost,
                                                           const double* records, double* leads, size_t leadStride,
                                                           size_t count) {
    static_assert(CRankScan::kBatchFrames == 4, "a case for every count of frames");
    switch (frames) {
        case 1: return BoundMixtures<Wide, Fused, 1>(x, scaleMost, records, leads, leadStride, count);
        case 2: return BoundMixtures<Wide, Fused, 2>(x, scaleMost, records, leads, leadStride, count);
        case 3: return BoundMixtures<Wide, Fused, 3>(x, scaleMost, records, leads, leadStride, count);
        case 4: return BoundMixtures<Wide, Fused, 4>(x, scaleMost, records, leads, leadStride, count);
        default: return;
    }
}

void BoundMixturesPlain(size_t frames, const double* const* x, const std::array<double, kFloatDimensions>& scaleMost,
                        const double* records, double* leads, size_t leadStride, size_t count) {
    BoundMixturesOf<false, kPlainFused>(frames, x, scaleMost, records, leads, leadStride, count);
}

KELO_WIDE_FUSED void BoundMixturesWide(size_t frames, const double* const* x,
                                       const std::array<double, kFloatDimensions>& scaleMost, const double* records,
                                       double* leads, size_t leadStride, size_t count) {
    BoundMixturesOf<true, true>(frames, x, scaleMost, records, leads, leadStride, count);
}

// Per four of `count` mixtures whether its float bounds (`lead`) are finite and pass its stops
// for the frame, scale * reach + offset (`stops`: CRankTables::m_stops).
template <bool Wide>
inline __attribute__((always_inline)) void PassMixtures(const double* lead, const double* stops, double reach,
                                                        uint8_t* passed, size_t count) {
    const double infinity = std::numeric_limits<double>::infinity();
    const WideLanes infinite = {infinity, infinity, infinity, infinity};
    const WideLanes reaches = {reach, reach, reach, reach};
    for (size_t j = 0; j < count; j += 4, stops += 8) {
        WideLanes a, b, bound;
        std::memcpy(&a, stops, sizeof a);
        std::memcpy(&b, stops + 4, sizeof b);
        std::memcpy(&bound, lead + j, sizeof bound);
        passed[j / 4] = AllLanes<Wide>((bound > a * reaches + b) & (bound < infinite));
    }
}

void PassMixturesPlain(const double* lead, const double* stops, double reach, uint8_t* passed, size_t count) {
    PassMixtures<false>(lead, stops, reach, passed, count);
}

KELO_WIDE_LANES void PassMixturesWide(const double* lead, const double* stops, double reach, uint8_t* passed,
                                      size_t count) {
    PassMixtures<true>(lead, stops, reach, passed, count);
}

// Every four of `count` mixtures (a multiple of four) from the doubles: in passed whether it
// passes its stops for the frame, scale * reach + offset, and in lead its distances over the lead
// (LeadFour). `x`: the frame's features in the scan's order.
template <bool Wide>
inline __attribute__((always_inline)) void LeadMixtures(const double* x, const double* records, const double* stops,
                                                        const double* mean, const double* inverse, double reach,
                                                        double* lead, uint8_t* passed, size_t count) {
    WideLanes xs[kLeadDimensions];
    for (unsigned d = 0; d < kLeadDimensions; ++d) xs[d] = WideLanes{x[d], x[d], x[d], x[d]};
    const WideLanes reaches = {reach, reach, reach, reach};
    for (size_t j = 0; j < count; j += 4, records += kLeadRecord, stops += 8) {
        WideLanes a, b;
        std::memcpy(&a, stops, sizeof a);
        std::memcpy(&b, stops + 4, sizeof b);
        passed[j / 4] = LeadFour<Wide>(xs, records, mean + j * kLeadDimensions, inverse + j * kLeadDimensions,
                                       a * reaches + b, lead + j);
    }
}

void LeadMixturesPlain(const double* x, const double* records, const double* stops, const double* mean,
                       const double* inverse, double reach, double* lead, uint8_t* passed, size_t count) {
    LeadMixtures<false>(x, records, stops, mean, inverse, reach, lead, passed, count);
}

KELO_WIDE_LANES void LeadMixturesWide(const double* x, const double* records, const double* stops, const double* mean,
                                      const double* inverse, double reach, double* lead, uint8_t* passed,
                                      size_t count) {
    LeadMixtures<true>(x, records, stops, mean, inverse, reach, lead, passed, count);
}

// True when each of a four of mixtures has a distance above its stop, scale * reach + offset:
// from its lead, adding the other `rest` dimensions of frame x (those after the lead) in blocks of
// kBoundBlock, testing after each; the first `taken` of them are in the lead already (whole
// blocks, or all of them). `four`: the four's record (CRankTables::m_fours). `leadFailed`: the
// lead is known not to pass these very stops (Lead() tested it against them), so that test is
// not made again.
template <bool Wide>
inline __attribute__((always_inline)) bool FourExceed(const double* x, const double* lead, const double* four,
                                                      unsigned rest, unsigned taken, double reach, bool leadFailed) {
    WideLanes sums, a, b, mu, iv;
    std::memcpy(&sums, lead, sizeof sums);
    std::memcpy(&a, four, sizeof a);
    std::memcpy(&b, four + 4, sizeof b);
    const WideLanes stops = a * WideLanes{reach, reach, reach, reach} + b;
    if (!leadFailed && AllLanes<Wide>(sums > stops)) return true;
    const double* dimension = four + 8 + 8 * size_t{taken};
    auto add = [&](double xd) {
        std::memcpy(&mu, dimension, sizeof mu);
        std::memcpy(&iv, dimension + 4, sizeof iv);
        dimension += 8;
        const WideLanes diff = WideLanes{xd, xd, xd, xd} - mu;
        sums += diff * diff * iv;
    };
    const double* end = x + rest;
    x += taken;
    for (; end - x >= static_cast<std::ptrdiff_t>(kBoundBlock); x += kBoundBlock) {
#pragma GCC unroll 6
        for (unsigned k = 0; k < kBoundBlock; ++k) add(x[k]);
        if (AllLanes<Wide>(sums > stops)) return true;
    }
    if (x == end) return false;
    for (; x < end; ++x) add(*x);
    return AllLanes<Wide>(sums > stops);
}

// The frame as Lead() saw it and what the doubles' verdict on a four takes besides the four.
struct LeadFrame {
    const double* frame;    // all its features, in the scan's order
    double reach;           // the reach of the stops Lead() tested
    bool floatLead;         // the leads are the floats' bounds (else the doubles' distances)
    unsigned taken;         // the dimensions after the lead that the leads hold
    const double* records;  // the tables' lead records
    const double* mean;     // and their lead dimensions as doubles
    const double* inverse;
};

// The verdict of four `q` (its record of the rest `four`) for `reach` from the doubles alone, as a
// scan without the float lead reaches it: its lead from the doubles against the stops of Lead()'s
// reach (LeadFour), then, unless that settled it, its distances from that lead (FourExceed).
template <bool Wide>
inline __attribute__((always_inline)) bool DoubleFourExceeds(const LeadFrame& f, size_t q, const double* four,
                                                             unsigned rest, double reach, bool leadReach) {
    WideLanes xs[kLeadDimensions], a, b;
    for (unsigned d = 0; d < kLeadDimensions; ++d) xs[d] = WideLanes{f.frame[d], f.frame[d], f.frame[d], f.frame[d]};
    const double* record = f.records + q * kLeadRecord;
    std::memcpy(&a, four, sizeof a);  // the stops at the head of the four's record
    std::memcpy(&b, four + 4, sizeof b);
    const WideLanes stops = a * WideLanes{f.reach, f.reach, f.reach, f.reach} + b;
    double lead[4];
    const bool settled = LeadFour<Wide>(xs, record, f.mean + q * 4 * kLeadDimensions,
                                        f.inverse + q * 4 * kLeadDimensions, stops, lead);
    if (leadReach && settled) return true;
    return FourExceed<Wide>(f.frame + kLeadDimensions, lead, four, rest, 0, reach, leadReach);
}

__attribute__((noinline)) bool DoubleFourExceedsPlain(const LeadFrame& f, size_t q, const double* four, unsigned rest,
                                                      double reach, bool leadReach) {
    return DoubleFourExceeds<false>(f, q, four, rest, reach, leadReach);
}

KELO_WIDE_LANES __attribute__((noinline)) bool DoubleFourExceedsWide(const LeadFrame& f, size_t q, const double* four,
                                                                     unsigned rest, double reach, bool leadReach) {
    return DoubleFourExceeds<true>(f, q, four, rest, reach, leadReach);
}

// True when every four of a state's `mixtures` mixtures exceeds its stops for `reach`, its first
// four being four `q` (`four` its record of the rest, the next four's `stride` on); `lead` and
// `settled` are Lead()'s. `settled`: Lead()'s verdicts on these fours, which are the lead's own
// test of these stops when `leadReach` is true (the reach Lead() used): a four it passed passes,
// one it did not fails that first test again.
// With the float lead, the verdict is still the doubles' for every reach from Lead()'s on. A four
// the floats settled has the doubles' distance over the float dimensions above the stops of
// Lead()'s reach, so the doubles pass it there (one of their tests is after those dimensions) and
// for any higher reach (the stops only fall). An open four goes on from the floats' bound, which
// lies below the doubles' sum at each of their tests after the float dimensions, so what passes
// here passes there; a four the bound does not carry past its stops is asked of the doubles from
// its start (DoubleFourExceeds).
template <bool Wide>
inline __attribute__((always_inline)) bool StateExceeds(const LeadFrame& f, size_t q, const double* lead,
                                                        const uint8_t* settled, const double* four, size_t stride,
                                                        unsigned rest, size_t mixtures, double reach, bool leadReach) {
    const double* x = f.frame + kLeadDimensions;
    for (size_t j = 0; j < mixtures; j += 4, ++q, lead += 4, four += stride, ++settled) {
        if (leadReach && *settled != 0) continue;
        if (FourExceed<Wide>(x, lead, four, rest, f.taken, reach, leadReach)) continue;
        if (!f.floatLead) return false;
        if (!(Wide ? DoubleFourExceedsWide : DoubleFourExceedsPlain)(f, q, four, rest, reach, leadReach)) return false;
    }
    return true;
}

bool StateExceedsPlain(const LeadFrame& f, size_t q, const double* lead, const uint8_t* settled, const double* four,
                       size_t stride, unsigned rest, size_t mixtures, double reach, bool leadReach) {
    return StateExceeds<false>(f, q, lead, settled, four, stride, rest, mixtures, reach, leadReach);
}

KELO_WIDE_LANES bool StateExceedsWide(const LeadFrame& f, size_t q, const double* lead, const uint8_t* settled,
                                      const double* four, size_t stride, unsigned rest, size_t mixtures,
                                      double reach, bool leadReach) {
    return StateExceeds<true>(f, q, lead, settled, four, stride, rest, mixtures, reach, leadReach);
}

// ln m for a mixture count, from a table over the counts a model may hold.
double LogOfCount(unsigned m) {
    static const std::array<double, kMaxHMMMixtures + 1> table = [] {
        std::array<double, kMaxHMMMixtures + 1> t{};
        for (unsigned k = 1; k <= kMaxHMMMixtures; ++k) t[k] = std::log(static_cast<double>(k));
        return t;
    }();
    return m <= kMaxHMMMixtures ? table[m] : std::log(static_cast<double>(m));
}

// A half float, 0 or normal, near v (|v| at most 65504, the largest half): its bits and its value.
// Rounded to the nearest where `nearest`, else towards 0; a magnitude below 2^-14 (the smallest
// normal half) gives 0, so that no subnormal half is kept.
struct Half {
    uint16_t bits = 0;
    double value = 0.0;
};

Half HalfOf(double v, bool nearest) {
    if (!(std::fabs(v) >= 0x1p-14)) return {};
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(v), &exponent);  // in [1/2, 1)
    // The 11 significant bits of a half: |v| in units of 2^(exponent - 11), from 1024 to 2048.
    double units = nearest ? std::round(std::ldexp(fraction, 11)) : std::floor(std::ldexp(fraction, 11));
    if (units == 2048.0) {
        units = 1024.0;
        ++exponent;
    }
    const double magnitude = std::ldexp(units, exponent - 11);  // exact
    // |v| as units / 1024 * 2^(exponent - 1): the exponent biased by 15, then the fraction's 10 bits.
    const unsigned bits = (v < 0.0 ? 0x8000u : 0u) | static_cast<unsigned>(exponent + 14) << 10 |
                          static_cast<unsigned>(units - 1024.0);
    return {static_cast<uint16_t>(bits), v < 0.0 ? -magnitude : magnitude};
}

// A mixture's float lead dimensions as the record keeps them: per dimension a scale, the root of
// its inverse variance rounded down to a half (at most the largest, 65504), and an offset, its
// mean times that scale rounded to the nearest half and negated; and the floor offset of its
// bound (FloatBounds), its gconst less what covers the rounding; from its means and inverse
// variances as doubles (those it lacks 0). Where the halves cannot be bounded so (a mean beyond a
// half's range, or its product with the scale, an inverse variance below 0 or not a number, a
// gconst not finite) the floor is NaN, which passes no stop, and the halves 0.
//
// Why the bound is below the distance from the doubles. With d = x - mean, s the scale (s^2 <=
// iv, the inverse variance), m the offset and e = mean s + m, and D = x s + m = d s + e:
// sum(d^2 iv) >= S = sum(d^2 s^2) = sum((D - e)^2), and as 2|De| <= 2^-12 D^2 + 2^12 e^2,
// (D - e)^2 >= (1 - 2^-12) D^2 - 2^12 e^2. The frame's features are floats and the halves are
// floats exactly, so with u = 2^-24 each fused multiply-add (the difference D, then each step of
// the sum of its squares) rounds once, by a factor within (1 +- u), and the two halves of the
// sum add with one more rounding: each term of the floats' sum comes through at most fifteen
// roundings, besides underflow (at most 2^-149 an operation, which 2^-100 a dimension covers),
// so T <= (1 + 15.1u) sum(D^2) + underflow, and
// S >= (1 - 2^-12)(1 - 15.1u) T - 2^12 sum(e^2) - 2^-100 dimensions >= (1 - 2^-11) T - covered.
// The doubles' sum (gconst, then at most 24 terms in order, each at least 0) is at least
// gconst + sum(d^2 iv) less 2^-48 (|gconst| + sum(d^2 iv)), so at least gconst - 2^-48 |gconst|
// + (1 - 2^-48) S; kFloatShare leaves 2^-11 T for that and for the bound's own roundings of T,
// and taking 2^-40 (|gconst| + covered) off the floor covers the rest of them. A frame far
// enough from a mean for its float square to overflow gives an infinite bound, which passes none.
// e is taken at its largest: the double mean s rounds by at most 2^-53 of itself, and its sum
// with m is exact (m is 0 or within a factor of two of it).
// Without fused multiply-adds (FloatBounds where not Fused), the product x s rounds on its own
// before m is added: to P = x s + n with |n| <= u |x s| + 2^-149, an error cancellation can make
// large against D. The difference then rounds to (D + n)(1 +- u), so with D' = D + n,
// d s = D' - e - n and (d s)^2 >= D'^2 - 2|D'e| - 2|D'n| >= (1 - 2^-11) D'^2 - 2^12 e^2 - 2^12 n^2,
// where 2^12 n^2 <= 2^-35 (x s)^2 + 2^-285 (the 2^-100 a dimension covers the latter). Each term of the floats' sum now comes through at most
// sixteen roundings (the square its own), so
// S >= (1 - 2^-11)(1 - 16.1u) T - covered - 2^-35 sum((x s)^2) >= (1 - 2^-11 - 2^-19) T - covered
// - 2^-35 sum((x s)^2), and kFloatShare still leaves more than 2^-12 T for the rest. The last
// term is the frame's: UnfusedAllowance takes it at the largest scale of each dimension over the
// tables, 2^-20 of itself more for its own rounding and that of its subtraction.
struct HalfMixture {
    std::array<uint16_t, kFloatDimensions> offset{}, scale{};  // the halves' bits
    std::array<double, kFloatDimensions> scaleValue{};          // and the scales' values
    double floor = std::numeric_limits<double>::quiet_NaN();
};

HalfMixture HalfLead(double gconst, const std::array<double, kFloatDimensions>& mean,
                     const std::array<double, kFloatDimensions>& inverse) {
    constexpr double kHalfMost = 65504.0;
    HalfMixture halves;
    double covered = 0.0;
    for (unsigned k = 0; k < kFloatDimensions; ++k) {
        const double mu = mean[k], iv = inverse[k];
        if (!(std::fabs(mu) <= kHalfMost) || !(iv >= 0.0)) return HalfMixture{};
        // The root rounded down, and a step further where the root's own rounding went above it
        // (s^2 is exact as a double): s^2 <= iv.
        Half s = HalfOf(std::min(std::sqrt(iv), kHalfMost), false);
        if (s.value * s.value > iv) s = HalfOf(s.value * (1.0 - 0x1p-12), false);
        const double scaled = mu * s.value;
        if (!(std::fabs(scaled) <= kHalfMost)) return HalfMixture{};
        const Half m = HalfOf(-scaled, true);
        halves.offset[k] = m.bits;
        halves.scale[k] = s.bits;
        halves.scaleValue[k] = s.value;
        const double e = std::fabs(scaled + m.value) + 0x1p-52 * std::fabs(scaled);
        covered += 0x1p12 * e * e + 0x1p-100;
    }
    covered *= 1.0 + 0x1p-20;  // more than this sum's own rounding
    if (!std::isfinite(gconst) || !std::isfinite(covered)) return HalfMixture{};
    halves.floor = gconst - covered - 0x1p-40 * (std::fabs(gconst) + covered);
    return halves;
}

// What ScoresAtMost takes off a ceiling against rounding. The stops fall as the ceiling rises,
// so what passes the stops of one ceiling passes those of any higher.
double Margin(double ceiling) { return 1e-6 * (std::fabs(ceiling) + 1.0); }

}  // namespace

CRankTables::CRankTables(const std::vector<std::pair<const CHMMDef*, bool>>& models) {
    size_t padded = 0;
    unsigned dimensions = 0;
    for (const auto& [model, vowel] : models) {
        for (DWORD i = 0; i < model->GetNumEmittingStates(); ++i) {
            const CHMMState& state = model->GetEmittingState(i);
            m_positions.emplace(&state, m_states.size());
            m_states.push_back({model, &state, static_cast<unsigned>(padded), vowel});
            // Whole fours, at least one: a state without mixtures stays open and is scored.
            const size_t fours = std::max<size_t>(1, (size_t{state.GetNumMixtures()} + 3) / 4);
            m_groupState.insert(m_groupState.end(), fours, static_cast<unsigned>(m_states.size() - 1));
            padded += 4 * fours;
            for (unsigned m = 0; m < state.GetNumMixtures(); ++m)
                dimensions = std::max(dimensions, state.GetMixture(m).GetNumFeatures());
        }
    }
    OrderDimensions(dimensions);
    m_rest = dimensions > kLeadDimensions ? dimensions - kLeadDimensions : 0;
    std::vector<double> gconst(padded, 0.0);
    m_mean.assign(padded * kLeadDimensions, 0.0);
    m_inverse.assign(padded * kLeadDimensions, 0.0);  // a padding mixture adds nothing
    m_fourStride = 8 + 8 * size_t{m_rest};
    m_fours.assign(padded / 4 * m_fourStride, 0.0);  // a padding mixture adds nothing here either
    // A padding mixture passes any stop; a mixture with no stop (a lone mixture without weight,
    // the padding of a state without mixtures) passes none.
    std::vector<double> stopScale(padded, 0.0), stopOffset(padded, -std::numeric_limits<double>::infinity());
    for (const State& s : m_states) {
        const unsigned mixtures = s.state->GetNumMixtures();
        if (mixtures == 0)
            std::fill_n(stopOffset.begin() + s.firstMixture, 4, std::numeric_limits<double>::infinity());
        for (unsigned m = 0; m < mixtures; ++m) {
            const CHMMStateMixture& mixture = s.state->GetMixture(m);
            const size_t j = s.firstMixture + m;
            gconst[j] = mixture.GetGConst();
            // The stop of ScoresAtMost as scale * (ceiling - margin) + offset.
            const double weight = s.state->GetMixtureWeight(m);
            if (mixtures > 1) {
                stopScale[j] = -2.0;
                stopOffset[j] = 2.0 * (weight + LogOfCount(mixtures));
            } else if (weight > 0.0) {
                stopScale[j] = -2.0 / weight;
                stopOffset[j] = 0.0;
            } else {
                stopOffset[j] = std::numeric_limits<double>::infinity();
            }
            // A mixture of fewer dimensions adds nothing for those it lacks.
            double* four = m_fours.data() + j / 4 * m_fourStride + j % 4;
            for (unsigned k = 0; k < dimensions; ++k) {
                const unsigned d = m_order[k];
                if (d >= mixture.GetNumFeatures()) continue;
                if (k < kLeadDimensions) {
                    const size_t at = (j / 4) * 4 * kLeadDimensions + j % 4 + 4 * k;
                    m_mean[at] = mixture.GetMeans()[d];
                    m_inverse[at] = mixture.GetInvVariances()[d];
                } else {
                    four[8 + 8 * (k - kLeadDimensions)] = mixture.GetMeans()[d];
                    four[12 + 8 * (k - kLeadDimensions)] = mixture.GetInvVariances()[d];
                }
            }
        }
    }
    // Each four's stops as the lead has them, at the head of its record, and side by side.
    m_stops.assign(padded / 4 * 8, 0.0);
    for (size_t j = 0; j < padded; ++j) {
        m_fours[j / 4 * m_fourStride + j % 4] = m_stops[j / 4 * 8 + j % 4] = stopScale[j];
        m_fours[j / 4 * m_fourStride + 4 + j % 4] = m_stops[j / 4 * 8 + 4 + j % 4] = stopOffset[j];
    }
    // The lead records, from the first 64-byte boundary of their store on (so that each takes
    // whole cache lines).
    constexpr size_t kLineDoubles = 64 / sizeof(double);
    static_assert(kLeadRecord % kLineDoubles == 0, "a lead record is whole cache lines");
    m_leadStore.assign(padded / 4 * kLeadRecord + kLineDoubles, 0.0);
    m_leadFirst = (kLineDoubles - reinterpret_cast<std::uintptr_t>(m_leadStore.data()) / sizeof(double) % kLineDoubles) %
                  kLineDoubles;
    double* record = m_leadStore.data() + m_leadFirst;
    m_floatRest = std::min(m_rest, kFloatDimensions - kLeadDimensions);
    m_scaleMost.fill(0.0);
    for (size_t q = 0; q < padded / 4; ++q, record += kLeadRecord) {
        const double* lead = m_mean.data() + q * 4 * kLeadDimensions;
        const double* leadInverse = m_inverse.data() + q * 4 * kLeadDimensions;
        const double* rest = m_fours.data() + q * m_fourStride + 8;  // the rest's first block
        std::array<uint16_t, 8 * kFloatDimensions> halves{};  // offsets and scales
        for (unsigned i = 0; i < 4; ++i) {
            const size_t j = 4 * q + i;
            std::array<double, kFloatDimensions> mean{}, inverse{};
            for (unsigned k = 0; k < kLeadDimensions; ++k) {
                mean[k] = lead[4 * k + i];
                inverse[k] = leadInverse[4 * k + i];
            }
            for (unsigned k = 0; k < m_floatRest; ++k) {
                mean[kLeadDimensions + k] = rest[8 * k + i];
                inverse[kLeadDimensions + k] = rest[8 * k + 4 + i];
            }
            const HalfMixture half = HalfLead(gconst[j], mean, inverse);
            record[kFloorAt + i] = half.floor;
            record[kGconstAt + i] = gconst[j];
            // Where the halves cannot be bounded (nor perhaps held), the bound passes nothing and
            // they stay 0.
            if (std::isnan(half.floor)) continue;
            // Pair p of dimensions: the four's offsets of dimension 2p then 2p + 1, then their
            // scales alike.
            for (unsigned k = 0; k < kFloatDimensions; ++k) {
                const size_t at = 16 * (k / 2) + 4 * (k % 2) + i;
                halves[at] = half.offset[k];
                halves[at + 8] = half.scale[k];
                m_scaleMost[k] = std::max(m_scaleMost[k], half.scaleValue[k]);
            }
        }
        static_assert(sizeof halves == (kLeadRecord - kFloatsAt) * sizeof(double),
                      "the halves fill the record");
        std::memcpy(record + kFloatsAt, halves.data(), sizeof halves);
    }
}

size_t CRankTables::Position(const CHMMState* state) const {
    const auto found = m_positions.find(state);
    return found != m_positions.end() ? found->second : kUnranked;
}

std::vector<std::pair<const CHMMDef*, bool>> CRankTables::RankedModels(const CPhonemeDB& db) {
    std::vector<std::pair<const CHMMDef*, bool>> models;
    const CPhonemeSet* set = db.GetPhonemeSet();
    if (set == nullptr) return models;
    const bool mandarin = set->GetPhonemeSetType() == CPhonemeSet::PS_QCP;
    for (DWORD m = 0; m < db.GetNumHMMs(); ++m) {
        const CHMMDef& model = db.GetHMM(m);
        const CString& name = model.GetName();
        if (mandarin && name.GetLength() == 1 && set->IsConsonant(name[0])) continue;
        models.emplace_back(&model, !name.IsEmpty() && set->IsVowel(name[0]));
    }
    return models;
}

// The order of the dimensions: the largest spread of the mixtures' means across the database, in
// units of each mixture's own deviation, first (the order changes only how early the bound
// settles, never what it settles).
void CRankTables::OrderDimensions(unsigned dimensions) {
    std::vector<double> sum(dimensions, 0.0), spread(dimensions, 0.0);
    size_t count = 0;
    for (const State& s : m_states)
        for (unsigned m = 0; m < s.state->GetNumMixtures(); ++m, ++count) {
            const CHMMStateMixture& mixture = s.state->GetMixture(m);
            for (unsigned d = 0; d < std::min(dimensions, mixture.GetNumFeatures()); ++d)
                sum[d] += mixture.GetMeans()[d];
        }
    for (const State& s : m_states)
        for (unsigned m = 0; m < s.state->GetNumMixtures(); ++m) {
            const CHMMStateMixture& mixture = s.state->GetMixture(m);
            for (unsigned d = 0; d < std::min(dimensions, mixture.GetNumFeatures()); ++d) {
                const double diff = mixture.GetMeans()[d] - sum[d] / static_cast<double>(count);
                spread[d] += diff * diff * mixture.GetInvVariances()[d];
            }
        }
    m_order.resize(dimensions);
    for (unsigned d = 0; d < dimensions; ++d) m_order[d] = d;
    std::stable_sort(m_order.begin(), m_order.end(), [&](unsigned a, unsigned b) { return spread[a] > spread[b]; });
}

std::shared_ptr<const CRankTables> SharedRankTables(const CPhonemeDB& db) {
    // The database's address alone could be a freed database's: its load serial (unique over the
    // process, renewed by every load and by destruction) and its phoneme set, which decides the
    // models ranked and their vowels, must match too.
    struct Entry {
        const CPhonemeDB* db;
        std::uint64_t serial;
        const CPhonemeSet* set;
        std::shared_ptr<const CRankTables> tables;
    };
    static std::mutex lock;
    static std::vector<Entry> cache;  // the most recently asked last
    std::lock_guard<std::mutex> guard(lock);
    const Entry key{&db, db.GetLoadSerial(), db.GetPhonemeSet(), nullptr};
    auto same = [&](const Entry& e) { return e.db == key.db && e.serial == key.serial && e.set == key.set; };
    auto found = std::find_if(cache.begin(), cache.end(), same);
    Entry entry = key;
    if (found != cache.end()) {
        entry = *found;
        cache.erase(found);
    } else {
        // An entry for an earlier load at this address can never match again.
        std::erase_if(cache, [&](const Entry& e) { return e.db == key.db; });
        entry.tables = std::make_shared<const CRankTables>(CRankTables::RankedModels(db));
        if (cache.size() >= kCachedDatabases) cache.erase(cache.begin());
    }
    cache.push_back(entry);
    return entry.tables;
}

CRankScan::CRankScan(const CRankTables& tables, bool wide, bool floatLead)
    : m_tables(tables),
      m_wide(wide),
      m_floatLead(floatLead),
      m_leadCount(tables.m_groupState.size() * 4),
      m_frameLength(std::max<size_t>(tables.m_order.size(), kFloatDimensions)),
      m_leads(kBatchFrames * m_leadCount, 0.0),
      m_passed(tables.m_groupState.size() + 8, 1),  // whole words of eight past the last four
      m_frames(kBatchFrames * m_frameLength, 0.0) {}

void CRankScan::Bound(const float* const* xs, const unsigned* numFeatures, size_t count) {
    count = std::min(count, kBatchFrames);
    const std::vector<unsigned>& order = m_tables.m_order;
    std::array<const double*, kBatchFrames> frames{};
    for (size_t slot = 0; slot < count; ++slot) {
        double* frame = m_frames.data() + slot * m_frameLength;
        for (size_t k = 0; k < order.size(); ++k) frame[k] = order[k] < numFeatures[slot] ? xs[slot][order[k]] : 0.0;
        frames[slot] = frame;
    }
    m_bound = count;
    m_slot = 0;
    // The wide bounds read the halves by F16C and sum by fused multiply-adds: without those, the
    // plain ones (bounds as sure, not always the same to the bit; the answers are the same).
    if (m_floatLead && count > 0)
        (m_wide && HasFusedHalves() ? BoundMixturesWide : BoundMixturesPlain)(
            count, frames.data(), m_tables.m_scaleMost, m_tables.LeadRecords(), m_leads.data(), m_leadCount,
            m_leadCount);
}

void CRankScan::Lead(size_t slot, double lowest) {
    m_slot = std::min(slot, m_bound > 0 ? m_bound - 1 : 0);
    m_leadReach = lowest - Margin(lowest);
    const CRankTables& t = m_tables;
    double* leads = m_leads.data() + m_slot * m_leadCount;
    if (m_floatLead)
        (m_wide ? PassMixturesWide : PassMixturesPlain)(leads, t.m_stops.data(), m_leadReach, m_passed.data(),
                                                        m_leadCount);
    else
        (m_wide ? LeadMixturesWide : LeadMixturesPlain)(Frame(), t.LeadRecords(), t.m_stops.data(), t.m_mean.data(),
                                                        t.m_inverse.data(), m_leadReach, leads, m_passed.data(),
                                                        m_leadCount);
}

void CRankScan::Lead(const float* x, unsigned numFeatures, double lowest) {
    Bound(&x, &numFeatures, 1);
    Lead(0, lowest);
}

bool CRankScan::ScoresAtMost(const CRankTables::State& s, double ceiling) const {
    const unsigned mixtures = s.state->GetNumMixtures();
    if (mixtures == 0) return false;
    const double reach = ceiling - Margin(ceiling);
    const CRankTables& t = m_tables;
    const size_t j = s.firstMixture;
    const LeadFrame f{Frame(), m_leadReach, m_floatLead, m_floatLead ? t.m_floatRest : 0u,
                      t.LeadRecords(), t.m_mean.data(), t.m_inverse.data()};
    return (m_wide ? StateExceedsWide : StateExceedsPlain)(f, j / 4, FrameLeads() + j, &m_passed[j / 4],
                                                          &t.m_fours[j / 4 * t.m_fourStride], t.m_fourStride, t.m_rest,
                                                          mixtures, reach, reach == m_leadReach);
}

// The walk and the bound in one function, so that the bound of each open state is built into the
// walk (for the wide encoding, as AVX2 code) rather than called state by state.
template <bool Wide>
inline __attribute__((always_inline)) size_t CRankScan::NextUnboundedIn(size_t from, double reach) const {
    const CRankTables& t = m_tables;
    const bool leadReach = reach == m_leadReach;
    return FindOpenState(from, [&](size_t at) __attribute__((always_inline)) {
        const LeadFrame f{Frame(), m_leadReach, m_floatLead, m_floatLead ? t.m_floatRest : 0u,
                      t.LeadRecords(), t.m_mean.data(), t.m_inverse.data()};
        const CRankTables::State& s = t.m_states[at];
        const unsigned mixtures = s.state->GetNumMixtures();
        if (mixtures == 0) return true;
        const size_t j = s.firstMixture;
        return !StateExceeds<Wide>(f, j / 4, FrameLeads() + j, &m_passed[j / 4], &t.m_fours[j / 4 * t.m_fourStride],
                                   t.m_fourStride, t.m_rest, mixtures, reach, leadReach);
    });
}

size_t CRankScan::NextUnboundedPlain(size_t from, double reach) const { return NextUnboundedIn<false>(from, reach); }

KELO_WIDE_LANES size_t CRankScan::NextUnboundedWide(size_t from, double reach) const {
    return NextUnboundedIn<true>(from, reach);
}

size_t CRankScan::NextUnbounded(size_t from, double ceiling) const {
    const double reach = ceiling - Margin(ceiling);
    return m_wide ? NextUnboundedWide(from, reach) : NextUnboundedPlain(from, reach);
}
