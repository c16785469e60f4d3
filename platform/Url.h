// Splitting a URL into its parts, as the framework's URL parser does:
// "scheme://[user[:password]@]host[:port][/object]" where the object is the
// path with its query and fragment, "/" when the URL has none.
//
// The scheme is lower-cased; the host keeps its case. A missing port gives the
// scheme's default (http 80, https 443, ftp 21, others 0). Any text may be
// given: the call never reads past the terminator and bounds what it keeps.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

namespace platform {

struct UrlParts {
    CString scheme;  // "http"
    CString host;    // "lessons.example.org"
    WORD port = 0;   // 80
    CString object;  // "/VessaWeb/Default_%s.aspx?"
};

// Longest URL that SplitUrl accepts, in bytes.
inline constexpr int kMaxUrlBytes = 8192;

// True with the parts filled when url has a scheme, "://", and a non-empty
// host without blanks; a port must be 1 to 65535 decimal digits' worth.
// False (parts emptied) otherwise, or when url is longer than kMaxUrlBytes.
bool SplitUrl(const char* url, UrlParts& parts);

// The host and, when it is not the scheme's default (http 80, https 443, ftp
// 21), ":" and the port: "lessons.example.org", "127.0.0.1:41495". This is
// how the program names a server wherever an address is built from the name.
CString HostWithPort(const UrlParts& parts);

// Text with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX (upper-case
// hex): safe as one query or form value for any standard decoder.
CString PercentEncode(const CString& value);

}  // namespace platform
