// The forced alignment of an utterance: token passing, the Viterbi summary, the rank test and
// acceptance, the first and last frame, formant smoothing and the phoneme labelling.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "engine/analysis/Network.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/DoubleLanes.h"
#include "engine/frontend/HMMText.h"
#include "platform/System.h"

namespace {

constexpr DWORD kNetworkBlockSize = 1000;
constexpr double kPauseSec = 0.05;               // pauses shorter than this stay inside a word
constexpr double kFormantJumpHz = 400.0;
constexpr double kFormantF1LimitHz = 1400.0;
constexpr double kRankSlotFloor = -10000.0;
constexpr size_t kCarriedStates = 6;  // the best states of a frame scored first in the next

constexpr unsigned kLeadDimensions = 12;
constexpr unsigned kBoundBlock = 6;  // the dimensions the bound adds after the lead between its tests

// True when all four of a comparison's lanes are true (all bits set): the halves and-ed, then the pairs.
inline __attribute__((always_inline)) bool AllLanes(const decltype(WideLanes{} > WideLanes{})& lanes) {
    auto all = lanes & __builtin_shufflevector(lanes, lanes, 2, 3, 0, 1);
    all &= __builtin_shufflevector(all, all, 1, 0, 3, 2);
    return all[0] != 0;
}

// The leading partial distances of `count` mixtures (a multiple of four) laid out four at a time,
// dimension by dimension within each four: lead[j] = gconst[j] + the weighted squares of frame x's
// first kLeadDimensions features. Every lane takes the same steps in the same order, so the sums
// are the same to the bit whichever registers run them (one AVX register where LeadMixturesWide
// runs, two SSE2 registers otherwise). Each lead is also compared with its mixture's stop for the
// frame, scale[j] * reach + offset[j]: passed[j / 4] is 1 where all four leads pass theirs.
inline __attribute__((always_inline)) void LeadMixtures(const double* x, const double* gconst, const double* mean,
                                                        const double* inverse, const double* scale,
                                                        const double* offset, double reach, double* lead,
                                                        uint8_t* passed, size_t count) {
    WideLanes xs[kLeadDimensions];
    for (unsigned d = 0; d < kLeadDimensions; ++d) xs[d] = WideLanes{x[d], x[d], x[d], x[d]};
    const WideLanes reaches = {reach, reach, reach, reach};
    for (size_t j = 0; j < count; j += 4, mean += 4 * kLeadDimensions, inverse += 4 * kLeadDimensions) {
        WideLanes sums, mu, iv, a, b;
        std::memcpy(&sums, gconst + j, sizeof sums);
#pragma GCC unroll 12
        for (unsigned d = 0; d < kLeadDimensions; ++d) {
            std::memcpy(&mu, mean + 4 * d, sizeof mu);
            std::memcpy(&iv, inverse + 4 * d, sizeof iv);
            const WideLanes diff = xs[d] - mu;
            sums += diff * diff * iv;
        }
        std::memcpy(lead + j, &sums, sizeof sums);
        std::memcpy(&a, scale + j, sizeof a);
        std::memcpy(&b, offset + j, sizeof b);
        const auto pass = sums > a * reaches + b;
        passed[j / 4] = AllLanes(pass);
    }
}

void LeadMixturesPlain(const double* x, const double* gconst, const double* mean, const double* inverse,
                       const double* scale, const double* offset, double reach, double* lead, uint8_t* passed,
                       size_t count) {
    LeadMixtures(x, gconst, mean, inverse, scale, offset, reach, lead, passed, count);
}

#if defined(__x86_64__)
// The same with AVX2 (and no fused multiply-add, which would round otherwise).
__attribute__((target("avx2"))) void LeadMixturesWide(const double* x, const double* gconst, const double* mean,
                                                      const double* inverse, const double* scale,
                                                      const double* offset, double reach, double* lead,
                                                      uint8_t* passed, size_t count) {
    LeadMixtures(x, gconst, mean, inverse, scale, offset, reach, lead, passed, count);
}
#endif

// LeadMixturesWide where the processor runs it, else LeadMixturesPlain.
void LeadAllMixtures(const double* x, const double* gconst, const double* mean, const double* inverse,
                     const double* scale, const double* offset, double reach, double* lead, uint8_t* passed,
                     size_t count) {
#if defined(__x86_64__)
    if (HasWideLanes()) return LeadMixturesWide(x, gconst, mean, inverse, scale, offset, reach, lead, passed, count);
#endif
    LeadMixturesPlain(x, gconst, mean, inverse, scale, offset, reach, lead, passed, count);
}

// True when each of a four of mixtures has a distance above its stop, scale * reach + offset:
// from its lead, adding the other `rest` dimensions of frame x (those after the lead) in blocks of
// kBoundBlock, testing after each. The four's rest lies dimension by dimension.
inline __attribute__((always_inline)) bool FourExceed(const double* x, const double* lead, const double* scale,
                                                      const double* offset, const double* mean,
                                                      const double* inverse, unsigned rest, double reach) {
    WideLanes sums, a, b, mu, iv;
    std::memcpy(&sums, lead, sizeof sums);
    std::memcpy(&a, scale, sizeof a);
    std::memcpy(&b, offset, sizeof b);
    const WideLanes stops = a * WideLanes{reach, reach, reach, reach} + b;
    if (AllLanes(sums > stops)) return true;
    auto add = [&](unsigned d) {
        std::memcpy(&mu, mean + 4 * d, sizeof mu);
        std::memcpy(&iv, inverse + 4 * d, sizeof iv);
        const WideLanes diff = WideLanes{x[d], x[d], x[d], x[d]} - mu;
        sums += diff * diff * iv;
    };
    unsigned d = 0;
    for (; d + kBoundBlock <= rest; d += kBoundBlock) {
#pragma GCC unroll 6
        for (unsigned k = 0; k < kBoundBlock; ++k) add(d + k);
        if (AllLanes(sums > stops)) return true;
    }
    if (d == rest) return false;
    for (; d < rest; ++d) add(d);
    return AllLanes(sums > stops);
}

bool FourExceedPlain(const double* x, const double* lead, const double* scale, const double* offset,
                     const double* mean, const double* inverse, unsigned rest, double reach) {
    return FourExceed(x, lead, scale, offset, mean, inverse, rest, reach);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool FourExceedWide(const double* x, const double* lead, const double* scale,
                                                    const double* offset, const double* mean, const double* inverse,
                                                    unsigned rest, double reach) {
    return FourExceed(x, lead, scale, offset, mean, inverse, rest, reach);
}
#endif

// ln m for a mixture count, from a table over the counts a model may hold.
double LogOfCount(unsigned m) {
    static const std::array<double, kMaxHMMMixtures + 1> table = [] {
        std::array<double, kMaxHMMMixtures + 1> t{};
        for (unsigned k = 1; k <= kMaxHMMMixtures; ++k) t[k] = std::log(static_cast<double>(k));
        return t;
    }();
    return m <= kMaxHMMMixtures ? table[m] : std::log(static_cast<double>(m));
}

// The ranked states in scan order, and the dimensions of all their mixtures laid out four mixtures
// at a time (dimension by dimension within each four, each state starting a new four): first the
// kLeadDimensions leading ones, so that one pass over a frame gives every mixture's leading partial
// distance (gconst plus the weighted squares of those dimensions, the start of the bound below),
// then the rest. The same pass settles the states whose every lead already passes its stop for
// the frame's lowest ceiling; the scan then looks only at the states left open. The dimensions
// are taken in the order that spreads the mixtures most first, so that the bound settles early.
class CRankScan {
public:
    struct State {
        const CHMMDef* model;
        const CHMMState* state;
        unsigned firstMixture;  // the state's mixtures are firstMixture, firstMixture + 1, ...
        bool vowel;             // its model begins with a vowel
    };

    explicit CRankScan(const std::vector<std::pair<const CHMMDef*, bool>>& models) {
        size_t padded = 0;
        unsigned dimensions = 0;
        for (const auto& [model, vowel] : models) {
            for (DWORD i = 0; i < model->GetNumEmittingStates(); ++i) {
                const CHMMState& state = model->GetEmittingState(i);
                m_states.push_back({model, &state, static_cast<unsigned>(padded), vowel});
                // Whole fours, at least one: a state without mixtures stays open and is scored.
                const size_t fours = std::max<size_t>(1, (size_t{state.GetNumMixtures()} + 3) / 4);
                m_groupState.insert(m_groupState.end(), fours, static_cast<unsigned>(m_states.size() - 1));
                padded += 4 * fours;
                for (unsigned m = 0; m < state.GetNumMixtures(); ++m)
                    dimensions = std::max(dimensions, state.GetMixture(m).GetNumFeatures());
            }
        }
        OrderDimensions(dimensions);
        m_rest = dimensions > kLeadDimensions ? dimensions - kLeadDimensions : 0;
        m_gconst.assign(padded, 0.0);
        m_mean.assign(padded * kLeadDimensions, 0.0);
        m_inverse.assign(padded * kLeadDimensions, 0.0);  // a padding mixture adds nothing
        m_restMean.assign(padded * m_rest, 0.0);
        m_restInverse.assign(padded * m_rest, 0.0);
        m_lead.assign(padded, 0.0);
        // A padding mixture passes any stop; a mixture with no stop (a lone mixture without
        // weight, the padding of a state without mixtures) passes none.
        m_stopScale.assign(padded, 0.0);
        m_stopOffset.assign(padded, -std::numeric_limits<double>::infinity());
        m_passed.assign(m_groupState.size() + 8, 0);  // whole words of eight past the last four
        for (const State& s : m_states) {
            const unsigned mixtures = s.state->GetNumMixtures();
            if (mixtures == 0)
                std::fill_n(m_stopOffset.begin() + s.firstMixture, 4, std::numeric_limits<double>::infinity());
            for (unsigned m = 0; m < mixtures; ++m) {
                const CHMMStateMixture& mixture = s.state->GetMixture(m);
                const size_t j = s.firstMixture + m;
                m_gconst[j] = mixture.GetGConst();
                // The stop of ScoresAtMost below as scale * (ceiling - margin) + offset.
                const double weight = s.state->GetMixtureWeight(m);
                if (mixtures > 1) {
                    m_stopScale[j] = -2.0;
                    m_stopOffset[j] = 2.0 * (weight + LogOfCount(mixtures));
                } else if (weight > 0.0) {
                    m_stopScale[j] = -2.0 / weight;
                    m_stopOffset[j] = 0.0;
                } else {
                    m_stopOffset[j] = std::numeric_limits<double>::infinity();
                }
                // A mixture of fewer dimensions adds nothing for those it lacks.
                for (unsigned k = 0; k < dimensions; ++k) {
                    const unsigned d = m_order[k];
                    if (d >= mixture.GetNumFeatures()) continue;
                    const bool lead = k < kLeadDimensions;
                    const size_t at = (j / 4) * 4 * (lead ? kLeadDimensions : m_rest) + j % 4 +
                                      4 * (lead ? k : k - kLeadDimensions);
                    (lead ? m_mean : m_restMean)[at] = mixture.GetMeans()[d];
                    (lead ? m_inverse : m_restInverse)[at] = mixture.GetInvVariances()[d];
                }
            }
        }
    }

    const std::vector<State>& States() const { return m_states; }

    // Every mixture's leading partial distance for frame x, and the states it settles for every
    // ceiling of the frame (none lower than `lowest`); the frame's features are kept as doubles,
    // in the scan's order, for the bound.
    void Lead(const float* x, unsigned numFeatures, double lowest) {
        for (size_t k = 0; k < m_order.size(); ++k) m_frame[k] = m_order[k] < numFeatures ? x[m_order[k]] : 0.0;
        LeadAllMixtures(m_frame.data(), m_gconst.data(), m_mean.data(), m_inverse.data(), m_stopScale.data(),
                        m_stopOffset.data(), lowest - Margin(lowest), m_lead.data(), m_passed.data(), m_lead.size());
        std::fill(m_passed.begin() + static_cast<std::ptrdiff_t>(m_groupState.size()), m_passed.end(), 1);
    }

    // Calls visit(position) for every state Lead() left open, in scan order.
    template <typename Visit>
    void ForEachOpenState(Visit&& visit) const {
        constexpr uint64_t kAllPassed = 0x0101010101010101ull;
        const size_t groups = m_groupState.size();
        size_t last = m_states.size();  // the state last visited (none yet)
        for (size_t g = 0; g < groups; g += 8) {
            uint64_t word;
            std::memcpy(&word, m_passed.data() + g, sizeof word);
            if (word == kAllPassed) continue;
            for (size_t k = g; k < g + 8 && k < groups; ++k) {
                if (m_passed[k] != 0 || m_groupState[k] == last) continue;
                last = m_groupState[k];
                visit(last);
            }
        }
    }

    // True when the state's emitting log probability for x is surely at most `ceiling`, found from
    // partial distances: each mixture's log-likelihood only falls as dimensions are added, and a
    // state of M mixtures scores at most the best mixture's (log-likelihood + weight) + ln M. The
    // margin covers rounding. A state so bounded cannot rank above the aligned state, become the
    // best or enter the three best, so the rank need not score it. Reads the frame Lead() saw.
    bool ScoresAtMost(const State& s, double ceiling) const {
        const unsigned mixtures = s.state->GetNumMixtures();
        if (mixtures == 0) return false;
        const double reach = ceiling - Margin(ceiling);
        const double* x = m_frame.data() + kLeadDimensions;
        for (size_t j = s.firstMixture, end = j + mixtures; j < end; j += 4) {
            const double* mean = m_restMean.data() + j * m_rest;
            const double* inverse = m_restInverse.data() + j * m_rest;
#if defined(__x86_64__)
            if (m_wide) {
                if (!FourExceedWide(x, &m_lead[j], &m_stopScale[j], &m_stopOffset[j], mean, inverse, m_rest,
                                    reach))
                    return false;
                continue;
            }
#endif
            if (!FourExceedPlain(x, &m_lead[j], &m_stopScale[j], &m_stopOffset[j], mean, inverse, m_rest,
                                 reach))
                return false;
        }
        return true;
    }

private:
    // What ScoresAtMost takes off a ceiling against rounding. The stops fall as the ceiling
    // rises, so what passes the stops of one ceiling passes those of any higher.
    static double Margin(double ceiling) { return 1e-6 * (std::fabs(ceiling) + 1.0); }

    // The order of the dimensions: the largest spread of the mixtures' means across the database,
    // in units of each mixture's own deviation, first (the order changes only how early the bound
    // settles, never what it settles).
    void OrderDimensions(unsigned dimensions) {
        std::vector<double> sum(dimensions, 0.0), spread(dimensions, 0.0);
        size_t count = 0;
        for (const State& s : m_states)
            for (unsigned m = 0; m < s.state->GetNumMixtures(); ++m, ++count) {
                const CHMMStateMixture& mixture = s.state->GetMixture(m);
                for (unsigned d = 0; d < std::min(dimensions, mixture.GetNumFeatures()); ++d)
                    sum[d] += mixture.GetMeans()[d];
            }
        for (const State& s : m_states)
            for (unsigned m = 0; m < s.state->GetNumMixtures(); ++m) {
                const CHMMStateMixture& mixture = s.state->GetMixture(m);
                for (unsigned d = 0; d < std::min(dimensions, mixture.GetNumFeatures()); ++d) {
                    const double diff = mixture.GetMeans()[d] - sum[d] / static_cast<double>(count);
                    spread[d] += diff * diff * mixture.GetInvVariances()[d];
                }
            }
        m_order.resize(dimensions);
        for (unsigned d = 0; d < dimensions; ++d) m_order[d] = d;
        std::stable_sort(m_order.begin(), m_order.end(), [&](unsigned a, unsigned b) { return spread[a] > spread[b]; });
        m_frame.assign(std::max<size_t>(dimensions, kLeadDimensions), 0.0);
    }

    std::vector<State> m_states;
    const bool m_wide = HasWideLanes();
    std::vector<unsigned> m_order;  // the dimensions in the order the bound adds them
    unsigned m_rest = 0;            // the dimensions after the lead
    std::vector<unsigned> m_groupState;  // the state of each four of mixtures
    std::vector<double> m_gconst, m_mean, m_inverse, m_lead;
    std::vector<double> m_restMean, m_restInverse;  // the dimensions after the lead, laid out the same way
    std::vector<double> m_stopScale, m_stopOffset;  // each mixture's stop, in the order of m_lead
    std::vector<uint8_t> m_passed;                  // per four: all passed their stops in Lead()
    std::vector<double> m_frame;                    // the features of the frame Lead() saw, in m_order
};

bool IsPauseModel(const CHMMDef* model) {
    return model != nullptr && (model->GetName() == "sil" || model->GetName() == "sp");
}

}  // namespace

int CUtterance::Align(const CAnalyzeUttOptions& options, const CWordAlignInfoArray* reference, bool allowRejected) {
    if (options.bAssignEqually) {
        // No word is aligned: the records of an earlier analysis must not reach stress and tones.
        m_WordAlignInfoArray.Init(m_WordsLookedup);
        return AssignPhonemesEqually();
    }
    if (m_pPhonemeDB == nullptr) return -1;
    return AssignPhonemes(*m_pPhonemeDB, reference, options, allowRejected);
}

int CUtterance::AssignPhonemes(CPhonemeDB& db, const CWordAlignInfoArray* reference,
                               const CAnalyzeUttOptions& options, bool allowRejected) {
    DWORD ticks[8];
    ticks[0] = GetTickCount();
    CNetwork network(db.GetPhonemeSet(), kNetworkBlockSize);
    double beam = options.dBeam;
    const bool retry = options.bRetryWithoutBeam;
    const bool learner = reference != nullptr;
    if (!network.BuildNetwork(m_WordsLookedup, db, m_dwNumFrames, reference, options.bAllowWordSkips,
                              options.bAllowEarlyEnd))
        return -1;
    const CWaveFrameDef& def = db.GetWaveFrameDef();
    const unsigned long pauseFrames =
        def.GetNumSamplesBetweenFrames() > 0
            ? static_cast<unsigned long>(def.GetNumSamplesPerSecond() * kPauseSec / def.GetNumSamplesBetweenFrames())
            : 0;
    const bool checkExit = allowRejected ? false : options.bRejectByRank;

    CToken finalToken;
    for (;;) {
        ticks[1] = GetTickCount();
        network.PassTokens(GetWaveFrameArray(), m_dwNumFrames, beam);
        ticks[2] = GetTickCount();
        if (reference != nullptr)
            m_WordAlignInfoArray.Init(*reference);
        else
            m_WordAlignInfoArray.Init(m_WordsLookedup);
        m_WordAlignInfoArray.SetMaxPronunciationRange(1.0, false);
        m_nAlignmentError =
            network.TraceBack(m_WordsLookedup, m_WordAlignInfoArray, *this, pauseFrames, learner, checkExit, finalToken);
        if (m_nAlignmentError == 0) break;
        if (!(retry && beam > 0.0)) return -1;
        beam = 0.0;
        if (!network.BuildNetwork(m_WordsLookedup, db, m_dwNumFrames, reference, options.bAllowWordSkips,
                                  options.bAllowEarlyEnd))
            return -1;
    }
    ticks[3] = GetTickCount();
    if (SetFirstAndLastFrames() != 0) return -1;
    m_WordAlignInfoArray.SetNumSilenceFrames(finalToken.quietSilenceFrames);
    m_WordAlignInfoArray.SetSilenceFrameNormalizedEnergySum(finalToken.quietSilenceEnergySum);

    const bool summary = options.bViterbiSummary || options.bRejectByRank;
    if (summary) SetViterbiSummary(m_WordsLookedup, network);
    ticks[4] = GetTickCount();

    double avgRank = -1.0, mismatch = -1.0;
    if (summary && m_WordAlignInfoArray.GetNumActualWords() >= 1 &&
        GetAveragePerFrameLogProbRank(db, m_ViterbiSummary.GetNumFrames(), GetWaveFrameArray(),
                                      m_ViterbiSummary.GetFrameViterbiArray(), avgRank, mismatch) == 0) {
        m_ViterbiSummary.SetAvgPerFrameLogProbRank(avgRank);
        m_ViterbiSummary.SetVCMismatchRatio(mismatch);
        if (options.bRejectByRank) {
            m_nAlignmentError = AcceptByRank(m_WordAlignInfoArray, avgRank, mismatch, db.GetPhonemeSet());
            if (m_nAlignmentError != 0) {
                m_bRejected = true;
                if (!allowRejected) return -1;
            } else {
                m_bRejected = false;
            }
        }
    } else {
        m_ViterbiSummary.SetAvgPerFrameLogProbRank(-1.0);
        m_ViterbiSummary.SetVCMismatchRatio(-1.0);
    }
    ticks[5] = GetTickCount();
    if (options.bAdjustBoundaries) {
        AdjustPhonemeBoundary(m_WordAlignInfoArray.GetSilenceFrameNormalizedEnergySum(),
                              m_WordAlignInfoArray.GetNumSilenceFrames(),
                              summary ? m_ViterbiSummary.GetFrameViterbiArray() : nullptr);
        AdjustAlignmentForSilenceForTW(m_WordAlignInfoArray.GetAvgSilenceFrameNormalizedEnergy());
    }
    ticks[6] = GetTickCount();
    SmoothPhonemeFormants();
    SetUttLabeling();
    ticks[7] = GetTickCount();
    AddAssignPhonemeTime(ticks, 8);
    return 0;
}

int CUtterance::SetFirstAndLastFrames() {
    const DWORD n = m_WordAlignInfoArray.GetNumWordAlignInfo();
    int first = -1, last = -1;
    for (DWORD i = 0; i < n; ++i) {
        if (!m_WordAlignInfoArray[i].IsActualWord()) continue;
        if (first < 0) first = static_cast<int>(i);
        last = static_cast<int>(i);
    }
    if (first < 0) return -1001;
    m_dwFirstFrame = m_WordAlignInfoArray[static_cast<DWORD>(first)].GetWordStartFrame();
    const DWORD end = m_WordAlignInfoArray[static_cast<DWORD>(last)].GetWordEndFrame();
    m_dwLastFrame = end == 0 ? 0 : end - 1;
    return 0;
}

void CUtterance::SetViterbiSummary(const CWordsLookedup& words, const CNetwork& network) {
    m_ViterbiSummary.Init(words.CountKnownWords(), m_dwNumFrames);
    // Word summaries are numbered by the known words of the lookup.
    std::vector<int> ordinal(words.GetNumWordsLookedup(), -1);
    for (unsigned i = 0, k = 0; i < words.GetNumWordsLookedup(); ++i)
        if (words.GetWordType(i) == CWordsLookedup::WORD_KNOWN) ordinal[i] = static_cast<int>(k++);

    const std::vector<CPathStep>& path = network.GetBestPath();
    if (path.empty()) return;
    m_ViterbiSummary.SetLogProbSum(path.back().logProb);
    if (path.size() == 1) return;

    int open = -1;
    const CWord* openWord = nullptr;
    DWORD wordStart = 0, lastSpeech = 0;
    double wordStartLogProb = 0.0, lastSpeechLogProb = 0.0, previous = 0.0;
    bool spoke = false;
    DWORD f = 0;
    for (const CPathStep& step : path) {
        const CNetNode* node = step.node;
        if (node->type == CNetNode::WordBoundary) {
            if (open >= 0) {
                CUttViterbiSummary::CWordViterbiSummary& word = m_ViterbiSummary.GetWordViterbi(static_cast<DWORD>(open));
                if (openWord != nullptr) word.word = openWord->GetWord();
                if (spoke) {
                    word.numFrames = lastSpeech + 1 - wordStart;
                    word.logProb = lastSpeechLogProb - wordStartLogProb;
                }
            }
            open = -1;
            if (node->entryIndex >= 0 && static_cast<size_t>(node->entryIndex) < ordinal.size() &&
                ordinal[static_cast<size_t>(node->entryIndex)] >= 0) {
                open = ordinal[static_cast<size_t>(node->entryIndex)];
                openWord = node->word;
                wordStart = f;
                wordStartLogProb = step.logProb;
                spoke = false;
            }
            previous = step.logProb;
        } else if (node->IsEmitting()) {
            if (f >= m_ViterbiSummary.GetNumFrames()) break;
            CUttViterbiSummary::CFrameViterbiSummary& frame = m_ViterbiSummary.GetFrameViterbi(f);
            frame.alignedModel = node->model;
            frame.alignedState = node->state;
            frame.alignedLogProb = network.Score(*node, f);
            frame.logProbIncrement = step.logProb - previous;
            previous = step.logProb;
            if (node->type == CNetNode::Vowel || node->type == CNetNode::Consonant) {
                lastSpeech = f;
                lastSpeechLogProb = step.logProb;
                spoke = true;
            }
            ++f;
        } else {
            previous = step.logProb;
        }
    }
}

int CUtterance::GetAveragePerFrameLogProbRank(const CPhonemeDB& db, unsigned long numFrames, const CWaveFrame* frames,
                                              CUttViterbiSummary::CFrameViterbiSummary* summaries, double& avgRank,
                                              double& vcMismatchRatio) {
    if (frames == nullptr || summaries == nullptr || numFrames == 0) return -1;
    const CPhonemeSet* set = db.GetPhonemeSet();
    if (set == nullptr) return -2;
    const bool mandarin = set->GetPhonemeSetType() == CPhonemeSet::PS_QCP;

    // The models ranked, with whether each begins with a vowel.
    std::vector<std::pair<const CHMMDef*, bool>> models;
    for (DWORD m = 0; m < db.GetNumHMMs(); ++m) {
        const CHMMDef& model = db.GetHMM(m);
        const CString& name = model.GetName();
        if (mandarin && name.GetLength() == 1 && set->IsConsonant(name[0])) continue;
        models.emplace_back(&model, !name.IsEmpty() && set->IsVowel(name[0]));
    }

    CRankScan scan(models);
    const std::vector<CRankScan::State>& states = scan.States();
    double rankSum = 0.0;
    DWORD speechFrames = 0, mismatches = 0;
    // The three best states of the last ranked frame, as positions in the scan.
    // The best states scored in the last ranked frame, as (score, position in the scan).
    std::vector<std::pair<double, size_t>> scored, previousBest;
    for (unsigned long f = 0; f < numFrames; ++f) {
        CUttViterbiSummary::CFrameViterbiSummary& s = summaries[f];
        if (s.alignedModel == nullptr) continue;
        const float* x = frames[f].GetFeatures();
        const double aligned = s.alignedLogProb;
        // The third best score of any states of the scan is at most the frame's third best, so a
        // state surely below it (and below the aligned state) changes nothing: scoring last
        // frame's best first lets the scan skip from its first state on.
        double thirdAtLeast = kRankSlotFloor;
        if (previousBest.size() >= 3) {
            for (auto& [score, at] : previousBest) score = states[at].state->GetEmittingLogProb(x);
            std::nth_element(previousBest.begin(), previousBest.begin() + 2, previousBest.end(), std::greater<>());
            thirdAtLeast = std::max(kRankSlotFloor, previousBest[2].first);
        }
        scored.clear();
        // The ceiling of every state below only rises from this.
        scan.Lead(x, frames[f].GetNumOfFeatures(), std::min(aligned, thirdAtLeast));
        int better = 0;
        // The best state is searched from -infinity: scores are negative.
        double best = -std::numeric_limits<double>::infinity();
        const CRankScan::State* bestOf = nullptr;
        double top[3] = {kRankSlotFloor, kRankSlotFloor, kRankSlotFloor};
        bool topVowel[3] = {false, false, false};
        scan.ForEachOpenState([&](size_t at) {
            const CRankScan::State& candidate = states[at];
            if (scan.ScoresAtMost(candidate, std::min(aligned, std::max(top[2], thirdAtLeast)))) return;
            const double lp = candidate.state->GetEmittingLogProb(x);
            scored.emplace_back(lp, at);
            if (lp > aligned) ++better;
            if (lp > best) {
                best = lp;
                bestOf = &candidate;
            }
            for (int k = 0; k < 3; ++k) {
                if (lp > top[k]) {
                    for (int m = 2; m > k; --m) {
                        top[m] = top[m - 1];
                        topVowel[m] = topVowel[m - 1];
                    }
                    top[k] = lp;
                    topVowel[k] = candidate.vowel;
                    break;
                }
            }
        });
        const size_t keep = std::min<size_t>(scored.size(), kCarriedStates);
        std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(),
                          std::greater<>());
        previousBest.assign(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep));
        if (bestOf != nullptr) {
            s.bestLogProb = best;
            s.bestState = bestOf->state;
            s.bestModel = bestOf->model;
        }
        s.rank = bestOf != nullptr && bestOf->model == s.alignedModel ? 0 : better;
        if (IsPauseModel(s.alignedModel)) continue;
        rankSum += s.rank;
        ++speechFrames;
        const int vowels = topVowel[0] + topVowel[1] + topVowel[2];
        const int consonants = 3 - vowels;
        const CString& name = s.alignedModel->GetName();
        const bool alignedVowel = !name.IsEmpty() && set->IsVowel(name[0]);
        if ((vowels <= 1 && consonants >= 2 && alignedVowel) || (vowels >= 2 && !alignedVowel)) ++mismatches;
    }
    avgRank = speechFrames > 0 ? rankSum / speechFrames : 0.0;
    vcMismatchRatio = speechFrames > 0 ? static_cast<double>(mismatches) / speechFrames : 0.0;
    return 0;
}

