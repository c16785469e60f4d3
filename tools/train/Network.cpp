/*
 * Turns a transcript into a graph of HMM states and null nodes, then searches it for the single
 * best path or sums over all paths. Build appends nodes as it walks the words, and each edge is
 * stored at the node it leads to. Both searches visit nodes by index and depend on predecessors
 * having lower indices, apart from self-loops. Their results hold pointers to the network's edges,
 * so the network must stay alive and unchanged while those are used.
 */
#include "tools/train/Network.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "engine/PhonemeSet/PhonemeSet.h"

namespace train {

namespace {
// The log of probability zero: adding a finite score leaves it unchanged, so a dead path stays
// dead.
constexpr double kNoPath = -std::numeric_limits<double>::infinity();
}

// Empty pieces are dropped, so "ab//c" gives "ab" and "c" while a lone "/" adds no word. Build
// reads pron[0] and relies on each pronunciation having at least one character.
Transcript Transcript::Parse(const std::string& text) {
    Transcript tr;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        std::vector<std::string> prons;
        size_t start = 0;
        // The last piece sets start to size + 1, which ends the loop: "ab/c" moves start from 0 to
        // 3 to 5.
        while (start <= word.size()) {
            size_t slash = word.find('/', start);
            if (slash == std::string::npos) slash = word.size();
            if (slash > start) prons.push_back(word.substr(start, slash - start));
            start = slash + 1;
        }
        if (!prons.empty()) tr.words.push_back(std::move(prons));
    }
    return tr;
}

// Pairs are appended to times without clearing it, and those read before a bad item remain there
// when the result is false.
bool ParsePhoneTimes(const std::string& text, std::vector<PhoneTime>& times) {
    std::istringstream in(text);
    std::string pair;
    while (in >> pair) {
        const size_t colon = pair.find(':');
        if (colon == std::string::npos) return false;
        char* endA = nullptr;
        char* endB = nullptr;
        const std::string a = pair.substr(0, colon), b = pair.substr(colon + 1);
        const double start = std::strtod(a.c_str(), &endA), end = std::strtod(b.c_str(), &endB);
        // An empty side needs its own test, because strtod stops at its terminator just as after a
        // full number. Trailing text such as "0.1x" or a second colon leaves *endA or *endB
        // non-zero. Writing the comparison as !(start <= end) also rejects NaN.
        if (a.empty() || b.empty() || *endA || *endB || !(start <= end)) return false;
        times.push_back({start, end});
    }
    return true;
}

// For "abc" at 0 it tries "a+b" and then "a". The last phoneme of a pronunciation has no right
// neighbour and gets its plain model; context never reaches into the next word. A negative result
// means there is no model, which Build reports.
int LabelRule::Lookup(const ModelSet& models, const std::string& pron, size_t i) const {
    const std::string name(1, pron[i]);
    if (contextLabels && i + 1 < pron.size()) {
        const int m = models.Find(name + "+" + pron[i + 1]);
        if (m >= 0) return m;
    }
    return models.Find(name);
}

LabelRule LabelRule::ForSet(const std::string& setName) {
    const CPhonemeSet::PhonemeSetType type = CPhonemeSet::StringToPhonemeSetType(setName.c_str());
    LabelRule rule;
    rule.contextLabels = type == CPhonemeSet::PS_QCP;
    rule.joinPlosives = type == CPhonemeSet::PS_QEP || type == CPhonemeSet::PS_QEP2 ||
                        type == CPhonemeSet::PS_QEP3 || type == CPhonemeSet::PS_QEP4;
    return rule;
}

// Nodes are referred to by index because growing the vector can move them, which would break a
// held reference or pointer.
int Network::NewNull() {
    nodes.emplace_back();
    return static_cast<int>(nodes.size()) - 1;
}

