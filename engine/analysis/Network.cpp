/*
 * Builds a network of HMM states joined by null boundary nodes, either from the known words of a
 * text or as a free loop over phonemes, and finds the best path of a recording through it by
 * Viterbi token passing. A builder starts from Reset and ends in PrepareRoutes, which numbers the
 * ways by which a token can reach each token-holding node. PassTokens then moves tokens frame by
 * frame and notes in each holder's history which route won. TraceBack picks the better of the two
 * last word boundaries, has RecoverPath follow those notes backwards, and turns the path into
 * start frames in the word records. The steps must run in that order, because routes, histories
 * and path all point into the node pools that Reset empties.
 */
#include "engine/analysis/Network.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "engine/analysis/Utterance.h"

// PassTokens writes 0.8 * t / numFrames here while the progress flag is set, so its share stays
// below 0.8. Being atomic, the value can be read without holding the engine lock.
std::atomic<double> _progress_of_part_c{0.0};

namespace {

bool g_bProgressFlag = false;  // under the engine lock

constexpr double kPauseEnergyFloor = 0.003;   // normalised energy a short pause may always hold
constexpr DWORD kMaxLoudPauseFrames = 3;       // loud frames a short pause may take in a row
constexpr float kQuietSilenceEnergy = 0.05f;   // below it a silence frame counts as quiet
constexpr double kEarlyEndPerFrame = -1.5;     // log weight of an early-end link, per frame
constexpr int kMaxRouteDepth = 16;             // phoneme boundaries a route may pass

// Decides whether BuildNetwork adds the links that let a word-final plosive merge into the next
// word. A null set counts as not English.
bool IsEnglishSet(const CPhonemeSet* set) {
    if (set == nullptr) return false;
    const auto type = set->GetPhonemeSetType();
    return type == CPhonemeSet::PS_QEP || type == CPhonemeSet::PS_QEP2 || type == CPhonemeSet::PS_QEP3 ||
           type == CPhonemeSet::PS_QEP4;
}

bool IsPlosive(char c) { return c == 'b' || c == 'd' || c == 'g' || c == 'k' || c == 'p' || c == 't'; }

}  // namespace

bool GetAlignmentProgressFlag() { return g_bProgressFlag; }
void SetAlignmentProgressFlag(bool on) { g_bProgressFlag = on; }

// ---- CNetNode ----

bool CNetNode::AddLink(CNetNode* to, double weight) { return AppendLink(to, weight, std::log(weight)); }

// Takes the weight as a logarithm, so a penalty whose exponential underflows to 0 still keeps its
// exact value in linkLogWeights, the array that scoring reads.
bool CNetNode::AddLogLink(CNetNode* to, double logWeight) { return AppendLink(to, std::exp(logWeight), logWeight); }

// The three link arrays run in parallel: index j means the same link in each, and routes store
// that j, so links must not be removed or reordered once PrepareRoutes has run. A null target adds
// nothing and returns false.
bool CNetNode::AppendLink(CNetNode* to, double weight, double logWeight) {
    if (to == nullptr) return false;
    // Links grow five at a time, as the node's arrays always have.
    if (linkTargets.size() == linkTargets.capacity()) {
        linkTargets.reserve(linkTargets.size() + 5);
        linkWeights.reserve(linkTargets.size() + 5);
        linkLogWeights.reserve(linkTargets.size() + 5);
    }
    linkTargets.push_back(to);
    linkWeights.push_back(weight);
    linkLogWeights.push_back(logWeight);
    return true;
}

// ---- CNetwork: building ----

CNetwork::CNetwork(const CPhonemeSet* set, DWORD blockSize, size_t maxKeptScores)
    : m_NodePool(blockSize),
      m_NullNodes(blockSize / 3 == 0 ? 1 : blockSize / 3),
      m_pPhonemeSet(set),
      m_nMaxKeptScores(maxKeptScores) {}

// Both builders call this first. Every CNetNode pointer obtained earlier is stale afterwards,
// including those in a best path. m_bWordSkips is left alone, so each builder sets it itself.
void CNetwork::Reset() {
    m_NodePool.Reset();
    m_NullNodes.Reset();
    m_nNumFrames = 0;
    m_pEntry = m_pFinal = m_pExit = nullptr;
    m_nModelInstances = 0;
    m_ScoreStates.clear();
    m_bKeepScores = false;
    m_Scores.clear();
    m_ScoreKnown.clear();
    m_ScoreStamps.clear();
    m_Partials.clear();
    m_Emitting.clear();
    m_Holders.clear();
    m_BestPath.clear();
}

// Also enters the node in m_NullNodes, whose order of creation carries meaning: the first entry is
// where paths begin, and LastWordBoundary counts from the other end. Adding a boundary at another
// point of a builder therefore changes which nodes are taken for entry, exit and end.
CNetNode* CNetwork::NewWordBoundaryNode() {
    CNetNode* node = m_NodePool.Alloc();
    CNetNode** slot = node != nullptr ? m_NullNodes.Alloc() : nullptr;
    if (slot == nullptr) return nullptr;
    node->type = CNetNode::WordBoundary;
    node->creationIndex = m_NodePool.GetCount() - 1;
    *slot = node;
    return node;
}

// Made through NewWordBoundaryNode and then retyped, so phoneme boundaries sit in m_NullNodes too
// and code that wants only word boundaries has to test the type.
CNetNode* CNetwork::NewPhonemeBoundaryNode() {
    CNetNode* node = NewWordBoundaryNode();
    if (node != nullptr) node->type = CNetNode::PhonemeBoundary;
    return node;
}

