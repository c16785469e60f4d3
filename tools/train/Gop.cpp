/*
 * Scores each phoneme by summing log-likelihoods over the frames the alignment gave it, once for
 * the aligned states and once for each candidate model. A second pass over the phonemes picks the
 * strongest rival and divides the difference by the frame count. The alignment must come from this
 * same network, since its node indices are looked up in it.
 */
#include "tools/train/Gop.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace train {

std::vector<double> PhoneGop(const Network& net, const Alignment& al, const ModelSet& models, const float* frames,
                             int numFrames) {
    const int phones = net.numPhones;
    std::vector<double> gop(phones, std::numeric_limits<double>::quiet_NaN());
    // The loop below indexes frameNode by frame, so a failed alignment or another frame count
    // leaves all scores NaN.
    if (!al.ok || static_cast<int>(al.frameNode.size()) != numFrames) return gop;
    std::vector<int> candidates;
    for (size_t m = 0; m < models.hmms.size(); ++m) {
        const std::string& name = models.hmms[m].name;
        if (name != "sil" && name != "sp" && name.find('+') == std::string::npos) candidates.push_back(static_cast<int>(m));
    }
    std::vector<double> own(phones, 0.0);
    std::vector<int> count(phones, 0), model(phones, -1);
    std::vector<std::vector<double>> other(phones, std::vector<double>(candidates.size(), 0.0));
    for (int t = 0; t < numFrames; ++t) {
        const Node& node = net.nodes[al.frameNode[t]];
        const int p = node.phone;
        if (p < 0) continue;
        const float* x = frames + static_cast<size_t>(t) * kDim;
        own[p] += models.hmms[node.model].states[node.state].LogProb(x);
        model[p] = node.model;
        ++count[p];
        for (size_t k = 0; k < candidates.size(); ++k) {
            double best = -std::numeric_limits<double>::infinity();
            // The rival's best state is picked frame by frame, with no regard to transitions or
            // state order.
            for (const TrainState& s : models.hmms[candidates[k]].states) best = std::max(best, s.LogProb(x));
            other[p][k] += best;
        }
    }
    for (int p = 0; p < phones; ++p) {
        if (!count[p]) continue;
        // The phoneme's own plain model is not "another" phoneme, whatever model (context or
        // plain) the alignment used.
        const std::string& used = models.hmms[model[p]].name;
        // "a+b" gives "a"; without a '+', find returns npos and the whole name is kept.
        const std::string plain = used.substr(0, used.find('+'));
        double bestOther = -std::numeric_limits<double>::infinity();
        for (size_t k = 0; k < candidates.size(); ++k)
            if (models.hmms[candidates[k]].name != plain) bestOther = std::max(bestOther, other[p][k]);
        // Sums of -300 for the phoneme and -320 for the best rival over 10 frames give +2.
        gop[p] = (own[p] - bestOther) / count[p];
    }
    return gop;
}

}  // namespace train