// slot maps a row or column of the transition matrix to a node: 0 is the node before the model, 1
// to n are the states, and n + 1 is the closing null node. A three-state model thus uses slots 0
// to 4 and adds four nodes.
int Network::AddModel(const ModelSet& models, int model, int from, int phone) {
    const TrainHMM& h = models.hmms[model];
    const int n = h.NumStates();
    std::vector<int> slot(n + 2);
    slot[0] = from;
    for (int i = 1; i <= n; ++i) {
        slot[i] = static_cast<int>(nodes.size());
        Node node;
        node.model = model;
        node.state = i - 1;
        node.phone = phone;
        nodes.push_back(std::move(node));
    }
    slot[n + 1] = NewNull();  // made after the states, so every edge points forward
    for (int r = 0; r <= n; ++r)
        for (int c = std::max(r, 1); c <= n + 1; ++c) {
            const double p = h.trans[r][c];
            // A zero probability gets no edge, so every edge in the network has a finite log
            // weight. Columns start at max(r, 1), which admits self-loops and forward moves but no
            // backward ones. An entry-to-exit probability at row 0, column n + 1 becomes an edge
            // that skips the model.
            if (p <= 0.0) continue;
            nodes[slot[c]].in.push_back({slot[r], std::log(p), model, r, c});
        }
    return slot[n + 1];
}

// A link has probability 1 and model -1, which keeps it out of the transition counts.
void Network::Link(int from, int to) { nodes[to].in.push_back({from, 0.0, -1, 0, 0}); }

// Clears the nodes first, so a network can be rebuilt, but edge pointers from earlier results then
// dangle. After a false return the graph may be half built and is not fit for a search.
bool Network::Build(const ModelSet& models, const Transcript& tr, const LabelRule& rule, std::string& error) {
    nodes.clear();
    numPhones = 0;
    const int sil = models.Find("sil"), sp = models.Find("sp");
    if (sil < 0 || sp < 0) {
        error = "no sil or sp model";
        return false;
    }
    entry = NewNull();
    // Optional leading silence.
    const int afterSil = AddModel(models, sil, entry, -1);
    // Each word begins at one null node that its pronunciations share; here it is reached either
    // through the silence or straight from the entry.
    int wordStart = NewNull();
    Link(entry, wordStart);
    Link(afterSil, wordStart);
    // Plosive endings of the previous word: the node before the plosive, and the plosive.
    std::vector<std::pair<int, char>> endings;
    for (const auto& prons : tr.words) {
        if (prons.size() == 1 && prons[0] == "_") {
            // No link bypasses this silence, so each path must go through it. Clearing endings
            // stops a plosive from being joined across it.
            wordStart = AddModel(models, sil, wordStart, -1);
            endings.clear();
            continue;
        }
        // After "bad", a next word "tin" matches because d and t count as the same, so the node
        // after "a" is linked to the start of "tin", passing over the "d" and the pause models.
        // One matching pronunciation is enough, since the link ends at the start they share.
        for (const auto& [before, plosive] : endings) {
            const bool joins = std::any_of(prons.begin(), prons.end(), [plosive](const std::string& pron) {
                return pron[0] == plosive || (plosive == 't' && pron[0] == 'd') ||
                       (plosive == 'd' && pron[0] == 't');
            });
            if (joins) Link(before, wordStart);
        }
        endings.clear();
        // Every pronunciation ends at E, which is made after all of them.
        std::vector<int> ends;
        // Parallel pronunciations number their phonemes from the same base, and the longest sets
        // where the next word begins. With base 4 and lengths 3 and 5 they use 4 to 6 and 4 to 8,
        // and the next word starts at 9.
        const int phoneBase = numPhones;
        int longest = 0;
        for (const std::string& pron : prons) {
            int at = wordStart;
            for (size_t i = 0; i < pron.size(); ++i) {
                const int m = rule.Lookup(models, pron, i);
                if (m < 0) {
                    error = std::string("no model for phoneme '") + pron[i] + "'";
                    return false;
                }
                const bool plosive = std::string("bdgkpt").find(pron[i]) != std::string::npos;
                // Must run before AddModel moves at past the plosive. For a word that is a single
                // plosive, at is still the word's own start.
                if (rule.joinPlosives && i + 1 == pron.size() && plosive) endings.push_back({at, pron[i]});
                at = AddModel(models, m, at, phoneBase + static_cast<int>(i));
            }
            ends.push_back(at);
            longest = std::max(longest, static_cast<int>(pron.size()));
        }
        numPhones = phoneBase + longest;
        const int e = NewNull();
        for (int end : ends) Link(end, e);
        // "sp" (skippable) and "sil" in parallel between E and the word's end W.
        const int spEnd = AddModel(models, sp, e, -1);
        const int silEnd = AddModel(models, sil, e, -1);
        const int w = NewNull();
        Link(spEnd, w);
        Link(silEnd, w);
        wordStart = w;
    }
    // Optional trailing silence.
    const int silEnd = AddModel(models, sil, wordStart, -1);
    // Made last, so the exit is settled after everything that leads to it. For an empty
    // transcript, the two optional silences are all that lies between entry and exit.
    exit = NewNull();
    Link(silEnd, exit);
    Link(wordStart, exit);
    return true;
}

