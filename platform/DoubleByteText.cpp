/*
 * Scans double-byte text from its start, one whole character at a time, because a byte's role
 * depends on those before it.
 */
#include "platform/DoubleByteText.h"

namespace platform {

bool EndsInLoneLeadByte(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        size_t n = CharBytes(text, i);
        // A final A4 alone gives true; the pair A4 A4 gives false.
        if (i + n == text.size()) return n == 1 && IsLeadByte(text[i]);
        i += n;
    }
    return false;
}

void UpperCaseSingleByteLetters(std::string& text) {
    for (size_t i = 0; i < text.size(); i += CharBytes(text, i))
        if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

std::string UpperCasedSingleByteLetters(std::string_view text) {
    std::string upper(text);
    UpperCaseSingleByteLetters(upper);
    return upper;
}

}  // namespace platform
