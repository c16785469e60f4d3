/*
 * Scores feature frames against states made of weighted Gaussian mixtures with one inverse
 * variance per dimension, and reads and writes those states as keyword text. A state's methods
 * combine the results of its mixtures by their weights; the arithmetic sits in the templates at
 * the top, which come in a plain and a wide-register form meant to agree to the bit. Load has to
 * come first, as it sets the mixtures and the dimension that the scores walk. Loading also drops
 * the feature weights, so SetFeatureWeights and LoadCovarMatrix belong after it.
 */
#include "engine/frontend/HMMState.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/frontend/DoubleLanes.h"
#include "engine/frontend/HMMText.h"

// About -23.03. LAdd treats a term further than this below the other as lost, since it would
// change the sum by less than one part in 1e10.
const double CHMMState::kMinLogExp = -std::log(1.0e10);

namespace {

// sum_d (x_d - mu_d)^2 * iv_d [* w_d], the differences in double precision. Four running sums
// let the compiler keep the loop in vector registers.
template <bool kWeighted>
inline double Term(const float* x, const double* mu, const double* iv, const double* w, size_t d) {
    // Widening x before the subtraction keeps the difference in double precision; the two-frame
    // GetDistanceSquare subtracts in single precision instead.
    double diff = static_cast<double>(x[d]) - mu[d];
    double term = diff * diff * iv[d];
    // Without weighting, w is not touched, which is why callers may pass nullptr for it.
    if constexpr (kWeighted) term *= w[d];
    return term;
}

template <bool kWeighted>
inline double SquareSum(const float* x, const double* mu, const double* iv, const double* w, unsigned count) {
    const size_t n = count;
    double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    size_t d = 0;
    for (; d + 4 <= n; d += 4) {
        a0 += Term<kWeighted>(x, mu, iv, w, d);
        a1 += Term<kWeighted>(x, mu, iv, w, d + 1);
        a2 += Term<kWeighted>(x, mu, iv, w, d + 2);
        a3 += Term<kWeighted>(x, mu, iv, w, d + 3);
    }
    // This grouping and the tail loop after it are repeated in SquareSumInLanes. Regrouping one of
    // them alone would let the two forms differ in the last bits. With n = 10, dimensions 0 to 7
    // go through the four sums and 8 and 9 are added singly.
    double sum = (a0 + a1) + (a2 + a3);
    for (; d < n; ++d) sum += Term<kWeighted>(x, mu, iv, w, d);
    return sum;
}

// SquareSum<false> with its four running sums as the lanes of one value (one AVX register in the
// functions marked KELO_WIDE_LANES that use it): lane i adds the terms of dimensions d + i, each
// formed as Term forms it, so the sum is the same to the bit.
inline __attribute__((always_inline)) double SquareSumInLanes(const float* x, const double* mu, const double* iv,
                                                              unsigned count) {
    const size_t n = count;
    WideLanes sums = {0.0, 0.0, 0.0, 0.0};
    size_t d = 0;
    for (; d + 4 <= n; d += 4) {
        FloatFour xf;
        WideLanes m, v;
        // Copying with memcpy puts no alignment demand on the three arrays; reading them through a
        // vector pointer would.
        std::memcpy(&xf, x + d, sizeof xf);
        std::memcpy(&m, mu + d, sizeof m);
        std::memcpy(&v, iv + d, sizeof v);
        const WideLanes diff = __builtin_convertvector(xf, WideLanes) - m;
        // Multiplied from left to right as in Term; forming diff * v first would round
        // differently.
        sums += diff * diff * v;
    }
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (; d < n; ++d) sum += Term<false>(x, mu, iv, nullptr, d);
    return sum;
}

// A mixture's emitting log probability, its sum as SquareSum<false> or SquareSumInLanes form it.
template <bool kLanes>
inline __attribute__((always_inline)) double MixtureLogProb(const CHMMStateMixture& mixture, const float* x) {
    const double sum = kLanes ? SquareSumInLanes(x, mixture.GetMeans(), mixture.GetInvVariances(),
                                                 mixture.GetNumFeatures())
                              : SquareSum<false>(x, mixture.GetMeans(), mixture.GetInvVariances(), nullptr,
                                                 mixture.GetNumFeatures());
    // With one feature, mean 1, inverse variance 4 and GCONST 2, a frame value of 2 gives the sum
    // 4 and the score -0.5 * (2 + 4) = -3.
    return -0.5 * (mixture.GetGConst() + sum);
}

// A state's emitting log probability from its mixtures and their weights: a lone mixture's score
// times its weight, otherwise the log of the weighted sum, added in the mixtures' order.
template <bool kLanes>
inline __attribute__((always_inline)) double StateLogProb(const CHMMStateMixture* mixtures, const double* weights,
                                                          unsigned count, const float* x) {
    // A state read in the single <MEAN> form has weight 1.0, so its score is the mixture's own.
    // With several mixtures the weight is added to the log score instead.
    if (count == 1) return MixtureLogProb<kLanes>(mixtures[0], x) * weights[0];
    if (count == 0) return CHMMState::kLogZero;
    double acc = CHMMState::kLogZero;
    for (unsigned m = 0; m < count; ++m)
        acc = CHMMState::LAdd(acc, MixtureLogProb<kLanes>(mixtures[m], x) + weights[m]);
    return acc;
}

// The templates are forced inline so that their lane code is compiled inside this marked function
// and takes on its instruction set. Call it just where the processor has the wide lanes; the wide
// argument of GetEmittingLogProb makes that choice.
KELO_WIDE_LANES double MixtureLogProbWide(const CHMMStateMixture& mixture, const float* x) {
    return MixtureLogProb<true>(mixture, x);
}

KELO_WIDE_LANES double StateLogProbWide(const CHMMStateMixture* mixtures, const double* weights, unsigned count,
                                        const float* x) {
    return StateLogProb<true>(mixtures, weights, count, x);
}

// Pearson's correlation from the sums over n pairs (a, b): of a b, a, b, a squared, b squared.
inline double CorrelationOfSums(unsigned n, double sab, double sa, double sb, double saa, double sbb) {
    // For a = 1, 2, 3 and b = 2, 4, 6 the sums give (28 - 6 * 12 / 3) / sqrt((14 - 12) * (56 -
    // 48)) = 4 / 4 = 1. A sequence without spread brings the root to 0, and n = 0 divides 0 by 0,
    // so the result need not be finite.
    return (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
}

// Pearson correlation of two sequences given element by element as floats; the products are
// formed in single precision and summed in double precision.
template <class A, class B>
double Correlation(unsigned n, A a, B b) {
    double sab = 0.0, sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        float ai = a(i), bi = b(i);
        sab += ai * bi;
        sa += ai;
        sb += bi;
        saa += ai * ai;
        sbb += bi * bi;
    }
    return CorrelationOfSums(n, sab, sa, sb, saa, sbb);
}

// Correlation of a frame x with a mixture's mean both ways the graders take it, in one pass: lane
// 0 the means and the frame scaled by the inverse variances (each product rounded to a float),
// lane 1 the means rounded to floats and the frame as it is. A product by 1 is exact, so lane 1's
// values are the plain ones, and each lane forms Correlation's sums with Correlation's very
// operations: both results keep their bits, and the two chains of additions run side by side.
using FloatPair = float __attribute__((vector_size(2 * sizeof(float))));

inline void ScaledAndPlainCorrelation(unsigned n, const double* mu, const double* iv, const float* x,
                                      double& scaled, double& plain) {
    DoublePair sab = {0.0, 0.0}, sa = sab, sb = sab, saa = sab, sbb = sab;
    for (unsigned i = 0; i < n; ++i) {
        const DoublePair scale = {iv[i], 1.0};
        const DoublePair m = {mu[i], mu[i]};
        const DoublePair f = {static_cast<double>(x[i]), static_cast<double>(x[i])};
        const FloatPair a = __builtin_convertvector(m * scale, FloatPair);
        const FloatPair b = __builtin_convertvector(f * scale, FloatPair);
        // The product is taken on the float lanes and widened afterwards, as in Correlation.
        // Widening a and b first would keep digits that Correlation rounds away.
        sab += __builtin_convertvector(a * b, DoublePair);
        sa += __builtin_convertvector(a, DoublePair);
        sb += __builtin_convertvector(b, DoublePair);
        saa += __builtin_convertvector(a * a, DoublePair);
        sbb += __builtin_convertvector(b * b, DoublePair);
    }
    scaled = CorrelationOfSums(n, sab[0], sa[0], sb[0], saa[0], sbb[0]);
    plain = CorrelationOfSums(n, sab[1], sa[1], sb[1], saa[1], sbb[1]);
}

}  // namespace

