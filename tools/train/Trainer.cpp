/*
 * Trains the acoustic models in stages from a list of recordings and transcripts. Run drives the
 * stages: a flat start, optionally sharpened by given phone times, then passes over single
 * Gaussians, context models, and growing numbers of mixtures. Every stage collects frame and
 * transition counts in an Accum and hands them to ReEstimate, which replaces the parameters in
 * m_models and prepares them for scoring again. LoadCorpus has to be called before Run, and the
 * global variance must be known before any re-estimation, since it sets the variance floor. Each
 * stage is written to the work directory, so that training can resume after it.
 */
#include "tools/train/Trainer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

namespace train {

// Sufficient statistics of one pass: occupancy, sum and sum of squares per Gaussian, and
// transition counts. Its shape is copied from the model set it is built from, so no model, state
// or mixture may be added between building it and handing it to ReEstimate.
struct Trainer::Accum {
    struct Mix {
        double occ = 0.0;
        std::vector<double> sum, sq;
    };
    // [model][state][mixture]
    std::vector<std::vector<std::vector<Mix>>> mix;
    std::vector<std::vector<std::vector<double>>> trans;  // [model][r][c]
    PassStats stats;

    explicit Accum(const ModelSet& models) {
        mix.resize(models.hmms.size());
        trans.resize(models.hmms.size());
        for (size_t m = 0; m < models.hmms.size(); ++m) {
            const TrainHMM& h = models.hmms[m];
            mix[m].resize(h.states.size());
            for (size_t s = 0; s < h.states.size(); ++s) {
                mix[m][s].resize(h.states[s].mix.size());
                for (Mix& x : mix[m][s]) x.sum.assign(kDim, 0.0), x.sq.assign(kDim, 0.0);
            }
            trans[m].assign(h.trans.size(), std::vector<double>(h.trans.size(), 0.0));
        }
    }
    // Shares one frame out among the mixtures of a state by their posterior probabilities, scaled
    // by weight, the probability that the frame belongs to this state at all (1 on a single best
    // path). A state with one mixture takes the whole weight without being scored.
    void AddFrame(const TrainState& state, int model, int s, const float* x, double weight = 1.0) {
        std::vector<Mix>& target = mix[model][s];
        const size_t n = state.mix.size();
        std::vector<double> post(n, 1.0);
        if (n > 1) {
            std::vector<double> lp(n);
            double best = -1e300;
            for (size_t m = 0; m < n; ++m) {
                const Gaussian& g = state.mix[m];
                double sum = 0.0;
                for (int d = 0; d < kDim; ++d) {
                    const double diff = x[d] - g.mean[d];
                    sum += diff * diff * g.invVar[d];
                }
                lp[m] = -0.5 * (g.gconst + sum) + g.weight;  // ln c_m + ln N_m(x)
                best = std::max(best, lp[m]);
            }
            double total = 0.0;
            // The best score is subtracted before the exponential because the raw values
            // underflow. With scores of -1000 and -1002, exp would give 0 for both; relative to
            // the best they are 1 and 0.135, hence posteriors of 0.88 and 0.12.
            for (size_t m = 0; m < n; ++m) total += post[m] = std::exp(lp[m] - best);
            for (size_t m = 0; m < n; ++m) post[m] /= total;
        }
        for (size_t m = 0; m < n; ++m) {
            post[m] *= weight;
            // Negligible shares are dropped to save the loop over the dimensions.
            if (post[m] < 1e-6) continue;
            Mix& a = target[m];
            a.occ += post[m];
            for (int d = 0; d < kDim; ++d) {
                a.sum[d] += post[m] * x[d];
                a.sq[d] += post[m] * x[d] * x[d];
            }
        }
    }
    // Adds the counts of another thread. Both sides must come from the same model set, as the
    // indices of this one are used for the other unchecked.
    void Merge(const Accum& o) {
        for (size_t m = 0; m < mix.size(); ++m) {
            for (size_t s = 0; s < mix[m].size(); ++s)
                for (size_t j = 0; j < mix[m][s].size(); ++j) {
                    Mix& a = mix[m][s][j];
                    const Mix& b = o.mix[m][s][j];
                    a.occ += b.occ;
                    for (int d = 0; d < kDim; ++d) a.sum[d] += b.sum[d], a.sq[d] += b.sq[d];
                }
            for (size_t r = 0; r < trans[m].size(); ++r)
                for (size_t c = 0; c < trans[m].size(); ++c) trans[m][r][c] += o.trans[m][r][c];
        }
        stats.utterances += o.stats.utterances;
        stats.aligned += o.stats.aligned;
        stats.frames += o.stats.frames;
        stats.logLik += o.stats.logLik;
    }
};

Trainer::Trainer(TrainConfig config) : m_config(std::move(config)) {
    // Reads m_config, not config, which has been moved from by now.
    m_rule = LabelRule::ForSet(m_config.header.phonemeSet);
    m_rule.contextLabels = !m_config.contextPhonemes.empty();
}

void Trainer::Log(const std::string& line) {
    std::cerr << line << "\n";
    // The log is reopened for appending at every line, so each line is on disk once written.
    // Without a work directory the text goes to the error stream only.
    if (!m_config.workDir.empty()) std::ofstream(m_config.workDir + "/train.log", std::ios::app) << line << "\n";
}

bool Trainer::LoadCorpus() {
    std::ifstream in(m_config.corpus);
    if (!in) {
        Log("cannot read " + m_config.corpus);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string wav, text, times;
        // A line needs at least the recording and its transcript; the third field with the phone
        // times is optional and stays empty when it is absent.
        if (!std::getline(fields, wav, '\t') || !std::getline(fields, text, '\t')) continue;
        std::getline(fields, times);
        CorpusItem item;
        item.utt.wav = wav;
        item.transcript = Transcript::Parse(text);
        if (!ParsePhoneTimes(times, item.times)) {
            Log(m_config.corpus + ": " + wav + ": phone times are not \"start:end\" pairs; left without times");
            item.times.clear();
        }
        if (!item.transcript.words.empty()) m_corpus.push_back(std::move(item));
    }
    std::vector<Utterance> utts;
    // The utterances are moved out for LoadFeatures and moved back by position below. This relies
    // on the vector keeping its order and length, with unreadable recordings still holding their
    // place.
    for (CorpusItem& c : m_corpus) utts.push_back(std::move(c.utt));
    const int failed = LoadFeatures(utts, m_config.header.frameDef, m_config.header.options,
                                    m_config.workDir.empty() ? "" : m_config.workDir + "/features.bin",
                                    m_config.header.signalEnhancement);
    long frames = 0;
    for (size_t i = 0; i < utts.size(); ++i) frames += utts[i].frames, m_corpus[i].utt = std::move(utts[i]);
    std::ostringstream msg;
    // Minutes are counted at 100 frames a second, so 12000 frames are shown as 2.0 min.
    msg << "corpus: " << m_corpus.size() << " utterances, " << frames << " frames (" << std::fixed
        << std::setprecision(1) << frames / 100.0 / 60.0 << " min), " << failed << " unreadable";
    Log(msg.str());
    return frames > 0;
}

void Trainer::ComputeGlobalStats() {
    std::vector<double> sum(kDim, 0.0), sq(kDim, 0.0);
    double n = 0;
    for (const CorpusItem& c : m_corpus)
        for (int t = 0; t < c.utt.frames; ++t) {
            const float* x = c.utt.Frame(t);
            for (int d = 0; d < kDim; ++d) sum[d] += x[d], sq[d] += double(x[d]) * x[d];
            n += 1;
        }
    m_globalMean.assign(kDim, 0.0);
    m_globalVar.assign(kDim, 1.0);
    // With fewer than two frames the mean stays 0 and the variance 1, which still gives usable
    // Gaussians.
    if (n < 2) return;
    for (int d = 0; d < kDim; ++d) {
        m_globalMean[d] = sum[d] / n;
        // Mean of the squares minus square of the mean. The lower limit guards against a constant
        // feature, or rounding that takes the difference to zero or below, since Prepare divides
        // by the variance.
        m_globalVar[d] = std::max(sq[d] / n - m_globalMean[d] * m_globalMean[d], 1e-6);
    }
}

// Gives every state the same global Gaussian, then makes the states differ by one re-estimation
// over evenly divided recordings. Only frames are counted here, no transitions, so the initial
// transition probabilities survive ReEstimate.
void Trainer::FlatStart() {
    Gaussian g;
    g.mean = m_globalMean;
    g.var = m_globalVar;
    m_models = ModelSet();
    for (char p : m_config.phonemes) {
        TrainHMM h = ModelSet::MakeLeftToRight(std::string(1, p), m_config.statesPerPhoneme, g, 0.6);
        // A phoneme that may be very short (a devoiced vowel) may pass its middle state by.
        if (m_config.skipPhonemes.find(p) != std::string::npos && h.NumStates() >= 3) {
            // With the loop at 0.6 the row still sums to 1 (0.6 + 0.3 + 0.1). The skip has to be
            // present from the start, because ReEstimate updates only entries above zero and never
            // creates one.
            h.trans[1][2] = 0.3;
            h.trans[1][3] = 0.1;
        }
        m_models.Add(std::move(h));
    }
    m_models.Add(ModelSet::MakeLeftToRight("sil", 3, g, 0.6));
    m_models.Add(ModelSet::MakeShortPause(g, 0.5));
    m_models.Prepare();

    // Uniform segmentation: quiet frames at the ends go to "sil", the rest is shared evenly among
    // the states of the first pronunciation of every word.
    Accum acc(m_models);
    const int sil = m_models.Find("sil");
    // Feature 12 is taken as the natural log energy, and a frame counts as quiet when it lies more
    // than 3.5 powers of ten (35 dB) below the loudest one: 8.06 in natural logs, or 0.806 on the
    // normalised scale, which is a tenth of that.
    const double quiet = m_config.header.options.normalizeLogEnergy ? 0.1 * 3.5 * std::log(10.0)
                                                                     : 3.5 * std::log(10.0);
    for (const CorpusItem& c : m_corpus) {
        const int T = c.utt.frames;
        if (T < 3) continue;
        std::vector<std::pair<int, int>> states;  // (model, state)
        bool ok = true;
        for (const auto& prons : c.transcript.words) {
            const std::string& pron = prons[0];
            if (pron == "_") {
                for (int s = 0; s < 3; ++s) states.push_back({sil, s});
                continue;
            }
            for (size_t i = 0; i < pron.size(); ++i) {
                const int m = m_rule.Lookup(m_models, pron, i);
                if (m < 0) ok = false;
                else
                    for (int s = 0; s < m_models.hmms[m].NumStates(); ++s) states.push_back({m, s});
            }
        }
        // One phoneme without a model drops the whole recording, as the even division would
        // otherwise shift all its neighbours.
        if (!ok || states.empty()) continue;
        float top = -1e30f;
        for (int t = 0; t < T; ++t) top = std::max(top, c.utt.Frame(t)[12]);
        int a = 0, b = T;
        while (a < T && c.utt.Frame(a)[12] < top - quiet) ++a;
        while (b > a && c.utt.Frame(b - 1)[12] < top - quiet) --b;
        const int S = static_cast<int>(states.size());
        // At least one frame per state is needed, or the division would pass over some states.
        if (b - a < S) continue;
        auto spread = [&](int from, int to, const std::vector<std::pair<int, int>>& seq) {
            const int n = static_cast<int>(seq.size());
            for (int t = from; t < to; ++t) {
                // Frame t goes to state (t - from) * n / (to - from), rounded down: 10 frames over
                // 4 states fall as 3, 2, 3 and 2. The product is taken in long to keep it from
                // overflowing int.
                const auto& [m, s] = seq[static_cast<size_t>((t - from) * static_cast<long>(n) / (to - from))];
                acc.AddFrame(m_models.hmms[m].states[s], m, s, c.utt.Frame(t));
            }
        };
        const std::vector<std::pair<int, int>> silStates = {{sil, 0}, {sil, 1}, {sil, 2}};
        // Silence at an end is used only when each of the three silence states can get a frame; a
        // shorter stretch is left out of the counts.
        if (a >= 3) spread(0, a, silStates);
        if (T - b >= 3) spread(b, T, silStates);
        spread(a, b, states);
    }
    ReEstimate(acc);
    // The short pause starts as the middle state of the silence.
    TrainHMM& sp = m_models.hmms[m_models.Find("sp")];
    sp.states[0] = m_models.hmms[sil].states[1];
    m_models.Prepare();
}

// Turns the phone times of a recording into frame ranges with a model each, and fills the gaps
// before, between and after the phones with silence. An empty result means that the recording
// cannot be used: it has no times, is too short, offers several pronunciations, has a phoneme
// without a model, or its times do not match the phonemes one to one.
std::vector<Trainer::Segment> Trainer::Segments(const CorpusItem& c) const {
    std::vector<Segment> out;
    if (c.times.empty() || c.utt.frames < 3) return out;
    const CWaveFrameDef& def = m_config.header.frameDef;
    const double step = static_cast<double>(def.GetNumSamplesBetweenFrames()) / def.GetNumSamplesPerSecond();
    const double half = 0.5 * def.GetNumSamplesPerFrame() / def.GetNumSamplesPerSecond();
    // The first frame whose centre lies at or after time t.
    auto frameAt = [&](double t) {
        // Frame f has its centre at half + f * step. With a 25 ms window every 10 ms, t = 0.1 s
        // gives (0.1 - 0.0125) / 0.01 = 8.75, so frame 9, centred at 0.1025 s. The small
        // subtraction keeps rounding error from pushing a time that falls exactly on a centre to
        // the next frame.
        return std::clamp(static_cast<int>(std::ceil((t - half) / step - 1e-9)), 0, c.utt.frames);
    };
    const int sil = m_models.Find("sil");
    size_t k = 0;
    int at = 0;
    for (const auto& prons : c.transcript.words) {
        if (prons.size() != 1) return {};  // only a single pronunciation says which phone is which
        // A marked pause has no time pair of its own, so k does not advance; its frames come out
        // as silence through the gap filling.
        if (prons[0] == "_") continue;
        for (size_t i = 0; i < prons[0].size(); ++i, ++k) {
            if (k >= c.times.size()) return {};
            const int m = m_rule.Lookup(m_models, prons[0], i);
            // Starting no earlier than at keeps a phone whose time overlaps the previous one from
            // claiming frames twice. A phone left with no frames gets no segment, but its time
            // pair is still used up.
            const int from = std::max(at, frameAt(c.times[k].start)), to = frameAt(c.times[k].end);
            if (m < 0) return {};
            if (from > at) out.push_back({sil, at, from});
            if (to > from) out.push_back({m, from, to});
            at = std::max(at, to);
        }
    }
    // Times left over mean that the list and the transcript disagree, so none of the segments can
    // be relied on.
    if (k != c.times.size()) return {};
    if (at < c.utt.frames) out.push_back({sil, at, c.utt.frames});
    return out;
}

namespace {

// The state of each of the T frames from frame `from` within one phone: an even split, or (with
// align, when there are at least as many frames as states) the best left-to-right path through
// the model's states that starts in the first and ends in the last.
std::vector<int> SegmentStates(const TrainHMM& h, const Utterance& u, int from, int T, bool align) {
    const int n = h.NumStates();
    std::vector<int> state(T);
    // For 7 frames and 3 states this gives 0 0 0 1 1 2 2. With fewer frames than states some are
    // passed over: 2 frames in 3 states give 0 and 1.
    for (int t = 0; t < T; ++t) state[t] = static_cast<int>(static_cast<long>(t) * n / T);
    if (!align || T < n) return state;
    constexpr double kNone = -1e300;
    auto logTrans = [&](int r, int c) { return std::log(std::max(h.trans[r][c], 1e-10)); };
    std::vector<double> score(n, kNone), next(n);
    std::vector<std::vector<char>> stay(T, std::vector<char>(n, 0));
    score[0] = h.states[0].LogProb(u.Frame(from));
    for (int t = 1; t < T; ++t) {
        for (int s = 0; s < n; ++s) {
            // State s has row s + 1 in the transition matrix, because row 0 is the entry. Only
            // loops and single steps are tried, so a skip in the topology is not followed here.
            const double loop = score[s] + logTrans(s + 1, s + 1);
            const double move = s > 0 ? score[s - 1] + logTrans(s, s + 1) : kNone;
            stay[t][s] = loop >= move;
            next[s] = std::max(loop, move);
            // States that cannot be reached yet keep their very low score; the frame score is
            // added only to real paths.
            if (next[s] > kNone / 2) next[s] += h.states[s].LogProb(u.Frame(from + t));
        }
        std::swap(score, next);
    }
    // Walks back from the last state at the last frame, stepping down wherever the best path had
    // moved. State 0 has no predecessor, so its flag is always stay and s cannot fall below 0.
    for (int t = T - 1, s = n - 1; t >= 0; --t) {
        state[t] = s;
        if (t > 0 && !stay[t][s]) --s;
    }
    return state;
}

}  // namespace

// Re-estimates the models from the recordings with usable phone times and returns how many there
// were. The first pass divides each phone evenly among its states; later ones align it with the
// models of the pass before. Models that no segment touches keep their flat-start values.
int Trainer::LabelledStart() {
    int labelled = 0;
    for (int pass = 0; pass < m_config.labelledPasses; ++pass) {
        Accum acc(m_models);
        labelled = 0;
        for (const CorpusItem& c : m_corpus) {
            const std::vector<Segment> segments = Segments(c);
            if (segments.empty()) continue;
            ++labelled;
            for (const Segment& seg : segments) {
                const TrainHMM& h = m_models.hmms[seg.model];
                const int n = h.NumStates(), T = seg.to - seg.from;
                const std::vector<int> state = SegmentStates(h, c.utt, seg.from, T, pass > 0);
                for (int t = 0; t < T; ++t) {
                    acc.AddFrame(h.states[state[t]], seg.model, state[t], c.utt.Frame(seg.from + t));
                    // Transitions: the entry, each frame's loop or move, and the exit.
                    if (t == 0) acc.trans[seg.model][0][1] += 1.0;
                    // The last frame leads to the exit, n + 1. Four frames in states 0 0 1 2 of a
                    // three-state model count 1 to 1, 1 to 2, 2 to 3 and 3 to 4. A jump over a
                    // state that the topology lacks is counted too, but ReEstimate passes over it.
                    const int r = state[t] + 1, c2 = t + 1 < T ? state[t + 1] + 1 : n + 1;
                    acc.trans[seg.model][r][c2] += 1.0;
                }
            }
        }
        // Without a usable recording the models of FlatStart stay as they are.
        if (labelled == 0) return 0;
        ReEstimate(acc);
    }
    // No segment is ever given to the short pause, so it is copied again from the silence, which
    // has just changed.
    TrainHMM& sp = m_models.hmms[m_models.Find("sp")];
    sp.states[0] = m_models.hmms[m_models.Find("sil")].states[1];
    m_models.Prepare();
    return labelled;
}

PassStats Trainer::ViterbiPass() { return EmbeddedPass(false); }

PassStats Trainer::BaumWelchPass() { return EmbeddedPass(true); }

// One pass over the corpus: each recording's transcript becomes a network, its frames are assigned
// to states, and all counts together re-estimate the models. With allPaths a frame is spread over
// states by probability; otherwise it belongs to the one state on the best path. The returned
// likelihood is that of the models before this re-estimation.
PassStats Trainer::EmbeddedPass(bool allPaths) {
    const int threads = std::max(1, m_config.threads);
    // Each thread fills an Accum of its own and only reads m_models, so no lock is needed; the
    // models change only after all threads have been joined.
    std::vector<Accum> accs(threads, Accum(m_models));
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
            Accum& acc = accs[k];
            // Thread k takes every threads-th recording: with 4 threads, thread 1 gets 1, 5, 9 and
            // so on.
            for (size_t i = k; i < m_corpus.size(); i += threads) {
                const CorpusItem& c = m_corpus[i];
                if (c.utt.frames == 0) continue;
                ++acc.stats.utterances;
                Network net;
                std::string error;
                // A recording whose network cannot be built counts as an utterance but not as
                // aligned, which is how it shows in the log.
                if (!net.Build(m_models, c.transcript, m_rule, error)) continue;
                if (allPaths) {
                    const Posteriors post = ForwardBackward(net, m_models, c.utt.features.data(), c.utt.frames);
                    if (!post.ok) continue;
                    ++acc.stats.aligned;
                    acc.stats.frames += c.utt.frames;
                    acc.stats.logLik += post.logLik;
                    for (const Posteriors::Occupancy& o : post.occupancy) {
                        const Node& node = net.nodes[o.node];
                        acc.AddFrame(m_models.hmms[node.model].states[node.state], node.model, node.state,
                                     c.utt.Frame(o.frame), o.p);
                    }
                    for (const Posteriors::Transition& tr : post.transitions)
                        acc.trans[tr.edge->model][tr.edge->r][tr.edge->c] += tr.count;
                    continue;
                }
                Alignment al = ViterbiAlign(net, m_models, c.utt.features.data(), c.utt.frames);
                if (!al.ok) continue;
                ++acc.stats.aligned;
                acc.stats.frames += c.utt.frames;
                acc.stats.logLik += al.logLik;
                for (int t = 0; t < c.utt.frames; ++t) {
                    const Node& node = net.nodes[al.frameNode[t]];
                    acc.AddFrame(m_models.hmms[node.model].states[node.state], node.model, node.state,
                                 c.utt.Frame(t));
                }
                for (const Edge* e : al.edges)
                    if (e->model >= 0) acc.trans[e->model][e->r][e->c] += 1.0;
            }
        });
    for (std::thread& t : pool) t.join();
    for (int k = 1; k < threads; ++k) accs[0].Merge(accs[k]);
    ReEstimate(accs[0]);
    return accs[0].stats;
}