namespace {

// Every emitting node's log-likelihood of every frame, computed once per distinct (model, state):
// At(t, i) for frame t (0-based) and node i.
struct Emissions {
    // Slot of each node's state in the table, or -1 for a null node.
    std::vector<int> nodeSlot;
    // One row of slots entries per frame.
    std::vector<double> table;
    int slots = 0;
    Emissions(const Network& net, const ModelSet& models, const float* frames, int numFrames) {
        const int n = static_cast<int>(net.nodes.size());
        std::map<std::pair<int, int>, int> stateSlot;
        nodeSlot.assign(n, -1);
        for (int i = 0; i < n; ++i) {
            const Node& node = net.nodes[i];
            if (!node.Emitting()) continue;
            // try_emplace keeps the slot of a state seen before and otherwise assigns the next
            // free number. The silence model recurs after each word, so its states are scored once
            // per frame however many words there are.
            auto [it, added] = stateSlot.try_emplace({node.model, node.state}, static_cast<int>(stateSlot.size()));
            nodeSlot[i] = it->second;
        }
        slots = static_cast<int>(stateSlot.size());
        std::vector<const TrainState*> slotState(slots);
        for (const auto& [key, slot] : stateSlot) slotState[slot] = &models.hmms[key.first].states[key.second];
        table.resize(static_cast<size_t>(numFrames) * slots);
        for (int t = 0; t < numFrames; ++t)
            for (int k = 0; k < slots; ++k)
                table[static_cast<size_t>(t) * slots + k] = slotState[k]->LogProb(frames + static_cast<size_t>(t) * kDim);
    }
    // Valid for emitting nodes only: a null node's slot of -1 would point at a neighbouring entry.
    double At(int t, int node) const { return table[static_cast<size_t>(t) * slots + nodeSlot[node]]; }
};

// Computes log(exp(a) + exp(b)) without leaving the log domain. With the larger value in a, the
// exponent is at most 0 and cannot overflow. The kNoPath test also covers two dead paths, where b
// - a would be NaN. Two values of -5 give -5 + log 2, about -4.31.
double LogAdd(double a, double b) {
    if (a < b) std::swap(a, b);
    if (b == kNoPath) return a;
    return a + std::log1p(std::exp(b - a));
}

}  // namespace

