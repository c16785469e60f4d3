// A direct form of token passing for the tests: every node keeps one full token per frame, the
// back-trace reverses the predecessor pointers in place and walks them forward, as the alignment
// was first described. It runs over a network that CNetwork built and gives the best path, so the
// compact back-trace (route choices and recomputed log probabilities) can be compared with it.
#pragma once

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/analysis/Network.h"

namespace alignmentoracle {

// The state of one path at one node and frame. A default token is dead, because its score is
// kLZero.
struct Token {
    CNetNode* pred = nullptr;
    const CWaveFrame* frame = nullptr;
    double logProb = CToken::kLZero;
    // Loud frames in a row inside short pauses; entering any other kind of node resets it.
    DWORD loudPauses = 0;
    // Frame at which the path entered its current vowel; kUnset outside one.
    DWORD vowelStart = CToken::kUnset;
    // With quietSum, gives the mean energy of the quiet silence frames on this path, which sets
    // how loud a short pause may be.
    DWORD quietFrames = 0;
    float quietSum = 0.0f;
};

// Call Pass() first and then TraceBack() once, since the trace overwrites the predecessors it
// follows. The network and the frames must outlive both calls.
class DirectPassing {
public:
    explicit DirectPassing(CNetwork& net) : m_net(net) {
        // Null nodes have to be among these nodes too, as m_index is filled only here and every
        // token lookup goes through it.
        for (DWORD i = 0; i < net.GetNumNodes(); ++i) {
            m_index[&net.GetNode(i)] = i;
            m_nodes.push_back(&net.GetNode(i));
        }
        for (DWORD i = 0; i < net.GetNumNullNodes(); ++i) m_nulls.push_back(net.GetNullNode(i));
    }

    // Seeds frame 0, then for each later frame sends the tokens of the frame before along the
    // links. A beam of 0 turns pruning off.
    void Pass(const CWaveFrame* frames, DWORD numFrames, double beam) {
        m_frames = frames;
        m_numFrames = numFrames;
        const size_t n = m_nodes.size();
        m_tokens.assign(n, {});
        m_current.assign(n, Token{});
        m_stamp.assign(n, CToken::kUnset);
        for (size_t i = 0; i < n; ++i) {
            // A phoneme boundary is only passed through within a frame, so it needs one slot;
            // other nodes keep a token per frame for the back-trace.
            m_tokens[i].assign(m_nodes[i]->type == CNetNode::PhonemeBoundary ? 1 : numFrames, Token{});
            m_current[i].pred = m_nodes[i];
        }
        if (numFrames == 0) return;
        CNetNode* a = m_nulls[0];
        // Without word skips a path can start only from the first two null nodes; with them, from
        // any word boundary.
        const size_t seeders = m_net.AllowsWordSkips() ? m_nulls.size() : std::min<size_t>(2, m_nulls.size());
        for (size_t s = 0; s < seeders; ++s) {
            CNetNode* seeder = m_nulls[s];
            if (seeder->type != CNetNode::WordBoundary) continue;
            Token& t0 = At(seeder, 0);
            // Points straight at the entry node, where TraceBack() stops.
            t0.pred = a;
            t0.logProb = 0.0;
            for (CNetNode* target : seeder->linkTargets) {
                if (target->IsNull()) continue;
                Token offer;
                offer.pred = seeder;
                offer.frame = &frames[0];
                // The first frame counts only its emission; no link weight is added.
                offer.logProb = Emit(*target, 0);
                Receive(*target, offer, 0);
            }
        }
        for (DWORD t = 1; t < numFrames; ++t) {
            for (CNetNode* node : m_nodes) {
                if (node->IsNull()) continue;
                Token& cur = Current(node);
                if (At(node, t - 1).logProb != cur.logProb) {
                    cur = At(node, t - 1);
                    // From here on the path came through this node, so the next receiver must name
                    // it as predecessor.
                    cur.pred = node;
                }
            }
            // Pruning changes only the working copies; the stored tokens stay intact for the
            // back-trace.
            if (beam > 0.0) {
                double best = CToken::kLZero;
                for (CNetNode* node : m_nodes)
                    if (!node->IsNull() && Live(Current(node))) best = std::max(best, Current(node).logProb);
                for (CNetNode* node : m_nodes)
                    if (!node->IsNull() && Live(Current(node)) && Current(node).logProb < best - beam)
                        Current(node).logProb = CToken::kLZero;
            }
            for (CNetNode* node : m_nodes)
                if (!node->IsNull() && Live(Current(node))) Propagate(node, t);
            // Null nodes use up no frame, so a token may cross several of them within frame t. The
            // passes repeat until no score changes.
            for (;;) {
                bool changed = false;
                for (CNetNode* node : m_nulls) {
                    const Token& held = At(node, t);
                    if (held.logProb != Current(node).logProb) {
                        Current(node) = held;
                        // Word boundaries enter the predecessor chain. Phoneme boundaries keep the
                        // predecessor they received, so the trace steps over them.
                        if (node->type == CNetNode::WordBoundary) Current(node).pred = node;
                        changed = true;
                    }
                }
                if (!changed) break;
                for (CNetNode* node : m_nulls)
                    if (Live(Current(node))) Propagate(node, t);
            }
            // Empties the shared slot so that nothing from frame t is passed on in frame t + 1.
            for (CNetNode* node : m_nulls)
                if (node->type == CNetNode::PhonemeBoundary) m_tokens[m_index[node]][0] = Token{node, nullptr};
        }
    }

