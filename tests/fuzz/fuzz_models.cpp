// Fuzzes the readers of the acoustic-model files: one model in the plain and
// the scrambled text, a covariance block, and whole databases in both forms
// (through a file, as the program loads them). Whatever the engine would score
// (every model of a loaded database, a lone model that fits the engine's frames)
// is scored against a frame of exactly the engine's 39 floats, then written out
// again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/frontend/HMMDef.h"
#include "engine/frontend/HMMText.h"
#include "engine/frontend/PhonemeDB.h"
#include "engine/frontend/WaveFrame.h"

namespace {

void Exercise(CHMMDef& model, bool covariance, std::istream& rest) {
    // A block of its own, so that a score reading past the frame is caught.
    std::unique_ptr<float[]> frame(new float[kNumFrameFeatures]);
    for (DWORD i = 0; i < kNumFrameFeatures; ++i) frame[i] = static_cast<float>(i % 7) - 3.0f;
    const float* x = frame.get();
    std::unique_ptr<double[]> out(new double[kNumFrameFeatures]);
    for (unsigned s = 0; s < model.GetNumEmittingStates(); ++s) {
        CHMMState& state = model.GetEmittingState(s);
        volatile double sink = state.GetEmittingLogProb(x) + state.GetDistanceSquare(x) +
                               state.GetDistanceSquare(x, x) + state.GetDimensionWeightedDistanceSquare(x) +
                               state.ComputeCorrelation(x) + state.ComputeMaxCorrelationByMixture(x) +
                               state.GetWeightedMean(0) + state.GetWeightedInvVariance(0);
        (void)sink;
        state.GetDistanceForAllDimensions(x, out.get());
        // Full covariances are a development-time input, read for the first state only.
        if (covariance && s == 0 && state.LoadCovarMatrix(rest) == 0) {
            volatile double d = state.ComputeMahalanobisDistanceSquare(x);
            (void)d;
        }
    }
    std::ostringstream plain, scrambled;
    model.WriteToFile(plain);
    model.WriteToEncodedFile(scrambled, CPhonemeDB::kDefaultEncodeKey);
}

std::string TempPath(const char* suffix) {
    static const std::string base = [] {
        std::string pattern = "/tmp/fuzz_models_XXXXXX";
        int fd = mkstemp(pattern.data());
        if (fd >= 0) close(fd);
        return pattern;
    }();
    return base + suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int mode = data[0] % 4;
    const int key = data[1];
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    if (mode < 2) {
        std::istringstream in(text);
        CHMMDef model;
        int result = mode == 0 ? model.LoadFromFile(in) : model.LoadFromEncodedFile(in, key);
        if (result == 0 && model.FitsFrame(kNumFrameFeatures)) Exercise(model, mode == 0, in);
        return 0;
    }

    // Whole databases go through a file whose name picks the form.
    const std::string path = TempPath(mode == 2 ? ".txt" : ".hmm");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    CPhonemeDB db;
    int result = db.LoadFromFile(path.c_str());
    if (result == 0) {
        std::istringstream none;
        for (unsigned i = 0; i < db.GetNumHMMs(); ++i) {
            db.LookupPhoneme(db.GetHMM(i).GetName(), 0);
            Exercise(db.GetHMM(i), false, none);
        }
        db.LookupPhoneme("a", "", "n");
        db.WriteToFile(path.c_str());
    }
    std::remove(path.c_str());
    return 0;
}