// Fills alpha forwards and beta backwards, then combines them with the total into posteriors. No
// frames, no nodes or an unreachable exit return ok as false with empty lists.
Posteriors ForwardBackward(const Network& net, const ModelSet& models, const float* frames, int numFrames) {
    Posteriors out;
    const int n = static_cast<int>(net.nodes.size());
    if (numFrames <= 0 || n == 0) return out;
    const Emissions emit(net, models, frames, numFrames);
    // Row r stands for the state after r frames, so there is one more row than frames and row 0
    // precedes the first.
    const size_t rows = static_cast<size_t>(numFrames) + 1;
    auto at = [n](std::vector<double>& v, int r, int i) -> double& { return v[static_cast<size_t>(r) * n + i]; };
    // alpha(r, i): the frames 1..r, ending in node i (an emitting node having emitted frame r).
    std::vector<double> alpha(rows * n, kNoPath), beta(rows * n, kNoPath);
    for (int r = 0; r <= numFrames; ++r)
        for (int i = 0; i < n; ++i) {
            const Node& node = net.nodes[i];
            if (r == 0 && i == net.entry) {
                at(alpha, 0, i) = 0.0;
                continue;
            }
            if (node.Emitting() && r == 0) continue;
            double sum = kNoPath;
            // An emitting node consumes a frame and so reads the previous row. A null node
            // consumes none and reads the current row, where its predecessors have already been
            // filled in.
            const int from = node.Emitting() ? r - 1 : r;
            for (const Edge& e : node.in) sum = LogAdd(sum, at(alpha, from, e.from) + e.logp);
            if (node.Emitting() && sum != kNoPath) sum += emit.At(r - 1, i);
            at(alpha, r, i) = sum;
        }
    const double total = at(alpha, numFrames, net.exit);
    if (total == kNoPath) return out;
    // beta(r, i): the frames r+1..T after node i at row r, to the exit at row T.
    std::vector<std::vector<const Edge*>> outEdges(n);
    std::vector<std::vector<int>> outTo(n);
    // Edges are stored at their targets, but the backward pass needs them by source, so they are
    // regrouped here.
    for (int j = 0; j < n; ++j)
        for (const Edge& e : net.nodes[j].in) outEdges[e.from].push_back(&e), outTo[e.from].push_back(j);
    // Nodes run downwards because a null successor has a higher index and must be finished in the
    // same row. Emitting successors, self-loops included, are read from row r + 1.
    for (int r = numFrames; r >= 0; --r)
        for (int i = n - 1; i >= 0; --i) {
            if (r == numFrames && i == net.exit) {
                at(beta, r, i) = 0.0;
                continue;
            }
            double sum = kNoPath;
            for (size_t k = 0; k < outEdges[i].size(); ++k) {
                const int j = outTo[i][k];
                if (net.nodes[j].Emitting()) {
                    // Moving into an emitting node consumes frame r + 1, which is index r in the
                    // 0-based table; at the last row no frame is left.
                    if (r < numFrames && at(beta, r + 1, j) != kNoPath)
                        sum = LogAdd(sum, outEdges[i][k]->logp + emit.At(r, j) + at(beta, r + 1, j));
                } else {
                    sum = LogAdd(sum, outEdges[i][k]->logp + at(beta, r, j));
                }
            }
            at(beta, r, i) = sum;
        }
    out.ok = true;
    out.logLik = total;
    constexpr double kSmallest = -11.5;  // posteriors below about 1e-5 are left out
    for (int r = 1; r <= numFrames; ++r)
        for (int i = 0; i < n; ++i) {
            if (!net.nodes[i].Emitting()) continue;
            // alpha includes the emission of frame r and beta does not, so it is counted once. A
            // node that all paths occupy at this frame gives 0, a posterior of 1.
            const double g = at(alpha, r, i) + at(beta, r, i) - total;
            if (g > kSmallest) out.occupancy.push_back({r - 1, i, std::exp(g)});
        }
    for (int j = 0; j < n; ++j) {
        const Node& node = net.nodes[j];
        for (const Edge& e : node.in) {
            if (e.model < 0) continue;
            double sum = 0.0;
            // Edges into null nodes can be taken before the first frame, so their sum starts at
            // row 0.
            for (int r = node.Emitting() ? 1 : 0; r <= numFrames; ++r) {
                const double a = node.Emitting() ? at(alpha, r - 1, e.from) : at(alpha, r, e.from);
                if (a == kNoPath || at(beta, r, j) == kNoPath) continue;
                const double x = a + e.logp + (node.Emitting() ? emit.At(r - 1, j) : 0.0) + at(beta, r, j) - total;
                // The cut applies to each frame's share before summing, so a count leaves out many
                // tiny shares even if they would add up to more.
                if (x > kSmallest) sum += std::exp(x);
            }
            if (sum > 0.0) out.transitions.push_back({&e, sum});
        }
    }
    return out;
}

