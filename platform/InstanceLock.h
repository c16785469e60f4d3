// A per-user, per-name lock that marks the one running instance of a program.
// It is an exclusive flock on a file named after the lock in the user's
// private runtime folder, so the kernel drops it when the holder ends, however
// it ends: a crashed instance never blocks the next start.
//
// The folder is $XDG_RUNTIME_DIR when that is an absolute path to a folder the
// user owns, which nobody else may write and which is no link; otherwise
// "/tmp/kelo-<uid>/", created 0700 and used only when it is such a folder.
// The lock file itself is opened without following links and must be a plain
// file of the user's. Names must be single path components (no '/', not "."
// or ".."): callers encode user text first.
//
// One object holds at most one lock; it is released by Release or the
// destructor. Not for sharing between threads.
#pragma once

#include "platform/CString.h"

namespace platform {

// The folder for the user's lock files, with a trailing '/'; empty when no
// safe folder can be had.
CString InstanceLockFolder();

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // 1 when this object now holds the lock name; 0 when another holder
    // (another process, or another open of the same file) has it; -1 when the
    // name is not a single component, no safe folder exists or the file cannot
    // be opened (errno tells why). A held lock is released first.
    int Acquire(const CString& name);
    // Drops the lock (nothing when none is held).
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    // The lock file's path (empty before Acquire).
    const CString& Path() const { return m_path; }

private:
    int m_fd = -1;
    CString m_path;
};

}  // namespace platform