// Inserts one copy of a model between two existing nodes and returns its first emitting state, or
// null on failure. Row and column 0 of the transition matrix stand for the from node and the last
// ones for the to node. A model of 3 emitting states needs at least a 5 x 5 matrix: [0][1] becomes
// a link from the from node to the first state, [3][4] one from the third state to the to node,
// and a positive [0][4] would bypass the model.
CNetNode* CNetwork::AddHMMNodes(const CHMMDef* model, int phonemeIndex, int firstStateIndex, CNetNode* from,
                                CNetNode* to, int type) {
    if (model == nullptr || from == nullptr || to == nullptr) return nullptr;
    const unsigned n = model->GetNumEmittingStates();
    const CTransMatrix& matrix = model->GetTransitionMatrix();
    if (n == 0 || matrix.GetNumRows() < n + 2 || matrix.GetNumCols() < n + 2) return nullptr;
    std::vector<CNetNode*> slots(n + 2);
    slots[0] = from;
    slots[n + 1] = to;
    // Each inserted copy gets its own number, so FillRecords can tell a phoneme that goes on from
    // the same model entered again right behind it.
    ++m_nModelInstances;
    for (unsigned i = 0; i < n; ++i) {
        CNetNode* node = m_NodePool.Alloc();
        if (node == nullptr) return nullptr;
        node->creationIndex = m_NodePool.GetCount() - 1;
        node->type = type;
        node->state = &model->GetEmittingState(i);
        node->model = model;
        node->phonemeIndex = phonemeIndex;
        node->stateIndex = firstStateIndex < 0 ? -1 : firstStateIndex + static_cast<int>(i);
        node->modelInstance = m_nModelInstances;
        slots[i + 1] = node;
    }
    // Only positive probabilities become links, so no link gets the logarithm of 0. The from and
    // to nodes gather links over several calls, which is how parallel models and pronunciations
    // branch and rejoin.
    for (unsigned r = 0; r < n + 2; ++r)
        for (unsigned c = 0; c < n + 2; ++c)
            if (matrix[r][c] > 0.0 && !slots[r]->AddLink(slots[c], matrix[r][c])) return nullptr;
    return slots[1];
}

