/*
 * Makes one process the holder of a named lock by taking an flock on a file in the user's runtime
 * folder. Acquire drops a lock already held, checks the name, builds the path, opens and checks
 * the file, then tries the lock without waiting. The descriptor is kept in m_fd only on success,
 * so m_fd >= 0 means the lock is held.
 */
#include "platform/InstanceLock.h"

#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform {

CString InstanceLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && MakePrivateFolder(runtime)) {
        std::string folder = runtime;
        if (folder.back() != '/') folder += '/';
        return CString(folder);
    }
    const std::string fallback = "/tmp/kelo-" + std::to_string(::getuid());
    return MakePrivateFolder(fallback.c_str()) ? CString(fallback + "/") : CString();
}

InstanceLock::~InstanceLock() { Release(); }

int InstanceLock::Acquire(const CString& name) {
    // This comes before the checks, so even a refused name gives up the old lock.
    Release();
    const std::string n = name.str();
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    const CString folder = InstanceLockFolder();
    if (folder.IsEmpty()) {
        errno = EACCES;
        return -1;
    }
    m_path = folder + name;
    // O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise hold the
    // lock after this process ends.
    const int fd = ::open(m_path.GetString(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    // Checking the open descriptor, not the path, ensures that the file examined is the file
    // locked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // close may change errno, so the flock error is saved first.
        const int error = errno;
        ::close(fd);
        errno = error;
        return error == EWOULDBLOCK ? 0 : -1;
    }
    m_fd = fd;
    return 1;
}

// The lock file stays on disk and m_path keeps its value.
void InstanceLock::Release() {
    if (m_fd >= 0) {
        ::close(m_fd);  // closing the only descriptor drops the flock
        m_fd = -1;
    }
}

}  // namespace platform