int CUtterance::AcceptByRank(const CWordAlignInfoArray& records, double avgRank, double vcMismatchRatio,
                             const CPhonemeSet* set) {
    const DWORD n = records.GetNumPhonemes();
    const auto type = set != nullptr ? set->GetPhonemeSetType() : CPhonemeSet::PS_NONE;
    bool reject = false;
    if (type == CPhonemeSet::PS_QCP) {
        reject = n >= 5 ? (avgRank > 125.0 || (avgRank > 95.0 && vcMismatchRatio > 0.4)) : avgRank >= 200.0;
    } else if (type == CPhonemeSet::PS_QJP) {
        reject = n >= 5 ? (avgRank > 14.0 || (avgRank > 8.0 && vcMismatchRatio > 0.275)) : avgRank >= 14.0;
    } else {
        reject = n > 12 ? (avgRank >= 17.5 || (avgRank >= 15.0 && vcMismatchRatio >= 0.35)) : avgRank >= 24.5;
    }
    return reject ? -7 : 0;
}

const char* CUtterance::GetAlignmentErrorString() const {
    switch (m_nAlignmentError) {
        case 0: return "No error";
        case -1: return "No token reaches network exit node";
        case -2: return "Network exit node does not have the highest log(prob) of all word boundaries";
        case -3: return "Ratio between number of vowel frames and number of consonant frames exceeds/below threshold";
        case -4: return "Average per-frame log(prob) is too low";
        case -5: return "Percent of number of 3-frame phonemes exceeds threshold";
        case -6: return "Utterance correlation is too low";
        case -7: return "Utterance average per-frame log-prob rank is too low";
        default: return "";
    }
}

