/*
 * Sends requests to the server with retries, sorts lesson URLs into local files and server
 * objects, and saves downloads to disk. The sending methods all meet in Send, where pauses and
 * transfers draw on one deadline, and the synchronous ones store the reply message once it
 * returns. ParseURL leaves its findings in the URL members and asks RestoreDisguisedOwvUrl for the
 * name of a local file. Both download methods go through Download, which ties each transfer to the
 * manager's stop flag.
 */
#include "app/web/WebManager.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include "app/web/ReplyReader.h"
#include "app/web/WebErrors.h"
#include "app/web/WebLog.h"
#include "audio/ErrorReport.h"
#include "platform/HttpClient.h"
#include "platform/Settings.h"
#include "platform/Url.h"

using web::WebLog;

namespace {

constexpr std::size_t kMaxReplyBytes = 4u << 20;

}  // namespace

CWebManager::CWebManager() : m_sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

CWebManager::~CWebManager() { m_pRequestActionArray = nullptr; }

int CWebManager::SendHTTPRequest(const CString& strRequestString, const RequestLimits& limits) {
    CRequestActionArray& actions = m_pRequestActionArray ? *m_pRequestActionArray : m_ownActions;
    // This thread's reply: the attached actions and message are the UI thread's.
    CString message;
    const int result = SendHTTPRequestFor(strRequestString, limits, message, actions);
    m_strHTTPRequestMessage = message;
    return result;
}

int CWebManager::SendHTTPRequestFor(const CString& strRequestString, const RequestLimits& limits, CString& message,
                                    CRequestActionArray& actions) const {
    WebLog(5, "[%s] strRequestString = %s", "SendHTTPRequest", strRequestString.GetString());
    return Send("SendHTTPRequest", strRequestString, nullptr, false, limits, message, actions);
}

int CWebManager::SendHTTPRequest_Post(const CString& strRequestString, bool bAsyncCall, const RequestLimits& limits) {
    const int mark = strRequestString.Find('?');
    const CString url = mark < 0 ? strRequestString : strRequestString.Left(mark);
    const CString body = mark < 0 ? CString() : strRequestString.Mid(mark + 1);
    WebLog(5, "<SendHTTPRequest_Post> strUrl = %s", url.GetString());
    WebLog(5, "<SendHTTPRequest_Post> strArg = %s", body.GetString());
    if (bAsyncCall) {
        // A worker's POST reads no reply and leaves the UI thread's alone.
        CString unused;
        CRequestActionArray none;
        return Send("SendHTTPRequest_Post", url, &body, true, limits, unused, none);
    }
    CRequestActionArray& actions = m_pRequestActionArray ? *m_pRequestActionArray : m_ownActions;
    CString message;
    const int result = Send("SendHTTPRequest_Post", url, &body, false, limits, message, actions);
    m_strHTTPRequestMessage = message;
    return result;
}

// Without a cancel flag the whole pause is one call of m_sleep, also for 0 ms. With one, the sleep
// is cut into slices so that the flag is seen between them: 250 ms becomes 100, 100 and 50. A flag
// already set means no sleep at all.
bool CWebManager::Pause(int ms, const std::atomic<bool>* cancel) const {
    constexpr int kSliceMs = 100;
    if (!cancel) {
        m_sleep(ms);
        return true;
    }
    for (int left = ms; left > 0 && !cancel->load(); left -= kSliceMs) m_sleep(std::min(left, kSliceMs));
    return !cancel->load();
}

