// The web client's log lines: the process log (CErrorReport) with the current
// session id, a ticket of the learner's session, shown as "***" wherever it
// stands in a line, also as it is written into requests (XML-escaped,
// percent-encoded, or both). Any thread.
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

namespace web {

// The session id that log lines hide from now on (empty: none).
void SetLoggedSessionId(const CString& sessionId);
// The text with every occurrence of the session id, in any of its forms, replaced by "***".
CString MaskSessionId(const CString& text);
void WebLog(WORD level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace web
