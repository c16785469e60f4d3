// CFilter: a Butterworth IIR filter (low-pass, high-pass, band-pass or
// band-stop) run over 16-bit samples.
#pragma once

#include "engine/frontend/IIRFilter.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CFilter {
public:
    enum Type { NONE = 0, LOWPASS = 1, HIGHPASS = 2, BANDPASS = 3, BANDSTOP = 4 };

    CFilter() = default;
    // Copies own their own cascade, memory included.
    CFilter(const CFilter& other);
    CFilter& operator=(const CFilter& other);
    virtual ~CFilter();

    // Frequencies and rates in Hz; the order is even and at most 20. False
    // (and no filter) when the design fails, the band is empty or an edge
    // is not strictly between 0 Hz and half the rate.
    bool SetLowPass(DWORD cutoff, DWORD rate, DWORD order);
    bool SetHighPass(DWORD cutoff, DWORD rate, DWORD order);
    bool SetBandPass(DWORD low, DWORD high, DWORD rate, DWORD order);
    bool SetBandStop(DWORD low, DWORD high, DWORD rate, DWORD order);

    // 0 done; -1 null input, -2 null output (with n > 0); -3 no filter set.
    int DoFilter(const short* in, unsigned long n, short* out);

    const FILTER* GetFilter() const { return m_filter; }
    int GetFilterType() const { return m_type; }
    CString PrintFilterInfo() const;

private:
    bool Design(int type, DWORD f1, DWORD f2, DWORD rate, DWORD order);
    void Clear();

    int m_type = NONE;
    FILTER* m_filter = nullptr;
};