int CWebManager::Send(const char* caller, const CString& url, const CString* body, bool bAsyncCall,
                      const RequestLimits& limits, CString& message, CRequestActionArray& actions) const {
    // Cleared before the first attempt, so a request that fails does not leave an earlier reply's
    // message and actions behind.
    if (!bAsyncCall) {
        actions.Clear();
        message.Empty();
    }
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole loop, fixed before the first attempt. A limit of 0 or less counts
    // as 1 ms.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(limits.deadlineMs, 1));
    const auto leftMs = [&] {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    platform::HttpRequest request;
    request.url = url.str();
    request.maxReplyBytes = kMaxReplyBytes;
    request.stop = limits.cancel;
    if (body) {
        request.method = platform::HttpRequest::Method::Post;
        request.body = body->str();
        request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    }
    platform::HttpReply reply;
    // This text reaches the log when the cancel flag was set before the first attempt, as the loop
    // then ends without a transfer.
    reply.error = "no attempt was made";
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Past the deadline nothing more starts: the last attempt's reply stands.
        if (attempt > 0 && leftMs() <= kRetryPausesMs[attempt]) break;
        if (!Pause(kRetryPausesMs[attempt], limits.cancel)) break;
        // Computed again for each attempt, because the pause and the earlier attempts have used up
        // part of the time.
        request.maxTransferMs = std::max(leftMs(), 1L);
        platform::HttpPerform(request, reply);
        WebLog(5, "<%s> 7, transferred=%d, status=%ld", caller, reply.transferred ? 1 : 0, reply.status);
        // A synchronous request is repeated for any status other than 200, a 404 included, and not
        // just when the connection failed.
        if (bAsyncCall || (reply.transferred && reply.status == 200)) break;
        if (limits.cancel && limits.cancel->load()) break;
    }
    // Tested ahead of transferred, so that an oversized reply gets its own code whatever that flag
    // says.
    if (reply.tooLarge) {
        WebLog(1, "Reply of more than %zu bytes refused in [%s].", kMaxReplyBytes, caller);
        return web::kErrReply;
    }
    if (!reply.transferred) {
        WebLog(1, "Sending the request fails in [%s]: %s", caller, reply.error.c_str());
        return web::kErrSend;
    }
    if (bAsyncCall) return web::kReplySuccess;
    WebLog(1, "\n\nRequest return XML is \n%s\n", reply.body.c_str());
    // The status is not looked at again: if the last attempt brought a 500 with a body, that body
    // is still read and decides the result.
    return web::ReadServerReply(reply.body.data(), reply.body.size(), message, actions);
}

int CWebManager::DoSendXmlScore(CString strRequest, const RequestLimits& limits) {
    // As an int this is -1, so a caller that tests for a result below 0 sees a failure.
    if (strRequest.IsEmpty()) return static_cast<int>(0xFFFFFFFFu);
    const int result = SendHTTPRequest_Post(strRequest, true, limits);
    if (result < 0) WebLog(1, "CFlashHandler - <UpLoadTestScore> SendHTTPRequest_Post Failed (Don't throw)");
    return result;
}

int CWebManager::ParseHTMLDocument(std::string_view pageUtf8, std::string_view contentType) {
    // A single unattached target refuses the page before anything is parsed, and the members keep
    // their values.
    if (!m_island.system || !m_island.student || !m_island.teacher || !m_island.webActions || !m_island.clientActions ||
        !m_island.oralContest || !m_island.dialog) {
        WebLog(1, "Session objects not attached in [%s].", "ParseHTMLDocument");
        return web::kErrCreate;
    }
    // The parser works on m_island, so the manager's own values go in before the call and the
    // teacher choice comes back after it. The copy back happens for an error code too, so the
    // members then hold whatever the parse left there.
    m_island.webServer = m_strWebServer;
    m_island.singleTeacher = m_bSingleTeacher;
    m_island.selectedTeacherID = m_strSelectedTeacherID;
    const int result = web::ParseIslandPage(pageUtf8, contentType, m_island);
    m_bSingleTeacher = m_island.singleTeacher;
    m_strSelectedTeacherID = m_island.selectedTeacherID;
    return result;
}

bool CWebManager::IsAllDigits(const CString& str) {
    // An empty string has to be refused here, since the loop below would let it pass.
    if (str.IsEmpty()) return false;
    for (char c : str.str())
        if (c < '0' || c > '9') return false;
    return true;
}

