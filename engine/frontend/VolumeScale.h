// CVolScale: scales a 16-bit recording so that its loudest stretch reaches a
// standard mean amplitude.
#pragma once

class CVolScale {
public:
    CVolScale() = default;
    CVolScale(const CVolScale&) = default;
    CVolScale& operator=(const CVolScale&) = default;
    virtual ~CVolScale() = default;

    void SetStandardMean(double mean) { m_standardMean = mean; }
    double GetStandardMean() const { return m_standardMean; }
    void SetWindowSize(int size) { m_windowSize = size; }
    int GetWindowSize() const { return m_windowSize; }

    // Scales by the ratio of the standard mean to the loudest window mean.
    int DoScale(const short* in, unsigned long n, short* out);
    // out[i] = in[i] * ratio, held at the 16-bit limits; n, or -1 when n is 0.
    // in and out may be the same array.
    int DoScale(const short* in, unsigned long n, short* out, double ratio);

private:
    double GetRatio(const short* in, unsigned long n) const;

    double m_standardMean = 5000.0;
    int m_windowSize = 2000;
};
