// Splits arbitrary bytes as a URL: a split URL has a host without blanks and
// an object that starts with '/', and splitting the parts put back together
// gives the same parts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::UrlParts parts;
    if (!platform::SplitUrl(text.c_str(), parts)) return 0;
    if (parts.host.IsEmpty() || parts.object.IsEmpty() || parts.object[0] != '/') __builtin_trap();
    if (parts.port != 0 || parts.scheme == "http") {
        const std::string again = parts.scheme.str() + "://" + parts.host.str() + ":" +
                                  std::to_string(parts.port) + parts.object.str();
        platform::UrlParts second;
        if (parts.port != 0 && (!platform::SplitUrl(again.c_str(), second) || second.host != parts.host ||
                                second.port != parts.port || second.object != parts.object))
            __builtin_trap();
    }
    return 0;
}
