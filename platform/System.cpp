#include "platform/System.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <sys/time.h>

void GetLocalTime(SYSTEMTIME* st) {
    if (!st) return;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    tm local{};
    localtime_r(&now, &local);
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

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD GetLastError() { return static_cast<DWORD>(errno); }
void SetLastError(DWORD code) { errno = static_cast<int>(code); }

namespace platform {

CString SystemErrorText(DWORD code) {
    if (code > 0x7FFFFFFF) return CString();
    int err = static_cast<int>(code);
    // Numbers without a name have no text of their own ("Unknown error N").
    if (err != 0 && strerrorname_np(err) == nullptr) return CString();
    char buf[256];
    const char* text = strerror_r(err, buf, sizeof buf);
    return CString(text ? text : "");
}

bool FormatSystemMessage(DWORD code, CString& text) {
    text = SystemErrorText(code);
    if (text.IsEmpty()) return false;
    text += "\r\n";
    return true;
}

}  // namespace platform
