// The forced alignment of an utterance: token passing, the Viterbi summary, the rank test and
// acceptance, the first and last frame, formant smoothing and the phoneme labelling.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <functional>
#include <limits>
#include <vector>

#include "engine/analysis/Network.h"
#include "engine/analysis/RankScan.h"
#include "engine/analysis/Utterance.h"
#include "engine/frontend/HMMText.h"
#include "platform/System.h"

namespace {

constexpr DWORD kNetworkBlockSize = 1000;
// Turned into a frame count in AssignPhonemes: at 16000 samples per second and 160 samples between
// frames it gives 16000 * 0.05 / 160 = 5 frames.
constexpr double kPauseSec = 0.05;               // pauses shorter than this stay inside a word
constexpr double kFormantJumpHz = 400.0;
constexpr double kFormantF1LimitHz = 1400.0;
// Starting value of the three best slots in the rank test. The comparison is strict, so a score of
// -10000 or less never takes a slot.
constexpr double kRankSlotFloor = -10000.0;
constexpr size_t kCarriedStates = 6;  // the best states of a frame scored first in the next

// Pauses are told by model name alone, and a null model does not count as one.
bool IsPauseModel(const CHMMDef* model) {
    return model != nullptr && (model->GetName() == "sil" || model->GetName() == "sp");
}

}  // namespace

// With equal assignment no network is built, and the first and last frame must be set beforehand
// because AssignPhonemesEqually only reads them. Otherwise the phoneme database is required, and
// its absence gives -1.
int CUtterance::Align(const CAnalyzeUttOptions& options, const CWordAlignInfoArray* reference, bool allowRejected) {
    if (options.bAssignEqually) {
        // No word is aligned: the records of an earlier analysis must not reach stress and tones.
        m_WordAlignInfoArray.Init(m_WordsLookedup);
        return AssignPhonemesEqually();
    }
    if (m_pPhonemeDB == nullptr) return -1;
    return AssignPhonemes(*m_pPhonemeDB, reference, options, allowRejected);
}

// Builds the word network, passes tokens through it and traces the best path back into the word
// records; the optional rank test, the boundary adjustment, smoothing and labelling then work on
// those records. Each failure returns -1, with the finer reason in m_nAlignmentError if the trace
// back or the rank test raised it.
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
    // A caller that accepts rejected recordings also switches off the exit check in the trace
    // back, which would otherwise end the alignment before the rank test could judge it.
    const bool checkExit = allowRejected ? false : options.bRejectByRank;

    CToken finalToken;
    // Runs at most twice. With a beam of 300 and the retry option on, a failed first pass sets the
    // beam to 0, and a second failure then no longer meets the retry condition.
    for (;;) {
        ticks[1] = GetTickCount();
        network.PassTokens(GetWaveFrameArray(), m_dwNumFrames, beam);
        ticks[2] = GetTickCount();
        // The records are set up anew on each pass, so nothing that a failed trace back wrote into
        // them reaches the second one.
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
        // The second pass starts from a newly built network rather than from the one the first
        // pass has run through.
        if (!network.BuildNetwork(m_WordsLookedup, db, m_dwNumFrames, reference, options.bAllowWordSkips,
                                  options.bAllowEarlyEnd))
            return -1;
    }
    ticks[3] = GetTickCount();
    if (SetFirstAndLastFrames() != 0) return -1;
    m_WordAlignInfoArray.SetNumSilenceFrames(finalToken.quietSilenceFrames);
    m_WordAlignInfoArray.SetSilenceFrameNormalizedEnergySum(finalToken.quietSilenceEnergySum);

    // The rank test reads the frame summaries, so asking for rejection brings the summary with it
    // even if the caller did not request one.
    const bool summary = options.bViterbiSummary || options.bRejectByRank;
    if (summary) SetViterbiSummary(m_WordsLookedup, network);
    ticks[4] = GetTickCount();

    double avgRank = -1.0, mismatch = -1.0;
    // The rank is computed only for an alignment with at least one actual word. Handing over the
    // network lets the scan reuse the scores kept from token passing. If any of the conditions
    // fails, both figures are stored as -1.0, which no computed rank or ratio can be.
    if (summary && m_WordAlignInfoArray.GetNumActualWords() >= 1 &&
        GetAveragePerFrameLogProbRank(db, m_ViterbiSummary.GetNumFrames(), GetWaveFrameArray(),
                                      m_ViterbiSummary.GetFrameViterbiArray(), avgRank, mismatch, &network) == 0) {
        m_ViterbiSummary.SetAvgPerFrameLogProbRank(avgRank);
        m_ViterbiSummary.SetVCMismatchRatio(mismatch);
        if (options.bRejectByRank) {
            m_nAlignmentError = AcceptByRank(m_WordAlignInfoArray, avgRank, mismatch, db.GetPhonemeSet());
            // With allowRejected set, a rejected utterance is still adjusted, smoothed and
            // labelled, and the method returns 0. The caller then learns of the rejection from
            // m_bRejected and the -7 left in m_nAlignmentError.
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
    // Smoothing and labelling both read the phoneme start frames from the records, so they come
    // after the boundary adjustment; run earlier, they would work with limits that are still to
    // change.
    SmoothPhonemeFormants();
    SetUttLabeling();
    ticks[7] = GetTickCount();
    AddAssignPhonemeTime(ticks, 8);
    return 0;
}

// Takes the limits from the first and last records that are actual words, so pauses at either end
// stay outside. Returns -1001 if there is no such record, and the two members then keep their
// values.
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
    // Word ends are exclusive while m_dwLastFrame is inclusive: an end of 80 gives 79. The test
    // for 0 keeps the unsigned subtraction from wrapping.
    m_dwLastFrame = end == 0 ? 0 : end - 1;
    return 0;
}

