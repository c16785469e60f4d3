#include "app/web/WebLog.h"

#include <cstdarg>
#include <mutex>

#include "audio/ErrorReport.h"

namespace web {
namespace {

std::mutex& SessionMutex() {
    static std::mutex mutex;
    return mutex;
}

CString& SessionId() {
    static CString id;
    return id;
}

}  // namespace

void SetLoggedSessionId(const CString& sessionId) {
    std::lock_guard<std::mutex> lock(SessionMutex());
    SessionId() = sessionId;
}

CString MaskSessionId(const CString& text) {
    CString masked = text;
    std::lock_guard<std::mutex> lock(SessionMutex());
    if (!SessionId().IsEmpty()) masked.Replace(SessionId(), "***");
    return masked;
}

void WebLog(WORD level, const char* format, ...) {
    if (!CErrorReport::LogFileIsOpen()) return;
    va_list args;
    va_start(args, format);
    CString text;
    text.FormatV(format, args);
    va_end(args);
    CErrorReport::LogInformation(level, "%s", MaskSessionId(text).GetString());
}

}  // namespace web
