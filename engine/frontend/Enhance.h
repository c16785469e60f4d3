// CEnhance: removes stationary background noise from a 16-bit recording by
// spectral subtraction. The noise spectrum is the minimum of the smoothed
// short-time power over the whole recording; it is subtracted frame by frame
// from the smoothed magnitude spectrum and the signal is rebuilt by overlap-add.
#pragma once

class CEnhance {
public:
    CEnhance() = default;
    CEnhance(const CEnhance&) = default;
    CEnhance& operator=(const CEnhance&) = default;
    virtual ~CEnhance() = default;

    void EnableSpectralSubtraction() { EnableSpectralSubtraction(100.0); }
    // degree: percentage of the noise estimate that is subtracted.
    void EnableSpectralSubtraction(double degree) {
        m_subtract = 1;
        m_degree = degree;
    }
    void DisableSpectralSubtraction() { m_subtract = 0; }
    double GetSubtractionDegree() const { return m_degree; }

    // Enhances n samples taken at the given sample period (seconds) into out;
    // in and out may be the same array. Always 0.
    int DoEnhance(const short* in, unsigned long n, double period, short* out);

private:
    int m_subtract = 1;
    double m_degree = 100.0;
};