// ---------------------------------------------------------------------------
// CHMMStateMixture

void CHMMStateMixture::FreePointers() {
    m_pMean.reset();
    m_pInvVariance.reset();
    m_nFeatures = 0;
}

// Reads means, variances and the constant. expectMean is false when the state's reader has already
// consumed the <MEAN> keyword to tell the two text forms apart.
int CHMMStateMixture::Load(HMMTokenReader& reader, bool expectMean) {
    FreePointers();
    int result = 0;
    if (expectMean && reader.Word() != "<MEAN>") {
        result = -1;
    } else if (unsigned n = reader.Unsigned(); n > kMaxHMMFeatures) {
        result = -1;
    } else {
        m_nFeatures = n;
        m_pMean.reset(new double[n]());
        m_pInvVariance.reset(new double[n]());
        for (unsigned d = 0; d < n; ++d) m_pMean[d] = reader.Double();
        if (reader.Word() != "<VARIANCE>") {
            result = -1;
        } else if (reader.Unsigned() != n) {
            // The count is given again with the variances and has to match, because both arrays
            // are walked with the one m_nFeatures.
            result = -2;
        } else {
            // Variances are held inverted so that scoring multiplies instead of dividing: 0.25 in
            // the text is held as 4. Write turns them back.
            for (unsigned d = 0; d < n; ++d) m_pInvVariance[d] = 1.0 / reader.Double();
            if (reader.Word() != "<GCONST>") {
                result = -3;
            } else {
                m_dGConst = reader.Double();
                if (reader.AtEnd()) result = -4;
            }
        }
    }
    // A mixture that failed to load ends with zero features, not with half-read arrays.
    if (result < 0) FreePointers();
    return result;
}