// Walks the best path once. Emitting nodes consume one frame each and fill its summary, while a
// word boundary closes the word being collected and opens the next. The last word is therefore
// written only if a boundary follows it on the path.
void CUtterance::SetViterbiSummary(const CWordsLookedup& words, const CNetwork& network) {
    m_ViterbiSummary.Init(words.CountKnownWords(), m_dwNumFrames);
    // Word summaries are numbered by the known words of the lookup.
    std::vector<int> ordinal(words.GetNumWordsLookedup(), -1);
    // Lookup entries of the types known, unknown, known get the ordinals 0, -1, 1.
    for (unsigned i = 0, k = 0; i < words.GetNumWordsLookedup(); ++i)
        if (words.GetWordType(i) == CWordsLookedup::WORD_KNOWN) ordinal[i] = static_cast<int>(k++);

    const std::vector<CPathStep>& path = network.GetBestPath();
    if (path.empty()) return;
    // Log probabilities accumulate along the path, so the last step holds the total.
    m_ViterbiSummary.SetLogProbSum(path.back().logProb);
    if (path.size() == 1) return;

    // -1 means that no known word is being collected, as before the first boundary or after one
    // that belongs to no known word.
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
                // The word counts from its boundary to its last vowel or consonant frame, so a
                // pause behind it is left out. A start at frame 10 and last speech at frame 24
                // give 24 + 1 - 10 = 15 frames. Without any speech frame the length and score stay
                // as Init left them.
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
            // The increment is the whole change of the path score since the previous step: going
            // from -500.0 to -512.5 gives -12.5. It can differ from alignedLogProb, which is the
            // state's own score for the frame.
            frame.logProbIncrement = step.logProb - previous;
            previous = step.logProb;
            if (node->type == CNetNode::Vowel || node->type == CNetNode::Consonant) {
                lastSpeech = f;
                lastSpeechLogProb = step.logProb;
                spoke = true;
            }
            ++f;
        } else {
            // Other nodes take no frame but may change the path score. Moving the baseline here
            // keeps their share out of the next frame's increment.
            previous = step.logProb;
        }
    }
}

