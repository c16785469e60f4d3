/*
 * Judges an edited text by cutting it to a fixed length, reading it as a number and comparing that
 * with the stored range.
 */
#include "controls/NumberEditRules.h"

INT NumberEditRules::SetMaxMinRange(INT max, INT min, INT minLength) {
    if (max < min) return 0;
    m_nMax = max;
    m_nMin = min;
    m_nMinLength = minLength;
    return 1;
}

std::int64_t NumberEditRules::Value(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Digits are appended only up to 922337203685477571, so value * 10 + 9 cannot overflow. Above
    // that the maximum is taken, which also exceeds kLimit and so stays for all further digits.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10 - 9;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > kLimit ? std::numeric_limits<std::int64_t>::max() : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

NumberEditRules::Change NumberEditRules::OnChange(std::string_view text, bool afterBackspace) const {
    text = text.substr(0, kMaxTextChars);
    if (static_cast<std::int64_t>(text.size()) < m_nMinLength) return Change::None;
    // Reached only with a minimum length of 0 or less; otherwise an empty text has already
    // returned None.
    if (text.empty() && afterBackspace) return Change::ReplaceQuietly;
    const std::int64_t value = Value(text);
    return value < m_nMin || value > m_nMax ? Change::ReplaceAndWarn : Change::None;
}
