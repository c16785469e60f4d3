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

// The leading partial distances of `count` mixtures (a multiple of four) laid out four at a time,
// dimension by dimension within each four: lead[j] = gconst[j] + the weighted squares of frame x's
// first kLeadDimensions features, added block by block; after each block the four is compared with
// its stops for the frame, scale[j] * reach + offset[j], and passed[j / 4] is 1 where all four
// already pass theirs. A four that passes early keeps the shorter sum in lead (its distance only
// grows with more dimensions, so that sum bounds it as well). Every lane takes the same steps in
// the same order, so the sums are the same to the bit whichever registers run them (one AVX
// register where LeadMixturesWide runs, two SSE2 registers otherwise).
template <bool Wide>
inline __attribute__((always_inline)) void LeadMixtures(const double* x, const double* gconst, const double* mean,
                                                        const double* inverse, const double* scale,
                                                        const double* offset, double reach, double* lead,
                                                        uint8_t* passed, size_t count) {
    WideLanes xs[kLeadDimensions];
    for (unsigned d = 0; d < kLeadDimensions; ++d) xs[d] = WideLanes{x[d], x[d], x[d], x[d]};
    const WideLanes reaches = {reach, reach, reach, reach};
    for (size_t j = 0; j < count; j += 4, mean += 4 * kLeadDimensions, inverse += 4 * kLeadDimensions) {
        WideLanes sums, mu, iv, a, b;
        std::memcpy(&sums, gconst + j, sizeof sums);
        std::memcpy(&a, scale + j, sizeof a);
        std::memcpy(&b, offset + j, sizeof b);
        const WideLanes stops = a * reaches + b;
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
        std::memcpy(lead + j, &sums, sizeof sums);
        passed[j / 4] = pass;
    }
}

void LeadMixturesPlain(const double* x, const double* gconst, const double* mean, const double* inverse,
                       const double* scale, const double* offset, double reach, double* lead, uint8_t* passed,
                       size_t count) {
    LeadMixtures<false>(x, gconst, mean, inverse, scale, offset, reach, lead, passed, count);
}

KELO_WIDE_LANES void LeadMixturesWide(const double* x, const double* gconst, const double* mean,
                                      const double* inverse, const double* scale, const double* offset,
                                      double reach, double* lead, uint8_t* passed, size_t count) {
    LeadMixtures<true>(x, gconst, mean, inverse, scale, offset, reach, lead, passed, count);
}

// True when each of a four of mixtures has a distance above its stop, scale * reach + offset:
// from its lead, adding the other `rest` dimensions of frame x (those after the lead) in blocks of
// kBoundBlock, testing after each. `four`: the four's record (CRankTables::m_fours). `leadFailed`:
// the lead is known not to pass these very stops (Lead() tested it against them), so that test is
// not made again.
template <bool Wide>
inline __attribute__((always_inline)) bool FourExceed(const double* x, const double* lead, const double* four,
                                                      unsigned rest, double reach, bool leadFailed) {
    WideLanes sums, a, b, mu, iv;
    std::memcpy(&sums, lead, sizeof sums);
    std::memcpy(&a, four, sizeof a);
    std::memcpy(&b, four + 4, sizeof b);
    const WideLanes stops = a * WideLanes{reach, reach, reach, reach} + b;
    if (!leadFailed && AllLanes<Wide>(sums > stops)) return true;
    const double* dimension = four + 8;
    auto add = [&](double xd) {
        std::memcpy(&mu, dimension, sizeof mu);
        std::memcpy(&iv, dimension + 4, sizeof iv);
        dimension += 8;
        const WideLanes diff = WideLanes{xd, xd, xd, xd} - mu;
        sums += diff * diff * iv;
    };
    const double* end = x + rest;
    for (; end - x >= static_cast<std::ptrdiff_t>(kBoundBlock); x += kBoundBlock) {
#pragma GCC unroll 6
        for (unsigned k = 0; k < kBoundBlock; ++k) add(x[k]);
        if (AllLanes<Wide>(sums > stops)) return true;
    }
    if (x == end) return false;
    for (; x < end; ++x) add(*x);
    return AllLanes<Wide>(sums > stops);
}

// True when every four of a state's `mixtures` mixtures exceeds its stops for `reach`: `lead`,
// `settled` and `four` are those of its first four, the next four's record `stride` on.
// `settled`: Lead()'s verdicts on these fours, which are the lead's own test of these stops when
// `leadReach` is true (the reach Lead() used): a four it passed passes, one it did not fails that
// first test again.
template <bool Wide>
inline __attribute__((always_inline)) bool StateExceeds(const double* x, const double* lead, const uint8_t* settled,
                                                        const double* four, size_t stride, unsigned rest,
                                                        size_t mixtures, double reach, bool leadReach) {
    for (size_t j = 0; j < mixtures; j += 4, lead += 4, four += stride, ++settled) {
        if (leadReach && *settled != 0) continue;
        if (!FourExceed<Wide>(x, lead, four, rest, reach, leadReach)) return false;
    }
    return true;
}

