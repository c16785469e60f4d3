// Where a lesson sentence's file is: the pool asks through this interface, the shell's file manager
// answers (results as CFileManager::CheckFileExistence gives them: 0 to download into the location,
// 1 found, 2 already loaded, 3 waiting in the temporary folder, or an error code).
#pragma once

#include "platform/CString.h"
#include "platform/Types.h"

class ISentenceFiles {
public:
    virtual ~ISentenceFiles() = default;
    virtual int CheckFileExistence(CString strURL, CString& strFileLocation, CString& strCacheName) = 0;
    // Forgets the last URL and file name (after a failed load).
    virtual void ForgetCurrent() = 0;
    // The most bytes of lesson files kept on disk (the cache's limit); one
    // preload downloads no more than this in all.
    virtual ULONGLONG GetCacheLimitSize() const = 0;
};
