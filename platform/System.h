// Local time, the tick counter and the system's error texts.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

// A broken-down time, as the system's time API gives it.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1 to 12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// The current local time.
void GetLocalTime(SYSTEMTIME* st);

// Milliseconds since an arbitrary start (monotonic), wrapping at 2^32.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// The last error of the calling thread (errno) and its setter.
DWORD GetLastError();
void SetLastError(DWORD code);

namespace platform {

// The system's text for an error number (errno), without a line end; empty
// when the system has no text for the number.
CString SystemErrorText(DWORD code);

// The text as the system's message table holds it: the text followed by a
// carriage return and line feed. Returns false (and leaves text empty) when
// the system has no text for the number.
bool FormatSystemMessage(DWORD code, CString& text);

// A text that names the running system: the PRETTY_NAME of os-release
// (/etc/os-release, else /usr/lib/os-release) followed by " (Linux <kernel
// release>)"; only the part that could be read when the other is missing
// ("Linux <release>" without os-release). False (text empty) when neither
// can be read.
bool OperatingSystemText(CString& text);

}  // namespace platform

// The user-interface language as a language number: the primary language in
// the low 10 bits, the sublanguage above. It is read from the locale of the
// environment (the first non-empty of LC_ALL, LC_MESSAGES, LANG; "zh_TW.UTF-8"
// and the like): zh_TW 0x0404, zh_CN 0x0804, zh_HK 0x0C04, zh_SG 0x1004,
// zh_MO 0x1404, ja_JP 0x0411, ko_KR 0x0412, vi_VN 0x042A, ru_RU 0x0419; any
// other locale (or none) gives English (United States), 0x0409.
WORD GetUserDefaultUILanguage();

namespace platform {

// The language number of a locale name as GetUserDefaultUILanguage maps it.
WORD LanguageOfLocale(const char* locale);

}  // namespace platform
