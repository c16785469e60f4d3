// The rank scan: its plain and AVX2 encodings give the same answers on real frames, its
// walk over the open states meets the bounds state by state, its float lead answers as the doubles
// alone do, and its tables are shared per loaded database but never outlive the load they were
// built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <locale>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/analysis/RankScan.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/HMMDef.h"
#include "engine/frontend/HMMText.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "tests/engine/analysis/AnalysisFixture.h"

namespace {

using namespace analysisfixture;

// The emitting states of the models a database ranks, counted from the database itself.
size_t RankedStateCount(const CPhonemeDB& db) {
    size_t states = 0;
    for (const auto& [model, vowel] : CRankTables::RankedModels(db)) states += model->GetNumEmittingStates();
    return states;
}

// The states with a four of mixtures the lead left unsettled, in scan order, each once: what
// ForEachOpenState must visit, found state by state.
std::vector<size_t> OpenStates(const CRankTables& tables, const std::vector<uint8_t>& settled) {
    std::vector<size_t> open;
    for (size_t at = 0; at < tables.States().size(); ++at) {
        const CRankTables::State& s = tables.States()[at];
        const size_t fours = std::max<size_t>(1, (size_t{s.state->GetNumMixtures()} + 3) / 4);
        for (size_t k = s.firstMixture / 4; k < s.firstMixture / 4 + fours; ++k)
            if (settled.at(k) == 0) {
                open.push_back(at);
                break;
            }
    }
    return open;
}

// A sentence of each language, spoken by the synthesiser.
const struct RankCase {
    const Language* language;
    std::string text;
} kCases[] = {{&kEnglish, kWeatherSentence},
              {&kMandarin, "今天天氣很好"},
              {&kJapanese, "今日はとても良い天気です。"}};

// The case's speech analysed as a teacher's recording, its database's tables and the frames it
// aligned to a model (those the rank scans).
struct RankedAnalysis {
    CUtterance utt;
    int result = 0;
    std::shared_ptr<const CRankTables> tables;
    std::vector<DWORD> aligned;
};

std::unique_ptr<RankedAnalysis> Analyse(const RankCase& c) {
    auto out = std::make_unique<RankedAnalysis>();
    const std::vector<short>& speech = Speech(*c.language, c.text);
    CUtterance::CAnalyzeUttOptions options;
    CUtterance::SetTeacherDefaultUttOptions(options);
    out->result = out->utt.AnalyzeUtterance(speech.data(), static_cast<DWORD>(speech.size()), 22050, 16,
                                            Database(*c.language), Sentence(*c.language, c.text).GetString(),
                                            Dictionary(*c.language), options);
    out->tables = SharedRankTables(Database(*c.language));
    const CUttViterbiSummary& summary = out->utt.GetViterbiSummary();
    for (DWORD f = 0; f < summary.GetNumFrames(); ++f)
        if (summary.GetFrameViterbi(f).alignedModel != nullptr) out->aligned.push_back(f);
    return out;
}

// The states the walk leaves for ceilings rising from `lowest` as each is found, as the rank meets
// them.
std::vector<size_t> WalkedStates(const CRankScan& scan, double lowest) {
    std::vector<size_t> found;
    double ceiling = lowest;
    for (size_t at = scan.NextUnbounded(0, ceiling); at < scan.States().size(); at = scan.NextUnbounded(at + 1, ceiling)) {
        found.push_back(at);
        ceiling += 2.0;
    }
    return found;
}

// What the rank takes of a frame: the states scoring above the aligned score, the best state and
// the three best scores above `floor` (the floor where fewer are above it).
struct RankAnswer {
    int better = 0;
    size_t best = static_cast<size_t>(-1);
    double bestScore = -std::numeric_limits<double>::infinity();
    std::array<double, 3> top{};
    bool operator==(const RankAnswer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RankAnswer& r) {
    return out << "better " << r.better << ", best " << r.best << " (" << r.bestScore << "), top " << r.top[0]
               << ' ' << r.top[1] << ' ' << r.top[2];
}

void Enter(RankAnswer& r, size_t at, double lp, double aligned) {
    if (lp > aligned) ++r.better;
    if (lp > r.bestScore) {
        r.bestScore = lp;
        r.best = at;
    }
    for (int k = 0; k < 3; ++k)
        if (lp > r.top[k]) {
            for (int m = 2; m > k; --m) r.top[m] = r.top[m - 1];
            r.top[k] = lp;
            break;
        }
}

// The answer with its best state dropped where the best score is at most `start`.
RankAnswer Unmet(RankAnswer r, double start) {
    if (!(r.bestScore > start)) {
        r.best = RankAnswer{}.best;
        r.bestScore = RankAnswer{}.bestScore;
    }
    return r;
}

// As the rank finds it: the scan led at the lower of the aligned score and the floor, then
// walked with the ceiling rising as the scores come in. The best counts where it is above that
// ceiling's start (below it the walk need not meet it).
RankAnswer RankByWalk(CRankScan& scan, const CWaveFrame& frame, double aligned, double floor) {
    RankAnswer r;
    r.top = {floor, floor, floor};
    scan.Lead(frame.GetFeatures(), frame.GetNumOfFeatures(), std::min(aligned, floor));
    const std::vector<CRankTables::State>& states = scan.States();
    auto ceiling = [&] { return std::min(aligned, r.top[2]); };
    for (size_t at = scan.NextUnbounded(0, ceiling()); at < states.size(); at = scan.NextUnbounded(at + 1, ceiling()))
        Enter(r, at, states[at].state->GetEmittingLogProb(frame.GetFeatures()), aligned);
    return Unmet(r, std::min(aligned, floor));
}

// The same from every state's score.
RankAnswer RankByScoring(const CRankTables& tables, const CWaveFrame& frame, double aligned, double floor) {
    RankAnswer r;
    r.top = {floor, floor, floor};
    for (size_t at = 0; at < tables.States().size(); ++at)
        Enter(r, at, tables.States()[at].state->GetEmittingLogProb(frame.GetFeatures()), aligned);
    return Unmet(r, std::min(aligned, floor));
}

// The plain and AVX2 encodings on real frames: their float bounds may differ in their last bits
// (where the processor lacks fused multiply-add the plain one rounds otherwise), but each state
// gets the same answer from the bound at the lead's ceiling and above, the walk leaves the same
// states, and the rank over it finds the same count of better states, best state and three best
// scores as scoring every state does.
TEST(RankScan, PlainAndWideGiveTheSameAnswersOnRealFrames) {
    for (const RankCase& c : kCases) {
        SCOPED_TRACE(c.language->database);
        const std::unique_ptr<RankedAnalysis> a = Analyse(c);
        ASSERT_EQ(a->result, 0);
        const CRankTables* tables = a->tables.get();
        const std::vector<CRankTables::State>& states = tables->States();
        CRankScan plain(*tables, false), wide(*tables, true);
        size_t framesCompared = 0, open = 0;
        for (size_t k = 0; k < a->aligned.size(); ++k) {
            const DWORD f = a->aligned[k];
            const CWaveFrame& frame = a->utt.GetWaveFrameArray()[f];
            const double aligned = a->utt.GetViterbiSummary().GetFrameViterbi(f).alignedLogProb;
            const std::string where = "frame " + std::to_string(f);
            // The aligned score as the scan meets it, and ceilings well below and above it.
            for (const double lowest : {aligned, aligned - 40.0, aligned + 25.0}) {
                plain.Lead(frame.GetFeatures(), frame.GetNumOfFeatures(), lowest);
                wide.Lead(frame.GetFeatures(), frame.GetNumOfFeatures(), lowest);
                std::vector<size_t> plainOpen, wideOpen;
                plain.ForEachOpenState([&](size_t at) { plainOpen.push_back(at); });
                wide.ForEachOpenState([&](size_t at) { wideOpen.push_back(at); });
                ASSERT_EQ(plainOpen, OpenStates(*tables, plain.Settled())) << where;
                ASSERT_EQ(wideOpen, OpenStates(*tables, wide.Settled())) << where;
                // A state settled by both is bounded by both; the others are asked.
                std::vector<size_t> asked;
                std::set_union(plainOpen.begin(), plainOpen.end(), wideOpen.begin(), wideOpen.end(),
                               std::back_inserter(asked));
                open += asked.size();
                for (const size_t at : asked)
                    for (const double ceiling : {lowest, lowest + 5.0, lowest + 30.0})
                        ASSERT_EQ(plain.ScoresAtMost(states[at], ceiling), wide.ScoresAtMost(states[at], ceiling))
                            << where << " state " << at << " ceiling " << ceiling;
                ASSERT_EQ(WalkedStates(plain, lowest), WalkedStates(wide, lowest)) << where;
            }
            // The rank's own answers, on every third frame (each scores every state).
            if (k % 3 == 0)
                for (const double floor : {-1e4, aligned - 3.0}) {
                    const RankAnswer byPlain = RankByWalk(plain, frame, aligned, floor);
                    ASSERT_EQ(byPlain, RankByWalk(wide, frame, aligned, floor)) << where;
                    const RankAnswer all = RankByScoring(*tables, frame, aligned, floor);
                    ASSERT_EQ(byPlain.better, all.better) << where;
                    ASSERT_EQ(byPlain.bestScore, all.bestScore) << where;
                    ASSERT_EQ(byPlain.top, all.top) << where;
                }
            ++framesCompared;
        }
        EXPECT_GT(framesCompared, 50u);
        EXPECT_GT(open, 0u);  // the bound was asked, not only the lead
    }
}

// The state scores the rank and token passing read: the AVX2 encoding gives every state of the
// database, and each of its mixtures, the plain encoding's score to the bit on real frames.
TEST(RankScan, StateScoresAreTheSameInBothEncodingsOnRealFrames) {
    for (const RankCase& c : kCases) {
        SCOPED_TRACE(c.language->database);
        const std::unique_ptr<RankedAnalysis> a = Analyse(c);
        ASSERT_EQ(a->result, 0);
        const CPhonemeDB& db = Database(*c.language);
        size_t scored = 0;
        for (size_t k = 0; k < a->aligned.size(); k += 7) {
            const DWORD f = a->aligned[k];
            const float* x = a->utt.GetWaveFrameArray()[f].GetFeatures();
            for (DWORD m = 0; m < db.GetNumHMMs(); ++m)
                for (DWORD i = 0; i < db.GetHMM(m).GetNumEmittingStates(); ++i) {
                    const CHMMState& state = db.GetHMM(m).GetEmittingState(i);
                    const double plain = state.GetEmittingLogProb(x, false), wide = state.GetEmittingLogProb(x, true);
                    ASSERT_EQ(std::memcmp(&plain, &wide, sizeof plain), 0)
                        << "frame " << f << " model " << m << " state " << i;
                    for (unsigned j = 0; j < state.GetNumMixtures(); ++j) {
                        const double p = state.GetMixture(j).GetEmittingLogProb(x, false);
                        const double w = state.GetMixture(j).GetEmittingLogProb(x, true);
                        ASSERT_EQ(std::memcmp(&p, &w, sizeof p), 0)
                            << "frame " << f << " model " << m << " state " << i << " mixture " << j;
                    }
                    ++scored;
                }
        }
        EXPECT_GT(scored, 1000u);
    }
}

// The bound of a state where Lead()'s verdicts stand in for its first test (the ceiling Lead() had)
// equals the bound from a lead made for another ceiling, and never puts a state at or below a
// ceiling its score exceeds; the walk that raises its ceiling as it goes finds the very states
// that ScoresAtMost over ForEachOpenState leaves. In both encodings.
TEST(RankScan, TheWalkFindsWhatTheBoundOfEachOpenStateLeaves) {
    for (const RankCase& c : kCases) {
        SCOPED_TRACE(c.language->database);
        const std::unique_ptr<RankedAnalysis> a = Analyse(c);
        ASSERT_EQ(a->result, 0);
        const std::vector<CRankTables::State>& states = a->tables->States();
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "wide" : "plain");
            CRankScan scan(*a->tables, wide), other(*a->tables, wide);
            size_t bounded = 0, walked = 0;
            for (const DWORD f : a->aligned) {
                const CWaveFrame& frame = a->utt.GetWaveFrameArray()[f];
                const double aligned = a->utt.GetViterbiSummary().GetFrameViterbi(f).alignedLogProb;
                for (const double lowest : {aligned, aligned - 40.0}) {
                    scan.Lead(frame.GetFeatures(), frame.GetNumOfFeatures(), lowest);
                    other.Lead(frame.GetFeatures(), frame.GetNumOfFeatures(), lowest - 7.5);
                    std::vector<size_t> expected;
                    double ceiling = lowest;
                    scan.ForEachOpenState([&](size_t at) {
                        for (const double asked : {lowest, lowest + 5.0}) {
                            const bool atMost = scan.ScoresAtMost(states[at], asked);
                            ASSERT_EQ(atMost, other.ScoresAtMost(states[at], asked))
                                << "frame " << f << " state " << at << " ceiling " << asked;
                            if (atMost) {
                                ASSERT_LE(states[at].state->GetEmittingLogProb(frame.GetFeatures()), asked)
                                    << "frame " << f << " state " << at;
                            }
                        }
                        if (scan.ScoresAtMost(states[at], ceiling)) {
                            ++bounded;
                            return;
                        }
                        expected.push_back(at);
                        ceiling += 2.0;
                    });
                    std::vector<size_t> found;
                    ceiling = lowest;
                    for (size_t at = scan.NextUnbounded(0, ceiling); at < states.size();
                         at = scan.NextUnbounded(at + 1, ceiling)) {
                        found.push_back(at);
                        ceiling += 2.0;
                    }
                    ASSERT_EQ(found, expected) << "frame " << f;
                    walked += found.size();
                }
            }
            // Both answers were met: states bounded and states left to be scored.
            EXPECT_GT(bounded, 0u);
            EXPECT_GT(walked, 0u);
        }
    }
}