// Sets each Gaussian to the mean and variance of its share of the frames. Where the counts are too
// small the old values stay, so a rare phoneme keeps its last estimate.
void Trainer::ReEstimate(const Accum& acc) {
    std::vector<double> floor(kDim);
    for (int d = 0; d < kDim; ++d) floor[d] = m_config.varianceFloor * m_globalVar[d];
    for (size_t m = 0; m < m_models.hmms.size(); ++m) {
        TrainHMM& h = m_models.hmms[m];
        for (size_t s = 0; s < h.states.size(); ++s) {
            TrainState& st = h.states[s];
            double occ = 0.0;
            for (const auto& a : acc.mix[m][s]) occ += a.occ;
            if (occ < 3.0) continue;  // too little data: keep what the state has
            std::vector<Gaussian> kept;
            double keptOcc = 0.0;
            for (size_t j = 0; j < st.mix.size(); ++j) {
                const auto& a = acc.mix[m][s][j];
                // A mixture with too few frames is removed and the others share its weight:
                // occupancies of 60, 38 and 2 leave two mixtures with 60/98 = 0.612 and 38/98 =
                // 0.388. If none reaches the limit, the state is left unchanged.
                if (a.occ < 3.0) continue;
                Gaussian g;
                g.mean.resize(kDim);
                g.var.resize(kDim);
                for (int d = 0; d < kDim; ++d) {
                    g.mean[d] = a.sum[d] / a.occ;
                    g.var[d] = std::max(a.sq[d] / a.occ - g.mean[d] * g.mean[d], floor[d]);
                }
                g.weight = a.occ;
                keptOcc += a.occ;
                kept.push_back(std::move(g));
            }
            if (kept.empty()) continue;
            for (Gaussian& g : kept) g.weight /= keptOcc;
            st.mix = std::move(kept);
            // SplitMixtures reads this to decide how many mixtures the state can support.
            st.occ = occ;
        }
        // Transitions: counts over the entries the topology has, lightly smoothed.
        for (size_t r = 0; r + 1 < h.trans.size(); ++r) {
            double total = 0.0;
            int entries = 0;
            for (size_t c = 0; c < h.trans.size(); ++c)
                if (h.trans[r][c] > 0.0) total += acc.trans[m][r][c], ++entries;
            if (total < 5.0 || entries < 2) continue;
            for (size_t c = 0; c < h.trans.size(); ++c)
                if (h.trans[r][c] > 0.0)
                    h.trans[r][c] = std::clamp((acc.trans[m][r][c] + 0.5) / (total + 0.5 * entries), 0.01, 0.99);
        }
    }
    // The new Gaussians have no inverse variances yet, so nothing may be scored before this call.
    m_models.Prepare();
}

