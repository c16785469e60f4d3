// CMoments: the first four moments of the power spectrum of a short stretch
// of a recording (at most 1024 samples): mean frequency and standard
// deviation in kHz, skewness and excess kurtosis. The spectrum comes from the
// engine's FFT (FFT.h), so one analysis runs at a time with every other
// transform; objects share no state of their own.
#pragma once

class COWave;

class CMoments {
public:
    CMoments() = default;
    CMoments(const CMoments&) = default;
    CMoments& operator=(const CMoments&) = default;
    virtual ~CMoments() = default;

    // Analyses the samples from start up to (not including) end, at most 1024
    // of them; samples outside the wave count as 0.
    void DoMMT(COWave& wave, int start, int end);

    double GetMean() const { return m_mean; }
    double GetStdv() const { return m_stdv; }
    double GetSkew() const { return m_skew; }
    double GetKurt() const { return m_kurt; }

private:
    static const int kPoints = 1024;
    static const int kLog2Points = 10;

    int LoadFourierSignal(double* buffer, COWave& wave, double coefficient, int log2Length, int start,
                          int end);
    static void GetSampLst(COWave& wave, double* destination, int start, int count);
    static int TwoTo(int n) { return n < 1 ? 1 : 1 << n; }
    static void ComputeMoments(const double* power, int bins, double periodMs, double& total, double& mean,
                               double& deviation, double& skewness, double& kurtosis);

    double m_mean = 0.0;
    double m_stdv = 0.0;
    double m_skew = 0.0;
    double m_kurt = 0.0;
    double m_totalPower = 1.0;
    double m_diffCoefficient = 1.0;
};