bool StateExceedsPlain(const double* x, const double* lead, const uint8_t* settled, const double* four,
                       size_t stride, unsigned rest, size_t mixtures, double reach, bool leadReach) {
    return StateExceeds<false>(x, lead, settled, four, stride, rest, mixtures, reach, leadReach);
}

KELO_WIDE_LANES bool StateExceedsWide(const double* x, const double* lead, const uint8_t* settled,
                                      const double* four, size_t stride, unsigned rest, size_t mixtures,
                                      double reach, bool leadReach) {
    return StateExceeds<true>(x, lead, settled, four, stride, rest, mixtures, reach, leadReach);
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
    m_gconst.assign(padded, 0.0);
    m_mean.assign(padded * kLeadDimensions, 0.0);
    m_inverse.assign(padded * kLeadDimensions, 0.0);  // a padding mixture adds nothing
    m_fourStride = 8 + 8 * size_t{m_rest};
    m_fours.assign(padded / 4 * m_fourStride, 0.0);  // a padding mixture adds nothing here either
    // A padding mixture passes any stop; a mixture with no stop (a lone mixture without weight,
    // the padding of a state without mixtures) passes none.
    m_stopScale.assign(padded, 0.0);
    m_stopOffset.assign(padded, -std::numeric_limits<double>::infinity());
    for (const State& s : m_states) {
        const unsigned mixtures = s.state->GetNumMixtures();
        if (mixtures == 0)
            std::fill_n(m_stopOffset.begin() + s.firstMixture, 4, std::numeric_limits<double>::infinity());
        for (unsigned m = 0; m < mixtures; ++m) {
            const CHMMStateMixture& mixture = s.state->GetMixture(m);
            const size_t j = s.firstMixture + m;
            m_gconst[j] = mixture.GetGConst();
            // The stop of ScoresAtMost as scale * (ceiling - margin) + offset.
            const double weight = s.state->GetMixtureWeight(m);
            if (mixtures > 1) {
                m_stopScale[j] = -2.0;
                m_stopOffset[j] = 2.0 * (weight + LogOfCount(mixtures));
            } else if (weight > 0.0) {
                m_stopScale[j] = -2.0 / weight;
                m_stopOffset[j] = 0.0;
            } else {
                m_stopOffset[j] = std::numeric_limits<double>::infinity();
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
    // Each four's stops as the lead has them, at the head of its record.
    for (size_t j = 0; j < padded; ++j) {
        m_fours[j / 4 * m_fourStride + j % 4] = m_stopScale[j];
        m_fours[j / 4 * m_fourStride + 4 + j % 4] = m_stopOffset[j];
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

CRankScan::CRankScan(const CRankTables& tables, bool wide)
    : m_tables(tables),
      m_wide(wide),
      m_lead(tables.m_gconst.size(), 0.0),
      m_passed(tables.m_groupState.size() + 8, 1),  // whole words of eight past the last four
      m_frame(std::max<size_t>(tables.m_order.size(), kLeadDimensions), 0.0) {}

void CRankScan::Lead(const float* x, unsigned numFeatures, double lowest) {
    const std::vector<unsigned>& order = m_tables.m_order;
    for (size_t k = 0; k < order.size(); ++k) m_frame[k] = order[k] < numFeatures ? x[order[k]] : 0.0;
    m_leadReach = lowest - Margin(lowest);
    const CRankTables& t = m_tables;
    (m_wide ? LeadMixturesWide : LeadMixturesPlain)(m_frame.data(), t.m_gconst.data(), t.m_mean.data(),
                                                    t.m_inverse.data(), t.m_stopScale.data(), t.m_stopOffset.data(),
                                                    m_leadReach, m_lead.data(), m_passed.data(), m_lead.size());
}

bool CRankScan::ScoresAtMost(const CRankTables::State& s, double ceiling) const {
    const unsigned mixtures = s.state->GetNumMixtures();
    if (mixtures == 0) return false;
    const double reach = ceiling - Margin(ceiling);
    const CRankTables& t = m_tables;
    const size_t j = s.firstMixture;
    return (m_wide ? StateExceedsWide : StateExceedsPlain)(m_frame.data() + kLeadDimensions, &m_lead[j],
                                                          &m_passed[j / 4], &t.m_fours[j / 4 * t.m_fourStride],
                                                          t.m_fourStride, t.m_rest, mixtures, reach,
                                                          reach == m_leadReach);
}

// The walk and the bound in one function, so that the bound of each open state is built into the
// walk (for the wide encoding, as AVX2 code) rather than called state by state.
template <bool Wide>
inline __attribute__((always_inline)) size_t CRankScan::NextUnboundedIn(size_t from, double reach) const {
    const CRankTables& t = m_tables;
    const bool leadReach = reach == m_leadReach;
    const double* x = m_frame.data() + kLeadDimensions;
    return FindOpenState(from, [&](size_t at) __attribute__((always_inline)) {
        const CRankTables::State& s = t.m_states[at];
        const unsigned mixtures = s.state->GetNumMixtures();
        if (mixtures == 0) return true;
        const size_t j = s.firstMixture;
        return !StateExceeds<Wide>(x, &m_lead[j], &m_passed[j / 4], &t.m_fours[j / 4 * t.m_fourStride],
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