// For each aligned frame, counts the states that score better than the aligned one, then averages
// that count over the frames not aligned to a pause. It also measures how often the three best
// states disagree with the aligned model on vowel or consonant. Returns -1 without frames or
// summaries and -2 without a phoneme set.
int CUtterance::GetAveragePerFrameLogProbRank(const CPhonemeDB& db, unsigned long numFrames, const CWaveFrame* frames,
                                              CUttViterbiSummary::CFrameViterbiSummary* summaries, double& avgRank,
                                              double& vcMismatchRatio, const CNetwork* passed) {
    if (frames == nullptr || summaries == nullptr || numFrames == 0) return -1;
    const CPhonemeSet* set = db.GetPhonemeSet();
    if (set == nullptr) return -2;

    // The database's tables, shared by its analyses, held for this one.
    const std::shared_ptr<const CRankTables> tables = SharedRankTables(db);
    CRankScan scan(*tables);
    const std::vector<CRankTables::State>& states = scan.States();
    // A state that token passing scored for a frame is not scored again: the kept value is that
    // state's emitting log probability of these very features, from the very same function.
    constexpr size_t kNotPassed = static_cast<size_t>(-1);
    std::vector<size_t> passedId;  // per position in the scan: the state's score id in `passed`
    // Kept scores are valid only for the frame array the network was run over. For any other array
    // passedId stays empty and every score is computed.
    if (passed != nullptr && passed->GetFrames() == frames) {
        passedId.assign(states.size(), kNotPassed);
        const std::vector<const CHMMState*>& passedStates = passed->GetScoreStates();
        for (size_t id = 0; id < passedStates.size(); ++id) {
            const size_t at = tables->Position(passedStates[id]);
            // Network states that the rank tables do not hold have no position in the scan, so
            // their scores are passed over.
            if (at != CRankTables::kUnranked) passedId[at] = id;
        }
    }
    auto logProb = [&](size_t at, unsigned long f, const float* x) {
        if (!passedId.empty() && passedId[at] != kNotPassed)
            if (const double* kept = passed->FindScore(passedId[at], static_cast<DWORD>(f))) return *kept;
        return states[at].state->GetEmittingLogProb(x);
    };
    double rankSum = 0.0;
    DWORD speechFrames = 0, mismatches = 0;
    // The best states scored in the last ranked frame, as (score, position in the scan).
    std::vector<std::pair<double, size_t>> scored, previousBest;
    // The frames ranked (those aligned to a model), in order; the scan bounds them a few at a time.
    std::vector<unsigned long> ranked;
    for (unsigned long f = 0; f < numFrames; ++f)
        if (summaries[f].alignedModel != nullptr) ranked.push_back(f);
    constexpr size_t kBatch = CRankScan::kBatchFrames;
    for (size_t i = 0; i < ranked.size(); ++i) {
        // Bounds are prepared at the first frame of each batch, and the last batch may be shorter:
        // with batches of 4, ten frames would go as 4, 4 and 2. Later frames of a batch are
        // addressed by i % kBatch.
        if (i % kBatch == 0) {
            const size_t count = std::min(kBatch, ranked.size() - i);
            std::array<const float*, kBatch> xs{};
            std::array<unsigned, kBatch> numFeatures{};
            for (size_t k = 0; k < count; ++k) {
                xs[k] = frames[ranked[i + k]].GetFeatures();
                numFeatures[k] = frames[ranked[i + k]].GetNumOfFeatures();
            }
            scan.Bound(xs.data(), numFeatures.data(), count);
        }
        const unsigned long f = ranked[i];
        CUttViterbiSummary::CFrameViterbiSummary& s = summaries[f];
        const float* x = frames[f].GetFeatures();
        const double aligned = s.alignedLogProb;
        // The third best score of any states of the scan is at most the frame's third best, so a
        // state surely below it (and below the aligned state) changes nothing: scoring last
        // frame's best first lets the scan skip from its first state on.
        double thirdAtLeast = kRankSlotFloor;
        // A third best score needs at least three carried states; with fewer, the ceiling starts
        // from the floor value.
        const bool rescored = previousBest.size() >= 3;
        if (rescored) {
            // The scores are replaced in place for the new frame while the positions stay, so the
            // loop below can look them up. Of -50, -70, -55 and -90, the third best is -70.
            for (auto& [score, at] : previousBest) score = logProb(at, f, x);
            std::nth_element(previousBest.begin(), previousBest.begin() + 2, previousBest.end(), std::greater<>());
            thirdAtLeast = std::max(kRankSlotFloor, previousBest[2].first);
        }
        scored.clear();
        // The ceiling of every state below only rises from this.
        scan.Lead(i % kBatch, std::min(aligned, thirdAtLeast));
        int better = 0;
        // The best state is searched from -infinity: scores are negative.
        double best = -std::numeric_limits<double>::infinity();
        const CRankTables::State* bestOf = nullptr;
        double top[3] = {kRankSlotFloor, kRankSlotFloor, kRankSlotFloor};
        bool topVowel[3] = {false, false, false};
        // The states the bound leaves, each found with the ceiling of the states scored before it.
        auto ceiling = [&] { return std::min(aligned, std::max(top[2], thirdAtLeast)); };
        for (size_t at = scan.NextUnbounded(0, ceiling()); at < states.size(); at = scan.NextUnbounded(at + 1, ceiling())) {
            const CRankTables::State& candidate = states[at];
            // A state of last frame's best was scored for this frame above.
            const auto carried = std::find_if(previousBest.begin(), previousBest.end(),
                                              [at](const std::pair<double, size_t>& p) { return p.second == at; });
            // Without the rescoring above, previousBest still holds scores of the previous frame,
            // so rescored has to be tested before a carried score is used.
            const double lp = rescored && carried != previousBest.end()
                                  ? carried->first
                                  : logProb(at, f, x);
            scored.emplace_back(lp, at);
            // The comparison is strict, so neither the aligned state itself nor a tie adds to the
            // rank.
            if (lp > aligned) ++better;
            if (lp > best) {
                best = lp;
                bestOf = &candidate;
            }
            for (int k = 0; k < 3; ++k) {
                // Inserts the score in descending order and drops the lowest, moving the vowel
                // marks along: -45 put into -40, -50, -60 leaves -40, -45, -50.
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
        }
        const size_t keep = std::min<size_t>(scored.size(), kCarriedStates);
        // Only the best few need sorting. They are carried as positions in the scan and rescored
        // for the next ranked frame, which need not be the next frame in time.
        std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(),
                          std::greater<>());
        previousBest.assign(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep));
        if (bestOf != nullptr) {
            s.bestLogProb = best;
            s.bestState = bestOf->state;
            s.bestModel = bestOf->model;
        }
        // If the best state belongs to the aligned model, the rank is 0 even when several states
        // beat the aligned one. Otherwise it is the number of better states.
        s.rank = bestOf != nullptr && bestOf->model == s.alignedModel ? 0 : better;
        // Pause frames keep the rank and best state just stored but count neither in the average
        // nor in the mismatch ratio.
        if (IsPauseModel(s.alignedModel)) continue;
        rankSum += s.rank;
        ++speechFrames;
        const int vowels = topVowel[0] + topVowel[1] + topVowel[2];
        const int consonants = 3 - vowels;
        const CString& name = s.alignedModel->GetName();
        const bool alignedVowel = !name.IsEmpty() && set->IsVowel(name[0]);
        // The majority of the three best is set against the first letter of the aligned model's
        // name: two vowels on top of an aligned consonant, or two consonants on top of an aligned
        // vowel, make a mismatch. A slot that was never filled counts as a consonant.
        if ((vowels <= 1 && consonants >= 2 && alignedVowel) || (vowels >= 2 && !alignedVowel)) ++mismatches;
    }
    avgRank = speechFrames > 0 ? rankSum / speechFrames : 0.0;
    vcMismatchRatio = speechFrames > 0 ? static_cast<double>(mismatches) / speechFrames : 0.0;
    return 0;
}