    // The best path, entry first, by reversing the predecessors in place; empty when neither the
    // exit nor the final node holds a live token at the last frame.
    std::vector<CPathStep> TraceBack(Token& finalToken) {
        std::vector<CNetNode*> boundaries;
        for (CNetNode* node : m_nulls)
            if (node->type == CNetNode::WordBoundary) boundaries.push_back(node);
        if (m_numFrames == 0 || boundaries.size() < 2) return {};
        const DWORD last = m_numFrames - 1;
        // The last word boundary is the final node and the one before it the exit; on equal scores
        // the final node wins.
        CNetNode* f = boundaries.back();
        CNetNode* exitNode = boundaries[boundaries.size() - 2];
        if (!Live(At(f, last)) && !Live(At(exitNode, last))) return {};
        CNetNode* final = At(exitNode, last).logProb > At(f, last).logProb ? exitNode : f;
        // Copied before the reversal below overwrites its predecessor.
        finalToken = At(final, last);
        CNetNode* entry = m_nulls[0];
        // Reverse: every token on the path points at its successor.
        CNetNode* node = final;
        CNetNode* after = nullptr;
        DWORD t = last;
        while (node != entry) {
            Token& token = At(node, t);
            CNetNode* pred = token.pred;
            token.pred = after;
            after = node;
            // A null predecessor shares the frame of its successor; an emitting one belongs to the
            // frame before.
            if (!pred->IsNull()) --t;
            node = pred;
        }
        // The loop stops at the entry, so its successor is set here.
        At(entry, 0).pred = after;
        // Forward along the successors.
        std::vector<CPathStep> path{{entry, 0, At(entry, 0).logProb}};
        node = entry;
        t = 0;
        while (node != final) {
            CNetNode* next = At(node, t).pred;
            // Mirrors the step back: leaving an emitting node moves on by one frame.
            if (!node->IsNull() && node != entry) ++t;
            node = next;
            path.push_back({node, t, At(node, t).logProb});
        }
        return path;
    }

private:
    // The limit lies well above kLZero, so a dead score that has picked up weights or emissions
    // still counts as dead.
    static bool Live(const Token& t) { return t.logProb >= CToken::kLZero / 10; }
    Token& At(CNetNode* node, DWORD t) {
        auto& tokens = m_tokens[m_index[node]];
        return tokens.size() == 1 ? tokens[0] : tokens[t];
    }
    Token& Current(CNetNode* node) { return m_current[m_index[node]]; }
    double Emit(const CNetNode& node, DWORD t) const {
        // Nodes without a state add nothing, so crossing them costs only the link weight.
        return node.state != nullptr ? node.state->GetEmittingLogProb(m_frames[t].GetFeatures()) : 0.0;
    }

    void Propagate(CNetNode* node, DWORD t) {
        Token& cur = Current(node);
        // Receive() takes the frame's energy from here.
        cur.frame = &m_frames[t];
        for (size_t j = 0; j < node->linkTargets.size(); ++j) {
            CNetNode* target = node->linkTargets[j];
            Token offer = cur;
            offer.logProb = cur.logProb + node->linkLogWeights[j] + (target->state != nullptr ? Emit(*target, t) : 0.0);
            // Leaving a vowel for a null node ends it, so the next vowel records its own start;
            // links between vowel states keep the start.
            if (node->type == CNetNode::Vowel && target->IsNull()) offer.vowelStart = CToken::kUnset;
            Receive(*target, offer, t);
        }
    }

    // Takes the offer by value, as the counters are changed before it is known whether the token
    // is kept.
    void Receive(CNetNode& target, Token offer, DWORD t) {
        const float energy = offer.frame->GetEnergy();
        if (target.type == CNetNode::ShortPause) {
            double threshold = 0.003;
            // Three times the path's mean quiet energy, but at least 0.003: a mean of 0.002 gives
            // 0.006, and 0.0005 gives 0.003.
            if (offer.quietFrames > 0 && offer.quietSum / offer.quietFrames > 0.0)
                threshold = std::max(0.003, 3.0 * (offer.quietSum / offer.quietFrames));
            if (energy > threshold) {
                ++offer.loudPauses;
                // The fourth loud frame in a row ends the path.
                if (offer.loudPauses > 3) return;
            }
        } else {
            offer.loudPauses = 0;
        }
        if (target.type == CNetNode::Vowel && offer.vowelStart == CToken::kUnset) offer.vowelStart = t;
        Token& slot = At(&target, t);
        bool empty = false;
        if (target.type == CNetNode::PhonemeBoundary) {
            // The first offer in a frame replaces whatever the single slot holds; later ones in
            // that frame have to beat it.
            empty = m_stamp[m_index[&target]] != t;
            m_stamp[m_index[&target]] = t;
        }
        // On equal scores the earlier offer stays, so the order of nodes and links decides ties.
        if (!empty && Live(slot) && offer.logProb <= slot.logProb) return;
        // Counted only once the offer has won the slot, so the statistics describe paths that were
        // kept.
        if (target.type == CNetNode::Silence && energy < 0.05f) {
            ++offer.quietFrames;
            offer.quietSum += energy;
        }
        slot = offer;
    }

    CNetwork& m_net;
    std::unordered_map<const CNetNode*, size_t> m_index;
    std::vector<CNetNode*> m_nodes;
    std::vector<CNetNode*> m_nulls;
    // Indexed by node, then by frame; the reversal in TraceBack() works on these.
    std::vector<std::vector<Token>> m_tokens;
    // The tokens being sent in this frame, apart from m_tokens so that pruning and new arrivals do
    // not disturb each other.
    std::vector<Token> m_current;
    // Frame of the latest offer to each phoneme boundary.
    std::vector<DWORD> m_stamp;
    const CWaveFrame* m_frames = nullptr;
    DWORD m_numFrames = 0;
};

}  // namespace alignmentoracle