// Makes a separate model for a listed phoneme before each following one that is frequent enough,
// as a copy of the plain model. Every pronunciation alternative in the transcripts is counted,
// whichever one the alignment would choose, and the last phoneme of a pronunciation has no pair.
void Trainer::AddContextModels() {
    if (m_config.contextPhonemes.empty()) return;
    std::map<std::string, int> counts;
    for (const CorpusItem& c : m_corpus)
        for (const auto& prons : c.transcript.words)
            for (const std::string& pron : prons)
                for (size_t i = 0; i + 1 < pron.size(); ++i)
                    if (m_config.contextPhonemes.find(pron[i]) != std::string::npos)
                        ++counts[std::string(1, pron[i]) + "+" + pron[i + 1]];
    int added = 0;
    for (const auto& [label, count] : counts) {
        // The database reader renames a model called "x" to "3", so the engine finds the phoneme
        // 'x' only through its context models: those are made whatever their count.
        const bool onlyThroughContext = label[0] == 'x';
        if ((count < m_config.minContextCount && !onlyThroughContext) || m_models.Find(label) >= 0) continue;
        const int base = m_models.Find(label.substr(0, 1));
        if (base < 0) continue;
        // A copy is taken because Add may reallocate hmms, which would invalidate a reference into
        // it.
        TrainHMM h = m_models.hmms[base];
        h.name = label;
        m_models.Add(std::move(h));
        ++added;
    }
    m_models.Prepare();
    Log("context models: " + std::to_string(added) + " of " + std::to_string(counts.size()) +
        " initial+final pairs have at least " + std::to_string(m_config.minContextCount) + " occurrences");
}