// A higher average rank is a worse fit. Longer utterances have a high limit that rejects alone and
// a lower one that rejects only together with a high mismatch ratio, while short ones have a
// single limit. Returns -7 for a rejection and 0 otherwise.
int CUtterance::AcceptByRank(const CWordAlignInfoArray& records, double avgRank, double vcMismatchRatio,
                             const CPhonemeSet* set) {
    const DWORD n = records.GetNumPhonemes();
    const auto type = set != nullptr ? set->GetPhonemeSetType() : CPhonemeSet::PS_NONE;
    bool reject = false;
    if (type == CPhonemeSet::PS_QCP) {
        // With 8 phonemes, an average rank of 100 is rejected at a mismatch ratio of 0.45 and
        // accepted at 0.3; with 4 phonemes it is accepted at either.
        reject = n >= 5 ? (avgRank > 125.0 || (avgRank > 95.0 && vcMismatchRatio > 0.4)) : avgRank >= 200.0;
    } else if (type == CPhonemeSet::PS_QJP) {
        reject = n >= 5 ? (avgRank > 14.0 || (avgRank > 8.0 && vcMismatchRatio > 0.275)) : avgRank >= 14.0;
    } else {
        // Also the branch for a null phoneme set. The limits are inclusive here: 13 phonemes with
        // rank 16 and ratio 0.35 are rejected, while 12 phonemes with the same figures pass.
        reject = n > 12 ? (avgRank >= 17.5 || (avgRank >= 15.0 && vcMismatchRatio >= 0.35)) : avgRank >= 24.5;
    }
    return reject ? -7 : 0;
}

