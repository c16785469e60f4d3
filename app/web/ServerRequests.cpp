/*
 * Turns profile values and scores into request texts and sends them through a web manager. The
 * three session builders pair placeholders with profile values and leave escaping, encoding and
 * URL assembly to BuildSessionRequest. The client-data builders return plain XML, which
 * ProcedureRequest percent-encodes into an action's URL template. SendAtMostTwice takes any
 * finished request.
 */
#include "app/web/ServerRequests.h"

#include "app/web/RequestFiller.h"
#include "app/web/WebLog.h"

namespace web {

namespace {

CString Decimal(int value) {
    CString text;
    text.Format("%d", value);
    return text;
}

}  // namespace

CString RenewSessionRequest(const CSystemProfile& system, const CStudentProfile& student) {
    return BuildSessionRequest(system.GetWebServiceURL(), kRenewSession, kRenewSessionData,
                               {{"#SESSION_ID#", system.GetSessionID()},
                                {"#ACCOUNT_ID#", student.GetStudentAccountID()},
                                {"#TIME_INTERVAL#", Decimal(system.GetSessionControlTimeInterval())}});
}

CString RemoveSessionRecordRequest(const CSystemProfile& system, const CStudentProfile& student) {
    return BuildSessionRequest(system.GetWebServiceURL(), kRemoveSessionRecord, kRemoveSessionRecordData,
                               {{"#SESSION_ID#", system.GetSessionID()},
                                {"#ACCOUNT_ID#", student.GetStudentAccountID()}});
}

CString ChangeTeacherRequest(const CSystemProfile& system, const CTeacherProfile& teacher) {
    return BuildSessionRequest(system.GetWebServiceURL(), kChangeTeacher, kChangeTeacherData,
                               {{"#SESSION_ID#", system.GetSessionID()},
                                {"#TEACHER_ID#", teacher.GetCurrentSelectedTeacherID()}});
}

// Results other than 16 that are neither negative nor 32 are retried without a log line. For
// example, -5 and then 16 logs once, pauses once and returns 16; 32 and then -5 logs twice, pauses
// twice (2000 ms in all) and returns -5.
int SendAtMostTwice(CWebManager& manager, const CString& request, const char* operation) {
    constexpr int kAttempts = 2;
    int result = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        result = manager.SendHTTPRequest(request);
        if (result == 16) break;
        if (result < 0) WebLog(1, "SendHTTPRequest fails in [%s] with error code[%d].", operation, result);
        if (result == 32)
            WebLog(1, "SendHTTPRequest fails in [%s] with error code[%d]. Server message [%s]", operation, result,
                   manager.GetHTTPRequestMessage().GetString());
        manager.Sleep(kSecondAttemptPauseMs);
    }
    return result;
}

CString KeloSettingsClientData(const CString& ornuVer, const CString& resolution, const CString& cultureName,
                               const CString& contentProvider) {
    return FillXmlText("<ClientData><Version>#VERSION#</Version><Resolution>#RESOLUTION#</Resolution>"
                       "<CultureName>#CULTURE_NAME#</CultureName>"
                       "<ContentProvider>#CONTENT_PROVIDER#</ContentProvider></ClientData>",
                       {{"#VERSION#", CString(kProgramVersion) + "-" + ornuVer},
                        {"#RESOLUTION#", resolution},
                        {"#CULTURE_NAME#", cultureName},
                        {"#CONTENT_PROVIDER#", contentProvider}});
}

CString TestScoreClientData(int engineVersion, const TestScores* scores) {
    // A null pointer becomes a value-initialized TestScores, so the code below needs no second
    // path for missing scores.
    const TestScores shown = scores ? *scores : TestScores{};
    // The version is a number: it goes in between quotes as the attribute's value.
    CString xml = FillXmlText(
        "<ClientData><Score engine_version=#ENGINE_VERSION#><Total>#TOTAL#</Total>"
        "<Pronunciation>#PRONUNCIATION#</Pronunciation><Timing>#TIMING#</Timing><Pitch>#PITCH#</Pitch>"
        "<Intensity>#INTENSITY#</Intensity></Score></ClientData>",
        {{"#TOTAL#", Decimal(shown.total)},
         {"#PRONUNCIATION#", Decimal(shown.pronunciation)},
         {"#TIMING#", Decimal(shown.timing)},
         {"#PITCH#", Decimal(shown.pitch)},
         {"#INTENSITY#", Decimal(shown.intensity)}});
    // "#ENGINE_VERSION#" is not in the list above, so FillXmlText copied it through unchanged.
    // Filling it there would have escaped the quotes to &quot; and broken the attribute. Version 3
    // gives engine_version="3".
    xml.Replace("#ENGINE_VERSION#", "\"" + Decimal(engineVersion) + "\"");
    return xml;
}

// The argument is markup itself, so it is not escaped: that would turn its tags into text. It must
// be well-formed as the content of an element.
CString StatisticsClientData(const CString& statisticsXml) { return "<ClientData>" + statisticsXml + "</ClientData>"; }

// clientDataXml must not be percent-encoded yet, because the filler encodes it; a second encoding
// would turn "%3C" into "%253C".
CString ProcedureRequest(const CWebAction& action, const CString& clientDataXml) {
    return FillRequestTemplate(action.GetWebServiceURL(), action.GetActionAutoData(), clientDataXml);
}

}  // namespace web