// Frames bounded a few at a time (a batch of every size, and one frame alone) give each frame the
// very leads, settled fours, bounds and walk it gets when taken alone, whatever ceiling each is
// then led with; with the float lead and from the doubles, in both encodings.
TEST(RankScan, FramesBoundTogetherAnswerAsEachAlone) {
    for (const RankCase& c : kCases) {
        SCOPED_TRACE(c.language->database);
        const std::unique_ptr<RankedAnalysis> a = Analyse(c);
        ASSERT_EQ(a->result, 0);
        const std::vector<CRankTables::State>& states = a->tables->States();
        for (const bool wide : {false, true})
            for (const bool floatLead : {true, false}) {
                SCOPED_TRACE(std::string(wide ? "wide" : "plain") + (floatLead ? ", floats" : ", doubles"));
                CRankScan batched(*a->tables, wide, floatLead), alone(*a->tables, wide, floatLead);
                const size_t first = a->aligned.size() / 3;
                for (size_t count = 1; count <= CRankScan::kBatchFrames; ++count) {
                    std::vector<const float*> xs;
                    std::vector<unsigned> numFeatures;
                    for (size_t k = 0; k < count; ++k) {
                        const CWaveFrame& frame = a->utt.GetWaveFrameArray()[a->aligned.at(first + 5 * k)];
                        xs.push_back(frame.GetFeatures());
                        numFeatures.push_back(frame.GetNumOfFeatures());
                    }
                    batched.Bound(xs.data(), numFeatures.data(), count);
                    // The slots taken out of order, so that no slot's answer can be the one before's.
                    for (size_t n = 0; n < count; ++n) {
                        const size_t k = (n * 3 + 1) % count;
                        const DWORD f = a->aligned.at(first + 5 * k);
                        const double lowest = a->utt.GetViterbiSummary().GetFrameViterbi(f).alignedLogProb - 3.0 * n;
                        batched.Lead(k, lowest);
                        alone.Lead(xs[k], numFeatures[k], lowest);
                        const std::string where = "frame " + std::to_string(f) + " of " + std::to_string(count);
                        ASSERT_EQ(batched.Leads().size(), alone.Leads().size());
                        ASSERT_EQ(std::memcmp(batched.Leads().data(), alone.Leads().data(),
                                              alone.Leads().size() * sizeof(double)),
                                  0)
                            << where;
                        ASSERT_EQ(batched.Settled(), alone.Settled()) << where;
                        ASSERT_EQ(WalkedStates(batched, lowest), WalkedStates(alone, lowest)) << where;
                        for (size_t at = 0; at < states.size(); at += 7)
                            ASSERT_EQ(batched.ScoresAtMost(states[at], lowest + 4.0),
                                      alone.ScoresAtMost(states[at], lowest + 4.0))
                                << where << " state " << at;
                    }
                }
            }
    }
}

