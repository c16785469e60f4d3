// CPenaltyTable: maps a measured value to a penalty through ascending upper bounds. Entry i holds a
// range (an upper bound) and its penalty; a lookup returns the penalty of the first entry, in index
// order, whose range is at least the value, or the default penalty when none is (also when the
// table is empty). Writes past the entries are ignored and reads past them give 0.
//
// The six fixed tables below only fill their entries in the constructor. A table owns its arrays;
// copies get their own. No locking: a table is filled once and then only read.
#pragma once

#include <cstddef>
#include <vector>

template <class R, class P>
class CPenaltyTable {
public:
    CPenaltyTable() = default;
    virtual ~CPenaltyTable() = default;
    CPenaltyTable(const CPenaltyTable&) = default;
    CPenaltyTable& operator=(const CPenaltyTable&) = default;

    // Drops both arrays and makes n ranges and n penalties, all 0.
    void SetNumEntries(unsigned n) {
        m_Ranges.assign(n, R{});
        m_Penalties.assign(n, P{});
    }
    unsigned GetNumEntries() const { return static_cast<unsigned>(m_Ranges.size()); }
    void SetRange(unsigned i, R range) {
        if (i < m_Ranges.size()) m_Ranges[i] = range;
    }
    void SetPenalty(unsigned i, P penalty) {
        if (i < m_Penalties.size()) m_Penalties[i] = penalty;
    }
    void SetDefaultPenalty(P penalty) { m_DefaultPenalty = penalty; }

    R GetRange(unsigned i) const { return i < m_Ranges.size() ? m_Ranges[i] : R{}; }
    P GetPenalty(unsigned i) const { return i < m_Penalties.size() ? m_Penalties[i] : P{}; }
    P GetDefaultPenalty() const { return m_DefaultPenalty; }
    P LookupPenalty(R value) const {
        for (std::size_t i = 0; i < m_Ranges.size(); ++i)
            if (m_Ranges[i] >= value) return m_Penalties[i];
        return m_DefaultPenalty;
    }

protected:
    struct Entry {
        R range;
        P penalty;
    };
    // Sets the entries and the default in one step (the fixed tables' constructors).
    template <std::size_t N>
    void Fill(const Entry (&entries)[N], P defaultPenalty) {
        SetNumEntries(N);
        for (unsigned i = 0; i < N; ++i) {
            SetRange(i, entries[i].range);
            SetPenalty(i, entries[i].penalty);
        }
        SetDefaultPenalty(defaultPenalty);
    }

private:
    std::vector<R> m_Ranges;
    std::vector<P> m_Penalties;
    P m_DefaultPenalty{};
};

// Plosive-consonant measure -> penalty (read by the English pronunciation grader).
class CPlosiveConsonantPenaltyTable : public CPenaltyTable<double, unsigned int> {
public:
    CPlosiveConsonantPenaltyTable();
    ~CPlosiveConsonantPenaltyTable() override = default;
};

// Relative timing difference (fraction) -> penalty.
class CTimingPercentDiffPenaltyTable : public CPenaltyTable<double, unsigned int> {
public:
    CTimingPercentDiffPenaltyTable();
    ~CTimingPercentDiffPenaltyTable() override = default;
};

// Number of pauses -> penalty.
class CTimingPausePenaltyTable : public CPenaltyTable<unsigned int, unsigned int> {
public:
    CTimingPausePenaltyTable();
    ~CTimingPausePenaltyTable() override = default;
};

class CTimingPausePenaltyTable2 : public CPenaltyTable<unsigned int, unsigned int> {
public:
    CTimingPausePenaltyTable2();
    ~CTimingPausePenaltyTable2() override = default;
};

// Intensity difference (percent) -> penalty.
class CIntensityPercentDiffPenaltyTable : public CPenaltyTable<unsigned int, unsigned int> {
public:
    CIntensityPercentDiffPenaltyTable();
    ~CIntensityPercentDiffPenaltyTable() override = default;
};

// Pitch difference (percent) -> penalty.
class CPitchPercentDiffPenaltyTable : public CPenaltyTable<unsigned int, unsigned int> {
public:
    CPitchPercentDiffPenaltyTable();
    ~CPitchPercentDiffPenaltyTable() override = default;
};
