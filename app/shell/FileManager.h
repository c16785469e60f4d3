// CFileManager: where the teacher sentences of lesson pages live. Under a home
// folder it keeps "Temp/" (downloads in progress), "Cache/" (used sentences,
// one sub-folder per lesson, each file with the extension ".vsa") and
// "Temp/Users/" (the learner's recordings). For a sentence URL it decides
// whether the sentence is already loaded, cached, waiting in the temporary
// folder or still to be downloaded, and names the file in each place; it counts
// the bytes in the cache and cleans the cache when it is too large.
//
// The home folder is the user's private cache folder (DefaultHomeDirectory):
// a temporary folder shared by all users would let another user plant files or
// links in "Cache/". Decisions on web URLs never touch the disk when the URL is
// the one asked for last. Sizes are counted in 64 bits.
//
// Results of CheckFileExistence: 0 to download (into the location), 1 found
// (cached, or the local file exists), 2 already loaded, 3 waiting in the
// temporary folder; 0xF00006AB when a web URL cannot be split. Other codes:
// 0xF00006AD (SetHomeDirectory, folder missing), a CFileUtility or
// CCacheManager code. Use from the UI thread.
#pragma once

#include "app/performers/SentenceFiles.h"
#include "platform/CString.h"
#include "platform/Types.h"

class CFileManager : public ISentenceFiles {
public:
    static constexpr int kBadUrl = static_cast<int>(0xF00006AB);
    static constexpr int kNoHome = static_cast<int>(0xF00006AD);
    static constexpr ULONGLONG kCacheLimitBytes = 500000000;
    static constexpr ULONGLONG kCacheThresholdBytes = 300000000;

    CFileManager() = default;
    ~CFileManager() override = default;

    // "$XDG_CACHE_HOME/kelo/" (else "~/.cache/kelo/"), created 0700; empty
    // when it cannot be made or is not a folder of the user's that only the
    // user may write.
    static CString DefaultHomeDirectory();

    int SetHomeDirectory(const CString& strHomeDirectory);
    const CString& GetHomeDirectory() const { return m_strHomeDirectory; }
    const CString& GetTempDirectory() const { return m_strTempDirectory; }
    const CString& GetCacheDirectory() const { return m_strCacheDirectory; }
    const CString& GetSaveDirectory() const { return m_strSaveDirectory; }
    const CString& GetCurrentDirectory() const { return m_strCurrentDirecctory; }
    const CString& GetCurrentFileName() const { return m_strCurretnFileName; }
    bool IsLocal() const { return m_bLocal; }

    void SetCurrentCacheSize(ULONGLONG bytes) { m_nCurrentCacheBytes = bytes; }
    ULONGLONG GetCurrentCacheSize() const { return m_nCurrentCacheBytes; }
    // The cache size as the settings keep it: a DWORD, held at its maximum.
    DWORD GetCurrentCacheSizeSetting() const;
    ULONGLONG GetCacheLimitSize() const override { return kCacheLimitBytes; }
    // True when a stored cache size asks for a clean-up at start: not yet
    // counted (0) or above the limit.
    static bool NeedsCleanUpAtStart(ULONGLONG storedBytes);

    int CheckFileExistence(CString strURL, CString& strFileLocation, CString& strCacheName) override;
    // Forgets the last URL and file name (after a failed load).
    void ForgetCurrent() override;
    // Adds the file's size to the cache size, except for the file the last
    // decision found in the cache (a replayed sentence is counted once).
    int AddToCache(const CString& strFileName);
    int DoCleanUp();

    // A relative voice-file path: ends with ".owv" (any case), holds no ":"
    // and does not start with '/' or '\'.
    static bool IsOWVRelativePath(const CString& strPath);
    // Each single-byte '"' '#' '%' '*' '/' ':' '<' '>' '?' '\' '|' becomes '-'
    // and each '.' '_'; two-byte characters are stepped over whole.
    static void ConvertString(CString& text);
    // The cache sub-folder of a converted file name: the 13 characters after
    // "-lessons-" (fewer at the end) and "\", else "vml-dem-99999\".
    static CString GetFolder(const CString& strFileName);

private:
    int CheckLocalFile(const CString& url, CString& location, CString& cacheName);

    ULONGLONG m_nCurrentCacheBytes = 0;
    CString m_strHomeDirectory;
    CString m_strCurrentURL;
    CString m_strCurrentDirecctory;
    CString m_strCurretnFileName;
    CString m_strTempDirectory;
    CString m_strCacheDirectory;
    CString m_strSaveDirectory;
    CString m_strPrevFileName;
    CString m_strFoundInCache;  // the cache file of the last decision that found one
    bool m_bLocal = false;
};
