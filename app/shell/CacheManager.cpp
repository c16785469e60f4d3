/*
 * Trims a folder tree to a byte budget, working from a snapshot. The walk fills m_files and
 * m_nDirectoryBytes, the threshold search reads that list, and deletion starts at the index it
 * returns, so the steps must run in the order DoCleanUp gives them. Files can change between the
 * walk and the deletion, which is why each one is examined again just before it is unlinked.
 * Failures are logged and come back as negative codes.
 */
#include "app/shell/CacheManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "audio/ErrorReport.h"
#include "platform/Paths.h"

namespace {

const char kCleanUp[] = "CCacheManager::CleanUpCacheFiles(POSITION StartNode)";

// a newer than b.
bool isNewer(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

LONGLONG CFileUtility::GetFileSize(const CString& fileName) {
    const CString path = platform::MapPath(fileName);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kFileError;
    struct stat st {};
    // Type and size come from the open descriptor, so both describe the same file. A folder can be
    // opened read-only too, but it fails the S_ISREG test and gives kFileError.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok ? static_cast<LONGLONG>(st.st_size) : kFileError;
}

int CCacheManager::DoCleanUp() {
    const int over = CheckDirectorySize();
    if (over < 0) {
        dLog(1, "Checking directory size fails.");
        return over;
    }
    if (over == 1) {
        const int rc = CleanUpCacheFiles(GetThresholdNodePos());
        if (rc < 0) {
            dLog(1, "Cleaning cache files fails.");
            return rc;
        }
    }
    return 1;
}

int CCacheManager::CheckDirectorySize() {
    const char* function = "int CCacheManager::CheckDirectorySize()";
    m_files.clear();
    m_nDirectoryBytes = 0;
    // The limit must lie above the threshold: otherwise a folder over the limit could still be
    // under the threshold, and the search would find nothing to delete.
    if (m_strCacheDirectory.IsEmpty() || m_nThresholdBytes == 0 || m_nLimitBytes <= m_nThresholdBytes) {
        dLog(1, "[%s] member value error", function);
        return kBadSettings;
    }
    const CString folder = platform::MapPath(m_strCacheDirectory);
    struct stat st {};
    if (::lstat(folder, &st) != 0) {
        dLog(1, "[%s] Can not find the directory:%s.", function, folder.GetString());
        return kBadSettings;
    }
    if (!S_ISDIR(st.st_mode)) {
        dLog(1, "[%s] %s is not a directory.", function, folder.GetString());
        return kBadSettings;
    }
    const int rc = TraverseDirectory(folder);
    if (rc < 0) {
        // A partial list would rank only some of the files, so it is dropped and a later
        // CleanUpCacheFiles has nothing to delete.
        m_files.clear();
        dLog(1, "Traverse Directory error");
        return rc;
    }
    return m_nDirectoryBytes > m_nLimitBytes ? 1 : 0;
}

int CCacheManager::TraverseDirectory(const CString& folder) {
    DIR* dir = ::opendir(folder);
    if (!dir) {
        dLog(1, "[%s] Can not find the directory:%s.", "int CCacheManager::TraverseDirectory()", folder.GetString());
        return kBadSettings;
    }
    std::string base = folder.str();
    if (base.back() != '/') base += '/';
    int rc = 1;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = base + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;  // gone since the listing
        if (S_ISDIR(st.st_mode)) {
            rc = TraverseDirectory(CString(path));
            if (rc < 0) {
                dLog(1, "Traverse Directory error");
                // Leaves the loop rather than returning, so that the folder's handle is closed
                // below.
                break;
            }
        } else if (S_ISREG(st.st_mode)) {
            CFileInfo info;
            info.strName = CString(path);
            info.lastWrite = st.st_mtim;
            info.sizeBytes = static_cast<ULONGLONG>(st.st_size);
            m_nDirectoryBytes += info.sizeBytes;
            AddNode(std::move(info));
        }
    }
    ::closedir(dir);
    return rc < 0 ? rc : 1;
}

// Keeps the list newest first; a file as old as listed ones goes behind them.
void CCacheManager::AddNode(CFileInfo info) {
    // Searches from the oldest end: with times 30, 20, 20 listed, a file of time 25 moves up to
    // index 1, and one of time 20 stays at index 3.
    size_t at = m_files.size();
    while (at > 0 && isNewer(info.lastWrite, m_files[at - 1].lastWrite)) --at;
    m_files.insert(m_files.begin() + static_cast<long>(at), std::move(info));
}

size_t CCacheManager::GetThresholdNodePos() const {
    ULONGLONG total = 0;
    for (size_t i = 0; i < m_files.size(); ++i) {
        total += m_files[i].sizeBytes;
        // The file that passes the threshold is to be deleted too, so the files before it add up
        // to the threshold at most. With 200, 150 and 200 million bytes and a threshold of 300
        // million, the total passes at index 1 (350 million) and only the first file stays.
        if (total > m_nThresholdBytes) return i;
    }
    return m_files.size();
}

int CCacheManager::CleanUpCacheFiles(size_t start) {
    for (size_t i = start; i < m_files.size(); ++i) {
        const CFileInfo& file = m_files[i];
        // If a symbolic link has taken the file's place, O_NOFOLLOW makes the open fail and the
        // clean-up ends with kFileOperation.
        const int fd = ::open(file.strName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            dLog(1, "[%s] Can not open the file %s with system error code %d", kCleanUp, file.strName.GetString(),
                 errno);
            return kFileOperation;
        }
        struct stat st {};
        const bool timeRead = ::fstat(fd, &st) == 0;
        // Saved at once, because close may overwrite errno before it is logged.
        const int timeError = errno;
        ::close(fd);
        if (!timeRead) {
            dLog(1, "[%s] Can not get the file %s time with system error code %d", kCleanUp,
                 file.strName.GetString(), timeError);
            return kFileOperation;
        }
        if (!S_ISREG(st.st_mode) || !sameTime(st.st_mtim, file.lastWrite)) continue;  // rewritten meanwhile
        if (::unlink(file.strName) != 0) {
            dLog(1, "[%s] Can not delete the file %s with system error code %d", kCleanUp,
                 file.strName.GetString(), errno);
            return kFileOperation;
        }
        // Takes off the size that the walk added, so the total stays right for the files already
        // deleted even if a later one fails.
        m_nDirectoryBytes -= file.sizeBytes;
    }
    return 1;
}
