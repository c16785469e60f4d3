// CFlashOwvPool: fetching the lesson's voice files through the cache rules, moving the
// downloaded ones into the cache after analysis, and deleting them after a failed preload.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "app/performers/FlashOwvPool.h"
#include "app/performers/SentenceFiles.h"
#include "app/web/WebManager.h"
#include "audio/ErrorReport.h"
#include "platform/FileReplace.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds left until the deadline (0 or less: none).
long SecondsLeft(Clock::time_point deadline) {
    return static_cast<long>(std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count());
}

// The download result of one address: 1, or the web manager's error. A file
// longer than the bound is refused (tooLarge) and not fetched a second time.
// Each of the two tries gets what is left of the preload's time, and the
// second none once it is up.
int Fetch(CWebManager& WebM, const CString& address, const CString& location, std::minstd_rand& random,
          CWebManager::DownloadBounds bounds, Clock::time_point deadline, bool& tooLarge) {
    auto withQuery = [&] {
        CString url;
        url.Format("%s?random_number=%d", address.GetString(), static_cast<int>(random() % 32768));
        return url;
    };
    bounds.maxSec = SecondsLeft(deadline);
    const int result = WebM.GetDownloadFile(withQuery(), location, bounds, &tooLarge);
    if (result == 1 || tooLarge || WebM.DownloadsStopped()) return result;
    bounds.maxSec = SecondsLeft(deadline);
    if (bounds.maxSec <= 0) return result;
    return WebM.GetInternetDownloadFile(withQuery(), location, bounds, &tooLarge);
}

ULONGLONG FileBytes(const CString& path) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path.str(), error);
    return error ? 0 : static_cast<ULONGLONG>(bytes);
}

void RemoveFile(const CString& path) {
    std::error_code ignored;
    std::filesystem::remove(path.str(), ignored);
}

}  // namespace

int CFlashOwvPool::DownLoadFiles(const std::vector<CString>& strWebDownLoadFiles,
                                 std::vector<CString>& strClientDownLoadFiles, ISentenceFiles& FileM, CWebManager& WebM,
                                 bool& bMoveCache) {
    if (strWebDownLoadFiles.empty()) return ERR_NO_FILES;
    bMoveCache = true;
    strClientDownLoadFiles.clear();
    m_strDownloaded.clear();
    std::minstd_rand random(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
    // What this preload downloads stays within what the cache may hold, and within its time.
    const ULONGLONG maxTotalBytes = FileM.GetCacheLimitSize();
    ULONGLONG totalBytes = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(m_preloadMaxSec);
    int error = 0;
    int failedCount = 0;
    CString firstFailed;
    for (std::size_t i = 0; i < strWebDownLoadFiles.size(); ++i) {
        const CString& address = strWebDownLoadFiles[i];
        const long leftSec = SecondsLeft(deadline);
        if (WebM.DownloadsStopped() || leftSec <= 0) {
            // Closing, or the preload's time is up: the files not yet fetched are not tried.
            dLog(1, "FlashOwvPool - DownLoadFiles - %s: the %zu addresses from [%s] on are not fetched",
                 WebM.DownloadsStopped() ? "the program is closing" : "the preload's time is up",
                 strWebDownLoadFiles.size() - i, address.GetString());
            if (error == 0) error = ERR_DOWNLOAD;
            if (firstFailed.IsEmpty()) firstFailed = address;
            failedCount += static_cast<int>(strWebDownLoadFiles.size() - i);
            break;
        }
        CString classified = address;  // the web manager upper-cases its argument
        WebM.ParseURL(classified);
        CString location, cacheName;
        const int found = FileM.CheckFileExistence(address, location, cacheName);
        if (WebM.m_bFileLocationLocal) {
            strClientDownLoadFiles.push_back(location);
            bMoveCache = false;
        } else if (found == 1) {
            strClientDownLoadFiles.push_back(cacheName);
            bMoveCache = false;
        } else if (found == 0 || found == 3) {
            if (found == 3) RemoveFile(location);
            const ULONGLONG leftBytes = maxTotalBytes > totalBytes ? maxTotalBytes - totalBytes : 0;
            bool tooLarge = leftBytes == 0;
            CWebManager::DownloadBounds bounds;
            bounds.maxBytes = static_cast<std::size_t>(std::min<ULONGLONG>(leftBytes, SIZE_MAX));
            if (!tooLarge && Fetch(WebM, address, location, random, bounds, deadline, tooLarge) == 1) {
                m_strDownloaded.push_back(location);
                totalBytes += FileBytes(location);
            } else {
                RemoveFile(location);
                error = found == 0 ? ERR_DOWNLOAD : ERR_TEMP_DOWNLOAD;
                if (firstFailed.IsEmpty()) firstFailed = address;
                ++failedCount;
            }
            strClientDownLoadFiles.push_back(location);
            if (tooLarge) {
                // The files after it would not fit either: the preload fails here.
                dLog(1, "FlashOwvPool - DownLoadFiles - [%s] passes the %llu bytes left of the preload's %llu: stopped",
                     address.GetString(), static_cast<unsigned long long>(leftBytes),
                     static_cast<unsigned long long>(maxTotalBytes));
                FileM.ForgetCurrent();
                break;
            }
        } else if (found == 2) {
            error = ERR_SAME_FILE;
        } else {
            error = found < 0 ? found : -found;
        }
        FileM.ForgetCurrent();
        dLog(5, "FlashOwvPool - DownLoadFiles - From : [%s] to: [%s]", address.GetString(),
             strClientDownLoadFiles.empty() ? "" : strClientDownLoadFiles.back().GetString());
    }
    // One box for the list, whatever its length; the log names every address that failed.
    // Nothing is shown while the program closes.
    if (failedCount > 0 && !WebM.DownloadsStopped())
        platform::MessageBox(WebM.DownloadFailureText(firstFailed, failedCount), "Kelo", MB_OK | MB_ICONSTOP);
    return error != 0 ? error : static_cast<int>(strClientDownLoadFiles.size());
}

void CFlashOwvPool::MoveFiles(const std::vector<CString>& strWebDownLoadFiles, ISentenceFiles& FileM, CWebManager& WebM) {
    for (const CString& address : strWebDownLoadFiles) {
        CString classified = address;
        WebM.ParseURL(classified);
        FileM.ForgetCurrent();
        CString location, cacheName;
        const int found = FileM.CheckFileExistence(address, location, cacheName);
        FileM.ForgetCurrent();
        if (WebM.m_bFileLocationLocal || found != 3) continue;
        const std::string reason = platform::MoveFileTo(location.str(), cacheName.str());
        if (!reason.empty())
            dLog(2, "FlashOwvPool - MoveFiles - cannot move [%s] to [%s]: %s", location.GetString(),
                 cacheName.GetString(), reason.c_str());
    }
}

void CFlashOwvPool::ClearFiles(std::vector<CString>& strClientDownLoadFiles) {
    for (const CString& file : strClientDownLoadFiles)
        if (std::find(m_strDownloaded.begin(), m_strDownloaded.end(), file) != m_strDownloaded.end()) RemoveFile(file);
    m_strDownloaded.clear();
    strClientDownLoadFiles.clear();
}
