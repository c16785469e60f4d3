// The token-passing network of the forced alignment: word-boundary, phoneme-boundary and emitting
// (HMM state) nodes built from a sentence's lookup, tokens passed frame by frame, and the best
// path traced back into the word-alignment records.
//
// Memory: a node keeps full tokens only for the frame being passed and the one before it. For
// the back-trace every token-holding node (emitting and word-boundary nodes) records, per frame,
// which of its incoming routes gave its token: one byte per node and frame (two bytes for the few
// nodes with more than 253 routes, such as the exit node of a long sentence with early-end links).
// A route is a source node (emitting or word boundary) and the links it took through phoneme
// boundaries, which are transparent. The back-trace follows these choices and recomputes the
// path's log probabilities with the same additions in the same order, so they equal the values
// the tokens held.
//
// Ownership: the network owns its nodes; it points at the database's models and states and at
// the dictionary's words, which must outlive it. One network is used by one thread, under the
// engine lock (engine/VessaEngine.h).
// Failures: BuildNetwork returns false when a node cannot be made or a phoneme has no model;
// TraceBack returns -1 when no token reaches the exit or the final node.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Dictionary/WordsLookedup.h"
#include "engine/PhonemeSet/PhonemeSet.h"
#include "engine/frontend/HMMDef.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/WaveFrame.h"
#include "engine/records/WordAlignInfo.h"
#include "platform/Types.h"

class CNetNode;
class CUtterance;

// Block allocator: slots never move, so nodes may point at each other.
template <class T>
class CPool {
public:
    explicit CPool(DWORD blockSize, bool allowGrow = true)
        : m_nBlockSize(blockSize == 0 ? 1 : blockSize), m_bAllowGrow(allowGrow) {
        Reset();
    }
    virtual ~CPool() = default;
    CPool(const CPool&) = delete;
    CPool& operator=(const CPool&) = delete;

    // A fresh slot (value-initialised), or null when the pool may not grow or memory runs out.
    T* Alloc() {
        if (m_nCount == m_nCapacity) {
            if (!m_bAllowGrow) return nullptr;
            std::unique_ptr<T[]> block(new (std::nothrow) T[m_nBlockSize]);
            if (!block) return nullptr;
            m_Blocks.push_back(std::move(block));
            m_nCapacity += m_nBlockSize;
            m_nNextIndex = 0;
        }
        ++m_nCount;
        return &m_Blocks.back()[m_nNextIndex++];
    }
    // Frees every block but the first; the pool is empty.
    void Reset() {
        m_Blocks.resize(1);
        m_Blocks[0].reset(new T[m_nBlockSize]);
        m_nCount = 0;
        m_nCapacity = m_nBlockSize;
        m_nNextIndex = 0;
    }
    DWORD GetCount() const { return m_nCount; }
    DWORD GetNumBlocks() const { return static_cast<DWORD>(m_Blocks.size()); }
    T& operator[](DWORD i) { return m_Blocks[i / m_nBlockSize][i % m_nBlockSize]; }
    const T& operator[](DWORD i) const { return m_Blocks[i / m_nBlockSize][i % m_nBlockSize]; }

private:
    DWORD m_nCapacity = 0;
    DWORD m_nCount = 0;
    DWORD m_nBlockSize;
    DWORD m_nNextIndex = 0;
    bool m_bAllowGrow;
    std::vector<std::unique_ptr<T[]>> m_Blocks;
};

struct CToken {
    static constexpr double kLZero = -1.7976931348623157e308;  // no path
    static constexpr DWORD kUnset = 0xFFFFFFFFu;
    bool IsLive() const { return logProb >= kLZero / 10; }

    CNetNode* pred = nullptr;           // the node that produced the token (boundaries transparent)
    const CWaveFrame* frame = nullptr;  // the frame being consumed
    double logProb = kLZero;
    DWORD highEnergyPauses = 0;
    DWORD vowelStart = kUnset;
    DWORD quietSilenceFrames = 0;
    float quietSilenceEnergySum = 0.0f;
    int route = -1;  // how it arrived: a route of the holder, or a partial route at a phoneme boundary
};

// One incoming route of a token-holding node: the source and the links taken, the last one
// ending at the node.
struct CNetRoute {
    CNetNode* source = nullptr;
    std::vector<std::pair<const CNetNode*, unsigned>> links;  // (node, link index)
};

class CNetNode {
public:
    enum Type : int32_t { WordBoundary = 0, PhonemeBoundary = 1, Vowel = 2, Consonant = 3, Silence = 4, ShortPause = 5 };