// Raises the number of Gaussians per state towards target by halving the heaviest one again and
// again. The generator starts from the configured seed, so a run can be repeated.
void Trainer::SplitMixtures(int target) {
    std::mt19937 rng(m_config.seed);
    std::uniform_real_distribution<double> jitter(0.9, 1.1);
    int split = 0;
    for (TrainHMM& h : m_models.hmms)
        for (TrainState& st : h.states) {
            // The frames seen limit the number: 450 frames at 100 per mixture allow 4 even when
            // the target is 8.
            const int allowed =
                std::min(target, static_cast<int>(st.occ / std::max(1, m_config.minFramesPerMixture)));
            while (static_cast<int>(st.mix.size()) < allowed) {
                size_t heavy = 0;
                for (size_t j = 1; j < st.mix.size(); ++j)
                    if (st.mix[j].weight > st.mix[heavy].weight) heavy = j;
                Gaussian a = st.mix[heavy], b = st.mix[heavy];
                for (int d = 0; d < kDim; ++d) {
                    // Both halves move by the same step in opposite directions, about a fifth of a
                    // standard deviation, so their common mean is kept. They must differ, as
                    // identical Gaussians would get equal shares of every frame and never part.
                    const double step = 0.2 * std::sqrt(a.var[d]) * jitter(rng);
                    a.mean[d] += step;
                    b.mean[d] -= step;
                }
                a.weight = b.weight = st.mix[heavy].weight / 2.0;
                st.mix[heavy] = std::move(a);
                st.mix.push_back(std::move(b));
                ++split;
            }
        }
    // Weights have changed, and a state that went from one mixture to several needs its weight
    // folded into the constant.
    m_models.Prepare();
    Log("split to at most " + std::to_string(target) + " mixtures: " + std::to_string(split) + " new Gaussians");
}

