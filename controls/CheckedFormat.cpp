/*
 * Reduces a text to the list of its printf conversions and formats it only when that list matches
 * the caller's.
 */
#include "controls/CheckedFormat.h"

#include <cstdarg>
#include <cstring>

CString FormatConversions(const char* format) {
    CString found;
    for (const char* p = format ? format : ""; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        // A % at the very end also lands here, while "%5.2f" passes and is listed as "%f".
        if (!*p || !std::strchr("diuxXcseEfgG", *p)) return CString("?");
        if (!found.IsEmpty()) found += ' ';
        found += '%';
        found += *p;
    }
    return found;
}

CString FormatResourceText(const char* text, const char* expected, ...) {
    if (!text) return CString();
    // A null expected counts as no conversions.
    if (FormatConversions(text) != (expected ? expected : "")) return CString(text);
    va_list args;
    va_start(args, expected);
    CString out;
    out.FormatV(text, args);
    va_end(args);
    return out;
}