// Lays out an optional silence, then for each known word its pronunciations in parallel, all
// ending in one phoneme boundary followed by the pause models and the word boundary where the next
// word starts, and at the end another optional silence. Returns false when a node, a model or a
// needed reference entry is unavailable; the network is then incomplete and must not be used.
bool CNetwork::BuildNetwork(const CWordsLookedup& words, const CPhonemeDB& db, unsigned long numFrames,
                            const CWordAlignInfoArray* reference, bool allowWordSkips, bool allowEarlyEnd) {
    Reset();
    m_bWordSkips = allowWordSkips;
    const CHMMDef* silence = db.GetSilenceHMM();
    const CHMMDef* pause = db.GetShortPauseHMM();
    const bool english = IsEnglishSet(m_pPhonemeSet);

    // The direct link of weight 1.0 costs nothing, since its logarithm is 0, and lets a path leave
    // out the opening silence.
    CNetNode* a = NewWordBoundaryNode();
    CNetNode* b = NewWordBoundaryNode();
    if (a == nullptr || b == nullptr || AddHMMNodes(silence, -1, -1, a, b, CNetNode::Silence) == nullptr ||
        !a->AddLink(b, 1.0))
        return false;

    // A final plosive of the previous word, with the boundary in front of its model. A link from
    // that boundary to the next word's start leaves out both the plosive and the pause after it.
    struct Pending {
        CNetNode* node;
        char phoneme;
    };
    std::vector<Pending> pending;
    CNetNode* start = b;
    unsigned knownWords = 0;
    for (unsigned i = 0; i < words.GetNumWordsLookedup(); ++i) {
        if (words.GetWordType(i) != CWordsLookedup::WORD_KNOWN) continue;
        const CWord* word = words[i].GetWordPointer();
        if (word == nullptr) continue;
        ++knownWords;
        CNetNode* w = NewWordBoundaryNode();
        if (w == nullptr) return false;
        // The word is noted on the boundary where it starts, which is also the one where the
        // previous word ends. The index is the position in words, with unknown words counted, so
        // it also fits the record arrays.
        start->word = word;
        start->entryIndex = static_cast<int32_t>(i);

        std::vector<int> prons;
        // With a reference, only the pronunciation chosen there is built, so the learner is
        // aligned to the same phonemes. A missing record or a choice outside the word's
        // pronunciations fails the build.
        if (reference != nullptr) {
            if (i >= reference->GetNumWordAlignInfo()) return false;
            const int chosen = (*reference)[i].GetPronunciationSelected();
            if (chosen < 0 || static_cast<unsigned>(chosen) >= word->GetNumPronunciations()) return false;
            prons.push_back(chosen);
        } else {
            for (unsigned p = 0; p < word->GetNumPronunciations(); ++p) prons.push_back(static_cast<int>(p));
        }

        // A word ending in t followed by one starting with t or d can thus be spoken with a single
        // plosive. The break keeps it to one link per ending even if several pronunciations of the
        // new word fit.
        if (english) {
            for (const Pending& ending : pending) {
                for (int p : prons) {
                    const CString phonemes = word->GetPhonemes(static_cast<unsigned>(p));
                    if (phonemes.IsEmpty()) continue;
                    const char first = phonemes[0];
                    if (first == ending.phoneme || (ending.phoneme == 't' && first == 'd') ||
                        (ending.phoneme == 'd' && first == 't')) {
                        if (!ending.node->AddLink(start, 1.0)) return false;
                        break;
                    }
                }
            }
            // Endings apply only to the known word directly after them, so they are dropped here
            // before this word adds its own.
            pending.clear();
        }

        // The silence model is inserted a second time as type ShortPause, so a longer gap between
        // words falls under the loudness limit in Receive and is counted as pause by FillRecords.
        // The gap can be passed without using a frame only if one of the two models has an
        // entry-to-exit transition.
        CNetNode* e = NewPhonemeBoundaryNode();
        if (e == nullptr || AddHMMNodes(pause, -1, -1, e, w, CNetNode::ShortPause) == nullptr ||
            AddHMMNodes(silence, -1, -1, e, w, CNetNode::ShortPause) == nullptr)
            return false;

        int longest = 0;
        for (int p : prons) {
            const CString phonemes = word->GetPhonemes(static_cast<unsigned>(p));
            const int n = phonemes.GetLength();
            longest = std::max(longest, n);
            CNetNode* before = start;
            CNetNode* previousFirst = nullptr;
            int stateIndex = 0;
            for (int k = 0; k < n; ++k) {
                // The last phoneme of every pronunciation ends in the shared boundary, so the
                // pause models are needed once per word and not once per pronunciation.
                CNetNode* after = k == n - 1 ? e : NewPhonemeBoundaryNode();
                if (after == nullptr) return false;
                const CString centre(phonemes[k]);
                // The phoneme context stops at the word's edges: the first phoneme is looked up
                // with an empty left neighbour and the last with an empty right one.
                const CString left = k > 0 ? CString(phonemes[k - 1]) : CString();
                const CString right = k + 1 < n ? CString(phonemes[k + 1]) : CString();
                const CHMMDef* model = db.LookupPhoneme(centre, left, right);
                const int type = m_pPhonemeSet != nullptr && m_pPhonemeSet->IsVowel(phonemes[k]) ? CNetNode::Vowel
                                                                                                 : CNetNode::Consonant;
                // AddHMMNodes returns only the first state, so the pool count taken beforehand
                // marks where this model's states begin.
                const DWORD firstCreated = m_NodePool.GetCount();
                CNetNode* first = AddHMMNodes(model, k, stateIndex, before, after, type);
                if (first == nullptr) return false;
                // State numbers run on through the whole pronunciation: with models of 3 states,
                // the third phoneme has states 6, 7 and 8. FillRecords uses them as indices into
                // the word's start frames.
                stateIndex += static_cast<int>(model->GetNumEmittingStates());
                // Chains the first states of a pronunciation's phonemes; FillRecords follows the
                // chain to learn how many states each phoneme has.
                if (previousFirst != nullptr) previousFirst->nextPhoneme = first;
                previousFirst = first;
                // Every state the word start enters knows the pronunciation it begins.
                if (k == 0)
                    for (DWORD s = firstCreated; s < m_NodePool.GetCount(); ++s) m_NodePool[s].pronunciation = p;
                if (english && k == n - 1 && IsPlosive(phonemes[k])) pending.push_back({before, phonemes[k]});
                before = after;
            }
        }
        // Lets a path leave out the whole word at no cost. Words whose longest pronunciation is a
        // single phoneme cannot be skipped this way.
        if (m_bWordSkips && longest > 1 && !start->AddLink(w, 1.0)) return false;
        start = w;
    }

    // The end of the last word becomes the exit and the boundary after the closing silence is
    // created last. LastWordBoundary(1) and LastWordBoundary(0) find the two by this order.
    m_pExit = start;
    CNetNode* f = NewWordBoundaryNode();
    if (f == nullptr || AddHMMNodes(silence, -1, -1, m_pExit, f, CNetNode::Silence) == nullptr ||
        !m_pExit->AddLink(f, 1.0))
        return false;

    // Lets a recording break off early by linking inner word ends straight to the exit. With 5
    // known words there are 8 word boundaries and the loop takes indices 3 and 4, the ends of the
    // second and third word, so at least two words are spoken and at least two dropped. The
    // penalty grows with the recording: 200 frames cost 300 in log probability, wherever the break
    // occurs.
    if (allowEarlyEnd && knownWords > 4) {
        std::vector<CNetNode*> boundaries;
        for (DWORD i = 0; i < m_NullNodes.GetCount(); ++i)
            if (m_NullNodes[i]->type == CNetNode::WordBoundary) boundaries.push_back(m_NullNodes[i]);
        if (boundaries.size() >= 8) {
            // The link keeps its log weight exactly: e^(-1.5 x frames) is 0 for long recordings.
            const double logWeight = kEarlyEndPerFrame * static_cast<double>(numFrames);
            for (size_t i = 3; i + 3 < boundaries.size(); ++i)
                if (!boundaries[i]->AddLogLink(m_pExit, logWeight)) return false;
        }
    }
    return PrepareRoutes();
}

// Recognises phonemes without a text: all the models stand side by side between two boundaries,
// and a link back to their start allows any sequence of any length. The phonemeIndex of a state is
// the phoneme's position in the given string, and state numbers start at 0 for each phoneme.
bool CNetwork::BuildPhonemeLoop(const CString& phonemes, const CPhonemeDB& db) {
    Reset();
    m_bWordSkips = false;
    const CHMMDef* silence = db.GetSilenceHMM();
    CNetNode* a = NewWordBoundaryNode();
    CNetNode* b = NewWordBoundaryNode();
    if (a == nullptr || b == nullptr || AddHMMNodes(silence, -1, -1, a, b, CNetNode::Silence) == nullptr ||
        !a->AddLink(b, 1.0))
        return false;
    CNetNode* c = NewPhonemeBoundaryNode();
    if (c == nullptr) return false;
    for (int i = 0; i < phonemes.GetLength(); ++i) {
        const CHMMDef* model = db.LookupPhoneme(phonemes, static_cast<unsigned>(i));
        const int type = m_pPhonemeSet != nullptr && m_pPhonemeSet->IsVowel(phonemes[i]) ? CNetNode::Vowel
                                                                                         : CNetNode::Consonant;
        if (AddHMMNodes(model, i, 0, b, c, type) == nullptr) return false;
    }
    // The exit is created before the end of the closing silence, the same order as in
    // BuildNetwork, because TraceBack finds both by position.
    CNetNode* d = NewWordBoundaryNode();
    CNetNode* e = d != nullptr ? NewWordBoundaryNode() : nullptr;
    if (e == nullptr || AddHMMNodes(db.GetShortPauseHMM(), -1, -1, c, d, CNetNode::ShortPause) == nullptr ||
        AddHMMNodes(silence, -1, -1, d, e, CNetNode::Silence) == nullptr || !d->AddLink(e, 1.0) ||
        !d->AddLink(b, 1.0))
        return false;
    m_pExit = d;
    return PrepareRoutes();
}

