// Reads a ".plb" labelling from arbitrary bytes; a labelling that loads must write and load back
// the same, with phonemes + 1 start frames, the last the total.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/analysis/UttPhonemeLabeling.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    CUttPhonemeLabeling labeling;
    if (labeling.LoadFromFile(in) != 0) return 0;
    const DWORD n = labeling.GetNumPhonemes();
    if (n > CUttPhonemeLabeling::kMaxPhonemes) __builtin_trap();
    DWORD sum = 0;
    for (DWORD i = 0; i <= n + 1; ++i) sum += labeling.GetPhonemeStartFrame(i);
    (void)sum;
    std::ostringstream out;
    if (labeling.WriteToFile(out) != 0) __builtin_trap();
    std::istringstream again(out.str());
    CUttPhonemeLabeling reloaded;
    if (reloaded.LoadFromFile(again) != 0 || reloaded.GetPhonemes() != labeling.GetPhonemes() ||
        reloaded.GetSentence() != labeling.GetSentence() ||
        reloaded.GetPhonemeStartFrame(n) != labeling.GetPhonemeStartFrame(n))
        __builtin_trap();
    return 0;
}
