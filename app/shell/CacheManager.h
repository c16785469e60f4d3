// CCacheManager: one clean-up of the sentence cache. It walks the cache
// folder (sub-folders too; symbolic links are neither followed nor counted nor
// deleted), orders the files newest first, and when they hold more than the
// limit deletes the oldest ones: from the file at which the running total of
// the newest first passes the threshold, to the oldest. A file whose time
// changed since the walk (rewritten meanwhile) is kept. Sizes are counted in
// 64 bits. Results: 1 (or 0/1 from CheckDirectorySize), 0xF00003EC for bad
// settings or a missing folder, 0xF00003ED when a file operation fails.
//
// CFileUtility::GetFileSize: the size of a file in bytes, or a negative code.
//
// One object per clean-up, used by one thread.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <vector>

#include "platform/CString.h"
#include "platform/Types.h"

struct CFileInfo {
    CString strName;            // full path
    timespec lastWrite{0, 0};  // modification time
    ULONGLONG sizeBytes = 0;
};

class CFileUtility {
public:
    static constexpr LONGLONG kFileError = static_cast<int>(0xF000044E);
    // The size of the file (a Windows-style path is mapped), or kFileError.
    static LONGLONG GetFileSize(const CString& fileName);
};

class CCacheManager {
public:
    static constexpr int kBadSettings = static_cast<int>(0xF00003EC);
    static constexpr int kFileOperation = static_cast<int>(0xF00003ED);
    static constexpr ULONGLONG kDefaultThresholdBytes = 300000000;
    static constexpr ULONGLONG kDefaultLimitBytes = 500000000;

    CCacheManager() = default;
    virtual ~CCacheManager() = default;

    void SetCacheDirectory(const CString& folder) { m_strCacheDirectory = folder; }
    void SetCacheThresholdSize(ULONGLONG bytes) { m_nThresholdBytes = bytes; }
    void SetCacheLimitSize(ULONGLONG bytes) { m_nLimitBytes = bytes; }
    // Bytes in the files of the last walk, less those deleted since.
    ULONGLONG GetDirectorySize() const { return m_nDirectoryBytes; }
    // The files of the last walk, newest first.
    const std::vector<CFileInfo>& GetFileList() const { return m_files; }

    // CheckDirectorySize, then, when over the limit, CleanUpCacheFiles from
    // GetThresholdNodePos.
    int DoCleanUp();
    // Walks the folder; 1 when it holds more than the limit, 0 when not, or a code.
    int CheckDirectorySize();
    // Index (newest first) of the file at which the running total passes the
    // threshold, or the list's size.
    size_t GetThresholdNodePos() const;
    // Deletes the listed files from start to the oldest, skipping those whose
    // time changed since the walk.
    int CleanUpCacheFiles(size_t start);

private:
    int TraverseDirectory(const CString& folder);
    void AddNode(CFileInfo info);

    ULONGLONG m_nDirectoryBytes = 0;
    std::vector<CFileInfo> m_files;
    CString m_strCacheDirectory;
    ULONGLONG m_nThresholdBytes = kDefaultThresholdBytes;
    ULONGLONG m_nLimitBytes = kDefaultLimitBytes;
};