// Every token-holding node learns its incoming routes; every link learns the route (or the
// partial route through a phoneme boundary) that a token taking it follows.
bool CNetwork::PrepareRoutes() {
    // Nodes that share an HMM state share one score id, so its emission probability is computed
    // once per frame however often the model occurs in the network.
    std::unordered_map<const CHMMState*, int> scoreIds;
    for (DWORD i = 0; i < m_NodePool.GetCount(); ++i) {
        CNetNode& node = m_NodePool[i];
        if (node.state != nullptr) {
            auto [it, added] = scoreIds.emplace(node.state, static_cast<int>(m_ScoreStates.size()));
            if (added) m_ScoreStates.push_back(node.state);
            node.scoreId = it->second;
        }
        if (node.IsEmitting()) m_Emitting.push_back(&node);
        if (node.HoldsTokens()) m_Holders.push_back(&node);
    }
    for (DWORD i = 0; i < m_NodePool.GetCount(); ++i) {
        CNetNode& node = m_NodePool[i];
        if (!node.HoldsTokens()) continue;
        // What a linkRoutes entry means depends on the link's target: for a token holder it is an
        // index into the target's routes, for a phoneme boundary an index into m_Partials.
        node.linkRoutes.assign(node.linkTargets.size(), -1);
        for (unsigned j = 0; j < node.linkTargets.size(); ++j) {
            CNetNode* target = node.linkTargets[j];
            CNetRoute route{&node, {{&node, j}}};
            if (target->HoldsTokens()) {
                node.linkRoutes[j] = static_cast<int>(target->routes.size());
                target->routes.push_back(std::move(route));
            } else {
                const int id = static_cast<int>(m_Partials.size());
                m_Partials.push_back({std::move(route), {}});
                node.linkRoutes[j] = id;
                ExtendRoute(id, target, 0);
            }
        }
    }
    for (CNetNode* node : m_Holders) {
        // A choice is stored as route + 2, because 0 means no token and 1 a token seeded at frame
        // 0. With 253 routes the highest code is 254 and one byte is enough; from 254 routes on,
        // two bytes are used.
        if (node->routes.size() + 2 > 0xFFFF) return false;  // a choice must fit two bytes
        node->historyWidth = node->routes.size() + 2 <= 0xFF ? 1 : 2;
    }
    return true;
}

// Follows one particular way into a phoneme boundary on through each of its links. Where a token
// holder is reached, the finished route is added to that holder; where another boundary follows, a
// new partial route is opened and extended in turn.
void CNetwork::ExtendRoute(int partial, CNetNode* boundary, int depth) {
    m_Partials[partial].next.assign(boundary->linkTargets.size(), -1);
    // Bounds the recursion, which would not end if phoneme boundaries were linked in a circle.
    if (depth > kMaxRouteDepth) return;
    for (unsigned k = 0; k < boundary->linkTargets.size(); ++k) {
        CNetNode* target = boundary->linkTargets[k];
        // The route is copied, and the partial is addressed by index throughout, because the
        // push_back below and the recursion can move the elements of m_Partials.
        CNetRoute route = m_Partials[partial].route;
        route.links.emplace_back(boundary, k);
        if (target->HoldsTokens()) {
            m_Partials[partial].next[k] = static_cast<int>(target->routes.size());
            target->routes.push_back(std::move(route));
        } else {
            const int id = static_cast<int>(m_Partials.size());
            m_Partials.push_back({std::move(route), {}});
            m_Partials[partial].next[k] = id;
            ExtendRoute(id, target, depth + 1);
        }
    }
}

// ---- CNetwork: token passing ----

double CNetwork::Score(const CNetNode& node, DWORD t) const {
    if (node.state == nullptr) return 0.0;
    const auto id = static_cast<size_t>(node.scoreId);
    // Without the full table, each state keeps only its latest score, stamped with the frame it
    // belongs to. Any other frame is computed again, so the back-trace gets correct scores here
    // too, only more slowly.
    if (!m_bKeepScores) {
        if (m_ScoreStamps[id] != t) {
            m_ScoreStamps[id] = t;
            m_Scores[id].value = node.state->GetEmittingLogProb(m_pFrames[t].GetFeatures());
        }
        return m_Scores[id].value;
    }
    // The table holds one row of all score ids per frame. m_Scores is not cleared between
    // recordings, so a value counts only where m_ScoreKnown is set.
    const size_t at = static_cast<size_t>(t) * m_ScoreStates.size() + id;
    if (at >= m_ScoreKnown.size()) return node.state->GetEmittingLogProb(m_pFrames[t].GetFeatures());
    if (m_ScoreKnown[at] == 0) {
        m_ScoreKnown[at] = 1;
        m_Scores[at].value = node.state->GetEmittingLogProb(m_pFrames[t].GetFeatures());
    }
    return m_Scores[at].value;
}

