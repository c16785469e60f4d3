// The bridge's conversions between UTF-8 and 16-bit characters.
#include <cstdint>

#include "app/movie/FlashHandler.h"

// The lead byte gives the length and the top bits, and each further byte adds six more. E2 82 AC
// starts with 2, becomes 0x82 and ends as 0x20AC, one 16-bit unit.
void CFlashHandler::UTF8Decode2BytesUnicode(const std::string& input, std::u16string& output) {
    output.clear();
    const std::size_t size = input.size();
    for (std::size_t i = 0; i < size;) {
        const auto lead = static_cast<unsigned char>(input[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            length = 4;
            code = lead & 0x07u;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            length = 2;
            code = lead & 0x1Fu;
        } else {
            ++i;  // starts no sequence
            continue;
        }
        if (i + length > size) break;  // cut off by the end
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(input[i + k]) & 0x3Fu);
        i += length;
        // Codes above 0xFFFF need two units. For 0x1F600 the rest is 0xF600: its upper bits 0x3D
        // give D83D, its low ten bits 0x200 give DE00. Codes beyond 0x10FFFF, which four bytes can
        // spell, add nothing.
        if (code > 0xFFFF && code <= 0x10FFFF) {
            code -= 0x10000;
            output += static_cast<char16_t>(0xD800 + (code >> 10));
            output += static_cast<char16_t>(0xDC00 + (code & 0x3FFu));
        } else if (code <= 0xFFFF) {
            output += static_cast<char16_t>(code);
        }
    }
}

void CFlashHandler::UTF8Encode2BytesUnicode(const std::u16string& input, std::string& output) {
    output.clear();
    for (std::size_t i = 0; i < input.size(); ++i) {
        std::uint32_t code = input[i];
        // The size test must come before input[i + 1] is read. A surrogate without its partner
        // goes on to the three-byte branch, and the decoder above turns those bytes back into the
        // same unit.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < input.size() && input[i + 1] >= 0xDC00 &&
            input[i + 1] < 0xE000) {
            // The reverse of the split in the decoder: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (input[i + 1] - 0xDC00u);
            // The second unit is used up here, so the loop must step over it.
            ++i;
            output += static_cast<char>(0xF0 | (code >> 18));
            output += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            output += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            output += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x80) {
            output += static_cast<char>(code);
        } else if (code < 0x800) {
            output += static_cast<char>(0xC0 | (code >> 6));
            output += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            output += static_cast<char>(0xE0 | (code >> 12));
            output += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            output += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
}