int CHMMStateMixture::LoadFromFile(std::istream& in, bool expectMean) {
    HMMTokenReader reader(in, false, 0);
    return Load(reader, expectMean);
}

int CHMMStateMixture::LoadFromEncodedFile(std::istream& in, int key, bool expectMean) {
    HMMTokenReader reader(in, true, key);
    return Load(reader, expectMean);
}

void CHMMStateMixture::Write(HMMTokenWriter& writer) const {
    writer.Text("<MEAN>");
    writer.Space();
    writer.Int(m_nFeatures);
    writer.EndLine();
    for (unsigned d = 0; d < m_nFeatures; ++d) {
        writer.Space();
        writer.Double(m_pMean[d]);
    }
    writer.EndLine();
    writer.Text("<VARIANCE>");
    writer.Space();
    writer.Int(m_nFeatures);
    writer.EndLine();
    for (unsigned d = 0; d < m_nFeatures; ++d) {
        writer.Space();
        // Inverts the held value again to give back a variance. The two divisions round, so the
        // last digit may differ from the text that was read.
        writer.Double(1.0 / m_pInvVariance[d]);
    }
    writer.EndLine();
    writer.Text("<GCONST>");
    writer.Space();
    writer.Double(m_dGConst);
    writer.EndLine();
}

int CHMMStateMixture::WriteToFile(std::ostream& out) const {
    HMMTokenWriter writer(out, false, 0);
    Write(writer);
    return 0;
}

int CHMMStateMixture::WriteToEncodedFile(std::ostream& out, int key) const {
    HMMTokenWriter writer(out, true, key);
    Write(writer);
    return 0;
}

double CHMMStateMixture::GetEmittingLogProb(const float* x, bool wide) const {
    return wide ? MixtureLogProbWide(*this, x) : MixtureLogProb<false>(*this, x);
}

double CHMMStateMixture::GetDistanceSquare(const float* x) const {
    return SquareSum<false>(x, m_pMean.get(), m_pInvVariance.get(), nullptr, m_nFeatures);
}

// Distance between two frames: the means play no part, just the inverse variances. A difference of
// 2 in a dimension with inverse variance 0.5 adds 2 * 2 * 0.5 = 2.
double CHMMStateMixture::GetDistanceSquare(const float* a, const float* b) const {
    double sum = 0.0;
    for (unsigned d = 0; d < m_nFeatures; ++d) {
        float diff = a[d] - b[d];
        sum += static_cast<double>(diff) * diff * m_pInvVariance[d];
    }
    return sum;
}

// w must hold a weight for each of the mixture's features; its length is not known here.
double CHMMStateMixture::GetDimensionWeightedDistanceSquare(const float* x, const double* w) const {
    return SquareSum<true>(x, m_pMean.get(), m_pInvVariance.get(), w, m_nFeatures);
}

// ---------------------------------------------------------------------------
// CHMMState: reading and writing