void CUtterance::SmoothPhonemeFormants() {
    const CPhonemeSet* set = m_pPhonemeDB != nullptr ? m_pPhonemeDB->GetPhonemeSet() : nullptr;
    if (set == nullptr) return;
    for (DWORD w = 0; w < m_WordAlignInfoArray.GetNumWordAlignInfo(); ++w) {
        const CWordAlignInfo& info = m_WordAlignInfoArray[w];
        if (!info.IsActualWord()) continue;
        for (DWORD i = 0; i < info.GetNumPhonemes(); ++i)
            if (set->IsVowel(info.GetPhonemes()[static_cast<int>(i)]))
                SmoothFormants(info.GetPhonemeStartFrame(i), info.GetPhonemeStartFrame(i + 1));
    }
}

void CUtterance::SmoothFormants(unsigned long from, unsigned long to) {
    const unsigned long frames = m_Frames.size();
    to = std::min(to, frames);
    if (to == 0 || from + 1 >= to - 1) return;
    auto near = [](double a, double b) { return std::fabs(a - b) <= kFormantJumpHz; };
    int quiet = 0;
    for (unsigned long f = from + 1; f <= to - 2; ++f) {
        CWaveFrame& here = m_Frames[f];
        const CWaveFrame& before = m_Frames[f - 1];
        const CWaveFrame& after = m_Frames[f + 1];
        if (!near(here.GetF1(), before.GetF1())) {
            if (after.GetF1() < kFormantF1LimitHz && near(after.GetF1(), before.GetF1())) {
                here.SetF1((before.GetF1() + after.GetF1()) / 2.0);
            } else if (quiet >= 2 && f + 2 < to) {
                const CWaveFrame& further = m_Frames[f + 2];
                if (further.GetF1() < kFormantF1LimitHz && near(further.GetF1(), before.GetF1()))
                    here.SetF1((before.GetF1() + further.GetF1()) / 2.0);
            }
            quiet = 0;
        } else {
            quiet = std::max(quiet + 1, 2);
        }
        if (!near(here.GetF2(), before.GetF2()) && near(after.GetF2(), before.GetF2()))
            here.SetF2((before.GetF2() + after.GetF2()) / 2.0);
        if (!near(here.GetF3(), before.GetF3()) && near(after.GetF3(), before.GetF3()))
            here.SetF3((before.GetF3() + after.GetF3()) / 2.0);
    }
}