// The comparisons are case-sensitive and expect the upper case that ParseURL has made. strOWVFile
// is written only when the result is true.
bool CWebManager::RestoreDisguisedOwvUrl(CString strURL, CString& strOWVFile) const {
    const int length = strURL.GetLength();
    // (A) a demo sentence page ".../MACnnn.HTM" with nnn at most 256.
    if (length > 11 && strURL.Right(4) == ".HTM" && strURL.Mid(length - 11, 4) == "/MAC") {
        const CString digits = strURL.Mid(length - 7, 3);
        if (IsAllDigits(digits) && std::atoi(digits.GetString()) <= 256) {
            strOWVFile.Format("%sQRTS\\ZUM%s.owv", m_strDemoDataFolder.GetString(), digits.GetString());
            WebLog(5, "<CWebManager::RestoreDisguisedOwvUrl> (A) converts %s to %s", strURL.GetString(),
                   strOWVFile.GetString());
            return true;
        }
    }
    // (B) a file of the demo Flash folder; a path that climbs out of it is refused.
    static const char kLocalFlash[] = "HTTP://LOCALFLASH/";
    if (strURL.Left(static_cast<int>(sizeof kLocalFlash) - 1) == kLocalFlash && strURL.Right(4) == ".OWV") {
        CString rest = strURL.Mid(static_cast<int>(sizeof kLocalFlash) - 1);
        rest.Replace("%20", " ");
        // The added slashes let one search find ".." at the start, in the middle or at the end.
        // Backslashes are refused as well, because "..\" would escape that search; for this reason
        // the slashes are converted only afterwards.
        const std::string parts = "/" + rest.str() + "/";
        if (parts.find("/../") != std::string::npos || rest.Find('\\') >= 0) {
            WebLog(1, "<CWebManager::RestoreDisguisedOwvUrl> refuses a path outside the demo folder: %s",
                   strURL.GetString());
            // Returning here also keeps the refused name from (C), which would accept it for its
            // ending.
            return false;
        }
        rest.Replace('/', '\\');
        strOWVFile = m_strDemoFlashFolder + rest;
        WebLog(5, "<CWebManager::RestoreDisguisedOwvUrl> (B) converts %s to %s", strURL.GetString(),
               strOWVFile.GetString());
        return true;
    }
    // (C) any other voice file named as it stands.
    if (length >= 5 && strURL.Right(4) == ".OWV") {
        strOWVFile = strURL;
        WebLog(5, "<CWebManager::RestoreDisguisedOwvUrl> (C) converts %s to %s", strURL.GetString(),
               strOWVFile.GetString());
        return true;
    }
    WebLog(5, "<CWebManager::RestoreDisguisedOwvUrl> not a disguised owv: %s", strURL.GetString());
    return false;
}

// strURL is changed for the caller: it comes back in upper case, or as the restored file name when
// the URL is a local voice file. The result is the URL type or kErrParseUrl.
int CWebManager::ParseURL(CString& strURL) {
    WebLog(5, "<CWebM:ParseURL> strURL = %s", strURL.GetString());
    strURL.MakeUpper();
    m_bFileLocationLocal = strURL.Find("LOCALFLASH") >= 0 || strURL.Find("KELODEMO") >= 0 || strURL.Find("./") >= 0;
    WebLog(5, "<CheckFileExistence> m_bFileLocationLocal = %s", m_bFileLocationLocal ? "true" : "false");
    int type = URL_NOT_OWV;
    // A local URL that cannot be restored stays URL_NOT_OWV even if it ends in ".OWV", because the
    // branch for server files is closed to local ones.
    if (m_bFileLocationLocal && RestoreDisguisedOwvUrl(strURL, m_strDownloadFile)) {
        // A local voice file, also a demo sentence page (its restored name ends in ".owv").
        type = URL_LOCAL_OWV;
        strURL = m_strDownloadFile;
    } else if (!m_bFileLocationLocal && strURL.GetLength() >= 4 && strURL.Right(4) == ".OWV") {
        type = URL_HTTP_OWV;
        // Set ahead of the checks, so a URL refused below still leaves this mode, while server and
        // file keep their earlier values.
        m_nCurrentMode = type;
        platform::UrlParts parts;
        if (!platform::SplitUrl(strURL.GetString(), parts)) {
            WebLog(1, "Parsing URL:[%s] fails in [%s].", strURL.GetString(), "ParseURL");
            return web::kErrParseUrl;
        }
        if (parts.scheme != "http") {
            WebLog(1, "Parsing URL:[%s] fails in [%s] with wrong service type [%s].", strURL.GetString(), "ParseURL",
                   parts.scheme.GetString());
            return web::kErrParseUrl;
        }
        m_strDownloadServer = parts.host;
        m_strDownloadFile = parts.object;
    }
    m_nCurrentMode = type;
    WebLog(5, "<CWebM:ParseURL> m_nCurrentMode = %d", m_nCurrentMode);
    WebLog(5, "<CWebM:ParseURL> m_strDownloadServer = %s", m_strDownloadServer.GetString());
    WebLog(5, "<CWebM:ParseURL> m_strDownloadFile = %s", m_strDownloadFile.GetString());
    // The URL types 1, 2 and 4 all lie in the low four bits, so the mask leaves them as they are.
    return type & 0x0F;
}