// The texts are string literals, so the caller must not free them. An unlisted code gives an empty
// string rather than null.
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

// Replaces short formant jumps within the frames from `from` up to but not including `to`. The
// first and last frame serve only as neighbours and are not changed. Values are written in place,
// so each frame is compared with an already smoothed predecessor.
void CUtterance::SmoothFormants(unsigned long from, unsigned long to) {
    const unsigned long frames = m_Frames.size();
    to = std::min(to, frames);
    // At least three frames are needed: 10 to 13 smooths frame 11, while 10 to 12 returns at once.
    // Testing for 0 first keeps to - 1 from wrapping.
    if (to == 0 || from + 1 >= to - 1) return;
    auto near = [](double a, double b) { return std::fabs(a - b) <= kFormantJumpHz; };
    int quiet = 0;
    for (unsigned long f = from + 1; f <= to - 2; ++f) {
        CWaveFrame& here = m_Frames[f];
        const CWaveFrame& before = m_Frames[f - 1];
        const CWaveFrame& after = m_Frames[f + 1];
        if (!near(here.GetF1(), before.GetF1())) {
            if (after.GetF1() < kFormantF1LimitHz && near(after.GetF1(), before.GetF1())) {
                // F1 values of 500, 1200 and 540 turn the middle one into 520.
                here.SetF1((before.GetF1() + after.GetF1()) / 2.0);
            } else if (quiet >= 2 && f + 2 < to) {
                // Handles a jump two frames long: in 500, 1200, 1250, 520 the second value becomes
                // 510, and on the next turn the third lies between 510 and 520 and becomes 515.
                // The test of f + 2 keeps the further frame inside the range.
                const CWaveFrame& further = m_Frames[f + 2];
                if (further.GetF1() < kFormantF1LimitHz && near(further.GetF1(), before.GetF1()))
                    here.SetF1((before.GetF1() + further.GetF1()) / 2.0);
            }
            quiet = 0;
        } else {
            // One frame without an F1 jump lifts the counter from 0 straight to 2, which is enough
            // for the two-frame case above.
            quiet = std::max(quiet + 1, 2);
        }
        // F2 and F3 get only the single-frame repair, with no upper limit on the value.
        if (!near(here.GetF2(), before.GetF2()) && near(after.GetF2(), before.GetF2()))
            here.SetF2((before.GetF2() + after.GetF2()) / 2.0);
        if (!near(here.GetF3(), before.GetF3()) && near(after.GetF3(), before.GetF3()))
            here.SetF3((before.GetF3() + after.GetF3()) / 2.0);
    }
}

// Builds the phoneme string, its start frames and a display form with blanks between words. With
// 20 frames, a first frame of 5, phonemes "ab" starting at 5 and 9 and a last frame of 14, the
// phonemes are "_ab_", the starts 0, 5, 9, 15, 20 and the display "_ ab _".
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
            // A record that is no actual word adds just a separator to the display; any silence it
            // covers is found from the gap between the words around it.
            space();
            continue;
        }
        // A gap between two words becomes a pause label that starts where the earlier word ended.
        // The first word is exempt because the silence before it was labelled above.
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
    // The closing entry ends the last phoneme, so there is one more start than there are phonemes.
    starts.push_back(m_dwNumFrames);
    m_PhonemeLabeling.SetPhonemesAndPhonemeStartFrames(phonemes.GetString(), starts, display.GetString(), " ", true);
}