// The scan with the float lead against the scan from the doubles alone, after both took the same
// frame and lowest ceiling: every state gets the same answer from the bound, at that ceiling and
// higher ones (a state the floats closed is bounded), and the walk leaves the same states. Returns
// the fours the floats and the doubles settled.
std::pair<size_t, size_t> ExpectSameAnswers(const CRankScan& floats, const CRankScan& doubles, double lowest,
                                            const std::string& where) {
    std::pair<size_t, size_t> settled{0, 0};
    for (const uint8_t s : floats.Settled()) settled.first += s;
    for (const uint8_t s : doubles.Settled()) settled.second += s;
    std::vector<bool> open(floats.States().size(), false);
    floats.ForEachOpenState([&](size_t at) { open[at] = true; });
    for (size_t at = 0; at < floats.States().size(); ++at)
        for (const double ceiling : {lowest, lowest + 5.0, lowest + 30.0}) {
            const CRankTables::State& s = floats.States()[at];
            const bool byFloats = floats.ScoresAtMost(s, ceiling);
            if (byFloats != doubles.ScoresAtMost(s, ceiling) || (!open[at] && !byFloats)) {
                ADD_FAILURE() << where << ": state " << at << " ceiling " << ceiling << (open[at] ? "" : " closed")
                              << " bounded by the floats " << byFloats;
                return settled;
            }
        }
    EXPECT_EQ(WalkedStates(floats, lowest), WalkedStates(doubles, lowest)) << where;
    return settled;
}

