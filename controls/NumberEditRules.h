// The rules of the number edit control (CVCNumberEdit), kept apart from the
// window so that they can be tested without one: which keys it takes, and what
// a change of its text leads to.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/Types.h"

class NumberEditRules {
public:
    // The texts longer than this are read by their first 15 characters.
    static constexpr size_t kMaxTextChars = 15;
    static constexpr int kBackspace = 8;

    // 0 (nothing stored) when max < min, else 1.
    INT SetMaxMinRange(INT max, INT min, INT minLength);
    INT Max() const { return m_nMax; }
    INT Min() const { return m_nMin; }
    INT MinLength() const { return m_nMinLength; }

    // Digits and Backspace are taken; any other key is refused.
    static bool Accepts(int key) { return (key >= '0' && key <= '9') || key == kBackspace; }

    // The number a text holds, as the C library reads a decimal number
    // (leading blanks and a sign, then digits), saturated to the 64-bit range
    // so that no text overflows; 0 without digits.
    static std::int64_t Value(std::string_view text);

    enum class Change {
        None,               // leave the text
        ReplaceQuietly,     // an empty text after Backspace: the minimum
        ReplaceAndWarn,     // a number outside the range: the message, then the minimum
    };
    // What a change of the text leads to; afterBackspace: the last accepted key was Backspace.
    Change OnChange(std::string_view text, bool afterBackspace) const;

private:
    INT m_nMax = std::numeric_limits<INT>::max();
    INT m_nMin = 0;
    INT m_nMinLength = 1;
};
