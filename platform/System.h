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