    CNetNode() = default;
    virtual ~CNetNode() = default;

    bool IsNull() const { return type == WordBoundary || type == PhonemeBoundary; }
    bool IsEmitting() const { return !IsNull(); }
    // Holds one token per frame (emitting and word-boundary nodes).
    bool HoldsTokens() const { return type != PhonemeBoundary; }
    // Appends a link; its log weight is ln(weight).
    bool AddLink(CNetNode* to, double weight);
    // Appends a link whose log weight is given exactly (weight = e^logWeight).
    bool AddLogLink(CNetNode* to, double logWeight);
    bool AppendLink(CNetNode* to, double weight, double logWeight);

    int32_t type = WordBoundary;
    const CHMMState* state = nullptr;
    const CHMMDef* model = nullptr;
    int32_t phonemeIndex = -1;
    int32_t stateIndex = -1;
    const CWord* word = nullptr;  // word-start boundaries only
    int32_t entryIndex = -1;      // word-start boundaries only
    // First-state nodes of a word's first phoneme: the pronunciation they belong to.
    int32_t pronunciation = -1;
    DWORD modelInstance = 0;  // the AddHMMNodes call that made the node
    int32_t scoreId = -1;     // distinct database state, for the per-frame score cache
    DWORD creationIndex = 0;

    std::vector<CNetNode*> linkTargets;
    std::vector<double> linkWeights;
    std::vector<double> linkLogWeights;
    CNetNode* nextPhoneme = nullptr;

    // Token-passing state.
    CToken current;
    CToken slots[2];   // tokens of frames t (t % 2) and t - 1; phoneme boundaries use slots[0]
    DWORD frameStamp = CToken::kUnset;
    // Back-trace support.
    std::vector<int> linkRoutes;  // per link: route index at the target, or partial route id
    std::vector<CNetRoute> routes;
    unsigned historyWidth = 1;  // bytes per frame
    std::vector<uint8_t> history;  // per frame: 0 none, 1 seeded from the entry, r + 2 route r
};

// One step of the best path: the node and the frame of its token, with the token's log
// probability.
struct CPathStep {
    CNetNode* node = nullptr;
    DWORD frame = 0;
    double logProb = CToken::kLZero;
};

class CNetwork {
public:
    // Scores kept per frame at the most (frames x distinct states): a longer pass keeps each
    // state's score of the current frame only.
    static constexpr size_t kMaxKeptScores = size_t{1} << 21;

    CNetwork(const CPhonemeSet* set, DWORD blockSize, size_t maxKeptScores = kMaxKeptScores);
    virtual ~CNetwork() = default;
    CNetwork(const CNetwork&) = delete;
    CNetwork& operator=(const CNetwork&) = delete;

    bool BuildNetwork(const CWordsLookedup& words, const CPhonemeDB& db, unsigned long numFrames,
                      const CWordAlignInfoArray* reference, bool allowWordSkips, bool allowEarlyEnd);
    // The loop of the free phoneme alignment over the inventory (blanks removed by the caller).
    bool BuildPhonemeLoop(const CString& phonemes, const CPhonemeDB& db);
    // When the back-trace history cannot be allocated no token passes (the back-trace fails).
    void PassTokens(const CWaveFrame* frames, unsigned long numFrames, double beam);
    // 0, or -1 (no token at the exit or final node; no frame).
    int TraceBack(const CWordsLookedup& words, CWordAlignInfoArray& records, const CUtterance& utt,
                  unsigned long pauseFrames, bool learner, bool checkExit, CToken& finalToken);
    // The best path ending at `end`'s token of the last frame, entry first, with recomputed log
    // probabilities; empty when that token is dead.
    std::vector<CPathStep> RecoverPath(CNetNode* end) const;
    // Fills the records from a path (entry first): the forward walk of the back-trace.
    void FillRecords(const std::vector<CPathStep>& path, const CWordsLookedup& words, CWordAlignInfoArray& records,
                     const CPhonemeDB* db, unsigned long pauseFrames, bool learner) const;

    CNetNode* AddHMMNodes(const CHMMDef* model, int phonemeIndex, int firstStateIndex, CNetNode* from, CNetNode* to,
                          int type);
    CNetNode* NewWordBoundaryNode();
    CNetNode* NewPhonemeBoundaryNode();

