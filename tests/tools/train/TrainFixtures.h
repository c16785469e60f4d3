// Small models and frames shared by the trainer's tests.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "tools/train/TrainModel.h"

namespace train {

// Models whose states each sit on their own mean in dimension 0, far from the others.
inline ModelSet SeparatedModels() {
    ModelSet set;
    auto gauss = [](double m) {
        Gaussian g;
        g.mean.assign(kDim, 0.0);
        g.var.assign(kDim, 1.0);
        g.mean[0] = m;
        return g;
    };
    TrainHMM a = ModelSet::MakeLeftToRight("a", 3, gauss(10), 0.6);
    TrainHMM b = ModelSet::MakeLeftToRight("b", 3, gauss(20), 0.6);
    for (int s = 0; s < 3; ++s) a.states[s].mix[0].mean[0] = 10 + 2 * s, b.states[s].mix[0].mean[0] = 20 + 2 * s;
    set.Add(std::move(a));
    set.Add(std::move(b));
    set.Add(ModelSet::MakeLeftToRight("sil", 3, gauss(0), 0.6));
    set.Add(ModelSet::MakeShortPause(gauss(0), 0.4));
    set.Prepare();
    return set;
}

// Frames lying on given dimension-0 values, with a little noise elsewhere.
inline std::vector<float> Frames(const std::vector<std::pair<double, int>>& runs) {
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> out;
    for (auto [value, count] : runs)
        for (int i = 0; i < count; ++i)
            for (int d = 0; d < kDim; ++d) out.push_back(d == 0 ? static_cast<float>(value) : noise(rng));
    return out;
}

}  // namespace train
