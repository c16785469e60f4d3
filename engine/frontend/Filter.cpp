/*
 * Owns one heap-held filter cascade and the type that describes it, and runs 16-bit samples
 * through it. The four setters all go through one design step, which drops the old cascade before
 * building the new one, so a failed design leaves no filter. The type is NONE whenever the cascade
 * pointer is null, and copying and clearing keep that pairing.
 */
#include "engine/frontend/Filter.h"

#include <algorithm>

CFilter::CFilter(const CFilter& other) : m_type(other.m_type), m_filter(CopyFilter(other.m_filter)) {
    if (m_filter == nullptr) m_type = NONE;
}

CFilter& CFilter::operator=(const CFilter& other) {
    // Without this test, self-assignment would release the cascade before copying it.
    if (this != &other) {
        Clear();
        m_filter = CopyFilter(other.m_filter);
        m_type = m_filter ? other.m_type : NONE;
    }
    return *this;
}

CFilter::~CFilter() { Clear(); }

void CFilter::Clear() {
    ReleaseFilter(m_filter);
    m_filter = nullptr;
    m_type = NONE;
}

bool CFilter::Design(int type, DWORD f1, DWORD f2, DWORD rate, DWORD order) {
    Clear();
    if ((type == BANDPASS || type == BANDSTOP) && f1 >= f2) return false;
    // The cap comes before the cast: an order of 4294967295 becomes 1000, not -1.
    m_filter = DesignFilter(type, int(std::min<DWORD>(order, 1000)), f1, f2, rate);
    if (m_filter == nullptr) return false;
    m_type = type;
    return true;
}

bool CFilter::SetLowPass(DWORD cutoff, DWORD rate, DWORD order) {
    // The single edge fills both slots; the f1 >= f2 test applies to band types only.
    return Design(LOWPASS, cutoff, cutoff, rate, order);
}

bool CFilter::SetHighPass(DWORD cutoff, DWORD rate, DWORD order) {
    return Design(HIGHPASS, cutoff, cutoff, rate, order);
}

bool CFilter::SetBandPass(DWORD low, DWORD high, DWORD rate, DWORD order) {
    return Design(BANDPASS, low, high, rate, order);
}

bool CFilter::SetBandStop(DWORD low, DWORD high, DWORD rate, DWORD order) {
    return Design(BANDSTOP, low, high, rate, order);
}

int CFilter::DoFilter(const short* in, unsigned long n, short* out) {
    // Null buffers pass when n is 0, but a missing filter still gives -3.
    if (in == nullptr && n > 0) return -1;
    if (out == nullptr && n > 0) return -2;
    if (m_filter == nullptr) return -3;
    RunFilter(m_filter, in, out, n);
    return 0;
}

CString CFilter::PrintFilterInfo() const {
    if (m_type == NONE || m_filter == nullptr) return "Filter values not set.";
    // Indexed by Type; the empty entry holds the place of NONE, which has already returned.
    static const char* const kNames[] = {
        "", "Low-pass filter:", "High-pass filter:", "Band-pass filter:", "Band-stop filter:"};
    CString text = kNames[m_type];
    text += "\n";
    text.AppendFormat("#-sections= %d\n", m_filter->nsections);
    for (int s = 0; s < m_filter->nsections; ++s) {
        const FILTER_SECTION& sec = m_filter->sections[s];
        text.AppendFormat("  section %d: ncoeff=%d\n", s, sec.ncoeff);
        text += "      a: ";
        for (int i = 0; i < sec.ncoeff; ++i) text.AppendFormat(" %f", sec.feedForward[i]);
        text += "\n      b: ";
        for (int i = 0; i < sec.ncoeff; ++i) text.AppendFormat(" %f", sec.feedBack[i]);
        text += "\n      memory: ";
        // Runs to ncoeff inclusive, one value more than the coefficient rows.
        for (int i = 0; i <= sec.ncoeff; ++i) text.AppendFormat(" %f", sec.memory[i]);
        text += "\n";
    }
    return text;
}