// Both the forward pass and RecoverPath use this sum, so the recomputed path scores match the
// tokens. For a value of -10, a link of weight 0.5 and an emission score of -5 it gives about
// -15.69. Null nodes have no state and add only the link weight.
double CNetwork::Offer(const CNetNode& from, unsigned j, double value, DWORD t) const {
    const CNetNode& target = *from.linkTargets[j];
    return value + from.linkLogWeights[j] + (target.state != nullptr ? Score(target, t) : 0.0);
}

// Two-byte codes are stored low byte first: 300 becomes 44 and 1. GetChoice must read them in the
// same order.
void CNetwork::RecordChoice(CNetNode& node, DWORD t, unsigned code) {
    if (node.historyWidth == 1) {
        node.history[t] = static_cast<uint8_t>(code);
    } else {
        node.history[2 * static_cast<size_t>(t)] = static_cast<uint8_t>(code & 0xFF);
        node.history[2 * static_cast<size_t>(t) + 1] = static_cast<uint8_t>(code >> 8);
    }
}

unsigned CNetwork::GetChoice(const CNetNode& node, DWORD t) const {
    if (node.historyWidth == 1) return node.history[t];
    return node.history[2 * static_cast<size_t>(t)] | (node.history[2 * static_cast<size_t>(t) + 1] << 8);
}

// Counts capacity, not size, so memory still held from an earlier and longer recording is
// included.
size_t CNetwork::GetHistoryBytes() const {
    size_t bytes = 0;
    for (const CNetNode* node : m_Holders) bytes += node->history.capacity();
    return bytes;
}

// Decides whether a target takes an offered token at frame t. The token comes by value, so its
// counters can be changed here without touching the sender's copy.
void CNetwork::Receive(CNetNode& target, CToken offer, DWORD t) {
    const float energy = offer.frame != nullptr ? offer.frame->GetEnergy() : 0.0f;
    if (target.type == CNetNode::ShortPause) {
        double threshold = kPauseEnergyFloor;
        // The loudness limit adapts to the background: three times the mean energy of the quiet
        // silence frames this token has passed, but not below the floor. Ten such frames summing
        // to 0.02 have a mean of 0.002 and give a limit of 0.006; a mean of 0.0005 would give
        // 0.0015, so 0.003 applies.
        if (offer.quietSilenceFrames > 0) {
            const double mean = offer.quietSilenceEnergySum / offer.quietSilenceFrames;
            if (mean > 0.0) threshold = std::max(kPauseEnergyFloor, 3.0 * mean);
        }
        // Loud frames one to three are accepted and the fourth refuses the token. A quiet pause
        // frame leaves the count as it is; only entering a node of another type sets it back to 0.
        if (energy > threshold && ++offer.highEnergyPauses > kMaxLoudPauseFrames) return;
    } else {
        offer.highEnergyPauses = 0;
    }
    if (target.type == CNetNode::Vowel && offer.vowelStart == CToken::kUnset) offer.vowelStart = t;

    // Holders keep two slots, chosen by the parity of the frame, so writing frame t leaves the
    // tokens of t - 1 readable. A phoneme boundary uses slot 0 alone, and its stamp tells whether
    // the content belongs to this frame; if not, the first offer is taken whatever its score.
    CToken* slot = &target.slots[t & 1];
    bool empty = false;
    if (target.type == CNetNode::PhonemeBoundary) {
        slot = &target.slots[0];
        empty = target.frameStamp != t;
        target.frameStamp = t;
    }
    // Only a strictly better token replaces the held one, so on a tie the first offer stays and
    // the order of nodes and links decides.
    if (!empty && slot->IsLive() && !(offer.logProb > slot->logProb)) return;
    // A holder's first token of the frame lands in a cleared slot (a dead one): from then on the
    // slot is to be cleared two frames on.
    if (target.HoldsTokens() && !slot->IsLive()) m_Written[t & 1].push_back(&target);
    if (target.type == CNetNode::Silence && energy < kQuietSilenceEnergy) {
        ++offer.quietSilenceFrames;
        offer.quietSilenceEnergySum += energy;
    }
    *slot = offer;
    // A better offer later in the same frame overwrites the choice together with the slot, so the
    // history always describes the token that is held.
    if (target.HoldsTokens()) RecordChoice(target, t, static_cast<unsigned>(offer.route + 2));
}

// Offers the node's current token along each link. For an emitting node that token comes from
// frame t - 1; for a null node it belongs to frame t itself, as passing a boundary takes no time.
void CNetwork::Propagate(CNetNode& node, DWORD t) {
    node.current.frame = &m_pFrames[t];
    const bool boundary = node.type == CNetNode::PhonemeBoundary;
    for (unsigned j = 0; j < node.linkTargets.size(); ++j) {
        CNetNode& target = *node.linkTargets[j];
        CToken offer = node.current;
        offer.logProb = Offer(node, j, node.current.logProb, t);
        // A token leaving a vowel through a boundary forgets where the vowel began, so that the
        // next vowel sets its own start in Receive.
        if (node.type == CNetNode::Vowel && target.IsNull()) offer.vowelStart = CToken::kUnset;
        if (boundary) {
            // In a phoneme boundary the token's route is the id of a partial route, and its next
            // entry for this link gives the finished route or the following partial one.
            const int partial = node.current.route;
            if (partial < 0 || static_cast<size_t>(partial) >= m_Partials.size()) continue;
            offer.route = m_Partials[static_cast<size_t>(partial)].next[j];
        } else {
            offer.route = node.linkRoutes[j];
        }
        Receive(target, offer, t);
    }
}

