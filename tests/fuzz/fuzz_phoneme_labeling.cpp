// Reads a phoneme labelling from arbitrary bytes; a labelling that loads must
// save and load back the same, and its lookups and relabelling must hold.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/PhonemeSet/PhonemeLabeling.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    CPhonemeLabeling labeling;
    if (labeling.Load(in) != 0) return 0;
    std::ostringstream saved;
    labeling.Save(saved);
    std::istringstream again(saved.str() + " ");
    CPhonemeLabeling reloaded;
    if (reloaded.Load(again) != 0 || reloaded.GetPhonemes() != labeling.GetPhonemes()) __builtin_trap();
    const DWORD n = labeling.GetNumPhonemes();
    for (DWORD frame : {0u, 1u, 17u, 1000u, 0xFFFFFFFEu}) {
        DWORD phoneme = labeling.FrameIndexToPhonemeIndex(frame);
        if (n > 0 && phoneme >= n) __builtin_trap();
    }
    DWORD first = 0, end = 0;
    for (DWORD i = 0; i <= n; ++i)
        if (labeling.GetWordContainingPhonemeIndex(i, first, end) && !(first <= i && i < end))
            __builtin_trap();
    const DWORD a = size > 0 ? data[0] : 0, b = size > 1 ? data[size - 1] : 0;
    labeling.UpdateLabeling('x', a < b ? a : b, a < b ? b : a);
    return 0;
}