// The float lead settles what it can and leaves the rest to the doubles: on real frames of each
// language, at the rank's ceilings and ones well away, the rank meets the very states and bounds
// as from the doubles alone, in both encodings; and the floats settle at least the fours the
// doubles' lead does, nearly (else they would only add work).
TEST(RankScan, TheFloatLeadAnswersAsTheDoublesDoOnRealFrames) {
    for (const RankCase& c : kCases) {
        SCOPED_TRACE(c.language->database);
        const std::unique_ptr<RankedAnalysis> a = Analyse(c);
        ASSERT_EQ(a->result, 0);
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "wide" : "plain");
            CRankScan floats(*a->tables, wide, true), doubles(*a->tables, wide, false);
            size_t byFloats = 0, byDoubles = 0;
            for (size_t k = 0; k < a->aligned.size(); k += 2) {
                const DWORD f = a->aligned[k];
                const CWaveFrame& frame = a->utt.GetWaveFrameArray()[f];
                const double aligned = a->utt.GetViterbiSummary().GetFrameViterbi(f).alignedLogProb;
                for (const double lowest : {aligned, aligned - 40.0, aligned + 25.0}) {
                    floats.Lead(frame.GetFeatures(), frame.GetNumOfFeatures(), lowest);
                    doubles.Lead(frame.GetFeatures(), frame.GetNumOfFeatures(), lowest);
                    const auto [settledByFloats, settledByDoubles] =
                        ExpectSameAnswers(floats, doubles, lowest, "frame " + std::to_string(f));
                    byFloats += settledByFloats;
                    byDoubles += settledByDoubles;
                }
                if (testing::Test::HasFailure()) return;
            }
            EXPECT_GT(byDoubles, 0u);
            EXPECT_GE(static_cast<double>(byFloats), 0.99 * static_cast<double>(byDoubles));
        }
    }
}