void CHMMState::FreePointers() {
    // The inverse covariance matrix is not cleared here. After a reload it still belongs to the
    // earlier contents until LoadCovarMatrix runs again.
    m_pMixtures.reset();
    m_pWeights.reset();
    m_pFeatureWeights.reset();
    m_nFeatureWeights = 0;
    m_nMixtures = 0;
}

// Accepts two forms: <NUMMIXES> followed by numbered, weighted mixtures, or a bare <MEAN> that
// starts a single mixture. A failure leaves the state with no mixtures.
int CHMMState::Load(HMMTokenReader& reader) {
    FreePointers();
    std::string word = reader.Word();
    int result = 0;
    if (word == "<NUMMIXES>") {
        unsigned m = reader.Unsigned();
        // A plain return is enough here: the state was emptied on entry and nothing has been
        // allocated yet.
        if (m == 0 || m > kMaxHMMMixtures) return -2;
        m_nMixtures = m;
        m_pMixtures.reset(new CHMMStateMixture[m]);
        m_pWeights.reset(new double[m]());
        for (unsigned i = 0; i < m && result == 0; ++i) {
            if (reader.Word() != "<MIXTURE>") {
                result = -3;
                break;
            }
            // Mixtures are numbered from 1 and may come in any order, but exactly m blocks are
            // read. If m = 2 and both are numbered 1, slot 1 stays without features, and the
            // dimension check below turns the state down unless slot 0 has none either.
            unsigned j = reader.Unsigned();
            if (j < 1 || j > m) {
                result = -3;
                break;
            }
            m_pWeights[j - 1] = reader.Double();
            if (reader.AtEnd())
                result = -5;
            else if (m_pMixtures[j - 1].Load(reader, true) < 0)
                result = -6;
        }
    } else if (word == "<MEAN>") {
        m_nMixtures = 1;
        m_pMixtures.reset(new CHMMStateMixture[1]);
        // Weight 1.0 makes the weighted sums over mixtures equal to this mixture's own values.
        m_pWeights.reset(new double[1]{1.0});
        if (m_pMixtures[0].Load(reader, false) < 0) result = -6;
    } else {
        return -1;
    }
    // Every measure of the state walks the dimensions of mixture 0 through all mixtures.
    for (unsigned i = 1; i < m_nMixtures && result == 0; ++i)
        if (m_pMixtures[i].m_nFeatures != m_pMixtures[0].m_nFeatures) result = -6;
    if (result < 0) FreePointers();
    return result;
}

int CHMMState::LoadFromFile(std::istream& in) {
    HMMTokenReader reader(in, false, 0);
    return Load(reader);
}

int CHMMState::LoadFromEncodedFile(std::istream& in, int key) {
    HMMTokenReader reader(in, true, key);
    return Load(reader);
}

// Uses the <NUMMIXES> form even for a state that was read from a bare <MEAN>. A state without
// mixtures is written with the count 0, which Load refuses.
int CHMMState::Write(HMMTokenWriter& writer) const {
    writer.Text("<NUMMIXES>");
    writer.Space();
    writer.Int(m_nMixtures);
    writer.EndLine();
    for (unsigned i = 0; i < m_nMixtures; ++i) {
        writer.Text("<MIXTURE>");
        writer.Space();
        writer.Int(i + 1);
        writer.Space();
        writer.Double(m_pWeights[i]);
        writer.EndLine();
        m_pMixtures[i].Write(writer);
    }
    return 0;
}

int CHMMState::WriteToFile(std::ostream& out) const {
    HMMTokenWriter writer(out, false, 0);
    return Write(writer);
}

int CHMMState::WriteToEncodedFile(std::ostream& out, int key) const {
    HMMTokenWriter writer(out, true, key);
    return Write(writer);
}

// ---------------------------------------------------------------------------
// CHMMState: scores

double CHMMState::LAdd(double x, double y) {
    double hi = x > y ? x : y;
    double lo = x > y ? y : x;
    double d = lo - hi;
    // The smaller term is dropped here. A larger one that is itself below kLogSmall is flattened
    // to kLogZero, which happens on this branch alone.
    if (d < kMinLogExp) return hi < kLogSmall ? kLogZero : hi;
    return hi + std::log(1.0 + std::exp(d));
}

double CHMMState::GetEmittingLogProb(const float* x, bool wide) const {
    return wide ? StateLogProbWide(m_pMixtures.get(), m_pWeights.get(), m_nMixtures, x)
                : StateLogProb<false>(m_pMixtures.get(), m_pWeights.get(), m_nMixtures, x);
}

