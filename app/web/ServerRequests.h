// The requests that the main dialog sends to the learning server through the
// web manager: the three session requests built from the profiles, the client
// data of the page procedures, and the sender that tries a request at most
// twice. Texts are UTF-8; the builders are pure (any thread); the sender runs
// on the thread that may send GETs (the UI thread).
#pragma once

#include "app/web/Profiles.h"
#include "app/web/WebManager.h"
#include "platform/CString.h"

namespace web {

// The program's version as the server knows it.
inline constexpr const char* kProgramVersion = "7.0.7018";
// The pause after a failed attempt of SendAtMostTwice (also after the second).
inline constexpr int kSecondAttemptPauseMs = 1000;

// Session requests to the system profile's web-service URL (a "/" inserted
// unless it ends in one): keep the session alive (timer), remove its record
// (shutdown), report the teacher the learner chose.
CString RenewSessionRequest(const CSystemProfile& system, const CStudentProfile& student);
CString RemoveSessionRecordRequest(const CSystemProfile& system, const CStudentProfile& student);
CString ChangeTeacherRequest(const CSystemProfile& system, const CTeacherProfile& teacher);

// Sends with CWebManager::SendHTTPRequest at most twice: 16 (Success) ends it;
// after any other result (a code or 32, a Fault) the sender pauses
// kSecondAttemptPauseMs through the manager's sleep seam and, while an attempt
// remains, tries again. Failures are logged with the operation's name (and a
// Fault's message); the last result is returned for the caller to go on.
int SendAtMostTwice(CWebManager& manager, const CString& request, const char* operation);

// The page procedures' client data (XML; values escaped).
// "APUploadKeloSettings": Version ("7.0.7018-" + the setting ORNUVer),
// Resolution, CultureName, ContentProvider.
CString KeloSettingsClientData(const CString& ornuVer, const CString& resolution, const CString& cultureName,
                               const CString& contentProvider);
// "APUploadTestScore": the engine version as a quoted attribute and the five
// scores (total, pronunciation, timing, pitch, intensity); without a graded
// attempt (scores null) every score is 0.
struct TestScores {
    int total = 0, pronunciation = 0, timing = 0, pitch = 0, intensity = 0;
};
CString TestScoreClientData(int engineVersion, const TestScores* scores);
// "APUploadStatisticInfo": the diagnosis statistics XML as it stands.
CString StatisticsClientData(const CString& statisticsXml);

// A procedure's request: its URL template with "#AUTO_DATA#" replaced by its
// auto data and "#CLIENT_DATA#" by the client data, both percent-encoded.
CString ProcedureRequest(const CWebAction& action, const CString& clientDataXml);

}  // namespace web
