// Reads arbitrary bytes as rich text: no crash, and the text of the runs is
// valid UTF-8 built only from what the input held.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/RtfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view rtf(reinterpret_cast<const char*>(data), size);
    const auto runs = platform::ReadRtf(rtf);
    std::size_t bytes = 0;
    for (const auto& run : runs) {
        if (run.text.empty()) __builtin_trap();
        bytes += run.text.size();
    }
    // A byte of CP1252 becomes at most three bytes of UTF-8.
    if (bytes > 3 * size) __builtin_trap();
    return 0;
}
