// The rank scan's tables: a database's mixtures laid out for the scan, their half-float lead
// records, and their cache per loaded database.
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

constexpr size_t kCachedDatabases = 4;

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
// bound (FloatBounds in RankScan.cpp), its gconst less what covers the rounding; from its means and inverse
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
// where 2^12 n^2 <= 2^-35 (x s)^2 + 2^-285 (the 2^-100 a dimension covers the latter). Each term
// of the floats' sum now comes through at most sixteen roundings (the square its own), so
// S >= (1 - 2^-11)(1 - 16.1u) T - covered - 2^-35 sum((x s)^2) >= (1 - 2^-11 - 2^-19) T - covered
// - 2^-35 sum((x s)^2), and kFloatShare still leaves more than 2^-12 T for the rest. The last
// term is the frame's: UnfusedAllowance takes it at the largest scale of each dimension over the
// tables, 2^-20 of itself more for its own rounding and that of its subtraction.
struct HalfMixture {
    std::array<uint16_t, CRankTables::kFloatDimensions> offset{}, scale{};  // the halves' bits
    std::array<double, CRankTables::kFloatDimensions> scaleValue{};         // and the scales' values
    double floor = std::numeric_limits<double>::quiet_NaN();
};

HalfMixture HalfLead(double gconst, const std::array<double, CRankTables::kFloatDimensions>& mean,
                     const std::array<double, CRankTables::kFloatDimensions>& inverse) {
    constexpr double kHalfMost = 65504.0;
    HalfMixture halves;
    double covered = 0.0;
    for (unsigned k = 0; k < CRankTables::kFloatDimensions; ++k) {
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
