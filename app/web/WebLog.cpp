#include "app/web/WebLog.h"

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <vector>

#include "app/web/RequestFiller.h"
#include "audio/ErrorReport.h"
#include "platform/Url.h"

namespace web {
namespace {

std::mutex& SessionMutex() {
    static std::mutex mutex;
    return mutex;
}

// The session id as it stands in lines: as given, XML-escaped (inside request
// XML), and both percent-encoded (inside a request's URL), longest first so a
// form that holds a shorter one is hidden whole.
std::vector<CString>& SessionIdForms() {
    static std::vector<CString> forms;
    return forms;
}

}  // namespace

void SetLoggedSessionId(const CString& sessionId) {
    std::vector<CString> forms;
    if (!sessionId.IsEmpty()) {
        const CString xml = XmlEscape(sessionId);
        for (const CString& form : {sessionId, xml, platform::PercentEncode(sessionId), platform::PercentEncode(xml)})
            if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
        std::stable_sort(forms.begin(), forms.end(),
                         [](const CString& a, const CString& b) { return a.GetLength() > b.GetLength(); });
    }
    std::lock_guard<std::mutex> lock(SessionMutex());
    SessionIdForms() = std::move(forms);
}

CString MaskSessionId(const CString& text) {
    CString masked = text;
    std::lock_guard<std::mutex> lock(SessionMutex());
    for (const CString& form : SessionIdForms()) masked.Replace(form, "***");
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
