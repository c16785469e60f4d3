/*
 * Answers questions about the host through libc and a few system files: the time, the last error
 * and its text, the operating system's name and the user's interface language. The last error is
 * the calling thread's errno, so a later library call may overwrite it. Text lookups report a
 * missing answer as an empty string, which the bool-returning functions turn into false. Language
 * lookup falls back to 0x0409 instead of failing.
 */
#include "platform/System.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/time.h>
#include <sys/utsname.h>

#include <fstream>
#include <string>

void GetLocalTime(SYSTEMTIME* st) {
    if (!st) return;
    timeval tv{};
    // One reading supplies both the seconds and the milliseconds, so the two cannot straddle a
    // second boundary.
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    st->wYear = static_cast<WORD>(local.tm_year + 1900);
    st->wMonth = static_cast<WORD>(local.tm_mon + 1);
    st->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    st->wDay = static_cast<WORD>(local.tm_mday);
    st->wHour = static_cast<WORD>(local.tm_hour);
    st->wMinute = static_cast<WORD>(local.tm_min);
    st->wSecond = static_cast<WORD>(local.tm_sec);
    st->wMilliseconds = static_cast<WORD>(tv.tv_usec / 1000);
}

ULONGLONG GetTickCount64() {
    using namespace std::chrono;
    return static_cast<ULONGLONG>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the low 32 bits, so the value wraps to 0 about every 49.7 days; unsigned subtraction of
// two readings still gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD GetLastError() { return static_cast<DWORD>(errno); }
void SetLastError(DWORD code) { errno = static_cast<int>(code); }

namespace platform {

CString SystemErrorText(DWORD code) {
    // Larger codes do not fit a positive int and cannot be errno values.
    if (code > 0x7FFFFFFF) return CString();
    int err = static_cast<int>(code);
    // Numbers without a name have no text of their own ("Unknown error N").
    if (err != 0 && strerrorname_np(err) == nullptr) return CString();
    char buf[256];
    // The GNU strerror_r may return a static string and leave buf unwritten, so only the returned
    // pointer is used.
    const char* text = strerror_r(err, buf, sizeof buf);
    return CString(text ? text : "");
}

bool FormatSystemMessage(DWORD code, CString& text) {
    text = SystemErrorText(code);
    if (text.IsEmpty()) return false;
    text += "\r\n";
    return true;
}

namespace {

// The value of one os-release assignment: quotes removed and backslash escapes
// resolved, as a shell reads it.
std::string OsReleaseValue(const std::string& raw) {
    std::string value;
    char quote = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < raw.size()) {
            // Takes the next character literally, so \" inside double quotes adds a quote without
            // closing them. Within single quotes, or at the very end of the text, a backslash is
            // kept as an ordinary character.
            value += raw[++i];
        } else {
            value += c;
        }
    }
    return value;
}

std::string PrettyName() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path, std::ios::binary);
        // The second path is tried only when the first cannot be opened; a file that opens without
        // the entry ends the search with an empty name.
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("PRETTY_NAME=", 0) == 0) return OsReleaseValue(line.substr(12));
        }
        return std::string();
    }
    return std::string();
}

}  // namespace

bool OperatingSystemText(CString& text) {
    std::string name = PrettyName();
    utsname u{};
    std::string release = ::uname(&u) == 0 ? u.release : "";
    std::string out;
    if (!name.empty() && !release.empty()) {
        out = name + " (Linux " + release + ")";
    } else if (!name.empty()) {
        out = name;
    } else if (!release.empty()) {
        out = "Linux " + release;
    }
    text = CString(out);
    return !out.empty();
}

}  // namespace platform

namespace platform {

WORD LanguageOfLocale(const char* locale) {
    static const struct {
        const char* name;
        WORD language;
    } kLocales[] = {
        {"zh_TW", 0x0404}, {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404},
        {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"vi_VN", 0x042A}, {"ru_RU", 0x0419},
    };
    const std::string text = locale ? locale : "";
    // Cuts off the encoding and modifier: "zh_TW.UTF-8" becomes "zh_TW". With neither present,
    // find_first_of yields npos and the whole text is kept.
    const std::string name = text.substr(0, text.find_first_of(".@"));
    for (const auto& entry : kLocales)
        if (name == entry.name) return entry.language;
    return 0x0409;
}

}  // namespace platform

WORD GetUserDefaultUILanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // An empty variable counts as unset. The first non-empty one decides, even if its locale
        // is not in the table: LC_ALL=C gives 0x0409 whatever LANG holds.
        if (value && *value) return platform::LanguageOfLocale(value);
    }
    return 0x0409;
}