// Follows the same row scheme as ForwardBackward but keeps the maximum instead of the sum. Scores
// need two rows, while the back pointers are kept for all rows for the trace.
Alignment ViterbiAlign(const Network& net, const ModelSet& models, const float* frames, int numFrames) {
    Alignment out;
    const int n = static_cast<int>(net.nodes.size());
    if (numFrames <= 0 || n == 0) return out;
    const Emissions emit(net, models, frames, numFrames);

    // Row r holds the scores after r frames; row 0 only reaches null nodes.
    std::vector<double> prev(n, kNoPath), cur(n, kNoPath);
    // Holds the position of the best edge in the node's in list, not a node index; -1 marks a node
    // not reached.
    std::vector<int> back(static_cast<size_t>(numFrames + 1) * n, -1);
    // Must run after the row's emitting nodes are scored, since null nodes read the same row. The
    // entry is passed over so that its starting 0 in row 0 survives.
    auto settleNulls = [&](std::vector<double>& row, int r) {
        for (int i = 0; i < n; ++i) {
            const Node& node = net.nodes[i];
            if (node.Emitting() || i == net.entry) continue;
            double best = kNoPath;
            int arg = -1;
            for (size_t e = 0; e < node.in.size(); ++e) {
                const double v = row[node.in[e].from] + node.in[e].logp;
                // The strict comparison keeps the earlier edge on a tie and leaves arg at -1 when
                // all predecessors are dead.
                if (v > best) best = v, arg = static_cast<int>(e);
            }
            row[i] = best;
            back[static_cast<size_t>(r) * n + i] = arg;
        }
    };
    prev[net.entry] = 0.0;
    settleNulls(prev, 0);
    for (int t = 1; t <= numFrames; ++t) {
        std::fill(cur.begin(), cur.end(), kNoPath);
        for (int i = 0; i < n; ++i) {
            const Node& node = net.nodes[i];
            if (!node.Emitting()) continue;
            double best = kNoPath;
            int arg = -1;
            for (size_t e = 0; e < node.in.size(); ++e) {
                const double v = prev[node.in[e].from] + node.in[e].logp;
                if (v > best) best = v, arg = static_cast<int>(e);
            }
            if (arg >= 0) {
                cur[i] = best + emit.At(t - 1, i);
                back[static_cast<size_t>(t) * n + i] = arg;
            }
        }
        settleNulls(cur, t);
        // From here prev is row t, so after the loop it holds the scores after the last frame.
        std::swap(prev, cur);
    }
    if (prev[net.exit] == kNoPath) return out;
    out.ok = true;
    out.logLik = prev[net.exit];
    out.frameNode.assign(numFrames, -1);
    int node = net.exit, t = numFrames;
    // The trace moves back one frame only when it leaves an emitting node; null nodes are crossed
    // within the same row. Each frame therefore gets exactly one node.
    while (!(node == net.entry && t == 0)) {
        const int arg = back[static_cast<size_t>(t) * n + node];
        if (arg < 0) {  // cannot happen on a live path
            out.ok = false;
            return out;
        }
        const Edge& e = net.nodes[node].in[arg];
        out.edges.push_back(&e);
        if (net.nodes[node].Emitting()) {
            out.frameNode[t - 1] = node;
            --t;
        }
        node = e.from;
    }
    std::reverse(out.edges.begin(), out.edges.end());
    return out;
}

}  // namespace train