// The frames are kept by pointer and not copied. RecoverPath may still score from them, so they
// must stay valid and unchanged until the back-trace is done.
void CNetwork::PassTokens(const CWaveFrame* frames, unsigned long numFrames, double beam) {
    m_pFrames = frames;
    m_nNumFrames = numFrames;
    // Kept scores: only the flags need clearing, a score is read only where its flag is set.
    const size_t ids = m_ScoreStates.size();
    // Dividing the limit avoids an overflow of frames times ids. With a limit of 1,000,000 scores
    // and 250 ids, recordings of up to 4000 frames keep the full table.
    m_bKeepScores = ids > 0 && numFrames <= m_nMaxKeptScores / ids;
    if (m_bKeepScores) {
        try {
            m_ScoreKnown.assign(static_cast<size_t>(numFrames) * ids, 0);
            m_Scores.resize(static_cast<size_t>(numFrames) * ids);
        } catch (const std::bad_alloc&) {
            // Running out of memory for the table is not fatal: the pass goes on with one score
            // per state, which gives the same results with more computing in the back-trace.
            m_bKeepScores = false;
            m_ScoreKnown = {};
        }
    }
    if (!m_bKeepScores) {
        m_Scores.resize(ids);
        m_ScoreStamps.assign(ids, CToken::kUnset);
    }
    for (std::vector<CNetNode*>& written : m_Written) {
        written.clear();
        written.reserve(m_Holders.size());
    }
    for (DWORD i = 0; i < m_NodePool.GetCount(); ++i) {
        CNetNode& node = m_NodePool[i];
        node.slots[0] = node.slots[1] = CToken{};
        node.frameStamp = CToken::kUnset;
        node.current = CToken{};
        node.current.pred = &node;
        if (node.HoldsTokens()) {
            try {
                // Zero is the code for no token, so a frame in which nothing reaches the node
                // needs no entry of its own.
                node.history.assign(static_cast<size_t>(numFrames) * node.historyWidth, 0);
            } catch (const std::bad_alloc&) {
                m_nNumFrames = 0;  // no history: the back-trace finds no token
                return;
            }
        }
    }
    if (numFrames == 0 || frames == nullptr || m_NullNodes.GetCount() == 0) return;

    // Frame 0: the seeding word boundaries and the states they enter.
    CNetNode* entry = m_NullNodes[0];
    // With word skips, every word boundary is a possible beginning, so a recording may start at a
    // later word. Otherwise only the two ends of the opening silence are seeded.
    const DWORD seeders = m_bWordSkips ? m_NullNodes.GetCount() : std::min<DWORD>(2, m_NullNodes.GetCount());
    for (DWORD i = 0; i < seeders; ++i) {
        CNetNode& seeder = *m_NullNodes[i];
        if (seeder.type != CNetNode::WordBoundary) continue;
        seeder.slots[0] = CToken{};
        seeder.slots[0].pred = entry;
        seeder.slots[0].logProb = 0.0;
        m_Written[0].push_back(&seeder);
        // Code 1 makes the back-trace jump from this boundary straight to the entry node.
        RecordChoice(seeder, 0, 1);
        for (unsigned j = 0; j < seeder.linkTargets.size(); ++j) {
            CNetNode& target = *seeder.linkTargets[j];
            if (!target.IsEmitting()) continue;
            CToken offer;
            offer.pred = &seeder;
            offer.frame = &frames[0];
            // The link's log weight is left out for the first frame. RecoverPath scores emitting
            // steps of frame 0 the same way, and the two must stay in agreement.
            offer.logProb = Score(target, 0);
            offer.route = seeder.linkRoutes[j];
            Receive(target, offer, 0);
        }
    }

    for (DWORD t = 1; t < numFrames; ++t) {
        if (g_bProgressFlag) _progress_of_part_c = 0.8 * t / numFrames;
        const unsigned now = t & 1, before = now ^ 1u;
        // The holders' slots of this frame, written two frames ago, cleared: only those written
        // can hold anything but a cleared token.
        for (CNetNode* node : m_Written[now]) node->slots[now] = CToken{};
        m_Written[now].clear();

        double best = CToken::kLZero;  // the best live token, for the beam
        for (CNetNode* node : m_Emitting) {
            if (node->slots[before].logProb != node->current.logProb) {
                node->current = node->slots[before];
                node->current.pred = node;
            }
            if (node->current.IsLive()) best = std::max(best, node->current.logProb);
        }
        // Propagating writes only the slots of this frame, never a token held: the beam's cut and
        // the passing can share one sweep.
        const bool cut = beam > 0.0;
        for (CNetNode* node : m_Emitting) {
            if (!node->current.IsLive()) continue;
            // With a best token of -500 and a beam of 200, tokens below -700 are dropped. A beam
            // of 0 or less turns pruning off.
            if (cut && node->current.logProb < best - beam) {
                node->current.logProb = CToken::kLZero;
                continue;
            }
            Propagate(*node, t);
        }

        // Null closure: repeat until no boundary's token changes. After the first round only the
        // boundaries whose token changed pass it on: the others would offer the very tokens their
        // targets already hold or refused, which changes nothing.
        m_Changed.assign(m_NullNodes.GetCount(), 1);
        for (bool firstRound = true;; firstRound = false) {
            bool changed = false;
            for (DWORD i = 0; i < m_NullNodes.GetCount(); ++i) {
                CNetNode& node = *m_NullNodes[i];
                const CToken& held = node.type == CNetNode::PhonemeBoundary ? node.slots[0] : node.slots[now];
                // This scan copies the held tokens before any is passed on, so one round carries a
                // token across one null link, and a chain of boundaries takes several rounds.
                m_Changed[i] = held.logProb != node.current.logProb;
                if (m_Changed[i]) {
                    node.current = held;
                    // A phoneme boundary keeps the pred its token arrived with, because it has no
                    // history and does not appear as a step of the path.
                    if (node.type == CNetNode::WordBoundary) node.current.pred = &node;
                    changed = true;
                }
            }
            if (!changed) break;
            for (DWORD i = 0; i < m_NullNodes.GetCount(); ++i)
                if ((firstRound || m_Changed[i]) && m_NullNodes[i]->current.IsLive()) Propagate(*m_NullNodes[i], t);
        }
        for (DWORD i = 0; i < m_NullNodes.GetCount(); ++i) {
            CNetNode& node = *m_NullNodes[i];
            if (node.type != CNetNode::PhonemeBoundary) continue;
            node.slots[0] = CToken{};
            node.slots[0].pred = &node;
        }
    }
}

