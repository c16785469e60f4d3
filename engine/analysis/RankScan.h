// The scan behind the per-frame log-probability rank: which states of a database can still rank
// above a frame's aligned state, found from partial distances so that most states are never scored.
//
// CRankTables holds a database's mixtures laid out for the scan (built once per loaded database
// and shared: SharedRankTables); CRankScan is one analysis's pass over its frames with those
// tables. The tables keep pointers into the database's models: they are valid while the database
// keeps the load serial they were built for, which SharedRankTables checks on every call.
// Threads: SharedRankTables may be called from any thread (its cache is behind its own lock); a
// CRankScan belongs to one analysis (one thread) at a time; CRankTables is read-only once built.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/frontend/DoubleLanes.h"

class CHMMDef;
class CHMMState;
class CPhonemeDB;

// The ranked states in scan order, and the dimensions of all their mixtures laid out four mixtures
// at a time (dimension by dimension within each four, each state starting a new four): first the
// kLeadDimensions leading ones, so that one pass over a frame gives every mixture's leading partial
// distance (gconst plus the weighted squares of those dimensions, the start of the bound below),
// then the rest. The dimensions are taken in the order that spreads the mixtures most first, so
// that the bound settles early. The lead dimensions and the first two blocks after them are also
// kept as half floats, in one record per four together with what a bound below their distance
// needs: the scan reads those (a quarter of the bytes of doubles) for every four, and the doubles
// only for the few fours where the halves' bound cannot answer.
class CRankTables {
public:
    static constexpr unsigned kLeadDimensions = 12;
    // The dimensions the float lead takes: the lead and the first two blocks of the rest after it.
    static constexpr unsigned kFloatDimensions = kLeadDimensions + 12;
    // A four's lead record: kFloorAt, its floor offsets (gconst less what covers the halves' and
    // the floats' rounding); kGconstAt, its gconsts; kFloatsAt, per pair of the kFloatDimensions
    // the four's offsets (its means times the scales, negated; both dimensions, four each) then
    // their scales (the roots of their inverse variances), as half floats (IEEE binary16, each 0
    // or normal, rounded as the bound allows for). kLeadRecord doubles, 64-byte aligned.
    static constexpr size_t kFloorAt = 0, kGconstAt = 4, kFloatsAt = 8;
    static constexpr size_t kLeadRecord = kFloatsAt + 2 * kFloatDimensions;

    struct State {
        const CHMMDef* model;
        const CHMMState* state;
        unsigned firstMixture;  // the state's mixtures are firstMixture, firstMixture + 1, ...
        bool vowel;             // its model begins with a vowel
    };

    // The states of these models (each with whether it begins with a vowel), in this order.
    explicit CRankTables(const std::vector<std::pair<const CHMMDef*, bool>>& models);

    // The models a database ranks: all but Mandarin's lone consonants (initials), in its order.
    static std::vector<std::pair<const CHMMDef*, bool>> RankedModels(const CPhonemeDB& db);

    const std::vector<State>& States() const { return m_states; }
    // The position of a state in States(), or kUnranked.
    static constexpr size_t kUnranked = static_cast<size_t>(-1);
    size_t Position(const CHMMState* state) const;

private:
    friend class CRankScan;

    void OrderDimensions(unsigned dimensions);

    std::vector<State> m_states;
    std::unordered_map<const CHMMState*, size_t> m_positions;  // of m_states
    std::vector<unsigned> m_order;       // the dimensions in the order the bound adds them
    unsigned m_rest = 0;                 // the dimensions after the lead
    unsigned m_floatRest = 0;            // of those, the ones the float lead takes
    // Per float dimension, the largest scale of any lead record (for the bounds summed without fused
    // multiply-adds).
    std::array<double, kFloatDimensions> m_scaleMost{};
    const double* LeadRecords() const { return m_leadStore.data() + m_leadFirst; }

    std::vector<unsigned> m_groupState;  // the state of each four of mixtures
    std::vector<double> m_mean, m_inverse;  // the lead dimensions as doubles, four at a time
    std::vector<double> m_leadStore;        // the lead records, from m_leadFirst on
    size_t m_leadFirst = 0;
    // Per four of mixtures its stop scales then its stop offsets (as at the head of its record in
    // m_fours), side by side for the lead's tests.
    std::vector<double> m_stops;
    // Per four of mixtures, a record of m_fourStride doubles: the four's stop scales, its stop
    // offsets, then per dimension after the lead the four's means and their inverse variances.
    std::vector<double> m_fours;
    size_t m_fourStride = 8;
};

// The tables of the database as loaded now: built on the first call for a database (and again
// after it is loaded anew, given another phoneme set, or freed and another built at its address),
// then shared. A few databases are kept at once; the least recently asked is dropped first.
std::shared_ptr<const CRankTables> SharedRankTables(const CPhonemeDB& db);

// One analysis's scan over its frames. Lead() takes a frame; ForEachOpenState() and ScoresAtMost()
// then answer for it. Frames may also be taken a few at a time: Bound() reads the tables once for
// all of them, and Lead() then takes each in turn by its slot (the answers are the same as frame
// by frame).
class CRankScan {
public:
    // The frames Bound() takes at most.
    static constexpr size_t kBatchFrames = 4;

