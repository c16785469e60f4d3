/*
 * Takes URLs apart and builds server names and encoded values. SplitUrl works from left to right:
 * the scheme, the authority up to the first slash, question mark or hash, then the rest as the
 * object. It fills the parts only after every check has passed. HostWithPort relies on the
 * lower-cased scheme that SplitUrl stores, since the default port lookup they share is
 * case-sensitive.
 */
#include "platform/Url.h"

#include <cstring>
#include <string>
#include <string_view>

namespace platform {

namespace {

bool isSchemeChar(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

WORD defaultPort(const std::string& scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    if (scheme == "ftp") return 21;
    return 0;
}

}  // namespace

bool SplitUrl(const char* url, UrlParts& parts) {
    parts = UrlParts{};
    if (!url) return false;
    // Scanning one byte past the limit tells a URL of exactly kMaxUrlBytes from a longer one
    // without running on to a distant terminator.
    const size_t length = ::strnlen(url, kMaxUrlBytes + 1);
    if (length > static_cast<size_t>(kMaxUrlBytes)) return false;
    const std::string_view text(url, length);

    const size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!isSchemeChar(c, i == 0)) return false;
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }

    const size_t authorityStart = colon + 3;
    size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos) authorityEnd = text.size();
    std::string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);
    // The last @ ends the user part, so a password may contain one: u:p@q@host leaves host.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    WORD port = defaultPort(scheme);
    const size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos) {
        host = authority.substr(0, portColon);
        const std::string_view digits = authority.substr(portColon + 1);
        // At most five digits keep value at 99999 or less, so it cannot overflow before the range
        // check.
        if (digits.empty() || digits.size() > 5) return false;
        unsigned value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return false;
        port = static_cast<WORD>(value);
    }
    if (host.empty()) return false;
    // Compared as unsigned, because bytes from 0x80 up can be negative as char and would then
    // count as blanks.
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\\') return false;

    std::string object(text.substr(authorityEnd));
    // A query directly after the host still gets a path: ?a=1 becomes /?a=1.
    if (object.empty() || object[0] != '/') object.insert(object.begin(), '/');

    parts.scheme = CString(std::move(scheme));
    parts.host = CString(host);
    parts.port = port;
    parts.object = CString(std::move(object));
    return true;
}

CString HostWithPort(const UrlParts& parts) {
    CString name = parts.host;
    if (parts.port != 0 && parts.port != defaultPort(parts.scheme.str()))
        name.AppendFormat(":%u", static_cast<unsigned>(parts.port));
    return name;
}

CString PercentEncode(const CString& value) {
    CString out;
    for (char c : value.str()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        // Without the unsigned cast, byte 0xE9 could be sign-extended and come out as %FFFFFFE9
        // instead of %E9.
        if (plain)
            out += c;
        else
            out.AppendFormat("%%%02X", static_cast<unsigned char>(c));
    }
    return out;
}

}  // namespace platform
