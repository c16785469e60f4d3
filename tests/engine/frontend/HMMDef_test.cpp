/*
 * Runs small hidden Markov models, written out as text, through the reader, both writers and the
 * scoring methods. Text goes in through Load and comes out through Plain or the scrambled writer,
 * and ExpectSameModel compares a model with what was read back. Scores are held against sums
 * worked out from the model's own numbers. The failure tests damage a working text in one place,
 * or feed a short fragment, and expect a particular negative code. Each test builds its own
 * models, so they share nothing but the constant texts.
 */
#include "engine/frontend/HMMDef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "engine/frontend/VamloEngine.h"

namespace {

// One emitting state with a bare mean (one mixture, weight 1): mean (1, 2), variances (0.5, 0.25).
const char kOneMixture[] =
    "\"a\"\n<BEGINHMM>\n<NUMSTATES> 3\n<STATE> 2\n<MEAN> 2\n 1 2\n<VARIANCE> 2\n 0.5 0.25\n<GCONST> 3\n"
    "<TRANSP> 3\n 0 1 0\n 0 0.6 0.4\n 0 0 0\n<ENDHMM>\n";

// Two emitting states; state 3 has two mixtures given in the order 2, 1, weights as log weights.
const char kTwoMixtures[] =
    "\"b\" <BEGINHMM> <NUMSTATES> 4\n"
    "<STATE> 3 <NUMMIXES> 2\n"
    "<MIXTURE> 2 -0.356675 <MEAN> 2 0 0 <VARIANCE> 2 1 1 <GCONST> 1.5\n"
    "<MIXTURE> 1 -1.20397 <MEAN> 2 1 -1 <VARIANCE> 2 2 0.5 <GCONST> 2.5\n"
    "<STATE> 2 <MEAN> 2 0 0 <VARIANCE> 2 1 1 <GCONST> 0\n"
    "<TRANSP> 4 0 1 0 0 0 0.5 0.5 0 0 0 0.5 0.5 0 0 0 0\n<ENDHMM>\n";

// Reads the plain form and hands back the reader's code, 0 for success. Loading into a model that
// already holds one replaces it, which the tests that reuse a single object rely on.
int Load(CHMMDef& model, const std::string& text) {
    std::istringstream in(text);
    return model.LoadFromFile(in);
}

std::string Plain(const CHMMDef& model) {
    std::ostringstream out;
    EXPECT_EQ(model.WriteToFile(out), 0);
    return out.str();
}

// Decode doubles as the encoder: the key is applied to the bytes by exclusive or, so a second pass
// with the same key restores the text. Pass it one word at a time, because the written form leaves
// the blanks between words plain.
std::string Scramble(const std::string& text, int key) {
    return CVamloEngine::Decode(CString(text), key).str();
}

// Compares two models from the outside in: name, states, mixtures, features, then transitions. The
// counts are ASSERTs because the loops index both models by a's counts. A failing ASSERT leaves
// this helper but not the calling test, which carries on with its later checks.
void ExpectSameModel(const CHMMDef& a, const CHMMDef& b) {
    ASSERT_EQ(a.GetName(), b.GetName());
    ASSERT_EQ(a.GetNumEmittingStates(), b.GetNumEmittingStates());
    for (unsigned s = 0; s < a.GetNumEmittingStates(); ++s) {
        const CHMMState& sa = a.GetEmittingState(s);
        const CHMMState& sb = b.GetEmittingState(s);
        EXPECT_EQ(sa.GetStateIndex(), sb.GetStateIndex());
        ASSERT_EQ(sa.GetNumMixtures(), sb.GetNumMixtures());
        for (unsigned m = 0; m < sa.GetNumMixtures(); ++m) {
            EXPECT_DOUBLE_EQ(sa.GetMixtureWeight(m), sb.GetMixtureWeight(m));
            const CHMMStateMixture& ma = sa.GetMixture(m);
            const CHMMStateMixture& mb = sb.GetMixture(m);
            ASSERT_EQ(ma.GetNumFeatures(), mb.GetNumFeatures());
            // The scrambled form writes variances and the GCONST with six decimals of mantissa, so
            // values may differ slightly once read back; 1e-5 relative leaves room for that. The
            // tolerance scales with a's value, so a mean of 0 has to come back as exactly 0.
            EXPECT_NEAR(ma.GetGConst(), mb.GetGConst(), 1e-5 * std::fabs(ma.GetGConst()));
            for (unsigned d = 0; d < ma.GetNumFeatures(); ++d) {
                EXPECT_NEAR(ma.GetMean(d), mb.GetMean(d), 1e-5 * std::fabs(ma.GetMean(d)));
                EXPECT_NEAR(ma.GetInvVariance(d), mb.GetInvVariance(d),
                            1e-5 * std::fabs(ma.GetInvVariance(d)));
            }
        }
    }
    const CTransMatrix& ta = a.GetTransitionMatrix();
    const CTransMatrix& tb = b.GetTransitionMatrix();
    ASSERT_EQ(ta.GetNumRows(), tb.GetNumRows());
    ASSERT_EQ(ta.GetNumCols(), tb.GetNumCols());
    for (unsigned r = 0; r < ta.GetNumRows(); ++r)
        for (unsigned c = 0; c < ta.GetNumCols(); ++c) EXPECT_DOUBLE_EQ(ta[r][c], tb[r][c]);
}

TEST(HMMDefTest, ReadsModelText) {
    CHMMDef model;
    ASSERT_EQ(Load(model, kTwoMixtures), 0);
    EXPECT_EQ(model.GetName(), "b");
    ASSERT_EQ(model.GetNumEmittingStates(), 2u);
    // Emitting states are numbered from 0 here but from 2 in the text: <STATE> 3 becomes index 3 -
    // 2 = 1, even though it is read before <STATE> 2.
    const CHMMState& s = model.GetEmittingState(1);
    EXPECT_EQ(s.GetStateIndex(), 1u);
    ASSERT_EQ(s.GetNumMixtures(), 2u);
    // Mixture 2 came first but lands at position 1.
    EXPECT_DOUBLE_EQ(s.GetMixtureWeight(0), -1.20397);
    EXPECT_DOUBLE_EQ(s.GetMixtureWeight(1), -0.356675);
    EXPECT_EQ(s.GetMixture(0).GetMean(0), 1.0);
    EXPECT_EQ(s.GetMixture(0).GetInvVariance(1), 2.0);
    EXPECT_EQ(s.GetMixture(1).GetGConst(), 1.5);
    EXPECT_EQ(model.GetEmittingState(0).GetNumMixtures(), 1u);
    EXPECT_EQ(model.GetEmittingState(0).GetMixtureWeight(0), 1.0);
    EXPECT_EQ(model.GetTransitionMatrix()[1][2], 0.5);
    EXPECT_FALSE(s.HasCovar());
}

TEST(HMMDefTest, EmissionLogProbabilityByHand) {
    CHMMDef model;
    ASSERT_EQ(Load(model, kOneMixture), 0);
    const float x[2] = {0.0f, 0.5f};
    // -0.5 * (3 + (0-1)^2 / 0.5 + (0.5-2)^2 / 0.25) = -0.5 * (3 + 2 + 9)
    EXPECT_DOUBLE_EQ(model.GetEmittingState(0).GetMixture(0).GetEmittingLogProb(x), -7.0);
    // With one mixture the state's score is the weight times the mixture's score, 1 * -7; no log
    // addition takes part.
    EXPECT_DOUBLE_EQ(model.GetEmittingState(0).GetEmittingLogProb(x), -7.0);

    // A single mixture weighted 0.5 scores half its log-likelihood.
    std::string half = kOneMixture;
    half.replace(half.find("<MEAN>"), 6, "<NUMMIXES> 1 <MIXTURE> 1 0.5 <MEAN>");
    ASSERT_EQ(Load(model, half), 0);
    EXPECT_DOUBLE_EQ(model.GetEmittingState(0).GetEmittingLogProb(x), -3.5);

    // Two mixtures: the weights are added as log weights, then log-added.
    ASSERT_EQ(Load(model, kTwoMixtures), 0);
    const CHMMState& s = model.GetEmittingState(1);
    const float y[2] = {0.5f, -2.0f};
    double l1 = -0.5 * (2.5 + 0.25 * 0.5 + 1.0 * 2);  // mean (1, -1), iv (0.5, 2)
    double l2 = -0.5 * (1.5 + 0.25 + 4.0);            // mean (0, 0), iv (1, 1)
    double want = std::log(std::exp(l1 - 1.20397) + std::exp(l2 - 0.356675));
    EXPECT_NEAR(s.GetEmittingLogProb(y), want, 1e-12);

    // 39 features take the unrolled path; compare against a plain sum.
    std::string big = "\"c\" <BEGINHMM> <NUMSTATES> 3 <STATE> 2 <MEAN> 39";
    std::string var = " <VARIANCE> 39";
    float z[39];
    double sum = 0;
    for (int d = 0; d < 39; ++d) {
        double mu = d * 0.25 - 3, v = 0.5 + d * 0.1;
        z[d] = static_cast<float>(std::sin(d));
        big += " " + std::to_string(mu);
        var += " " + std::to_string(v);
        // The expected sum uses the numbers as the reader meets them: to_string keeps six
        // decimals, and stod turns that text back into a double, which need not equal the computed
        // mu or v to the last bit.
        sum += (z[d] - std::stod(std::to_string(mu))) * (z[d] - std::stod(std::to_string(mu))) /
               std::stod(std::to_string(v));
    }
    // The blank after <ENDHMM> is needed, since the reader reports -7 when the text stops right
    // behind that word. A transition matrix of size 0 is accepted, and scoring a state does
    // without it.
    big += var + " <GCONST> 10 <TRANSP> 0 <ENDHMM> ";
    ASSERT_EQ(Load(model, big), 0);
    EXPECT_NEAR(model.GetEmittingState(0).GetEmittingLogProb(z), -0.5 * (10 + sum), 1e-9);
}

// -1.0e10 stands for the logarithm of zero. Adding it to -50 leaves -50 untouched, and a sum that
// is itself far down, here about -6.0e9, is returned as -1.0e10 too. For ordinary values the
// result is the larger plus log(1 + exp(smaller - larger)): -1 + log(1 + e^-1) = -0.687.
TEST(HMMDefTest, LogAddition) {
    EXPECT_EQ(CHMMState::LAdd(-1.0e10, -50), -50);
    EXPECT_DOUBLE_EQ(CHMMState::LAdd(0, 0), std::log(2.0));
    EXPECT_EQ(CHMMState::LAdd(-6.0e9, -1.0e10), -1.0e10);
    EXPECT_DOUBLE_EQ(CHMMState::LAdd(-1, -2), -1 + std::log1p(std::exp(-1.0)));
}

TEST(HMMDefTest, EmptyStateScores) {
    CHMMState s;
    const float x[2] = {1, 2};
    EXPECT_EQ(s.GetEmittingLogProb(x), -1.0e10);
    EXPECT_EQ(s.ComputeMaxCorrelationByMixture(x), -1.0);
    EXPECT_EQ(s.ComputeCorrelation(x), 0.0);
    EXPECT_EQ(s.GetDistanceSquare(x), 0.0);
    EXPECT_EQ(s.ComputeMahalanobisDistanceSquare(x), 0.0);
}

TEST(HMMDefTest, DistancesAndCorrelations) {
    CHMMDef model;
    ASSERT_EQ(Load(model, kTwoMixtures), 0);
    const CHMMState& s = model.GetEmittingState(1);
    const float x[2] = {2.0f, 3.0f};
    const CHMMStateMixture& m0 = s.GetMixture(0);  // mean (1, -1), iv (0.5, 2)
    EXPECT_DOUBLE_EQ(m0.GetDistanceSquare(x), 1 * 0.5 + 16 * 2);
    const float b[2] = {1.0f, 1.0f};
    EXPECT_DOUBLE_EQ(m0.GetDistanceSquare(x, b), 1 * 0.5 + 4 * 2);
    const double w[2] = {2, 3};
    EXPECT_DOUBLE_EQ(m0.GetDimensionWeightedDistanceSquare(x, w), 1 * 0.5 * 2 + 16 * 2 * 3);
    double w0 = s.GetMixtureWeight(0), w1 = s.GetMixtureWeight(1);
    // State totals multiply by the stored weights as they stand, without taking exponentials. Here
    // these are negative logarithms, so the total is -1.20397 * 32.5 - 0.356675 * 13 = -43.77.
    EXPECT_DOUBLE_EQ(s.GetDistanceSquare(x), w0 * 32.5 + w1 * 13);
    EXPECT_DOUBLE_EQ(s.GetWeightedMean(1), w0 * -1 + w1 * 0);
    EXPECT_DOUBLE_EQ(s.GetWeightedInvVariance(0), w0 * 0.5 + w1 * 1);
    double out[2];
    s.GetDistanceForAllDimensions(x, out);
    EXPECT_DOUBLE_EQ(out[1], w0 * std::sqrt(2.0) * 4 + w1 * 3);

    const float a3[3] = {1, 2, 3}, b3[3] = {2, 4, 6}, c3[3] = {3, 2, 1};
    EXPECT_DOUBLE_EQ(CHMMState::ComputeCorrelation(a3, b3, 3), 1.0);
    EXPECT_DOUBLE_EQ(CHMMState::ComputeCorrelation(a3, c3, 3), -1.0);
    // Two dimensions: every correlation is +-1; mixture 0 has mean (1, -1), so x rising gives -1.
    EXPECT_DOUBLE_EQ(s.ComputeMaxCorrelationByFixMixture(x, 0), -1.0);
}

// A frame's correlation with a mixture's mean is taken two ways, each over floats: the mean and the
// frame scaled by the inverse variances (each product rounded to a float), and the mean rounded to
// floats against the frame as it is; a mixture's correlation is the smaller. Five dimensions, so
// that the correlations are not all +-1, and every value kept to the bit.
TEST(HMMDefTest, CorrelationsOverFloatsToTheBit) {
    const char kFive[] =
        "\"c\" <BEGINHMM> <NUMSTATES> 3\n"
        "<STATE> 2 <NUMMIXES> 2\n"
        "<MIXTURE> 1 -0.510826 <MEAN> 5 0.3 -1.7 2.9 0.05 -0.6 <VARIANCE> 5 0.7 1.9 0.33 2.6 0.11 <GCONST> 4\n"
        "<MIXTURE> 2 -0.916291 <MEAN> 5 -2.2 0.8 1.3 -0.45 3.1 <VARIANCE> 5 1.3 0.21 0.9 0.57 3.3 <GCONST> 5\n"
        "<TRANSP> 3 0 1 0 0 0.5 0.5 0 0 0\n<ENDHMM>\n";
    CHMMDef model;
    ASSERT_EQ(Load(model, kFive), 0);
    const CHMMState& s = model.GetEmittingState(0);
    ASSERT_EQ(s.GetNumMixtures(), 2u);
    const float frames[][5] = {{1.1f, -0.4f, 2.2f, 0.9f, -1.3f}, {-3.7f, 0.25f, 0.6f, -0.8f, 2.45f},
                               {0.31f, 0.32f, 0.33f, 0.34f, 0.36f}};
    for (const float* x : frames) {
        double best = -1.0, scaledSum = 0.0, plainSum = 0.0;
        for (unsigned m = 0; m < 2; ++m) {
            const CHMMStateMixture& mix = s.GetMixture(m);
            float a[5], b[5], mean[5];
            for (unsigned d = 0; d < 5; ++d) {
                // The product is formed in double and then rounded to float. Keeping it in double,
                // or rounding the factors first, could change the last bits of the correlation and
                // fail the exact comparisons below.
                a[d] = static_cast<float>(mix.GetMean(d) * mix.GetInvVariance(d));
                b[d] = static_cast<float>(x[d] * mix.GetInvVariance(d));
                mean[d] = static_cast<float>(mix.GetMean(d));
            }
            const double scaled = CHMMState::ComputeCorrelation(a, b, 5);
            const double plain = CHMMState::ComputeCorrelation(mean, x, 5);
            EXPECT_GT(std::fabs(scaled), 0.01);
            EXPECT_LT(std::fabs(scaled), 0.99);
            EXPECT_EQ(s.ComputeMaxCorrelationByFixMixture(x, m), std::min(scaled, plain));
            best = std::max(best, std::min(scaled, plain));
            scaledSum += s.GetMixtureWeight(m) * scaled;
            plainSum += s.GetMixtureWeight(m) * plain;
        }
        EXPECT_EQ(s.ComputeMaxCorrelationByMixture(x), best);
        // The state's correlation picks the smaller after summing: each kind is weighted and added
        // over the mixtures, and then the two sums are compared. Taking the smaller per mixture
        // and then summing can give another value.
        EXPECT_EQ(s.ComputeCorrelation(x), std::min(scaledSum, plainSum));
    }
}

TEST(HMMDefTest, PlainFormRoundTrip) {
    CHMMDef a, b;
    ASSERT_EQ(Load(a, kTwoMixtures), 0);
    std::string text = Plain(a);
    // A bare mean is written with its mixture count, number and weight.
    EXPECT_NE(text.find("<STATE> 2\n<NUMMIXES> 1\n<MIXTURE> 1 1\n<MEAN> 2\n 0 0\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.substr(0, 31), "\"b\"\n<BEGINHMM>\n<NUMSTATES> 4\n<S");
    ASSERT_EQ(Load(b, text), 0);
    ExpectSameModel(a, b);
    EXPECT_EQ(Plain(b), text);
}

// The variance passes through its inverse, 0.1 to 10 and back, and has to print as 0.1 without a
// trail of digits. GCONST is written as it was read, 3, rather than worked out from the variances.
TEST(HMMDefTest, ExactPlainText) {
    CHMMDef model;
    std::string text = kOneMixture;
    text.replace(text.find("0.5 0.25"), 8, "0.1 0.25");
    ASSERT_EQ(Load(model, text), 0);
    EXPECT_EQ(Plain(model),
              "\"a\"\n<BEGINHMM>\n<NUMSTATES> 3\n<STATE> 2\n<NUMMIXES> 1\n<MIXTURE> 1 1\n<MEAN> 2\n 1 2\n"
              "<VARIANCE> 2\n 0.1 0.25\n<GCONST> 3\n<TRANSP> 3\n 0 1 0\n 0 0.6 0.4\n 0 0 0\n<ENDHMM>\n");
}

TEST(HMMDefTest, ScrambledFormRoundTrip) {
    const int key = 0xA7;
    CHMMDef a, b;
    std::string text = kOneMixture;
    text.replace(text.find("0.5 0.25"), 8, "0.1 0.25");
    ASSERT_EQ(Load(a, text), 0);
    std::ostringstream out;
    ASSERT_EQ(a.WriteToEncodedFile(out, key), 0);
    const std::string S = out.str();
    const std::string head = Scramble("\"a\"", key) + " " + Scramble("<BEGINHMM>", key) + " " +
                             Scramble("<NUMSTATES>", key) + " " + Scramble("3", key) + " " +
                             Scramble("<STATE>", key) + " " + Scramble("2", key) + " ";
    EXPECT_EQ(S.substr(0, head.size()), head);
    // Counts stay integers, while variances and the GCONST are written in exponent form with six
    // decimals. The second blank after the count belongs to the format and has to match exactly.
    const std::string var = Scramble("<VARIANCE>", key) + " " + Scramble("2", key) + " " + " " +
                            Scramble("1.000000e-01", key) + " " + Scramble("2.500000e-01", key) + " " +
                            Scramble("<GCONST>", key) + " " + Scramble("3.000000e+00", key) + " ";
    EXPECT_NE(S.find(var), std::string::npos);
    const std::string tail = Scramble("<ENDHMM>", key) + " ";
    EXPECT_EQ(S.substr(S.size() - tail.size()), tail);
    EXPECT_EQ(S.find('\n'), std::string::npos);

    std::istringstream in(S);
    ASSERT_EQ(b.LoadFromEncodedFile(in, key), 0);
    ExpectSameModel(a, b);

    CHMMDef c, d;
    ASSERT_EQ(Load(c, kTwoMixtures), 0);
    std::ostringstream out2;
    ASSERT_EQ(c.WriteToEncodedFile(out2, 0x3C1), 0);  // only the low byte counts
    std::istringstream in2(out2.str());
    ASSERT_EQ(d.LoadFromEncodedFile(in2, 0xC1), 0);
    ExpectSameModel(c, d);
}

TEST(HMMDefTest, WriterRefusesKeyThatBreaksTheText) {
    CHMMDef model;
    ASSERT_EQ(Load(model, kOneMixture), 0);
    // Each key turns a byte of the text into a separator or a zero: 0x1C makes '<' a blank, 0x3A
    // makes '0' a line feed, 0x6C makes 'e' a tab, 0x22 makes the quote a zero byte and 0x3C makes
    // '1' a carriage return. The writer has to return -3 before it puts anything out.
    for (int key : {'<' ^ ' ', '0' ^ '\n', 'e' ^ '\t', int{'"'}, '1' ^ 0x0D}) {
        EXPECT_FALSE(model.CanEncodeWith(key)) << key;
        std::ostringstream out;
        EXPECT_EQ(model.WriteToEncodedFile(out, key), -3) << key;
        EXPECT_TRUE(out.str().empty());
    }
    EXPECT_TRUE(model.CanEncodeWith(0));
    EXPECT_TRUE(model.CanEncodeWith(0xA7));
    // A name byte that the key turns into a blank is refused too.
    std::string text = kOneMixture;
    // Position 1 is the letter between the quotes. The key 0xE7 ^ 0x20 = 0xC7 has its top bit set
    // and cannot turn ASCII into a blank, which leaves the name byte as the cause of the refusal.
    text.replace(1, 1, "\xE7");
    ASSERT_EQ(Load(model, text), 0);
    EXPECT_FALSE(model.CanEncodeWith(0xE7 ^ ' '));
}

TEST(HMMDefTest, NameRules) {
    CHMMDef model;
    std::string text = kOneMixture;
    text.replace(0, 3, "\"\"x\"");
    ASSERT_EQ(Load(model, text), 0);
    EXPECT_EQ(model.GetName(), "3");
    EXPECT_EQ(Plain(model).substr(0, 4), "\"3\"\n");
    text = kOneMixture;
    text.replace(0, 3, "sil");
    ASSERT_EQ(Load(model, text), 0);
    EXPECT_EQ(model.GetName(), "sil");
}

struct ReadCase {
    const char* what;
    std::string from;  // replaced in kOneMixture
    std::string to;
    int code;
};

TEST(HMMDefTest, ReaderCodes) {
    // The codes follow the reader's progress: -1 for the opening words, -2 for the state count, -3
    // for a state number outside 2 to N - 1, -4 for a state's body, -5 for the transitions, -6 for
    // an unexpected word and -7 for a missing end. A stray q among the matrix numbers gives -6,
    // not the -5 of a matrix cut short.
    const ReadCase cases[] = {
        {"no BEGINHMM", "<BEGINHMM>", "<BEGIN>", -1},
        {"no NUMSTATES", "<NUMSTATES>", "<STATES>", -1},
        {"two states", "<NUMSTATES> 3", "<NUMSTATES> 2", -2},
        {"state count too large", "<NUMSTATES> 3", "<NUMSTATES> 4000000000", -2},
        {"negative state count", "<NUMSTATES> 3", "<NUMSTATES> -1", -2},
        {"state number 1", "<STATE> 2", "<STATE> 1", -3},
        {"state number N", "<STATE> 2", "<STATE> 3", -3},
        {"state body", "<MEAN> 2", "<MEANS> 2", -4},
        {"transitions end", "<TRANSP> 3\n 0 1 0\n 0 0.6 0.4\n 0 0 0\n<ENDHMM>\n", "<TRANSP> 3 0 1", -5},
        {"transitions too large", "<TRANSP> 3", "<TRANSP> 99999", -5},
        {"unexpected word", "<TRANSP>", "<TRANS>", -6},
        {"no line end after ENDHMM", "<ENDHMM>\n", "<ENDHMM>", -7},
        {"ends before ENDHMM", "<ENDHMM>\n", "", -7},
        {"bad number", "<TRANSP> 3", "<TRANSP> 3 q", -6},
        // Mixture codes surface as state body failures.
        {"variance count", "<VARIANCE> 2", "<VARIANCE> 3", -4},
        {"no GCONST", "<GCONST>", "<GCONS>", -4},
        {"dimension too large", "<MEAN> 2", "<MEAN> 99999999", -4},
        {"zero mixtures", "<MEAN>", "<NUMMIXES> 0 <MEAN>", -4},
        {"too many mixtures", "<MEAN>", "<NUMMIXES> 4000000000 <MEAN>", -4},
        {"mixture number 0", "<MEAN>", "<NUMMIXES> 1 <MIXTURE> 0 1 <MEAN>", -4},
        {"mixture number too large", "<MEAN>", "<NUMMIXES> 1 <MIXTURE> 2 1 <MEAN>", -4},
    };
    for (const ReadCase& c : cases) {
        std::string text = kOneMixture;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        CHMMDef model;
        EXPECT_EQ(Load(model, text), c.code) << c.what;
    }
}

TEST(HMMDefTest, StateAndMixtureCodes) {
    // The texts begin where a state's body begins, after <STATE> and its number. The last two
    // differ by a single blank: a number that touches the end of the input gives -6, and with the
    // blank the same text loads.
    struct Case {
        const char* text;
        int code;
    } states[] = {
        {"<NUMMIXES> 2 <MIXTURE> 1 1 <MEAN> 1 0 <VARIANCE> 1 1 <GCONST> 0 <MIXTURE> 2 1 <MEAN> 2 0 0 "
         "<VARIANCE> 2 1 1 <GCONST> 0 ",
         -6},  // mixtures of different dimension
        {"<NUMMIXES> 1 <MIXTURE> 1 1", -5},
        {"<NUMMIXES> 1 <MIXTURE> 1 1 <VARIANCE>", -6},
        {"<NUMMIXES> 1 <WEIGHT>", -3},
        {"<GCONST>", -1},
        {"<MEAN> 1 0 <VARIANCE> 1 1 <GCONST> 0", -6},  // ends right after the gconst
        {"<MEAN> 1 0 <VARIANCE> 1 1 <GCONST> 0 ", 0},
    };
    for (const Case& c : states) {
        CHMMState s;
        std::istringstream in(c.text);
        EXPECT_EQ(s.LoadFromFile(in), c.code) << c.text;
        // A failed load leaves the state empty, even in the first case, where mixture 1 is
        // complete and mixture 2 brings a different dimension.
        if (c.code < 0) {
            EXPECT_EQ(s.GetNumMixtures(), 0u);
        }
    }
    CHMMStateMixture m;
    std::istringstream in("<MEAN> 1 0 <VARIANCE> 1 1 <GCONST> 0");
    EXPECT_EQ(m.LoadFromFile(in, true), -4);
    EXPECT_EQ(m.GetNumFeatures(), 0u);
    CTransMatrix t;
    std::istringstream tin("2 0 1 0");
    EXPECT_EQ(t.LoadFromFile(tin), -2);
}

TEST(HMMDefTest, TransitionResize) {
    CTransMatrix t;
    t.SetSize(2, 2, false);
    t[1][1] = 5;
    t.SetSize(3, 1, true);
    EXPECT_EQ(t.GetNumRows(), 3u);
    EXPECT_EQ(t[0][0], 0.0);
    t.SetSize(2, 2, false);
    t[1][1] = 7;
    t.SetSize(3, 3, true);
    // The 7 keeps its row and column, although its offset in a row-by-row layout moves from 3 in a
    // 2 x 2 matrix to 4 in a 3 x 3 one. Cells that the larger size adds are 0.
    EXPECT_EQ(t[1][1], 7.0);
    EXPECT_EQ(t[2][2], 0.0);
    t.SetSize(0, 4, true);
    EXPECT_EQ(t.GetNumRows(), 0u);
    EXPECT_EQ(t.GetNumCols(), 4u);
}

TEST(HMMDefTest, CovarianceLoading) {
    CHMMDef model;
    ASSERT_EQ(Load(model, kOneMixture), 0);
    CHMMState& s = model.GetEmittingState(0);
    EXPECT_FALSE(s.HasCovar());
    // Covariance [[2, 1], [1, 2]]; its inverse is [[2, -1], [-1, 2]] / 3.
    std::istringstream in("junk words Covar: 2 1 2");
    // Text before Covar: is skipped. The three numbers are one triangle of the symmetric 2 x 2
    // matrix; the text gives no size, so the model with its two features has to be loaded first.
    EXPECT_EQ(s.LoadCovarMatrix(in), 0);
    EXPECT_TRUE(s.HasCovar());
    EXPECT_NEAR(s.GetInvCovar(0, 1), -1.0 / 3, 1e-12);
    EXPECT_NEAR(s.GetInvCovar(1, 1), 2.0 / 3, 1e-12);
    const float x[2] = {2.0f, 2.0f};  // d = (1, 0)
    EXPECT_NEAR(s.ComputeMahalanobisDistanceSquare(x), 2.0 / 3, 1e-12);
    // A singular block falls back to the diagonal of weighted inverse variances.
    std::istringstream singular("Covar: 1 1 1");
    // The determinant is 1 * 1 - 1 * 1 = 0, yet the load still reports success: the fallback
    // diagonal is the weight 1 times 1 / 0.5 = 2 and 1 / 0.25 = 4.
    EXPECT_EQ(s.LoadCovarMatrix(singular), 0);
    EXPECT_EQ(s.GetInvCovar(0, 0), 2.0);
    EXPECT_EQ(s.GetInvCovar(1, 1), 4.0);
    EXPECT_EQ(s.GetInvCovar(0, 1), 0.0);
    std::istringstream none("no block here");
    EXPECT_EQ(s.LoadCovarMatrix(none), -1);
}

TEST(HMMDefTest, FeatureWeights) {
    CHMMDef model;
    ASSERT_EQ(Load(model, kOneMixture), 0);
    CHMMState& s = model.GetEmittingState(0);
    const float x[2] = {0.0f, 0.0f};  // distances per dimension 2 and 16
    // Before any weights are set each dimension counts once: (0 - 1)^2 * 2 + (0 - 2)^2 * 4 = 18.
    // Once set, the stored weights 3 and 0.5 give 6 + 8 = 14, the same as passing them in the
    // call.
    EXPECT_DOUBLE_EQ(s.GetDimensionWeightedDistanceSquare(x), 18);
    const double w[2] = {3, 0.5};
    s.SetFeatureWeights(w, 2);
    EXPECT_DOUBLE_EQ(s.GetDimensionWeightedDistanceSquare(x), 2 * 3 + 16 * 0.5);
    EXPECT_DOUBLE_EQ(s.GetDimensionWeightedDistanceSquare(x, w), 2 * 3 + 16 * 0.5);
}

}  // namespace