// ---- CNetwork: back-trace ----

CNetNode* CNetwork::LastWordBoundary(int fromEnd) const {
    // Counts word boundaries backwards from the one created last, which is number 0; phoneme
    // boundaries are passed over. Returns null if there are too few.
    int seen = 0;
    for (DWORD i = m_NullNodes.GetCount(); i-- > 0;) {
        if (m_NullNodes[i]->type != CNetNode::WordBoundary) continue;
        if (seen++ == fromEnd) return m_NullNodes[i];
    }
    return nullptr;
}

// Returns the steps from the entry node to the given end, or an empty path if no live token stands
// there at the last frame or the choices do not lead back to the entry.
std::vector<CPathStep> CNetwork::RecoverPath(CNetNode* end) const {
    std::vector<CPathStep> path;
    if (end == nullptr || m_nNumFrames == 0 || m_NullNodes.GetCount() == 0) return path;
    CNetNode* entry = m_NullNodes[0];
    DWORD t = static_cast<DWORD>(m_nNumFrames - 1);
    if (!end->slots[t & 1].IsLive()) return path;

    // Backwards by the recorded choices: each step remembers the route that reached it.
    std::vector<std::pair<CPathStep, unsigned>> back;
    CNetNode* node = end;
    // Steps between null nodes do not lower t, so a circle among them would never end without this
    // bound.
    const size_t limit = static_cast<size_t>(m_nNumFrames) * 4 + m_NodePool.GetCount() + 4;
    while (node != entry) {
        const unsigned code = node->HoldsTokens() && t < m_nNumFrames ? GetChoice(*node, t) : 0;
        if (code == 0 || back.size() > limit) return {};
        back.push_back({{node, t, 0.0}, code});
        CNetNode* pred = nullptr;
        if (code == 1) {
            pred = entry;
        } else {
            if (code - 2 >= node->routes.size()) return {};
            pred = node->routes[code - 2].source;
        }
        // Only leaving an emitting state uses up a frame. A state at frame 7 reached from another
        // state finds its predecessor at frame 6, while one reached from a word boundary finds
        // that boundary at frame 7.
        if (pred->IsEmitting()) {
            if (t == 0) return {};
            --t;
        }
        node = pred;
    }

    // Forwards, recomputing each token's log probability from its route.
    path.reserve(back.size() + 1);
    path.push_back({entry, t, 0.0});
    for (size_t k = back.size(); k-- > 0;) {
        CPathStep step = back[k].first;
        const unsigned code = back[k].second;
        if (code == 1) {
            step.logProb = 0.0;
        } else if (step.frame == 0 && step.node->IsEmitting()) {
            step.logProb = Score(*step.node, 0);
        } else {
            // Replays the winning route link by link, starting from the score of the step before.
            // The phoneme boundaries inside the route add their link weights but get no step of
            // their own.
            double value = path.back().logProb;
            for (const auto& [from, j] : step.node->routes[code - 2].links) value = Offer(*from, j, value, step.frame);
            step.logProb = value;
        }
        path.push_back(step);
    }
    return path;
}

// Returns 0 once the records are filled and -1 if no token reached the end or no path could be
// recovered. A reference run first sets up the record of each word on the path; a learner run
// fills the records as they were passed in.
int CNetwork::TraceBack(const CWordsLookedup& words, CWordAlignInfoArray& records, const CUtterance& utt,
                        unsigned long pauseFrames, bool learner, bool checkExit, CToken& finalToken) {
    m_BestPath.clear();
    CNetNode* f = LastWordBoundary(0);
    CNetNode* exitNode = LastWordBoundary(1);
    // Without frames there is no token 0 and no last frame: nothing reaches the end.
    if (m_nNumFrames == 0 || f == nullptr || exitNode == nullptr) return -1;
    const unsigned last = static_cast<unsigned>((m_nNumFrames - 1) & 1);
    const CToken& atF = f->slots[last];
    const CToken& atExit = exitNode->slots[last];
    if (!atF.IsLive() && !atExit.IsLive()) return -1;
    // The path may end with or without the closing silence, whichever scores higher; a tie goes to
    // the end after the silence.
    m_pFinal = atExit.logProb > atF.logProb ? exitNode : f;
    m_pEntry = m_NullNodes[0];
    const double finalLogProb = m_pFinal->slots[last].logProb;

    if (checkExit) {
        for (DWORD i = 0; i < m_NullNodes.GetCount(); ++i) {
            const CNetNode* node = m_NullNodes[i];
            if (node->type != CNetNode::WordBoundary || node == exitNode || node == f) continue;
            // An inner word boundary must beat the final token by more than 1 for each frame after
            // the first: in a recording of 200 frames, by more than 199.
            if (node->slots[last].logProb > finalLogProb + static_cast<double>(m_nNumFrames - 1)) {
                records.SetMaxPronunciationRange(0.3, true);
                break;
            }
        }
    }

    m_BestPath = RecoverPath(m_pFinal);
    if (m_BestPath.empty()) return -1;
    finalToken = m_pFinal->slots[last];

    if (!learner) {
        for (size_t k = 0; k < m_BestPath.size(); ++k) {
            const CNetNode* node = m_BestPath[k].node;
            if (node->type != CNetNode::WordBoundary || node->entryIndex < 0) continue;
            const auto entry = static_cast<DWORD>(node->entryIndex);
            if (entry >= records.GetNumWordAlignInfo() || entry >= words.GetNumWordsLookedup()) continue;
            // The pronunciation is read on the state the word start entered (none: the path
            // skipped the word).
            const CNetNode* next = k + 1 < m_BestPath.size() ? m_BestPath[k + 1].node : nullptr;
            const int pronunciation = next != nullptr && next->IsEmitting() ? next->pronunciation : -1;
            records[entry].Init(node->word, pronunciation, 4, words[entry].ShowFirstPhonemeInUpperCase(),
                                words[entry].GetEscapedType());
        }
    }
    FillRecords(m_BestPath, words, records, utt.GetPhonemeDB(), pauseFrames, learner);
    return 0;
}