// The weights multiply the distances directly: weights 0.6 and 0.4 with distances 10 and 20 give 6
// + 8 = 14.
double CHMMState::GetDistanceSquare(const float* x) const {
    double sum = 0.0;
    for (unsigned m = 0; m < m_nMixtures; ++m) sum += m_pWeights[m] * m_pMixtures[m].GetDistanceSquare(x);
    return sum;
}

double CHMMState::GetDistanceSquare(const float* a, const float* b) const {
    // Mixture 0 alone supplies the inverse variances; the other mixtures and the weights do not
    // count.
    return m_nMixtures ? m_pMixtures[0].GetDistanceSquare(a, b) : 0.0;
}

double CHMMState::GetDimensionWeightedDistanceSquare(const float* x) const {
    // Dimensions beyond the feature weights that were set weigh 1.
    const unsigned n = Dimension();
    double sum = 0.0;
    for (unsigned m = 0; m < m_nMixtures; ++m) {
        const CHMMStateMixture& mix = m_pMixtures[m];
        double dist = 0.0;
        for (unsigned d = 0; d < n; ++d) {
            double diff = static_cast<double>(x[d]) - mix.m_pMean[d];
            // With 2 weights set and 3 dimensions, the third dimension counts in full. Before
            // SetFeatureWeights is called this equals the unweighted distance, up to rounding.
            double w = d < m_nFeatureWeights ? m_pFeatureWeights[d] : 1.0;
            dist += diff * diff * mix.m_pInvVariance[d] * w;
        }
        sum += m_pWeights[m] * dist;
    }
    return sum;
}

// Takes the caller's weights in place of the stored ones. There is no fallback to 1 here, so w
// must cover all dimensions.
double CHMMState::GetDimensionWeightedDistanceSquare(const float* x, const double* w) const {
    double sum = 0.0;
    for (unsigned m = 0; m < m_nMixtures; ++m)
        sum += m_pWeights[m] * m_pMixtures[m].GetDimensionWeightedDistanceSquare(x, w);
    return sum;
}

// Fills out, which must have room for Dimension() values, with one weighted deviation per
// dimension.
void CHMMState::GetDistanceForAllDimensions(const float* x, double* out) const {
    const unsigned n = Dimension();
    for (unsigned d = 0; d < n; ++d) {
        double sum = 0.0;
        for (unsigned m = 0; m < m_nMixtures; ++m) {
            const CHMMStateMixture& mix = m_pMixtures[m];
            // The deviation is in standard deviations and not squared: with inverse variance 4 and
            // a difference of -1.5 it is |2 * -1.5| = 3. The outputs therefore do not add up to
            // GetDistanceSquare.
            sum += m_pWeights[m] * std::fabs(std::sqrt(mix.m_pInvVariance[d]) * (x[d] - mix.m_pMean[d]));
        }
        out[d] = sum;
    }
}

double CHMMState::GetWeightedMean(unsigned dimension) const {
    double sum = 0.0;
    // Out-of-range dimensions give 0, tested before the mixtures' arrays are indexed. A state
    // without mixtures gives 0 as well.
    if (dimension >= Dimension()) return sum;
    for (unsigned m = 0; m < m_nMixtures; ++m) sum += m_pWeights[m] * m_pMixtures[m].m_pMean[dimension];
    return sum;
}

double CHMMState::GetWeightedInvVariance(unsigned dimension) const {
    double sum = 0.0;
    if (dimension >= Dimension()) return sum;
    for (unsigned m = 0; m < m_nMixtures; ++m)
        sum += m_pWeights[m] * m_pMixtures[m].m_pInvVariance[dimension];
    return sum;
}

double CHMMState::ComputeCorrelation(const float* a, const float* b, unsigned n) {
    return Correlation(
        n, [a](unsigned i) { return a[i]; }, [b](unsigned i) { return b[i]; });
}

// Correlates the frame with the mixture's mean, once scaled by the inverse variances and once
// plain, and returns the lower value, so a frame has to match both ways. The mixture number is not
// checked here; both callers keep it in range.
double CHMMState::MixtureCorrelation(const float* x, unsigned mixture) const {
    const CHMMStateMixture& mix = m_pMixtures[mixture];
    const unsigned n = Dimension();
    double scaled, plain;
    ScaledAndPlainCorrelation(n, mix.m_pMean.get(), mix.m_pInvVariance.get(), x, scaled, plain);
    return scaled < plain ? scaled : plain;
}