    // Emitting log probability of a node's state for frame t: computed once per distinct state and
    // frame of the frames last passed, then kept (the back-trace, the summary and the rank read it;
    // past the keeping limit, once per state and frame in a row).
    double Score(const CNetNode& node, DWORD t) const;
    // The distinct states scored, by score id.
    const std::vector<const CHMMState*>& GetScoreStates() const { return m_ScoreStates; }
    // The kept emitting log probability of score id `id` for frame t of the frames last passed, or
    // nullptr where Score has not computed it.
    const double* FindScore(size_t id, DWORD t) const {
        const size_t at = static_cast<size_t>(t) * m_ScoreStates.size() + id;
        return m_bKeepScores && id < m_ScoreStates.size() && at < m_ScoreKnown.size() && m_ScoreKnown[at] != 0
                   ? &m_Scores[at].value
                   : nullptr;
    }

    DWORD GetNumNodes() const { return m_NodePool.GetCount(); }
    CNetNode& GetNode(DWORD i) { return m_NodePool[i]; }
    const CNetNode& GetNode(DWORD i) const { return m_NodePool[i]; }
    DWORD GetNumNullNodes() const { return m_NullNodes.GetCount(); }
    CNetNode* GetNullNode(DWORD i) const { return m_NullNodes[i]; }
    unsigned long GetNumFrames() const { return m_nNumFrames; }
    CNetNode* GetEntryNode() const { return m_pEntry; }
    CNetNode* GetFinalNode() const { return m_pFinal; }
    CNetNode* GetExitNode() const { return m_pExit; }
    bool AllowsWordSkips() const { return m_bWordSkips; }
    const CWaveFrame* GetFrames() const { return m_pFrames; }
    // The best path of the last back-trace (entry first).
    const std::vector<CPathStep>& GetBestPath() const { return m_BestPath; }
    // Bytes of back-trace history held.
    size_t GetHistoryBytes() const;

    // The log probability a token gets when `from`, holding `value`, passes it along link j at
    // frame t: value + ln(weight) + the target's emitting log probability (0 for a null target).
    double Offer(const CNetNode& from, unsigned j, double value, DWORD t) const;

private:
    void Reset();
    bool PrepareRoutes();
    void ExtendRoute(int partial, CNetNode* boundary, int depth);
    void Propagate(CNetNode& node, DWORD t);
    void Receive(CNetNode& target, CToken offer, DWORD t);
    void RecordChoice(CNetNode& node, DWORD t, unsigned code);
    unsigned GetChoice(const CNetNode& node, DWORD t) const;
    CNetNode* LastWordBoundary(int fromEnd) const;

    struct Partial {
        CNetRoute route;       // ends at a phoneme boundary
        std::vector<int> next;  // per link of that boundary: route index at the target or partial id
    };

    CPool<CNetNode> m_NodePool;
    CPool<CNetNode*> m_NullNodes;
    unsigned long m_nNumFrames = 0;
    CNetNode* m_pEntry = nullptr;
    CNetNode* m_pFinal = nullptr;
    CNetNode* m_pExit = nullptr;
    bool m_bWordSkips = false;
    const CPhonemeSet* m_pPhonemeSet;

    DWORD m_nModelInstances = 0;
    std::vector<const CHMMState*> m_ScoreStates;  // per score id
    std::vector<Partial> m_Partials;
    std::vector<CNetNode*> m_Emitting;  // creation order
    std::vector<CNetNode*> m_Holders;   // token-holding nodes, creation order
    const CWaveFrame* m_pFrames = nullptr;
    // Kept: per frame (frame-major) and score id, the emitting log probability where m_ScoreKnown
    // is 1. Otherwise (over the limit, or not to be had): per score id, the score of the frame in
    // m_ScoreStamps.
    const size_t m_nMaxKeptScores;
    bool m_bKeepScores = false;
    // A score left unset when made: each is written before it is read (see above), and a pass of
    // many frames would otherwise spend its start setting them all to zero.
    struct KeptScore {
        double value;
        KeptScore() {}
    };
    mutable std::vector<KeptScore> m_Scores;
    mutable std::vector<uint8_t> m_ScoreKnown;
    mutable std::vector<DWORD> m_ScoreStamps;
    std::vector<CPathStep> m_BestPath;
    std::vector<uint8_t> m_Changed;  // per null node, this closure round
    // Per slot (frame parity): the holders whose slot of it has been written since it was last
    // cleared, some perhaps more than once.
    std::vector<CNetNode*> m_Written[2];
};

// The process-wide progress of a long alignment (0 .. 0.8 while tokens pass), read by another
// thread; written only while the progress flag (under the engine lock) is set.
extern std::atomic<double> _progress_of_part_c;
bool GetAlignmentProgressFlag();
void SetAlignmentProgressFlag(bool on);
