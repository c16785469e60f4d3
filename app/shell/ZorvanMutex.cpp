/*
 * Turns a user name into a lock name that is fit to be a file name, and takes the lock under it.
 * The name goes from UTF-8 to 16-bit units, back to bytes one unit at a time, then through an
 * escape that lets plain characters pass. The two creating calls differ in where the user name
 * comes from. The held state lives in m_lock, so releasing needs no name.
 */
#include "app/shell/ZorvanMutex.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "audio/ErrorReport.h"
#include "platform/System.h"

namespace {

const char kLockPrefix[] = "VessaPreventSecondInstance-";

bool isPlainNameByte(BYTE c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

void UTF8Encode2BytesUnicode(const std::vector<WORD>& input, std::vector<BYTE>& output) {
    for (WORD unit : input) {
        if (unit < 0x80) {
            output.push_back(static_cast<BYTE>(unit));
        } else if (unit < 0x800) {
            output.push_back(static_cast<BYTE>(0xC0 | (unit >> 6)));
            output.push_back(static_cast<BYTE>(0x80 | (unit & 0x3F)));
        } else {
            output.push_back(static_cast<BYTE>(0xE0 | (unit >> 12)));
            output.push_back(static_cast<BYTE>(0x80 | ((unit >> 6) & 0x3F)));
            output.push_back(static_cast<BYTE>(0x80 | (unit & 0x3F)));
        }
    }
}

std::vector<WORD> Utf8ToUtf16Units(const CString& utf8) {
    const std::string& s = utf8.str();
    std::vector<WORD> units;
    for (size_t i = 0; i < s.size();) {
        const BYTE lead = static_cast<BYTE>(s[i]);
        // The value 9 marks a byte that cannot start a sequence, such as a continuation byte.
        const size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                             : (lead & 0xF8) == 0xF0                ? 3
                                                                    : 9;
        // The last byte of the sequence sits at i + extra and must lie inside the text, or the
        // loop below would read past its end.
        bool valid = extra != 9 && i + extra < s.size();
        std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (size_t k = 1; valid && k <= extra; ++k) {
            const BYTE next = static_cast<BYTE>(s[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // One byte is consumed, not the whole sequence, so decoding starts afresh at the next
        // byte.
        if (!valid || code > 0x10FFFF) {
            units.push_back(lead);
            ++i;
            continue;
        }
        // U+1F600 becomes 0xF600 after the subtraction, giving the pair D83D DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<WORD>(0xD800 | (code >> 10)));
            units.push_back(static_cast<WORD>(0xDC00 | (code & 0x3FF)));
        } else {
            units.push_back(static_cast<WORD>(code));
        }
        i += extra + 1;
    }
    return units;
}

CString SingleInstanceLockName(const CString& userName) {
    std::vector<BYTE> bytes;
    UTF8Encode2BytesUnicode(Utf8ToUtf16Units(userName), bytes);
    CString name(kLockPrefix);
    // An e with an acute accent arrives as the unit 00E9, is encoded as C3 A9 and ends up as
    // "%C3%A9".
    for (BYTE c : bytes) {
        if (isPlainNameByte(c))
            name += static_cast<char>(c);
        else
            name.AppendFormat("%%%02X", c);
    }
    return name;
}

CString CurrentUserName() {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // A user without an entry gives 0 with found left null, so both are tested. The name points
    // into buffer and is copied before the return.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return CString(found->pw_name);
    const char* user = std::getenv("USER");
    return CString(user ? user : "");
}

int CZorvanMutex::CreateSingleMutex() { return CreateSingleMutex(CurrentUserName()); }

int CZorvanMutex::CreateSingleMutex(const CString& userName) {
    const int result = m_lock.Acquire(SingleInstanceLockName(userName));
    if (result < 0) {
        // errno is taken before the first log call, which could overwrite it.
        const DWORD error = static_cast<DWORD>(errno);
        CErrorReport::LogFunctionOperation(CErrorReport::LOG_ERROR, "int CZorvanMutex::CreateSingleMutex()",
                                           "Error raised when opening mutex handle.");
        CErrorReport::LogSystemErrorText(error);
        return kCannotCreate;
    }
    return result;
}

int CZorvanMutex::ReleaseSingleMutex() {
    m_lock.Release();
    return 1;
}
