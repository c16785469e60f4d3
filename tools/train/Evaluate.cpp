#include "tools/train/Evaluate.h"

#include <cmath>
#include <cstdio>

namespace train {

void EvalStats::Add(const EvalStats& o) {
    utterances += o.utterances;
    aligned += o.aligned;
    boundaries += o.boundaries;
    within20 += o.within20;
    within40 += o.within40;
    frames += o.frames;
    framesRight += o.framesRight;
    logLik += o.logLik;
    alignedFrames += o.alignedFrames;
}

std::string EvalStats::Report() const {
    auto pct = [](long a, long b) { return b ? 100.0 * a / b : 0.0; };
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "utterances %d, aligned %d; boundaries %ld: within 20 ms %.1f%%, within 40 ms %.1f%%; "
                  "frames %ld: right %.1f%%; log-likelihood per aligned frame %.3f",
                  utterances, aligned, boundaries, pct(within20, boundaries), pct(within40, boundaries), frames,
                  pct(framesRight, frames), alignedFrames ? logLik / alignedFrames : 0.0);
    return buf;
}

EvalStats CountAlignment(const Alignment& al, int numFrames) {
    EvalStats st;
    st.utterances = 1;
    if (al.ok) {
        st.aligned = 1;
        st.logLik = al.logLik;
        st.alignedFrames = numFrames;
    }
    return st;
}

EvalStats ScoreAlignment(const Network& net, const Alignment& al, const std::vector<PhoneTime>& truth,
                         int numFrames, double frameStep, double frameLength) {
    if (static_cast<int>(truth.size()) != net.numPhones) return EvalStats{.utterances = 1};
    EvalStats st = CountAlignment(al, numFrames);
    if (!al.ok) return st;
    const int phones = net.numPhones;
    std::vector<int> first(phones, -1), last(phones, -1), framePhone(numFrames, -1);
    for (int t = 0; t < numFrames; ++t) {
        const int p = net.nodes[al.frameNode[t]].phone;
        framePhone[t] = p;
        if (p < 0) continue;
        if (first[p] < 0) first[p] = t;
        last[p] = t;
    }
    // The boundary before frame f lies between the centres of frames f - 1 and f.
    auto boundary = [&](int f) { return f * frameStep + frameLength / 2.0 - frameStep / 2.0; };
    for (int p = 0; p < phones; ++p) {
        if (first[p] < 0) {  // a phoneme of a pronunciation not taken
            st.boundaries += 2;
            continue;
        }
        for (double err : {std::fabs(boundary(first[p]) - truth[p].start),
                           std::fabs(boundary(last[p] + 1) - truth[p].end)}) {
            ++st.boundaries;
            st.within20 += err <= 0.020 + 1e-9;
            st.within40 += err <= 0.040 + 1e-9;
        }
    }
    for (int t = 0; t < numFrames; ++t) {
        const double centre = t * frameStep + frameLength / 2.0;
        int want = -1;
        for (int p = 0; p < phones; ++p)
            if (centre >= truth[p].start && centre < truth[p].end) want = p;
        ++st.frames;
        st.framesRight += want == framePhone[t];
    }
    return st;
}

}  // namespace train