// At the edge of the bound for state s and frame x, where the float bound's margin decides: the
// lowest ceiling from which the doubles bound the state (found by halving, to the last bit), the
// ceilings just below it and those up to a few margins above it; the float lead must answer there
// as the doubles do. Returns whether the state has such an edge (bounded at some ceiling, not at all).
bool ExpectSameAnswersAtTheEdge(CRankScan& floats, CRankScan& doubles, const CRankTables::State& s, const float* x,
                                unsigned numFeatures, const std::string& where) {
    auto boundedAt = [&](double lowest) {
        doubles.Lead(x, numFeatures, lowest);
        return doubles.ScoresAtMost(s, lowest);
    };
    double open = -1e7, bounded = 1e7;
    if (boundedAt(open) || !boundedAt(bounded)) return false;
    for (;;) {
        const double middle = open / 2 + bounded / 2;
        if (middle <= open || middle >= bounded) break;
        (boundedAt(middle) ? bounded : open) = middle;
    }
    const double band = 1e-3 * (std::fabs(bounded) + 1.0);
    for (const double lowest :
         {std::nextafter(open, -1e300), open, bounded, bounded + band / 4, bounded + band, bounded + 4 * band}) {
        floats.Lead(x, numFeatures, lowest);
        doubles.Lead(x, numFeatures, lowest);
        const bool byFloats = floats.ScoresAtMost(s, lowest);
        EXPECT_EQ(byFloats, doubles.ScoresAtMost(s, lowest)) << where << " lowest " << lowest;
        ExpectSameAnswers(floats, doubles, lowest, where + " lowest " + std::to_string(lowest));
        if (testing::Test::HasFailure()) break;
    }
    return true;
}

