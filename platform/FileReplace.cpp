/*
 * Replaces a file's contents through a temporary file and a rename, and moves files between names.
 * ReplaceFileContents first resolves links, so that the temporary file lies beside the real target
 * and the rename stays within one directory. Until that rename the target is untouched, and each
 * failure after the temporary file is made removes it again.
 */
#include "platform/FileReplace.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace platform {

namespace {

// Links followed before a chain counts as a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ResolveFileLinks(const std::string& path, std::string& resolved) {
    resolved = path;
    // The extra pass lets a chain of exactly 40 links succeed, as it only has to see that the last
    // target is no link.
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat st {};
        if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[PATH_MAX];
        ssize_t n = ::readlink(resolved.c_str(), target, sizeof target);
        // readlink adds no terminating zero and cuts long targets silently, so a completely filled
        // buffer counts as possibly cut.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return false;
        std::string next(target, static_cast<size_t>(n));
        // A relative target starts from the link's own folder: "/etc/a.ini" pointing to
        // "conf/b.ini" gives "/etc/conf/b.ini".
        if (next[0] != '/') {
            size_t slash = resolved.rfind('/');
            if (slash != std::string::npos) next = resolved.substr(0, slash + 1) + next;
        }
        resolved = next;
    }
    return false;
}

ReplaceResult ReplaceFileContents(const std::string& path, std::string_view bytes, unsigned newFileMode) {
    std::string target;
    if (!ResolveFileLinks(path, target)) return ReplaceResult::CannotCreate;
    std::string temp = target + ".XXXXXX";
    // mkstemp writes the chosen name into temp, which the rename and the clean-up then use.
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return ReplaceResult::CannotCreate;
    // mkstemp creates the file for its owner only, so the mode is set explicitly; fchmod is not
    // subject to the umask.
    struct stat old {};
    ::fchmod(fd, ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : (newFileMode & 07777));
    bool ok = WriteAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write, and its own error still
    // counts.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return ReplaceResult::WriteFailed;
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return ReplaceResult::CannotCreate;
    }
    return ReplaceResult::Done;
}

std::string MoveFileTo(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) return {};
    // Only a move across file systems falls through to copying. The source is removed after the
    // copy succeeded, so a failed copy leaves it in place.
    if (error != std::errc::cross_device_link) return error.message();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) return error.message();
    fs::remove(from, error);
    return {};
}

}  // namespace platform