double CHMMState::ComputeMaxCorrelationByFixMixture(const float* x, unsigned mixture) const {
    // -1 is the lowest value a correlation can take, so a missing mixture ranks below or level
    // with a real one.
    if (mixture >= m_nMixtures) return -1.0;
    return MixtureCorrelation(x, mixture);
}

double CHMMState::ComputeMaxCorrelationByMixture(const float* x) const {
    double best = -1.0;
    for (unsigned m = 0; m < m_nMixtures; ++m) {
        double c = MixtureCorrelation(x, m);
        // A result that is not a number fails this comparison and is passed over. If mixture 0
        // gives 0.9 and 0.6 and mixture 1 gives 0.8 and 0.7, their lower values are 0.6 and 0.7,
        // and 0.7 wins.
        if (c > best) best = c;
    }
    return best;
}

// Averages the scaled and the plain correlations over the mixtures first and takes the lower
// average last. With weights 0.5 each, scaled 0.9 and 0.3, plain 0.4 and 0.8, both averages are
// 0.6; taking the lower per mixture first would give 0.35. Without mixtures the answer is 0, not
// the -1 of the two methods above.
double CHMMState::ComputeCorrelation(const float* x) const {
    if (m_nMixtures == 0) return 0.0;
    const unsigned n = Dimension();
    double scaled = 0.0, plain = 0.0;
    for (unsigned m = 0; m < m_nMixtures; ++m) {
        double s, p;
        ScaledAndPlainCorrelation(n, m_pMixtures[m].m_pMean.get(), m_pMixtures[m].m_pInvVariance.get(), x, s, p);
        scaled += m_pWeights[m] * s;
        plain += m_pWeights[m] * p;
    }
    return scaled < plain ? scaled : plain;
}

// Forms d C d' from the frame's deviation d from the weighted mean and the stored inverse
// covariance C. LoadCovarMatrix must have run for the present dimension, or the matrix sizes do
// not fit the product.
double CHMMState::ComputeMahalanobisDistanceSquare(const float* x) const {
    const int n = static_cast<int>(Dimension());
    if (n == 0) return 0.0;
    CMatrix left(1, n), right(n, 1);
    for (int i = 0; i < n; ++i) {
        double d = x[i] - GetWeightedMean(static_cast<unsigned>(i));
        left.SetElement(0, i, d);
        right.SetElement(i, 0, d);
    }
    double result = (left * m_invCovar * right).GetElement(0, 0);
    // Rounding, or a matrix that is not positive definite, can bring the product below 0; a
    // squared distance is kept at 0 or above.
    return result < 0.0 ? 0.0 : result;
}

// Copies the weights, and n = 0 removes them. The old array is released before the copy, so w must
// not point into it.
void CHMMState::SetFeatureWeights(const double* w, unsigned n) {
    m_pFeatureWeights.reset(n ? new double[n] : nullptr);
    for (unsigned i = 0; i < n; ++i) m_pFeatureWeights[i] = w[i];
    m_nFeatureWeights = n;
}

// Skips words up to "Covar:", reads the covariance and keeps its inverse. The state has to be
// loaded beforehand, since the number of values read follows from its dimension.
int CHMMState::LoadCovarMatrix(std::istream& in) {
    const int n = static_cast<int>(Dimension());
    m_invCovar = CMatrix(n, n);
    std::string word;
    for (;;) {
        word.clear();
        if (!(in >> word)) return -1;
        if (word == "Covar:") break;
    }
    // The text holds the lower triangle by rows: for n = 3 the six values are (0,0), (1,0), (1,1),
    // (2,0), (2,1), (2,2). Each is stored on both sides of the diagonal.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            // Without the clearing, a read that fails at the end of the stream would leave the
            // previous word in place and use its value again.
            word.clear();
            in >> word;
            double v = std::atof(word.c_str());
            m_invCovar.SetElement(i, j, v);
            m_invCovar.SetElement(j, i, v);
        }
    try {
        m_invCovar.Invert();
    } catch (const char*) {
        // A covariance that cannot be inverted is replaced by a diagonal of the weighted inverse
        // variances, and the distance becomes a plain weighted sum of squares. The matrix is built
        // anew because the failed inversion may have changed it. The return value is still 0, so
        // callers cannot tell this case apart.
        m_invCovar = CMatrix(n, n);
        for (int i = 0; i < n; ++i)
            m_invCovar.SetElement(i, i, GetWeightedInvVariance(static_cast<unsigned>(i)));
    }
    return 0;
}
