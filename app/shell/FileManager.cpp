/*
 * Turns a sentence URL into file names and a load decision, and keeps a running count of the
 * cache's bytes. CheckFileExistence compares the URL with the one remembered, sends local paths to
 * CheckLocalFile, and for web URLs derives one flat name that it looks up first in the cache, then
 * in the temporary folder. SetHomeDirectory has to succeed first, since those paths are built from
 * the folders it sets. AddToCache relies on the last decision to avoid counting a cached file
 * again, and DoCleanUp replaces the count with a measured one.
 */
#include "app/shell/FileManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "app/shell/CacheManager.h"
#include "app/shell/ZorvanSetting.h"
#include "audio/ErrorReport.h"
#include "controls/VCComm.h"
#include "platform/DoubleByteText.h"
#include "platform/Paths.h"
#include "platform/Url.h"

namespace {

const char kCheck[] = "int CFileManager::CheckFileExistence(CString strURL, CString& strFileLocation, CString& strCacheName)";

bool exists(const CString& path) { return platform::PathExists(platform::MapPath(path)); }

// True when a '/' or '\' separated component of path is "..".
bool climbsUp(const CString& path) {
    // Only a whole component counts: "a/../b" gives true, "a/..b" gives false.
    const std::string& s = path.str();
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find_first_of("/\\", start);
        if (end == std::string::npos) end = s.size();
        if (s.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

CString CFileManager::DefaultHomeDirectory() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string base = (xdg && xdg[0] == '/') ? std::string(xdg) : platform::HomeFolder().str() + "/.cache";
    if (!platform::CreateFolders(base.c_str())) return CString();
    const std::string folder = base + "/kelo";
    return platform::MakePrivateFolder(folder.c_str()) ? CString(folder + "/") : CString();
}

int CFileManager::SetHomeDirectory(const CString& strHomeDirectory) {
    CVCComm utility;
    if (!utility.IsDirectory(strHomeDirectory, 0)) {
        dLog(1, "Home directory:[%s] does not exists in [%s].", strHomeDirectory.GetString(),
             "int CFileManager::SetHomeDirectory(CString& strHomeDirectory)");
        return kNoHome;
    }
    m_strHomeDirectory = platform::WithTrailingSlash(platform::MapPath(strHomeDirectory));
    m_strTempDirectory = m_strHomeDirectory + "Temp/";
    m_strCacheDirectory = m_strHomeDirectory + "Cache/";
    m_strSaveDirectory = m_strHomeDirectory + "Temp/Users/";
    // Temp/ must come before Temp/Users/, because mkdir makes one level only; a folder that
    // already exists is left as it is.
    for (const CString* folder : {&m_strTempDirectory, &m_strCacheDirectory, &m_strSaveDirectory})
        ::mkdir(folder->GetString(), 0700);
    return 1;
}

DWORD CFileManager::GetCurrentCacheSizeSetting() const {
    constexpr ULONGLONG kMax = std::numeric_limits<DWORD>::max();
    // A plain cast would wrap: 4294967296 bytes would become 0, which NeedsCleanUpAtStart reads as
    // not yet counted.
    return static_cast<DWORD>(m_nCurrentCacheBytes > kMax ? kMax : m_nCurrentCacheBytes);
}

bool CFileManager::NeedsCleanUpAtStart(ULONGLONG storedBytes) {
    return storedBytes == 0 || storedBytes > kCacheLimitBytes;
}

bool CFileManager::IsOWVRelativePath(const CString& strPath) {
    CString lower = strPath;
    lower.MakeLower();
    const int n = lower.GetLength();
    if (n < 4 || lower.Right(4) != ".owv" || lower.Find(':') >= 0) return false;
    return lower[0] != '/' && lower[0] != '\\';
}

void CFileManager::ConvertString(CString& text) {
    std::string& s = text.str();
    for (size_t i = 0; i < s.size();) {
        // The second byte of a two-byte character can have the value of '\' or '|'; replacing it
        // would corrupt the character.
        const size_t bytes = platform::CharBytes(s, i);
        if (bytes == 1) {
            switch (s[i]) {
                case '"': case '#': case '%': case '*': case '/': case ':':
                case '<': case '>': case '?': case '\\': case '|':
                    s[i] = '-';
                    break;
                case '.':
                    s[i] = '_';
                    break;
                default:
                    break;
            }
        }
        i += bytes;
    }
}

CString CFileManager::GetFolder(const CString& strFileName) {
    const int at = strFileName.Find("-lessons-");
    if (at < 0) return "vml-dem-99999\\";
    // Skips the 9 characters of the marker: "-lessons-abc-def-12345-s1" gives "abc-def-12345\".
    return strFileName.Mid(at + 9, 13) + "\\";
}

// CheckFileExistence remembers a URL before its load has succeeded, so without this call a retry
// of the same URL would be answered with 2, already loaded.
void CFileManager::ForgetCurrent() {
    m_strCurrentURL.Empty();
    m_strPrevFileName.Empty();
}

int CFileManager::CheckLocalFile(const CString& url, CString& location, CString& cacheName) {
    if (IsOWVRelativePath(url)) {
        // The path is about to be appended to the demo folder, and ".." could lead out of it. The
        // refusal returns 0 with both names empty, so 0 alone does not tell a caller that there is
        // a place to download to.
        if (climbsUp(url)) {
            dLog(1, "<%s> %s leaves the demo folder", kCheck, url.GetString());
            location.Empty();
            cacheName.Empty();
            return 0;
        }
        location = platform::MapPath(CZorvanSetting::GetDemoFlashHomeFolder() + url);
    } else {
        location = platform::MapPath(url);
    }
    cacheName = location;
    m_strCurretnFileName = location;
    m_strPrevFileName = location;
    return platform::PathExists(location) ? 1 : 0;
}

int CFileManager::CheckFileExistence(CString strURL, CString& strFileLocation, CString& strCacheName) {
    strURL.MakeLower();
    dLog(5, "<%s> URL: %s", kCheck, strURL.GetString());
    m_strFoundInCache.Empty();
    // The output names are left untouched here and at the later return of 2.
    if (strURL == m_strCurrentURL) return 2;
    m_strCurrentURL = strURL;
    m_bLocal = strURL.Find("localflash") >= 0 || strURL.Find("kelodemo") >= 0 || strURL.Find("./") >= 0;
    if (m_bLocal) return CheckLocalFile(strURL, strFileLocation, strCacheName);

    platform::UrlParts parts;
    if (!platform::SplitUrl(strURL, parts)) {
        dLog(1, "Can not parse URL string[%s] in [%s].", strURL.GetString(), kCheck);
        return kBadUrl;
    }
    // Cuts a four-character extension before converting, as the dot would otherwise turn into "_":
    // "a/b.owv" becomes "a-b".
    m_strCurretnFileName = parts.object.Left(parts.object.GetLength() - 4);
    ConvertString(m_strCurretnFileName);
    if (!m_strPrevFileName.IsEmpty() && m_strPrevFileName == m_strCurretnFileName) return 2;
    // Kept without an extension; the ".vsa" or ".owv" added below goes to m_strCurretnFileName
    // only, so the next comparison is between bare names.
    m_strPrevFileName = m_strCurretnFileName;

    const CString subFolder = platform::MapPath(m_strCacheDirectory + GetFolder(m_strCurretnFileName));
    strCacheName = subFolder + m_strCurretnFileName + ".vsa";
    strFileLocation = strCacheName;
    if (exists(strCacheName)) {
        m_strCurretnFileName += ".vsa";
        m_strFoundInCache = strCacheName;
        dLog(5, "<%s> cached: %s", kCheck, strCacheName.GetString());
        return 1;
    }
    strFileLocation = m_strTempDirectory + m_strCurretnFileName + ".owv";
    m_strCurrentDirecctory = subFolder;
    platform::CreateFolder(subFolder);
    if (exists(strFileLocation)) {
        m_strCurretnFileName += ".owv";
        dLog(5, "<%s> waiting in the temporary folder: %s", kCheck, strFileLocation.GetString());
        return 3;
    }
    dLog(5, "<%s> to download into: %s", kCheck, strFileLocation.GetString());
    return 0;
}

int CFileManager::AddToCache(const CString& strFileName) {
    if (!m_strFoundInCache.IsEmpty() && platform::MapPath(strFileName) == m_strFoundInCache) return 1;
    const LONGLONG bytes = CFileUtility::GetFileSize(strFileName);
    if (bytes < 0) {
        dLog(1, "Get file:[%s] length fails in [%s] with error code [%d]", strFileName.GetString(),
             "int CFileManager::AddToCache(CString& strFileName)", static_cast<int>(bytes));
        return static_cast<int>(bytes);
    }
    m_nCurrentCacheBytes += static_cast<ULONGLONG>(bytes);
    return 1;
}

int CFileManager::DoCleanUp() {
    // A count of 0 means unknown and forces the walk, as does a count at or above the limit; in
    // between, the folder is not touched.
    if (m_nCurrentCacheBytes != 0 && m_nCurrentCacheBytes < kCacheLimitBytes) return 1;
    CCacheManager cache;
    cache.SetCacheDirectory(m_strCacheDirectory);
    cache.SetCacheLimitSize(kCacheLimitBytes);
    // Cleaning goes down to 300 million bytes, well under the limit of 500 million, so the next
    // few sentences do not each set off another walk.
    cache.SetCacheThresholdSize(kCacheThresholdBytes);
    const int rc = cache.DoCleanUp();
    if (rc < 0) {
        dLog(1, "Clean up cache file fails in [%s]", "int CFileManager::DoCleanUp()");
        return rc;
    }
    // The measured total replaces the running count; after a failure the old count stays, so the
    // next call tries again.
    m_nCurrentCacheBytes = cache.GetDirectorySize();
    return 1;
}
