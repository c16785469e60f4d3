// Fills the request templates sent to the learning server. Values never
// change the request's shape: a value placed inside XML text is XML-escaped,
// and the whole value that replaces "#AUTO_DATA#", "#CLIENT_DATA#" or a
// session request's ClientData is percent-encoded after its own placeholders
// are filled, so the server's standard form decoder gets the XML unchanged.
// Texts are UTF-8. Pure functions, any thread.
#pragma once

#include <utility>
#include <vector>

#include "platform/CString.h"

namespace web {

using Placeholders = std::vector<std::pair<CString, CString>>;  // "#SESSION_ID#", value

// & < > " ' as entities.
CString XmlEscape(const CString& text);
// Every placeholder of the template replaced by its XML-escaped value.
CString FillXmlText(const CString& xmlTemplate, const Placeholders& values);
// A page procedure's or upload's URL template: "#AUTO_DATA#" by the percent-
// encoded auto-data XML, "#CLIENT_DATA#" by the percent-encoded client data.
CString FillRequestTemplate(const CString& urlTemplate, const CString& autoDataXml, const CString& clientDataXml);

// The session requests' names and ClientData templates.
inline constexpr const char* kRemoveSessionRecord = "APRemoveRecordInSessionTimeStamp";
inline constexpr const char* kRemoveSessionRecordData =
    "<ClientData><SessionID>#SESSION_ID#</SessionID><AccountID>#ACCOUNT_ID#</AccountID></ClientData>";
inline constexpr const char* kRenewSession = "APRenewSessionTimeStamp";
inline constexpr const char* kRenewSessionData =
    "<ClientData><SessionID>#SESSION_ID#</SessionID><AccountID>#ACCOUNT_ID#</AccountID>"
    "<TimeInterval>#TIME_INTERVAL#</TimeInterval></ClientData>";
inline constexpr const char* kChangeTeacher = "APChangeTeacherID";
inline constexpr const char* kChangeTeacherData =
    "<ClientData><SessionID>#SESSION_ID#</SessionID><TeacherID>#TEACHER_ID#</TeacherID></ClientData>";

// serviceUrl, "/" unless it ends in one, the request name, then
// "?AutoData=&ClientData=" and the filled, percent-encoded client data.
CString BuildSessionRequest(const CString& serviceUrl, const char* requestName, const char* clientDataTemplate,
                            const Placeholders& values);

}  // namespace web
