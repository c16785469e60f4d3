// The rank scan's per-frame bound and walk (the tables it reads: RankTables.cpp).
#include "engine/analysis/RankScan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/frontend/HMMState.h"

namespace {

constexpr unsigned kLeadDimensions = CRankTables::kLeadDimensions;
// The dimensions the bound adds between its tests, in the lead as after it.
constexpr unsigned kBoundBlock = 6;
static_assert(kLeadDimensions % kBoundBlock == 0, "the lead is whole blocks");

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
// than their rounding (see HalfLead, RankTables.cpp).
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
// those dimensions (HalfLead, RankTables.cpp, says why).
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
// float dimension over the tables (HalfLead, RankTables.cpp, says why).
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

// What ScoresAtMost takes off a ceiling against rounding. The stops fall as the ceiling rises,
// so what passes the stops of one ceiling passes those of any higher.
double Margin(double ceiling) { return 1e-6 * (std::fabs(ceiling) + 1.0); }

}  // namespace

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