std::string Trainer::StageFile(int stage) const {
    return m_config.workDir + "/stage" + std::to_string(stage) + ".txt";
}

bool Trainer::SaveStage(int stage) {
    std::ofstream out(StageFile(stage), std::ios::binary);
    out << m_models.ToDatabaseText(m_config.header);
    return static_cast<bool>(out);
}

bool Trainer::LoadStage(int stage) {
    // Loading into a local set keeps the current models when the file cannot be read.
    ModelSet loaded;
    if (ModelSet::Load(StageFile(stage), loaded, nullptr) != 0) return false;
    // Keep the occupancies unknown-but-large so that a restarted split is not held back.
    for (TrainHMM& h : loaded.hmms)
        for (TrainState& st : h.states) st.occ = 1e9;
    m_models = std::move(loaded);
    return true;
}

// Returns 0 when the final database is written and 1 on any failure. With mixtures of 2, 4 and 8
// the last stage is 5, and stage 3 uses the first entry.
int Trainer::Run() {
    std::filesystem::create_directories(m_config.workDir);
    // Needed on a restart too, since the stage files do not hold the global variance that
    // ReEstimate takes its floor from.
    ComputeGlobalStats();
    const int lastStage = 2 + static_cast<int>(m_config.mixtures.size());
    auto passes = [&](const std::string& what) {
        for (int i = 0; i < m_config.iterations; ++i) {
            const PassStats s = m_config.baumWelch ? BaumWelchPass() : ViterbiPass();
            std::ostringstream msg;
            msg << what << " pass " << (i + 1) << ": aligned " << s.aligned << "/" << s.utterances
                << ", log-likelihood per frame " << std::fixed << std::setprecision(3) << s.PerFrame();
            Log(msg.str());
        }
    };
    // Starting at stage 3 loads the result of stage 2. A start beyond the last stage skips the
    // loop and just writes that result as the final database.
    if (m_config.fromStage > 0 && !LoadStage(m_config.fromStage - 1)) {
        Log("cannot load " + StageFile(m_config.fromStage - 1));
        return 1;
    }
    for (int stage = m_config.fromStage; stage <= lastStage; ++stage) {
        if (stage == 0) {
            FlatStart();
            Log("stage 0: flat start and uniform segmentation");
            const long timed = std::count_if(m_corpus.begin(), m_corpus.end(),
                                             [](const CorpusItem& c) { return !c.times.empty(); });
            if (const int labelled = LabelledStart(); labelled > 0 || timed > 0)
                Log("stage 0: models started from the phone times of " + std::to_string(labelled) + " recordings (" +
                    std::to_string(timed - labelled) + " with times that do not fit their transcript left out)");
        } else if (stage == 1) {
            passes("stage 1 (1 mixture)");
        } else if (stage == 2) {
            AddContextModels();
            if (!m_config.contextPhonemes.empty()) passes("stage 2 (context models)");
        } else {
            const int target = m_config.mixtures[stage - 3];
            SplitMixtures(target);
            passes("stage " + std::to_string(stage) + " (" + std::to_string(target) + " mixtures)");
        }
        if (!SaveStage(stage)) {
            Log("cannot write " + StageFile(stage));
            return 1;
        }
    }
    const int rc = m_models.Save(m_config.output, m_config.header);
    Log("wrote " + m_config.output + " (" + std::to_string(m_models.hmms.size()) + " models): " +
        std::to_string(rc));
    return rc == 0 ? 0 : 1;
}

}  // namespace train