// The edge for states across the table. Frames: a real one, and ones on a mixture's means (the
// halves' rounding of the means then is all of that mixture's distance). Both encodings.
TEST(RankScan, TheFloatLeadNeverBoundsAStateTheDoublesLeaveAtTheEdge) {
    for (const RankCase& c : kCases) {
        SCOPED_TRACE(c.language->database);
        const std::unique_ptr<RankedAnalysis> a = Analyse(c);
        ASSERT_EQ(a->result, 0);
        const std::vector<CRankTables::State>& states = a->tables->States();
        const CWaveFrame& real = a->utt.GetWaveFrameArray()[a->aligned[a->aligned.size() / 2]];
        const unsigned numFeatures = real.GetNumOfFeatures();
        for (const bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "wide" : "plain");
            CRankScan floats(*a->tables, wide, true), doubles(*a->tables, wide, false);
            size_t edges = 0;
            for (size_t k = 0; k < 12; ++k) {
                const size_t at = k * states.size() / 12;
                const CRankTables::State& s = states[at];
                if (s.state->GetNumMixtures() == 0) continue;
                // The real frame, and the frame on the means of this state's first mixture.
                const CHMMStateMixture& mixture = s.state->GetMixture(0);
                std::vector<float> onMeans(real.GetFeatures(), real.GetFeatures() + numFeatures);
                for (unsigned d = 0; d < std::min<unsigned>(numFeatures, mixture.GetNumFeatures()); ++d)
                    onMeans[d] = static_cast<float>(mixture.GetMeans()[d]);
                for (const float* x : {static_cast<const float*>(real.GetFeatures()),
                                       static_cast<const float*>(onMeans.data())}) {
                    edges += ExpectSameAnswersAtTheEdge(floats, doubles, s, x, numFeatures,
                                                        "state " + std::to_string(at));
                    if (testing::Test::HasFailure()) return;
                }
            }
            EXPECT_GT(edges, 10u);
        }
    }
}

// A model of one state and one mixture of these means and variances, gconst 0; the float lead
// against the doubles at the edge of its bound, in both encodings, on frames that step `away` from
// the means by (0.37 + 0.0113 k) (1 + d % 4) in dimension d, alternately up and down.
void ExpectTheEdgesOfOneMixture(const std::vector<double>& mean, const std::vector<double>& variance, double away) {
    const size_t dimensions = mean.size();
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(17);
    text << "\"a\" <BEGINHMM> <NUMSTATES> 3 <STATE> 2 <MEAN> " << dimensions;
    for (const double m : mean) text << ' ' << m;
    text << " <VARIANCE> " << dimensions;
    for (const double v : variance) text << ' ' << v;
    text << " <GCONST> 0 <TRANSP> 3 0 1 0 0 0.5 0.5 0 0 0 <ENDHMM>\n";
    CHMMDef model;
    std::istringstream in(text.str());
    in.imbue(std::locale::classic());
    ASSERT_EQ(model.LoadFromFile(in), 0);
    const CRankTables tables({{&model, true}});
    ASSERT_EQ(tables.States().size(), 1u);
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "plain");
        CRankScan floats(tables, wide, true), doubles(tables, wide, false);
        for (unsigned k = 0; k < 16; ++k) {
            std::vector<float> x(dimensions);
            for (unsigned d = 0; d < dimensions; ++d)
                x[d] = static_cast<float>(mean[d] + (d % 2 == 0 ? away : -away) * (0.37 + 0.0113 * k) * (1 + d % 4));
            ASSERT_TRUE(ExpectSameAnswersAtTheEdge(floats, doubles, tables.States()[0], x.data(),
                                                   static_cast<unsigned>(dimensions), "frame " + std::to_string(k)));
            if (testing::Test::HasFailure()) return;
        }
    }
}

