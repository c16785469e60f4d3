// A plain goodness-of-pronunciation score per phoneme of a forced alignment:
// the mean log-likelihood per frame of the aligned phoneme's states over its
// frames, minus the best mean that any other phoneme model reaches over the
// same frames (each frame taking that model's best state). Near 0 or above
// when the aligned phoneme fits the sound best; well below 0 when another
// phoneme fits better.
#pragma once

#include <vector>

#include "tools/train/Network.h"

namespace train {

// One score per phoneme of the network (net.numPhones); NaN for a phoneme with no frames (of a
// pronunciation not taken). The other phonemes are every model but "sil", "sp" and the context
// models ("p+r").
std::vector<double> PhoneGop(const Network& net, const Alignment& al, const ModelSet& models, const float* frames,
                             int numFrames);

}  // namespace train