std::size_t CWebManager::MaxDownloadBytes() {
    DWORD bytes = 0;
    if (platform::GetSettingDword(HKEY_LOCAL_MACHINE, kKeloRegistryKey, "MaxDownloadBytes", bytes) && bytes > 0)
        return bytes;
    return kDefaultMaxDownloadBytes;
}

int CWebManager::Download(const CString& url, const CString& path, bool direct, const DownloadBounds& bounds,
                          bool* tooLarge) {
    platform::HttpRequest request;
    request.url = url.str();
    // A caller's bound can only lower the limit: with the default of 64 MiB, a bound of 100 MiB
    // still gives 64 MiB and one of 1 MiB gives 1 MiB. The time limit below works the same way, so
    // 600 s becomes 300 s.
    request.maxReplyBytes =
        bounds.maxBytes > 0 ? std::min(bounds.maxBytes, MaxDownloadBytes()) : MaxDownloadBytes();
    request.minBytesPerSec = kDownloadMinBytesPerSec;
    request.rateWindowSec = kDownloadRateWindowSec;
    request.maxTransferSec = bounds.maxSec > 0 ? std::min(bounds.maxSec, kDownloadMaxSec) : kDownloadMaxSec;
    request.stop = &m_bDownloadsStopped;
    if (direct) {
        request.userAgent = "User Web";
        request.noProxy = true;
    }
    long status = 0;
    std::string error;
    const bool downloaded = platform::HttpDownloadToFile(request, path.str(), &status, &error, tooLarge);
    if (downloaded) return 1;
    WebLog(1, "Save URL:[%s] to file:[%s] fails in [%s], status [%ld]: %s", url.GetString(), path.GetString(),
           direct ? "GetInternetDownloadFile" : "GetDownloadFile", status, error.c_str());
    return web::kErrDownload;
}

CString CWebManager::DownloadFailureText(const CString& firstUrl, int failedCount) const {
    const char* support = m_strSupportAddress.IsEmpty() ? "the support address" : m_strSupportAddress.GetString();
    CString text;
    // A count of 0 or less is worded like a single failed file.
    if (failedCount <= 1) {
        text.Format("The program was not able to download \"%s\".\nPlease e-mail this message to %s.",
                    firstUrl.GetString(), support);
        return text;
    }
    const CString log = CErrorReport::GetLogFilePath();
    CString where;
    // Without an open log file the sentence stays empty, so the message does not send the learner
    // to a log that is not being written.
    if (CErrorReport::LogFileIsOpen() && !log.IsEmpty())
        where.Format("The program's log (%s) names every one of them.\n", log.GetString());
    text.Format("The program was not able to download %d files of the lesson, the first \"%s\".\n%s"
                "Please e-mail this message to %s.",
                failedCount, firstUrl.GetString(), where.GetString(), support);
    return text;
}

int CWebManager::GetDownloadFile(const CString& strDownloadURL, const CString& strDirectoryPath,
                                 const DownloadBounds& bounds, bool* tooLarge) {
    const int result = Download(strDownloadURL, strDirectoryPath, false, bounds, tooLarge);
    if (result < 0) {
        // The learner reads what failed and whom to tell; where in the code it failed goes to the log.
        WebLog(1, "<GetDownloadFile> [%s] failed at %s:%d", strDownloadURL.GetString(), __FILE__, __LINE__);
    }
    return result;
}

int CWebManager::GetInternetDownloadFile(const CString& strDownloadURL, const CString& strDirectoryPath,
                                         const DownloadBounds& bounds, bool* tooLarge) {
    // The flag true makes Download set its own user agent and go past the proxy. A failure is
    // logged there, under this method's name.
    return Download(strDownloadURL, strDirectoryPath, true, bounds, tooLarge);
}
