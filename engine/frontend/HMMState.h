// One emitting state of a phoneme model (CHMMState) and its Gaussians with
// diagonal covariance (CHMMStateMixture): their model text, in the plain and
// the scrambled form, and the frame scores that alignment and grading use.
// Feature vectors are arrays of float, one element per dimension; every score
// takes the dimension from its mixture (state-level measures from mixture 0).
#pragma once

#include <istream>
#include <memory>
#include <ostream>

#include "engine/frontend/DoubleLanes.h"
#include "engine/frontend/Matrix.h"
#include "platform/Types.h"

class HMMTokenReader;
class HMMTokenWriter;

class CHMMStateMixture {
public:
    CHMMStateMixture() = default;
    virtual ~CHMMStateMixture() = default;
    CHMMStateMixture(const CHMMStateMixture&) = delete;
    CHMMStateMixture& operator=(const CHMMStateMixture&) = delete;

    DWORD GetNumFeatures() const { return m_nFeatures; }
    double GetMean(unsigned i) const { return m_pMean[i]; }
    double GetInvVariance(unsigned i) const { return m_pInvVariance[i]; }
    // The GetNumFeatures() means and inverse variances in order; null before a load.
    const double* GetMeans() const { return m_pMean.get(); }
    const double* GetInvVariances() const { return m_pInvVariance.get(); }
    double GetGConst() const { return m_dGConst; }

    // Reads one Gaussian; expectMean says whether its "<MEAN>" keyword is still to come.
    // 0, or -1 (keyword missing or dimension too large), -2 (variance count differs from the mean
    // count), -3 ("<GCONST>" missing), -4 (the stream ended after the gconst).
    int LoadFromFile(std::istream& in, bool expectMean);
    int LoadFromEncodedFile(std::istream& in, int key, bool expectMean);
    int WriteToFile(std::ostream& out) const;
    int WriteToEncodedFile(std::ostream& out, int key) const;

    // -0.5 * (gconst + sum_d (x_d - mu_d)^2 * iv_d). Allocation-free. wide: the AVX2 encoding
    // where the processor has it (HasWideLanes); the score is the same.
    double GetEmittingLogProb(const float* x, bool wide = HasWideLanes()) const;
    double GetDistanceSquare(const float* x) const;
    double GetDistanceSquare(const float* a, const float* b) const;
    double GetDimensionWeightedDistanceSquare(const float* x, const double* w) const;

private:
    friend class CHMMState;
    int Load(HMMTokenReader& reader, bool expectMean);
    void Write(HMMTokenWriter& writer) const;
    void FreePointers();

    DWORD m_nFeatures = 0;
    std::unique_ptr<double[]> m_pMean;
    std::unique_ptr<double[]> m_pInvVariance;
    double m_dGConst = 0.0;
};

class CHMMState {
public:
    static constexpr double kLogZero = -1.0e10;   // log of zero
    static constexpr double kLogSmall = -0.5e10;  // log values below this count as zero
    static const double kMinLogExp;               // -ln(1.0e10)

    CHMMState() = default;
    virtual ~CHMMState() = default;
    CHMMState(const CHMMState&) = delete;
    CHMMState& operator=(const CHMMState&) = delete;

    DWORD GetStateIndex() const { return m_nStateIndex; }
    void SetStateIndex(DWORD index) { m_nStateIndex = index; }
    DWORD GetNumMixtures() const { return m_nMixtures; }
    const CHMMStateMixture& GetMixture(unsigned i) const { return m_pMixtures[i]; }
    double GetMixtureWeight(unsigned i) const { return m_pWeights[i]; }

    // Reads one state body. 0, or -1 (neither "<NUMMIXES>" nor "<MEAN>"), -2 (zero or too many
    // mixtures), -3 ("<MIXTURE>" missing or its number outside 1..M), -5 (the stream ended after a
    // weight), -6 (a mixture body failed, or the mixtures differ in dimension).
    int LoadFromFile(std::istream& in);
    int LoadFromEncodedFile(std::istream& in, int key);
    int WriteToFile(std::ostream& out) const;
    int WriteToEncodedFile(std::ostream& out, int key) const;

    // The state's output log-probability; kLogZero without mixtures. Allocation-free. wide: as
    // for a mixture's; the score is the same.
    double GetEmittingLogProb(const float* x, bool wide = HasWideLanes()) const;
    double GetDistanceSquare(const float* x) const;
    double GetDistanceSquare(const float* a, const float* b) const;
    double GetDimensionWeightedDistanceSquare(const float* x) const;
    double GetDimensionWeightedDistanceSquare(const float* x, const double* w) const;
    void GetDistanceForAllDimensions(const float* x, double* out) const;
    double GetWeightedMean(unsigned dimension) const;
    double GetWeightedInvVariance(unsigned dimension) const;

    double ComputeCorrelation(const float* x) const;
    static double ComputeCorrelation(const float* a, const float* b, unsigned n);
    double ComputeMaxCorrelationByMixture(const float* x) const;
    double ComputeMaxCorrelationByFixMixture(const float* x, unsigned mixture) const;
    double ComputeMahalanobisDistanceSquare(const float* x) const;

    bool HasCovar() const { return m_invCovar.GetNumRows() > 1; }
    double GetInvCovar(unsigned i, unsigned j) const { return m_invCovar.GetElement(i, j); }
    // Reads the lower triangle of a covariance block after the word "Covar:" and inverts it.
    int LoadCovarMatrix(std::istream& in);
    void SetFeatureWeights(const double* w, unsigned n);

    // log(exp(x) + exp(y)) with the floor kLogZero.
    static double LAdd(double x, double y);

private:
    friend class CHMMDef;
    int Load(HMMTokenReader& reader);
    int Write(HMMTokenWriter& writer) const;
    void FreePointers();
    // Dimension of mixture 0 (0 without mixtures).
    unsigned Dimension() const { return m_nMixtures ? m_pMixtures[0].m_nFeatures : 0; }
    // min(corr(mu * iv, x * iv), corr(mu, x)) for one mixture.
    double MixtureCorrelation(const float* x, unsigned mixture) const;

    DWORD m_nStateIndex = 0;
    DWORD m_nMixtures = 0;
    std::unique_ptr<CHMMStateMixture[]> m_pMixtures;
    std::unique_ptr<double[]> m_pWeights;
    std::unique_ptr<double[]> m_pFeatureWeights;
    unsigned m_nFeatureWeights = 0;
    CMatrix m_invCovar;
};