// A model whose inverse variances are squares of half floats and whose means times their roots
// are half floats, exactly, and whose gconst is 0: the halves then cost the bound nothing, and all
// that keeps it below the doubles' distance is its share of the floats' sum, against their
// rounding. At the edge, on frames away from the means (every dimension adding to the sum).
TEST(RankScan, TheFloatLeadNeverBoundsAStateTheDoublesLeaveWhereTheMeansAreHalves) {
    std::vector<double> mean, variance;
    for (unsigned d = 0; d < CRankTables::kFloatDimensions; ++d) {
        mean.push_back(0.75 * (d % 5) - 1.5);
        variance.push_back(d % 3 == 0 ? 0.25 : d % 3 == 1 ? 1.0 : 0.0625);
    }
    ExpectTheEdgesOfOneMixture(mean, variance, 1.0);
}

// The same where each frame's product with the scale is large and the distance small: means near
// 1000 and scales of 48 (products near 48000, halves exactly), frames a few thousandths from the
// means. Without fused multiply-adds the product rounds before the offset is added, by up to
// 2^-9, a few hundredths of the difference left: the plain bound must allow for it.
TEST(RankScan, TheFloatLeadNeverBoundsAStateTheDoublesLeaveWhereTheProductsCancel) {
    std::vector<double> mean, variance;
    for (unsigned d = 0; d < CRankTables::kFloatDimensions; ++d) {
        mean.push_back(1000.0 + 2.0 * (d % 5));
        variance.push_back(0.000434027);  // just below 1 / 48^2
    }
    ExpectTheEdgesOfOneMixture(mean, variance, 0.004);
}

TEST(RankScan, TablesAreSharedPerLoadOfADatabase) {
    CPhonemeDB& english = Database(kEnglish);
    const std::shared_ptr<const CRankTables> first = SharedRankTables(english);
    EXPECT_EQ(SharedRankTables(english), first);
    EXPECT_EQ(first->States().size(), RankedStateCount(english));

    // Another database has its own tables; asking it does not drop the first one's.
    CPhonemeDB& mandarin = Database(kMandarin);
    const std::shared_ptr<const CRankTables> other = SharedRankTables(mandarin);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->States().size(), RankedStateCount(mandarin));
    EXPECT_EQ(SharedRankTables(english), first);
}

TEST(RankScan, TablesOfAnEarlierLoadAreNeverReused) {
    std::optional<CPhonemeDB> db;
    db.emplace();
    ASSERT_EQ(db->LoadFromFile(DataPath(kJapanese.database).c_str()), 0);
    const CPhonemeDB* address = &*db;
    const std::shared_ptr<const CRankTables> japanese = SharedRankTables(*db);
    ASSERT_GT(japanese->States().size(), 0u);
    ASSERT_EQ(japanese->States().size(), RankedStateCount(*db));

    // Loaded again: the models moved, the tables must follow them.
    ASSERT_EQ(db->LoadFromFile(DataPath(kJapanese.database).c_str()), 0);
    const std::shared_ptr<const CRankTables> reloaded = SharedRankTables(*db);
    EXPECT_NE(reloaded, japanese);
    EXPECT_EQ(reloaded->States().front().model, CRankTables::RankedModels(*db).front().first);

    // Another phoneme set ranks other models (Mandarin leaves out its lone initials).
    const CPhonemeSet* own = db->GetPhonemeSet();
    db->SetPhonemeSet(CPhonemeSet::GetPhonemeSet(CPhonemeSet::PS_QCP));
    EXPECT_NE(SharedRankTables(*db), reloaded);
    EXPECT_EQ(SharedRankTables(*db)->States().size(), RankedStateCount(*db));
    db->SetPhonemeSet(own);

    // Freed, and another database built at the same address from another file.
    db.reset();
    db.emplace();
    ASSERT_EQ(&*db, address);
    ASSERT_EQ(db->LoadFromFile(DataPath(kMandarin.database).c_str()), 0);
    const std::shared_ptr<const CRankTables> mandarin = SharedRankTables(*db);
    EXPECT_EQ(mandarin->States().size(), RankedStateCount(*db));
    EXPECT_EQ(mandarin->States().front().model, CRankTables::RankedModels(*db).front().first);
    // The tables handed out before stay whole for whoever still holds them.
    EXPECT_EQ(japanese->States().size(), reloaded->States().size());
}

}  // namespace
