// Reads an analysed utterance's ".utt" text from arbitrary bytes; an utterance that loads must
// save and load back the same, and every frame it holds must be readable.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/analysis/Utterance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    CUtterance utt;
    if (utt.LoadFromFile(in) != 0) return 0;
    const DWORD frames = utt.GetNumFrames();
    if (frames > CUtterance::kMaxFramesInFile) __builtin_trap();
    if (utt.GetFirstFrame() != CUtterance::kNoFrame && utt.GetFirstFrame() >= frames) __builtin_trap();
    if (utt.GetLastFrame() != CUtterance::kNoFrame && utt.GetLastFrame() >= frames) __builtin_trap();
    double sum = 0.0;
    for (DWORD i = 0; i < frames; ++i) {
        const CWaveFrame& frame = utt.GetWaveFrame(i);
        for (DWORD k = 0; k < frame.GetNumOfFeatures(); ++k) sum += frame.GetFeature(k);
    }
    (void)sum;
    std::ostringstream saved;
    if (utt.SaveToFile(saved) != 0) __builtin_trap();
    std::istringstream again(saved.str());
    CUtterance reloaded;
    if (reloaded.LoadFromFile(again) != 0 || reloaded.GetNumFrames() != frames ||
        reloaded.GetTeacherID() != utt.GetTeacherID() || reloaded.GetSentence() != utt.GetSentence() ||
        reloaded.GetPhonemes() != utt.GetPhonemes())
        __builtin_trap();
    return 0;
}