// Walks the path with frame counting the emitting steps, which makes it the index of the current
// frame, and p counting the pause frames since the last phoneme. Suppose a word fills frames 0 to
// 49, a pause 50 to 54, and the next word starts at 55. The first word ends at 55 - 5 = 50. With
// pauseFrames of 10 the next word is also given start 50, so it absorbs the short pause; with
// pauseFrames of 5 the pause stays outside and the start is 55.
void CNetwork::FillRecords(const std::vector<CPathStep>& path, const CWordsLookedup& /*words*/,
                           CWordAlignInfoArray& records, const CPhonemeDB* db, unsigned long pauseFrames,
                           bool learner) const {
    const DWORD numRecords = records.GetNumWordAlignInfo();
    // Gives null for a boundary without a word and for an index beyond the records, so each use
    // below has to check it.
    auto record = [&](int entry) -> CWordAlignInfo* {
        return entry >= 0 && static_cast<DWORD>(entry) < numRecords ? &records[static_cast<DWORD>(entry)] : nullptr;
    };
    // A reference record's start states follow the models of its chosen branch.
    auto setStartStates = [&](CWordAlignInfo* info, const CNetNode* first) {
        if (learner || info == nullptr || first == nullptr || !first->IsEmitting() || !info->IsActualWord()) return;
        std::vector<unsigned> states;
        for (const CNetNode* n = first; n != nullptr && states.size() < info->GetNumPhonemes(); n = n->nextPhoneme)
            states.push_back(n->model->GetNumEmittingStates());
        // The state counts are stored only if the chain has a state for every phoneme of the
        // record; otherwise the record keeps what it had.
        if (states.size() == info->GetNumPhonemes()) info->SetHMMStartStates(states.data(), static_cast<unsigned>(states.size()));
    };

    size_t firstEmitting = 0;
    while (firstEmitting < path.size() && !path[firstEmitting].node->IsEmitting()) ++firstEmitting;
    if (firstEmitting == path.size()) return;
    int current = -1;
    // When the path starts inside a word, with no opening silence, the boundary just before the
    // first state names that word. The loop below starts after that boundary and would miss it.
    if (firstEmitting > 0 && path[firstEmitting - 1].node->entryIndex >= 0) {
        current = path[firstEmitting - 1].node->entryIndex;
        setStartStates(record(current), path[firstEmitting].node);
    }
    DWORD frame = 0;
    DWORD p = 0;
    const CNetNode* previous = nullptr;
    for (size_t k = firstEmitting; k < path.size(); ++k) {
        const CNetNode* node = path[k].node;
        CWordAlignInfo* info = record(current);
        if (node->IsEmitting()) {
            const bool continues = previous != nullptr && previous->IsEmitting() &&
                                   previous->modelInstance == node->modelInstance;
            if (continues) {
                if (node->type == CNetNode::ShortPause) {
                    // Pause frames are only counted here; whether they go to the next word is
                    // settled at the word boundary.
                    ++p;
                } else if (node != previous && node->type != CNetNode::Silence && info != nullptr) {
                    // A start frame is written when the state changes, not while a state repeats
                    // itself.
                    info->SetStateStartFrame(static_cast<DWORD>(node->stateIndex), frame);
                }
            } else if (node->type == CNetNode::ShortPause) {
                p = 1;
            } else if (node->type != CNetNode::Silence) {
                if (info != nullptr) {
                    info->SetHMMDef(static_cast<DWORD>(node->phonemeIndex), node->model);
                    info->SetStateStartFrame(static_cast<DWORD>(node->stateIndex), frame - p);
                }
                p = 0;
            }
            ++frame;
        } else if (node->type == CNetNode::WordBoundary) {
            if (info != nullptr && info->IsActualWord())
                info->SetStateStartFrame(static_cast<DWORD>(info->GetNumStates()), frame - p);
            current = node->entryIndex;
            setStartStates(record(current), k + 1 < path.size() ? path[k + 1].node : nullptr);
            // A pause of at least pauseFrames is real silence between words, so the next word must
            // not be moved back over it.
            if (p >= pauseFrames) p = 0;
        }
        previous = node;
    }
    if (CWordAlignInfo* info = record(current); info != nullptr && info->IsActualWord() && frame > 0)
        info->SetStateStartFrame(static_cast<DWORD>(info->GetNumStates()), frame - p);  // last frame - p + 1
    if (db != nullptr) records.SetStartFramesOfSkippedPhonemes(*db);
    records.CountActualWordsAndPhonemes();
}