void CUtterance::SetUttLabeling() {
    CString phonemes, display;
    std::vector<DWORD> starts;
    auto space = [&display]() {
        if (display.IsEmpty() || display[display.GetLength() - 1] != ' ') display += ' ';
    };
    if (m_dwFirstFrame != kNoFrame && m_dwFirstFrame > 0) {
        phonemes += '_';
        display += "_ ";
        starts.push_back(0);
    }
    bool labelled = false;
    DWORD previousEnd = 0;
    for (DWORD w = 0; w < m_WordAlignInfoArray.GetNumWordAlignInfo(); ++w) {
        const CWordAlignInfo& info = m_WordAlignInfoArray[w];
        if (!info.IsActualWord()) {
            space();
            continue;
        }
        if (labelled && info.GetWordStartFrame() != previousEnd) {
            phonemes += '_';
            space();
            display += "_ ";
            starts.push_back(previousEnd);
        }
        phonemes += info.GetPhonemes();
        display += info.GetPhonemes();
        for (DWORD i = 0; i < info.GetNumPhonemes(); ++i) starts.push_back(info.GetPhonemeStartFrame(i));
        labelled = true;
        previousEnd = info.GetWordEndFrame();
    }
    if (m_dwLastFrame != kNoFrame && m_dwLastFrame + 1 < m_dwNumFrames) {
        phonemes += '_';
        space();
        display += '_';
        starts.push_back(m_dwLastFrame + 1);
    }
    starts.push_back(m_dwNumFrames);
    m_PhonemeLabeling.SetPhonemesAndPhonemeStartFrames(phonemes.GetString(), starts, display.GetString(), " ", true);
}
