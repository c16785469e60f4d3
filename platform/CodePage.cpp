/*
 * Converts text between UTF-8 and other encodings with iconv, and maps Chinese characters with
 * OpenCC. The iconv functions each open a converter for the one call, pick a skip function that
 * fits the input's encoding and hand both to Convert, which keeps going past bad input. The OpenCC
 * converters are instead shared between calls, so a mutex in each guards its use. A converter that
 * cannot be opened shows as an empty result or false, not as an exception.
 */
#include "platform/CodePage.h"

#include <iconv.h>
#include <opencc/opencc.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

namespace platform {

namespace {

const char* IconvName(UINT codePage) {
    switch (codePage) {
        case CP_SHIFT_JIS:
            return "CP932";
        case CP_GBK:
            return "CP936";
        case CP_BIG5:
            return "CP950";
        case CP_WINDOWS_1252:
            return "CP1252";
        case CP_UTF_8:
            return "UTF-8";
        default:
            return nullptr;
    }
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as -1, not null; turning that into null lets callers test the
    // handle and keeps iconv_close off an invalid descriptor.
    return IconvHandle(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd);
}

// Bytes to step over at a UTF-8 sequence that cannot be converted: its lead byte and
// the continuation bytes that follow it, at most as many as the lead byte announces.
size_t Utf8Skip(const char* in, size_t left) {
    auto b = static_cast<unsigned char>(in[0]);
    // For E4 B8 41 the lead byte announces 3, but 41 is no continuation byte, so the skip is 2 and
    // the letter A survives.
    size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    size_t n = 1;
    while (n < length && n < left && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80) ++n;
    return n;
}

size_t SingleByteSkip(const char*, size_t) { return 1; }

// Bytes to step over at a double-byte code-page character that cannot be converted: a
// lead byte and its trail byte together.
size_t DoubleByteSkip(const char* in, size_t left) {
    auto lead = static_cast<unsigned char>(in[0]);
    auto trail = left >= 2 ? static_cast<unsigned char>(in[1]) : 0;
    // A trail byte outside the accepted range is left for the next round: 81 0A steps over 1 byte,
    // so the line feed is kept, while 81 41 steps over 2.
    return lead >= 0x81 && trail >= 0x40 && trail != 0x7F ? 2 : 1;
}

// Runs iconv over the whole input; at every input it cannot convert, skip(in, left)
// says how many bytes to step over and replacement is written instead.
CString Convert(iconv_t cd, std::string_view input, std::string_view replacement,
                size_t (*skip)(const char*, size_t)) {
    std::string out;
    char buffer[1024];
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        // E2BIG only means that the 1024-byte buffer is full; iconv has already moved in and
        // inLeft, so the next round resumes there. On success inLeft is 0 and the loop ends.
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ: an invalid or unconvertible sequence; EINVAL: a sequence cut short at the end.
        size_t n = errno == EINVAL ? inLeft : std::min(inLeft, skip(in, inLeft));
        // n is at least 1 here, so the loop makes progress on bad input; a sequence cut short at
        // the end is dropped whole for a single replacement.
        out.append(replacement);
        in += n;
        inLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
    return CString(std::move(out));
}

// OpenCC converters, loaded once and kept for the life of the process.
class CChineseMapper {
public:
    explicit CChineseMapper(const char* config) : m_handle(opencc_open(config)) {}
    ~CChineseMapper() {
        if (Loaded()) opencc_close(m_handle);
    }
    CChineseMapper(const CChineseMapper&) = delete;
    CChineseMapper& operator=(const CChineseMapper&) = delete;

    bool Map(std::string_view text, CString& mapped) {
        if (!Loaded()) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        char* result = opencc_convert_utf8(m_handle, text.data(), text.size());
        if (!result) return false;
        mapped = CString(result);
        opencc_convert_utf8_free(result);
        return true;
    }

private:
    // opencc_open reports failure as -1; null is refused as well.
    bool Loaded() const { return m_handle != reinterpret_cast<opencc_t>(-1) && m_handle != nullptr; }

    opencc_t m_handle;
    std::mutex m_mutex;
};

}  // namespace

CString CodePageToUtf8(UINT codePage, std::string_view text) {
    const char* name = IconvName(codePage);
    IconvHandle cd = name ? OpenIconv("UTF-8", name) : nullptr;
    if (!cd) return CString();
    auto skip = codePage == CP_UTF_8          ? Utf8Skip
                : codePage == CP_WINDOWS_1252 ? SingleByteSkip
                                              : DoubleByteSkip;
    return Convert(static_cast<iconv_t>(cd.get()), text, kReplacement, skip);
}

bool CharsetToUtf8(std::string_view charset, std::string_view text, CString& utf8) {
    utf8 = CString();
    std::string name(charset);
    IconvHandle cd = name.empty() ? nullptr : OpenIconv("UTF-8", name.c_str());
    if (!cd) return false;
    std::string lower;
    for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The lower-cased name only picks the skip; iconv got the name as written. "Shift_JIS" matches
    // by "jis" and steps by pairs, while "windows-1252" matches nothing here and steps by single
    // bytes.
    const bool doubleByte = lower.find("big5") != std::string::npos || lower.starts_with("gb") ||
                            lower.find("jis") != std::string::npos || lower.starts_with("euc") ||
                            lower.starts_with("ks_c") || lower.starts_with("cp9") || lower.starts_with("windows-9");
    auto skip = lower == "utf-8" || lower == "utf8" ? Utf8Skip : doubleByte ? DoubleByteSkip : SingleByteSkip;
    utf8 = Convert(static_cast<iconv_t>(cd.get()), text, kReplacement, skip);
    return true;
}

CString Utf8ToCodePage(UINT codePage, std::string_view utf8, char defaultChar) {
    const char* name = IconvName(codePage);
    IconvHandle cd = name ? OpenIconv(name, "UTF-8") : nullptr;
    if (!cd) return CString();
    // The skip follows the input, which is UTF-8, so a three-byte character the code page lacks
    // becomes one defaultChar, not three.
    return Convert(static_cast<iconv_t>(cd.get()), utf8, std::string_view(&defaultChar, 1), Utf8Skip);
}

size_t WholeCharacterPrefix(UINT codePage, std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    auto isLead = [codePage](unsigned char b) {
        switch (codePage) {
            case CP_SHIFT_JIS:
                return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            case CP_GBK:
            case CP_BIG5:
                return b >= 0x81 && b <= 0xFE;
            default:
                return false;
        }
    };
    size_t end = 0;
    while (end < maxBytes) {
        auto b = static_cast<unsigned char>(text[end]);
        size_t n = codePage == CP_UTF_8 ? Utf8Skip(text.data() + end, text.size() - end) : isLead(b) ? 2 : 1;
        // With Big5 text of five bytes, one letter and two pairs, and maxBytes 4, end goes to 1,
        // then 3, and stops, since 3 + 2 passes 4; the result is 3.
        if (end + n > maxBytes) break;
        end += n;
    }
    return end;
}

bool MapChineseCharacters(std::string_view utf8, ChineseScript to, CString& mapped) {
    // Both converters load on the first call, whichever direction it asks for, and a failed load
    // is not tried again.
    static CChineseMapper toSimplified("t2s.json");
    static CChineseMapper toTraditional("s2tw.json");
    CChineseMapper& mapper = to == ChineseScript::Simplified ? toSimplified : toTraditional;
    if (mapper.Map(utf8, mapped)) return true;
    mapped = CString(utf8);
    return false;
}

}  // namespace platform
