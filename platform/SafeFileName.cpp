/*
 * Builds the name character by character, replacing separators and control bytes with '_' and
 * copying the rest until the length limit.
 */
#include "platform/SafeFileName.h"

namespace platform {

std::string SafeFileName(std::string_view text) {
    constexpr std::size_t kMaxBytes = 255;
    if (text.empty() || text == "." || text == "..") return "_";
    std::string name;
    name.reserve(text.size() < kMaxBytes ? text.size() : kMaxBytes);
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Length of the UTF-8 character that starts here (1 for a stray byte).
        std::size_t charBytes = 1;
        if (lead >= 0xF0 && lead <= 0xF4) charBytes = 4;
        else if (lead >= 0xE0) charBytes = 3;
        else if (lead >= 0xC2 && lead < 0xE0) charBytes = 2;
        // 0xF5 and above passed the three-byte test but start no character.
        if (lead >= 0xF5) charBytes = 1;
        if (i + charBytes > text.size()) charBytes = text.size() - i;
        // A broken sequence shrinks to its first byte, so a '/' after a stray lead byte is still
        // examined and replaced on the next round.
        for (std::size_t k = 1; k < charBytes; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) charBytes = 1;
        if (name.size() + charBytes > kMaxBytes) break;
        if (charBytes == 1 && (lead < 0x20 || lead == 0x7F || lead == '/' || lead == '\\'))
            name += '_';
        else
            name.append(text.substr(i, charBytes));
        i += charBytes;
    }
    return name;
}

}  // namespace platform