    // wide: the AVX2 encoding where the processor has it (HasWideLanes); the answers are the same.
    // floatLead: Lead() settles the fours it can from the half floats alone, and the bound asks
    // the doubles only where the floats' bound cannot answer; without it, all from the doubles
    // (the reference its tests check it against). The answers are the same for every ceiling from
    // Lead()'s on (below it, the float lead's are sure too, but may bound fewer states).
    explicit CRankScan(const CRankTables& tables, bool wide = HasWideLanes(), bool floatLead = true);

    const std::vector<CRankTables::State>& States() const { return m_tables.States(); }

    // Every mixture's leading partial distance for frame x, and the states it settles for every
    // ceiling of the frame (none lower than `lowest`); the frame's features are kept as doubles,
    // in the scan's order, for the bound.
    void Lead(const float* x, unsigned numFeatures, double lowest);

    // Up to kBatchFrames frames (xs[k] of numFeatures[k] features each) in slots 0, 1, ...: with
    // the float lead, the leads of all of them from one pass over the tables (what the lead
    // needs of a frame but its ceiling); Lead(slot, lowest) then takes each as Lead() above
    // takes its frame. Bound() again drops them all.
    void Bound(const float* const* xs, const unsigned* numFeatures, size_t count);
    void Lead(size_t slot, double lowest);

    // Calls visit(position) for every state Lead() left open, in scan order.
    template <typename Visit>
    void ForEachOpenState(Visit&& visit) const {
        FindOpenState(0, [&](size_t at) {
            visit(at);
            return false;
        });
    }

    // The first state Lead() left open, from position `from` on in scan order, that ScoresAtMost
    // cannot bound by `ceiling`; States().size() when there is none. A scan that raises its
    // ceiling only after a state is found asks this from the found position + 1 and meets the
    // very states, and bounds, that ScoresAtMost over ForEachOpenState would.
    size_t NextUnbounded(size_t from, double ceiling) const;

    // True when the state's emitting log probability for x is surely at most `ceiling`, found from
    // partial distances: each mixture's log-likelihood only falls as dimensions are added, and a
    // state of M mixtures scores at most the best mixture's (log-likelihood + weight) + ln M. The
    // margin covers rounding. A state so bounded cannot rank above the aligned state, become the
    // best or enter the three best, so the rank need not score it. Reads the frame Lead() saw.
    bool ScoresAtMost(const CRankTables::State& s, double ceiling) const;

    // Per mixture, in scan order, the partial distance Lead() left (at least gconst plus its
    // first block of dimensions; with the float lead, a bound below its partial distance over the
    // kFloatDimensions); per four of mixtures, whether Lead() settled it.
    std::span<const double> Leads() const { return {m_leads.data() + m_slot * m_leadCount, m_leadCount}; }
    const std::vector<uint8_t>& Settled() const { return m_passed; }

private:
    // Calls visit(position) for every state Lead() left open from position `from` on, in scan
    // order, until it returns true: returns that position, or States().size().
    template <typename Visit>
    inline __attribute__((always_inline)) size_t FindOpenState(size_t from, Visit&& visit) const {
        constexpr uint64_t kAllPassed = 0x0101010101010101ull;
        const std::vector<unsigned>& groupState = m_tables.m_groupState;
        const size_t states = m_tables.m_states.size();
        if (from >= states) return states;
        const size_t groups = groupState.size();
        const size_t first = m_tables.m_states[from].firstMixture / 4;  // the first four of that state
        size_t last = states;  // the state last visited (none yet)
        for (size_t g = first & ~size_t{7}; g < groups; g += 8) {
            uint64_t word;
            std::memcpy(&word, m_passed.data() + g, sizeof word);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            // One bit, the lowest of its byte, for each four left open (the flags are 0 or 1; those
            // past the last four stay 1), taken lowest first; none before the first four.
            uint64_t open = word ^ kAllPassed;
            if (g < first) open &= ~uint64_t{0} << (8 * (first - g));
            for (; open != 0; open &= open - 1) {
                const size_t k = g + static_cast<size_t>(std::countr_zero(open)) / 8;
                if (groupState[k] == last) continue;
                last = groupState[k];
                if (visit(last)) return last;
            }
        }
        return states;
    }
    template <bool Wide>
    size_t NextUnboundedIn(size_t from, double reach) const;
    size_t NextUnboundedPlain(size_t from, double reach) const;
    KELO_WIDE_LANES size_t NextUnboundedWide(size_t from, double reach) const;

    // The features of the frame Lead() took, in the scan's order, and its leads.
    const double* Frame() const { return m_frames.data() + m_slot * m_frameLength; }
    const double* FrameLeads() const { return m_leads.data() + m_slot * m_leadCount; }

    const CRankTables& m_tables;
    const bool m_wide;
    const bool m_floatLead;
    const size_t m_leadCount;       // leads a frame: one per mixture, padding included
    const size_t m_frameLength;     // features a frame, in the scan's order
    std::vector<double> m_leads;    // per slot, its frame's leads
    std::vector<uint8_t> m_passed;  // per four: all passed their stops in Lead()
    std::vector<double> m_frames;   // per slot, its frame's features in the scan's order
    size_t m_bound = 0;             // the slots Bound() filled
    size_t m_slot = 0;              // the slot Lead() took
    double m_leadReach = 0.0;       // the reach of the stops Lead() tested
};
